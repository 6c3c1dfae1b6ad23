// The player's settings file: what each key accepts, the fixed layout the
// writer produces, reading back what was written, the keys and tables of
// other parts of the program kept across a save, and the controller words.
#include "config/ascii_text.h"
#include "config/user_settings.h"
#include "scratch_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <toml.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace VelmorantV4;
using test_files::ScratchDir;
using test_files::write_text;

namespace {

using Fields = std::map<std::string, std::string>;

// The flag as a word, in the same spelling the expected tables use, so a failed comparison prints
// true or false.
std::string b(bool v)
{
    return v ? "true" : "false";
}

// The expected tables hold what fmt's default format gives: a double of 2.0 is listed as "2" and
// one of 1.25 as "1.25".
template <class T> std::string t(const T &v)
{
    return fmt::format("{}", v);
}

// Every field of the record, by name, as text.
Fields describe(const UserSettings &s)
{
    // Each flag is listed apart from its value, so comparing two whole maps also shows when
    // reading one key has changed some other field. A field missing here is invisible to the tests
    // that compare records, so a new one needs its entry. The warnings are not in the map; they
    // have a test of their own.
    Fields f = {
        {"parse_failed", b(s.parse_failed)},
        {"has_renderer", b(s.has_renderer)}, {"renderer", t(s.renderer)},
        {"has_window_width", b(s.has_window_width)}, {"window_width", t(s.window_width)},
        {"has_fov_scale", b(s.has_fov_scale)}, {"fov_scale", t(s.fov_scale)},
        {"has_auto_skip_fmv", b(s.has_auto_skip_fmv)}, {"auto_skip_fmv", b(s.auto_skip_fmv)},
        {"has_turbo_loads", b(s.has_turbo_loads)}, {"turbo_loads", b(s.turbo_loads)},
        {"has_fast_boot", b(s.has_fast_boot)}, {"fast_boot", b(s.fast_boot)},
        {"has_bios_hle", b(s.has_bios_hle)}, {"bios_hle", b(s.bios_hle)},
        {"has_fullscreen", b(s.has_fullscreen)}, {"fullscreen", t(s.fullscreen)},
        {"has_low_latency_input", b(s.has_low_latency_input)}, {"low_latency_input", b(s.low_latency_input)},
        {"has_render_thread", b(s.has_render_thread)}, {"render_thread", b(s.render_thread)},
        {"has_present_thread", b(s.has_present_thread)}, {"present_thread", b(s.present_thread)},
        {"has_frame_generation", b(s.has_frame_generation)}, {"frame_generation", b(s.frame_generation)},
        {"has_vsync", b(s.has_vsync)}, {"vsync", t(s.vsync)},
        {"has_frame_interpolation", b(s.has_frame_interpolation)}, {"frame_interpolation", b(s.frame_interpolation)},
        {"has_frame_interpolation_fps", b(s.has_frame_interpolation_fps)},
        {"frame_interpolation_fps", t(s.frame_interpolation_fps)},
        {"has_skip_launcher", b(s.has_skip_launcher)}, {"skip_launcher", b(s.skip_launcher)},
        {"has_player_name", b(s.has_player_name)}, {"player_name", s.player_name},
        {"has_lobby_url", b(s.has_lobby_url)}, {"lobby_url", s.lobby_url},
        {"has_aspect_ratio", b(s.has_aspect_ratio)}, {"aspect_num", t(s.aspect_num)}, {"aspect_den", t(s.aspect_den)},
        {"has_adaptive_view", b(s.has_adaptive_view)}, {"adaptive_view", b(s.adaptive_view)},
        {"has_rewind_pad", b(s.has_rewind_pad)}, {"rewind_pad", t(s.rewind_pad)},
        {"has_save_state_menu_pad", b(s.has_save_state_menu_pad)}, {"save_state_menu_pad", t(s.save_state_menu_pad)},
        {"has_fast_forward_pad", b(s.has_fast_forward_pad)}, {"fast_forward_pad", t(s.fast_forward_pad)},
        {"has_fast_forward_speed", b(s.has_fast_forward_speed)}, {"fast_forward_speed", t(s.fast_forward_speed)},
        {"has_fast_forward_mode", b(s.has_fast_forward_mode)}, {"fast_forward_toggle", b(s.fast_forward_toggle)},
        {"has_fast_forward_toggle_pad", b(s.has_fast_forward_toggle_pad)},
        {"fast_forward_toggle_pad", t(s.fast_forward_toggle_pad)},
        {"has_bios_path", b(s.has_bios_path)}, {"bios_path", s.bios_path.string()},
        {"has_disc_path", b(s.has_disc_path)}, {"disc_path", s.disc_path.string()},
        {"has_disc_selected", b(s.has_disc_selected)}, {"disc_selected", t(s.disc_selected)},
        {"has_memcard_dir", b(s.has_memcard_dir)}, {"memcard_dir", s.memcard_dir.string()},
        {"has_card1", b(s.has_card1)}, {"card1", s.card1.string()},
        {"has_card2", b(s.has_card2)}, {"card2", s.card2.string()},
        {"has_enable1", b(s.has_enable1)}, {"enable1", b(s.enable1)},
        {"has_enable2", b(s.has_enable2)}, {"enable2", b(s.enable2)},
        {"has_deadzone", b(s.has_deadzone)}, {"deadzone", t(s.deadzone)},
        {"has_multitap", b(s.has_multitap)}, {"multitap", b(s.multitap)},
        {"has_multitap_analog", b(s.has_multitap_analog)}, {"multitap_analog", b(s.multitap_analog)},
        {"has_jogcon_force_feedback", b(s.has_jogcon_force_feedback)},
        {"jogcon_force_feedback", b(s.jogcon_force_feedback)},
        {"has_language", b(s.has_language)}, {"language", s.language},
        {"has_timing_mode", b(s.has_timing_mode)}, {"timing_mode", s.timing_mode},
        {"has_extra_early", b(s.has_extra_early)}, {"extra_early", t(s.extra_early)},
        {"has_extra_late", b(s.has_extra_late)}, {"extra_late", t(s.extra_late)},
    };
    // Players count from 1 in the file and from 0 here: p4_device is found under player_device[3].
    for (int i = 0; i < kSettingsPlayers; ++i) {
        const std::string n = fmt::format("[{}]", i);
        f["has_player_device" + n] = b(s.has_player_device[i]);
        f["player_device" + n] = s.player_device[i];
        f["has_player_mode" + n] = b(s.has_player_mode[i]);
        f["player_mode" + n] = t(s.player_mode[i]);
        f["has_player_deadzone" + n] = b(s.has_player_deadzone[i]);
        f["player_deadzone" + n] = t(s.player_deadzone[i]);
    }
    return f;
}

// The default record's fields with some changed.
Fields defaults_with(const Fields &changes)
{
    // Starting from a real default record keeps the default values out of the tables, which then
    // name just what a text changes.
    Fields f = describe(UserSettings{});
    for (const auto &[name, value] : changes) {
        // Without this check, a misspelt name would be added to the map by the assignment below,
        // and the comparison would fail without saying why. It is an EXPECT because the fatal
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(f.count(name)) << "no field " << name;
        f[name] = value;
    }
    return f;
}

using test_files::read_text;

// Parses with the TOML library directly, not through load_user_settings, so a test can judge the
// written text apart from the program's own reader. It throws on text that is not valid TOML.
toml::value parse_text(const std::string &text)
{
    std::istringstream in(text);
    return toml::parse(in);
}

// The start of the text that a save is expected to write. It is a std::string so that the tests
// can append literals to it with +.
const std::string kHead = "# velmorant user settings - written by the launcher. Safe to hand-edit.\n"
                          "# Overrides the bundled game.toml; the command line overrides this file.\n";

// GoogleTest builds a new fixture object for each test, so the scratch folder object is not shared
// between tests. The settings file sits one level down, in "run", which leaves room beside it for
// paths that are outside the settings folder.
class UserSettingsTest : public ::testing::Test {
protected:
    fs::path folder() const { return dir / "run"; }
    fs::path file() const { return folder() / "settings.toml"; }
    // Puts the text in the settings file and loads it. The text stays on disk afterwards, which
    // matters to a later save, because saving keeps keys of other readers that it finds there.
    UserSettings read(const std::string &text)
    {
        write_text(file(), text);
        return load_user_settings(file());
    }
    // The text a save writes over whatever the file now holds.
    std::string saved(const UserSettings &s)
    {
        // A failed save is reported here, and the helper still returns what the file holds, so the
        // caller's comparison shows the text as well.
        EXPECT_TRUE(save_user_settings(file(), s));
        return read_text(file());
    }

    ScratchDir dir;
};

// A record with every field set, in the forms that read back unchanged.
UserSettings rich_record()
{
    // The values are chosen to survive the writer's formatting: fov_scale has few digits, the
    // speed has one decimal and the paths use forward slashes. turbo_loads is left out, since a
    // save drops it and the record would then differ from the one read back.
    UserSettings s;
    s.has_renderer = true, s.renderer = 2;
    s.has_window_width = true, s.window_width = 1920;
    s.has_fov_scale = true, s.fov_scale = 1.25;
    s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
    s.has_fast_boot = true, s.fast_boot = true;
    s.has_bios_hle = true, s.bios_hle = false;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_low_latency_input = true, s.low_latency_input = false;
    s.has_render_thread = true, s.render_thread = true;
    s.has_present_thread = true, s.present_thread = true;
    s.has_frame_generation = true, s.frame_generation = true;
    // The value for "adaptive", the one vsync mode with a negative number.
    s.has_vsync = true, s.vsync = -1;
    s.has_frame_interpolation = true, s.frame_interpolation = true;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_skip_launcher = true, s.skip_launcher = true;
    s.has_player_name = true, s.player_name = "Ayla";
    s.has_lobby_url = true, s.lobby_url = "https://lobby.example/room";
    s.has_aspect_ratio = true, s.aspect_num = 16, s.aspect_den = 9;
    s.has_adaptive_view = true, s.adaptive_view = true;
    s.has_rewind_pad = true, s.rewind_pad = 1273;
    s.has_save_state_menu_pad = true, s.save_state_menu_pad = 2041;
    s.has_fast_forward_pad = true, s.fast_forward_pad = 1529;
    s.has_fast_forward_speed = true, s.fast_forward_speed = 2.5;
    s.has_fast_forward_mode = true, s.fast_forward_toggle = true;
    s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = 1001;
    s.has_bios_path = true, s.bios_path = "bios/scph.bin";
    s.has_disc_path = true, s.disc_path = "D:/games/disc.cue";
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_memcard_dir = true, s.memcard_dir = "cards";
    s.has_card1 = true, s.card1 = "cards/a.mcd";
    // This path does not lie in the settings folder, so the writer has nothing to shorten and it
    // appears whole in the text.
    s.has_card2 = true, s.card2 = "/elsewhere/b.mcd";
    s.has_enable1 = true, s.enable1 = false;
    s.has_enable2 = true, s.enable2 = true;
    // These three arrays are indexed by the loop below up to kSettingsPlayers, so each needs at
    // least that many entries. A larger player count means adding to all three, and p6 lines to
    // the expected text.
    const char *devices[] = {"keyboard", "xinput:0", "sdl:8BitDo", "none", "keyboard"};
    const int32_t modes[] = {1, 2, 1, 2, 1};
    // 1 is written as "analog" and 2 as "digital".
    const int32_t deadzones[] = {3000, 100, 0, 32767, 400};
    for (int i = 0; i < kSettingsPlayers; ++i) {
        s.has_player_device[i] = true, s.player_device[i] = devices[i];
        s.has_player_mode[i] = true, s.player_mode[i] = modes[i];
        s.has_player_deadzone[i] = true, s.player_deadzone[i] = deadzones[i];
    }
    // Every player has a deadzone set above, so this shared value fills in none of them on
    // reading. Were one left unset, the read back record would have 3000 and a set flag there, and
    // the round trip would fail.
    s.has_deadzone = true, s.deadzone = 3000;
    s.has_multitap = true, s.multitap = false;
    s.has_multitap_analog = true, s.multitap_analog = false;
    s.has_jogcon_force_feedback = true, s.jogcon_force_feedback = true;
    s.has_language = true, s.language = "ja";
    s.has_timing_mode = true, s.timing_mode = "custom";
    s.has_extra_early = true, s.extra_early = 5;
    s.has_extra_late = true, s.extra_late = 60;
    return s;
}

// The exact text expected for rich_record, compared byte for byte. The uneven spacing around the
// equals signs, the blank lines between tables and the order of the keys are all part of it, so a
// change to the writer's layout or to a value in rich_record must be made here too.
const char *const kRichText = R"(# velmorant user settings - written by the launcher. Safe to hand-edit.
# Overrides the bundled game.toml; the command line overrides this file.

[video]
renderer          = "vulkan"
window_width      = 1920
fov_scale         = 1.25
auto_skip_fmv     = true
fast_boot         = true
bios_hle          = false
fullscreen        = 2
low_latency_input = false
render_thread = true
present_thread = true
frame_generation = true
vsync             = "adaptive"
frame_interpolation = true
frame_interpolation_fps = 120
aspect_ratio      = "16:9"
adaptive_view     = true

[hotkeys]
rewind_pad = 1273
save_state_menu_pad = 2041
fast_forward_speed = 2.5
fast_forward_mode = "toggle"
fast_forward_pad = 1529
fast_forward_toggle_pad = 1001

[launcher]
skip_launcher = true

[netplay]
player_name = "Ayla"
lobby_url = "https://lobby.example/room"

[bios]
path = "bios/scph.bin"

[disc]
path = "D:/games/disc.cue"
selected = 2

[memcard]
dir     = "cards"
card1   = "cards/a.mcd"
card2   = "/elsewhere/b.mcd"
enable1 = false
enable2 = true

[controller]
p1_device = "keyboard"
p1_mode   = "analog"
p1_deadzone = 3000
p2_device = "xinput:0"
p2_mode   = "digital"
p2_deadzone = 100
p3_device = "sdl:8BitDo"
p3_mode   = "analog"
p3_deadzone = 0
p4_device = "none"
p4_mode   = "digital"
p4_deadzone = 32767
p5_device = "keyboard"
p5_mode   = "analog"
p5_deadzone = 400
multitap  = false
multitap_analog = false
jogcon_force_feedback = true
deadzone  = 3000

[localization]
language = "ja"

[tulimon_timing]
mode = "custom"
extra_early = 5
extra_late = 60
)";

// ---- Reading ----

TEST_F(UserSettingsTest, AMissingFileGivesTheDefaults)
{
    // The comparison includes parse_failed, so a file that does not exist is shown to be an
    // ordinary case and not an error.
    EXPECT_EQ(describe(load_user_settings(file())), describe(UserSettings{}));
    // An empty path is treated in the same way as a missing file.
    EXPECT_EQ(describe(load_user_settings("")), describe(UserSettings{}));
}

TEST_F(UserSettingsTest, AnUnreadableFileOnlySetsTheParseFailedFlag)
{
    // One expectation serves all three failures: the flag is set and every other field in the map
    // keeps its default.
    const Fields failed = defaults_with({{"parse_failed", "true"}});
    // window_width = 800 is valid and stands before the broken header, yet it is not taken: a
    // syntax error anywhere discards the whole file.
    EXPECT_EQ(describe(read("[video]\nwindow_width = 800\n[hotkeys\nrewind_pad = 5\n")), failed);
    // TOML forbids defining a key twice, so this is a syntax error and neither renderer is used.
    EXPECT_EQ(describe(read("[video]\nrenderer = \"vulkan\"\nrenderer = \"opengl\"\n")), failed);
    // The regular file must go first, because create_directories cannot make a folder where a file
    // stands. The folder then exists under the settings name but cannot be read as a file, which
    // counts as a failure and not as a missing file.
    fs::remove(file());
    fs::create_directories(file());
    EXPECT_EQ(describe(load_user_settings(file())), failed);
}

// One text and its effect on a default record. An empty list of changes also expects parse_failed
// to stay false: a refused value leaves the file as a whole readable.
struct ReadCase {
    const char *text;
    Fields changes; // from the defaults; none when the key is refused
};

// Each row is a single key compared over the whole record. The words for vsync and renderer are
// matched with their case, so "On" and "OpenGL" are refused.
TEST_F(UserSettingsTest, VideoKeysTakeOnlyTheirAcceptedValues)
{
    // The width limits are inclusive, 640 and 7680, and a float is refused even when it is whole.
    // A fullscreen integer outside 0 to 2 is not refused but read as 0 with the flag set.
    // 4294967297 is 2^32 + 1, whose low 32 bits are 1, and it is expected to read as 1. fov_scale
    // takes an integer as well as a float.
    const std::vector<ReadCase> cases = {
        {"window_width = 639", {}},
        {"window_width = 7681", {}},
        {"window_width = -5", {}},
        {"window_width = 640", {{"has_window_width", "true"}, {"window_width", "640"}}},
        {"window_width = 7680", {{"has_window_width", "true"}, {"window_width", "7680"}}},
        {"window_width = 800.0", {}},
        {"fullscreen = true", {{"has_fullscreen", "true"}, {"fullscreen", "1"}}},
        {"fullscreen = false", {{"has_fullscreen", "true"}, {"fullscreen", "0"}}},
        {"fullscreen = 2", {{"has_fullscreen", "true"}, {"fullscreen", "2"}}},
        {"fullscreen = 3", {{"has_fullscreen", "true"}, {"fullscreen", "0"}}},
        {"fullscreen = -1", {{"has_fullscreen", "true"}, {"fullscreen", "0"}}},
        {"fullscreen = 4294967297", {{"has_fullscreen", "true"}, {"fullscreen", "1"}}},
        {"fullscreen = \"2\"", {}},
        {"frame_interpolation_fps = 60", {}},
        {"frame_interpolation_fps = -1", {}},
        {"frame_interpolation_fps = 0", {{"has_frame_interpolation_fps", "true"}, {"frame_interpolation_fps", "0"}}},
        {"frame_interpolation_fps = 90", {{"has_frame_interpolation_fps", "true"}, {"frame_interpolation_fps", "90"}}},
        {"vsync = \"off\"", {{"has_vsync", "true"}, {"vsync", "0"}}},
        {"vsync = \"immediate\"", {{"has_vsync", "true"}, {"vsync", "0"}}},
        {"vsync = \"vsync\"", {{"has_vsync", "true"}, {"vsync", "1"}}},
        {"vsync = \"vrr\"", {{"has_vsync", "true"}, {"vsync", "2"}}},
        {"vsync = \"adaptive\"", {{"has_vsync", "true"}, {"vsync", "-1"}}},
        {"vsync = \"On\"", {}},
        {"renderer = \"software\"", {{"has_renderer", "true"}, {"renderer", "0"}}},
        {"renderer = \"vulkan\"", {{"has_renderer", "true"}, {"renderer", "2"}}},
        {"renderer = \"OpenGL\"", {}},
        {"renderer = 1", {}},
        {"fov_scale = 2", {{"has_fov_scale", "true"}, {"fov_scale", "2"}}},
        {"fov_scale = -0.75", {{"has_fov_scale", "true"}, {"fov_scale", "-0.75"}}},
        {"fov_scale = \"1\"", {}},
        {"aspect_ratio = \"21:9\"", {{"has_aspect_ratio", "true"}, {"aspect_num", "21"}, {"aspect_den", "9"}}},
        {"aspect_ratio = \"5:4\"", {}},
        {"aspect_ratio = \"16/9\"", {}},
        {"turbo_loads = true", {{"has_turbo_loads", "true"}, {"turbo_loads", "true"}}},
        {"low_latency_input = false", {{"has_low_latency_input", "true"}, {"low_latency_input", "false"}}},
        {"auto_skip_fmv = 1", {}},
    };
    for (const ReadCase &c : cases) {
        // The rows leave out the table header, so it is added here. Each read replaces the text of
        // the row before.
        const std::string text = std::string("[video]\n") + c.text + "\n";
        EXPECT_EQ(describe(read(text)), defaults_with(c.changes)) << text;
    }
}

// Here the rows bring their own table headers. Empty strings leave the flag unset, so a name,
// path, language or device given as "" counts as not given.
TEST_F(UserSettingsTest, OtherTablesTakeOnlyTheirAcceptedValues)
{
    // Speeds are rounded to one decimal, so 2.26 gives 2.3, but 5.01 is refused although it would
    // round to 5, so the limit applies to the value as written. A disc number below 1 is raised to
    // 1 and its flag is set. Timing modes are matched without regard to case and stored in lower
    // case, unlike fast_forward_mode, where "Toggle" is refused.
    const std::vector<ReadCase> cases = {
        {"[hotkeys]\nrewind_pad = 2098151", {{"has_rewind_pad", "true"}, {"rewind_pad", "2098151"}}},
        {"[hotkeys]\nrewind_pad = 2098152", {}},
        {"[hotkeys]\nfast_forward_toggle_pad = -1", {}},
        {"[hotkeys]\nfast_forward_speed = 2.26", {{"has_fast_forward_speed", "true"}, {"fast_forward_speed", "2.3"}}},
        {"[hotkeys]\nfast_forward_speed = 3", {{"has_fast_forward_speed", "true"}, {"fast_forward_speed", "3"}}},
        {"[hotkeys]\nfast_forward_speed = 1", {{"has_fast_forward_speed", "true"}, {"fast_forward_speed", "1"}}},
        {"[hotkeys]\nfast_forward_speed = 5.01", {}},
        {"[hotkeys]\nfast_forward_speed = nan", {}},
        {"[hotkeys]\nfast_forward_speed = \"3\"", {}},
        {"[hotkeys]\nfast_forward_mode = \"toggle\"",
         {{"has_fast_forward_mode", "true"}, {"fast_forward_toggle", "true"}}},
        {"[hotkeys]\nfast_forward_mode = \"hold\"",
         {{"has_fast_forward_mode", "true"}, {"fast_forward_toggle", "false"}}},
        {"[hotkeys]\nfast_forward_mode = \"Toggle\"", {}},
        {"[launcher]\nskip_launcher = true", {{"has_skip_launcher", "true"}, {"skip_launcher", "true"}}},
        {"[netplay]\nplayer_name = \"\"", {}},
        {"[netplay]\nlobby_url = \"wss://x\"", {{"has_lobby_url", "true"}, {"lobby_url", "wss://x"}}},
        {"[bios]\npath = \"C:\\\\bios\\\\scph.bin\"", {{"has_bios_path", "true"}, {"bios_path", "C:\\bios\\scph.bin"}}},
        {"[bios]\npath = \"\"", {}},
        {"[disc]\nselected = 0", {{"has_disc_selected", "true"}, {"disc_selected", "1"}}},
        {"[disc]\nselected = -3", {{"has_disc_selected", "true"}, {"disc_selected", "1"}}},
        {"[disc]\nselected = 3", {{"has_disc_selected", "true"}, {"disc_selected", "3"}}},
        {"[memcard]\ncard2 = 'x/b.mcd'\nenable1 = false",
         {{"has_card2", "true"}, {"card2", "x/b.mcd"}, {"has_enable1", "true"}, {"enable1", "false"}}},
        {"[localization]\nlanguage = \"\"", {}},
        {"[tulimon_timing]\nmode = \"EASY\"", {{"has_timing_mode", "true"}, {"timing_mode", "easy"}}},
        {"[tulimon_timing]\nmode = \"Permissive\"", {{"has_timing_mode", "true"}, {"timing_mode", "permissive"}}},
        {"[tulimon_timing]\nmode = \"fast\"", {}},
        {"[tulimon_timing]\nextra_early = 61", {}},
        {"[tulimon_timing]\nextra_late = 60", {{"has_extra_late", "true"}, {"extra_late", "60"}}},
        {"[controller]\ndeadzone = 40000", {}},
        {"[controller]\np3_deadzone = 32768", {}},
        {"[controller]\np3_device = \"\"", {}},
        {"[controller]\np4_device = \"xinput:1\"",
         {{"has_player_device[3]", "true"}, {"player_device[3]", "xinput:1"}}},
    };
    for (const ReadCase &c : cases) {
        const std::string text = std::string(c.text) + "\n";
        EXPECT_EQ(describe(read(text)), defaults_with(c.changes)) << text;
    }
}

// A pad's mode can come from pN_mode or from the boolean pN_analog. When both are present pN_mode
// wins, whichever comes first in the text.
TEST_F(UserSettingsTest, PadModesFromModeAndAnalogKeys)
{
    // Rows that list just the flag expect the mode to equal the record's default. That holds for
    // "analog", for "hybrid" and for an unknown word such as "banana", which still sets the flag.
    // A mode of the wrong type, as in the last row, sets nothing.
    const std::vector<ReadCase> cases = {
        {"p2_mode = \"hybrid\"", {{"has_player_mode[1]", "true"}}},
        {"p2_mode = \"HyBrId\"", {{"has_player_mode[1]", "true"}}},
        {"p1_mode = \"banana\"", {{"has_player_mode[0]", "true"}}},
        {"p1_mode = \"DIGITAL\"", {{"has_player_mode[0]", "true"}, {"player_mode[0]", "2"}}},
        {"p5_analog = false", {{"has_player_mode[4]", "true"}, {"player_mode[4]", "2"}}},
        {"p1_analog = false\np1_mode = \"analog\"", {{"has_player_mode[0]", "true"}}},
        {"p1_mode = \"digital\"\np1_analog = true", {{"has_player_mode[0]", "true"}, {"player_mode[0]", "2"}}},
        {"p1_mode = 2", {}},
    };
    for (const ReadCase &c : cases) {
        const std::string text = std::string("[controller]\n") + c.text + "\n";
        EXPECT_EQ(describe(read(text)), defaults_with(c.changes)) << text;
    }
}

TEST_F(UserSettingsTest, TheSingleDeadzoneFillsThePlayersLeftUnsetAndIsWrittenBack)
{
    // Player 2 has a value of its own and keeps 100; the other four take 5000 from the shared key.
    const UserSettings s = read("[controller]\ndeadzone = 5000\np2_deadzone = 100\n");
    // The filled players also get their flags set, so from here on they look the same as players
    // whose key was in the file.
    EXPECT_EQ(describe(s), defaults_with({{"has_deadzone", "true"},
                                          {"deadzone", "5000"},
                                          {"has_player_deadzone[0]", "true"},
                                          {"player_deadzone[0]", "5000"},
                                          {"has_player_deadzone[1]", "true"},
                                          {"player_deadzone[1]", "100"},
                                          {"has_player_deadzone[2]", "true"},
                                          {"player_deadzone[2]", "5000"},
                                          {"has_player_deadzone[3]", "true"},
                                          {"player_deadzone[3]", "5000"},
                                          {"has_player_deadzone[4]", "true"},
                                          {"player_deadzone[4]", "5000"}}));
    // Because of those flags, the save writes five player lines where the file had one, and keeps
    // the shared key after them.
    EXPECT_EQ(saved(s), kHead + "\n[video]\n\n[controller]\np1_deadzone = 5000\np2_deadzone = 100\n"
                                "p3_deadzone = 5000\np4_deadzone = 5000\np5_deadzone = 5000\ndeadzone  = 5000\n");
}

// A name the reader expects to be a table may hold a plain value instead. The rest of the file
// must still be read, here rewind_pad.
TEST_F(UserSettingsTest, ATableNameBoundToAnotherValueCountsAsAbsent)
{
    const UserSettings s = read("video = 1\ncontroller = [1, 2]\n[hotkeys]\nrewind_pad = 5\n");
    EXPECT_EQ(describe(s), defaults_with({{"has_rewind_pad", "true"}, {"rewind_pad", "5"}}));

    // The writer's own [video] section takes the place of the value.
    const std::string text = saved(s);
    // The old "video = 1" must not be carried over as a key of another reader: next to the [video]
    // header it would define the name twice. The controller array is dropped too.
    EXPECT_EQ(text, kHead + "\n[video]\n\n[hotkeys]\nrewind_pad = 5\n");
    // The exact text is already checked; this shows that the library accepts it as well.
    EXPECT_NO_THROW(parse_text(text));
}

TEST_F(UserSettingsTest, KeysAndTablesOfAnotherTypeAreNamedInTheWarnings)
{
    // PATH stands for the settings file, whose location is known only at run time. The number
    // after it is the line of the offending key: 2 below a table header, 1 for a name at the top.
    const std::pair<std::string, std::string> cases[] = {
        {"[video]\nwindow_width = \"1280\"\n", "[video] window_width must be an integer, not a string; ignored (PATH:2)"},
        {"[video]\nrenderer = 1\n", "[video] renderer must be a string, not an integer; ignored (PATH:2)"},
        {"[video]\nfov_scale = \"2\"\n", "[video] fov_scale must be a number, not a string; ignored (PATH:2)"},
        {"[video]\nfullscreen = \"2\"\n",
         "[video] fullscreen must be an integer or true or false, not a string; ignored (PATH:2)"},
        {"[launcher]\nskip_launcher = 1\n", "[launcher] skip_launcher must be true or false, not an integer; ignored (PATH:2)"},
        {"[disc]\npath = [\"a.cue\"]\n", "[disc] path must be a string, not an array; ignored (PATH:2)"},
        {"[controller]\np3_deadzone = 1.5\n", "[controller] p3_deadzone must be an integer, not a float; ignored (PATH:2)"},
        {"video = 1\n", "video must be a table, not an integer; all of it is ignored (PATH:1)"},
    };
    for (const auto &[text, warning] : cases) {
        std::string expected = warning;
        // Replaces the four letters of the marker. The search is case sensitive, so the key called
        // "path" in the [disc] row is not mistaken for it.
        expected.replace(expected.find("PATH"), 4, file().string());
        const UserSettings s = read(text);
        // Comparing the whole list also proves that there is no second warning.
        EXPECT_EQ(s.warnings, std::vector<std::string>{expected}) << text;
    }
    // Values of the right type, accepted or refused, and keys of other readers
    // are no type warnings.
    EXPECT_TRUE(read("[video]\nwindow_width = 10\nfullscreen = true\nfov_scale = 2\nlegacy = \"x\"\n[mods]\na = 1\n")
                    .warnings.empty());
    // Both wrong keys are reported, so reading does not stop at the first.
    EXPECT_EQ(read("[video]\nwindow_width = \"1280\"\nrenderer = 1\n").warnings.size(), 2u);
}

// ---- Writing ----

TEST_F(UserSettingsTest, ARecordWithNoFlagSetWritesTheHeadAndTheVideoHeader)
{
    // The [video] header is written even with no key below it, which is why the expected texts
    // further down have it too.
    EXPECT_EQ(saved(UserSettings{}), kHead + "\n[video]\n");
}

TEST_F(UserSettingsTest, EveryFieldSetWritesTheFixedLayout)
{
    UserSettings s = rich_record();
    s.has_turbo_loads = true, s.turbo_loads = true; // read only, never written
    // The additional flag set above must leave no trace: the text is the same as for rich_record
    // alone.
    EXPECT_EQ(saved(s), kRichText);
}

TEST_F(UserSettingsTest, WhatIsWrittenReadsBackUnchanged)
{
    const UserSettings s = rich_record();
    const std::string text = saved(s);
    // The reader and the writer are checked against each other here, for every field that describe
    // lists.
    EXPECT_EQ(describe(load_user_settings(file())), describe(s));

    // A mistake made alike in reading and writing would cancel out above, so a few values are also
    // looked up with the library itself.
    const toml::value doc = parse_text(text);
    EXPECT_EQ(toml::find<std::string>(doc, "video", "renderer"), "vulkan");
    EXPECT_EQ(toml::find<std::string>(doc, "controller", "p3_device"), "sdl:8BitDo");
    EXPECT_EQ(toml::find<int64_t>(doc, "tulimon_timing", "extra_late"), 60);
}

// Several spellings can be read for one value, but a save writes one of them. The text goes
// through the reader first, so each row covers both directions.
TEST_F(UserSettingsTest, ValuesAreWrittenInTheirCanonicalWords)
{
    struct Case {
        const char *text; // read from [video] or [hotkeys]
        const char *line; // written
    };
    // "off" and "immediate" both read as 0 and come out as "immediate", while "vsync" comes out as
    // "on". A scale keeps six significant digits, so 0.1234567 becomes 0.123457, and a whole
    // number has no decimal point.
    const Case cases[] = {
        {"[video]\nvsync = \"off\"", "vsync             = \"immediate\""},
        {"[video]\nvsync = \"vsync\"", "vsync             = \"on\""},
        {"[video]\nrenderer = \"software\"", "renderer          = \"software\""},
        {"[video]\nfov_scale = 1", "fov_scale         = 1"},
        {"[video]\nfov_scale = 0.1234567", "fov_scale         = 0.123457"},
        {"[hotkeys]\nfast_forward_speed = 2.26", "fast_forward_speed = 2.3"},
        {"[hotkeys]\nfast_forward_mode = \"hold\"", "fast_forward_mode = \"hold\""},
        {"[controller]\np2_mode = \"hybrid\"", "p2_mode   = \"analog\""},
    };
    for (const Case &c : cases) {
        const UserSettings s = read(std::string(c.text) + "\n");
        // The newlines on both sides make this match a full line. Without the last one, a line
        // ending in "= 1" would also be found in "= 1.25".
        EXPECT_NE(saved(s).find(std::string("\n") + c.line + "\n"), std::string::npos) << c.text;
    }
}

// The reader refuses such speeds, but a record can be filled by other code, so the writer has to
// bring them into range itself.
TEST_F(UserSettingsTest, TheFastForwardSpeedIsWrittenInItsRange)
{
    struct Case {
        double speed;
        const char *line;
    };
    // Finite speeds are held to 1 through 5, so 7.26 becomes 5 and 0.2 becomes 1. NaN and infinity
    // have no place in the range and are both written as 4; infinity does not become the upper
    // limit.
    const Case cases[] = {
        {7.26, "fast_forward_speed = 5"},
        {std::nan(""), "fast_forward_speed = 4"},
        {std::numeric_limits<double>::infinity(), "fast_forward_speed = 4"},
        {0.2, "fast_forward_speed = 1"},
        {2.26, "fast_forward_speed = 2.3"},
    };
    for (const Case &c : cases) {
        UserSettings s;
        s.has_fast_forward_speed = true, s.fast_forward_speed = c.speed;
        // The speed is the one field set, so its table holds a single line and the whole file can
        // be compared.
        EXPECT_EQ(saved(s), kHead + "\n[video]\n\n[hotkeys]\n" + c.line + "\n") << c.speed;
    }
}

TEST_F(UserSettingsTest, KeysWrittenOnlyWithAUsableValue)
{
    UserSettings s;
    s.has_player_name = true; // empty: neither the key nor its table
    s.has_turbo_loads = true, s.turbo_loads = true;
    EXPECT_EQ(saved(s), kHead + "\n[video]\n");

    // turbo_loads read from the file is gone after a save.
    const UserSettings read_back = read("[video]\nturbo_loads = true\n");
    EXPECT_TRUE(read_back.has_turbo_loads);
    // turbo_loads is still in the file when this save runs. It has to be recognised as a key of
    // the settings, or it would be kept like a key of another reader.
    EXPECT_EQ(saved(read_back), kHead + "\n[video]\n");
    EXPECT_FALSE(load_user_settings(file()).has_turbo_loads);
}

// Shortening applies to paths below the folder that holds the settings file. Backslashes are
// turned into forward slashes, which also need no escaping in a TOML string.
TEST_F(UserSettingsTest, PathsInsideTheFolderAreWrittenRelativeWithForwardSlashes)
{
    fs::create_directories(folder());
    struct Case {
        fs::path path;
        // Null means that the path is expected as it is, in full.
        const char *written;
    };
    // The first path is absolute and loses the folder in front. The second and third are no paths
    // inside the folder and have just their separators changed.
    const Case cases[] = {
        {folder() / "bios" / "scph.bin", "bios/scph.bin"},
        {"D:\\bios\\scph.bin", "D:/bios/scph.bin"},
        {"bios\\scph.bin", "bios/scph.bin"},
        {dir / "elsewhere" / "scph.bin", nullptr}, // outside: whole
    };
    for (const Case &c : cases) {
        UserSettings s;
        s.has_bios_path = true, s.bios_path = c.path;
        const std::string written = c.written ? c.written : c.path.string();
        // The loop saves over its own earlier output, so this also shows that the previous row's
        // path is replaced and not kept beside the new one.
        EXPECT_EQ(saved(s), kHead + "\n[video]\n\n[bios]\npath = \"" + written + "\"\n") << c.path;
    }
}

TEST_F(UserSettingsTest, TextsAreEscapedSoTheFileParsesAgain)
{
    UserSettings s;
    // Holds a quote, a backslash, a tab, two control characters and a valid two-byte character. A
    // hexadecimal escape in C++ takes in every hexadecimal digit that follows it, so the spaces
    // after the escapes in these strings must stay.
    s.has_player_name = true, s.player_name = "Ay \"la\" C:\\x\ttab\x01\x7f \xc3\xa9";
    // Not valid UTF-8: one byte that cannot occur, then the first two bytes of a three-byte
    // character. TOML text has to be UTF-8, so these cannot be written as they are.
    s.has_lobby_url = true, s.lobby_url = "bad \xff byte \xe2\x82 cut";
    const std::string text = saved(s);
    // The tab gets its short escape, the control characters get four hexadecimal digits in upper
    // case, and the accented letter is written unchanged.
    EXPECT_NE(text.find("player_name = \"Ay \\\"la\\\" C:\\\\x\\ttab\\u0001\\u007F \xc3\xa9\"\n"), std::string::npos)
        << text;
    const toml::value doc = parse_text(text);
    EXPECT_EQ(toml::find<std::string>(doc, "netplay", "player_name"), s.player_name);
    const UserSettings back = load_user_settings(file());
    EXPECT_EQ(back.player_name, s.player_name);
    // Each bad byte becomes one replacement character, U+FFFD: one for the lone byte and two for
    // the sequence cut short. Unlike the player name, this text therefore does not come back as it
    // was given.
    EXPECT_EQ(back.lobby_url, "bad \xef\xbf\xbd byte \xef\xbf\xbd\xef\xbf\xbd cut");
}

TEST_F(UserSettingsTest, KeysAndTablesOfOtherReadersSurviveASave)
{
    // Mixes what a save must keep with what it must not: a key above all tables, unknown keys
    // inside known tables, unknown tables with nested values, an array of tables and an empty
    // table, and also known keys that are refused or have a newer form.
    const std::string original = R"(version = 3
[video]
renderer = "vulkan"
internal_resolution = 4
post_shader = "crt \"soft\""
turbo_loads = true
legacy.scale = 2
[hotkeys]
custom_pad = 12
rewind_pad = "not a number"
[controller]
p1_analog = false
[mod_settings]
speed = 2.5
list = [1, "two", {three = 3}]
nested = {a = [1, 2]}
[mod_settings.deep]
b = "x\ny"
[[mods]]
name = "a"
[[mods]]
name = "b"
[empty]
)";
    // The original text has to be on disk when the save runs, because the kept keys come from the
    // file; the record has no field for them.
    UserSettings s = read(original);
    s.has_window_width = true, s.window_width = 1024;
    const std::string text = saved(s);

    // The version line must stay ahead of the first header, since in TOML a key after [video]
    // would belong to that table. Searching backwards from position 0 tests for a prefix. The
    // prefix stops before the value of post_shader, so the quoting of kept strings is left open
    // here.
    EXPECT_EQ(text.rfind(kHead + "\nversion = 3\n\n[video]\n"
                                 "renderer          = \"vulkan\"\n"
                                 "window_width      = 1024\n"
                                 "internal_resolution = 4\n"
                                 "post_shader = ",
                         0),
              0u)
        << text;
    // The refused rewind_pad is gone, while custom_pad stays in the same table. p1_analog = false
    // was read as mode 2 and is now written as p1_mode.
    EXPECT_NE(text.find("\n[hotkeys]\ncustom_pad = 12\n\n[controller]\np1_mode   = \"digital\"\n"), std::string::npos)
        << text;

    // Kept entries are compared as parsed values, because their layout in the text may change in a
    // save.
    const toml::value before = parse_text(original);
    const toml::value after = parse_text(text);
    EXPECT_EQ(toml::find(after, "version"), toml::find(before, "version"));
    EXPECT_EQ(toml::find(after, "video", "post_shader"), toml::find(before, "video", "post_shader"));
    EXPECT_EQ(toml::find(after, "video", "legacy"), toml::find(before, "video", "legacy"));
    EXPECT_EQ(toml::find(after, "mod_settings"), toml::find(before, "mod_settings"));
    EXPECT_EQ(toml::find(after, "mods"), toml::find(before, "mods"));
    EXPECT_EQ(toml::find(after, "empty"), toml::find(before, "empty"));
    // Known keys come from the record only.
    EXPECT_FALSE(after.at("video").contains("turbo_loads"));
    // Its value was text, so the flag stayed unset and the record has nothing to write. The
    // unusable original must not be kept in its place.
    EXPECT_FALSE(after.at("hotkeys").contains("rewind_pad"));
    // Left beside the new p1_mode, the old key would be a second source for the same setting.
    EXPECT_FALSE(after.at("controller").contains("p1_analog"));

    // A second save changes nothing.
    EXPECT_EQ(saved(load_user_settings(file())), saved(s));
}

TEST_F(UserSettingsTest, OverAFileThatDoesNotParseOnlyTheRecordIsWritten)
{
    // The [mod_settings] table is complete, but the header after it is broken. With no parsed
    // document there is nothing to take other readers' keys from, so that table is lost in the
    // save.
    write_text(file(), "[mod_settings]\nspeed = 2\n[video\n");
    UserSettings s;
    s.has_language = true, s.language = "fr";
    EXPECT_EQ(saved(s), kHead + "\n[video]\n\n[localization]\nlanguage = \"fr\"\n");
}

TEST_F(UserSettingsTest, ASaveMakesTheFolderAndReportsAFailedWrite)
{
    const fs::path deep = dir / "a" / "b" / "settings.toml";
    // Neither "a" nor "b" exists yet, so the save has to make more than one level of folders.
    EXPECT_TRUE(save_user_settings(deep, UserSettings{}));
    EXPECT_EQ(read_text(deep), kHead + "\n[video]\n");

    // Two obstacles to a save: a folder where the file should go, and a regular file where the
    // parent folder should be.
    fs::create_directories(dir / "folder.toml");
    write_text(dir / "plain", "x");
    EXPECT_FALSE(save_user_settings(dir / "folder.toml", UserSettings{}));
    EXPECT_FALSE(save_user_settings(dir / "plain" / "settings.toml", UserSettings{}));
    // An empty path is a failure here, although loading from one gives the defaults.
    EXPECT_FALSE(save_user_settings("", UserSettings{}));
    // The file in the way must come through the failed save unchanged.
    EXPECT_EQ(read_text(dir / "plain"), "x");
}

// ---- The controller words ----

TEST(UserSettingsWords, PadModes)
{
    struct Case {
        const char *text;
        int mode;
    };
    // 7 is passed as the fallback because it is no real mode, so seeing it proves that the word
    // was not recognised. Case is ignored but spaces are not trimmed: " digital" gives 7.
    const Case cases[] = {{"digital", 2}, {"DiGiTaL", 2}, {"analog", 1},    {"ANALOG", 1},
                          {"hybrid", 1},  {"Hybrid", 1},  {" digital", 7}, {"", 7}};
    for (const Case &c : cases)
        EXPECT_EQ(pad_mode_from_settings_string(c.text, 7), c.mode) << c.text;
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    // Anything other than 2 is written as "analog", including numbers that are no mode.
    for (int mode : {1, 0, 3, -1})
        EXPECT_STREQ(pad_mode_to_string(mode), "analog") << mode;
}

TEST(UserSettingsWords, LauncherSourceOfADevice)
{
    struct Case {
        const char *device;
        const char *normalized;
        int source;
    };
    // Spaces, tabs and line ends are trimmed from both ends and letters are lowered, but a space
    // inside stays, so "key board" is not the keyboard. The sources are 0 for an empty text or
    // "none", 1 for the keyboard and 2 for any other device in these rows.
    const Case cases[] = {
        {"", "", 0},
        {" \t\r\n", "", 0},
        {"none", "none", 0},
        {"  NoNe\n", "none", 0},
        {"keyboard", "keyboard", 1},
        {"\tKeyBoard ", "keyboard", 1},
        {"xinput:0", "xinput:0", 2},
        {" SDL:8BitDo Pro ", "sdl:8bitdo pro", 2},
        {"key board", "key board", 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(normalize_launcher_device(c.device), c.normalized) << c.device;
        // The device is passed as the user wrote it, so the function has to cope with case and
        // outer spaces without the caller normalizing it first.
        EXPECT_EQ(launcher_source_from_device(c.device), c.source) << c.device;
    }
}

} // namespace
