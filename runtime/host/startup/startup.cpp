// Start-up from process entry to the loaded BIOS: the command line, the
// game.toml hand-off, and the disc and BIOS of the run.
#include "startup.h"

#include "boot_timing.h"
#include "console_wiring.h"
#include "psx_codegen.h"
#include "config/host_paths.h"
#include "core/base/verbose.h"
#include "core/bus/psx_memory.h"
#include "core/exec/crash_report.h"
#include "core/time/cycles.h"
#include "core/exec/host_hooks.h"
#include "host/common/host_message.h"
#include "menu/unsaved_files.h"
#include "host/common/host_settings.h"
#include "host/launch/regional.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "host/media/file_picker.h"
#include "codegen_rebuild.h"
#include "lm_text.h"
#include "menu/host_events.h"
#include "mods/builtin/builtin_plugins.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_registry.h"

#include <cstdio>
#include <cstring>

#ifndef VELMORANT_BUILD_IDENTITY
#define VELMORANT_BUILD_IDENTITY "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace fs = std::filesystem;

namespace {

void prepare_console_streams()
{
    static char out_buffer[512];
    static char err_buffer[512];
    std::setvbuf(stdout, out_buffer, _IOLBF, sizeof out_buffer);
    std::setvbuf(stderr, err_buffer, _IOLBF, sizeof err_buffer);
}

void print_audit(const VelmorantV4::ModPluginAudit &audit, size_t registered, bool pass)
{
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", audit.manifests,
                audit.declared.size(), registered);
    for (const std::string &error : audit.errors)
        std::printf("  manifest error: %s\n", error.c_str());
    for (const std::string &id : audit.undeclared)
        std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
}

// A disc accepted for launch: normalised, existing and validated for the
// title; empty otherwise.
fs::path accepted_disc(const fs::path &candidate, const std::string &title_id)
{
    if (candidate.empty())
        return {};
    const fs::path p = normalize_disc_path_for_launch(candidate);
    return VelmorantV4::host_entry_exists(p) && validate_disc_for_launch(p, title_id) ? p : fs::path();
}

// A disc path of the session (relative ones found beside the executable
// or above it), when accepted.
fs::path known_disc(const StartupRun &run, fs::path disc)
{
    if (!disc.empty() && !VelmorantV4::host_path_is_absolute(disc))
        if (const fs::path found = resolve_existing_runtime_path(disc.string().c_str(), run.argv0()); !found.empty())
            disc = found;
    return accepted_disc(disc, run.session.title_id);
}

void warn_unusable_disc(const fs::path &file, const char *what, const fs::path &disc, const char *instead)
{
    std::fprintf(stderr, "velmorant: warning: %s%s names the disc image %s, which is missing or unusable; %s\n",
                 file.string().c_str(), what, disc.string().c_str(), instead);
}

// The disc the session named, else, when the player's settings named one
// that is gone, the title's own disc.
fs::path session_disc(const StartupRun &run)
{
    const StartupSession &s = run.session;
    const fs::path disc = known_disc(run, s.disc_path);
    if (!disc.empty() || s.disc_path_named_by.empty() || s.default_disc.empty())
        return disc;
    warn_unusable_disc(s.disc_path_named_by, " [disc] path", s.disc_path, "using the title's disc from game.toml");
    return known_disc(run, s.default_disc);
}

fs::path remembered_disc(const StartupRun &run)
{
    const fs::path cached = read_cached_path(run.argv0(), "disc.cfg");
    if (cached.empty())
        return {};
    const fs::path disc = accepted_disc(anchor_on_exe_dir(run.argv0(), cached), run.session.title_id);
    if (disc.empty())
        warn_unusable_disc(sidecar_cfg_path(run.argv0(), "disc.cfg"), "", anchor_on_exe_dir(run.argv0(), cached),
                           "ignored");
    return disc;
}

fs::path picked_disc(const StartupRun &run)
{
    const std::string title =
        "Select " + run.session.title_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    static const char kFilter[] = "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0"
                                  "*.cue;*.bin;*.img;*.iso;*.car;*.chd\0";
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), kFilter, picked, "--disc"))
            return {};
        if (const fs::path disc = accepted_disc(picked, run.session.title_id); !disc.empty()) {
            write_cached_path(run.argv0(), "disc.cfg", disc);
            return disc;
        }
    }
}

} // namespace

int startup_plugin_audit(int argc, char **argv)
{
    int first = 1;
    while (first < argc && std::strcmp(argv[first], "--audit-mod-plugins") != 0)
        ++first;
    if (first >= argc)
        return -1;
    std::vector<fs::path> roots;
    for (int i = first + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i)
        roots.emplace_back(argv[i]);
    const VelmorantV4::ModPluginAudit audit = VelmorantV4::mod_audit_registered_plugins(roots);
    const size_t registered = VelmorantV4::mod_registered_plugin_ids().size();
    const bool pass = !roots.empty() && audit.errors.empty() && audit.undeclared.empty();
    print_audit(audit, registered, pass);
    return pass ? 0 : 1;
}

int startup_help_or_version(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            startup_print_help(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Velmorant %s\nbuild identity %s\n", VELMORANT_VERSION, VELMORANT_BUILD_IDENTITY);
            return 0;
        }
    }
    return -1;
}

int startup_check_named_bios(const StartupOptions &options, const char *argv0)
{
    if (!options.bios_chosen)
        return -1;
    const std::string problem = named_bios_problem(options.bios_path, argv0);
    if (problem.empty())
        return -1;
    launcher_warning("BIOS Not Usable", problem);
    return 1;
}

// A rebuild that failed left its note beside the program: said in a window
// (and on standard error) at this start, which takes the note away; asked
// for with --rebuild-failed (the rebuild helper does), said and ended with 1.
int startup_rebuild_note(const StartupRun &run)
{
    const fs::path note = exe_dir_from_argv(run.argv0()) / kRebuildFailedNote;
    std::string text;
    std::error_code ec;
    if (lm_read_file(note.c_str(), text))
        launcher_warning("Rebuild failed", text);
    if (run.options.rebuild_failed)
        return 1;
    fs::remove(note, ec);
    return -1;
}

int startup_enter(StartupRun &run, int argc, char **argv)
{
    run.argc = g_main_argc = argc;
    run.argv = g_main_argv = argv;
    if (const int routed = VelmorantV4::regional::startup(argc, argv); routed >= 0)
        return routed;
    if (const int rc = startup_help_or_version(argc, argv); rc >= 0)
        return rc;
    prepare_console_streams();
    std::fprintf(stderr, "velmorant: main() entered\n");
    // File names are handed to the system as the bytes they are here, so
    // there is no code page that could garble them and nothing to warn of.
    std::fprintf(stderr, "velmorant: execution=%s identity=%s\n", "ENHANCED", VELMORANT_BUILD_IDENTITY);
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    // Files the launcher's PLAY cannot save are said before the console is
    // wired, which installs the same hook with the rest.
    g_psx_host.file_not_saved = host_unsaved_file_c;
    psx_register_builtin_plugins();
    if (const int audit = startup_plugin_audit(argc, argv); audit >= 0)
        return audit;
    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    launcher_boot_timing_mark("host:crash_handlers");
    startup_read_options(run.options, argc, argv);
    if (run.options.missing_value)
        return 1;
    if (const int rc = startup_rebuild_note(run); rc >= 0)
        return rc;
    return startup_check_named_bios(run.options, run.argv0());
}

fs::path resolve_existing_runtime_path(const char *name, const char *argv0)
{
    if (!name || !*name)
        return {};
    const fs::path p(name);
    if (VelmorantV4::host_path_is_absolute(p))
        return VelmorantV4::host_entry_exists(p) ? p : fs::path();
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (VelmorantV4::host_entry_exists(exe_dir / p))
        return VelmorantV4::host_absolute_or_same(exe_dir / p);
    const fs::path folder = find_upward(exe_dir, p);
    return folder.empty() ? fs::path() : VelmorantV4::host_absolute_or_same(folder / p);
}

int locate_game_config(const StartupOptions &options, const char *argv0, std::optional<std::string> &path)
{
    path = options.game_config_path;
    if (!path && !VelmorantV4::regional::profiles.empty()) {
        const fs::path own = VelmorantV4::regional::self.parent_path() / "game.toml";
        std::error_code ec;
        if (!fs::is_regular_file(own, ec)) {
            std::fprintf(stderr, "Missing regional backend game.toml\n");
            return 1;
        }
        path = own.string();
    }
    if (!path) {
        if (const fs::path found = resolve_existing_runtime_path("game.toml", argv0); !found.empty())
            path = found.string();
    } else if (!VelmorantV4::host_path_is_absolute(*path)) {
        if (const fs::path found = resolve_existing_runtime_path(path->c_str(), argv0); !found.empty())
            path = found.string();
    }
    return -1;
}

int startup_game_config(StartupRun &run, const HandoffSinks &sinks)
{
    std::optional<std::string> path;
    if (const int rc = locate_game_config(run.options, run.argv0(), path); rc >= 0)
        return rc;
    g_active_config_path = path.value_or("");
    run.session.game_config_path = g_active_config_path;
    if (path) {
        VelmorantV4::GameConfig config;
        // A title whose program lies on its disc takes its layout from there.
        VelmorantV4::game_config_set_disc_program_reader(read_disc_boot_program);
        // The hand-off loads the translation tables, whose errors are the
        // title's configuration errors too.
        try {
            config = VelmorantV4::load_game_config(*path);
            game_config_handoff(config, *path, run.session, sinks);
        } catch (const std::exception &e) {
            // Said in a window too: a windowed start that ends here shows nothing else.
            launcher_warning("velmorant", "failed to load --game " + *path + ": " + e.what());
            return 1;
        }
        psx_verbose_printf("velmorant: loaded game config %s (%s, %s)\n", path->c_str(), config.name.c_str(),
                           config.id.c_str());
        // The title names the file pickers, and its first disc is the disc
        // the session starts from.
        if (!config.name.empty())
            s_picker_game_name = config.name;
        run.session.disc_path = run.session.default_disc;
    }
    launcher_boot_timing_mark("host:game_config_done");
    return -1;
}

int startup_settle_disc(StartupRun &run)
{
    StartupSession &s = run.session;
    const StartupOptions &o = run.options;
    const bool have_config = !s.game_config_path.empty();
    fs::path disc;
    if (o.disc_path && !o.disc_path->empty()) {
        const fs::path p = normalize_disc_path_for_launch(*o.disc_path);
        if (validate_disc_for_launch(p, s.title_id))
            disc = p;
    } else if (have_config || !s.disc_path.empty()) {
        disc = session_disc(run);
        if (disc.empty())
            disc = remembered_disc(run);
        if (disc.empty())
            disc = picked_disc(run);
    } else {
        return -1; // no disc source at all: the console boots with an empty drive
    }
    if (disc.empty() && have_config) {
        std::fprintf(stderr, "velmorant: no disc image selected; exiting.\n");
        return 1;
    }
    s.disc_path = disc;
    return -1;
}

int startup_settle_bios(StartupRun &run)
{
    StartupSession &s = run.session;
    const bool named_on_command_line = run.options.bios_chosen && s.bios_set;
    const fs::path bios =
        resolve_bios_for_runtime(s.bios_arg.c_str(), run.argv0(), s.bios_set, named_on_command_line);
    if (bios.empty()) {
        std::fprintf(stderr, "velmorant: no BIOS selected; exiting.\n");
        return 1;
    }
    // The required digests are the stock disc's: a mod's derived disc,
    // which the session mounts in its place, is checked against the stock
    // disc when it is built.
    std::string error;
    if (!VelmorantV4::required_original_disc_matches(s.disc_path, &error)) {
        std::fprintf(stderr, "velmorant: %s\n", error.c_str());
        return 1;
    }
    s.disc_path = session_disc_path(s.disc_path);
    psx_verbose_printf("velmorant runtime: loading BIOS from %s%s\n", bios.string().c_str(), "");
    if (!validate_bios_for_launch(bios)) {
        std::fprintf(stderr, "velmorant: BIOS activate failed for %s%s\n", bios.string().c_str(), "");
        return 1;
    }
    psx_console_wire();
    // Guest time starts again with the BIOS, whatever ran before.
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    memory_init(bios.string().c_str());
    s.bios_path = bios;
    return -1;
}
