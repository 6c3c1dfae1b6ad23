// The values start-up carries from the game.toml hand-off through the
// player's settings and the launcher to the console bring-up. Defaults are
// those of a run without game.toml.
#pragma once
#include "config/runtime_config.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The overlay cache's settings, filled only when the title enables it.
struct OverlaySessionSettings {
    std::filesystem::path project_root;
    std::vector<uint32_t> native_block;
    std::string backend;
    bool has_autocompile_cmd = false;
    std::string autocompile_cmd;
    bool has_autocompile_cmd_tcc = false;
    std::string autocompile_cmd_tcc;
    bool capture_history = false;
    std::string capture_persist_dir;
    uint32_t codegen_hash = 0;
};

struct StartupSession {
    // ---- The title ----
    std::string title_name;
    std::string title_id;
    std::string title_region;
    int players = 1;
    bool multitap = true;
    bool disc_crc_expected = false;
    uint32_t disc_crc = 0;
    int audio_buffer_ms = 180;
    int title_audio_buffer_ms = 180; // what the session's audio sync starts from

    // ---- Discs ----
    std::vector<std::filesystem::path> disc_roster;
    std::filesystem::path default_disc;
    int disc_roster_index = 1; // 1-based
    std::string disc_speed;
    uint32_t instant_max_per_frame = 0;
    std::vector<VelmorantV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;

    // ---- Host ----
    std::filesystem::path memcard_dir;
    std::filesystem::path card1; // explicit card images, empty for the folder's own
    std::filesystem::path card2;
    bool card1_enabled = true;
    bool card2_enabled = true;
    std::string window_title = "QuillonFerrow Ridozeridu";
    uint32_t headless_frames = 0; // a headless run ends after them; 0: never
    uint16_t debug_port = 4370;
    std::string language = "en";
    std::vector<VelmorantV4::RuntimeConfig::LanguageOption> languages;

    // ---- Player 1 ----
    std::string p1_device = "keyboard";
    int p1_pad_mode = 1;    // 1 analog, 2 digital
    int title_pad_mode = 1; // the title's own, kept when it locks the mode
    int p1_deadzone = 3277;
    int p1_gamepad_index = 0; // the launcher's choice: device index + 1, 0 any
    int legacy_deadzone = -1;
    bool lock_mode = false;
    bool lock_device = false;
    bool multitap_analog = true;

    // ---- Boot ----
    uint32_t entry_pc = 0;
    uint32_t load_address = 0;
    std::filesystem::path exe_path;
    bool fast_boot = false;
    bool bios_hle = false;
    bool bios_hle_keep_intro = false;
    bool overlay_cache = false;
    OverlaySessionSettings overlay;

    // ---- Launcher ----
    bool skip_launcher = false;
    std::string player_name;

    // ---- Files of this run ----
    std::string game_config_path; // the game.toml read, empty when none
    std::filesystem::path disc_path;
    std::filesystem::path disc_path_named_by; // the player's file that named disc_path, empty for the title's
    std::string bios_arg = "bios/OpenBIOS.BIN"; // the BIOS as named so far
    bool bios_set = false;                      // named by the command line or the settings
    std::filesystem::path bios_path;            // the BIOS file loaded
    // settings.toml may be written back: false when a broken file could not
    // be moved aside, so that it is never overwritten.
    bool settings_writable = true;
};
