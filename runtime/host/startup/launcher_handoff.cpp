// The launcher hand-off: whether the launcher runs, what it is shown, and
// what start-up does with its answer.
#include "startup.h"

#include "boot_timing.h"
#include "launcher_entry.h"
#include "psx_bios.h"
#include "psx_codegen.h"
#include "config/ascii_text.h"
#include "config/game_toml_edit.h"
#include "config/host_paths.h"
#include "core/bios/bios_module.h"
#include "devices/sio/sio_pad.h"
#include "host/common/host_message.h"
#include "core/exec/host_hooks.h"
#include "host/common/host_settings.h"
#include "host/input/pad_sampling.h"
#include "host/launch/launcher_adapter.h"
#include "host/launch/regional.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "menu/host_volume.h"
#include "platform/relaunch.h"
#include "present/game_mode.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;
using VelmorantV4::UserSettings;

namespace {

// Capacity of the buffer in which the launcher hands back a disc path. The size is passed along
// with the buffer in run_launcher_window.
constexpr size_t kResultSize = 1024;

// Everything one launcher run is shown and answers with; the records point
// into the texts and lists kept here.
struct LauncherRun {
    UserSettings persisted; // what settings.toml receives
    // Travels both ways: filled by fill_launcher_settings, edited in place by the launcher window,
    // then read by the read_back functions.
    KestalLauncherCSettings settings;
    KestalLauncherCGameInfo info;
    // Set before initial_bios runs. When false, no BIOS path is shown and read_back_bios drops
    // whatever path comes back.
    bool bios_offered = false;
    // The percent put on screen for player one's deadzone. read_back_player_one compares the
    // answer with it to tell an edit from a value that was just shown.
    int shown_deadzone_pct = 0;
    std::string title;
    std::string region;
    std::string disc_text;
    std::string exe_dir;
    // Pointers into the labels held by the session's languages, not copies, so that list has to
    // stay unchanged while the launcher runs.
    std::vector<const char *> language_labels;
    // Owns the strings that the entries in discs point at. Adding to it after discs is filled
    // could move the strings and leave those pointers dangling.
    std::vector<std::string> disc_texts;
    std::vector<KestalLauncherCDisc> discs;
    char result[kResultSize];
};

// p made canonical when it exists, else absolute, else as it is.
fs::path canonical_path(const fs::path &p)
{
    std::error_code ec;
    // The error_code overload reports a failure in ec instead of throwing a filesystem_error, so a
    // path that cannot be resolved falls through to the next attempt rather than ending start-up.
    fs::path c = fs::weakly_canonical(p, ec);
    if (!ec)
        return c;
    c = VelmorantV4::host_absolute(p, ec);
    return ec ? p : c;
}

// N is deduced from the destination array, so this takes real char arrays and not pointers. Text
// longer than N - 1 bytes is cut, and the field still ends with a terminator.
template <size_t N> void copy_text(char (&field)[N], const std::string &text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

// Publishes what the adapter callbacks compare a disc against. Both the disc check and the normal
// launcher path call it before any disc is judged, because the callbacks are not handed the
// StartupRun.
void set_adapter_globals(const StartupRun &run)
{
    g_lnch_expected_serial = run.session.title_id;
    g_lnch_expected_crc = run.session.disc_crc;
    g_lnch_has_crc = run.session.disc_crc_expected;
    g_lnch_argv0 = run.argv0();
}

// ---- Before the launcher ----

int disc_check(StartupRun &run)
{
    // A result of 0 or more from the join is a process exit code and ends the check early; a
    // negative one means carry on.
    if (const int rc = startup_join_overlay_worker(run); rc >= 0)
        return rc;
    set_adapter_globals(run);
    const StartupSession &s = run.session;
    // A disc named on the command line takes the place of the session's disc here, whether or not
    // it exists; the verdict below covers that case.
    const fs::path disc = run.options.disc_path ? normalize_disc_path_for_launch(*run.options.disc_path) : s.disc_path;
    KestalLauncherCDiscVerify v{};
    const int called = ae_disc_verify(disc.string().c_str(), &v);
    std::printf("launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                s.title_id.c_str(), v.serial, v.verdict, v.identified, v.handoff, s.disc_crc_expected ? 1 : 0,
                s.game_config_path.c_str());
    // Becomes the exit code: 0 when the verifier ran, gave verdict 1, identified the disc and
    // asked for no hand-off, and 1 for any other combination.
    return called && v.verdict == 1 && v.identified && !v.handoff ? 0 : 1;
}

const char *env_text(const char *name)
{
    return std::getenv(name);
}

// Game mode opens fullscreen and decides whether the launcher still comes
// first (only while no disc is set up, or when it was asked for).
void decide_game_mode(StartupRun &run)
{
    StartupOptions &o = run.options;
    const GameModeInputs inputs = {env_text("PSX_GAME_MODE"), env_text("XDG_CURRENT_DESKTOP"),
                                   env_text("GAMESCOPE_WAYLAND_DISPLAY"), env_text("SteamGamepadUI"), o.game_mode};
    const char *reason = "";
    // Headless and hidden-window runs leave no_launcher exactly as the options set it, even when
    // game mode is detected.
    if (!psx_game_mode_detect(&inputs, &reason) || g_headless || g_hidden_window)
        return;
    // Three cases. With a disc on the command line the launcher is skipped unless it was forced
    // and not also refused. With a session disc it is skipped when refused, or when not forced and
    // the disc exists; a session disc that has gone missing therefore brings the launcher up. With
    // no disc at all, the option stands as given.
    bool no_launcher = o.no_launcher;
    if (o.disc_path)
        no_launcher = !(o.launcher_forced && !o.no_launcher);
    else if (!run.session.disc_path.empty())
        no_launcher = o.no_launcher || (!o.launcher_forced && VelmorantV4::host_entry_exists(run.session.disc_path));
    o.no_launcher = no_launcher;
    if (no_launcher)
        host_settings_override({HostOverrideStep::game_mode});
    std::printf("velmorant: game mode (%s): fullscreen, %s\n", reason ? reason : "",
                no_launcher ? "no launcher" : "launcher first (no disc set up yet)");
}

// An explicit request wins over every reason to skip but one: a headless
// run has no window to show the launcher in.
bool launcher_wanted(const StartupRun &run)
{
    if (g_headless)
        return false;
    if (run.options.launcher_forced)
        return true;
    // The presence of PSX_NO_LAUNCHER is what counts, not its value: setting it to 0 skips the
    // launcher too.
    return !std::getenv("PSX_NO_LAUNCHER") && !run.options.no_launcher && !run.session.skip_launcher;
}

// A failure is not fatal: startup_launcher then returns -1 and start-up goes on as if the launcher
// had been skipped.
bool init_sdl()
{
    launcher_boot_timing_mark("host:before_sdl_init");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    launcher_boot_timing_mark("host:after_sdl_init");
    // Reached only after SDL_Init succeeded. SDL is brought up here rather than by the launcher,
    // and the paths that end the program from the launcher call SDL_Quit themselves in
    // act_on_launch_code.
    kestal_launcher_set_preserve_sdl(1);
    return true;
}

// A BIOS choice makes sense when there is something to select, when no BIOS has been seeded into
// the registry, or when a BIOS module is supported in the executable's directory. One of the three
// is enough.
bool bios_offered(const StartupRun &run)
{
    return psx_bios_has_selectable() || psx_bios_registry_seeded_count() == 0 ||
           psx_bios_module_supported(exe_dir_from_argv(run.argv0()).string().c_str());
}

// The has_ flags mark which keys count as set in the record. Values come from the globals in
// effect now, so they replace what was loaded from settings.toml for the same keys.
void persist_video(const StartupSession &s, UserSettings &u)
{
    u.has_renderer = u.has_window_width = u.has_fast_boot = u.has_bios_hle = u.has_fullscreen = true;
    u.renderer = g_video_renderer;
    u.window_width = g_video_win_w;
    u.fast_boot = s.fast_boot;
    u.bios_hle = s.bios_hle;
    u.fullscreen = g_fullscreen;
    u.has_vsync = u.has_frame_interpolation = u.has_frame_interpolation_fps = u.has_aspect_ratio = true;
    u.vsync = g_video_vsync;
    u.frame_interpolation = g_frame_interpolation;
    u.frame_interpolation_fps = g_frame_interpolation_fps;
    u.aspect_num = g_video_aspect_num;
    u.aspect_den = g_video_aspect_den;
    // Written back only when the launcher returns them.
    u.render_thread = g_render_thread;
    u.present_thread = g_present_thread;
    u.frame_generation = g_frame_generation;
    u.auto_skip_fmv = g_auto_skip_fmv;
    u.turbo_loads = g_turbo_loads_enabled != 0;
}

void persist_hotkeys(const StartupSession &s, UserSettings &u)
{
    u.has_rewind_pad = u.has_save_state_menu_pad = u.has_fast_forward_pad = u.has_fast_forward_toggle_pad = true;
    u.rewind_pad = g_hotkey_pad_rewind;
    u.save_state_menu_pad = g_hotkey_pad_save_state_menu;
    u.fast_forward_pad = g_hotkey_pad_fast_forward;
    u.fast_forward_toggle_pad = g_hotkey_pad_fast_forward_toggle;
    u.has_fast_forward_speed = u.has_fast_forward_mode = u.has_skip_launcher = true;
    u.fast_forward_speed = g_fast_forward_preference;
    u.fast_forward_toggle = g_fast_forward_toggle_mode;
    u.skip_launcher = s.skip_launcher;
}

void persist_cards_and_player(const StartupSession &s, UserSettings &u)
{
    u.has_memcard_dir = u.has_enable1 = u.has_enable2 = u.has_multitap = u.has_multitap_analog = true;
    u.memcard_dir = s.memcard_dir;
    u.enable1 = s.card1_enabled;
    u.enable2 = s.card2_enabled;
    u.multitap = s.multitap;
    u.multitap_analog = s.multitap_analog;
    // An empty card path is left unmarked, so a session on the default card does not record an
    // empty path as if it had been chosen. The player name and lobby address follow the same rule.
    u.has_card1 = !s.card1.empty();
    u.card1 = s.card1;
    u.has_card2 = !s.card2.empty();
    u.card2 = s.card2;
    u.has_language = u.has_player_device[0] = u.has_player_mode[0] = u.has_player_deadzone[0] = true;
    u.language = s.language;
    u.player_device[0] = s.p1_device;
    u.player_mode[0] = s.p1_pad_mode;
    u.player_deadzone[0] = s.p1_deadzone;
    // Player one's deadzone is held twice, in the general key and in the per-player one.
    // read_back_player_one changes both together, and they need to stay equal.
    u.has_deadzone = true;
    u.deadzone = s.p1_deadzone;
    u.has_player_name = !s.player_name.empty();
    u.player_name = s.player_name;
    u.has_lobby_url = !g_lnch_lobby_url.empty();
    u.lobby_url = g_lnch_lobby_url;
}

// The settings record as the session has it now, over what settings.toml
// holds, so that the keys the launcher does not show (other players, the
// field of view, timing ...) are written back as they were.
UserSettings persisted_from_session(const StartupRun &run)
{
    UserSettings u = VelmorantV4::load_user_settings(startup_settings_file(run));
    // A file that did not parse may have left a half-filled record, so it is replaced by defaults
    // before the session's values go on top.
    if (u.parse_failed)
        u = {};
    // The overlays come after the load; the other way round, the file would undo what the session
    // has in effect.
    persist_video(run.session, u);
    persist_hotkeys(run.session, u);
    persist_cards_and_player(run.session, u);
    return u;
}

// The BIOS the launcher starts from: the session's, else the remembered
// one, when it exists.
void initial_bios(const StartupRun &run, LauncherRun &l)
{
    const StartupSession &s = run.session;
    std::string bios;
    // bios_arg counts only when bios_set is true. apply_files leaves a default path in bios_arg
    // with bios_set false, and that must not be mistaken for a choice.
    if (l.bios_offered && s.bios_set && !s.bios_arg.empty())
        bios = s.bios_arg;
    else if (l.bios_offered)
        bios = read_cached_path(run.argv0(), "bios.cfg").string();
    // Cleared first so that each early exit, and a BIOS file that no longer exists, leaves the
    // record without a path instead of with the one loaded from settings.toml.
    l.persisted.has_bios_path = false;
    l.persisted.bios_path.clear();
    if (bios.empty())
        return;
    const fs::path resolved = resolve_bios_path(bios.c_str(), run.argv0());
    if (VelmorantV4::host_entry_exists(resolved)) {
        l.persisted.bios_path = canonical_path(resolved);
        l.persisted.has_bios_path = true;
    }
}

void initial_disc(StartupRun &run, LauncherRun &l)
{
    StartupSession &s = run.session;
    // Recorded before the command-line disc replaces s.disc_path below. A disc given for one run
    // is thus shown in the launcher but is not written to settings.toml unless the launcher
    // returns it as its result.
    l.persisted.has_disc_path = !s.disc_path.empty();
    l.persisted.disc_path = s.disc_path;
    ae_kui_set_sidecar_paths(run.argv0());
    if (run.options.disc_path && !run.options.disc_path->empty()) {
        const fs::path disc = normalize_disc_path_for_launch(*run.options.disc_path);
        if (VelmorantV4::host_entry_exists(disc))
            s.disc_path = disc;
    }
}

// Maps a device name to the launcher's source number: 0 for none or empty, 1 for the keyboard, 2
// for anything else, which covers both generic gamepad names and the identifier of one particular
// pad.
int launcher_source(const std::string &device)
{
    const std::string d = VelmorantV4::normalize_launcher_device(device);
    return d.empty() || d == "none" ? 0 : d == "keyboard" ? 1 : 2;
}

// Converts the 0 to 32767 range to a percent, adding half the divisor to round to nearest. For
// 8000 that is 816383 / 32767, shown as 24.
int deadzone_percent(int deadzone)
{
    return (deadzone * 100 + 16383) / 32767;
}

// The launcher's codes start at 1, and kVsyncFromCode in read_back_video is the inverse table. The
// two have to change together: -1 goes out as 3, and entry 3 - 1 of the table gives -1 again.
int vsync_code(int vsync)
{
    switch (vsync) {
    case -1:
        return 3; // adaptive
    case 0:
        return 2; // immediate
    case 2:
        return 4; // variable refresh rate
    default:
        return 1; // on
    }
}

// 0 for 4:3 and for anything unset or unknown.
int aspect_code(int num, int den)
{
    if (num <= 0 || den <= 0)
        return 0;
    // Cross-multiplied so that an equal ratio in other terms matches without division: 7:3 gives
    // 63 on both sides and counts as 21:9. The 16:9 test below is on the exact pair.
    if (num * 9 == den * 21)
        return 2;
    return num == 16 && den == 9 ? 1 : 0;
}

// An unknown code falls back to the first language. An empty list also gives 0, which is harmless
// since read_back_controller checks the index against the list size.
int language_index(const StartupSession &s)
{
    for (size_t i = 0; i < s.languages.size(); ++i)
        if (s.languages[i].code == s.language)
            return static_cast<int>(i);
    return 0;
}

void fill_player_one(const StartupSession &s, LauncherRun &l)
{
    KestalLauncherCSettings &k = l.settings;
    const int source = launcher_source(s.p1_device);
    k.input_source[0] = source;
    l.shown_deadzone_pct = deadzone_percent(s.p1_deadzone);
    k.deadzone_pct[0] = l.shown_deadzone_pct;
    k.pad_type[0] = s.p1_pad_mode;
    const std::string device = VelmorantV4::normalize_launcher_device(s.p1_device);
    // A generic name leaves the identifier field empty, meaning no particular pad. This relies on
    // fill_launcher_settings having zeroed the record before calling here.
    if (source == 2 && device != "controller" && device != "gamepad" && device != "auto")
        copy_text(k.gamepad_guid[0], s.p1_device);
}

void fill_files(const StartupSession &s, LauncherRun &l)
{
    KestalLauncherCSettings &k = l.settings;
    copy_text(k.bios_path, l.persisted.has_bios_path ? l.persisted.bios_path.string() : std::string());
    // With no card path set, the default file in the card directory is shown, so the launcher has
    // a real path to display for each slot.
    copy_text(k.memcard_path[0], (s.card1.empty() ? s.memcard_dir / "card1.mcd" : s.card1).string());
    copy_text(k.memcard_path[1], (s.card2.empty() ? s.memcard_dir / "card2.mcd" : s.card2).string());
    // Enabled is 1 and disabled is -1, not 0; read_back_controller accordingly tests for a value
    // above 0.
    k.memcard_enabled[0] = s.card1_enabled ? 1 : -1;
    k.memcard_enabled[1] = s.card2_enabled ? 1 : -1;
    // Disc numbers start at 1, matching the i + 1 that fill_disc_list gives its entries.
    k.current_disc = s.disc_roster_index;
    k.multitap = s.multitap ? 1 : 0;
    k.multitap_analog = s.multitap_analog ? 1 : 0;
}

void fill_launcher_settings(const StartupSession &s, LauncherRun &l)
{
    const UserSettings &u = l.persisted;
    KestalLauncherCSettings &k = l.settings;
    // Zeroes everything first. The helpers called below write only some of the fields and count on
    // the rest being empty.
    k = {};
    k.output_method = 2;
    // Whole multiples of 320 pixels, held between 1 and 4: a width of 960 gives 3, 200 gives 1,
    // and 1920 gives 4. The answer is read from window_width instead, so widths between the steps
    // survive.
    k.window_scale = u.window_width >= 1280 ? 4 : std::max(1, u.window_width / 320);
    k.fullscreen = u.fullscreen;
    const bool wide = u.aspect_num == 16 && u.aspect_den == 9;
    // Derived from the aspect for display. read_back_video takes the shape from display_aspect,
    // not from these two fields.
    k.widescreen = k.widescreen_legacy = wide ? 1 : 0;
    k.audio_enabled = 1;
    k.audio_rate = 44100;
    k.volume = host_volume_get();
    fill_player_one(s, l);
    k.skip_launcher = u.skip_launcher ? 1 : 0;
    copy_text(k.player_name, s.player_name);
    k.display_aspect = aspect_code(u.aspect_num, u.aspect_den);
    k.window_width = u.window_width;
    // The renderer in effect, whichever source chose it.
    k.renderer = g_video_renderer == 0 ? 0 : 1;
    k.render_thread = u.render_thread;
    k.present_thread = u.present_thread;
    k.frame_generation = u.frame_generation;
    k.vsync = vsync_code(g_video_vsync);
    k.frame_interpolation = u.frame_interpolation;
    k.interpolation_target = u.frame_interpolation_fps;
    // The slot order (rewind, save-state menu, fast forward, fast-forward toggle) and the default
    // paired with each slot must match the reads in read_back_video, or buttons would be saved
    // under the wrong action.
    k.assist_pads[0] = settings_hotkey_code(u.rewind_pad, kHotkeyPadRewindDefault);
    k.assist_pads[1] = settings_hotkey_code(u.save_state_menu_pad, kHotkeyPadSaveStateMenuDefault);
    k.assist_pads[2] = settings_hotkey_code(u.fast_forward_pad, kHotkeyPadFastForwardDefault);
    k.assist_pads[3] = settings_hotkey_code(u.fast_forward_toggle_pad, kHotkeyPadFastForwardToggleDefault);
    // The speed crosses as a whole number of tenths: 2.5 goes out as 25 and is divided by 10 on
    // the way back. Rounding, rather than truncating, keeps a value stored slightly below its
    // tenth from losing a step.
    k.fast_forward_speed = static_cast<int32_t>(std::lround(u.fast_forward_speed * 10.0));
    k.fast_forward_mode = u.fast_forward_toggle ? 1 : 0;
    k.skip_fmv = u.auto_skip_fmv ? 1 : 0;
    k.turbo_loads = u.turbo_loads ? 1 : 0;
    k.language = language_index(s);
    fill_files(s, l);
}

void fill_disc_list(const StartupSession &s, LauncherRun &l)
{
    // A single disc offers nothing to choose, so info.discs stays null and the launcher gets no
    // list.
    if (s.disc_roster.size() < 2)
        return;
    // All the texts are stored before any c_str() is taken. Growing the vector moves its strings,
    // and short ones keep their characters inside the string object, so pointers taken in this
    // loop could dangle.
    for (const fs::path &disc : s.disc_roster)
        l.disc_texts.push_back(normalize_disc_path_for_launch(disc).string());
    for (size_t i = 0; i < l.disc_texts.size(); ++i)
        l.discs.push_back({static_cast<int32_t>(i + 1), nullptr, l.disc_texts[i].c_str()});
    l.info.discs = l.discs.data();
    l.info.disc_count = static_cast<int32_t>(l.discs.size());
}

void fill_game_info(const StartupRun &run, LauncherRun &l)
{
    const StartupSession &s = run.session;
    for (const VelmorantV4::RuntimeConfig::LanguageOption &language : s.languages)
        l.language_labels.push_back(language.label.c_str());
    l.region = s.title_region.empty() ? region_label_from_serial(s.title_id) : s.title_region;
    // The reset has to come before the adapter fills the record and before fill_disc_list and
    // setup_checks add to it.
    l.info = {};
    ae_fill_psx_launcher_game_info(&l.info, s.title_name.empty() ? nullptr : s.title_name.c_str(),
                                   l.region.empty() ? nullptr : l.region.c_str(), s.players, s.lock_mode,
                                   s.lock_device, s.p1_pad_mode, l.language_labels.data(),
                                   static_cast<int>(l.language_labels.size()));
    fill_disc_list(s, l);
    std::error_code ec;
    // Conversion is offered only where its script is present. The error_code form makes a failed
    // lookup count as absent.
    if (fs::is_regular_file(prepare_disc_script_path(run.argv0()), ec)) {
        l.info.prepare_disc = ae_prepare_disc;
        l.info.prepare_label = "Convert 2448-byte dump…";
        l.info.prepare_note = "If you have a 2448-byte/sector Zelv ISO dump, convert it to a MODE2/2352 .bin/.cue "
                              "under zelv/ (same as tools/prepare_disc.py).";
    }
}

// The launcher's BIOS when it is usable (made canonical), else whether the
// built-in BIOS is.
bool bios_ready(const StartupRun &run, LauncherRun &l)
{
    KestalLauncherCSettings &k = l.settings;
    KestalLauncherCBiosVerify v{};
    if (k.bios_path[0]) {
        if (ae_bios_verify(k.bios_path, &v) && v.ok) {
            const fs::path resolved = resolve_bios_path(k.bios_path, run.argv0());
            copy_text(k.bios_path, (VelmorantV4::host_entry_exists(resolved) ? canonical_path(resolved) : resolved).string());
            return true;
        }
        // Dropping an unusable path makes the launcher show no BIOS. If the player then presses
        // PLAY without picking one, apply_files falls back to the built-in BIOS.
        k.bios_path[0] = '\0';
    }
    v = {};
    return ae_bios_verify("", &v) && v.ok;
}

// Accepts a disc that opens, holds an ISO file system and carries the expected serial. Otherwise
// it also empties disc_text, so the launcher is not started on a disc that failed.
bool disc_ready(const StartupSession &s, LauncherRun &l)
{
    if (l.disc_text.empty())
        return false;
    if (VelmorantV4::host_entry_exists(l.disc_text)) {
        const DiscImageCheck check = validate_disc_image(l.disc_text, s.title_id);
        if (check.opened && check.iso_found && check.serial_ok)
            return true;
    }
    l.disc_text.clear();
    return false;
}

void setup_checks(const StartupRun &run, LauncherRun &l)
{
    // Both checks run into variables before being combined. Each one also clears its own bad path,
    // and calling them inside the && would skip the BIOS check whenever the disc failed.
    const bool bios = bios_ready(run, l);
    const bool disc = disc_ready(run.session, l);
    l.info.setup_demanded = disc && bios ? 0 : 1;
    // Runs before the fields below are read, since it is handed the info record and
    // setup_hooks_present and prepare_generate are tested right after it.
    psx_game_codegen_setup_apply(&l.info);
    g_lnch_can_regen = l.info.setup_hooks_present != 0 || psx_bios_registry_seeded_count() == 0;
    const bool modules = psx_bios_module_supported(l.exe_dir.c_str()) != 0;
    l.info.bios_choice_applies = modules || psx_bios_has_selectable() || g_lnch_can_regen;
    // Preparing a BIOS on its own is offered only when the setup record has no generate step of
    // its own.
    if (modules && !l.info.prepare_generate) {
        l.info.bios_prepare = ae_bios_prepare;
        l.info.bios_prepare_title = "Prepare this BIOS";
        l.info.bios_prepare_note = "This BIOS is not part of the build yet. Preparing it compiles a backend from your "
                                   "own image on this machine, once (about a minute); no disc or rebuild is needed. "
                                   "Or use OpenBIOS to play now.";
        l.info.bios_prepare_button = "Prepare BIOS";
        l.info.bios_prepare_busy = "Compiling your BIOS for this build…";
        l.info.bios_prepare_done = "BIOS ready — continue to the launcher.";
    }
    launcher_boot_timing_mark("host:setup_checks_done");
}

int run_launcher_window(LauncherRun &l)
{
    // An empty first byte afterwards means that the launcher returned no disc. read_back and the
    // relaunch path both depend on that.
    std::memset(l.result, 0, sizeof l.result);
    launcher_boot_timing_mark("host:before_run_window");
    const int code = kestal_launcher_run_window(l.title.c_str(), &l.settings, &l.info, l.exe_dir.c_str(),
                                                l.disc_text.c_str(), l.result, sizeof l.result);
    launcher_boot_timing_mark("host:after_run_window");
    return code;
}

// ---- Reading the answer back ----

void read_back_device(const StartupRun &run, LauncherRun &l)
{
    const StartupSession &s = run.session;
    const KestalLauncherCSettings &k = l.settings;
    std::string &device = l.persisted.player_device[0];
    if (k.input_source[0] == 0)
        device = "none";
    else if (k.input_source[0] == 1)
        device = "keyboard";
    else if (k.input_source[0] == 2 && k.gamepad_guid[0][0])
        device.assign(k.gamepad_guid[0], strnlen(k.gamepad_guid[0], sizeof k.gamepad_guid[0]));
    else if (k.input_source[0] == 2 && VelmorantV4::launcher_source_from_device(s.p1_device) != 2)
        device = "gamepad";
}

void read_back_player_one(StartupRun &run, LauncherRun &l)
{
    StartupSession &s = run.session;
    const KestalLauncherCSettings &k = l.settings;
    read_back_device(run, l);
    // When the title locks the pad mode, the launcher's answer is ignored and both the session's
    // and the saved mode stay as they were.
    if (!s.lock_mode) {
        s.title_pad_mode = k.pad_type[0];
        l.persisted.player_mode[0] = k.pad_type[0];
    }
    // An override of 0 or more set by a mod wins over the title's mode; a negative value means
    // there is none.
    s.p1_pad_mode = g_mod_controller_mode_override[0] >= 0 ? g_mod_controller_mode_override[0] : s.title_pad_mode;
    // A deadzone the player did not change keeps its exact value: the
    // percent shown is rounded.
    if (k.deadzone_pct[0] != l.shown_deadzone_pct)
        l.persisted.player_deadzone[0] = l.persisted.deadzone = k.deadzone_pct[0] * 32767 / 100;
    s.p1_gamepad_index = k.input_source[0] == 2 ? k.gamepad_device[0] : 0;
}

void read_back_video(LauncherRun &l)
{
    UserSettings &u = l.persisted;
    const KestalLauncherCSettings &k = l.settings;
    u.fullscreen = k.fullscreen;
    u.skip_launcher = k.skip_launcher != 0;
    u.aspect_num = k.display_aspect == 2 ? 21 : k.display_aspect == 1 ? 16 : 4;
    u.aspect_den = k.display_aspect == 2 || k.display_aspect == 1 ? 9 : 3;
    u.window_width = k.window_width;
    u.renderer = k.renderer ? 1 : 0;
    u.render_thread = k.render_thread != 0;
    u.present_thread = k.present_thread != 0;
    u.frame_generation = k.frame_generation != 0;
    u.has_render_thread = u.has_present_thread = u.has_frame_generation = true;
    static const int kVsyncFromCode[] = {1, 0, -1, 2};
    // A code outside 1 to 4 would index past the table, so it leaves the previous setting in
    // place.
    if (k.vsync >= 1 && k.vsync <= 4)
        u.vsync = kVsyncFromCode[k.vsync - 1];
    u.frame_interpolation = k.frame_interpolation != 0;
    u.frame_interpolation_fps = k.interpolation_target;
    u.rewind_pad = settings_hotkey_code(k.assist_pads[0], kHotkeyPadRewindDefault);
    u.save_state_menu_pad = settings_hotkey_code(k.assist_pads[1], kHotkeyPadSaveStateMenuDefault);
    u.fast_forward_pad = settings_hotkey_code(k.assist_pads[2], kHotkeyPadFastForwardDefault);
    u.fast_forward_toggle_pad = settings_hotkey_code(k.assist_pads[3], kHotkeyPadFastForwardToggleDefault);
    u.fast_forward_speed = settings_fast_forward_speed(k.fast_forward_speed / 10.0);
    u.fast_forward_toggle = k.fast_forward_mode != 0;
    u.auto_skip_fmv = k.skip_fmv != 0;
    u.turbo_loads = k.turbo_loads != 0;
    u.has_auto_skip_fmv = u.has_turbo_loads = false;
}

void read_back_bios(const StartupRun &run, LauncherRun &l)
{
    const KestalLauncherCSettings &k = l.settings;
    l.persisted.has_bios_path = k.bios_path[0] && l.bios_offered;
    l.persisted.bios_path.clear();
    if (!l.persisted.has_bios_path)
        return;
    const fs::path resolved = resolve_bios_path(k.bios_path, run.argv0());
    l.persisted.bios_path = VelmorantV4::host_entry_exists(resolved) ? canonical_path(resolved) : fs::path(k.bios_path);
}

void read_back_controller(StartupRun &run, LauncherRun &l)
{
    StartupSession &s = run.session;
    const KestalLauncherCSettings &k = l.settings;
    UserSettings &u = l.persisted;
    u.enable1 = k.memcard_enabled[0] > 0;
    u.enable2 = k.memcard_enabled[1] > 0;
    u.multitap = k.multitap != 0;
    // A title locked to pad mode 2 cannot use the analog multitap: the answer is forced off, and
    // the game's own configuration file is left untouched.
    const bool locked_digital = s.lock_mode && s.title_pad_mode == 2;
    u.multitap_analog = k.multitap_analog != 0 && !locked_digital;
    sio_set_multitap_analog(u.multitap_analog ? 1 : 0);
    if (!s.game_config_path.empty() && !locked_digital)
        VelmorantV4::upsert_game_toml_controller_bool(s.game_config_path, "multitap_analog", u.multitap_analog);
    // A field that comes back empty keeps the card path the record already had.
    if (k.memcard_path[0][0]) {
        u.has_card1 = true;
        u.card1 = k.memcard_path[0];
    }
    if (k.memcard_path[1][0]) {
        u.has_card2 = true;
        u.card2 = k.memcard_path[1];
    }
    if (k.language >= 0 && static_cast<size_t>(k.language) < s.languages.size())
        u.language = s.languages[static_cast<size_t>(k.language)].code;
}

// Moves the launcher's answer into the record to be saved, and partly into the session. It runs
// for closing and relaunching as well as for PLAY; play gates just the choice of a disc from the
// roster.
void read_back(StartupRun &run, LauncherRun &l, bool play)
{
    StartupSession &s = run.session;
    const KestalLauncherCSettings &k = l.settings;
    UserSettings &u = l.persisted;
    u.has_player_name = true;
    u.player_name.assign(k.player_name, strnlen(k.player_name, sizeof k.player_name));
    // The disc the player picked, whatever ended the launcher: the next
    // start (a relaunch after a rebuild too) offers it again.
    if (l.result[0]) {
        u.has_disc_path = true;
        u.disc_path = l.result;
    }
    // The roster number is taken only if a list was shown, which needs two discs or more, and 0
    // means nothing was chosen.
    if (play && s.disc_roster.size() >= 2 && k.current_disc > 0) {
        s.disc_roster_index = k.current_disc;
        u.has_disc_selected = true;
        u.disc_selected = k.current_disc;
    }
    read_back_video(l);
    read_back_player_one(run, l);
    host_volume_set(k.volume);
    read_back_bios(run, l);
    read_back_controller(run, l);
}

// settings.toml beside the executable, unless a broken one could not be
// moved aside.
void save_settings(const StartupRun &run, const LauncherRun &l)
{
    if (!run.session.settings_writable)
        return;
    const fs::path file = startup_settings_file(run);
    std::string error;
    // A failed save is reported and start-up carries on, so PLAY still starts the game with the
    // new settings.
    if (!VelmorantV4::save_user_settings(file, l.persisted, &error))
        g_psx_host.file_not_saved(file.string().c_str(), error.c_str());
}

// ---- Acting on PLAY ----

void apply_netplay_launch(StartupRun &run, const KestalLauncherCNetplayLaunch &n)
{
    // Without a ready session, netplay settings that came from the command line are left as they
    // are.
    if (!n.ready)
        return;
    PsxNetplayConfig &c = run.options.netplay;
    c.enabled = 1;
    c.slot = n.local_slot;
    c.host_spectates = n.host_spectates != 0;
    // Without a player count, a spectating host implies two slots, and otherwise one is assumed.
    c.slots = n.player_count > 0 ? n.player_count : (n.host_spectates ? 2 : 1);
    c.input_player = n.input_player;
    c.delay = n.input_delay;
    c.prediction = n.prediction;
    c.force_relay = n.force_turn != 0;
    c.mode = n.rollback ? 1 : 0;
    c.guest_memcard = n.guest_memcard != 0;
    c.session_id = n.session_id;
    copy_text(c.bind_addr, std::string(n.bind_addr, strnlen(n.bind_addr, sizeof n.bind_addr)));
    copy_text(c.peer_addr, std::string(n.peer_addr, strnlen(n.peer_addr, sizeof n.peer_addr)));
    c.ice_hub = ae_np_launch_is_ice_hub(n) ? 1 : 0;
    std::printf("velmorant: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", c.slot,
                c.slots, n.player_mask, c.bind_addr, c.peer_addr, c.session_id);
}


void apply_files(StartupRun &run, const UserSettings &u)
{
    StartupSession &s = run.session;
    const char *argv0 = run.argv0();
    if (u.has_bios_path) {
        s.bios_arg = u.bios_path.string();
        s.bios_set = true;
        write_cached_path(argv0, "bios.cfg", u.bios_path);
    } else {
        s.bios_arg = "bios/openbios.bin";
        s.bios_set = false;
        // Writes an empty path over the remembered BIOS. Otherwise initial_bios would find the old
        // one in bios.cfg on the next start and undo the player's choice of the built-in BIOS.
        write_cached_path(argv0, "bios.cfg", fs::path());
    }
    if (u.has_disc_path && !u.disc_path.empty()) {
        s.disc_path = normalize_disc_path_for_launch(u.disc_path);
        write_cached_path(argv0, "disc.cfg", s.disc_path);
    }
    s.card1_enabled = u.enable1;
    s.card2_enabled = u.enable2;
    if (u.has_card1)
        s.card1 = anchor_on_exe_dir(argv0, u.card1);
    if (u.has_card2)
        s.card2 = anchor_on_exe_dir(argv0, u.card2);
}

// Expects read_back to have run, as it works from the record and not from the launcher's raw
// settings, apart from the netplay part.
void apply_play(StartupRun &run, const LauncherRun &l)
{
    const UserSettings &u = l.persisted;
    StartupSession &s = run.session;
    apply_netplay_launch(run, l.settings.netplay_launch);
    host_settings_override({HostOverrideStep::launcher, &u});
    s.fast_boot = u.fast_boot;
    s.bios_hle = u.bios_hle;
    apply_files(run, u);
    s.language = u.language;
    s.p1_device = u.player_device[0];
    s.p1_deadzone = u.player_deadzone[0];
    s.multitap = u.multitap;
    s.multitap_analog = u.multitap_analog;
    save_settings(run, l);
}

// Returns -1 for start-up to continue, or the exit code the process should end with. PLAY and the
// default case continue; the others end the program here.
int act_on_launch_code(StartupRun &run, LauncherRun &l, int code)
{
    switch (code) {
    case KESTAL_LAUNCH_PLAY:
        read_back(run, l, true);
        apply_play(run, l);
        return -1;
    case KESTAL_LAUNCH_CLOSED:
        read_back(run, l, false);
        // Saved on closing too, so changes made in the launcher are kept without starting the
        // game.
        save_settings(run, l);
        std::printf("velmorant: launcher closed; exiting.\n");
        (void)startup_join_overlay_worker(run);
        SDL_Quit();
        return 0;
    case KESTAL_LAUNCH_RELAUNCH: {
        read_back(run, l, false);
        save_settings(run, l);
        std::printf("velmorant: relaunch after generate/rebuild\n");
        // Flushed by hand because the process may be replaced or ended below, and text still in
        // the buffer could be lost.
        std::fflush(stdout);
        (void)startup_join_overlay_worker(run);
        // The disc just picked is passed on if there is one, else the disc the launcher was opened
        // with, which is empty if it failed its check.
        psx_game_codegen_relaunch_or_exit(l.result[0] ? l.result : l.disc_text.c_str());
        // No rebuilt program was started for us: run this one again, which
        // a rebuild in place has replaced.
        psx_relaunch_self(run.argc, run.argv);
        std::fprintf(stderr, "velmorant: relaunch failed\n");
        return 1;
    }
    // Neither reads the answer back nor saves it; the hand-off's own result becomes the exit code.
    case KESTAL_LAUNCH_REGIONAL_HANDOFF:
        (void)startup_join_overlay_worker(run);
        SDL_Quit();
        return VelmorantV4::regional::handoff();
    default: // no window: as if the launcher had been skipped
        return -1;
    }
}

} // namespace

// settings.toml beside the executable.
fs::path startup_settings_file(const StartupRun &run)
{
    // An explicit settings path wins. Loading in persisted_from_session and saving in
    // save_settings both come through here, so they use the same file.
    return g_lnch_settings_path.empty() ? exe_dir_from_argv(run.argv0()) / "settings.toml"
                                        : fs::path(g_lnch_settings_path);
}


// Returns -1 when start-up should continue, else an exit code. Steps build on each other: the
// record is loaded before initial_bios and initial_disc amend it, the launcher settings are filled
// from the result, and setup_checks runs last because it edits both the settings and the info.
int startup_launcher(StartupRun &run)
{
    // Comes first so that the check works without a window and without game mode changing any
    // options.
    if (run.options.launcher_disc_check)
        return disc_check(run);
    decide_game_mode(run);
    if (!launcher_wanted(run) || !init_sdl())
        return -1;
    const StartupSession &s = run.session;
    // Lives on this stack frame until the answer has been acted on, because the records handed to
    // the launcher hold pointers into it.
    LauncherRun l;
    l.exe_dir = exe_dir_from_argv(run.argv0()).string();
    l.bios_offered = bios_offered(run);
    l.persisted = persisted_from_session(run);
    initial_bios(run, l);
    initial_disc(run, l);
    set_adapter_globals(run);
    fill_launcher_settings(s, l);
    l.title = (s.title_name.empty() ? std::string("PSX") : s.title_name) + " - Launcher";
    fill_game_info(run, l);
    // Taken after initial_disc, so that it holds the command-line disc when there is one.
    l.disc_text = s.disc_path.string();
    setup_checks(run, l);
    return act_on_launch_code(run, l, run_launcher_window(l));
}
