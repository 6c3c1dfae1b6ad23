// What pad sampling asks of the serial port, recorded by a fake port: fixed
// override words on port 1 (with the mode a controller policy chooses), the
// port-2 override, PSX_HOLD_PADS, pad frames applied to the port, a mod
// source releasing or driving the port, and the canonical form of netplay
// pad frames.
#include "input_fixture.h"
#include "scoped_env.h"

#include "devices/sio/sio_pad.h"
#include "host/input/pad_sampling.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using input_test::InputTest;
using test_support::ScopedEnv;
using Calls = std::vector<std::string>;

// Bits of the active-low pad word: a press clears its bit, so the tests write 0xFFFF & ~kUp for up
// held.
constexpr uint16_t kUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080, kCross = 0x4000;

// ---- The fake serial port ----
struct FakePort {
    // Calls in the order they were made. Tests compare the whole list, so a changed order fails as
    // surely as a missing call.
    Calls calls;
    bool connected[2] = {};
    // All bits set means no button is held.
    uint16_t buttons[2] = {0xFFFF, 0xFFFF};
    bool multitap = false, multitap_analog = false;
};
// At file level because the hooks are plain function pointers and cannot carry a port of their
// own.
FakePort s_port;

void note(std::string call)
{
    s_port.calls.push_back(std::move(call));
}

std::string hex4(unsigned v)
{
    // The mask limits the text to four digits, so it fits with its terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v & 0xFFFF);
    return text;
}

std::string bytes(std::initializer_list<unsigned> values)
{
    // Each value brings its own leading space, so the result can follow a slot number directly:
    // {10, 20} gives " 10 20".
    std::string out;
    for (unsigned v : values)
        out += " " + std::to_string(v);
    return out;
}

// The setters log their call, while the queries at the end only answer from s_port and leave no
// trace. A test's expected list therefore holds just what was changed on the port.
const PadSioHooks kRecorder = {
    .set_buttons =
        [](int slot, uint16_t b) {
            // The slot is cut to its low bit to stay inside the two-entry arrays, but the log
            // keeps the full number.
            s_port.buttons[slot & 1] = b;
            note("buttons " + std::to_string(slot) + " " + hex4(b));
        },
    .set_sticks = [](int slot, uint8_t a, uint8_t b, uint8_t c,
                     uint8_t d) { note("sticks " + std::to_string(slot) + bytes({a, b, c, d})); },
    .set_negcon = [](int slot, uint8_t i, uint8_t ii,
                     uint8_t l) { note("negcon " + std::to_string(slot) + bytes({i, ii, l})); },
    .request_type = [](int slot, int type) { note("type " + std::to_string(slot) + " " + std::to_string(type)); },
    .set_type = [](int slot, int type, uint8_t a, uint8_t b, uint8_t c,
                   uint8_t d) { note("set_type " + std::to_string(slot) + bytes({unsigned(type), a, b, c, d})); },
    .set_config_capable = [](int slot,
                             int on) { note("capable " + std::to_string(slot) + " " + std::to_string(on)); },
    .set_connected =
        [](int slot, int on) {
            s_port.connected[slot & 1] = on != 0;
            note("connected " + std::to_string(slot) + " " + std::to_string(on));
        },
    .connected = [](int slot) { return s_port.connected[slot & 1] ? 1 : 0; },
    .on_multitap = [](int) { return s_port.multitap ? 1 : 0; },
    .multitap_analog = [] { return s_port.multitap_analog ? 1 : 0; },
    .buttons = [](int slot) { return s_port.buttons[slot & 1]; },
};

// ---- A controller policy that records what it was asked ----
struct PolicyLog {
    uint32_t answer = 1;
    std::vector<PsxControllerPolicyQuery> queries;
};
PolicyLog s_policy;

uint32_t recorded_policy(const PsxControllerPolicyQuery *q)
{
    // The query is copied, because the tests look at it long after the call has returned.
    s_policy.queries.push_back(*q);
    return s_policy.answer;
}

void register_policy(uint32_t answer, int initial_mode = 1, int capable = 1)
{
    // Registering also empties the query log. The policy goes to index 0, player 1; answers and
    // initial modes use the numbers of pad_mode, 1 for analog and 2 for digital.
    s_policy = {answer, {}};
    g_mod_controller_policy[0] = {recorded_policy, initial_mode, capable};
}

// What the self-check was told of the pad.
struct NotedPad {
    // Goes up by one with every report, so a test can tell one sample from two with equal
    // contents.
    int count = 0;
    uint16_t buttons = 0;
    std::array<uint8_t, 4> axes{};
    int type = -1;
};
NotedPad s_noted;
// The word the mash hook hands out; a negative value makes the hook report that it has none.
int s_mash = -1;

class PadOverrides : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // All recorded state is cleared before the hooks go in, since it lives at file level and
        // would otherwise carry over from the previous test.
        s_port = {};
        s_policy = {};
        s_noted = {};
        s_mash = -1;
        pad_sio_hooks_install(&kRecorder);
        PadInputHooks hooks{};
        hooks.selfcheck_note_pad = [](int, uint16_t b, const uint8_t *axes, int type) {
            s_noted = {s_noted.count + 1, b, {axes[0], axes[1], axes[2], axes[3]}, type};
        };
        hooks.selfcheck_mash_override = [](int *word) {
            if (s_mash < 0)
                return 0;
            *word = s_mash;
            return 1;
        };
        pad_input_hooks_install(&hooks);
    }

    // Hands over the log and leaves it empty, so each step of a test is compared with its own
    // calls only. The connected flags and button words of the port stay as they are.
    static Calls take_calls() { return std::exchange(s_port.calls, {}); }
};

TEST_F(PadOverrides, AnOverrideWordOnPortOne)
{
    // Each word goes out as buttons, then sticks, then type. The mode decides whether the d-pad
    // also moves the left stick: right gives 255, up gives 0, and right wins over left. The wheel
    // flag decides only the type: the wheel row with an analog policy gets a moved stick and still
    // asks for type 2, while the digital wheel keeps centred sticks.
    const struct {
        const char *what;
        int device, pad_mode;
        bool wheel, any_input;
        uint32_t policy; // 0: none registered
        int word;
        Calls calls;
    } cases[] = {
        {"analog: right and left together give right", 1, 1, false, false, 0, 0xFFFF & ~kRight & ~kLeft,
         {"buttons 0 ff5f", "sticks 0 255 128 128 128", "type 0 1"}},
        {"analog: up and left", 2, 1, false, false, 0, 0xFFFF & ~kUp & ~kLeft,
         {"buttons 0 ff6f", "sticks 0 0 0 128 128", "type 0 1"}},
        {"analog: down and cross", 1, 1, false, false, 0, 0xFFFF & ~kDown & ~kCross,
         {"buttons 0 bfbf", "sticks 0 128 255 128 128", "type 0 1"}},
        {"digital: the d-pad leaves the sticks centred", 1, 2, false, false, 0, 0xFFFF & ~kRight,
         {"buttons 0 ffdf", "sticks 0 128 128 128 128", "type 0 0"}},
        {"a digital wheel is a wheel", 2, 2, true, false, 0, 0xFFFF & ~kRight,
         {"buttons 0 ffdf", "sticks 0 128 128 128 128", "type 0 2"}},
        {"no device: the player's pad mode", 0, 2, false, false, 0, 0xFFFF & ~kLeft,
         {"buttons 0 ff7f", "sticks 0 128 128 128 128", "type 0 0"}},
        {"no device with any input: analog", 0, 2, false, true, 0, 0xFFFF & ~kLeft,
         {"buttons 0 ff7f", "sticks 0 0 128 128 128", "type 0 1"}},
        {"a policy makes an analog player digital", 1, 1, false, false, 2, 0xFFFF & ~kRight,
         {"buttons 0 ffdf", "sticks 0 128 128 128 128", "type 0 0"}},
        {"a policy makes a digital player analog", 1, 2, false, false, 1, 0xFFFF & ~kRight,
         {"buttons 0 ffdf", "sticks 0 255 128 128 128", "type 0 1"}},
        {"a wheel stays a wheel whatever the policy answers", 2, 2, true, false, 1, 0xFFFF & ~kDown,
         {"buttons 0 ffbf", "sticks 0 128 255 128 128", "type 0 2"}},
        {"an invalid answer keeps the mode", 1, 2, false, false, 3, 0xFFFF & ~kRight,
         {"buttons 0 ffdf", "sticks 0 128 128 128 128", "type 0 0"}},
    };
    for (const auto &c : cases) {
        // Set anew for each row and undone when the row ends, so the any-input row does not affect
        // the rows after it.
        ScopedEnv env("PSX_DEV_INPUT", c.any_input ? "1" : nullptr);
        g_players[0].mode = c.device;
        g_players[0].pad_mode = c.pad_mode;
        g_players[0].is_wheel = c.wheel;
        // Drops the policy of the previous row; rows with policy 0 must run without one.
        g_mod_controller_policy[0] = {};
        if (c.policy)
            register_policy(c.policy);
        testing::internal::CaptureStderr();
        sample_pad_into_sio(c.word);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(take_calls(), c.calls) << c.what;
        // The self-check is told the word as given, before any stick value is made from it.
        EXPECT_EQ(s_noted.buttons, c.word) << c.what;
        EXPECT_EQ(err, c.policy == 3 ? "velmorant: mod controller policy returned invalid mode 3 (player 1)\n" : "")
            << c.what;
    }
}

TEST_F(PadOverrides, ThePolicyIsAskedAboutTheOverrideWord)
{
    g_players[0].mode = 1;
    g_players[0].pad_mode = 2;
    register_policy(1);
    sample_pad_into_sio(0xFFFF & ~kUp & ~kCross);
    sample_pad_into_sio(0xFFFF & ~kCross);
    ASSERT_EQ(s_policy.queries.size(), 2u);
    const PsxControllerPolicyQuery &q = s_policy.queries[0];
    // The query describes player 1 in slot 0 with the mode from the player's settings. Its axes
    // are still centred although up is held, so the policy is asked before the d-pad is turned
    // into stick movement.
    EXPECT_EQ(q.struct_size, 48u);
    EXPECT_EQ(q.player, 1u);
    EXPECT_EQ(q.slot, 0u);
    EXPECT_EQ(q.mode, 2u);
    EXPECT_EQ(q.requested_mode, 2u);
    EXPECT_EQ(q.stick_active, 0u);
    EXPECT_EQ(q.dpad_active, 1u);
    EXPECT_EQ(q.buttons, 0xFFFFu & ~kUp & ~kCross);
    EXPECT_EQ(std::vector<uint32_t>(q.axes, q.axes + 4), std::vector<uint32_t>(4, 0x80));
    EXPECT_EQ(s_policy.queries[1].dpad_active, 0u) << "cross is no d-pad input";
    // The player is set to digital; the policy's answer of 1 is what makes the reported type
    // analog.
    EXPECT_EQ(s_noted.type, SIO_PAD_ANALOG);
    EXPECT_EQ(s_noted.count, 2);
}

TEST_F(PadOverrides, TheSelfChecksMashWordStandsInForLiveInput)
{
    g_players[0].mode = 1;
    g_players[0].pad_mode = 2;
    s_mash = 0xFFFF & ~kCross;
    // -1 means no override word, and only then can the mash word take the place of the devices.
    sample_pad_into_sio(-1);
    EXPECT_EQ(take_calls(), (Calls{"buttons 0 bfff", "sticks 0 128 128 128 128", "type 0 0"}));
}

TEST_F(PadOverrides, PortTwoFollowsItsOverrideAndIsReleasedOnce)
{
    // The steps build on each other. The first word also sets up and connects the port; later
    // words send only buttons, because the fake port remembers that it is connected, even after
    // the release. Going back to -1 sends ffff once and then nothing. A word of 0 is a real
    // override with every button held, not a missing one.
    const struct {
        int word;
        Calls calls;
    } steps[] = {
        {-1, {}},
        {0xFFBF, {"set_type 1 0 128 128 128 128", "connected 1 1", "buttons 1 ffbf"}},
        {0xFFFE, {"buttons 1 fffe"}},
        {-1, {"buttons 1 ffff"}},
        {-1, {}},
        {0x0000, {"buttons 1 0000"}},
    };
    for (const auto &s : steps) {
        apply_input_override_port2(s.word);
        EXPECT_EQ(take_calls(), s.calls) << s.word;
    }
}

TEST_F(PadOverrides, HoldPadsFromTheEnvironment)
{
    // The value is one or two hexadecimal words in either case, separated by a comma. A trailing
    // comma is ignored, but an empty or unreadable first word gives no port at all. Port 2 is
    // connected along with its word, while port 1 only gets buttons.
    const struct {
        const char *value;
        int count;
        const char *banner;
        Calls calls;
    } cases[] = {
        {"bfff", 1, "velmorant: PSX_HOLD_PADS 1 port(s)\n", {"buttons 0 bfff"}},
        {"BFFF,7fff", 2, "velmorant: PSX_HOLD_PADS 2 port(s)\n",
         {"buttons 0 bfff", "connected 1 1", "buttons 1 7fff"}},
        {"bfff,", 1, "velmorant: PSX_HOLD_PADS 1 port(s)\n", {"buttons 0 bfff"}},
        {"zz", 0, "", {}},
        {",bfff", 0, "", {}},
        {"", 0, "", {}},
        {nullptr, 0, "", {}},
    };
    for (const auto &c : cases) {
        ScopedEnv env("PSX_HOLD_PADS", c.value);
        uint16_t words[2];
        EXPECT_EQ(env_pad_hold_parse(c.value, words), c.count) << (c.value ? c.value : "(unset)");
        testing::internal::CaptureStdout();
        // The banner comes again in each row with a new value and stays silent on the second call
        // with the same value, while the words are sent both times.
        env_pad_hold_apply();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.banner) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(take_calls(), c.calls) << (c.value ? c.value : "(unset)");
        testing::internal::CaptureStdout();
        env_pad_hold_apply();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the banner is printed once";
        EXPECT_EQ(take_calls(), c.calls) << "held again on every call";
    }
}

TEST_F(PadOverrides, AHeldWordWinsOverWhatTheDevicesReport)
{
    // Without the recorder the calls reach the real port, so the word can be read back from it.
    pad_sio_hooks_install(nullptr);
    ScopedEnv env("PSX_HOLD_PADS", "bfff");
    g_players[0].mode = 1;
    sio_set_pad_connected(0, 1);
    for (int word : {0xFFFF, 0x0000, 0xFFFF & ~kUp}) {
        // The order matters: sampling writes the override word first, and the hold then replaces
        // it. Both touch the same port state, and the last writer wins.
        sample_pad_into_sio(word);
        testing::internal::CaptureStdout();
        env_pad_hold_apply();
        // Only takes the banner off the output; its text is not checked here.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(sio_get_pad_buttons(), 0xBFFF) << word;
    }
}

TEST_F(PadOverrides, APadFrameOnThePort)
{
    const struct {
        const char *what;
        uint8_t type;
        bool digital_multitap;
        Calls calls;
    } cases[] = {
        {"analog", 1, false, {"buttons 0 fffe", "sticks 0 10 20 30 40", "negcon 0 0 0 0", "type 0 1"}},
        {"NeGcon: twist, then I, II and L", 3, false,
         {"buttons 0 fffe", "sticks 0 10 128 128 128", "negcon 0 30 40 20", "type 0 3"}},
        {"an unknown type is digital", 9, false,
         {"buttons 0 fffe", "sticks 0 10 20 30 40", "negcon 0 0 0 0", "type 0 0"}},
        {"behind a digital multitap", 1, true,
         {"capable 0 0", "buttons 0 fffe", "sticks 0 10 20 30 40", "negcon 0 0 0 0", "type 0 1"}},
    };
    for (const auto &c : cases) {
        s_port.multitap = c.digital_multitap;
        PsxNetPad pad;
        pad.buttons = 0xFFFE;
        pad.axes[0] = 10;
        pad.axes[1] = 20;
        pad.axes[2] = 30;
        pad.axes[3] = 40;
        pad.type = c.type;
        psx_pad_apply_to_sio(0, &pad);
        EXPECT_EQ(take_calls(), c.calls) << c.what;
        // Only port 0 takes a frame here, and a null frame is ignored rather than sent as a
        // neutral pad.
        psx_pad_apply_to_sio(1, &pad);
        psx_pad_apply_to_sio(0, nullptr);
        EXPECT_EQ(take_calls(), Calls{}) << "other ports and no frame";
    }
}

TEST_F(PadOverrides, AReleasedModSourceGivesThePortBack)
{
    // Connected follows the device, capable follows the mode: a digital pad is not config capable,
    // except for a wheel. In the policy row the callback would answer 1, analog, so type 0 shows
    // that the release uses the initial mode instead.
    const struct {
        const char *what;
        int device, pad_mode;
        bool wheel;
        int policy_mode; // 0: no policy
        Calls calls;
        uint8_t type;
    } cases[] = {
        {"analog keyboard player", 1, 1, false, 0, {"connected 0 1", "capable 0 1"}, 1},
        {"digital gamepad player", 2, 2, false, 0, {"connected 0 1", "capable 0 0"}, 0},
        {"digital wheel", 2, 2, true, 0, {"connected 0 1", "capable 0 1"}, 0},
        {"no device", 0, 1, false, 0, {"connected 0 0", "capable 0 1"}, 1},
        {"a policy presents its initial mode", 1, 1, false, 2, {"connected 0 1", "capable 0 0"}, 0},
    };
    for (const auto &c : cases) {
        g_players[0].mode = c.device;
        g_players[0].pad_mode = c.pad_mode;
        g_players[0].is_wheel = c.wheel;
        g_mod_controller_policy[0] = {};
        if (c.policy_mode)
            register_policy(1, c.policy_mode, 0);
        PsxNetPad pad;
        // Deliberately not neutral, so the checks below prove that the release writes over old
        // input with released buttons and centred axes.
        pad.buttons = 0x1234;
        pad.axes[0] = 7;
        pad_ext_source_release(nullptr, 0, &pad);
        EXPECT_EQ(take_calls(), c.calls) << c.what;
        EXPECT_EQ(pad.buttons, 0xFFFF) << c.what;
        EXPECT_EQ(pad.axes[0], 0x80) << c.what;
        EXPECT_EQ(pad.type, c.type) << c.what;
        EXPECT_EQ(pad.local, 1) << c.what;
    }
}

// A mod source that alone drives the port keeps the pad plugged in: the
// guest reads the source's input even when the player has no device.
TEST_F(PadOverrides, AModSourceAloneDrivesThePort)
{
    // The first axis is wider than a byte: 0x1FF is cut to 0xFF. The last field selects the pad
    // type, 1 for analog and 0 for digital.
    const PSXModControllerState state = {28, 0xBFFF, 0x1FF, 0x20, 0x30, 0x40, 1};
    PsxNetPad pad;
    pad_ext_source_resolve(nullptr, 0, &state, 0, &pad);
    EXPECT_EQ(pad.buttons, 0xBFFF);
    EXPECT_EQ((std::array<uint8_t, 4>{pad.axes[0], pad.axes[1], pad.axes[2], pad.axes[3]}),
              (std::array<uint8_t, 4>{0xFF, 0x20, 0x30, 0x40}))
        << "the low bytes of the axes";
    EXPECT_EQ(pad.type, SIO_PAD_ANALOG);
    // Input from a mod source is marked as not local, the opposite of what the release above
    // leaves.
    EXPECT_EQ(pad.local, 0);
    EXPECT_EQ(take_calls(), Calls{"connected 0 1"});
    const PSXModControllerState digital = {28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 0};
    pad_ext_source_resolve(nullptr, 0, &digital, 1, &pad);
    EXPECT_EQ(pad.type, SIO_PAD_DIGITAL);
}

TEST_F(PadOverrides, NetplayFramesInCanonicalForm)
{
    using Axes = std::array<uint8_t, 4>;
    // An axis at most 23 away from 128 snaps to it: 105 and 151 become 128, while 104 and 152
    // stay. NeGcon snaps only the first axis, since the other three are not sticks. Type 0 and
    // every type above 3 end up digital with all axes centred, whatever they held.
    const struct {
        const char *what;
        uint8_t type;
        Axes axes;
        uint8_t type_out;
        Axes axes_out;
    } cases[] = {
        {"analog: near the centre snaps", 1, {140, 152, 105, 104}, 1, {128, 152, 128, 104}},
        {"analog: the edges of the snap", 1, {151, 106, 0, 255}, 1, {128, 128, 0, 255}},
        {"JogCon snaps like analog", 2, {110, 150, 160, 100}, 2, {128, 128, 160, 100}},
        {"NeGcon: only the twist snaps", 3, {140, 140, 140, 140}, 3, {128, 140, 140, 140}},
        {"digital: centred", 0, {0, 255, 140, 1}, 0, {128, 128, 128, 128}},
        {"an unknown type becomes digital", 4, {0, 255, 140, 1}, 0, {128, 128, 128, 128}},
        {"255 becomes digital", 255, {140, 1, 2, 3}, 0, {128, 128, 128, 128}},
    };
    for (const auto &c : cases) {
        PsxNetPad pad;
        pad.buttons = 0x0F0F;
        std::copy(c.axes.begin(), c.axes.end(), pad.axes);
        pad.type = c.type;
        // Starts at 0 so that the 1 checked below must come from the call.
        pad.local = 0;
        psx_netplay_normalize_pad(&pad);
        EXPECT_EQ(pad.type, c.type_out) << c.what;
        EXPECT_EQ((Axes{pad.axes[0], pad.axes[1], pad.axes[2], pad.axes[3]}), c.axes_out) << c.what;
        EXPECT_EQ(pad.local, 1) << c.what;
        EXPECT_EQ(pad.buttons, 0x0F0F) << c.what;
    }
    // A null pad must simply be accepted.
    psx_netplay_normalize_pad(nullptr);
}

TEST_F(PadOverrides, TriggerBytes)
{
    // Negative values give 0. The rest is value * 255 / 32767, rounded to nearest: 64 gives 0.498
    // and so 0, 65 gives 0.506 and so 1, and 16384 gives 127.504 and so 128.
    const std::pair<int16_t, uint8_t> cases[] = {{-32768, 0}, {-1, 0},      {0, 0},     {1, 0},
                                                 {64, 0},     {65, 1},      {16384, 128}, {32766, 255},
                                                 {32767, 255}, {16383, 127}};
    for (const auto &[value, byte] : cases)
        EXPECT_EQ(pad_trigger_byte(value), byte) << value;
}

} // namespace
