// The command line: every option, the joiner of paths split at their
// spaces (against real files), stray words, and the window switches.
#include "host/common/host_message.h"
#include "host/options/startup_options.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// argv for a list of words, program name first.
class Args {
public:
    // Takes the words by value and keeps them for as long as the object lives, since the pointers
    // given out by argv() lead into these strings.
    explicit Args(std::vector<std::string> words) : words_(std::move(words))
    {
        words_.insert(words_.begin(), "velmorant");
        // The pointers are collected only after the program name is in place. Inserting at the
        // front moves the strings and may reallocate the vector, which would leave earlier
        // pointers dangling.
        for (std::string &w : words_)
            pointers_.push_back(w.data());
        // A real argv ends with a null pointer. argc() counts words_ and so leaves this entry out.
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char *> pointers_;
};

// parse() turns a list of words into an argv, runs the parser and returns the options, with the
// messages kept in stderr_. Some switches also act outside the options, on the global window flags
// and on one environment variable, so those are cleared around each test.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_headless = g_hidden_window = g_headless_opengl = false;
        unsetenv("KESTAL_LAUNCHER_PREGAME");
    }
    void TearDown() override { SetUp(); }

    // The argument words are gone once this returns, so whatever the tests read from the options
    // afterwards must not point into argv.
    StartupOptions parse(std::vector<std::string> words)
    {
        Args args(std::move(words));
        StartupOptions o;
        // The defaults have to be in place before parsing, because filling them in later would
        // overwrite what the --net options set.
        psx_netplay_config_defaults(&o.netplay);
        testing::internal::CaptureStderr();
        startup_parse_command_line(o, args.argc(), args.argv());
        // Replaced on each call, so a check of stderr_ speaks for the last parse only.
        stderr_ = testing::internal::GetCapturedStderr();
        return o;
    }

    std::string stderr_;
    test_files::ScratchDir dir_;
};

TEST_F(CommandLine, NoArgumentsKeepEveryDefault)
{
    const StartupOptions o = parse({});
    EXPECT_EQ(o.bios_path, "bios/OpenBIOS.BIN");
    EXPECT_FALSE(o.bios_chosen);
    EXPECT_FALSE(o.game_config_path || o.disc_path || o.memcard_dir || o.window_title);
    // -1 marks an option that was not given. 0 could not do so, as it has a meaning in all three:
    // a port without digits, the software renderer, and --no-game-mode.
    EXPECT_EQ(o.debug_port, -1);
    EXPECT_EQ(o.renderer, -1);
    EXPECT_EQ(o.game_mode, -1);
    EXPECT_FALSE(o.launcher_forced || o.launcher_disc_check || o.no_launcher);
    EXPECT_EQ(o.netplay.enabled, 0);
    EXPECT_EQ(stderr_, "");
}

TEST_F(CommandLine, EveryOption)
{
    const StartupOptions o =
        parse({"--game", "g.toml", "--disc", "d.cue", "--debug-port", "5000x", "--memcard-dir", "cards",
               "--renderer", "software", "--window-title", "My Title", "--launcher-disc-check", "--no-launcher",
               "--game-mode", "--net-slot", "1", "--net-input-player", "2", "--net-delay", "4",
               "--net-session-id", "4294967295", "--net-bind", "127.0.0.1:9", "--net-peer", "10.0.0.2:9"});
    EXPECT_EQ(o.game_config_path.value_or(""), "g.toml");
    EXPECT_EQ(o.disc_path.value_or(""), "d.cue");
    EXPECT_EQ(o.debug_port, 5000);
    EXPECT_EQ(o.memcard_dir.value_or(""), "cards");
    EXPECT_EQ(o.renderer, 0);
    EXPECT_EQ(o.window_title.value_or(""), "My Title");
    EXPECT_TRUE(o.launcher_disc_check);
    EXPECT_TRUE(o.no_launcher);
    EXPECT_EQ(o.game_mode, 1);
    EXPECT_EQ(o.netplay.enabled, 1);
    EXPECT_EQ(o.netplay.slot, 1);
    EXPECT_EQ(o.netplay.input_player, 2);
    EXPECT_EQ(o.netplay.delay, 4);
    EXPECT_EQ(o.netplay.session_id, 4294967295u);
    EXPECT_STREQ(o.netplay.bind_addr, "127.0.0.1:9");
    EXPECT_STREQ(o.netplay.peer_addr, "10.0.0.2:9");
    EXPECT_EQ(stderr_, "");
}

TEST_F(CommandLine, SwitchesAndTheirSideEffects)
{
    struct Case {
        std::vector<std::string> words;
        bool headless, headless_gl, hidden, no_launcher, forced, pregame;
        int game_mode;
    };
    // --headless-opengl turns on plain headless as well, and these two and --hidden-window each
    // keep the launcher away. --launcher also sets the environment variable, while --netplay-query
    // forces the launcher without it. In the last row the later switch wins, so the game mode goes
    // from 1 to 0.
    const Case cases[] = {
        {{"--headless"}, true, false, false, true, false, false, -1},
        {{"--headless-opengl"}, true, true, false, true, false, false, -1},
        {{"--hidden-window"}, false, false, true, true, false, false, -1},
        {{"--launcher"}, false, false, false, false, true, true, -1},
        {{"--netplay-query", "anything"}, false, false, false, false, true, false, -1},
        {{"--game-mode", "--no-game-mode"}, false, false, false, false, false, false, 0},
    };
    for (const Case &c : cases) {
        // The flags and the variable outlive a parse. Without the reset, the --headless row would
        // leave g_headless set for the --hidden-window row, which expects it off.
        SetUp();
        const StartupOptions o = parse(c.words);
        const std::string what = c.words[0];
        EXPECT_EQ(g_headless, c.headless) << what;
        EXPECT_EQ(g_headless_opengl, c.headless_gl) << what;
        EXPECT_EQ(g_hidden_window, c.hidden) << what;
        EXPECT_EQ(o.no_launcher, c.no_launcher) << what;
        EXPECT_EQ(o.launcher_forced, c.forced) << what;
        EXPECT_EQ(std::getenv("KESTAL_LAUNCHER_PREGAME") != nullptr, c.pregame) << what;
        EXPECT_EQ(o.game_mode, c.game_mode) << what;
        EXPECT_EQ(stderr_, "") << what << ": the query's word is consumed";
    }
}

TEST_F(CommandLine, OddValues)
{
    EXPECT_EQ(parse({"--debug-port", "port"}).debug_port, 0) << "no digits read as 0";
    EXPECT_EQ(parse({"--renderer", "vulkan"}).renderer, 2);
    // Of the 100 characters only the first 63 are kept.
    const std::string long_peer(100, 'p');
    EXPECT_EQ(std::string(parse({"--net-peer", long_peer}).netplay.peer_addr), long_peer.substr(0, 63));
    // A repeated option is no error, and the last value given counts.
    EXPECT_EQ(parse({"--game", "a.toml", "--game", "b.toml"}).game_config_path.value_or(""), "b.toml");
    EXPECT_EQ(stderr_, "");
}

// Words the command line does not know are named and ignored, so the run
// goes on; a value-taking option without its value is named and marks the
// command line as unusable (start-up then ends the run).
TEST_F(CommandLine, UnknownWordsAreNamedAndMissingValuesRefused)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
        bool missing_value;
        int renderer;
    };
    // In the second row the valid opengl stays, so a bad value does not undo an earlier good one.
    // A following word that begins with -- is never taken as the value, which is why --disc in
    // front of --headless counts as missing its image. The last row holds two options that pass
    // without any message.
    const Case cases[] = {
        {{"--frobnicate", "-x"},
         "velmorant: unknown option --frobnicate ignored (--help lists the options)\n"
         "velmorant: unknown option -x ignored (--help lists the options)\n",
         false, -1},
        {{"--renderer", "opengl", "--renderer", "metal"},
         "velmorant: --renderer metal is not a renderer (software, opengl or vulkan); ignored\n", false, 1},
        {{"--renderer"}, "velmorant: --renderer needs a value (software|opengl|vulkan) after it\n", true, -1},
        {{"--disc"}, "velmorant: --disc needs a value (<image>) after it\n", true, -1},
        {{"--disc", "--headless"}, "velmorant: --disc needs a value (<image>), not the option --headless\n", true, -1},
        {{"--debug-port"}, "velmorant: --debug-port needs a value (<port>) after it\n", true, -1},
        {{"--regional-probe", "--regional-select-only"}, "", false, -1},
    };
    for (const Case &c : cases) {
        SetUp();
        const StartupOptions o = parse(c.words);
        // The whole text is compared, so the order of the lines and the absence of further ones
        // are checked too.
        EXPECT_EQ(stderr_, c.message) << c.words[0];
        EXPECT_EQ(o.missing_value, c.missing_value) << c.words[0];
        EXPECT_EQ(o.renderer, c.renderer) << c.words[0];
    }
}

TEST_F(CommandLine, BareWordsAndTheBiosOption)
{
    // A bare word names the BIOS as long as none is chosen, and --bios may still replace it. The
    // other way round, a bare word after --bios is only reported, and of two bare words the first
    // one stays.
    StartupOptions o = parse({"one.bin", "--bios", "two.bin"});
    EXPECT_EQ(o.bios_path, "two.bin");
    EXPECT_EQ(stderr_, "") << "--bios after a bare word replaces it without a warning";

    o = parse({"--bios", "two.bin", "stray"});
    EXPECT_EQ(o.bios_path, "two.bin");
    EXPECT_EQ(stderr_, "velmorant: ignoring unexpected positional argument after BIOS selection: stray\n");

    o = parse({"first.bin", "second.bin"});
    EXPECT_EQ(o.bios_path, "first.bin");
    EXPECT_TRUE(o.bios_chosen);
    EXPECT_EQ(stderr_, "velmorant: ignoring unexpected positional argument after BIOS selection: second.bin\n");

    o = parse({"--regional-probe", "x.bin"});
    EXPECT_EQ(o.bios_path, "x.bin") << "router options are unknown here; the word after is a bare word";
}

TEST_F(CommandLine, PathsSplitAtTheirSpacesAreJoinedAgainstRealFiles)
{
    // Both the folder and the file have a space in their name, so an unquoted path reaches the
    // parser as three words. Only the joined path exists, and "my" on its own does not.
    const fs::path spaced = dir_ / "my bios" / "scph 1001.bin";
    test_files::write_bytes(spaced, {1});
    const std::string a = (dir_ / "my").string();
    // The joiner adds one word at a time with a space between. The pieces "my", "bios/scph" and
    // "1001.bin" give "my bios/scph 1001.bin", which is a real file.
    StartupOptions o = parse({"--bios", a, "bios/scph", "1001.bin", "--no-launcher"});
    EXPECT_EQ(o.bios_path, spaced.string());
    EXPECT_TRUE(o.no_launcher) << "parsing resumes after the last joined word";
    EXPECT_EQ(stderr_, "");

    // Joining "my" and "bios" gives a folder that exists, and folders count as well as files.
    // Adding "trailing" gives a path that does not exist, so that word is left over and becomes
    // the BIOS as a bare word.
    o = parse({"--disc", a, "bios", "trailing"});
    EXPECT_EQ(o.disc_path.value_or(""), (dir_ / "my bios").string()) << "the longest existing candidate wins";
    EXPECT_EQ(o.bios_path, "trailing") << "a word that extends to nothing stays a word of its own";

    o = parse({"--bios", "nowhere", "at all"});
    EXPECT_EQ(o.bios_path, "nowhere") << "nothing exists: the first half alone";
    EXPECT_EQ(stderr_, "velmorant: ignoring unexpected positional argument after BIOS selection: at all\n");

    // Joined with "bios" the first word would name a real folder, but --disc stands between them
    // and is still read as an option.
    o = parse({"--game", a, "--disc", "bios"});
    EXPECT_EQ(o.game_config_path.value_or(""), a) << "a word beginning with -- stops the joiner";
    EXPECT_EQ(o.disc_path.value_or(""), "bios");
    // Five is the argument count of this call, the program name and four words.
    EXPECT_EQ(o.joined.capacity() >= 5u, true) << "storage reserved for every argument";
}

TEST_F(CommandLine, WindowSwitchesOfTheEnvironment)
{
    struct Case {
        const char *headless;
        const char *hidden;
        bool headless_on, hidden_on, no_launcher;
    };
    // An empty value and "0" both mean off, and other text such as "yes" means on.
    // PSX_HIDDEN_WINDOW hides the window without suppressing the launcher, unlike the
    // --hidden-window switch, which does both.
    const Case cases[] = {
        {"0", nullptr, false, false, false},   {"", nullptr, false, false, false},
        {"yes", nullptr, true, false, true},   {nullptr, "1", false, true, false},
        {nullptr, "0", false, false, false},
    };
    for (const Case &c : cases) {
        SetUp();
        // SetUp() does not touch these two variables, so each row has to set or remove both
        // itself, or it would see the values of the row before.
        c.headless ? setenv("PSX_HEADLESS", c.headless, 1) : unsetenv("PSX_HEADLESS");
        c.hidden ? setenv("PSX_HIDDEN_WINDOW", c.hidden, 1) : unsetenv("PSX_HIDDEN_WINDOW");
        StartupOptions o;
        startup_read_window_switches(o);
        EXPECT_EQ(g_headless, c.headless_on) << (c.headless ? c.headless : "unset");
        EXPECT_EQ(g_hidden_window, c.hidden_on);
        EXPECT_EQ(o.no_launcher, c.no_launcher) << "the hidden window alone keeps the launcher";
        EXPECT_FALSE(g_headless_opengl);
    }
    // TearDown() does not remove these either. Left in the environment, they would reach whichever
    // test reads the window switches next.
    unsetenv("PSX_HEADLESS");
    unsetenv("PSX_HIDDEN_WINDOW");
}

} // namespace
