// Local pad readers for mods: the press-event tracking of the digital
// reader, the conditions under which both readers refuse, the developer
// input switch and the liveness test of the local mouse.
#include "input_fixture.h"
#include "virtual_gamepad.h"

#include "core/time/video_timing.h"
#include "devices/sio/sio_pad.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_message.h"
#include "host/input/pad_readers.h"
#include "host/input/pad_sampling.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using input_test::InputTest;

TEST(PadReaders, DeveloperInputSwitch)
{
    // White space around the word and its case do not matter, but the whole word must match: "2"
    // and "yes please" are both off.
    const std::pair<const char *, bool> cases[] = {
        {" Yes ", true}, {"1", true},  {"on", true},  {"TRUE", true}, {"\ttrue\n", true},
        {"2", false},    {"0", false}, {"", false},   {"off", false}, {"yes please", false},
    };
    for (const auto &[text, on] : cases)
        EXPECT_EQ(dev_input_switch_on(text), on) << '"' << text << '"';
    EXPECT_FALSE(dev_input_switch_on(nullptr)) << "unset";
}

TEST(PadReaders, DigitalReaderStates)
{
    // Button 0 only: whether it is held now and how often it was pressed.
    const struct {
        // One reader runs through all rows, so their order matters. presses is a running total,
        // and new presses are played back one per frame with a released frame between them. Going
        // from 1 to 3 at frame 13 gives pressed, released, pressed over frames 13 to 15. Up to
        // four new presses can be played back; five, a skipped frame, another generation or a
        // falling total make the reader start over, with result 0.
        const char *what;
        uint64_t frame;
        uint32_t generation, held, presses;
        int result;
        uint32_t mask;
    } steps[] = {
        {"first use arms the reader", 10, 1, 0, 0, 0, 0},
        {"a second read in the same frame repeats the mask", 10, 1, 0, 0, 1, 0},
        {"a quick tap between frames shows as one pressed frame", 11, 1, 0, 1, 1, 1},
        {"then released", 12, 1, 0, 1, 1, 0},
        {"two taps between frames: pressed", 13, 1, 0, 3, 1, 1},
        {"released", 14, 1, 0, 3, 1, 0},
        {"pressed", 15, 1, 0, 3, 1, 1},
        {"nothing more", 16, 1, 0, 3, 1, 0},
        {"held down", 17, 1, 1, 4, 1, 1},
        {"still held", 18, 1, 1, 4, 1, 1},
        {"released and pressed again: one released frame first", 19, 1, 1, 5, 1, 0},
        {"then the new press", 20, 1, 1, 5, 1, 1},
        {"a skipped frame re-arms", 22, 1, 1, 5, 0, 0},
        {"another pad generation re-arms", 23, 2, 0, 0, 0, 0},
        {"five presses between reads re-arm", 24, 2, 0, 5, 0, 0},
        {"four are tracked", 25, 2, 0, 9, 1, 1},
        {"a released frame before the next of them", 26, 2, 0, 9, 1, 0},
        {"a counter that went back re-arms", 27, 2, 0, 8, 0, 0},
    };
    PSXModDigitalPadReader reader{};
    // The reader carries its own size, which the caller fills in before the first read.
    reader.size = sizeof reader;
    for (const auto &s : steps) {
        SioPadHistory pad{};
        pad.pressed = s.held;
        pad.generation = s.generation;
        pad.presses[0] = s.presses;
        // A value no row expects, so an untouched mask can be told from one written as 0.
        uint32_t mask = 0xDEAD;
        EXPECT_EQ(digital_pad_reader_read(&reader, pad, 0, s.frame, &mask), s.result) << s.what;
        if (s.result) {
            EXPECT_EQ(mask, s.mask) << s.what;
        } else {
            EXPECT_EQ(mask, 0xDEADu) << s.what << ": nothing written";
        }
    }
    SioPadHistory pad{};
    pad.generation = 3;
    uint32_t mask = 0;
    // The new generation re-arms the reader, which returns 0 but stores the initial mask. The
    // second read in the same frame then reports 0x0041, although the pad has no button held and
    // no press counted.
    EXPECT_EQ(digital_pad_reader_read(&reader, pad, 0x0041, 40, &mask), 0);
    EXPECT_EQ(digital_pad_reader_read(&reader, pad, 0x0041, 40, &mask), 1);
    EXPECT_EQ(mask, 0x0041u) << "an armed reader starts from the initial mask";
}

TEST(PadReaders, AnyConditionBlocksLiveInput)
{
    EXPECT_EQ(pad_ext_live(PadInputBlocking{}), 1);
    // Pointers to members let the loop set one flag at a time on a fresh record, proving that each
    // one blocks alone. A flag added to the struct is tested only once it is listed here.
    bool PadInputBlocking::*const fields[] = {
        &PadInputBlocking::override_active,  &PadInputBlocking::headless,       &PadInputBlocking::netplay,
        &PadInputBlocking::resimulating,     &PadInputBlocking::selfcheck_locked, &PadInputBlocking::selfcheck_replay,
        &PadInputBlocking::render_pass,      &PadInputBlocking::savestate_menu, &PadInputBlocking::rewind_browser,
        &PadInputBlocking::input_guard,      &PadInputBlocking::host_ui_capture,
    };
    for (auto field : fields) {
        PadInputBlocking r{};
        r.*field = true;
        EXPECT_EQ(pad_ext_live(r), 0);
    }
}

// Which subsystem owns the input in a case of the refusal table.
struct Owners {
    int savestate_menu = 0, rewind = 0, debug_override = 0, debug_injected = 0, mouse_policy = 0, source = 0,
        controller_policy = 0, mode_override = 0;
};
// Read by the hooks at the moment of the call, so changing it takes effect without installing them
// again.
Owners s_owners;

uint32_t analog_policy(const PsxControllerPolicyQuery *)
{
    return 1;
}

int mouse_gate(uint32_t)
{
    return 1;
}

void mouse_event(const PSXModMouseEvent *) {}

void mouse_sample(uint64_t, PSXModMouseSample *) {}

// The owners of a case; the mouse policy, the controller policy and the
// forced mode are the real registrations.
void own(const Owners &owners)
{
    s_owners = owners;
    // The old policy goes first, so that own({}) leaves no mouse policy behind.
    psx_local_mouse_clear();
    if (owners.mouse_policy) {
        const PSXModMousePolicy policy = {sizeof(PSXModMousePolicy), 0, mouse_gate, mouse_event, mouse_sample};
        psx_mod_set_local_mouse_policy(&policy);
    }
    g_mod_controller_policy[0] = {owners.controller_policy ? analog_policy : nullptr, 1, 1};
    // -1 means that no mode is forced; 0 would not do as the empty value.
    g_mod_controller_mode_override[0] = owners.mode_override ? 2 : -1;
}

class ModReaders : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        s_owners = {};
        PadInputHooks hooks{};
        hooks.savestate_menu_open = [] { return s_owners.savestate_menu; };
        hooks.rewind_is_open = [] { return s_owners.rewind; };
        hooks.debug_input_override_active = [] { return s_owners.debug_override; };
        hooks.debug_pad_injected_this_frame = [] { return s_owners.debug_injected; };
        hooks.mod_controller_source_present = [](int) { return s_owners.source; };
        pad_input_hooks_install(&hooks);
        // The digital reader needs a connected digital pad on port 0, so every test starts with
        // one.
        sio_set_pad_connected(0, 1);
        sio_set_pad_type(0, SIO_PAD_DIGITAL, 128, 128, 128, 128);
        g_players[0].mode = 1;
        // The frame moves only when a test raises it, so two reads in a row fall in the same
        // frame.
        s_frame_count = 100;
    }

    // An armed reader, as a mod holds it after its first read.
    PSXModDigitalPadReader armed_reader()
    {
        PSXModDigitalPadReader reader{};
        reader.size = sizeof reader;
        uint32_t mask = 0;
        // Arming also returns 0, just like a refusal. The valid field tells them apart: it is 1
        // after arming and 0 after a refusal.
        EXPECT_EQ(psx_mod_read_digital_pad(0, &reader, 0, &mask), 0);
        EXPECT_EQ(reader.valid, 1u);
        return reader;
    }
};

TEST_F(ModReaders, BothReadersRefuseWhileSomethingElseOwnsTheInput)
{
    // The menu, the rewind browser and the debug override stop both readers. The other owners stop
    // only the digital one, and the sticks can still be read.
    const struct {
        const char *what;
        Owners owners;
        bool sticks_refused;
    } cases[] = {
        {"the save-state menu", {.savestate_menu = 1}, true},
        {"the rewind browser", {.rewind = 1}, true},
        {"a debug input override", {.debug_override = 1}, true},
        {"a pad state the debug server injected this frame", {.debug_injected = 1}, false},
        {"a local mouse policy", {.mouse_policy = 1}, false},
        {"a mod controller source", {.source = 1}, false},
        {"a mod controller policy", {.controller_policy = 1}, false},
        {"a mode a mod forces", {.mode_override = 1}, false},
    };
    for (const auto &c : cases) {
        PSXModDigitalPadReader reader = armed_reader();
        uint32_t mask = 0xBEEF;
        // Set only after the reader is armed, because arming would be refused as well.
        own(c.owners);
        EXPECT_EQ(psx_mod_read_digital_pad(0, &reader, 0, &mask), 0) << c.what;
        EXPECT_EQ(reader.valid, 0u) << c.what << ": the reader is cleared";
        // The size survives the clearing, so the same reader can be armed again.
        EXPECT_EQ(reader.size, sizeof reader) << c.what;
        EXPECT_EQ(mask, 0xBEEFu) << c.what;
        uint8_t sticks[4] = {1, 2, 3, 4};
        EXPECT_EQ(psx_mod_read_local_pad_sticks(0, sticks), c.sticks_refused ? 0 : 1) << c.what;
        // The bytes are centred in both outcomes, here because no key moves a stick; only the
        // return value tells a refusal from a stick at rest.
        EXPECT_EQ(std::vector<uint8_t>(sticks, sticks + 4), std::vector<uint8_t>(4, 0x80)) << c.what;
        // Without this the next row could not arm its reader.
        own({});
    }
}

TEST_F(ModReaders, DigitalReaderOverThePort)
{
    PSXModDigitalPadReader reader = armed_reader();
    uint32_t mask = 0;
    // The port word is active-low, but the mask read back has a set bit for each held button.
    sio_set_pad_state_slot(0, 0xFFFF & ~0x0008); // start held
    // A second read in the arming frame would repeat the old mask, so the new state needs the next
    // frame.
    ++s_frame_count;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &reader, 0, &mask), 1);
    EXPECT_EQ(mask, 0x0008u);

    EXPECT_EQ(psx_mod_read_digital_pad(1, &reader, 0, &mask), 0) << "port 2";
    reader = armed_reader();
    sio_set_pad_type(0, SIO_PAD_ANALOG, 128, 128, 128, 128);
    EXPECT_EQ(psx_mod_read_digital_pad(0, &reader, 0, &mask), 0) << "an analog pad has no digital view";
    EXPECT_EQ(reader.valid, 0u);

    // armed_reader checks that arming works, which needs the digital type back.
    sio_set_pad_type(0, SIO_PAD_DIGITAL, 128, 128, 128, 128);
    PSXModDigitalPadReader wrong = armed_reader();
    wrong.size = 148;
    const PSXModDigitalPadReader before = wrong;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &wrong, 0, &mask), 0);
    EXPECT_EQ(std::memcmp(&wrong, &before, sizeof wrong), 0) << "a reader of another size is left alone";
    EXPECT_EQ(psx_mod_read_digital_pad(0, nullptr, 0, &mask), 0);
    EXPECT_EQ(psx_mod_read_digital_pad(0, &reader, 0, nullptr), 0);
}

TEST_F(ModReaders, StickReaderOfEachPlayer)
{
    // Every row must leave four centred bytes, refused or not, so a caller that ignores the result
    // still gets a neutral stick.
    const struct {
        const char *what;
        int port, mode;
        bool headless;
        int result;
    } cases[] = {
        {"a keyboard player", 0, 1, false, 1},
        {"port 2", 1, 1, false, 0},
        {"a gamepad player without a pad", 0, 2, false, 0},
        {"no controller", 0, 0, false, 0},
        {"a headless run", 0, 1, true, 0},
    };
    for (const auto &c : cases) {
        g_players[0].mode = c.mode;
        g_headless = c.headless;
        uint8_t sticks[4] = {1, 2, 3, 4};
        EXPECT_EQ(psx_mod_read_local_pad_sticks(c.port, sticks), c.result) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(sticks, sticks + 4), std::vector<uint8_t>(4, 0x80)) << c.what;
    }
    // A global switch, so it is put back by hand before the last check and the tests that follow.
    g_headless = false;
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, nullptr), 0);
}

TEST_F(ModReaders, LocalMouseLiveness)
{
    // The argument is the debug override word: -1 is none, and any word, even 0, takes the port
    // away from the mouse.
    EXPECT_TRUE(local_mouse_live(-1));
    EXPECT_FALSE(local_mouse_live(0)) << "the debug server drives port 1";
    s_owners.savestate_menu = 1;
    EXPECT_FALSE(local_mouse_live(-1));
    s_owners = {};
    g_headless = true;
    EXPECT_FALSE(local_mouse_live(-1));
    g_headless = false;
}

TEST_F(ModReaders, EveryConnectedGamepadDrivesTheSticks)
{
    // Declared before the pads, so SDL is shut down only after both of them are gone.
    input_test::SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok()) << SDL_GetError();
    input_test::VirtualGamepad first("First Test Pad");
    input_test::VirtualGamepad second("Second Test Pad");
    first.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    first.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    second.axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    input_test::VirtualGamepad::update();
    uint8_t sticks[4] = {1, 2, 3, 4};
    dev_any_controller_sticks(sticks);
    // The first pad gives 255 128 for the left stick and 128 255 for the right. The second pad's
    // left stick is at rest and changes nothing, but its right stick is moved and writes both of
    // its axes, 0 128, replacing the 255 too.
    EXPECT_EQ(std::vector<uint8_t>(sticks, sticks + 4), (std::vector<uint8_t>{255, 128, 0, 128}))
        << "a stick at rest leaves the bytes; a later gamepad's stick wins";
    close_player(g_players[0]);
    // Reading the sticks opened the pads and left them open. SDL finds a controller by instance id
    // only while it is open, so this closes just those.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_GameController *pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i)))
            SDL_GameControllerClose(pad);
}

} // namespace
