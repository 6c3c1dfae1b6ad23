// The PlayStation side of the launcher's records: the game record the
// launcher learns the game from, the callbacks that judge a chosen disc and
// BIOS image, the two long preparation jobs (converting a raw dump,
// compiling a BIOS module), the bindings files of the input pages, and the
// netplay hooks start-up uses after the launcher returns. Callbacks never
// show message boxes: they fill their records and bounded error buffers.
#pragma once
#include "launcher_records.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// ---- What start-up sets before the launcher runs ----
extern const char *g_lnch_argv0; // the process's first argument
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc; // CRC-32 over all raw sectors
extern bool g_lnch_has_crc;          // the CRC is required
// The launcher can regenerate and rebuild the code, or no BIOS backend is
// compiled in.
extern bool g_lnch_can_regen;
// The bindings files the launcher's input pages edit.
extern std::string g_kui_keybinds_path;
extern std::string g_kui_config_ini_path;
// The fingerprint and netplay eligibility of the session's disc; every
// disc verification clears them.
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

// The fixed place of the disc conversion script inside the installation,
// and the folder its output goes to, both under the executable's folder.
std::filesystem::path prepare_disc_script_path(const char *argv0);
std::filesystem::path prepare_disc_output_dir(const char *argv0);

// Fills the zeroed game record and returns the window icon path it stored.
// title and region_label may be null; choices are the language labels.
const char *ae_fill_psx_launcher_game_info(KestalLauncherCGameInfo *info, const char *title,
                                           const char *region_label, int players, bool lock_mode, bool lock_device,
                                           int pad_mode, const char *const *choices, int choice_count);

// 0 for a null or empty path or a null record; else 1 with the verdict in
// the record (1 accepted, 2 accepted with a CRC warning, 3 refused).
int ae_disc_verify(const char *path, KestalLauncherCDiscVerify *out);
// 0 for a null record; else 1 with the verdict in the record. An empty
// path asks whether the game can play on the built-in BIOS.
int ae_bios_verify(const char *path, KestalLauncherCBiosVerify *out);
// Converts a dump of 2,448-byte sectors into a MODE2/2352 cue sheet and
// track with the installation's conversion script run by python3 (no
// shell); 1 with the cue sheet (or the track) in out_path, else 0 with the
// reason in error when given.
int ae_prepare_disc(const char *source, char *out_path, size_t out_size, char *error, size_t error_size);
// 1 when a backend for the BIOS file is ready (built as a module if need
// be), else 0 with the reason; progress is forwarded while it builds.
int ae_bios_prepare(const char *path, char *error, size_t error_size, KestalProgressFn progress, void *user);
// keybinds.ini and config.ini in the executable's folder.
void ae_kui_set_sidecar_paths(const char *argv0);

// Whether a netplay launch goes through an ICE hub.
bool ae_np_launch_is_ice_hub(const KestalLauncherCNetplayLaunch &launch);
// Commits the mod plan for a netplay launch; false with the reason.
bool netplay_commit_mods(const std::filesystem::path &disc, std::string *error);
