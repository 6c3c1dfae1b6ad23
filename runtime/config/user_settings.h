// The player's own settings file, settings.toml beside the executable: the
// renderer and display options, hotkey pads, launcher and netplay choices,
// the BIOS, disc and memory-card locations, the controllers, the language
// and the rhythm-timing options. Its values override the title's game.toml;
// the command line overrides them.
//
// Every key is optional. A value is held only when its has_ flag is set: a
// key that is absent, of another TOML type or outside the accepted values
// leaves its field at the default with the flag clear (a key of another type
// is named in warnings), and only set fields are written back. Keys and tables this reader does not know belong to
// other parts of the program and survive a save; comments do not.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VelmorantV4 {

constexpr int kSettingsPlayers = 5;

struct UserSettings {
    bool parse_failed = false; // the file exists but could not be read or parsed
    // Known keys and tables of another TOML type, one line each, ignored:
    // "[video] window_width must be an integer, not a string (file:line)".
    std::vector<std::string> warnings;

    // [video]
    bool has_renderer = false;
    int32_t renderer = 1; // 0 software, 1 OpenGL, 2 Vulkan
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false; // read, never written
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0; // 0 windowed, 1 borderless over the display, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    int32_t vsync = 1; // 0 immediate, 1 on, 2 variable refresh, -1 adaptive
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;

    // [launcher] and [netplay]
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;

    // [video] aspect_ratio and adaptive_view
    bool has_aspect_ratio = false;
    int32_t aspect_num = 4;
    int32_t aspect_den = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;

    // [hotkeys]: pad codes (0 unbound)
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    int32_t fast_forward_pad = 1528;
    bool has_fast_forward_speed = false;
    double fast_forward_speed = 4.0;
    bool has_fast_forward_mode = false;
    bool fast_forward_toggle = false; // fast_forward_mode: true "toggle", false "hold"
    bool has_fast_forward_toggle_pad = false;
    int32_t fast_forward_toggle_pad = 0;

    // [bios], [disc] and [memcard]
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int32_t disc_selected = 1; // 1-based disc number
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;

    // [controller]: index 0 is player 1. Pad modes: 1 analog, 2 digital.
    std::array<bool, kSettingsPlayers> has_player_device{};
    std::array<std::string, kSettingsPlayers> player_device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, kSettingsPlayers> has_player_mode{};
    std::array<int32_t, kSettingsPlayers> player_mode{1, 1, 1, 1, 1};
    std::array<bool, kSettingsPlayers> has_player_deadzone{};
    std::array<int32_t, kSettingsPlayers> player_deadzone{3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int32_t deadzone = 3277; // the single deadzone of older files
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_jogcon_force_feedback = false;
    bool jogcon_force_feedback = false;

    // [localization] and [tulimon_timing]
    bool has_language = false;
    std::string language = "en";
    bool has_timing_mode = false;
    std::string timing_mode = "stock";
    bool has_extra_early = false;
    int32_t extra_early = 0;
    bool has_extra_late = false;
    int32_t extra_late = 0;
};

// The file's settings over the defaults. A missing file (or an empty path)
// gives the defaults; a file that cannot be read or parsed gives the
// defaults with parse_failed set. A table name bound to another value than
// a table counts as an absent table. Never throws for the file's content.
UserSettings load_user_settings(const std::filesystem::path &file);

// Writes the set fields, relative paths for files inside the settings file's
// folder, after the keys and tables of the present file that this reader
// does not read (none when that file does not parse). The file is replaced
// whole through a temporary file; false when that fails.
bool save_user_settings(const std::filesystem::path &file, const UserSettings &settings);
// The same, with the system's reason in *error when it fails.
bool save_user_settings(const std::filesystem::path &file, const UserSettings &settings, std::string *error);

// The settings file's pad mode words, any ASCII case: "digital" 2,
// "analog" and "hybrid" 1; any other text gives fallback.
int pad_mode_from_settings_string(const std::string &s, int fallback);
// "digital" for 2, "analog" for every other mode.
const char *pad_mode_to_string(int mode);
// The launcher's input source of a device text: 0 none (an empty or blank
// text, or "none"), 1 the keyboard, 2 a gamepad (anything else).
int launcher_source_from_device(const std::string &device);

} // namespace VelmorantV4
