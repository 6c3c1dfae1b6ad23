// The frame fingerprint and frame recording commands over the rings the
// recorders fill.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"

#include "core/exec/exec_state.h"
#include "core/time/video_timing.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using Json = nlohmann::json;
using test_debug::run_command;

// Drives the fingerprint and recording commands as request lines and checks their replies against
// state the tests fill by calling the recorder directly. The rings, the watch and the armed frame
// belong to the process, so the debug state is reset on both sides of every test. The base fixture
// comes up first because the debug code is then pointed at its cpu. Tear-down runs in the opposite
// order.
class RecordCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
        debug_cpu_ptr = &cpu;
    }
    void TearDown() override
    {
        // The pointer is cleared while the cpu still exists, so the debug code is not left holding
        // the address of a fixture that is gone.
        debug_cpu_ptr = nullptr;
        test_debug::reset_debug_state();
        BusTest::TearDown();
    }

    // A reply that is not valid JSON throws here and fails the test. The line breaks that end a
    // reply count as white space to the parser.
    static Json ask(const std::string &line) { return Json::parse(run_command(line)); }

    // Reads of frame 30 at 0x1000 (two words) while the watch covers them.
    static void record_two_reads()
    {
        // The watch and the armed frame must both be in place before the reads, and the frame
        // counter must equal the armed frame. Both addresses lie inside 0x1000 to 0x1100.
        debug_read_watch_set(0x1000, 0x1100);
        s_frame_count = 30;
        debug_record_set_frame(30);
        debug_server_trace_ram_read_watch(0x1000, 0x11);
        debug_server_trace_ram_read_watch(0x1004, 0x22);
    }
};

// The reply is compared whole, line breaks included: a reply with a list of entries ends in two, a
// plain one in one.
struct ReplyCase {
    const char *line;
    const char *reply;
};

TEST_F(RecordCommands, TheirRepliesFollowTheirParameters)
{
    s_frame_count = 12;
    // The order of the rows matters, since they share one state: both dumps report frame 40
    // because the last record_frame row armed it. A negative frame arms -1, a negative offset is
    // answered as 0, and a reset_on_load that is not a number gives the ordinary listing instead
    // of arming.
    const ReplyCase cases[] = {
        {R"({"cmd":"frame_fingerprint","id":1,"reset_on_load":1})", "{\"id\":1,\"ok\":true,\"armed\":1}\n"},
        {R"({"cmd":"frame_fingerprint","id":2})",
         "{\"id\":2,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n"},
        {R"({"cmd":"frame_fingerprint","id":2,"reset_on_load":"x"})",
         "{\"id\":2,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n"},
        {R"({"cmd":"record_frame","id":3,"frame":-5})",
         "{\"id\":3,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":12}\n"},
        {R"({"cmd":"record_frame","id":4,"frame":"040"})",
         "{\"id\":4,\"ok\":true,\"armed_frame\":32,\"cur_frame\":12}\n"}, // octal
        {R"({"cmd":"record_frame","id":4,"frame":40})",
         "{\"id\":4,\"ok\":true,\"armed_frame\":40,\"cur_frame\":12}\n"},
        {R"({"cmd":"record_frame_dump","id":5})",
         "{\"id\":5,\"ok\":true,\"frame\":40,\"total\":0,\"overflow\":0,\"offset\":0,\"entries\":[]}\n\n"},
        {R"({"cmd":"record_reads_dump","id":6,"offset":-3})",
         "{\"id\":6,\"ok\":true,\"frame\":40,\"total\":0,\"offset\":0,\"entries\":[]}\n\n"},
    };
    for (const ReplyCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

TEST_F(RecordCommands, TheRecordDumpListsTheReadsOfTheFrame)
{
    record_two_reads();
    const Json all = ask(R"({"cmd":"record_frame_dump","id":7})");
    EXPECT_EQ(all["frame"], 30);
    EXPECT_EQ(all["total"], 2);
    ASSERT_EQ(all["entries"].size(), 2u);
    // This is a copy, not a reference, because a field is erased from it below.
    Json second = all["entries"][1];
    // The cycle stamp is checked for its type alone and then removed, so that the rest of the
    // entry can be compared as one object.
    EXPECT_TRUE(second["cyc"].is_number_unsigned());
    second.erase("cyc");
    EXPECT_EQ(second, Json::parse(R"({"i":1,"kind":"ramr","addr":"0x00001004","val":"0x00000022",
                                      "pc":"0x00000000","ra":"0x00000000"})"));

    // Two reads are on record, so offset 1 leaves one and offset 5, past the end, gives an empty
    // list instead of an error. Numbers may come quoted.
    const struct {
        const char *line;
        size_t entries;
    } cases[] = {
        {R"({"cmd":"record_frame_dump","kind":4})", 2},
        {R"({"cmd":"record_frame_dump","kind":3})", 0},
        {R"({"cmd":"record_frame_dump","offset":1})", 1},
        {R"({"cmd":"record_frame_dump","offset":"5"})", 0},
        {R"({"cmd":"record_frame_dump","count":"1"})", 1},
        {R"({"cmd":"record_frame_dump","count":0})", 1}, // clamped to 1
        {R"({"cmd":"record_reads_dump"})", 0},           // never the read watch's records
    };
    for (const auto &c : cases)
        EXPECT_EQ(ask(c.line)["entries"].size(), c.entries) << c.line;
    // The index i is the place in the recording, not in the reply: the first entry listed from
    // offset 1 still carries 1.
    EXPECT_EQ(ask(R"({"cmd":"record_frame_dump","offset":"1"})")["entries"][0]["i"], 1);
}

TEST_F(RecordCommands, FingerprintsAreListedOldestFirstWithinTheirBounds)
{
    debug_rings_start();
    // The six records become frames 1 to 6, which the bounds below count on.
    for (int i = 0; i < 6; ++i)
        debug_server_record_frame();
    const Json all = ask(R"({"cmd":"frame_fingerprint","id":8})");
    EXPECT_EQ(all["total"], 6);
    EXPECT_EQ(all["available"], 6);
    ASSERT_EQ(all["entries"].size(), 6u);
    EXPECT_EQ(all["entries"][0]["frame"], 1);
    EXPECT_EQ(all["entries"][0]["wr"], "0x14650fb0739d0383");
    EXPECT_EQ(all["entries"][0]["wc"], 0);
    // Both bounds are inclusive: from 3 leaves frames 3 to 6, and 2 to 4 gives three. A count
    // keeps the oldest entries, so 2 starts at frame 1. An upper bound of -1 does not limit the
    // list, and a count of 0 is raised to 1.
    const struct {
        const char *line;
        size_t entries;
        int first;
    } cases[] = {
        {R"({"cmd":"frame_fingerprint","frame_lo":"3"})", 4, 3},
        {R"({"cmd":"frame_fingerprint","frame_lo":"2","frame_hi":"4"})", 3, 2},
        {R"({"cmd":"frame_fingerprint","count":"2"})", 2, 1},
        {R"({"cmd":"frame_fingerprint","frame_hi":-1,"count":0})", 1, 1},
    };
    for (const auto &c : cases) {
        const Json r = ask(c.line);
        // This has to be an assertion, as the next line reads the first entry.
        ASSERT_EQ(r["entries"].size(), c.entries) << c.line;
        EXPECT_EQ(r["entries"][0]["frame"], c.first) << c.line;
    }
    ask(R"({"cmd":"frame_fingerprint","reset_on_load":1})");
    debug_server_note_savestate_loaded();
    EXPECT_EQ(ask(R"({"cmd":"frame_fingerprint"})")["total"], 0) << "the load re-seeded them";
}

} // namespace
