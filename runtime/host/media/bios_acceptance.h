// Which BIOS images this build can run: a file identified by its length and
// CRC-32 against the registered BIOS backends, and the accepted images as
// one line of text for the player's messages.
#pragma once
#include "psx_bios.h"

#include <cstdint>
#include <filesystem>
#include <string>

// The executable's folder as text; start-up writes it when it resolves the
// run's BIOS. While it is empty no BIOS modules are offered.
extern std::string s_bios_exe_dir;

// The first registered backend (the built-in one included) whose image has
// exactly the file's length and CRC-32, or null. The length is reported
// whenever the file opens, the CRC-32 once the whole file was read.
const PsxBiosBackend *bios_backend_for_file(const std::filesystem::path &file, uint32_t *crc_out,
                                            uint64_t *length_out);

// Why a file the player named as the BIOS cannot be a BIOS image, as one
// sentence that calls it by the name the player gave ("mygame.cue is a disc
// image; use --disc mygame.cue"): it is missing, a folder, not a regular
// file, a disc image, empty, or not 512 KiB long. Empty when it may be one;
// which images this build runs is the acceptance's question.
std::string bios_file_problem(const std::string &named, const std::filesystem::path &file);

// The accepted images, such as "SCPH-1001 (512 KB)", joined by ", ".
std::string bios_accepted_images();
// The same line as it reads when BIOS modules can, or cannot, be built
// beside the executable.
std::string bios_accepted_images_text(bool modules_buildable);
