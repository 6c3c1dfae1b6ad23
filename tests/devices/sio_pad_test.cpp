// The controller on port 1: the byte sequences of polls, configuration
// mode, mode switch and lock, rumble map, the JogCon report and the
// NeGcon, kind requests, and the host's setters and getters.
#include "sio_test_support.h"

using namespace sio_test;

namespace {

// A clear bit is a pressed button: here bit 15 is pressed and bit 0 is not. The pad sends the low
// byte first, so polls show 0xC3 and then 0x5A.
constexpr uint16_t kButtons = 0x5AC3; // active low

// Tests send raw command bytes to port 0 and compare the answers and ACKs, mixing in the host's
// setters to change kind, buttons or sticks between exchanges. Pad state carries over from one
// exchange to the next, so configuration mode has to be entered, used and left in separate
// exchanges. Set-up gives a connected pad with a known button word and four different axis values,
// so that a swapped byte shows.
class SioPad : public SioTest {
protected:
    void SetUp() override
    {
        SioTest::SetUp();
        sio_connect_pad(0);
        sio_set_pad_state(kButtons);
        // The order is left X, left Y, right X, right Y. The analog report puts the right stick
        // first, so it reads 0x33, 0x44, 0x11, 0x22.
        sio_set_pad_sticks(0, 0x11, 0x22, 0x33, 0x44);
    }

    // The answer and the ACK list need one entry per sent byte. Both are compared, because a
    // device can send the right byte and still fail to ask for the next.
    static void expect_exchange(const Bytes &sent, const Bytes &answer, const std::vector<bool> &acks,
                                const char *what)
    {
        const Exchange e = exchange(0, sent);
        EXPECT_EQ(e.replies, answer) << what;
        EXPECT_EQ(e.acks, acks) << what;
    }

    // The second reply is the identity; the first, 0xFF, answers the address byte. This is a real
    // exchange, cut off after two bytes, so its address byte also applies a kind request that is
    // waiting.
    static uint8_t identity() { return replies(0, {0x01, 0x42})[1]; }
};

// For a five-byte digital exchange: the last byte has no ACK because the pad has nothing more to
// send.
const std::vector<bool> kAckAllButLast4 = {true, true, true, true, false};

TEST_F(SioPad, PollsOfEachKind)
{
    struct Case {
        const char *what;
        int kind;
        Bytes answer;
    } cases[] = {
        {"digital", SIO_PAD_DIGITAL, {0xFF, 0x41, 0x5A, 0xC3, 0x5A}},
        {"analog: right X, right Y, left X, left Y", SIO_PAD_ANALOG,
         {0xFF, 0x73, 0x5A, 0xC3, 0x5A, 0x33, 0x44, 0x11, 0x22}},
        {"NeGcon: twist, I, II, L", SIO_PAD_NEGCON, {0xFF, 0x23, 0x5A, 0xC3, 0x5A, 0x11, 0x66, 0x77, 0x88}},
    };
    for (const Case &c : cases) {
        sio_set_pad_type(0, c.kind, 0x11, 0x22, 0x33, 0x44);
        sio_set_pad_negcon(0, 0x66, 0x77, 0x88);
        Bytes sent = {0x01, 0x42};
        // The exchange is as long as the answer. The identity's low digit gives the number of byte
        // pairs after 0x5A: 0x41 means 3 + 2 * 1 = 5 bytes, 0x73 and 0x23 mean 3 + 2 * 3 = 9.
        sent.resize(c.answer.size(), 0);
        std::vector<bool> acks(c.answer.size(), true);
        acks.back() = false;
        expect_exchange(sent, c.answer, acks, c.what);
    }
}

TEST_F(SioPad, UnpluggedPadAndPortTwoDoNotAnswer)
{
    EXPECT_EQ(exchange(1, {0x01}).acks, std::vector<bool>{false}) << "port 2 carries no pad";
    EXPECT_EQ(replies(1, {0x01, 0x42}), (Bytes{0xFF, 0xFF}));
    sio_set_pad_connected(0, 0);
    const Exchange e = exchange(0, {0x01, 0x42});
    EXPECT_EQ(e.replies, (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(e.acks, (std::vector<bool>{false, false}));
}

TEST_F(SioPad, ConfigurationModeModeSwitchAndLock)
{
    // The 0x01 in the fourth byte asks for configuration mode. It changes nothing in this
    // exchange; the identity becomes 0xF3 from the next one on.
    expect_exchange({0x01, 0x43, 0x00, 0x01, 0x00}, {0xFF, 0x41, 0x5A, 0xC3, 0x5A}, kAckAllButLast4,
                    "entering answers as a poll");
    EXPECT_EQ(sio_pad_in_config(), 1);
    EXPECT_EQ(identity(), 0xF3u);

    // The fourth byte, 0x01, selects analog and the fifth, 0x03, locks the mode.
    replies(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);

    // Leaving takes nine bytes where entering took five, because the pad now answers with identity
    // 0xF3 and three byte pairs.
    expect_exchange({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0},
                    {true, true, true, true, true, true, true, true, false}, "leaving");
    EXPECT_EQ(sio_pad_in_config(), 0);
    // The analog kind chosen inside configuration mode shows in the identity only now, since 0xF3
    // covered it until the pad left.
    EXPECT_EQ(identity(), 0x73u);
}

TEST_F(SioPad, ConfigurationCommandAnswers)
{
    // Configuration mode lasts across exchanges, so this one entry serves both loops below.
    replies(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    struct Case {
        uint8_t cmd;
        Bytes answer;
    } cases[] = {
        {0x45, {0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}},
        {0x46, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {0x47, {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {0x4C, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
        {0x4D, {0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x4F, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        Bytes sent = {0x01, c.cmd, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const Bytes r = replies(0, sent);
        // Skips the 0xFF that answers the address byte, which leaves the identity, 0x5A and six
        // bytes.
        EXPECT_EQ(Bytes(r.begin() + 1, r.end()), c.answer) << std::hex << int(c.cmd);
    }
    // Command bytes that are refused even in configuration mode: the answer is 0xFF and the
    // missing ACK ends the exchange.
    for (uint8_t cmd : {0x40, 0x41, 0x48, 0x4B, 0x4E, 0x50}) {
        const Exchange e = exchange(0, {0x01, cmd, 0x00});
        EXPECT_EQ(e.replies[1], 0xFFu) << std::hex << int(cmd);
        EXPECT_FALSE(e.acks[1]) << std::hex << int(cmd);
    }
}

TEST_F(SioPad, OutsideConfigurationModeOnlyPollAndConfigAnswer)
{
    const Exchange e = exchange(0, {0x01, 0x45, 0x00});
    EXPECT_EQ(e.replies[1], 0xFFu);
    EXPECT_FALSE(e.acks[1]);
}

TEST_F(SioPad, LockKeepsARequestPendingUnlessItCrossesNegcon)
{
    // A lock can only be set from configuration mode, so the preparation is three exchanges:
    // enter, choose analog with the lock, leave.
    sio_set_pad_type(0, SIO_PAD_ANALOG, 0x80, 0x80, 0x80, 0x80);
    replies(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    replies(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
    replies(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    ASSERT_EQ(sio_get_pad_mode_locked(0), 1);

    sio_request_pad_type(0, SIO_PAD_DIGITAL);
    EXPECT_EQ(identity(), 0x73u) << "locked: stays analog";
    // Asked twice, because each address byte is a chance for the waiting request to take effect.
    EXPECT_EQ(identity(), 0x73u);
    sio_request_pad_type(0, SIO_PAD_NEGCON);
    EXPECT_EQ(identity(), 0x23u) << "into NeGcon goes through the lock";
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0) << "and clears it";
}

TEST_F(SioPad, RequestWaitsForTheNextAddressAndConfigurationMode)
{
    select(0);
    send(0x01);
    // The request arrives after the address byte, so this exchange goes on as digital and the
    // change comes with the next address.
    sio_request_pad_type(0, SIO_PAD_ANALOG);
    EXPECT_EQ(send(0x42), 0x41u) << "the exchange under way keeps its kind";
    deselect();
    EXPECT_EQ(identity(), 0x73u);
    replies(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    // The pad is analog at this point, so a fall back to digital can be seen once the request is
    // applied.
    sio_request_pad_type(0, 7); // above 3: digital
    EXPECT_EQ(identity(), 0xF3u);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG) << "configuration mode holds the request";
    replies(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(identity(), 0x41u);
}

TEST_F(SioPad, RumbleMapDrivesTheMotors)
{
    replies(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    // The fourth byte maps poll parameter 0 to the small motor and the fifth maps parameter 1 to
    // the large one; 0xFF leaves an entry unused.
    replies(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    replies(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    // Parameters 0 and 1 are the fourth and fifth bytes of a poll, so 0x40 goes to the small motor
    // and 0xC0 to the large one.
    replies(0, {0x01, 0x42, 0x00, 0x40, 0xC0});
    uint8_t small = 0, large = 0;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x40);
    EXPECT_EQ(small, 0x40u);
    EXPECT_EQ(large, 0xC0u);
    EXPECT_EQ(sio_get_pad_rumble(1, &small, &large), 0) << "other slots: neutral";
    // The variable held 0xC0 before the call, so the getter writes its outputs for other slots
    // too.
    EXPECT_EQ(large, 0u);
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0) << "unplugging stops the motors";
}

TEST_F(SioPad, NegconEndsOnAnythingButPoll)
{
    sio_set_pad_type(0, SIO_PAD_NEGCON, 0x80, 0x80, 0x80, 0x80);
    const Exchange e = exchange(0, {0x01, 0x43, 0x00});
    // The identity 0x23 still goes out, because it is sent while the command byte comes in. Only
    // then does the pad know the command, so it withholds the ACK and the following byte reads
    // 0xFF.
    EXPECT_EQ(e.replies, (Bytes{0xFF, 0x23, 0xFF}));
    EXPECT_EQ(e.acks, (std::vector<bool>{true, false, false}));
}

TEST_F(SioPad, PadWithoutConfigurationRefusesIt)
{
    // The two kinds refuse 0x43 differently: a digital pad still sends its identity, an analog one
    // answers 0xFF.
    sio_set_pad_config_capable(0, 0);
    EXPECT_EQ(exchange(0, {0x01, 0x43, 0x00}).replies[1], 0x41u) << "digital: its identity";
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(exchange(0, {0x01, 0x43, 0x00}).replies[1], 0xFFu);
}

TEST_F(SioPad, LegacyConfigurationAnswers)
{
    sio_set_legacy_cfg(1);
    // The answer has the form of configuration mode from the first command on, without the pad
    // being in that mode.
    EXPECT_EQ(replies(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0}),
              (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sio_pad_in_config(), 0) << "legacy: the parameter does nothing";
    EXPECT_EQ(identity(), 0x41u);
    // Answered without entering first, unlike in the default mode, where 0x45 is refused outside
    // configuration.
    EXPECT_EQ(replies(0, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}),
              (Bytes{0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}));
    EXPECT_EQ(replies(0, {0x01, 0x4F, 0x00})[1], 0xFFu);
}

TEST_F(SioPad, JogconReportTurnAndForceFeedback)
{
    // The steering value is the distance from the centre 0x80: 0x90 gives 16, sent low byte first
    // as 0x10, 0x00.
    sio_set_pad_type(0, SIO_PAD_JOGCON, 0x90, 0x80, 0x80, 0x80);
    Bytes r = replies(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(r, (Bytes{0xFF, 0xE3, 0x5A, 0xC3, 0x5A, 0x10, 0x00, 0x01, 0x00})) << "right of the last report";
    sio_set_pad_sticks(0, 0x70, 0x80, 0x80, 0x80);
    // 0x70 - 0x80 = -16, which is 0xFFF0 in 16 bits and goes out as 0xF0, 0xFF. Going from 16 to
    // -16 is a turn to the left.
    r = replies(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(r[5], 0xF0u);
    EXPECT_EQ(r[6], 0xFFu) << "steering -16";
    EXPECT_EQ(r[7], 0x02u) << "left of the last report";
    // The turn is measured from one report to the next, so a second poll with the wheel unmoved
    // gives 0.
    r = replies(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(r[7], 0x00u) << "unchanged";

    // The rumble map's entry 0 sends a poll parameter as force feedback.
    replies(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    replies(0, {0x01, 0x4D, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    replies(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    // 0x37 splits into command 3 in the high digit and strength 7 in the low digit.
    replies(0, {0x01, 0x42, 0x00, 0x37, 0, 0, 0, 0, 0});
    uint8_t command = 0, strength = 0;
    EXPECT_EQ(sio_get_pad_jogcon_motor(0, &command, &strength), 3);
    EXPECT_EQ(strength, 7u);
    // The command sits in the high digit and the turn in the low one: 3 and 0 give 0x30, as the
    // wheel has not moved.
    EXPECT_EQ(replies(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0})[7], 0x30u) << "the command in the report";
}

TEST_F(SioPad, JogconConfigurationParameters)
{
    sio_set_pad_type(0, SIO_PAD_JOGCON, 0x80, 0x80, 0x80, 0x80);
    replies(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    struct Case {
        // The parameter is sent as the fourth byte. For 0x46, 0x47 and 0x4C it picks one of two
        // answers, so each is tried with 1 and 0.
        uint8_t cmd, param;
        Bytes answer;
    } cases[] = {
        {0x45, 0x00, {0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}},
        {0x46, 0x01, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x01, 0x01, 0x14}},
        {0x46, 0x00, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {0x47, 0x01, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x47, 0x00, {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {0x4C, 0x01, {0xF3, 0x5A, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}},
        {0x4C, 0x00, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        const Bytes r = replies(0, {0x01, c.cmd, 0x00, c.param, 0, 0, 0, 0, 0});
        EXPECT_EQ(Bytes(r.begin() + 1, r.end()), c.answer) << std::hex << int(c.cmd) << " " << int(c.param);
    }
}

TEST_F(SioPad, HostGettersAnswerNeutrallyForOtherSlots)
{
    sio_set_pad_state_slot(1, 0x0000); // ignored
    EXPECT_EQ(sio_get_pad_buttons(), kButtons);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), kButtons);
    // Buttons are active low, so the neutral answer is all ones: nothing pressed.
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFFu);
    uint8_t axes[4] = {};
    sio_get_pad_sticks(1, axes);
    EXPECT_EQ(axes[0], 0x80u);
    sio_get_pad_sticks(0, axes);
    EXPECT_EQ(axes[3], 0x44u);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    sio_set_pad_negcon(0, 1, 2, 3);
    SioPadNegcon n{};
    sio_get_pad_negcon(0, &n);
    EXPECT_EQ(n.i_ii, 0x0201u);
    EXPECT_EQ(n.l, 3u);
    sio_get_pad_negcon(1, &n);
    // The structure still held slot 0's values, so the 0 was written by this call.
    EXPECT_EQ(n.i_ii, 0u);
    EXPECT_EQ(sio_get_multitap(), 0);
    EXPECT_EQ(sio_pad_on_multitap(0), 0);
}

TEST_F(SioPad, HistoryCountsNewPressesAndResetsOnKindAndConnection)
{
    SioPadHistory h{};
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    // The generation tells a reader that the counts were restarted; button changes alone must
    // leave it as it is.
    const uint32_t generation = h.generation;
    sio_set_pad_state(0xFFFF);
    sio_set_pad_state(0xFFFE); // bit 0 pressed
    sio_set_pad_state(0xFFFE); // held: not new
    sio_set_pad_state(0xFFFF);
    sio_set_pad_state(0x7FFE); // bits 0 and 15
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    // The complement of 0x7FFE is 0x8001. Bit 0 went down twice with a release in between, and the
    // repeated 0xFFFE added nothing.
    EXPECT_EQ(h.pressed, 0x8001u);
    EXPECT_EQ(h.presses[0], 2u);
    EXPECT_EQ(h.presses[15], 2u) << "once more: pressed in the set-up's button word";
    EXPECT_EQ(h.generation, generation);

    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_resolved_digital_pad(0, &h), 0) << "no pad";
    sio_set_pad_connected(0, 1);
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    // One step for the unplugging and one for the plugging in. The restart clears the counts but
    // keeps the buttons that are down, without counting them as new presses.
    EXPECT_EQ(h.generation, generation + 2) << "unplugged and plugged in";
    EXPECT_EQ(h.presses[0], 0u);
    EXPECT_EQ(h.pressed, 0x8001u) << "taken from the button word";

    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(sio_get_resolved_digital_pad(0, &h), 0) << "not a digital pad";
    sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    // Two more steps, one for the change to analog and one for the change back.
    EXPECT_EQ(h.generation, generation + 4);
}

TEST_F(SioPad, NetplayCanonicalPad)
{
    // Kind, axes and connection are all moved away from the canonical state first, so each check
    // below depends on the call. The set-up has already left buttons pressed.
    sio_set_pad_type(0, SIO_PAD_JOGCON, 1, 2, 3, 4);
    sio_set_pad_connected(0, 0);
    sio_netplay_canonicalize_session_pads();
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_DIGITAL);
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFFu);
    SioPadHistory h{};
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    EXPECT_EQ(h.pressed, 0u);
    EXPECT_EQ(identity(), 0x41u);
}

// Runs without the fixture, since the settings need neither a connected pad nor an exchange.
TEST(SioPadSettings, SwitchesAreStoredAsZeroOrOne)
{
    struct Case {
        int value, stored;
    } cases[] = {{1, 1}, {0, 0}, {7, 1}, {-2, 1}, {0, 0}};
    for (const Case &c : cases) {
        // The multitap setter also returns what it stored; the legacy setter does not, so its
        // value is read back with the getter.
        EXPECT_EQ(sio_set_multitap_analog(c.value), c.stored) << c.value;
        EXPECT_EQ(sio_get_multitap_analog(), c.stored) << c.value;
        sio_set_legacy_cfg(c.value);
        EXPECT_EQ(sio_get_legacy_cfg(), c.stored) << c.value;
        EXPECT_EQ(sio_pad_in_config(), 0) << "setting it leaves configuration mode";
    }
    sio_set_legacy_cfg(0);
}

} // namespace
