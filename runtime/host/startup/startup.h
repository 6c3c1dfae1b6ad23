// The program's start-up, one phase per function over the options and the
// session record: process entry and the command line, the game.toml
// hand-off, the disc and the BIOS of the run. Each phase returns -1 to go
// on, or the exit code the process ends with.
#pragma once
#include "host/options/host_overrides.h"
#include "host/options/startup_options.h"
#include "host/common/host_settings.h"
#include "host/common/startup_session.h"
#include "host/title/game_config_handoff.h"

#include "config/user_settings.h"
#include "overlay/autocompile/overlay_bootstrap.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

struct StartupRun {
    int argc = 0;
    char **argv = nullptr;
    StartupOptions options;
    StartupSession session;
    // The overlay bootstrap worker, its inputs and what it threw; joined
    // before the disc and BIOS are settled, and on every way out.
    std::thread overlay_worker;
    PsxOverlayBootstrap overlay_request;
    std::exception_ptr overlay_failure;

    StartupRun() = default;
    StartupRun(const StartupRun &) = delete;
    StartupRun &operator=(const StartupRun &) = delete;
    ~StartupRun();

    const char *argv0() const { return argc > 0 ? argv[0] : nullptr; }
};

// Entry: the regional router, --help and --version, console streams, the
// identity line, the maintenance modes (plugin audit, code-generation
// self-check), the crash handlers and the command line. A value-taking
// option without its value, or a BIOS named on the command line that is no
// BIOS image, ends the run with 1.
int startup_enter(StartupRun &run, int argc, char **argv);
// With --help among the arguments, the options printed; with --version,
// the build identity; 0 then, else -1.
int startup_help_or_version(int argc, char **argv);
// A BIOS named on the command line (--bios or the first bare word) that is
// plainly no BIOS image (missing, a folder, a disc image, the wrong size)
// is named with what it is, and the run ends with 1; -1 otherwise.
int startup_check_named_bios(const StartupOptions &options, const char *argv0);

// The existing entry a runtime file name means: an absolute name as it is,
// a relative one beside the executable or in the nearest folder above it
// that holds it; empty when none exists.
std::filesystem::path resolve_existing_runtime_path(const char *name, const char *argv0);
// The game.toml of the run as a path text, or none: --game (a relative one
// found beside the executable when it exists there), a regional build's own
// file, else the nearest "game.toml" beside or above the executable. A
// regional build without its own file ends the run with 1.
int locate_game_config(const StartupOptions &options, const char *argv0, std::optional<std::string> &path);
// Locates, loads and hands off game.toml; a load failure ends the run.
int startup_game_config(StartupRun &run, const HandoffSinks &sinks);

// settings.toml over the title's defaults, then the environment and the
// command line; the title's game options, the mod runtime, and the overlay
// bootstrap worker started when the title enables the overlay cache.
int startup_apply_settings(StartupRun &run);
// The part of it that lays a settings record over the session (the set
// fields, the disc roster, the title's pad lock) and over the host
// settings records (their override functions at the player-settings step).
void startup_apply_user_settings(const VelmorantV4::UserSettings &settings, StartupRun &run);
// What the mod runtime is initialised with: the "mods" folder beside the
// executable, the title's id and entry point, and the disc chosen so far,
// of which the runtime takes only the content digest (to match packages to
// the disc).
struct ModRuntimeArguments {
    std::filesystem::path mods_root;
    std::string title_id;
    uint32_t entry_pc;
    std::filesystem::path disc;
};
ModRuntimeArguments startup_mod_runtime_arguments(const StartupRun &run);
// Joins the overlay bootstrap worker; a failure it threw ends the run.
int startup_join_overlay_worker(StartupRun &run);

// The launcher hand-off: with --launcher-disc-check, the check of the disc
// and its exit code; otherwise the game-mode decision and, unless skipped,
// the launcher window and its answer acted on: play with the chosen
// settings, exit after saving them, relaunch, or hand the run to another
// regional build. -1 goes on to the disc and the BIOS.
int startup_launcher(StartupRun &run);

// The disc of the run: --disc alone when given; else, with a game.toml or
// a disc chosen so far, that disc, the remembered one, then the picker.
int startup_settle_disc(StartupRun &run);
// The mod plan committed for the disc, and the command line applied once
// more over the settings: language, debug port, renderer, title, cards.
int startup_commit_session(StartupRun &run);
// The BIOS of the run, checked against the compiled-in images and loaded.
int startup_settle_bios(StartupRun &run);
// The renderer backend, the emulated GPU and devices in their order, the
// disc mounted and identified, the disc speed.
int startup_bring_up(StartupRun &run);

// settings.toml beside the executable (or the launcher's settings file).
std::filesystem::path startup_settings_file(const StartupRun &run);
// The OpenGL renderer's look from the session's video record (movie chroma
// smoothing, texture level of detail and anisotropy, accurate blending,
// dithering) and the environment's texture-window batching; part of
// bring-up.
void startup_apply_gl_renderer_look();
// The host side (window and audio, or headless), the guest CPU context,
// BIOS emulation, then the guest until it stops; the exit code.
int startup_run_guest(StartupRun &run);

// The mod plugin audit when --audit-mod-plugins is on the command line:
// its exit code, else -1.
int startup_plugin_audit(int argc, char **argv);
