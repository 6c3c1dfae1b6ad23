// Host input configuration: input.ini as read and as written when missing,
// player 1's gamepad chosen among (virtual) gamepads, a racing wheel made a
// JogCon, and the player's JogCon force-feedback switch.
#include "input_fixture.h"
#include "virtual_gamepad.h"

#include "scratch_files.h"
#include "devices/sio/sio_pad.h"
#include "host/common/host_settings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace fs = std::filesystem;
using input_test::InputTest;
using input_test::SdlGamepads;
using input_test::VirtualGamepad;
using test_files::ScratchDir;
using Sources = std::vector<ControllerSource>;

// Drives the input configuration through real files and SDL virtual gamepads. The parsing tests
// write an input.ini into a scratch directory, load it and compare the resulting globals:
// controller_map, controller_maps_by_guid and controller_deadzone. The gamepad tests set player
// 1's mode, call refresh_player_devices and look at which pad was opened and what the SIO port
// reports. The last test swaps the haptic functions for fakes to follow the force-feedback switch.
// The constants here are indices into a ControllerMap.
constexpr int kCross = 4, kCircle = 5, kL2 = 10;

using test_files::read_text;

class InputConfig : public InputTest {
protected:
    // Writes the text as this test's input.ini and reads it through the real loader, so parsing,
    // clamping and messages are exercised together.
    void load(const std::string &text)
    {
        test_files::write_text(dir_ / "input.ini", text);
        load_input_config_in(dir_.path());
    }

    ScratchDir dir_;
};

TEST_F(InputConfig, AMissingFileIsWrittenAndTheBuiltInMapKept)
{
    // Starting from an unbound map makes the comparison below meaningful: the built-in sources can
    // be there only if the load put them there.
    controller_map = controller_map_unbound();
    load_input_config_in(dir_.path());
    const std::string text = read_text(dir_ / "input.ini");
    // The size counts bytes, not characters, and the text holds a multi-byte character. A change
    // to the default text has to change this number too.
    EXPECT_EQ(text.size(), 872u);
    EXPECT_EQ(text, input_ini_default_text());
    EXPECT_NE(text.find("; Axis capture may append +/\xE2\x88\x92; both forms are accepted."), std::string::npos);
    EXPECT_NE(text.find("\n\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup = dpup\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("\nrs_right = rightx+\n"));
    const ControllerMap builtin = controller_map_builtin();
    for (int i = 0; i < kPadInputCount; ++i)
        EXPECT_EQ(controller_map[i].sources, builtin[i].sources) << controller_map[i].name;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "keybinds.ini")) << "the key bindings beside it";

    // The written file reads back as the built-in map.
    controller_map = controller_map_unbound();
    // The file exists now, so this load takes the parsing path instead of the writing one.
    // Unbinding the map first again keeps the earlier result from passing for a parsed one.
    load_input_config_in(dir_.path());
    for (int i = 0; i < kPadInputCount; ++i)
        EXPECT_EQ(controller_map[i].sources, builtin[i].sources) << controller_map[i].name;
}

TEST_F(InputConfig, ParseTable)
{
    const ControllerMap builtin = controller_map_builtin();
    // Each row gives the complete expected result, so inputs a text does not mention are listed
    // with their built-in sources. A source is a pair whose first number is 1 for a button and
    // whose second is SDL's button number: b is {1, 1}, x is {1, 2}, lb is {1, 9}. Dead zones are
    // held to 0..32767, so 99999 becomes 32767 and -5 becomes 0, while text without a leading
    // number reads as 0.
    const struct {
        const char *what;
        const char *text;
        int deadzone;
        Sources cross, circle;
    } cases[] = {
        {"mapping lines replace sources", "[mapping]\ncross = b, lb\n", 3277, {{1, 1}, {1, 9}},
         builtin[kCircle].sources},
        {"section and key names in any case", "[MAPPING]\nCross = y\n", 3277, {{1, 3}}, builtin[kCircle].sources},
        {"a comment after a value is cut", "[mapping]\ncross = b ; was a\ncircle = x # note\n", 3277, {{1, 1}},
         {{1, 2}}},
        {"an empty list unbinds", "[mapping]\ncross =\n", 3277, {}, builtin[kCircle].sources},
        {"keys outside the table and lines without = are ignored", "[mapping]\nturbo = a\ncross b\n", 3277,
         builtin[kCross].sources, builtin[kCircle].sources},
        {"mapping keys outside [mapping] are ignored", "[other]\ncross = b\n", 3277, builtin[kCross].sources,
         builtin[kCircle].sources},
        {"input off: nothing presses", "[controller]\nenabled = off\n", 3277, {}, {}},
        {"input off in any case", "[controller]\nEnabled = FALSE\n", 3277, {}, {}},
        {"an unknown switch word leaves input on", "[controller]\nenabled = maybe\n", 3277, builtin[kCross].sources,
         builtin[kCircle].sources},
        {"dead zone", "[controller]\ndeadzone = 8000\n", 8000, builtin[kCross].sources, builtin[kCircle].sources},
        {"dead zone above the scale", "[controller]\ndeadzone = 99999\n", 32767, builtin[kCross].sources,
         builtin[kCircle].sources},
        {"negative dead zone", "[controller]\ndeadzone = -5\n", 0, builtin[kCross].sources, builtin[kCircle].sources},
        {"dead zone of letters", "[controller]\ndeadzone = abc\n", 0, builtin[kCross].sources,
         builtin[kCircle].sources},
        {"dead zone's leading number", "[controller]\ndeadzone = 1234 units\n", 1234, builtin[kCross].sources,
         builtin[kCircle].sources},
        {"a file without a dead zone gives the default", "[mapping]\n", 3277, builtin[kCross].sources,
         builtin[kCircle].sources},
    };
    for (const auto &c : cases) {
        // The odd value shows that a load resets the dead zone: the row with just "[mapping]" must
        // end at 3277, not at 500.
        controller_deadzone = 500; // left by an earlier file
        load(c.text);
        EXPECT_EQ(controller_deadzone, c.deadzone) << c.what;
        EXPECT_EQ(controller_map[kCross].sources, c.cross) << c.what;
        EXPECT_EQ(controller_map[kCircle].sources, c.circle) << c.what;
    }
}

// A value the reader cannot use is said with the file, its line and
// section, and what is done with it; the file the program writes says
// nothing.
TEST_F(InputConfig, BadValuesAreNamedWithTheirFileAndLine)
{
    const std::string file = (dir_ / "input.ini").string();
    const struct {
        const char *text, *said;
    } cases[] = {
        {"[mapping]\ncross = b, jump\n", ":2: [mapping] cross: 'jump' is no gamepad button or axis; ignored\n"},
        {"[mapping]\n\nturbo = a\n", ":3: [mapping] 'turbo' is no input of the pad; the line is ignored\n"},
        {"[controller]\nenabled = maybe\n", ":2: [controller] enabled: 'maybe' is neither on nor off; ignored\n"},
        {"[controller]\ndeadzone = 1234 units\n",
         ":2: [controller] deadzone: '1234 units' is no whole number; read as 1234\n"},
        {"[mapping.030000005e040000]\ncircle = X2\n",
         ":2: [mapping.030000005e040000] circle: 'X2' is no gamepad button or axis; ignored\n"},
        {"[mapping]\ncross = none, a\ncircle =\n", ""},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        load(c.text);
        const std::string said = testing::internal::GetCapturedStderr();
        // The whole captured text is compared, so a second message or a missing line break fails
        // as well.
        EXPECT_EQ(said, *c.said ? file + c.said : std::string()) << c.text;
    }
    testing::internal::CaptureStderr();
    load(input_ini_default_text());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the file the program writes";
}

TEST_F(InputConfig, DeviceMapsCopyTheMapAsItStoodWhenTheirSectionOpened)
{
    // The order of the sections is the point. The first device section opens before [mapping] has
    // changed anything, so its circle stays at the built-in b. The ffff section opens after circle
    // = x and l2 = rt, copies both and then replaces l2 with a.
    load("[mapping.ABCDEF0123]\ncross = b\n"
         "[mapping]\ncircle = x\nl2 = rt\n"
         "[mapping.ffff]\nl2 = a\n"
         "[mapping.]\ncross = y\n");
    // Two entries, not three: the section with an empty GUID must neither create a map nor let its
    // cross = y reach the general map.
    ASSERT_EQ(controller_maps_by_guid.size(), 2u);
    const ControllerMap &early = controller_maps_by_guid.at("abcdef0123");
    EXPECT_EQ(early[kCross].sources, (Sources{{1, 1}}));
    EXPECT_EQ(early[kCircle].sources, (Sources{{1, 1}})) << "the built-in circle, not the later mapping";
    const ControllerMap &late = controller_maps_by_guid.at("ffff");
    EXPECT_EQ(late[kCircle].sources, (Sources{{1, 2}})) << "a copy of the mapping read so far";
    EXPECT_EQ(late[kL2].sources, (Sources{{1, 0}}));
    EXPECT_EQ(controller_map[kCircle].sources, (Sources{{1, 2}}));
    EXPECT_EQ(controller_map[kCross].sources, (Sources{{1, 0}})) << "[mapping.] is no device section";

    PlayerInput p;
    std::snprintf(p.device_guid, sizeof p.device_guid, "%s", "ABCDEF0123");
    // Addresses are compared, not contents, to prove which stored map was chosen. An unknown GUID
    // and an empty one both fall back to the general map.
    EXPECT_EQ(&controller_map_for(p), &early) << "GUIDs compare lower-cased";
    std::snprintf(p.device_guid, sizeof p.device_guid, "%s", "0000");
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    p.device_guid[0] = 0;
    EXPECT_EQ(&controller_map_for(p), &controller_map);

    // The switch comes after the device section here, so turning input off must also empty maps
    // that were filled earlier in the same file. The references early and late belong to the
    // previous load and are not used from here on.
    load("[mapping.ffff]\ncross = b\n[controller]\nenabled = no\n");
    EXPECT_TRUE(controller_maps_by_guid.at("ffff")[kCross].sources.empty()) << "input off empties device maps";
    load("");
    EXPECT_TRUE(controller_maps_by_guid.empty()) << "every load starts afresh";
}

// Adds a working SDL gamepad subsystem to the configuration fixture. A failed ASSERT in SetUp
// makes googletest skip the test body, so the tests need not check SDL again.
class PlayerOneGamepad : public InputConfig {
protected:
    void SetUp() override
    {
        InputConfig::SetUp();
        ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
    }

    // As a member it lives until after TearDown, which closes player 1's gamepad.
    SdlGamepads sdl_;
};

TEST_F(PlayerOneGamepad, ARacingWheelBecomesAJogCon)
{
    VirtualGamepad wheel("Logitech G29 Driving Force Racing Wheel");
    PlayerInput &p = g_players[0];
    p.mode = 2;
    // On an ordinary gamepad this setting gives a digital pad, as the table in PadKindOfEachPlayer
    // shows, so the JogCon below comes from the wheel and not from the player's choice.
    p.pad_mode = 2;
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(p.gamepad, nullptr);
    EXPECT_TRUE(p.is_wheel);
    EXPECT_EQ(p.instance_id, wheel.instance());
    EXPECT_EQ(p.remembered_instance_id, wheel.instance());
    EXPECT_EQ(std::string(p.device_guid), wheel.guid());
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_JOGCON);
    EXPECT_NE(out.find("velmorant runtime: opened controller for slot 1 (instance " +
                       std::to_string(wheel.instance()) + "): Logitech G29 Driving Force Racing Wheel\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("velmorant runtime: steering wheel detected for slot 1; using JogCon SIO input\n"),
              std::string::npos);

    // Static because the hook is a plain function pointer: a lambda can convert to one only
    // without captures, and a static variable can be used without capturing it.
    static int transform_type = 0;
    PadInputHooks hooks{};
    hooks.mod_pad_transform_initial_type = [](int) { return transform_type; };
    pad_input_hooks_install(&hooks);
    refresh_player_devices();
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_DIGITAL) << "a mod transform's type wins";
}

TEST_F(PlayerOneGamepad, PadKindOfEachPlayer)
{
    VirtualGamepad pad("Velmorant Test Gamepad");
    // In these rows mode 0 is no controller, 1 the keyboard and 2 a gamepad, while pad_mode 1 is
    // analog and 2 digital. The pad kind is set even with nothing connected, so the last row still
    // expects analog.
    const struct {
        const char *what;
        int mode, pad_mode;
        int connected, kind;
        bool opened;
    } cases[] = {
        {"gamepad, analog", 2, 1, 1, SIO_PAD_ANALOG, true},
        {"gamepad, digital", 2, 2, 1, SIO_PAD_DIGITAL, true},
        {"keyboard, analog", 1, 1, 1, SIO_PAD_ANALOG, false},
        {"no controller", 0, 1, 0, SIO_PAD_ANALOG, false},
    };
    for (const auto &c : cases) {
        // Closes the gamepad opened by the previous row and forgets its identity; otherwise the
        // keyboard row would start with a pad already open.
        input_test::reset_input_state();
        g_players[0].mode = c.mode;
        g_players[0].pad_mode = c.pad_mode;
        refresh_player_devices();
        EXPECT_EQ(g_players[0].gamepad != nullptr, c.opened) << c.what;
        EXPECT_FALSE(g_players[0].is_wheel) << c.what;
        EXPECT_EQ(sio_get_pad_connected(0), c.connected) << c.what;
        EXPECT_EQ(sio_get_pad_analog(0), c.kind) << c.what;
    }
}

TEST_F(PlayerOneGamepad, TheRememberedGamepadIsPreferred)
{
    VirtualGamepad first("First Test Pad");
    VirtualGamepad second("Second Test Pad");
    // The test chooses by GUID further down, which can tell the two pads apart only if their GUIDs
    // differ.
    ASSERT_NE(first.guid(), second.guid());
    PlayerInput &p = g_players[0];
    p.mode = 2;
    refresh_player_devices();
    EXPECT_EQ(p.instance_id, first.instance()) << "with nothing remembered, the first";

    const std::string wanted = second.guid();
    std::snprintf(p.device_guid, sizeof p.device_guid, "%s", wanted.c_str());
    refresh_player_devices();
    EXPECT_EQ(p.instance_id, second.instance()) << "another GUID remembered: the open pad is replaced";
    // The handle is kept so that the next refresh can be shown to leave the pad alone rather than
    // close it and open it again.
    SDL_GameController *open = p.gamepad;
    refresh_player_devices();
    EXPECT_EQ(p.gamepad, open) << "a matching pad stays open";

    p.mode = 1;
    refresh_player_devices();
    EXPECT_EQ(p.gamepad, nullptr) << "a keyboard player has no pad";
    p.mode = 2;
    // With the GUID emptied, only the remembered instance can lead back to the second pad; without
    // that memory the first one would be taken, as at the start of the test.
    p.device_guid[0] = 0;
    refresh_player_devices();
    EXPECT_EQ(p.instance_id, second.instance()) << "the remembered instance first";
}

TEST_F(PlayerOneGamepad, AGamepadThatGoesAwayIsReplaced)
{
    // Held by a pointer so that it can be destroyed in the middle of the test, while the second
    // pad stays attached.
    auto first = std::make_unique<VirtualGamepad>("First Test Pad");
    VirtualGamepad second("First Test Pad 2");
    PlayerInput &p = g_players[0];
    p.mode = 2;
    refresh_player_devices();
    ASSERT_EQ(p.instance_id, first->instance());
    first.reset();
    VirtualGamepad::update();
    // Opening the first pad stored its GUID. Emptying it leaves the choice to what is still
    // attached.
    p.device_guid[0] = 0;
    refresh_player_devices();
    EXPECT_EQ(p.instance_id, second.instance());
}

TEST_F(InputConfig, JogconForceFeedbackSwitch)
{
    static int stops = 0;
    // The entries are matched to the struct's members by position. The pointers 0x10 and 0x20 are
    // mere markers that the fakes do not dereference, and the stop function counts its calls
    // before returning 0.
    const JogconHapticApi api = {
        [] { return 1; },
        [](SDL_Joystick *) { return reinterpret_cast<SDL_Haptic *>(0x10); },
        [](SDL_Haptic *) { return static_cast<unsigned int>(SDL_HAPTIC_CONSTANT); },
        [](SDL_Haptic *, SDL_HapticEffect *) { return 0; },
        [](SDL_Haptic *, int, SDL_HapticEffect *) { return 0; },
        [](SDL_Haptic *, int, Uint32) { return 0; },
        [](SDL_Haptic *, int) { return 0; },
        [](SDL_Haptic *) { return ++stops, 0; },
        [](SDL_Haptic *) {},
    };
    jogcon_haptic_set_api(&api);
    PlayerInput &p = g_players[0];
    ASSERT_EQ(psx_jogcon_haptic_open(&p.haptic, reinterpret_cast<SDL_Joystick *>(0x20)), 1);
    g_jogcon_ffb = false;
    // The steps build on each other, starting from off. Any non-zero value means on, so 5 after 1
    // is no change and prints nothing. A change to off stops the effect once if it is playing;
    // repeating the off neither prints nor stops, even with playing set.
    const struct {
        int enabled;
        bool playing;
        const char *printed;
        int stops;
    } steps[] = {
        {1, true, "velmorant: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n", 0},
        {5, true, "", 0},
        {0, true, "velmorant: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n", 1},
        {0, true, "", 0},
        {1, false, "velmorant: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n", 0},
        {0, false, "velmorant: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n", 0},
    };
    for (const auto &s : steps) {
        // Counted afresh so that a step's expected number covers that step alone.
        stops = 0;
        p.ffb_active = s.playing;
        // Non-zero values, so that the clearing checked below can be seen.
        p.ffb_last = {100, 200};
        testing::internal::CaptureStdout();
        psx_jogcon_ffb_set_player_enabled(s.enabled);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), s.printed) << s.enabled;
        EXPECT_EQ(psx_jogcon_ffb_player_enabled(), s.enabled != 0);
        EXPECT_EQ(stops, s.stops) << s.enabled;
        // The last force is checked just for a real change to off, including the final step, where
        // nothing was playing.
        if (s.printed[0] && !s.enabled) {
            EXPECT_EQ(p.ffb_last.force, 0);
            EXPECT_EQ(p.ffb_last.spring, 0);
        }
    }
    // reset_input_state does not set this switch, so the test puts it back itself.
    g_jogcon_ffb = false;
}

} // namespace
