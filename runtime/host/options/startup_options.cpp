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

// Turns the program's arguments and a few environment switches into one StartupOptions record.
// startup_read_options drives it: it resets the record, fills in the netplay values, parses the
// arguments, applies the window switches and then falls back to the router's disc, so a later step
// can overwrite an earlier one. The parser looks each argument up in one table, whose rows say
// what value follows and hold the function that stores it; the help text is printed from the same
// table. Headless and hidden-window requests also set process globals, which this code turns on
// but never off. Bad arguments are reported on stderr and parsing goes on.
int g_main_argc = 0;
char **g_main_argv = nullptr;
bool g_headless_opengl = false;

namespace {

// The second character is read only when the first is a hyphen, so an empty string is handled. A
// single hyphen does not count, which lets a negative number such as -1 pass as an option's value.
bool starts_with_two_hyphens(const char *arg)
{
    return arg[0] == '-' && arg[1] == '-';
}

// A leading decimal integer; no digits read as 0, out of range saturates.
int leading_int(const char *text)
{
    int64_t value = 0;
    // Parsing in 64 bits first lets the clamp below see values too large for an int: 3000000000
    // becomes 2147483647 instead of wrapping.
    if (!psx_env_parse_int(text, &value))
        return 0;
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

uint32_t leading_u32(const char *text)
{
    // Reading stops at the first character that is no digit, so "12ab" gives 12 and text without
    // digits gives 0.
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// Taking the array by reference keeps its size in the type; with a plain pointer, sizeof below
// would measure the pointer instead of the 64 bytes.
void copy_address(char (&out)[64], const char *text)
{
    std::snprintf(out, sizeof out, "%s", text); // at most 63 characters kept
}

// -1 for a name that is no renderer.
int renderer_from_name(const char *name)
{
    // The comparison is exact and case-sensitive, so "OpenGL" is not accepted for "opengl".
    if (std::strcmp(name, "software") == 0)
        return 0;
    if (std::strcmp(name, "opengl") == 0)
        return 1;
    if (std::strcmp(name, "vulkan") == 0)
        return 2;
    return -1;
}

void set_renderer(StartupOptions &o, const char *name)
{
    // A bad name leaves the field alone, so an earlier valid choice stands: "--renderer vulkan
    // --renderer foo" still ends with 2.
    if (const int renderer = renderer_from_name(name); renderer >= 0)
        o.renderer = renderer;
    else
        std::fprintf(stderr, "velmorant: --renderer %s is not a renderer (software, opengl or vulkan); ignored\n",
                     name);
}

void set_headless(bool opengl, StartupOptions &o)
{
    g_headless = true;
    // The OR keeps an earlier --headless-opengl in force when a plain --headless follows it.
    g_headless_opengl = g_headless_opengl || opengl;
    o.no_launcher = true;
}

// What an option takes after it: nothing, one word, or a path that may
// arrive split at its spaces.
enum class Takes { nothing, word, path };

struct OptionRow {
    const char *name;
    Takes takes;
    const char *argument; // the value as --help shows it
    const char *help;     // null: not listed by --help
    // A plain function pointer, so the lambdas in the table cannot capture anything. The value is
    // null for rows that take nothing; otherwise it points into argv or into the joined texts.
    void (*apply)(StartupOptions &o, const char *value);
};

// Every option, in the order --help lists them. The regional router's
// switches and the setup self-check were handled before the command line is
// read; they are known here so that they are not reported.
const OptionRow kOptions[] = {
    {"--game", Takes::path, "<file>", "the game.toml to use",
     [](StartupOptions &o, const char *v) { o.game_config_path = v; }},
    {"--disc", Takes::path, "<image>", "the disc image (.cue, .bin, .img, .iso, .chd), used alone",
     [](StartupOptions &o, const char *v) { o.disc_path = v; }},
    {"--bios", Takes::path, "<file>", "a BIOS image (or name it as the first bare word)",
     [](StartupOptions &o, const char *v) {
         o.bios_path = v;
         // Marks the BIOS as chosen so that a later bare word does not replace it. A --bios that
         // comes after a bare word still does, because this row does not test the flag.
         o.bios_chosen = true;
     }},
    {"--debug-port", Takes::word, "<port>", "the debug server's TCP port",
     [](StartupOptions &o, const char *v) { o.debug_port = leading_int(v); }},
    {"--memcard-dir", Takes::path, "<folder>", "the memory-card folder",
     [](StartupOptions &o, const char *v) { o.memcard_dir = v; }},
    {"--renderer", Takes::word, "software|opengl|vulkan", "the renderer", set_renderer},
    {"--window-title", Takes::word, "<text>", "the window's title",
     [](StartupOptions &o, const char *v) { o.window_title = v; }},
    {"--launcher", Takes::nothing, nullptr, "start with the launcher",
     [](StartupOptions &o, const char *) {
         o.launcher_forced = true;
         // Written to the process environment, replacing any value already there, so code that
         // reads the variable later sees it.
         setenv("KESTAL_LAUNCHER_PREGAME", "1", 1);
     }},
    {"--no-launcher", Takes::nothing, nullptr, "start the game without the launcher",
     [](StartupOptions &o, const char *) { o.no_launcher = true; }},
    {"--launcher-disc-check", Takes::nothing, nullptr, "check the --disc image against the title and exit",
     [](StartupOptions &o, const char *) { o.launcher_disc_check = true; }},
    {"--rebuild-failed", Takes::nothing, nullptr, "show why the last rebuild failed and exit",
     [](StartupOptions &o, const char *) { o.rebuild_failed = true; }},
    {"--game-mode", Takes::nothing, nullptr, "ask the system's game mode on",
     [](StartupOptions &o, const char *) { o.game_mode = 1; }},
    {"--no-game-mode", Takes::nothing, nullptr, "keep the system's game mode off",
     [](StartupOptions &o, const char *) { o.game_mode = 0; }},
    {"--headless", Takes::nothing, nullptr, "run without a window or sound",
     [](StartupOptions &o, const char *) { set_headless(false, o); }},
    {"--headless-opengl", Takes::nothing, nullptr, "run headless, drawing through OpenGL on a hidden context",
     [](StartupOptions &o, const char *) { set_headless(true, o); }},
    {"--hidden-window", Takes::nothing, nullptr, "run in a window that is never shown",
     [](StartupOptions &o, const char *) {
         g_hidden_window = true;
         o.no_launcher = true;
     }},
    {"--netplay", Takes::nothing, nullptr, "start a netplay session",
     [](StartupOptions &o, const char *) { o.netplay.enabled = 1; }},
    {"--net-slot", Takes::word, "<n>", "this player's netplay slot",
     [](StartupOptions &o, const char *v) { o.netplay.slot = leading_int(v); }},
    {"--net-input-player", Takes::word, "<n>", "the player this machine's input drives",
     [](StartupOptions &o, const char *v) { o.netplay.input_player = leading_int(v); }},
    {"--net-bind", Takes::word, "<address>", "the local netplay address",
     [](StartupOptions &o, const char *v) { copy_address(o.netplay.bind_addr, v); }},
    {"--net-peer", Takes::word, "<address>", "the peer's netplay address",
     [](StartupOptions &o, const char *v) { copy_address(o.netplay.peer_addr, v); }},
    {"--net-delay", Takes::word, "<frames>", "the netplay input delay",
     [](StartupOptions &o, const char *v) { o.netplay.delay = leading_int(v); }},
    {"--net-session-id", Takes::word, "<n>", "the netplay session id",
     [](StartupOptions &o, const char *v) { o.netplay.session_id = leading_u32(v); }},
    {"--netplay-query", Takes::word, nullptr, nullptr,
     [](StartupOptions &o, const char *) { o.launcher_forced = true; }},
    {"--regional-select-only", Takes::nothing, nullptr, nullptr, [](StartupOptions &, const char *) {}},
    {"--regional-probe", Takes::nothing, nullptr, nullptr, [](StartupOptions &, const char *) {}},
    {"--regional-exec-probe", Takes::nothing, nullptr, nullptr, [](StartupOptions &, const char *) {}},
    {"--regional-ui-route-probe", Takes::nothing, nullptr, nullptr, [](StartupOptions &, const char *) {}},
    // Served by the code-generation host before the command line is read.
    {"--setup-selfcheck", Takes::nothing, nullptr, nullptr, [](StartupOptions &, const char *) {}},
};

const OptionRow *find_option(const char *arg)
{
    // Only whole names match, so "--disc=game.cue" finds no row and is reported as an unknown
    // option.
    for (const OptionRow &row : kOptions)
        if (std::strcmp(arg, row.name) == 0)
            return &row;
    return nullptr;
}

// The option at i with its value; i then points at the last argument
// consumed. A value that is missing, or that is another option, is named
// and the option is skipped.
void take_option(StartupOptions &o, const OptionRow &row, int &i, int argc, char **argv)
{
    if (row.takes == Takes::nothing) {
        row.apply(o, nullptr);
        return;
    }
    // The bounds test must come first, since argv[i + 1] is read only if it exists. The option
    // found in place of a value is not consumed: with "--disc --headless", --disc is reported and
    // the parse loop then applies --headless.
    if (i + 1 >= argc || starts_with_two_hyphens(argv[i + 1])) {
        const char *value = row.argument ? row.argument : "a word";
        if (i + 1 < argc)
            std::fprintf(stderr, "velmorant: %s needs a value (%s), not the option %s\n", row.name, value, argv[i + 1]);
        else
            std::fprintf(stderr, "velmorant: %s needs a value (%s) after it\n", row.name, value);
        o.missing_value = true;
        return;
    }
    if (row.takes == Takes::path) {
        // The reference points into options.joined, and the call also moves i past every word that
        // belongs to the path.
        const std::string &value = join_path_argument(o, i, argc, argv);
        row.apply(o, value.c_str());
        return;
    }
    // Steps onto the value; the parse loop's own increment then moves to the argument after it.
    row.apply(o, argv[++i]);
    // Giving any netplay detail turns netplay on. The sixth character must be a hyphen, so
    // --net-slot matches but --netplay-query does not. An option whose value was missing has
    // already returned and enables nothing.
    if (std::strncmp(row.name, "--net-", 6) == 0)
        o.netplay.enabled = 1;
}

void take_bare_word(StartupOptions &o, const char *word)
{
    // The flag is shared with --bios, so after "--bios a.bin" even the first bare word is reported
    // and ignored.
    if (!o.bios_chosen) {
        o.bios_path = word;
        o.bios_chosen = true;
        return;
    }
    std::fprintf(stderr, "velmorant: ignoring unexpected positional argument after BIOS selection: %s\n", word);
}

} // namespace

const std::string &join_path_argument(StartupOptions &options, int &i, int argc, char **argv)
{
    // The caller must have checked that an argument follows the option.
    std::string candidate = argv[i + 1];
    int last = i + 1;
    std::string best = VelmorantV4::host_entry_exists(candidate) ? candidate : std::string();
    // A miss does not end the search, because a longer join may still exist. For "--disc My
    // Game.cue", "My" may not exist while "My Game.cue" does. With "--disc a.cue b.bin", b.bin
    // stays a separate word unless an entry named "a.cue b.bin" exists.
    for (int j = i + 2; j < argc && !starts_with_two_hyphens(argv[j]); ++j) {
        if (!candidate.empty())
            candidate += ' ';
        candidate += argv[j];
        if (VelmorantV4::host_entry_exists(candidate)) {
            best = candidate;
            last = j;
        }
    }
    // When no join exists, last still points at the first word, so just that word is taken and the
    // path is passed on as typed.
    options.joined.push_back(best.empty() ? std::string(argv[i + 1]) : best);
    i = last;
    return options.joined.back();
}

void startup_parse_command_line(StartupOptions &options, int argc, char **argv)
{
    // Each path option uses at least two arguments and stores one text, so argc entries are
    // enough. Without the reserve, a later push_back could move the strings and break references
    // returned earlier.
    options.joined.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 1; i < argc; ++i) {
        // The table is tried before the hyphen test, so only names without a row are called
        // unknown. take_option may advance i past the values it used.
        if (const OptionRow *row = find_option(argv[i]))
            take_option(options, *row, i, argc, argv);
        else if (argv[i][0] == '-')
            std::fprintf(stderr, "velmorant: unknown option %s ignored (--help lists the options)\n", argv[i]);
        else
            take_bare_word(options, argv[i]);
    }
}

void startup_print_help(std::FILE *out)
{
    std::fprintf(out, "Usage: velmorant [options] [bios image]\n\n"
                      "Runs the title that game.toml describes (the one beside the program unless --game\n"
                      "names another). Options:\n");
    for (const OptionRow &row : kOptions) {
        // Rows without help text exist only so that the parser recognises them.
        if (!row.help)
            continue;
        // Name and argument are joined first so that the column width pads them as one text.
        std::string left = std::string(row.name) + (row.argument ? std::string(" ") + row.argument : "");
        std::fprintf(out, "  %-38s %s\n", left.c_str(), row.help);
    }
    // These lines are written by hand because the loop above cannot produce them:
    // --setup-selfcheck has a row without help text, and the other three have no row.
    std::fprintf(out, "  %-38s %s\n", "--audit-mod-plugins <folder>...",
                 "check mod manifests against the built-in plugins and exit");
    std::fprintf(out, "  %-38s %s\n", "--setup-selfcheck", "print the code-generation setup as JSON and exit");
    std::fprintf(out, "  %-38s %s\n", "--help", "print these options and exit");
    std::fprintf(out, "  %-38s %s\n", "--version", "print the program's name, version and build identity and exit");
}

void startup_read_window_switches(StartupOptions &options)
{
    // Can only switch headless on; PSX_HEADLESS=0 does not undo a --headless from the command
    // line.
    if (psx_env_flag("PSX_HEADLESS", PSX_ENV_SET_NOT_ZERO)) {
        g_headless = true;
        options.no_launcher = true;
    }
    if (psx_env_flag("PSX_HIDDEN_WINDOW", PSX_ENV_SET_NOT_ZERO))
        g_hidden_window = true;
}

void startup_read_options(StartupOptions &options, int argc, char **argv)
{
    // Clears whatever an earlier read left in the record; the globals keep their values.
    options = StartupOptions{};
    psx_netplay_config_defaults(&options.netplay);
    // Must stay between the defaults and the command line, so that the environment overrides the
    // former and yields to the latter.
    psx_netplay_apply_env(&options.netplay);
    startup_parse_command_line(options, argc, argv);
    startup_read_window_switches(options);
    // Runs after parsing because only then is it known whether --disc was given. With no selected
    // disc either, disc_path stays unset.
    if (!options.disc_path && !VelmorantV4::regional::selected_disc.empty())
        options.disc_path = VelmorantV4::regional::selected_disc;
}
