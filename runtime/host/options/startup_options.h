// What the command line and the two window switches of the environment ask
// of this run. The options are read once, before any configuration file;
// later start-up steps lay them over game.toml, settings.toml and the
// environment.
#pragma once
#include "host/netplay/netplay.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The process arguments, kept for a relaunch that the in-game menu asks for.
extern int g_main_argc;
extern char **g_main_argv;
// A headless run that still creates an OpenGL context (--headless-opengl).
extern bool g_headless_opengl;

struct StartupOptions {
    std::string bios_path = "bios/OpenBIOS.BIN";
    bool bios_chosen = false; // --bios or the first bare word
    std::optional<std::string> game_config_path;
    std::optional<std::string> disc_path;
    int debug_port = -1; // -1: not given
    std::optional<std::string> memcard_dir;
    int renderer = -1; // 0 software, 1 OpenGL, 2 Vulkan; -1: not given
    std::optional<std::string> window_title;
    bool launcher_forced = false;
    bool launcher_disc_check = false;
    bool rebuild_failed = false; // show the failed rebuild's note, then end with 1
    bool no_launcher = false;
    int game_mode = -1; // 1 on, 0 off, -1 automatic
    PsxNetplayConfig netplay{};
    // A value-taking option stood at the end of the line or before another
    // option; it was named on stderr and the run ends with 1.
    bool missing_value = false;
    // Owned texts of joined path arguments; reserved for argc entries
    // before parsing so that no stored text ever moves.
    std::vector<std::string> joined;
};

// Joins a path that arrived split at its spaces: from the argument after the
// option at index i, the longest run of following words (up to one starting
// with "--") that names an existing file-system entry, else the next
// argument alone. Stores the text in options.joined, moves i to the last
// word consumed and returns the stored text.
const std::string &join_path_argument(StartupOptions &options, int &i, int argc, char **argv);

// Fills options from argv[1..]. The first bare word is the BIOS path and
// later ones are reported on stderr and ignored; an unknown option and a
// renderer name that is none are reported on stderr and ignored; a
// value-taking option without its value (at the end, or followed by an
// option) is reported and sets missing_value.
void startup_parse_command_line(StartupOptions &options, int argc, char **argv);

// The options --help lists, one per line with what it does.
void startup_print_help(std::FILE *out);

// PSX_HEADLESS (headless, no launcher) and PSX_HIDDEN_WINDOW (hidden window
// only); on when set, not empty and not beginning with "0".
void startup_read_window_switches(StartupOptions &options);

// The run's options from their defaults: netplay defaults and environment,
// the command line, the window switches, then the regional router's disc
// when no --disc was given.
void startup_read_options(StartupOptions &options, int argc, char **argv);
