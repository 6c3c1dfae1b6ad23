// The execution-check commands on a freshly booted bus: the lockstep
// windows and reports, the parity trace's control and its dump with
// repeated records folded, the device trace's control and its filtered
// dump, and the boundary probe's trips and watch list.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"

#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"
#include "overlay/boundary_probe.h"
#include "overlay/lockstep.h"
#include "savestate/event_ring.h"
#include "savestate/parity_trace.h"
#include "savestate/parity_trace_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::ask_json;
using test_debug::run_command;

// Called on both sides of each test: these checks are reached through free functions with no
// handle, so what one test arms, watches or records would still be there for the next.
void reset_checks()
{
    ls_reset();
    dirty_ram_xprobe_reset();
    parity_trace_arm(0);
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
    parity_trace_reset();
    device_trace_arm(0);
    device_trace_reset();
}

uint32_t read_word(CPUState *, uint32_t address)
{
    return psx_read_word(address);
}

class VerifyCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
        reset_checks();
    }
    // Undoes the set-up in reverse, so the checks and the debug state are reset while the bus is
    // still up.
    void TearDown() override
    {
        reset_checks();
        test_debug::reset_debug_state();
        BusTest::TearDown();
    }

    // Fixes the two middle values, so calls with the same kind, pc and target hand over identical
    // records as long as the watched memory holds still. The folding test depends on that.
    void record(int kind, uint32_t pc, uint32_t target)
    {
        parity_trace_record(kind, pc, 0x80001000u, 0x801FFF00u, target, read_word, &cpu);
    }
};

// The cases run in order on one state, so each window also shows what earlier requests left. A
// lone end or a lo of -1 changes nothing: hi 20 without a usable lo keeps 5..9. lockstep_func has
// a window of its own, as the last bare lockstep still answers 5..9 after it took 3..4.
TEST_F(VerifyCommands, LockstepWindowsNeedBothEnds)
{
    struct Case {
        const char *line;
        const char *key;
        std::vector<uint64_t> window;
    };
    const std::vector<Case> cases = {
        {"{\"cmd\":\"lockstep\",\"lo\":5}", "lockstep", {0, 0}},
        {"{\"cmd\":\"lockstep\",\"lo\":5,\"hi\":9}", "lockstep", {5, 9}},
        {"{\"cmd\":\"lockstep\",\"hi\":20}", "lockstep", {5, 9}},
        {"{\"cmd\":\"lockstep\",\"lo\":-1,\"hi\":20}", "lockstep", {5, 9}},
        {"{\"cmd\":\"lockstep_func\",\"lo\":3}", "lockstep_func", {0, 0}},
        {"{\"cmd\":\"lockstep_func\",\"lo\":3,\"hi\":4,\"record_only\":1}", "lockstep_func", {3, 4}},
        {"lockstep", "lockstep", {5, 9}},
    };
    for (const Case &c : cases) {
        const Json r = ask_json(c.line);
        EXPECT_EQ(r["ok"], true) << c.line;
        EXPECT_EQ(r[c.key]["found"], 0u) << c.line;
        EXPECT_EQ(r[c.key]["window"].get<std::vector<uint64_t>>(), c.window) << c.line;
    }
}

// Disarming keeps the two records made here, and arm 2 leaves the trace disarmed with total still
// 2. Request 4 carries both reset and arm and has to end with total 0 and armed 1, so the reset
// must not undo the arming.
TEST_F(VerifyCommands, ParityControlResetsBeforeArming)
{
    parity_trace_arm(1);
    record(0, 0x80010000u, 0x80010000u);
    record(0, 0x80010010u, 0x80010010u);
    const std::vector<test_debug::CommandCase> cases = {
        {"{\"cmd\":\"parity_ctl\",\"id\":1}", "{\"id\":1,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":2}\n"},
        {"{\"cmd\":\"parity_ctl\",\"id\":2,\"arm\":0}", "{\"id\":2,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":2}\n"},
        {"{\"cmd\":\"parity_ctl\",\"id\":3,\"arm\":2}", "{\"id\":3,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":2}\n"},
        {"{\"cmd\":\"parity_ctl\",\"id\":4,\"reset\":1,\"arm\":1}",
         "{\"id\":4,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n"},
        {"{\"cmd\":\"devtrace_ctl\",\"id\":5,\"arm\":1}", "{\"id\":5,\"ok\":true,\"armed\":1,\"total\":0}\n"},
        {"{\"cmd\":\"devtrace_ctl\",\"id\":6,\"reset\":1,\"arm\":0}", "{\"id\":6,\"ok\":true,\"armed\":0,\"total\":0}\n"},
    };
    test_debug::expect_replies(cases);
}

// Three identical dispatches and one yield: with transitions the run folds into one entry with
// reps 3, without it there are four entries of reps 1. total counts records and stays 4 either
// way, while emitted counts the entries sent.
TEST_F(VerifyCommands, ParityDumpFoldsRepeatedDispatches)
{
    const uint32_t watch = 0x80020000u;
    // Stored before the first record, since a record reads the watched word as it is made; the
    // entries must then show 0x00001234.
    psx_write_word(watch, 0x1234u);
    parity_trace_config(0, 0, 0, 0, &watch, 1);
    parity_trace_arm(1);
    for (int i = 0; i < 3; i++)
        record(0, 0x80010000u, 0x80010000u);
    record(3, 0x80030000u, 0x80040000u);
    struct Case {
        const char *line;
        std::vector<uint32_t> reps;
        std::vector<std::string> kinds;
    };
    // count picks from the newest end: 2 gives the last dispatch and the yield, and 0 still gives
    // one entry, the yield.
    const std::vector<Case> cases = {
        {"{\"cmd\":\"parity_dump\",\"transitions\":1}", {3, 1}, {"dispatch", "yield"}},
        {"parity_dump", {1, 1, 1, 1}, {"dispatch", "dispatch", "dispatch", "yield"}},
        {"{\"cmd\":\"parity_dump\",\"count\":2}", {1, 1}, {"dispatch", "yield"}},
        {"{\"cmd\":\"parity_dump\",\"count\":0}", {1}, {"yield"}},
    };
    for (const Case &c : cases) {
        const Json r = ask_json(c.line);
        EXPECT_EQ(r["total"], 4u) << c.line;
        EXPECT_EQ(r["emitted"], c.reps.size()) << c.line;
        std::vector<uint32_t> reps;
        std::vector<std::string> kinds;
        for (const Json &e : r["entries"]) {
            reps.push_back(e["reps"]);
            kinds.push_back(e["kind"]);
            EXPECT_EQ(e["w"][0], "0x00001234") << c.line;
        }
        EXPECT_EQ(reps, c.reps) << c.line;
        EXPECT_EQ(kinds, c.kinds) << c.line;
    }
}

// The first record goes in with kind 0 but comes out as a trigger, because its pc equals the
// second configured value. It is kept and freezes the trace, so the dispatch after it leaves no
// entry.
TEST_F(VerifyCommands, ParityTraceKeepsTheLastWriterAndFreezesAtTheTrigger)
{
    const uint32_t watch = 0x80020000u;
    parity_trace_config(0, 0x80050000u, 0, 0, &watch, 1);
    parity_trace_arm(1);
    // The watch is 0x80020000, yet this write at 0x00020002 belongs to it: the segment bits don't
    // count, nor does an offset inside the word. The pc given here comes back as wwpc.
    parity_trace_note_write(0x00020002u, 2, 0x80012340u);
    record(0, 0x80050000u, 0x80050000u);
    record(0, 0x80010000u, 0x80010000u);
    const Json r = ask_json("parity_dump");
    EXPECT_EQ(r["frozen"], 1);
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["kind"], "trigger");
    EXPECT_EQ(r["entries"][0]["wwpc"][0], "0x80012340");
}

// Reads of a watched word go to the read ring (the address in the EPC
// field, the value in the target and in the watch's slot with its last
// writer); other reads, a disarmed trace and a new configuration leave it
// empty.
TEST_F(VerifyCommands, ParityReadRingKeepsReadsOfWatchedWords)
{
    const uint32_t watches[2] = {0x80020000u, 0x80030010u};
    parity_trace_config(0, 0, 0, 0, watches, 2);
    parity_trace_note_read(0x00030010u, 7, 0x80010000u);
    EXPECT_EQ(parity_trace_reads_total(), 0u) << "disarmed";
    parity_trace_arm(1);
    // Gives the second watch a last writer and the first none, which is why only slot 1 expects a
    // nonzero wwpc below.
    parity_trace_note_write(0x00030012u, 1, 0x80012340u);
    struct Case {
        uint32_t address, value;
        int slot; // the watch it matches, -1 none
    };
    // A read counts as four bytes from its address and matches when these touch a watched word.
    // 0x0003000E reaches 0x00030011 and hits slot 1, 0x0001FFFD touches 0x00020000 with its last
    // byte and hits slot 0, and 0x00030014 starts just past the word and misses.
    const Case cases[] = {{0x00030010u, 5, 1}, {0x0003000Eu, 6, 1}, {0x00030014u, 7, -1}, {0x8002000Cu, 8, -1},
                          {0x80020000u, 9, 0}, {0x0001FFFDu, 10, 0}};
    uint64_t expected = 0;
    for (const Case &c : cases) {
        parity_trace_note_read(c.address, c.value, 0x80040000u + c.value);
        if (c.slot < 0) {
            EXPECT_EQ(parity_trace_reads_total(), expected) << c.value;
            continue;
        }
        // A match adds exactly one record, and the ring is read back oldest first, so the newest
        // sits at expected - 1.
        ASSERT_EQ(parity_trace_reads_total(), ++expected) << c.value;
        ParityRecord all[8];
        ASSERT_EQ(parity_trace_reads_get(all, 8), expected);
        const ParityRecord &r = all[expected - 1];
        EXPECT_EQ(r.seq, expected - 1);
        EXPECT_EQ(r.kind, 0u);
        EXPECT_EQ(r.pc, 0x80040000u + c.value);
        EXPECT_EQ(r.epc, c.address);
        EXPECT_EQ(r.target, c.value);
        EXPECT_EQ(r.cur_tcb | r.ra | r.sp | r.state, 0u);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(r.w[i], i == c.slot ? c.value : 0u) << c.value;
            EXPECT_EQ(r.wwpc[i], i == c.slot && i == 1 ? 0x80012340u : 0u) << c.value;
        }
    }
    EXPECT_EQ(parity_trace_total(), 0u) << "the event ring is apart";
    parity_trace_config(0, 0, 0, 0, watches, 2);
    EXPECT_EQ(parity_trace_reads_total(), 0u);
    parity_trace_note_read(0x00020000u, 1, 0);
    parity_trace_reset();
    EXPECT_EQ(parity_trace_reads_total(), 0u);
    EXPECT_EQ(parity_trace_reads_get(nullptr, 4), 0u);
}

// The cycle window is half-open: cyc_hi 300 leaves out the raise at 300, while cyc_lo 0x12C, which
// is 300, takes it in. The filters don't touch total, which stays 4, and count 1 keeps the newest
// raise.
TEST_F(VerifyCommands, DeviceDumpFiltersBySourceAndCycleWindow)
{
    device_trace_arm(1);
    const std::vector<std::pair<uint64_t, int>> raises = {{100, 0}, {200, 2}, {300, 2}, {400, 3}};
    for (const auto &[cycle, line] : raises) {
        // The note takes no time argument; it stamps the event from this global, so the cycle is
        // set first.
        psx_cycle_count = cycle;
        device_trace_note(line, 7);
    }
    struct Case {
        const char *line;
        std::vector<uint64_t> cycles;
    };
    const std::vector<Case> cases = {
        {"devtrace_dump", {100, 200, 300, 400}},
        {"{\"cmd\":\"devtrace_dump\",\"src\":2}", {200, 300}},
        {"{\"cmd\":\"devtrace_dump\",\"src\":2,\"cyc_hi\":\"300\"}", {200}},
        {"{\"cmd\":\"devtrace_dump\",\"cyc_lo\":\"0x12C\"}", {300, 400}},
        {"{\"cmd\":\"devtrace_dump\",\"count\":1}", {400}},
    };
    for (const Case &c : cases) {
        const Json r = ask_json(c.line);
        EXPECT_EQ(r["total"], 4u) << c.line;
        std::vector<uint64_t> cycles;
        for (const Json &e : r["events"])
            cycles.push_back(e["cycle"]);
        EXPECT_EQ(cycles, c.cycles) << c.line;
        EXPECT_EQ(r["emitted"], c.cycles.size()) << c.line;
    }
    const Json one = ask_json("{\"cmd\":\"devtrace_dump\",\"src\":3}")["events"][0];
    EXPECT_EQ(one["src"], "dma");
    EXPECT_EQ(one["srcn"], 3);
    EXPECT_EQ(one["detail"], 7);
}

TEST_F(VerifyCommands, BoundaryProbeArmsAndWatches)
{
    const std::string note = ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of "
                             "what the game calls; pass targets=0x... to watch\"}\n";
    // The first reply is null because its text is joined with the note at run time, so it is
    // compared on its own and the loop starts at 1. Targets are kept without their segment bits,
    // and a request without targets reads the list back.
    const std::vector<test_debug::CommandCase> cases = {
        {"{\"cmd\":\"xprobe_watch\",\"id\":1}", nullptr},
        {"{\"cmd\":\"xprobe_watch\",\"id\":2,\"targets\":\"0x80010000,0x8001A954\"}",
         "{\"id\":2,\"ok\":true,\"count\":2,\"watching\":[\"0x00010000\",\"0x0001A954\"]}\n"},
        {"{\"cmd\":\"xprobe_watch\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"count\":2,\"watching\":[\"0x00010000\",\"0x0001A954\"]}\n"},
        {"{\"cmd\":\"xprobe_arm\",\"id\":4,\"frame_trip\":50,\"stk_kb\":64}",
         "{\"id\":4,\"ok\":true,\"frame_trip\":50,\"stk_kb\":64,\"warmup\":0}\n"},
    };
    EXPECT_EQ(run_command(cases[0].line), "{\"id\":1,\"ok\":true,\"count\":0,\"watching\":[]" + note);
    for (size_t i = 1; i < cases.size(); i++)
        EXPECT_EQ(run_command(cases[i].line), cases[i].reply) << cases[i].line;
    const Json probe = ask_json("xprobe");
    EXPECT_EQ(probe["ok"], true);
    EXPECT_TRUE(probe["xprobe"].is_object());
}

} // namespace
