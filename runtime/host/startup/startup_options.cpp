// The command line of the program and the environment's window switches.
#include "startup_options.h"

#include "config/host_paths.h"
#include "core/base/psx_env.h"
#include "host/common/host_message.h"
#include "host/launch/regional.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the command line and the environment's switches into a StartupOptions record plus a few
// process-wide flags for headless and hidden-window runs. Reading begins with a fresh record, lays
// netplay defaults and then the environment under the command line, and ends with the window
// switches and a regional disc. The parser offers each argument to the options that take a value,
// then to the plain flags, and takes what is left without a hyphen as a BIOS path. Path options
// may span several arguments, so the parsing functions share and advance one index.
int g_main_argc = 0;
char **g_main_argv = nullptr;
bool g_headless_opengl = false;

namespace {

// An empty argument fails the first test, so arg[1] is read only when a character stands before
// it.
bool starts_with_two_hyphens(const char *arg)
{
    return arg[0] == '-' && arg[1] == '-';
}

// A leading decimal integer; no digits read as 0, out of range saturates.
int leading_int(const char *text)
{
    // Parsed in 64 bits so that the clamp below can compare the value before it is narrowed to
    // int.
    int64_t value = 0;
    if (!psx_env_parse_int(text, &value))
        return 0;
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Reading stops at the first character that is not a digit, so "12ab" gives 12, and text without
// digits gives 0.
uint32_t leading_u32(const char *text)
{
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// Taking the array by reference keeps its length in the type, so sizeof yields 64 and not the size
// of a pointer.
void copy_address(char (&out)[64], const char *text)
{
    std::snprintf(out, sizeof out, "%s", text); // at most 63 characters kept
}

int renderer_from_name(const char *name, int current)
{
    if (std::strcmp(name, "software") == 0)
        return 0;
    if (std::strcmp(name, "opengl") == 0)
        return 1;
    if (std::strcmp(name, "vulkan") == 0)
        return 2;
    // An unknown name keeps the renderer chosen so far, so a misspelt option changes nothing.
    return current;
}

// Options without a value. True when arg was one of them.
bool parse_flag(StartupOptions &o, const char *arg)
{
    if (std::strcmp(arg, "--launcher-disc-check") == 0)
        o.launcher_disc_check = true;
    else if (std::strcmp(arg, "--launcher") == 0) {
        o.launcher_forced = true;
        // The last argument replaces a value the environment already holds.
        setenv("KESTAL_LAUNCHER_PREGAME", "1", 1);
    } else if (std::strcmp(arg, "--no-launcher") == 0)
        o.no_launcher = true;
    else if (std::strcmp(arg, "--game-mode") == 0)
        o.game_mode = 1;
    else if (std::strcmp(arg, "--no-game-mode") == 0)
        o.game_mode = 0;
    else if (std::strcmp(arg, "--headless-opengl") == 0) {
        g_headless = g_headless_opengl = true;
        o.no_launcher = true;
    } else if (std::strcmp(arg, "--headless") == 0) {
        g_headless = true;
        o.no_launcher = true;
    } else if (std::strcmp(arg, "--hidden-window") == 0) {
        g_hidden_window = true;
        o.no_launcher = true;
    } else if (std::strcmp(arg, "--netplay") == 0)
        o.netplay.enabled = 1;
    else
        return false;
    return true;
}

// Options that take the next argument (present: i + 1 < argc). True when
// arg was one of them; i then points at the last argument consumed.
bool parse_valued(StartupOptions &o, int &i, int argc, char **argv)
{
    const char *arg = argv[i];
    const char *next = argv[i + 1];
    if (std::strcmp(arg, "--bios") == 0) {
        // join_path_argument has already moved i to the last word it used, so the path options
        // return here and skip the ++i at the end.
        o.bios_path = join_path_argument(o, i, argc, argv);
        o.bios_chosen = true;
        return true;
    }
    if (std::strcmp(arg, "--game") == 0) {
        o.game_config_path = join_path_argument(o, i, argc, argv);
        return true;
    }
    if (std::strcmp(arg, "--disc") == 0) {
        o.disc_path = join_path_argument(o, i, argc, argv);
        return true;
    }
    if (std::strcmp(arg, "--memcard-dir") == 0) {
        o.memcard_dir = join_path_argument(o, i, argc, argv);
        return true;
    }
    if (std::strcmp(arg, "--debug-port") == 0)
        o.debug_port = leading_int(next);
    else if (std::strcmp(arg, "--renderer") == 0)
        o.renderer = renderer_from_name(next, o.renderer);
    else if (std::strcmp(arg, "--window-title") == 0)
        o.window_title = next;
    else if (std::strcmp(arg, "--netplay-query") == 0)
        o.launcher_forced = true;
    else if (std::strcmp(arg, "--net-slot") == 0)
        o.netplay.slot = leading_int(next);
    else if (std::strcmp(arg, "--net-input-player") == 0)
        o.netplay.input_player = leading_int(next);
    else if (std::strcmp(arg, "--net-bind") == 0)
        copy_address(o.netplay.bind_addr, next);
    else if (std::strcmp(arg, "--net-peer") == 0)
        copy_address(o.netplay.peer_addr, next);
    else if (std::strcmp(arg, "--net-delay") == 0)
        o.netplay.delay = leading_int(next);
    else if (std::strcmp(arg, "--net-session-id") == 0)
        o.netplay.session_id = leading_u32(next);
    else
        return false;
    // A --net- option turns netplay on without --netplay, so "--net-slot 1" is enough.
    // --netplay-query does not match, because its sixth character is p and not a hyphen.
    if (std::strncmp(arg, "--net-", 6) == 0)
        o.netplay.enabled = 1;
    ++i;
    return true;
}

// Only the first bare word can name the BIOS, and none can after --bios. A --bios that follows a
// bare word still replaces it.
void take_bare_word(StartupOptions &o, const char *word)
{
    if (!o.bios_chosen) {
        o.bios_path = word;
        o.bios_chosen = true;
        return;
    }
    std::fprintf(stderr, "velmorant: ignoring unexpected positional argument after BIOS selection: %s\n", word);
}

} // namespace

// Rejoins a path that the shell split at its spaces and returns the longest joining that exists.
// For "--disc /g/My Game.cue", "/g/My" is missing but "/g/My Game.cue" exists, so both words are
// consumed. If no joining exists, the first word alone is taken and later words go back to the
// main loop.
const std::string &join_path_argument(StartupOptions &options, int &i, int argc, char **argv)
{
    std::string candidate = argv[i + 1];
    int last = i + 1;
    std::string best = VelmorantV4::host_entry_exists(candidate) ? candidate : std::string();
    // The search goes on after a match, because a longer joining may exist too. It ends at the
    // next argument that begins with two hyphens.
    for (int j = i + 2; j < argc && !starts_with_two_hyphens(argv[j]); ++j) {
        if (!candidate.empty())
            candidate += ' ';
        candidate += argv[j];
        if (VelmorantV4::host_entry_exists(candidate)) {
            best = candidate;
            last = j;
        }
    }
    options.joined.push_back(best.empty() ? std::string(argv[i + 1]) : best);
    i = last;
    return options.joined.back();
}

void startup_parse_command_line(StartupOptions &options, int argc, char **argv)
{
    // The function above returns references into this list, and the reservation keeps them valid
    // as it grows. Each joined path uses up at least two arguments, so argc entries are enough.
    options.joined.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        // Options with a value are tried only when another argument follows, since parse_valued
        // reads argv[i + 1] at once.
        if ((has_value && parse_valued(options, i, argc, argv)) || parse_flag(options, argv[i]))
            continue;
        if (argv[i][0] != '-')
            take_bare_word(options, argv[i]);
    }
}

// These switches only turn things on, so they can't undo a command-line choice. PSX_HIDDEN_WINDOW
// leaves the launcher setting alone, whereas --hidden-window also skips the launcher.
void startup_read_window_switches(StartupOptions &options)
{
    if (psx_env_flag("PSX_HEADLESS", PSX_ENV_SET_NOT_ZERO)) {
        g_headless = true;
        options.no_launcher = true;
    }
    if (psx_env_flag("PSX_HIDDEN_WINDOW", PSX_ENV_SET_NOT_ZERO))
        g_hidden_window = true;
}

void startup_read_options(StartupOptions &options, int argc, char **argv)
{
    // Starts from a fresh record so that nothing from an earlier read remains. The calls below run
    // from weakest to strongest for netplay: defaults, environment, command line.
    options = StartupOptions{};
    psx_netplay_config_defaults(&options.netplay);
    psx_netplay_apply_env(&options.netplay);
    startup_parse_command_line(options, argc, argv);
    startup_read_window_switches(options);
    // The regional disc fills in only when --disc was not given.
    if (!options.disc_path && !VelmorantV4::regional::selected_disc.empty())
        options.disc_path = VelmorantV4::regional::selected_disc;
}
