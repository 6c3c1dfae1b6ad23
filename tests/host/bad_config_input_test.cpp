// The shipped program run as a process over the player's files gone wrong:
// game.toml, settings.toml, keybinds.ini, disc.cfg and the mods folder. Each
// case writes its files beside a copy of the program, runs it without a
// display, and checks the exit code, what it said, and that every file the
// player wrote is still there as written (a settings.toml that does not
// parse under the name it was moved to). And a normal run says only what
// the player needs.
#include "program_run.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::write_text;

// A game.toml for the demo with more [game] keys (from line 6) and its disc;
// a headless run ends after 600 frames.
std::string game_toml(const std::string &keys = "", const std::string &discs = "discs = ['$CUE']")
{
    return "[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '$EXE'\n" + keys + (keys.empty() ? "" : "\n") +
           discs + "\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nheadless_frames = 600\n";
}

// Proof that a run got as far as drawing, since an exit code of 0 alone does not show it. It has
// no line end, because it is searched for as a part of the output and also serves as the text that
// stops a windowed run.
const char *const kDemoDrew = "tty: demo: drew 10 commands";

// A widescreen section with every table filled, as a title would ship it.
const char *const kFullWidescreen = R"(
[widescreen]
sprite_tag_funcs = ["0x80011000"]
sprite_anchor_addr = "0x800E0000"
auto_ui_squash = true
auto_ui_anchor = "in_place"
gameplay_state_addr = "0x800D0000"
gameplay_state_values = ["3"]
nw_left_hud_packet_lo = "0x80100000"
nw_left_hud_packet_hi = "0x80100100"
nw_textured_edge_scale = 150
offer_ultrawide = true
[[widescreen.signed_x_bound]]
address = "0x80012000"
expected = "0x2401FEC0"
[widescreen.cull]
bias_sites = ["0x80013000"]
range_sites = ["0x80013004"]
clip_edge_x_load_sites = ["0x80013008"]
clip_edge_width = 320
guard_pixels = 16
screen_w_imms = ["0x140"]
auto_screen_x = true
[[widescreen.cull.masked_reject]]
address = "0x80020000"
expected = "0x14400010"
reject_mask = "0x8000"
[[widescreen.cull.packed_x]]
address = "0x80020004"
expected = "0x0043082B"
[[widescreen.cull.keep]]
address = "0x80020008"
expected = "0x28410140"
result = 1
[[widescreen.cull.sxy]]
kind = "tri"
vertex_regs = [4, 5, 6]
fold_addresses = ["0x80030000", "0x80030004", "0x80030008"]
fold_expected = ["0x00881024", "0x00A21024", "0x00C21024"]
consumer_address = "0x8003000C"
consumer_expected = "0x14400010"
[[widescreen.cull.scale]]
address = "0x8002000C"
expected = "0x0043082A"
operand = "rt"
half_extent = 160
[[widescreen.cull.angle]]
address = "0x80020010"
expected = "0x24080200"
[widescreen.cull.aspect_cone]
forward_addr = "0x800F0000"
forward_offsets = [4, 0, 2]
object_type_offset = 8
object_reg = 4
x_reg = 5
z_reg = 6
y_reg = 7
queue_count_addrs = ["0x800F1000", "0x800F1002", "0x800F1004"]
queue_capacities = [16, 16, 16]
queue_type_masks = ["0x1", "0x2", "0x4"]
[[widescreen.cull.aspect_cone.sites]]
address = "0x80020014"
expected = "0x28410200"
[widescreen.bg2d]
ring_cols = 32
init_func = "0x80084000"
[widescreen.backdrop]
x_sites = ["0x80050000"]
[widescreen.dome]
call_sites = ["0x80060000"]
)";

// The demo's game.toml with one bad entry in a widescreen table.
std::string bad_widescreen(const std::string &tables)
{
    return game_toml() + tables + "\n";
}

// The start of the message for a game.toml that is refused. $DIR is still unexpanded and is filled
// in when the row is checked. It is a plain character pointer, so a row has to wrap the rest in
// std::string before it can be joined with +.
const char *const kFailed = "velmorant: failed to load --game $DIR/game.toml: ";

// One row of kCases. Rows are filled in by position, so the order of the members matters. The
// members from moved on have defaults and can be left off; a row that needs only a later one
// writes {} for those before it, as the keybinds.ini row does to reach until.
struct BadInput {
    const char *name;
    // Keys are paths relative to the program's folder and may hold subfolders. The text may use
    // the $ names; it is expanded in the same way when written and when compared afterwards.
    std::map<std::string, std::string> files; // the player's, beside the program
    std::vector<std::string> args;
    int code;
    // Each entry is looked for on its own, as a part of the whole output, so the order of the
    // entries is not checked. A line end at the close of an entry makes sure that the message
    // stops there.
    std::vector<std::string> said; // each in standard error
    // Looked up while going through files, so an entry has an effect only if its key is also a key
    // of files.
    std::map<std::string, std::string> moved = {}; // a file and where it must be found afterwards
    std::vector<std::string> absent = {};          // files the run must not write
    // A row that sets this still has its exit code checked: the hidden window stopped at "up stays
    // Up" must give 0.
    std::string until = "";                        // stop the run once its output shows this
};

// GoogleTest finds this by argument-dependent lookup when it prints a row, so it has to stay in
// the same namespace as BadInput. Without it a row would be shown as a dump of its bytes.
void PrintTo(const BadInput &c, std::ostream *os)
{
    *os << c.name;
}

// "$DIR", "$EXE" and "$CUE" stand for the program's folder and the demo's
// executable and disc.
std::string expand(std::string text, const fs::path &dir)
{
    // Replaced in this order over the whole text, so a later name would also be found inside a
    // value put in by an earlier one.
    const std::pair<std::string, std::string> names[] = {
        {"$DIR", dir.string()}, {"$EXE", VELMORANT_DEMO_EXE}, {"$CUE", VELMORANT_DEMO_CUE}};
    // The search goes on behind the inserted value, so a value that contains the name itself
    // cannot make the loop endless. With the folder /tmp/a, "$DIR/game.toml" becomes
    // "/tmp/a/game.toml" and the next search starts at index 6.
    for (const auto &[name, value] : names)
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

// A copy of the program with the built-in BIOS image beside it.
void install_program(const fs::path &dir)
{
    test_files::link_or_copy(VELMORANT_PROGRAM, dir / "velmorant");
    // copy_file does not create folders, so this has to come first. It also throws if its target
    // exists, which means a folder can be set up only once.
    fs::create_directories(dir / "bios");
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
}

// This list and kHiddenWindow must stay above kCases: the rows copy them during start-up, and
// objects in one source file are initialized from top to bottom.
const std::vector<std::string> kHeadless = {"--headless"};
// Without a display: a hidden window on SDL's dummy driver, drawn by the
// software renderer, which reads the key bindings as a windowed run does.
const std::vector<std::string> kHiddenWindow = {"--hidden-window", "--renderer", "software"};

// A fault in game.toml ends the run with 1, except an unknown key, which is only a warning. Faults
// in settings.toml, keybinds.ini or the mods folder leave the game running and the code at 0. A
// stale disc.cfg ends with 1 because that title names no disc to fall back on. The bad widescreen
// rows keep the rest of the file as in the plain demo, so the table they add is what the message
// must be about. "netplay = 3" goes in front of [game] because after that header TOML would read
// it as a key of [game].
const BadInput kCases[] = {
    {"GameTomlKeyOfTheWrongType",
     {{"game.toml", game_toml("players = \"two\"")}},
     kHeadless,
     1,
     {"velmorant: failed to load --game $DIR/game.toml: [game] players must be an integer, not a string "
      "($DIR/game.toml:5)\n"}},
    {"GameTomlTableOfTheWrongType",
     {{"game.toml", "netplay = 3\n" + game_toml()}},
     kHeadless,
     1,
     {"velmorant: failed to load --game $DIR/game.toml: netplay must be a table, not an integer ($DIR/game.toml:1)\n"}},
    {"GameTomlIntegerTooLargeForAnyRange",
     {{"game.toml", game_toml("players = 99999999999999999999999")}},
     kHeadless,
     1,
     {": [game] players out of range (1..8): 99999999999999999999999\n"}},
    {"GameTomlNegativeInteger",
     {{"game.toml", game_toml("players = -5")}},
     kHeadless,
     1,
     {": [game] players out of range (1..8): -5\n"}},
    {"GameTomlUnknownKeyIsAWarning",
     {{"game.toml", game_toml("playerz = 2") + "[widescreen]\nhud = true\n"}},
     kHeadless,
     0,
     {"velmorant: warning: unknown key [game] playerz ignored ($DIR/game.toml:5)\n",
      "velmorant: warning: unknown key [widescreen] hud ignored ($DIR/game.toml:12)\n", kDemoDrew}},
    {"FullWidescreenSectionStartsNormally", {{"game.toml", game_toml() + kFullWidescreen}}, kHeadless, 0, {kDemoDrew}},
    {"BadWidescreenKey",
     {{"game.toml", bad_widescreen("[widescreen]\nauto_ui_size = \"wide\"")}},
     kHeadless,
     1,
     {kFailed + std::string("$DIR/game.toml: [widescreen] auto_ui_size must be \"original\" or \"proportional\", "
                            "got \"wide\"\n")}},
    {"BadSignedBound",
     {{"game.toml", bad_widescreen("[[widescreen.signed_x_bound]]\naddress = \"0x80012000\"\n"
                                   "expected = \"0x28010140\"")}},
     kHeadless,
     1,
     {kFailed + std::string("$DIR/game.toml: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI\n")}},
    {"BadCullKeep",
     {{"game.toml", bad_widescreen("[[widescreen.cull.keep]]\naddress = \"0x80020000\"\n"
                                   "expected = \"0x28410140\"\nresult = 2")}},
     kHeadless,
     1,
     {kFailed + std::string("$DIR/game.toml: [[widescreen.cull.keep]] result must be 0 or 1\n")}},
    {"BadCullList",
     {{"game.toml", bad_widescreen("[widescreen.cull]\nclip_edge_width = 2000")}},
     kHeadless,
     1,
     {kFailed + std::string("$DIR/game.toml: [widescreen.cull] clip_edge_width must be 1..1024\n")}},
    {"BadMaskedReject",
     {{"game.toml", bad_widescreen("[[widescreen.cull.masked_reject]]\naddress = \"0x80020000\"\n"
                                   "expected = \"0x14400010\"\nreject_mask = \"0\"")}},
     kHeadless,
     1,
     {kFailed + std::string("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask\n")}},
    {"BadPackedX",
     {{"game.toml", bad_widescreen("[[widescreen.cull.packed_x]]\naddress = \"0x80020002\"\n"
                                   "expected = \"0x0043082B\"")}},
     kHeadless,
     1,
     {kFailed + std::string("packed_x needs aligned SLTU rd,rs,rt with nonzero registers\n")}},
    {"BadSxy",
     {{"game.toml", bad_widescreen("[[widescreen.cull.sxy]]\nkind = \"pent\"")}},
     kHeadless,
     1,
     {kFailed + std::string("$DIR/game.toml: [[widescreen.cull.sxy]] kind must be \"tri\" or \"quad\"\n")}},
    {"BadCullScale",
     {{"game.toml", bad_widescreen("[[widescreen.cull.scale]]\naddress = \"0x80020000\"\n"
                                   "expected = \"0x0043082A\"\noperand = \"rd\"\nhalf_extent = 1")}},
     kHeadless,
     1,
     {kFailed + std::string("$DIR/game.toml: [[widescreen.cull.scale]] operand must be rs or rt\n")}},
    {"BadCullAngle",
     {{"game.toml", bad_widescreen("[[widescreen.cull.angle]]\naddress = \"0x80020002\"\n"
                                   "expected = \"0x24080200\"")}},
     kHeadless,
     1,
     {kFailed + std::string("$DIR/game.toml: cull-angle address 0x80020002 is not instruction-aligned\n")}},
    {"BadAspectCone",
     {{"game.toml", bad_widescreen("[widescreen.cull.aspect_cone]\nforward_addr = \"0x800F0000\"\n"
                                   "object_type_offset = 70000\nobject_reg = 1\nx_reg = 2\nz_reg = 3\ny_reg = 4")}},
     kHeadless,
     1,
     {kFailed + std::string("$DIR/game.toml: [widescreen.cull.aspect_cone] object_type_offset must be in [0, "
                            "65535]\n")}},
    {"BadGuardPixels",
     {{"game.toml", bad_widescreen("[widescreen.cull]\nguard_pixels = \"8\"")}},
     kHeadless,
     1,
     {kFailed + std::string("[widescreen.cull] guard_pixels must be an integer, not a string ($DIR/game.toml:11)\n")}},
    {"BadBg2d",
     {{"game.toml", bad_widescreen("[widescreen.bg2d]\nring_cols = 48")}},
     kHeadless,
     1,
     {kFailed + std::string("widescreen.bg2d.ring_cols must be a power of two\n")}},
    {"BadBackdrop",
     {{"game.toml", bad_widescreen("[widescreen.backdrop]\nx_sites = [\"none\"]")}},
     kHeadless,
     1,
     {kFailed + std::string("config field 'widescreen.backdrop.x_sites': expected hex string, got 'none' (no "
                            "digits)\n")}},
    {"BadDome",
     {{"game.toml", bad_widescreen("[widescreen.dome]\ncall_sites = [\"0x1\", \"\"]")}},
     kHeadless,
     1,
     {kFailed + std::string("config field 'widescreen.dome.call_sites': expected hex string, got '' (no digits)\n")}},
    {"SecondBrokenSettingsFileKeepsTheFirstCopy",
     {{"game.toml", game_toml()},
      {"settings.toml", "[video\nrenderer = \"software\"\n"},
      {"settings.toml.bad", "[disc\npath = 'an earlier broken file'\n"}},
     kHeadless,
     0,
     {"The broken file was preserved as:\n$DIR/settings.toml.bad.1\n", kDemoDrew},
     {{"settings.toml", "settings.toml.bad.1"}}},
    {"SettingsKeyOfTheWrongTypeIsAWarning",
     {{"game.toml", game_toml()}, {"settings.toml", "[video]\nwindow_width = \"1280\"\n"}},
     kHeadless,
     0,
     {"velmorant: warning: settings.toml [video] window_width must be an integer, not a string; ignored "
      "($DIR/settings.toml:2)\n",
      kDemoDrew}},
    {"StaleSettingsDiscFallsBackToTheTitlesDisc",
     {{"game.toml", game_toml()}, {"settings.toml", "[disc]\npath = 'gone.cue'\n"}},
     kHeadless,
     0,
     {"velmorant: warning: $DIR/settings.toml [disc] path names the disc image $DIR/gone.cue, which is missing or "
      "unusable; using the title's disc from game.toml\n",
      kDemoDrew}},
    {"StaleRememberedDiscIsNamed",
     {{"game.toml", game_toml("", "")}, {"disc.cfg", "gone.cue\n"}},
     kHeadless,
     1,
     {"velmorant: warning: $DIR/disc.cfg names the disc image $DIR/gone.cue, which is missing or unusable; "
      "ignored\n",
      "velmorant: no disc image selected; exiting.\n"}},
    {"KeyNameThatIsNoKeyKeepsTheBinding",
     {{"game.toml", game_toml()}, {"keybinds.ini", "[player1]\nup = Banana\n"}},
     kHiddenWindow,
     0,
     {"[Keybinds] $DIR/keybinds.ini line 2: up = Banana names no key or mouse button; up stays Up\n"},
     {},
     {},
     "up stays Up"},
    {"DiscAndBiosOptionsAreNotRemembered",
     {{"game.toml", game_toml("", "")}},
     {"--headless", "--disc", VELMORANT_DEMO_CUE, "--bios", "bios/openbios.bin"},
     0,
     {kDemoDrew},
     {},
     {"disc.cfg", "bios.cfg"}},
    {"AModPackageThatCannotBeReadIsNamedAndTheGameRuns",
     {{"game.toml", game_toml()},
      {"mods/installed/broken/1.0.0/manifest.toml",
       "format_version = 0\nid = \"broken\"\nversion = \"1.0.0\"\nname = \"B\"\n[[target]]\ngame_id = \"*\"\n"},
      {"mods/readme.txt", "my mods\n"}},
     kHeadless,
     0,
     {"velmorant: mod manifest ignored: $DIR/mods/installed/broken/1.0.0/manifest.toml: unsupported format_version\n",
      kDemoDrew}},
};

// GoogleTest builds a new fixture object for each row, so each row has its own dir_ and no row
// finds files that another one left behind.
class BadConfigInput : public ::testing::TestWithParam<BadInput> {
protected:
    test_files::ScratchDir dir_;
};

// The checks are EXPECT and not ASSERT, so a wrong exit code does not hide a missing message or a
// lost file of the same row.
TEST_P(BadConfigInput, IsNamedAndNothingThePlayerWroteIsLost)
{
    const BadInput &c = GetParam();
    install_program(dir_.path());
    for (const auto &[name, text] : c.files)
        write_text(dir_ / name, expand(text, dir_.path()));

    // No row passes --game, so the program has to find game.toml by itself; its folder is also the
    // working folder, which lets a row give a relative path such as bios/openbios.bin. The dummy
    // drivers are set for headless rows too.
    const test_process::Outcome run = test_process::run(
        dir_ / "velmorant", c.args, dir_.path(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, c.until);

    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    for (const std::string &line : c.said)
        EXPECT_NE(run.err.find(expand(line, dir_.path())), std::string::npos) << expand(line, dir_.path()) << "\n"
                                                                                << run.err;
    for (const auto &[name, text] : c.files) {
        const auto moved = c.moved.find(name);
        // A file not listed in moved must still be under its own name. In
        // SecondBrokenSettingsFileKeepsTheFirstCopy, settings.toml is read back from
        // settings.toml.bad.1, while settings.toml.bad is compared in place, which shows that the
        // earlier copy was not overwritten.
        const fs::path now = dir_ / (moved == c.moved.end() ? name : moved->second);
        EXPECT_EQ(read_text(now), expand(text, dir_.path())) << name << " as " << now;
        if (moved != c.moved.end()) {
            // The old name must be gone as well, so a copy left beside the original does not count
            // as a move.
            EXPECT_FALSE(fs::exists(dir_ / name)) << name;
        }
    }
    for (const std::string &name : c.absent)
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

// The row's name becomes part of the test's name, so it must be unique in kCases and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, BadConfigInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadInput> &info) { return info.param.name; });

// Standard error's lines that are not what a player needs: anything but
// the two lines every run opens with, warnings and the game's own console.
std::vector<std::string> unexpected_lines(const std::string &err)
{
    std::vector<std::string> out;
    std::istringstream lines(err);
    // rfind with position 0 matches only at the start of the line. The first line is compared
    // whole, the second only up to its identity value. Everything else is returned, empty lines
    // and warnings included, so a normal run has to be free of warnings too.
    for (std::string line; std::getline(lines, line);)
        if (line != "velmorant: main() entered" && line.rfind("velmorant: execution=ENHANCED identity=", 0) != 0 &&
            line.rfind("tty: ", 0) != 0)
            out.push_back(line);
    return out;
}

// A normal run of the demo prints nothing on standard output; its
// diagnostics come with PSX_VERBOSE.
TEST(NormalRun, SaysOnlyWhatThePlayerNeeds)
{
    for (const std::vector<std::string> &args : {kHeadless, kHiddenWindow}) {
        test_files::ScratchDir dir;
        install_program(dir.path());
        write_text(dir / "game.toml", expand(game_toml(), dir.path()));
        // A valid binding, so the run has a keybinds.ini to read but nothing in it to complain
        // about.
        write_text(dir / "keybinds.ini", "[player1]\ncross = X\n");
        const std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        std::vector<std::string> quiet = env;
        quiet.push_back("PSX_VERBOSE=0");
        // The headless demo ends by itself; a window is closed once the
        // demo has drawn.
        const bool headless = args == kHeadless;
        // The window run is stopped at the demo's line and must still exit with 0, as the headless
        // run does when its 600 frames are over.
        const test_process::Outcome run =
            test_process::run(dir / "velmorant", args, dir.path(), quiet, headless ? "" : kDemoDrew);
        EXPECT_EQ(run.code, 0) << args[0] << run.err;
        EXPECT_EQ(run.out, "") << args[0];
        EXPECT_EQ(unexpected_lines(run.err), std::vector<std::string>{}) << args[0];
        // Needed beside the checks for silence, which a program that did nothing at all would also
        // pass.
        EXPECT_NE(run.err.find(kDemoDrew), std::string::npos) << args[0] << run.err;

        std::vector<std::string> verbose = env;
        verbose.push_back("PSX_VERBOSE=1");
        // The second run uses the same folder, with whatever the first one left there. Both modes
        // are stopped at this marker, so neither plays the demo to its end, and the exit code is
        // not checked.
        const test_process::Outcome diagnosed =
            test_process::run(dir / "velmorant", args, dir.path(), verbose, "velmorant runtime: executing from");
        // The diagnostics are expected on standard output, the stream that had to be empty in the
        // quiet run; this shows that PSX_VERBOSE is what makes the difference.
        EXPECT_NE(diagnosed.out.find("velmorant: overlay_region_floor = 0x12000 (game text end)"), std::string::npos)
            << args[0] << diagnosed.out;
    }
}

} // namespace
