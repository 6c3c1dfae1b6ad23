// The inert netplay and lobby facades of this build, and the start
// diagnostics that trace the pad's Start bit.
#include "host/netplay/netplay.h"
#include "scoped_env.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_pad.h"
#include "host/netplay/netplay_lobby.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

using test_support::ScopedEnv;

namespace {

// Collects the lines that end in a newline and drops an unterminated rest: "a\nb" gives just "a".
// The line counts checked below therefore also prove that the last log line is terminated.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

TEST(NetplayFacade, AnswersAsWithoutASession)
{
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    // -1 means no slot, because 0 is a usable slot number.
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    EXPECT_EQ(psx_netplay_local_port(), -1);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
    // Admission is granted without a session, unlike the queries in the loop below, which answer
    // 0.
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    // The same value that psx_netplay_config_defaults gives to delay.
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    EXPECT_EQ(psx_netplay_peer_seats(), 0);
    // The queries share one signature, so a further one that must answer 0 needs no more than its
    // name in this list.
    for (int (*query)(void) : {psx_netplay_active, psx_netplay_is_running, psx_netplay_is_host,
                               psx_netplay_is_resimulating, psx_netplay_needs_local_sample, psx_netplay_rollback_mode})
        EXPECT_EQ(query(), 0);
    PsxNetPad pad;
    // A marker value: the call has to return 0 and also leave the caller's pad as it was.
    pad.buttons = 0x1234;
    EXPECT_EQ(psx_netplay_sim_pad(0, &pad), 0);
    EXPECT_EQ(pad.buttons, 0x1234) << "no pad handed out";
    // Unlike psx_netplay_sim_pad, this call writes its output even when it returns 0. Button bits
    // are active low, so 0xFFFF means nothing is pressed, while the starting 0 would mean
    // everything is.
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);
    EXPECT_EQ(psx_netplay_live_pad_buttons(nullptr), 0);
}

TEST(NetplayFacade, DiagnosticTexts)
{
    char text[8] = "xxxxxxx";
    uint32_t tick = 7, lead = 7;
    // A size of 3 leaves room for two characters and the terminator, so the text is cut to "of".
    // The counters start at 7 to show that they are really zeroed.
    psx_netplay_admit_wait_info(text, 3, &tick, &lead);
    EXPECT_STREQ(text, "of");
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(lead, 0u);
    // With a size of 1 just the terminator fits. Null counters are allowed.
    psx_netplay_admit_wait_info(text, 1, nullptr, nullptr);
    EXPECT_STREQ(text, "");
    psx_netplay_link_diag(text, sizeof text);
    EXPECT_STREQ(text, "off");
    int32_t max_players = 5, players = 5;
    // The buffer already holds "off" from the call before; without this reset a snapshot that
    // writes nothing would pass.
    std::strcpy(text, "xx");
    EXPECT_EQ(psx_netplay_diag_snapshot(text, sizeof text, &max_players, &players), 0);
    EXPECT_STREQ(text, "off");
    EXPECT_EQ(max_players, 0);
    EXPECT_EQ(players, 0);
    EXPECT_EQ(psx_netplay_diag_snapshot(nullptr, 0, nullptr, nullptr), 0);
}

TEST(NetplayFacade, ReleasingPadsMakesThePadCanonical)
{
    // The pad state is shared by the whole process, so the test sets it up afresh here and resets
    // it at the end for the tests that follow.
    sio_init();
    // Connection, type and buttons are all moved away from their expected end values, so that the
    // three checks below can't pass unless the release changes each of them.
    sio_set_pad_connected(0, 0);
    sio_set_pad_type(0, SIO_PAD_ANALOG, 1, 2, 3, 4);
    sio_set_pad_state_slot(0, 0x0F0F);
    EXPECT_EQ(psx_netplay_release_pads(), 0);
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_DIGITAL);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    sio_init();
}

TEST(NetplayLobby, EndpointAndVersion)
{
    {
        // The blocks end one override before the next begins. An unset and an empty variable both
        // lead to the loopback default; other text is handed back unchanged, scheme and path
        // included.
        ScopedEnv unset("PSX_NET_LOBBY_URL", nullptr);
        EXPECT_STREQ(psx_lobby_default_url(), "ws://127.0.0.1:8765");
    }
    {
        ScopedEnv empty("PSX_NET_LOBBY_URL", "");
        EXPECT_STREQ(psx_lobby_default_url(), "ws://127.0.0.1:8765");
    }
    ScopedEnv set("PSX_NET_LOBBY_URL", "wss://lobby.example:9000/x");
    EXPECT_STREQ(psx_lobby_default_url(), "wss://lobby.example:9000/x");
    EXPECT_STREQ(psx_lobby_game_version(), "0.1.0");
    EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
}

TEST(NetplayLobby, SessionBiosIsAlwaysOpenBios)
{
    // Nine bytes are exactly "openbios" with its terminator, so the size of 8 tried first is one
    // too small.
    char text[9];
    std::memset(text, 'z', sizeof text);
    int32_t kind = 7;
    char message[16] = "old";
    EXPECT_EQ(psx_lobby_settle_session_bios(text, 8, &kind, message, sizeof message), -1);
    // The buffer has no terminator yet, so the length is given explicitly instead of reading it as
    // a C string.
    EXPECT_EQ(std::string(text, 8), "zzzzzzzz") << "an 8-byte buffer is left alone";
    EXPECT_EQ(kind, 7);
    EXPECT_STREQ(message, "old");
    // Success sets kind to 0, the kind that netplay_bios_token also turns into "openbios", and
    // clears the old message.
    EXPECT_EQ(psx_lobby_settle_session_bios(text, sizeof text, &kind, message, sizeof message), 0);
    EXPECT_STREQ(text, "openbios");
    EXPECT_EQ(kind, 0);
    EXPECT_STREQ(message, "");
    // The kind and message outputs may be left out, but the text buffer may not: the next call
    // fails despite its size of 64.
    EXPECT_EQ(psx_lobby_settle_session_bios(text, sizeof text, nullptr, nullptr, 0), 0);
    EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 64, &kind, message, sizeof message), -1);
}

TEST(NetplayLobby, SeatsRecordsAndRefusals)
{
    // Seats 0 to 7 are valid. Seat 64, the spectator slot base, is not a player seat.
    const std::pair<int, int> seats[] = {{-1, 0}, {0, 1}, {7, 1}, {8, 0}, {64, 0}};
    for (const auto &[seat, valid] : seats)
        EXPECT_EQ(psx_lobby_seat_valid(seat), valid) << seat;

    const PsxLobbyMatchCaps *caps = psx_lobby_match_caps();
    ASSERT_NE(caps, nullptr);
    // The same address on a second call means a shared record, so a caller must not free it. The
    // byte comparison below covers its fields without naming them.
    EXPECT_EQ(psx_lobby_match_caps(), caps) << "one record";
    const std::vector<unsigned char> zero(sizeof *caps, 0);
    EXPECT_EQ(std::memcmp(caps, zero.data(), sizeof *caps), 0);
    EXPECT_EQ(psx_lobby_bios_offer()->present, 0);
    EXPECT_EQ(psx_lobby_join_info()->valid, 0u);

    char text[64] = "old";
    EXPECT_EQ(psx_lobby_replay_room("room", text, sizeof text), -1);
    EXPECT_STREQ(text, "this build has no lobby client");
    // The refusal text is cut to the given size: 5 leaves "this" and the terminator.
    EXPECT_EQ(psx_lobby_ingest_record("{}", text, 5), -1);
    EXPECT_STREQ(text, "this");
    // The text is emptied although the key "a" exists, and the result is still 0, so 0 does not
    // prove that a value was found.
    EXPECT_EQ(psx_lobby_json_str("{\"a\":\"b\"}", "a", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "old");
    EXPECT_EQ(psx_lobby_mod_xfer_failed(text, sizeof text), 0);
    EXPECT_STREQ(text, "");

    EXPECT_EQ(psx_lobby_connect("ws://127.0.0.1:8765"), -1);
    EXPECT_EQ(psx_lobby_request_start(), -1);
    EXPECT_EQ(psx_lobby_connected(), 0);
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
    EXPECT_EQ(psx_lobby_ice_take_guest_agent(), nullptr);
    // EXPECT_STREQ tells null from an empty string, so these two must return real empty strings,
    // in contrast to the null pointer above.
    EXPECT_STREQ(psx_lobby_display_name(), "");
    EXPECT_STREQ(psx_lobby_player_id(), "");
}

TEST(StartDiagnostics, SwitchIsOnForOneExactly)
{
    // The whole value must be "1": no longer text, no surrounding space and no words. This is
    // stricter than PSX_NETPLAY, which takes "yes" as on.
    const std::pair<const char *, int> cases[] = {{"1", 1}, {"11", 0}, {"true", 0}, {" 1", 0}, {"", 0}, {"0", 0}};
    for (const auto &[value, on] : cases)
        EXPECT_EQ(psx_start_switch_on(value), on) << '"' << value << '"';
    EXPECT_EQ(psx_start_switch_on(nullptr), 0);

    ScopedEnv env;
    env.set("PSX_START_BISECT", "11").set("PSX_START_CONSUMER", "true").set("PSX_START_BISECT_SPIN", "1");
    // The capture starts before the switches are asked, because asking may already print a banner.
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    EXPECT_EQ(psx_start_consumer_enabled(), 0);
    // The spin switch answers for itself, even though the bisect switch is off.
    EXPECT_EQ(psx_start_bisect_spin_log(), 1);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);
    psx_start_bisect_log("offline", 1, 1, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no banner for the spin switch, no lines when off";
}

TEST(StartDiagnostics, BisectBannerOnceAndItsLines)
{
    ScopedEnv env("PSX_START_BISECT", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_bisect_enabled(), 1);
    // Asked twice, because the banner must appear on the first call alone; the line count of 3
    // below is one banner and two samples.
    EXPECT_EQ(psx_start_bisect_enabled(), 1);
    // The arguments appear in the line in this order, after the path. A debounce value of -1
    // prints as "na", and a tip_hold of 2 prints as 1. In the next call a null path prints as "?".
    psx_start_bisect_log("offline", 7, 1, 0, -1, 1, 0, 2, 0);
    psx_start_bisect_log(nullptr, 8, 0, 0, 0, 0, 1, 0, 1);
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "velmorant: start-bisect ON (PSX_START_BISECT=1 \u2014 every SDL/cap/stage/sio Start sample; "
                      "hold Start 1s offline + online; compare streams)");
    // A pattern is used because wall_ms changes from run to run; the banner above has no such part
    // and is compared exactly.
    EXPECT_TRUE(std::regex_match(out[1], std::regex("velmorant: start-bisect n=1 mode=offline path=offline "
                                                    "wall_ms=[0-9]+ sim=7 sdl=1 cap=0 deb=na sio=1 latch=0 "
                                                    "tip_hold=1 resim=0")))
        << out[1];
    EXPECT_TRUE(std::regex_match(out[2], std::regex("velmorant: start-bisect n=2 mode=offline path=\\? wall_ms=[0-9]+ "
                                                    "sim=8 sdl=0 cap=0 deb=0 sio=0 latch=1 tip_hold=0 resim=1")))
        << out[2];
}

TEST(StartDiagnostics, ConsumerEdges)
{
    ScopedEnv env("PSX_START_CONSUMER", "1");
    testing::internal::CaptureStderr();
    // The frame counter starts at 1 and goes up with each call; with the switch off it stayed at 0
    // in the test above.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    // Eight notes give five lines. The second repeats slot, sim and Start state and is dropped.
    // The fourth has the same sim as the third but clears bit 3, which is Start pressed, so it is
    // logged as a falling-arrow edge. Slot 1 has no earlier sample and shows "-" although Start is
    // down. Slots 2 and -1 are ignored.
    const struct {
        int slot;
        uint32_t sim;
        uint16_t buttons;
    } notes[] = {
        {0, 1, 0xFFFF}, {0, 1, 0xFFFF}, {0, 2, 0xFFFF}, {0, 2, 0xFFF7},
        {0, 3, 0xFFFF}, {1, 3, 0xFFF7}, {2, 3, 0xFFF7}, {-1, 3, 0xFFF7},
    };
    for (const auto &n : notes)
        psx_start_consumer_note(n.slot, n.sim, n.buttons);
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStderr());
    // These are patterns, so the parentheses and the plus sign of the banner need escaping.
    const char *expected[] = {
        "velmorant: start-consumer ON \\(PSX_START_CONSUMER=1 \u2014 per-sim Start bit at SIO apply; hold Start "
        "offline \\+ online; compare game-visible timelines\\)",
        "velmorant: start-consumer n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff wall_ms=[0-9]+ resim=0",
        "velmorant: start-consumer n=2 mode=offline sim=2 slot=0 start=0 edge=- buttons=ffff wall_ms=[0-9]+ resim=0",
        "velmorant: start-consumer n=3 mode=offline sim=2 slot=0 start=1 edge=\u2193 buttons=fff7 wall_ms=[0-9]+ "
        "resim=0",
        "velmorant: start-consumer n=4 mode=offline sim=3 slot=0 start=0 edge=\u2191 buttons=ffff wall_ms=[0-9]+ "
        "resim=0",
        "velmorant: start-consumer n=5 mode=offline sim=3 slot=1 start=1 edge=- buttons=fff7 wall_ms=[0-9]+ resim=0",
    };
    // Must stop the test on a mismatch: the loop indexes expected by the number of captured lines
    // and would read past its end.
    ASSERT_EQ(out.size(), std::size(expected));
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(std::regex_match(out[i], std::regex(expected[i]))) << out[i];
}

} // namespace
