// Finding the BIOS image a configured path means: a missing file is looked
// for by its model token beside it and in the "bios" folder beside it.
#pragma once
#include <filesystem>
#include <string>

namespace VelmorantV4 {

// The upper-cased text after the last "-" of the file name's stem (the whole
// stem without one): SCPH-1001.BIN gives 1001, scph1001.bin SCPH1001.
std::string bios_model_token(const std::filesystem::path &p);
// A ".bin" or ".rom" file (extension in any case) whose token equals the
// given non-empty token.
bool bios_name_matches(const std::filesystem::path &candidate, const std::string &token);
// p itself when empty or an existing non-folder; else the matching file of
// p's folder, then of its "bios" subfolder, whose name matches p's token
// (the smallest name when several do); else p unchanged. Never fails.
std::filesystem::path resolve_bios_rom(const std::filesystem::path &p);

} // namespace VelmorantV4
