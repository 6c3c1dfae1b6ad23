// Netplay rules and texts: the BIOS agreement and its refusal text, BIOS
// CRC texts, exit and start-failure texts, bind errors, the boot-mismatch
// time-out, the transport decision and the seat mapping.
#include "host/netplay/netplay_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two dumps that netplay_bios_describe_crc knows by model name, so the refusal text can be checked
// with a known and an unknown image.
constexpr uint32_t kScph1001 = 0x37157331u, kScph5501 = 0x8D8CB7E4u;

// present, OpenBIOS, dump, prefers OpenBIOS, CRC, prefers dump
PsxNetplayBiosOffer offer(int openbios, uint32_t crc, int prefers_openbios = 0, int prefers_dump = 0)
{
    // The dump flag follows from the CRC: offer(1, 0) is a seat with OpenBIOS and no dump. The
    // values go in by position, so a change in the order of the struct's fields changes their
    // meaning here.
    return {1, openbios, crc != 0, prefers_openbios, crc, prefers_dump};
}

TEST(NetplayTexts, BiosSettlement)
{
    // OpenBIOS and a matching dump are both filled in, so a seat that counted in spite of present
    // being 0 would produce agreement and fail the row.
    const PsxNetplayBiosOffer vacant = {0, 1, 1, 0, kScph1001, 0};
    // The expected values are kind, CRC, first and second seat. Kind 0 is OpenBIOS, 1 a shared
    // dump, 2 a refusal. A shared dump wins unless everyone has OpenBIOS, someone prefers it and
    // nobody insists on the dump. Without a shared dump, OpenBIOS needs everyone to have it. A
    // refusal names the two seats whose dumps differ, or the seat without a dump and -1: with
    // offers of no dump, SCPH-1001 and SCPH-5501 it stays at seat 0.
    const struct {
        const char *what;
        std::vector<PsxNetplayBiosOffer> offers;
        PsxNetplayBiosSettle expected;
    } cases[] = {
        {"same dump, all OpenBIOS, one prefers OpenBIOS", {offer(1, kScph1001, 1), offer(1, kScph1001)}, {0, 0, -1, -1}},
        {"same dump, nobody prefers OpenBIOS", {offer(1, kScph1001), offer(1, kScph1001)}, {1, kScph1001, -1, -1}},
        {"same dump, one insists on it", {offer(1, kScph1001, 1), offer(1, kScph1001, 0, 1)}, {1, kScph1001, -1, -1}},
        {"same dump, one without OpenBIOS", {offer(1, kScph1001, 1), offer(0, kScph1001)}, {1, kScph1001, -1, -1}},
        {"different dumps, one without OpenBIOS", {offer(1, kScph1001), offer(0, kScph5501)}, {2, 0, 0, 1}},
        {"different dumps, all OpenBIOS", {offer(1, kScph1001), offer(1, kScph5501)}, {0, 0, -1, -1}},
        {"no dump, not all OpenBIOS", {offer(0, kScph1001), offer(1, 0)}, {2, 0, 1, -1}},
        {"a vacant seat breaks agreement", {offer(0, kScph1001), vacant}, {2, 0, 1, -1}},
        {"the first break is kept", {offer(0, 0), offer(1, kScph1001), offer(1, kScph5501)}, {2, 0, 0, -1}},
        {"no offers", {}, {0, 0, -1, -1}},
    };
    for (const auto &c : cases) {
        // 9 is not a kind, so a result that is returned but not stored in the output would show.
        PsxNetplayBiosSettle out = {9, 9, 9, 9};
        const PsxNetplayBiosSettle r =
            netplay_bios_settle(&out, c.offers.empty() ? nullptr : c.offers.data(), int(c.offers.size()));
        EXPECT_EQ(r.kind, c.expected.kind) << c.what;
        EXPECT_EQ(r.crc, c.expected.crc) << c.what;
        EXPECT_EQ(r.first, c.expected.first) << c.what;
        EXPECT_EQ(r.second, c.expected.second) << c.what;
        EXPECT_EQ(out.kind, r.kind) << c.what;
    }
    // A null list counts as empty even with a count of 3, and the output pointer is optional.
    EXPECT_EQ(netplay_bios_settle(nullptr, nullptr, 3).kind, 0);
}

TEST(NetplayTexts, RefusalNamesBothImages)
{
    const PsxNetplayBiosOffer offers[] = {offer(1, kScph1001), offer(0, 0x12345678u)};
    // Seat 1 has no OpenBIOS and another dump, so this gives kind 2 with seats 0 and 1, which the
    // text then looks up in the offers. The unknown CRC appears as eight hex digits.
    const PsxNetplayBiosSettle settle = netplay_bios_settle(nullptr, offers, 2);
    char text[256];
    netplay_bios_describe_refusal(&settle, offers, 2, text, sizeof text);
    EXPECT_STREQ(text, "Players use different BIOS images (SCPH-1001 and BIOS 12345678), and not everyone has "
                       "OpenBIOS. Use the same BIOS dump.");
    // Without the offers the seat numbers can't be turned into image names, so the general text is
    // written.
    netplay_bios_describe_refusal(&settle, nullptr, 2, text, sizeof text);
    EXPECT_STREQ(text, "A player has no usable BIOS dump for this game (or an older build), and not everyone has "
                       "OpenBIOS.");
    // An agreement still clears the buffer, so the refusal from the call above must not remain.
    const PsxNetplayBiosSettle agreed = {1, kScph1001, -1, -1};
    netplay_bios_describe_refusal(&agreed, offers, 2, text, sizeof text);
    EXPECT_STREQ(text, "") << "only a refusal writes";
    // Twelve bytes hold eleven characters and the terminator.
    netplay_bios_describe_refusal(&settle, offers, 2, text, 12);
    EXPECT_STREQ(text, "Players use");
}

TEST(NetplayTexts, BiosTokensAndCrcTexts)
{
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    // Kind 2 is a refusal, so there is no image to name and the token is empty rather than null.
    EXPECT_STREQ(netplay_bios_token(2), "");
    char text[16] = "x";
    netplay_bios_format_crc(0xABCDEF01u, text, sizeof text);
    EXPECT_STREQ(text, "abcdef01");
    // A CRC of 0 stands for no dump and gives an empty text, not eight zeros.
    netplay_bios_format_crc(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    // A null buffer is ignored even when a size is given.
    netplay_bios_format_crc(1, nullptr, 8);
    const char *models[] = {"SCPH-1001", "SCPH-5500", "SCPH-5501", "SCPH-5552"};
    const uint32_t crcs[] = {kScph1001, 0xFF3EEB8Cu, kScph5501, 0xD786F0B9u};
    for (int i = 0; i < 4; ++i) {
        netplay_bios_describe_crc(crcs[i], text, sizeof text);
        EXPECT_STREQ(text, models[i]);
    }
    // An unknown CRC keeps its leading zeros. The result takes 14 bytes with its terminator and so
    // fits the 16-byte buffer.
    netplay_bios_describe_crc(0x00000042u, text, sizeof text);
    EXPECT_STREQ(text, "BIOS 00000042");
}

TEST(NetplayTexts, ParseCrc)
{
    // Exactly eight hex digits count, in upper or lower case. Spaces and tabs may come before
    // them; after them a carriage return or newline may follow too, but a leading newline is
    // refused. "0x123456" has eight characters, yet x is no hex digit. Failure returns 0, so
    // "00000000" can't be told from bad input.
    const std::pair<const char *, uint32_t> cases[] = {
        {" aBcDeF01\r\n", 0xABCDEF01u}, {"\t\t37157331", kScph1001}, {"00000000", 0},
        {"1234567", 0},                 {"123456789", 0},            {"12345678 x", 0},
        {"0x123456", 0},                {"", 0},                     {"12345678\t \n", 0x12345678u},
        {"\n12345678", 0},
    };
    for (const auto &[text, crc] : cases)
        EXPECT_EQ(netplay_bios_parse_crc(text), crc) << '"' << text << '"';
    EXPECT_EQ(netplay_bios_parse_crc(nullptr), 0u);
}

TEST(NetplayTexts, ExitReasons)
{
    const std::pair<const char *, const char *> cases[] = {
        {"netplay_boot_mismatch",
         "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
        {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
        {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
        {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
        {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
        {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
    };
    for (const auto &[tag, text] : cases)
        EXPECT_STREQ(netplay_exit_reason_text(tag), text) << tag;
    // An unknown tag gives a null pointer rather than a general text, so a caller has to check the
    // result before printing it.
    EXPECT_EQ(netplay_exit_reason_text("netplay_other"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

TEST(NetplayTexts, StartFailures)
{
    // The host part has 64 characters, which is too long. The address is then treated like
    // "nocolon": host and port both stay empty in the message.
    std::string long_bind(64, 'h');
    long_bind += ":1";
    // A build without netplay is reported first, whatever the code. For code -3 the stage picks
    // the sentence: 1 the UDP port, 2 the listen address, 3 the socket, 4 the peer address. An
    // empty host is shown as 0.0.0.0. "a:b:123456" splits at its last colon and its port is cut to
    // 12345. A system text with a control character is left out.
    const struct {
        int code, built;
        const char *bind, *peer;
        int stage, system_code;
        const char *system_text, *expected;
    } cases[] = {
        {-3, 0, ":7777", "", 1, 98, "", "This build has no netplay: it was built without the netplay library."},
        {-3, 1, ":7777", "", 1, 10048, "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or the operating "
         "system holds that port. Choose another port and start again."},
        {-3, 1, "10.0.0.1:80", "", 1, 13, "",
         "Netplay could not open UDP port 80 on 10.0.0.1 (system error 13). The operating system does not allow "
         "this port. Choose another port and start again."},
        {-3, 1, "10.9.9.9:7777", "", 1, 99, "",
         "Netplay could not listen on 10.9.9.9 (system error 99). That address is not one of this computer's "
         "addresses. Check the listen address and start again."},
        {-3, 1, "a:b:123456", "", 1, 5, "I/O error",
         "Netplay could not open UDP port 12345 on a:b (system error 5: I/O error)."},
        {-3, 1, "nocolon", "", 1, 5, "bad\x01text", "Netplay could not open UDP port  on  (system error 5)."},
        {-3, 1, long_bind.c_str(), "", 1, 5, "", "Netplay could not open UDP port  on  (system error 5)."},
        {-3, 1, "", "", 3, 24, "Too many open files",
         "Netplay could not open a network socket (system error 24: Too many open files)."},
        {-3, 1, "junk", "", 2, 0, "", "Netplay could not start: \"junk\" is not an address and a port to listen on."},
        {-3, 1, "", "peer?", 4, 0, "", "Netplay could not start: the other player's address \"peer?\" could not be used."},
        {-3, 1, nullptr, nullptr, 9, 0, "", "Netplay could not start its connection on ."},
        {-4, 1, "", "", 0, 0, "", "Netplay could not start the online connection."},
        {-7, 1, "", "", 0, 0, "", "Netplay could not start (code -7)."},
    };
    for (const auto &c : cases) {
        // Old content in the buffer shows whether the call really replaced it.
        char text[512] = "stale";
        netplay_start_failure_text(c.code, c.built, c.bind, c.peer, c.stage, c.system_code, c.system_text, text,
                                   sizeof text);
        EXPECT_STREQ(text, c.expected) << c.code << " stage " << c.stage << " " << (c.bind ? c.bind : "(null)");
    }
    // A text of 81 characters is left out as a whole, together with its colon, instead of being
    // cut.
    const std::string long_text(81, 'x');
    char text[512];
    netplay_start_failure_text(-3, 1, "", "", 3, 7, long_text.c_str(), text, sizeof text);
    EXPECT_STREQ(text, "Netplay could not open a network socket (system error 7).") << "a system text above 80";
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", text, 8);
    EXPECT_STREQ(text, "Netplay");
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", nullptr, 8);
}

TEST(NetplayTexts, BindErrorsAndBootMismatch)
{
    // Several system codes share one kind, whichever platform the test runs on. The messages for
    // 10048, 13 and 99 in StartFailures fit kinds 1, 2 and 3: port held, port not allowed, address
    // not local. A code with no known reason gives 0.
    const std::pair<int, int> kinds[] = {{13, 2}, {10013, 2}, {48, 1},  {98, 1}, {10048, 1},
                                         {49, 3}, {99, 3},    {10049, 3}, {0, 0}, {111, 0}};
    for (const auto &[code, kind] : kinds)
        EXPECT_EQ(bind_error_kind(code), kind) << code;
    // The arguments are the time of the mismatch, the time now and the time-out. A start time of 0
    // means no mismatch, so 5000 elapsed milliseconds do not count here.
    EXPECT_EQ(netplay_boot_mismatch_final(0, 5000, 100), 0) << "no mismatch";
    // 99 elapsed is still short of the time-out of 100; the next call reaches it exactly and is
    // final.
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 1099, 100), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 1100, 100), 1);
    // The elapsed time is an unsigned difference: 0x60 - 0xFFFFFFF0 wraps to 0x70, just the
    // time-out. Comparing now with start plus time-out as wider numbers would break this.
    EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFFFF0u, 0x60u, 0x70u), 1) << "the clock wrapped";
}

TEST(NetplayTexts, TransportDecision)
{
    // A request of 1 ends in 2, -1, 0 or 1 depending on the flags alone. With no flag but the last
    // it gives 1, and without that one it falls back to 0. With the first flag set the same pair
    // gives 2 and -1, so there the missing last flag is a refusal and not a fallback.
    const struct {
        int requested, f1, f2, f3, f4, f5, f6, expected;
    } cases[] = {
        {1, 1, 0, 0, 0, 0, 1, 2},  {2, 1, 0, 0, 0, 0, 1, -1}, {1, 1, 0, 0, 0, 0, 0, -1}, {0, 0, 1, 0, 0, 0, 1, 0},
        {2, 0, 0, 1, 0, 0, 1, 0},  {1, 0, 0, 1, 0, 1, 1, 0},  {1, 0, 0, 0, 1, 0, 1, -1}, {1, 0, 0, 0, 0, 0, 1, 1},
        {1, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(psx_transport_decide(c.requested, c.f1, c.f2, c.f3, c.f4, c.f5, c.f6), c.expected)
            << c.requested << c.f1 << c.f2 << c.f3 << c.f4 << c.f5 << c.f6;
}

TEST(NetplayTexts, SeatMapping)
{
    // The position in this list is the slot, so the ids 72, 70, 71 map to the slots 3, 1, 2.
    const int32_t ids[] = {0, 70, 71, 72};
    // By number, a seat goes to the slot one above it when the offset is not 0, so an offset of 5
    // maps seats 1 and 0 to slots 2 and 1. The slot count includes slot 0, which no seat may take:
    // with 3 slots, seats 0 and 1 must both be there, seat 2 lands past the end, and seat 0 alone
    // leaves slot 2 empty, which is error 4.
    const struct {
        const char *what;
        bool by_id;
        int slot_count, offset;
        std::vector<int32_t> seats;
        int result, error;
        std::vector<int32_t> slots;
    } cases[] = {
        {"by number with offset 1", false, 3, 1, {0, 1}, 0, 0, {1, 2}},
        {"a slot left without connection", false, 3, 1, {0}, -1, 4, {}},
        {"any offset counts as 1", false, 3, 5, {1, 0}, 0, 0, {2, 1}},
        {"slot 0 is the hub's own", false, 3, 0, {0, 1}, -1, 2, {}},
        {"past the last slot", false, 3, 1, {0, 2}, -1, 2, {}},
        {"a repeated seat", false, 3, 1, {0, 0}, -1, 3, {}},
        {"a negative seat", false, 3, 1, {-1}, -1, 2, {}},
        {"by id", true, 4, 0, {72, 70, 71}, 0, 0, {3, 1, 2}},
        {"an unknown id", true, 4, 0, {72, 70, 99}, -1, 2, {}},
        {"an id twice", true, 4, 0, {72, 72}, -1, 3, {}},
        {"too few slots", false, 1, 1, {0}, -1, 1, {}},
        {"too many slots", false, 33, 1, {0}, -1, 1, {}},
        {"too many seats", false, 10, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}, -1, 1, {}},
        {"no seats", false, 3, 1, {}, -1, 1, {}},
    };
    for (const auto &c : cases) {
        // Nine entries, enough for the longest row, even though that row must be refused.
        int32_t slots[9] = {};
        // -9 is not an error code, so the call has to write the output on success as well.
        int32_t error = -9;
        const int r = psx_ice_hub_map_seats(ids, c.by_id, c.slot_count, c.offset, c.seats.data(), int(c.seats.size()),
                                            slots, &error);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // The slots are compared after a success only; what a failed call leaves in them is not
        // part of the check.
        if (r == 0) {
            EXPECT_EQ(std::vector<int32_t>(slots, slots + c.seats.size()), c.slots) << c.what;
        }
    }
    int32_t slot = 0, error = -9;
    const int32_t seat = 70;
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 1, 2, 0, &seat, 1, &slot, &error), -1);
    EXPECT_EQ(error, 1) << "by id without ids";
    // Both outputs are null here: the call must still return -1 and must not write the error.
    EXPECT_EQ(psx_ice_hub_map_seats(ids, 0, 2, 0, &seat, 1, nullptr, nullptr), -1) << "no error out";
    // Adding 1 to this seat would overflow a signed 32-bit number, so it has to be refused as out
    // of range, not wrapped to a negative slot.
    const int32_t huge = INT32_MAX;
    EXPECT_EQ(psx_ice_hub_map_seats(ids, 0, 3, 1, &huge, 1, &slot, &error), -1);
    EXPECT_EQ(error, 2) << "a seat number that overflows";
    const char *texts[] = {"ok", "bad arguments", "a connected seat holds no session slot",
                           "two connections for one seat", "a session slot has no connection", "unknown"};
    // Codes 0 to 4 are the ones the mapping reports; 5 and the -1 below check both sides of that
    // range.
    for (int code = 0; code <= 5; ++code)
        EXPECT_STREQ(psx_ice_hub_map_error_text(code), texts[code]);
    EXPECT_STREQ(psx_ice_hub_map_error_text(-1), "unknown");
}

TEST(NetplayTexts, AStartFailureTextFitsItsBuffer)
{
    char small[10] = "untouched";
    // With size 0 not even a terminator may be written, so the old text has to survive.
    netplay_start_failure_text(-1, 0, "", "", -1, 0, "", small, 0);
    EXPECT_STREQ(small, "untouched");
    // Ten bytes take nine characters and the terminator. The code is -1 here and -3 in the table
    // above, yet the text is the same, because a build without netplay is reported before the code
    // is looked at.
    netplay_start_failure_text(-1, 0, "", "", -1, 0, "", small, sizeof small);
    EXPECT_STREQ(small, "This buil");
    netplay_start_failure_text(-1, 0, "", "", -1, 0, "", nullptr, 10); // nothing to write to
}

} // namespace
