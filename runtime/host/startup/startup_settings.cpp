// The player's settings over the title's defaults: settings.toml, then the
// environment, then the command line, over the session's values here and
// over the host settings records through their override functions. Then
// the title's game options, the mod runtime and the overlay bootstrap
// worker.
#include "startup.h"

#include "boot_timing.h"
#include "config/game_options.h"
#include "config/host_paths.h"
#include "config/user_settings.h"
#include "core/base/launch_timing.h"
#include "core/base/verbose.h"
#include "core/bus/psx_memory.h"
#include "core/bus/store_sites.h"
#include "devices/sio/sio_pad.h"
#include "host/common/host_message.h"
#include "host/common/host_settings.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "mods/mod_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;
using VelmorantV4::UserSettings;

namespace {

// The first of settings.toml.bad, settings.toml.bad.1, settings.toml.bad.2
// ... that is free, so that no earlier broken copy is replaced.
fs::path free_bad_path(const fs::path &path)
{
    fs::path bad = path;
    bad += ".bad";
    std::error_code ec;
    // A name counts as taken even when it is a dangling symbolic link, because symlink_status does
    // not follow links. Each round starts again from path, so suffixes never pile up: the third
    // try is settings.toml.bad.2, not settings.toml.bad.1.2.
    for (int n = 1; fs::exists(fs::symlink_status(bad, ec)); ++n) {
        bad = path;
        bad += ".bad." + std::to_string(n);
    }
    return bad;
}

// Moves a settings file that does not parse aside and tells the player.
// False when it could not be moved (it must then never be saved over).
bool set_broken_settings_aside(const fs::path &path)
{
    const fs::path bad = free_bad_path(path);
    std::error_code ec;
    // The error_code overload keeps a failed rename from throwing, so the player still gets the
    // warning, with the text that says the file stayed where it was.
    fs::rename(path, bad, ec);
    const bool moved = !ec;
    launcher_warning("Settings file ignored",
                     "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
                     "BIOS/disc paths, everything).\n\n" +
                         (moved ? "The broken file was preserved as:\n" + bad.string()
                                : "The broken file was left at:\n" + path.string()) +
                         "\n\nFix the syntax error and restore the file, or set your options again from the launcher "
                         "(a fresh settings.toml will be written).");
    return moved;
}

// A has_ flag says the key was present in the file. Without it the session keeps the value the
// title gave it. An empty player name is treated like a missing one.
void apply_launcher_settings(const UserSettings &u, StartupSession &s)
{
    if (u.has_skip_launcher)
        s.skip_launcher = u.skip_launcher;
    if (u.has_player_name && !u.player_name.empty())
        s.player_name = u.player_name;
}

void apply_boot_settings(const UserSettings &u, StartupSession &s)
{
    if (u.has_fast_boot)
        s.fast_boot = u.fast_boot;
    if (u.has_bios_hle)
        s.bios_hle = u.bios_hle;
}

// Paths in the file are taken relative to the executable's folder, not the working directory. A
// BIOS or disc given on the command line wins, so those two keys are skipped when the run options
// hold one.
void apply_file_settings(const UserSettings &u, const StartupRun &run, StartupSession &s)
{
    const char *argv0 = run.argv0();
    if (u.has_bios_path && !u.bios_path.empty() && !run.options.bios_chosen) {
        s.bios_arg = anchor_on_exe_dir(argv0, u.bios_path).string();
        s.bios_set = true;
    }
    // Unlike an empty bios_path, an empty disc_path counts: it clears the title's disc, and the
    // record of who named it along with it.
    if (u.has_disc_path && !run.options.disc_path) {
        s.disc_path = u.disc_path.empty() ? fs::path()
                                          : normalize_disc_path_for_launch(
                                                VelmorantV4::host_resolve(exe_dir_from_argv(argv0), u.disc_path));
        s.disc_path_named_by = s.disc_path.empty() ? fs::path() : exe_dir_from_argv(argv0) / "settings.toml";
    }
    // disc_selected counts from 1 and is clamped to the roster. With three discs, 0 becomes 1 and
    // 7 becomes 3. An empty roster is skipped, as it has no valid position.
    if (u.has_disc_selected && !s.disc_roster.empty())
        s.disc_roster_index = std::min(std::max(u.disc_selected, 1), static_cast<int>(s.disc_roster.size()));
    if (u.has_memcard_dir)
        s.memcard_dir = anchor_on_exe_dir(argv0, u.memcard_dir);
    if (u.has_card1)
        s.card1 = anchor_on_exe_dir(argv0, u.card1);
    if (u.has_card2)
        s.card2 = anchor_on_exe_dir(argv0, u.card2);
    // These two differ from the keys above: a missing key does not keep the session's value but
    // switches the card on.
    s.card1_enabled = u.has_enable1 ? u.enable1 : true;
    s.card2_enabled = u.has_enable2 ? u.enable2 : true;
}

// Player values replace those that the title's hand-off stored in the session.
// apply_title_pad_lock runs later and may take the pad mode and the multitap analog setting back.
void apply_controller_settings(const UserSettings &u, StartupSession &s)
{
    if (u.has_multitap)
        s.multitap = u.multitap;
    if (u.has_multitap_analog) {
        s.multitap_analog = u.multitap_analog;
        // The SIO side holds its own copy of this switch, so both must change together or the
        // session would disagree with the emulated port.
        sio_set_multitap_analog(u.multitap_analog ? 1 : 0);
    }
    if (u.has_language)
        s.language = u.language;
    if (u.has_player_device[0])
        s.p1_device = u.player_device[0];
    if (u.has_player_mode[0])
        s.p1_pad_mode = u.player_mode[0];
    if (u.has_player_deadzone[0])
        s.p1_deadzone = u.player_deadzone[0];
    if (u.has_deadzone)
        s.legacy_deadzone = u.deadzone;
}

// A multi-disc title: the roster entry the settings selected, or the
// roster position of the disc chosen so far.
void settle_roster(const UserSettings &u, const StartupRun &run, StartupSession &s)
{
    // A disc from the command line is left alone, and a roster of fewer than two discs offers
    // nothing to choose.
    if (run.options.disc_path || s.disc_roster.size() < 2)
        return;
    if (u.has_disc_selected) {
        // Relies on apply_file_settings having clamped disc_roster_index and set disc_path. An
        // empty result means no roster disc was resolved, and the disc chosen so far stays.
        if (const fs::path picked = resolve_selected_disc(s.disc_roster, s.disc_roster_index, s.disc_path);
            !picked.empty()) {
            const fs::path disc = normalize_disc_path_for_launch(picked);
            if (disc != s.disc_path)
                s.disc_path_named_by.clear(); // the title's roster names it
            s.disc_path = disc;
        }
        return;
    }
    // roster_index_for_disc counts from 0 and the session from 1, so a match at 0 is stored as 1.
    // A negative result means the disc is not in the roster, and the index is left as it was.
    if (const int index = roster_index_for_disc(s.disc_roster, s.disc_path); index >= 0)
        s.disc_roster_index = index + 1;
}

// For a title that locks its pad mode, puts back the mode saved before the player's settings were
// applied. It has to run after apply_controller_settings, which would otherwise overwrite it.
void apply_title_pad_lock(StartupSession &s)
{
    if (!s.lock_mode)
        return;
    s.p1_pad_mode = s.title_pad_mode;
    // Mode 2 also rules out the multitap analog setting, so it is cleared in the SIO code and in
    // the session alike.
    if (s.title_pad_mode == 2) {
        sio_set_multitap_analog(0);
        s.multitap_analog = false;
    }
}

// --memcard-dir: the card folder of the run, made when missing.
int apply_memcard_dir_option(const StartupRun &run, StartupSession &s)
{
    const fs::path exe_dir = exe_dir_from_argv(run.argv0());
    if (run.options.memcard_dir) {
        fs::path dir(*run.options.memcard_dir);
        if (!VelmorantV4::host_path_is_absolute(dir))
            dir = exe_dir / dir;
        dir = dir.lexically_normal();
        s.memcard_dir = dir;
        // Card paths named in settings.toml are dropped, so they cannot outlast the folder chosen
        // for this run.
        s.card1.clear();
        s.card2.clear();
        std::error_code ec;
        // A folder that already exists is not an error here. A real failure returns 1, which
        // startup_apply_settings passes on; -1 means carry on.
        fs::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "velmorant: cannot create --memcard-dir %s: %s\n", dir.string().c_str(),
                         ec.message().c_str());
            return 1;
        }
        std::printf("velmorant: CLI writable-state directory = %s\n", dir.string().c_str());
    }
    // From here on memcard_dir is never empty, which arm_game_options relies on when it builds the
    // path of the saved options.
    if (s.memcard_dir.empty())
        s.memcard_dir = exe_dir;
    return -1;
}

uint8_t read_guest_byte(uint32_t address)
{
    return static_cast<uint8_t>(psx_read_byte(address));
}

// The stores that give the options their initial values write the saved
// values instead, when there are any.
void answer_initial_option_stores(const VelmorantV4::GameOptions &options)
{
    std::vector<PsxStoreSite> sites;
    // An init_store_pc of 0 marks an option without a known initial store, so it gets no site. If
    // no option has one, the call is still made with a count of 0.
    for (const VelmorantV4::GameOption &o : options)
        if (o.init_store_pc != 0)
            sites.push_back({o.init_store_pc, o.addr});
    memory_store_sites_set(sites.data(), static_cast<uint32_t>(sites.size()), psx_game_option_store);
}

// Looks for game_options.toml beside the game's config file. Without a config path, or with no
// options listed, nothing is armed. An exception on the way is reported and startup goes on
// without the feature.
void arm_game_options(const StartupSession &s)
{
    if (s.game_config_path.empty())
        return;
    try {
        const VelmorantV4::GameOptions options =
            VelmorantV4::load_game_options(fs::path(s.game_config_path).parent_path() / "game_options.toml");
        if (options.empty())
            return;
        // Parallel arrays for the C-style call below: entry i of each one describes option i, so
        // every loop pass must append to all five.
        std::vector<uint32_t> addresses;
        std::vector<uint8_t> sizes;
        std::vector<const char *> names;
        std::vector<int32_t> minimums;
        std::vector<int32_t> maximums;
        for (const VelmorantV4::GameOption &o : options) {
            addresses.push_back(o.addr);
            sizes.push_back(static_cast<uint8_t>(o.size));
            names.push_back(o.name.c_str());
            // An option without a range gets the full int32_t span, so its limits exclude no
            // 32-bit signed value.
            minimums.push_back(o.has_range ? static_cast<int32_t>(o.min) : INT32_MIN);
            maximums.push_back(o.has_range ? static_cast<int32_t>(o.max) : INT32_MAX);
        }
        // The saved values live in the card folder under a name made from the title id, so
        // --memcard-dir moves them too. That is why the option has to be applied first.
        const std::string path = (s.memcard_dir / VelmorantV4::game_options_file_name(s.title_id)).string();
        game_options_set_memory_reader(read_guest_byte);
        const int32_t count = static_cast<int32_t>(options.size());
        game_options_configure(path.c_str(), addresses.data(), sizes.data(), names.data(), minimums.data(),
                               maximums.data(), count);
        answer_initial_option_stores(options);
        std::printf("velmorant: game options persistence armed (%d field(s)) -> %s\n", count, path.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmorant: game_options.toml ignored: %s\n", e.what());
    }
}

// Why mods cannot run concerns the player who has a mods folder; without
// one it is a diagnostic.
void initialize_mods(const StartupRun &run)
{
    const ModRuntimeArguments a = startup_mod_runtime_arguments(run);
    std::string error;
    if (VelmorantV4::mod_runtime_initialize(a.mods_root, a.title_id, a.entry_pc, a.disc, &error))
        return;
    if (VelmorantV4::host_entry_exists(a.mods_root))
        std::fprintf(stderr, "velmorant: mods unavailable: %s\n", error.c_str());
    else
        psx_verbose_printf("velmorant: mods unavailable: %s\n", error.c_str());
}

// Runs the overlay bootstrap on its own thread so that startup can go on meanwhile.
// startup_join_overlay_worker collects the result. Without the overlay cache no thread is started,
// and the later join finds nothing to wait for.
void start_overlay_worker(StartupRun &run)
{
    launcher_boot_timing_mark("host:pre_overlay_worker");
    if (!run.session.overlay_cache)
        return;
    const OverlaySessionSettings &o = run.session.overlay;
    // The values are matched to the request's fields by position, so their order must follow its
    // declaration. The config path is passed as a pointer into run.options, so that string must
    // stay unchanged while the request is in use.
    run.overlay_request = {exe_dir_from_argv(run.argv0()),
                           o.project_root,
                           run.session.title_id,
                           o.capture_history,
                           o.capture_persist_dir,
                           o.codegen_hash,
                           o.native_block,
                           o.backend,
                           run.options.game_config_path ? run.options.game_config_path->c_str() : nullptr,
                           o.has_autocompile_cmd,
                           o.has_autocompile_cmd_tcc,
                           o.autocompile_cmd_tcc,
                           o.autocompile_cmd};
    // The thread holds run by reference, so run must neither move nor die before the join. The
    // request is complete before the thread starts and needs no lock.
    run.overlay_worker = std::thread([&run] {
        try {
            // A step that throws stays recorded as failed.
            VelmorantV4::HostLaunchTimingScope timing(HOST_LAUNCH_OVERLAY_WORKER, nullptr, nullptr);
            overlay_bootstrap_run(run.overlay_request);
            timing.set_ok();
        } catch (...) {
            // An exception that left the thread function would end the process through
            // std::terminate. It is kept here instead, and may be read only after the join.
            run.overlay_failure = std::current_exception();
        }
    });
}

} // namespace

// Reads the session as it stands, so the disc and title must be settled before the call.
ModRuntimeArguments startup_mod_runtime_arguments(const StartupRun &run)
{
    const StartupSession &s = run.session;
    return {exe_dir_from_argv(run.argv0()) / "mods", s.title_id, s.entry_pc, s.disc_path};
}

// Destroying a std::thread that is still joinable calls std::terminate. This join covers the paths
// that leave startup before startup_join_overlay_worker.
StartupRun::~StartupRun()
{
    if (overlay_worker.joinable())
        overlay_worker.join();
}

// The order matters: the roster step needs the disc values from the file step, and the pad lock
// must follow the controller step. The host settings records get the same player settings last.
void startup_apply_user_settings(const UserSettings &u, StartupRun &run)
{
    StartupSession &s = run.session;
    apply_launcher_settings(u, s);
    apply_boot_settings(u, s);
    apply_file_settings(u, run, s);
    apply_controller_settings(u, s);
    settle_roster(u, run, s);
    apply_title_pad_lock(s);
    host_settings_override({HostOverrideStep::player_settings, &u});
}

// Returns -1 when startup should go on, otherwise the exit code to stop with.
int startup_apply_settings(StartupRun &run)
{
    StartupSession &s = run.session;
    const fs::path path = exe_dir_from_argv(run.argv0()) / "settings.toml";
    g_lnch_settings_path = g_overlay_settings_path = path.string();
    // The command line's BIOS choice is stored first; apply_file_settings then replaces it only if
    // bios_chosen is false.
    s.bios_arg = run.options.bios_path;
    s.bios_set = run.options.bios_chosen;
    const UserSettings u = VelmorantV4::load_user_settings(path);
    // settings_writable turns false when the broken file could not be moved, which protects it
    // from being overwritten by a later save.
    if (u.parse_failed)
        s.settings_writable = set_broken_settings_aside(path);
    for (const std::string &warning : u.warnings)
        std::fprintf(stderr, "velmorant: warning: settings.toml %s\n", warning.c_str());
    startup_apply_user_settings(u, run);
    if (const int rc = apply_memcard_dir_option(run, s); rc >= 0)
        return rc;
    // The remaining steps use the final card folder, title id and disc path, so they come after
    // every settings source has been applied.
    arm_game_options(s);
    initialize_mods(run);
    start_overlay_worker(run);
    return -1;
}

// Waits for the worker if there is one, then turns a stored exception into a message and exit code
// 1. Returns -1 when there was no failure or no worker.
int startup_join_overlay_worker(StartupRun &run)
{
    if (run.overlay_worker.joinable()) {
        VelmorantV4::HostLaunchTimingScope timing(HOST_LAUNCH_OVERLAY_JOIN, nullptr, nullptr);
        run.overlay_worker.join();
        // This marks the wait itself as done. Whether the worker succeeded is recorded by its own
        // timing scope.
        timing.set_ok();
    }
    if (!run.overlay_failure)
        return -1;
    try {
        // The exchange empties overlay_failure before rethrowing, so a failure is reported once
        // and a second call returns -1.
        std::rethrow_exception(std::exchange(run.overlay_failure, nullptr));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmorant: overlay cache init failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "velmorant: overlay cache init failed: %s\n", "unknown error");
    }
    return 1;
}
