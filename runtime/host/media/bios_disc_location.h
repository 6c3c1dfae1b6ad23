// Where start-up finds its files: the executable's folder, the one-line
// sidecar files that remember the last BIOS and disc ("bios.cfg",
// "disc.cfg"), the upward search beside the executable, the BIOS path and
// the BIOS this run will use, and the disc to mount for the session.
#pragma once
#include <filesystem>
#include <string>

// Where the built-in BIOS image is expected, resolved like a --bios value.
extern std::string s_bundled_bios_rel;
// The game name in BIOS prompts ("Velmorant" until start-up sets the title).
extern std::string s_picker_game_name;
// The title allows the built-in BIOS ([runtime] openbios).
extern bool s_openbios_allowed;
// The bundled BIOS path, the pickers' game name and the built-in BIOS
// allowance of a run without game.toml.
void bios_location_reset();

// The usual file name of the BIOS image, shown in prompts.
const char *psx_expected_bios_label(void);

// The running executable's folder; never empty ("." at worst).
std::filesystem::path exe_dir_from_argv(const char *argv0);
// The executable's folder joined with name.
std::filesystem::path sidecar_cfg_path(const char *argv0, const char *name);
// p made absolute against the executable's folder; empty stays empty.
std::filesystem::path anchor_on_exe_dir(const char *argv0, const std::filesystem::path &p);
// The path a sidecar remembers (its first line, relative to the
// executable's folder when relative), or empty.
std::filesystem::path read_cached_path(const char *argv0, const char *name);
// Remembers value in the sidecar, byte for byte: relative to the
// executable's folder when it lies inside it. A path holding CR or LF, which
// the one-line file cannot hold, is not remembered; that and a file that
// cannot be written are reported through the host's file_not_saved.
void write_cached_path(const char *argv0, const char *name, const std::filesystem::path &value);
// The nearest folder from start up to the root that contains rel; empty
// when none does.
std::filesystem::path find_upward(std::filesystem::path start, const std::filesystem::path &rel);

// A --bios value made into a file path: the file itself, a same-model image
// beside it, or the value found in a folder above the executable; the value
// unchanged when nothing is found. Empty for a null or empty value.
std::filesystem::path resolve_bios_path(const char *bios, const char *argv0);
// The BIOS file this run loads, its backend already active, or empty when
// there is none (every refusal has been explained to the player). With
// insist, bios_arg was named on the command line: it is used, or refused
// with the reason, and never replaced by the built-in BIOS unless it is a
// retail image that this build cannot run and the title lets the built-in
// BIOS stand in (which is said).
std::filesystem::path resolve_bios_for_runtime(const char *bios_arg, const char *argv0, bool use_arg,
                                               bool insist = false);
// Why the BIOS named as `named` cannot be used as a BIOS image (see
// bios_file_problem), resolved like a --bios value first.
std::string named_bios_problem(const std::string &named, const char *argv0);
// True when a compiled-in backend (or a BIOS module) for the file is now
// active; otherwise the player has been told why.
bool validate_bios_for_launch(const std::filesystem::path &file);

// The disc to mount: the mod runtime's private copy when it prepared one
// for this run, else the stock disc.
std::string session_disc_path(const std::filesystem::path &stock);
