// The trace and watch commands on a freshly booted bus: write-trace ranges
// and watchpoints with the write rings kept empty, the function-entry
// trace's arm list and dump windows, the cycle watch and PC probes, the
// MMIO, read and GP1 traces with the capture freeze frame, the frame
// history with its RAM windows, and the dirty-code break, instruction-log
// freeze and call/return watch.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"

#include "core/time/video_timing.h"
#include "debug/debug_probes.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "overlay/dirty_ram.h"
#include "overlay/interp_bridge.h"
#include "savestate/fntrace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::run_command;
using test_debug::json;
using test_debug::hex8;

// Gives the error text of a refused command, or "(ok)" when the reply reports success, so a
// command that should have been refused fails its comparison with a readable value.
std::string error_of(const std::string &line)
{
    const Json r = json(run_command(line));
    return r.value("ok", true) ? std::string("(ok)") : r["error"].get<std::string>();
}

// A command line and its exact reply, compared as text. Field order, hex width and the closing
// newline therefore count as part of the protocol.
struct LineCase {
    const char *line;
    const char *reply;
};

// Runs the cases in order against the same server state, so a case may depend on the ones before
// it. EXPECT lets the rest run after a mismatch, and the command line is printed to tell which one
// failed.
void expect_replies(const std::vector<LineCase> &cases)
{
    for (const LineCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

// The watches live in globals that outlast a test, so they are zeroed both before and after each
// one. A window left armed would otherwise change the replies of the next test.
void reset_watches()
{
    // With both bounds at 0 the window is empty, which counts as disarmed.
    g_callret_lo = g_callret_hi = 0;
    // The sequence count is the "total" that callret_watch reports, so calls recorded earlier must
    // not carry over.
    g_callret_seq = 0;
    g_insn_gate_lo = g_insn_gate_hi = 0;
    g_insn_freeze_addr = g_insn_freeze_nth = g_insn_freeze_count = g_insn_log_frozen = 0;
    g_insn_freeze_on_target = g_freeze_snap_valid = 0;
    g_s3_smear_lo = g_s3_smear_hi = g_s3_smear_excl = g_s3_smear_valid = 0;
    g_ra_load_watch = g_ra_load_snap_valid = 0;
}

// Boots a bus for each test and puts the debug state, the function-entry trace, the watches and
// the GPU into a known state. The tests can then compare whole replies, totals and slot numbers
// included.
class TraceCommands : public test_support::BusTest {
protected:
    // The base set-up comes first, because the later steps work on the machine it has prepared.
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
        reset_watches();
        // The arm list and the recorded entries are cleared by separate calls. Clearing just the
        // list would leave old entries and their sequence count in the dumps.
        fntrace_arm_clear();
        fntrace_clear();
        gr_set_backend(GR_SOFTWARE);
        gpu_init();
        // Lets the debug server see the fixture's CPU. Register values that a test puts into cpu
        // then show up in frame records and dumps.
        debug_cpu_ptr = &cpu;
    }
    void TearDown() override
    {
        // The pointer is dropped first, so the debug server does not keep an address inside a
        // fixture that is about to be destroyed.
        debug_cpu_ptr = nullptr;
        fntrace_arm_clear();
        fntrace_clear();
        reset_watches();
        test_debug::reset_debug_state();
        BusTest::TearDown();
    }

    // The function-entry ring holding total entries, the newest ten with
    // targets 0x80010000 + 4 * (seq mod 3) and frame seq / 2.
    void fill_fntrace(uint64_t total)
    {
        // 0xFFFFFFFF sets the record-all flag instead of adding a target, so the next record call
        // is accepted whatever its address.
        fntrace_arm(0xFFFFFFFFu);
        fntrace_record(&cpu, 0x80010000u); // allocates the ring
        // Disarmed again at once: from here on the ring is filled by hand.
        fntrace_arm_clear();
        // Writing just the newest ten entries keeps a total of 5,000,000 cheap. The test on total
        // avoids unsigned wrap-around: a total of 10 or less starts at 0, and 5,000,000 starts at
        // 4,999,990.
        for (uint64_t seq = total > 10 ? total - 10 : 0; seq < total; ++seq) {
            // An entry's slot is its sequence number modulo the ring size, so entries written here
            // land where the dump looks for them.
            PsxFntraceEntry &e = g_fntrace_ring[seq % FNTRACE_RING_RECORDS];
            e = PsxFntraceEntry{};
            // Word 0 is reported as the frame, word 1 as the target and word 8 as sp. Entry 9 gets
            // frame 4 and target 0x80010000, as 9 / 2 is 4 and 9 mod 3 is 0.
            e.w[0] = static_cast<uint32_t>(seq / 2);
            e.w[1] = 0x80010000u + 4u * static_cast<uint32_t>(seq % 3);
            e.w[8] = 0x801FFF00u;
        }
        // Set last, replacing the count left by the record call above. The dump takes its total
        // and the range of entries held from this number.
        g_fntrace_seq = total;
    }

    // Keeps the order of the reply, so comparing the result checks whether a dump runs newest
    // first or oldest first as well as which entries it holds.
    static std::vector<uint64_t> seqs(const Json &dump)
    {
        std::vector<uint64_t> out;
        for (const Json &e : dump["entries"])
            out.push_back(e["seq"].get<uint64_t>());
        return out;
    }

    // frames frames recorded (the last `recorded` of them in full).
    static void record_frames(uint64_t frames, uint64_t recorded)
    {
        // While quiet is on, a frame still advances the history count but leaves no usable record.
        // Asking for such a frame gives "frame record mismatch" or an unavailable entry.
        debug_server_set_fmv_quiet(1);
        // Written as a sum so that recorded larger than frames gives no quiet frames, where frames
        // - recorded would wrap. With 40000 and 10 it runs 39990 times.
        for (uint64_t f = 0; f + recorded < frames; ++f)
            debug_server_record_frame();
        // Must be switched off before the second loop, or the last frames would have no full
        // record either.
        debug_server_set_fmv_quiet(0);
        for (uint64_t f = 0; f < recorded; ++f)
            debug_server_record_frame();
    }
};

// ---- Write-trace ranges, watchpoints and the write rings ----

TEST_F(TraceCommands, WriteTraceRangesKeepTheirOrderAndLimits)
{
    // Starting the rings also installs the default ranges. The slot numbers further down all build
    // on the 22 found here.
    debug_rings_start();
    Json r = json(run_command("wtrace_ranges"));
    ASSERT_EQ(r["count"], 22);
    ASSERT_EQ(r["ranges"].size(), 22u);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(r["ranges"][i]["slot"], i);
    // Copied before slot 0 is removed, to recognise the same range afterwards at index 0.
    const Json second = r["ranges"][1];
    EXPECT_EQ(run_command("{\"cmd\":\"wtrace_disarm\",\"slot\":0}"), "{\"id\":0,\"ok\":true}\n");
    r = json(run_command("wtrace_ranges"));
    EXPECT_EQ(r["count"], 21);
    EXPECT_EQ(r["ranges"][0]["lo"], second["lo"]) << "every later range moved down one index";
    EXPECT_EQ(r["ranges"][0]["slot"], 0);

    // Addresses are masked to physical ones, and lo above hi is accepted. A JSON number is taken
    // as it is while a string is read as hex: 4096 becomes 0x1000 but "4096" becomes 0x4096. The
    // first new range gets slot 21, since 21 were left. With 23 ranges, slot 23 is one past the
    // end and refused.
    expect_replies({
        {"{\"cmd\":\"wtrace_arm\",\"lo\":\"0x80020000\",\"hi\":\"0x80010000\"}",
         "{\"id\":0,\"ok\":true,\"slot\":21,\"lo\":\"0x00020000\",\"hi\":\"0x00010000\"}\n"},
        {"{\"cmd\":\"wtrace_add\",\"lo\":4096,\"hi\":\"4096\"}",
         "{\"id\":0,\"ok\":true,\"slot\":22,\"lo\":\"0x00001000\",\"hi\":\"0x00004096\"}\n"},
        {"{\"cmd\":\"wtrace_arm\",\"hi\":1}", "{\"id\":0,\"ok\":false,\"error\":\"missing lo\"}\n"},
        {"{\"cmd\":\"wtrace_arm\",\"lo\":1}", "{\"id\":0,\"ok\":false,\"error\":\"missing hi\"}\n"},
        {"{\"cmd\":\"wtrace_del\"}", "{\"id\":0,\"ok\":false,\"error\":\"invalid slot\"}\n"},
        {"{\"cmd\":\"wtrace_del\",\"slot\":\"x\"}", "{\"id\":0,\"ok\":false,\"error\":\"invalid slot\"}\n"},
        {"{\"cmd\":\"wtrace_del\",\"slot\":-1}", "{\"id\":0,\"ok\":false,\"error\":\"invalid slot\"}\n"},
        {"{\"cmd\":\"wtrace_del\",\"slot\":23}", "{\"id\":0,\"ok\":false,\"error\":\"invalid slot\"}\n"},
        {"{\"cmd\":\"wtrace_stats\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":23}\n"},
    });
    // Fills the list to its limit of 64. ASSERT ends the test at the first refused arm, since a
    // count that stopped growing would keep the loop running for ever.
    while (json(run_command("wtrace_ranges"))["count"] < 64)
        ASSERT_EQ(json(run_command("{\"cmd\":\"wtrace_arm\",\"lo\":1,\"hi\":2}"))["ok"], true);
    EXPECT_EQ(error_of("{\"cmd\":\"wtrace_arm\"}"), "max ranges reached") << "the limit comes before the parameters";
    EXPECT_EQ(run_command("wtrace_disarm_all"), "{\"id\":0,\"ok\":true}\n");
    EXPECT_EQ(json(run_command("wtrace_ranges"))["count"], 0);

    // Both addresses mask to 0x00010000, which makes the range empty. The reply is still ok, but
    // no range is stored, as the listing below shows.
    EXPECT_EQ(run_command("{\"cmd\":\"wtrace_range\",\"lo\":\"0x80010000\",\"hi\":\"0x00010000\"}"),
              "{\"id\":0,\"ok\":true,\"lo\":\"0x00010000\",\"hi\":\"0x00010000\"}\n");
    EXPECT_EQ(run_command("wtrace_ranges"), "{\"id\":0,\"ok\":true,\"count\":0,\"ranges\":[]}\n");
    // With hi 0x10 above lo the range is not empty, so it is stored and listed as slot 0.
    run_command("{\"cmd\":\"wtrace_range\",\"lo\":\"0x80010000\",\"hi\":\"0x80010010\"}");
    EXPECT_EQ(run_command("wtrace_ranges"),
              "{\"id\":0,\"ok\":true,\"count\":1,\"ranges\":[{\"slot\":0,\"lo\":\"0x00010000\",\"hi\":\"0x00010010\"}]}\n");
}

TEST_F(TraceCommands, WatchpointsTakeTheFirstFreeSlotAndKeepTheAddressUnmasked)
{
    // Written before the watch is armed, because arming reads the byte then in memory and keeps it
    // as armed_value.
    psx_write_byte(0x80001000u, 0x5A);
    // A second watch on the same address is accepted and takes a slot of its own. Unwatching an
    // address that has no match still answers ok, so the table itself has to be checked.
    expect_replies({
        {"{\"cmd\":\"watch\",\"addr\":\"0x80001000\"}", "{\"id\":0,\"ok\":true,\"slot\":0,\"addr\":\"0x80001000\"}\n"},
        {"{\"cmd\":\"watch\",\"addr\":\"0x80001000\"}", "{\"id\":0,\"ok\":true,\"slot\":1,\"addr\":\"0x80001000\"}\n"},
        {"{\"cmd\":\"watch\"}", "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {"{\"cmd\":\"unwatch\",\"addr\":\"0x00001000\"}", "{\"id\":0,\"ok\":true}\n"},
    });
    // Points into the live table, so the checks below see what each later command changed.
    const Watchpoint *w = debug_tables().watchpoints;
    EXPECT_EQ(w[0].active, 1u) << "a masked address does not find the watch";
    EXPECT_EQ(w[0].armed_value, 0x5A);
    // Both slots hold this address. One unwatch frees a single slot, the lowest match, and leaves
    // the duplicate in slot 1 active.
    run_command("{\"cmd\":\"unwatch\",\"addr\":\"0x80001000\"}");
    EXPECT_EQ(w[0].active, 0u) << "the lower slot is freed";
    EXPECT_EQ(w[1].active, 1u);
    // Slot 1 is still taken, so seven more watches fill all eight slots: slot 0 again, then 2 to
    // 7.
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(json(run_command("{\"cmd\":\"watch\",\"addr\":\"0x80002000\"}"))["ok"], true);
    EXPECT_EQ(error_of("{\"cmd\":\"watch\",\"addr\":\"0x80003000\"}"), "all watchpoint slots full (max 8)");
    for (int i = 0; i < kWatchpointSlots; ++i)
        EXPECT_NE(w[i].addr, 0x80003000u) << "a full table stays as it was";
}

TEST_F(TraceCommands, TheWriteRingsAnswerEmptyShapesOnceStarted)
{
    // Before the rings are started the dump and summary commands refuse, each with its own
    // message, while wtrace_all_reset answers ok without a ring.
    expect_replies({
        {"wtrace_dump", "{\"id\":0,\"ok\":false,\"error\":\"trace not initialized\"}\n"},
        {"wtrace_boot_summary", "{\"id\":0,\"ok\":false,\"error\":\"boot trace not initialized\"}\n"},
        {"call_focus_dump", "{\"id\":0,\"ok\":false,\"error\":\"call_focus not initialized\"}\n"},
        {"wtrace_all_reset", "{\"id\":0,\"ok\":true}\n"},
    });
    debug_rings_start();
    // On empty rings the oldest and newest sequence numbers are both 0, the same as for a lone
    // first entry, so a client must look at total. The pc filter follows the usual number rule:
    // "10" is 0x10 and 10 is 0x0A. A missing pc_hi leaves the filter open up to 0xFFFFFFFF.
    expect_replies({
        {"{\"cmd\":\"wtrace_dump\",\"pc_lo\":\"10\",\"count\":9999}",
         "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000010\",\"pc_hi\":\"0xFFFFFFFF\","
         "\"entries\":[],\"emitted\":0}\n"},
        {"{\"cmd\":\"wtrace_dump\",\"pc_lo\":10}",
         "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x0000000A\",\"pc_hi\":\"0xFFFFFFFF\","
         "\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_boot_dump", "{\"id\":0,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_boot_summary",
         "{\"id\":0,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}\n"},
        {"wtrace_boot_stats", "{\"id\":0,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,"
                              "\"ranges\":1,\"full\":false,\"env_ranges\":0,\"env_error\":\"\"}\n"},
        {"wtrace_all_dump", "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_all_stats",
         "{\"id\":0,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}\n"},
        {"wtrace_trans_dump", "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_trans_stats", "{\"id\":0,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,"
                               "\"newest_seq\":0,\"ranges\":1,\"env_ranges\":0,\"env_error\":\"\"}\n"},
        {"call_focus_dump", "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,"
                            "\"entries\":[],\"emitted\":0}\n"},
        {"call_focus_stats",
         "{\"id\":0,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}\n"},
        {"wtrace_clear", "{\"id\":0,\"ok\":true}\n"},
        {"wtrace_boot_reset", "{\"id\":0,\"ok\":true}\n"},
        {"wtrace_trans_reset", "{\"id\":0,\"ok\":true}\n"},
        {"call_focus_reset", "{\"id\":0,\"ok\":true}\n"},
    });
}

// ---- The function-entry trace ----

TEST_F(TraceCommands, FntraceArmKeepsAListWithoutDuplicates)
{
    // A repeated target leaves the count at 1, and a string without 0x is still read as hex.
    // Target -1 becomes 0xFFFFFFFF, which switches on record-all without taking a place in the
    // list, so the count stays at 2. Target 0 empties the list and has a shorter reply.
    expect_replies({
        {"fntrace_arm", "{\"id\":0,\"ok\":false,\"error\":\"missing target\"}\n"},
        {"{\"cmd\":\"fntrace_arm\",\"target\":\"0x80010000\"}",
         "{\"id\":0,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}\n"},
        {"{\"cmd\":\"fntrace_arm\",\"target\":\"0x80010000\"}",
         "{\"id\":0,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}\n"},
        {"{\"cmd\":\"fntrace_arm\",\"target\":\"80020000\"}",
         "{\"id\":0,\"ok\":true,\"target\":\"0x80020000\",\"armed\":2}\n"},
        {"{\"cmd\":\"fntrace_arm\",\"target\":-1}", "{\"id\":0,\"ok\":true,\"target\":\"0xFFFFFFFF\",\"armed\":2}\n"},
        {"fntrace_armed", "{\"id\":0,\"ok\":true,\"count\":2,\"targets\":[\"0x80010000\",\"0x80020000\"]}\n"},
        {"{\"cmd\":\"fntrace_arm\",\"target\":\"0\"}", "{\"id\":0,\"ok\":true}\n"},
        {"fntrace_armed", "{\"id\":0,\"ok\":true,\"count\":0,\"targets\":[]}\n"},
    });
    // This address is on no list, so it could be recorded through the record-all flag alone.
    fntrace_record(&cpu, 0x80030000u);
    EXPECT_EQ(g_fntrace_seq, 0u) << "target 0 also cleared the record-all flag";
}

TEST_F(TraceCommands, FntraceDumpWindows)
{
    fill_fntrace(10);
    // Without a sequence bound a dump runs newest first and reports 0 and 0. Giving seq_lo or
    // seq_hi turns it to oldest first, with seq_hi exclusive and 0 meaning up to the end. A seq_lo
    // of 20 is cut to the total of 10, which leaves nothing. The target filter matches the entries
    // whose number divides by 3.
    struct Case {
        const char *line;
        std::vector<uint64_t> seqs;
        uint64_t seq_lo, seq_hi;
    } cases[] = {
        {"fntrace_dump", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0, 0},
        {"{\"cmd\":\"fntrace_dump\",\"seq_lo\":3,\"seq_hi\":0}", {3, 4, 5, 6, 7, 8, 9}, 3, 10},
        {"{\"cmd\":\"fntrace_dump\",\"seq_lo\":20}", {}, 10, 10},
        {"{\"cmd\":\"fntrace_dump\",\"seq_hi\":\"4\"}", {0, 1, 2, 3}, 0, 4},
        {"{\"cmd\":\"fntrace_dump\",\"count\":2}", {9, 8}, 0, 0},
        {"{\"cmd\":\"fntrace_dump\",\"target_lo\":\"0x80010000\",\"target_hi\":\"0x80010001\"}", {9, 6, 3, 0}, 0, 0},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        EXPECT_EQ(seqs(r), c.seqs) << c.line;
        EXPECT_EQ(r["seq_lo"], c.seq_lo) << c.line;
        EXPECT_EQ(r["seq_hi"], c.seq_hi) << c.line;
        EXPECT_EQ(r["total"], 10);
        EXPECT_EQ(r["emitted"], c.seqs.size());
    }
    // With seq_lo at 9 the window holds the last entry alone: frame 9 / 2 = 4, and the first of
    // the three targets.
    const Json one = json(run_command("{\"cmd\":\"fntrace_dump\",\"seq_lo\":9}"));
    ASSERT_EQ(one["entries"].size(), 1u);
    EXPECT_EQ(one["entries"][0]["target"], "0x80010000");
    EXPECT_EQ(one["entries"][0]["frame"], 4);
    EXPECT_EQ(one["entries"][0]["sp"], "0x801FFF00");
    EXPECT_EQ(run_command("fntrace_clear"), "{\"id\":0,\"ok\":true}\n");
    EXPECT_EQ(json(run_command("fntrace_dump"))["total"], 0);
}

TEST_F(TraceCommands, FntraceDumpStartsAtTheOldestEntryHeld)
{
    // The ring holds 4,194,304 entries, so the oldest one left is 5,000,000 - 4,194,304 = 805,696.
    fill_fntrace(5000000);
    // seq_lo 0 asks for entries long overwritten and is moved up to the oldest one held. Since a
    // window runs oldest first, count 1 returns exactly that entry. Its slot was not filled by the
    // helper, so just its sequence number is checked.
    const Json r = json(run_command("{\"cmd\":\"fntrace_dump\",\"seq_lo\":0,\"count\":1}"));
    EXPECT_EQ(r["available"], FNTRACE_RING_RECORDS);
    EXPECT_EQ(r["seq_lo"], 805696);
    EXPECT_EQ(seqs(r), std::vector<uint64_t>{805696});
}

// ---- The cycle watch and PC probes ----

TEST_F(TraceCommands, CycleWatchArmsClampsAndDumps)
{
    // Without an end address the watch is in its single-anchor mode, region 0, with a limit of 16
    // hits. The refused command at the end has no pc.
    expect_replies({
        {"{\"cmd\":\"cyc_watch\",\"pc\":\"0x80010000\"}",
         "{\"id\":0,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\","
         "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":16}\n"},
        {"cyc_watch_dump", "{\"id\":0,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\","
                           "\"end\":\"0x00000000\",\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":1,"
                           "\"max_hits\":16,\"hits\":0,\"entries\":[\n]}\n"},
        {"cyc_watch", "{\"id\":0,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n"},
    });
    // The hit limit is clamped to 1 to 1024, so 5000 becomes 1024 and 0 becomes 1.
    EXPECT_EQ(json(run_command("{\"cmd\":\"cyc_watch\",\"pc\":1,\"n\":5000}"))["max_hits"], 1024);
    EXPECT_EQ(json(run_command("{\"cmd\":\"cyc_watch\",\"pc\":1,\"n\":0}"))["max_hits"], 1);

    // An end address switches to region mode, which measures the cycles from the anchor to the
    // end.
    const Json region = json(run_command("{\"cmd\":\"cyc_watch\",\"pc\":\"0x80010000\",\"end\":\"0x80010040\",\"n\":2}"));
    EXPECT_EQ(region["region"], 1);
    EXPECT_EQ(region["end_phys"], "0x00010040");
    // The anchor has to be seen first, as it sets the start time. Reaching the end address then
    // makes one hit of 130 - 100 = 30 cycles. Passing the anchor adds no entry of its own.
    debug_cyc_watch_observe(0x80010000u, 100);
    debug_cyc_watch_observe(0x80010040u, 130);
    EXPECT_EQ(run_command("cyc_watch_dump"),
              "{\"id\":0,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x80010040\","
              "\"end_phys\":\"0x00010040\",\"region\":1,\"armed\":1,\"max_hits\":2,\"hits\":1,\"entries\":[\n"
              "{\"hit_index\":0,\"pc\":\"0x00010040\",\"cycles\":30}\n]}\n");
    EXPECT_EQ(run_command("cyc_watch_clear"), "{\"id\":0,\"ok\":true}\n");
    const Json cleared = json(run_command("cyc_watch_dump"));
    EXPECT_EQ(cleared["armed"], 0);
    EXPECT_EQ(cleared["hits"], 0);
    EXPECT_EQ(cleared["anchor"], "0x00000000");
    EXPECT_EQ(cleared["max_hits"], 2) << "the hit limit stays";
}

TEST_F(TraceCommands, PcProbeArmTakesListsAndPresets)
{
    // Seventeen different addresses, one more than the probe table takes, to show that the surplus
    // is dropped and the command still succeeds.
    std::string seventeen;
    for (int i = 1; i <= 17; ++i)
        seventeen += (i > 1 ? "," : "") + hex8(0x80010000u + 4u * static_cast<uint32_t>(i));
    // The first list names one physical address three times, split by a comma and a space, and
    // gives one probe because addresses are masked before duplicates are removed. 0x80000000 masks
    // to 0, which does not count as an address, so that command has nothing to arm.
    struct Case {
        std::string line;
        int n_pcs; // 0: refused
        int kx_intro;
    } cases[] = {
        {"{\"cmd\":\"pc_probe_arm\",\"pcs\":\"0x80010000,0x80010000 0x00010000\"}", 1, 0},
        {"{\"cmd\":\"pc_probe_arm\",\"pcs\":\"" + seventeen + "\"}", 16, 0},
        {"{\"cmd\":\"pc_probe_arm\",\"kx_intro\":7}", 9, 7},
        {"{\"cmd\":\"pc_probe_arm\",\"kx_intro\":2,\"pcs\":\"0x80050000\"}", 9, 2},
        {"{\"cmd\":\"pc_probe_arm\",\"pcs\":\"0x80000000\"}", 0, 0},
        {"{\"cmd\":\"pc_probe_arm\"}", 0, 0},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        if (!c.n_pcs) {
            EXPECT_EQ(r["error"], "pc_probe_arm needs pcs=... and/or kx_intro=1..5") << c.line;
            // The case before the refused ones had armed the probes, so this shows that a refused
            // arm command also leaves them disarmed.
            EXPECT_EQ(debug_probes().pc_probe_armed, 0) << c.line;
            // A refusal carries no probe counts, so the checks below do not apply.
            continue;
        }
        EXPECT_EQ(r["n_pcs"], c.n_pcs) << c.line;
        EXPECT_EQ(r["kx_intro"], c.kx_intro) << c.line;
        EXPECT_EQ(r["sample_max"], 32) << c.line;
    }
    // The sample limit is 32 when n is left out, as seen above, and is capped at 64 here.
    run_command("{\"cmd\":\"pc_probe_arm\",\"pcs\":\"0x80010000\",\"n\":100}");
    // One slot is listed, although earlier commands armed up to 16: arming replaces the previous
    // probes instead of adding to them.
    EXPECT_EQ(run_command("pc_probe_dump"),
              "{\"id\":0,\"ok\":true,\"armed\":1,\"n_pcs\":1,\"sample_max\":64,\"samples_n\":0,\"slots\":[\n"
              "{\"pc\":\"0x00010000\",\"count\":0,\"t0_zero\":0,\"t0_nonzero\":0,\"last_t0\":\"0x00000000\","
              "\"last_fp\":\"0x00000000\",\"last_v0\":\"0x00000000\",\"last_mode\":\"0x00000000\","
              "\"last_depth\":\"0x00000000\",\"last_ot_base\":\"0x00000000\",\"last_ot_index\":\"0x00000000\","
              "\"last_frame\":0}\n],\"samples\":[\n]}\n");
    // Clearing drops the probes and samples but keeps the sample limit at 64.
    EXPECT_EQ(run_command("pc_probe_clear"), "{\"id\":0,\"ok\":true}\n");
    EXPECT_EQ(run_command("pc_probe_dump"), "{\"id\":0,\"ok\":true,\"armed\":0,\"n_pcs\":0,\"sample_max\":64,"
                                            "\"samples_n\":0,\"slots\":[\n],\"samples\":[\n]}\n");
}

// ---- MMIO, read and GP1 traces, the capture freeze frame ----

TEST_F(TraceCommands, ReadTraceRangesFillEightSlots)
{
    // Each trace reports its own missing ring, so all three must be asked before the rings are
    // started.
    EXPECT_EQ(error_of("mmio_dump"), "mmio trace not initialized");
    EXPECT_EQ(error_of("rtrace_dump"), "rtrace not initialized");
    EXPECT_EQ(error_of("gp1_dump"), "gp1 trace not initialized");
    // Starting the rings installs two read ranges by default, which leaves six of the eight slots.
    debug_rings_start();
    EXPECT_EQ(run_command("rtrace_ranges"), "{\"id\":0,\"ok\":true,\"count\":2,\"ranges\":[\n"
                                            "{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
                                            "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}\n");
    // Fills slots 2 to 7. 0x9F801000 is stored as 0x1F801000, the masked physical address.
    for (int slot = 2; slot < 8; ++slot)
        EXPECT_EQ(json(run_command("{\"cmd\":\"rtrace_arm\",\"lo\":\"0x9F801000\",\"hi\":\"0x1F801004\"}"))["slot"],
                  slot);
    EXPECT_EQ(json(run_command("rtrace_ranges"))["ranges"][7]["lo"], "0x1F801000");
    // This command also lacks lo. The error shows that the limit is tested before the parameters.
    EXPECT_EQ(error_of("{\"cmd\":\"rtrace_arm\",\"hi\":1}"), "max ranges reached");
    expect_replies({
        {"rtrace_stats",
         "{\"id\":0,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":8}\n"},
        {"{\"cmd\":\"mmio_dump\",\"count\":1}",
         "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"{\"cmd\":\"rtrace_dump\",\"count\":999999}",
         "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"gp1_dump", "{\"id\":0,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"mmio_clear", "{\"id\":0,\"ok\":true}\n"},
        {"rtrace_clear", "{\"id\":0,\"ok\":true}\n"},
    });
}

TEST_F(TraceCommands, CaptureFreezeFrameIsFrozenFromThatFrameOn)
{
    // A count above 32 bits: the replies show its low half, 7, and the freeze frame is compared
    // with that value.
    s_frame_count = 0x100000007ull;
    // A freeze frame of 0 means off. From frame 7 on, a value of 7 freezes at once while 8 is
    // still ahead. A negative frame is ignored and leaves the 7 set before it. The command without
    // a frame just reports the state.
    expect_replies({
        {"capture_freeze", "{\"id\":0,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":7,\"frozen\":0}\n"},
        {"{\"cmd\":\"capture_freeze\",\"frame\":7}", "{\"id\":0,\"ok\":true,\"freeze_frame\":7,\"cur_frame\":7,\"frozen\":1}\n"},
        {"{\"cmd\":\"capture_freeze\",\"frame\":-5}", "{\"id\":0,\"ok\":true,\"freeze_frame\":7,\"cur_frame\":7,\"frozen\":1}\n"},
        {"{\"cmd\":\"capture_freeze\",\"frame\":8}", "{\"id\":0,\"ok\":true,\"freeze_frame\":8,\"cur_frame\":7,\"frozen\":0}\n"},
        {"{\"cmd\":\"capture_freeze\",\"frame\":0}", "{\"id\":0,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":7,\"frozen\":0}\n"},
    });
}

// ---- The frame history ----

TEST_F(TraceCommands, AnEmptyHistoryHasNoFrames)
{
    // With the rings in place, a missing frame is reported as an empty history and not as a
    // missing buffer.
    debug_rings_start();
    // Single-frame lookup refuses, while the range commands succeed and fill each gap with a
    // placeholder. The end frame is included, so 0 to 2 gives three entries.
    expect_replies({
        {"history", "{\"id\":0,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n"},
        {"{\"cmd\":\"get_frame\",\"frame\":0}", "{\"id\":0,\"ok\":false,\"error\":\"frame not in buffer\"}\n"},
        {"get_frame", "{\"id\":0,\"ok\":false,\"error\":\"missing frame\"}\n"},
        {"{\"cmd\":\"frame_range\",\"start\":0,\"end\":2}",
         "{\"id\":0,\"ok\":true,\"frames\":[{\"frame\":0,\"available\":false},{\"frame\":1,\"available\":false},"
         "{\"frame\":2,\"available\":false}]}\n"},
        {"{\"cmd\":\"frame_timeseries\",\"start\":0,\"end\":2}", "{\"id\":0,\"ok\":true,\"ts\":[null,null,null]}\n"},
        {"first_failure", "{\"id\":0,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n"},
    });
}

TEST_F(TraceCommands, TheHistoryHoldsTheNewest36000Frames)
{
    debug_rings_start();
    // Of 40000 frames the newest 36000 are kept, so 4000 is the oldest. Frames up to 39989 were
    // recorded quietly, and the last ten, 39990 to 39999, in full.
    record_frames(40000, 10);
    // Frame 3999 has left the buffer. Frame 4000 is inside it but was quiet, so its record does
    // not match, which gives a different error. A range of 10 to 210 is 201 frames, one over the
    // limit, and a start after the end gives an empty list.
    expect_replies({
        {"history", "{\"id\":0,\"ok\":true,\"count\":40000,\"oldest\":4000,\"newest\":39999}\n"},
        {"{\"cmd\":\"get_frame\",\"frame\":3999}", "{\"id\":0,\"ok\":false,\"error\":\"frame not in buffer\"}\n"},
        {"{\"cmd\":\"get_frame\",\"frame\":4000}", "{\"id\":0,\"ok\":false,\"error\":\"frame record mismatch\"}\n"},
        {"{\"cmd\":\"frame_range\",\"start\":10,\"end\":210}",
         "{\"id\":0,\"ok\":false,\"error\":\"max 200 frames per request\"}\n"},
        {"{\"cmd\":\"frame_range\",\"start\":5,\"end\":3}", "{\"id\":0,\"ok\":true,\"frames\":[]}\n"},
        {"{\"cmd\":\"frame_range\",\"end\":3}", "{\"id\":0,\"ok\":false,\"error\":\"missing start/end\"}\n"},
        {"{\"cmd\":\"frame_timeseries\",\"start\":3,\"end\":\"x\"}",
         "{\"id\":0,\"ok\":false,\"error\":\"missing start/end\"}\n"},
        {"first_failure", "{\"id\":0,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n"},
    });
    // Exactly 200 frames, the largest range allowed. It begins with a quiet frame and ends with
    // the newest full record.
    const Json range = json(run_command("{\"cmd\":\"frame_range\",\"start\":39800,\"end\":39999}"));
    ASSERT_EQ(range["frames"].size(), 200u);
    EXPECT_EQ(range["frames"][0], Json::parse("{\"frame\":39800,\"available\":false}"));
    EXPECT_EQ(range["frames"][199]["frame"], 39999);
    EXPECT_EQ(range["frames"][199]["verify"], -1);
    // The two frames on either side of the change: 39989 was quiet and gives null, 39990 is the
    // first with data.
    const Json series = json(run_command("{\"cmd\":\"frame_timeseries\",\"start\":39989,\"end\":39990}"));
    EXPECT_EQ(series["ts"][0], nullptr);
    EXPECT_EQ(series["ts"][1]["f"], 39990);
}

TEST_F(TraceCommands, GetFrameShowsTheRecordWithItsTextEscaped)
{
    debug_rings_start();
    gpu_write_gp1(0x08000001); // 320 x 240
    // GP1 command 5 sets the display start, with x in the low ten bits and y from bit 10, which
    // gives x 16 and y 8 in the reply.
    gpu_write_gp1(0x05000000 | 8u << 10 | 16u);
    // GP1 command 3 with bit 0 clear turns the display on, so the record must show disabled as 0.
    gpu_write_gp1(0x03000000);
    // The registers and display are set before the frames are recorded, because a record is a copy
    // taken at that moment.
    cpu.gpr[4] = 0x1234;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    record_frames(3, 3);
    // The record is changed in place, as the function name needs a quote and a backslash to test
    // the escaping. The accessor returns a const pointer, hence the cast.
    auto *r = const_cast<FrameHistoryRecord *>(debug_frame_history_get(2));
    ASSERT_NE(r, nullptr);
    std::strcpy(r->last_func, "a\"b\\c");
    // Parsing the reply is part of the test: unescaped text would make it invalid JSON.
    const Json f = json(run_command("{\"cmd\":\"get_frame\",\"frame\":2}"));
    EXPECT_EQ(f["frame"], 2);
    EXPECT_EQ(f["verify_pass"], -1);
    EXPECT_EQ(f["cop0_sr"], "0x00000401");
    EXPECT_EQ(f["display"], Json::parse("{\"x\":16,\"y\":8,\"w\":320,\"h\":240,\"disabled\":0}"));
    EXPECT_EQ(f["total_dispatches"], 2);
    EXPECT_EQ(f["last_func"], "a\"b\\c");
    ASSERT_EQ(f["gpr"].size(), 32u);
    EXPECT_EQ(f["gpr"][4], "0x00001234");
}

TEST_F(TraceCommands, FrameRamIsReadFromTheWindowsThatFrameKept)
{
    constexpr uint32_t kA = 0x80010000u;
    // The pattern starts 64 bytes before the window, so offset n in the window holds 64 + n: 0x40
    // at kA and 0xBF at offset 127. Each expected hex string below follows from this.
    for (uint32_t i = 0; i < 256; ++i)
        psx_write_byte(kA - 64 + i, static_cast<uint8_t>(i));
    // Asked before the rings exist, which is the one moment this error can be seen.
    EXPECT_EQ(error_of("{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":1}"), "ring buffer not allocated");
    debug_rings_start();
    expect_replies({
        {"{\"cmd\":\"set_snapshot\",\"slot\":4,\"addr\":1}", "{\"id\":0,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n"},
        {"{\"cmd\":\"set_snapshot\",\"slot\":1}", "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {"{\"cmd\":\"set_snapshot\",\"slot\":2,\"addr\":\"0x80010000\"}",
         "{\"id\":0,\"ok\":true,\"slot\":2,\"addr\":\"0x80010000\"}\n"},
    });
    // Both frames are recorded while slot 2 points at kA, so each keeps its own copy of that
    // window.
    record_frames(2, 2);
    // Address 0 turns the slot off. The reads below still work, since a frame remembers the
    // windows it was recorded with, not the current settings.
    run_command("{\"cmd\":\"set_snapshot\",\"slot\":2,\"addr\":0}");
    EXPECT_EQ(run_command("get_snapshots"),
              "{\"id\":0,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},"
              "{\"slot\":1,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":2,\"addr\":\"0x00000000\",\"active\":0},"
              "{\"slot\":3,\"addr\":\"0x00000000\",\"active\":0}]}\n");
    // A window is 128 bytes and a read must fit inside it. Offset 0x70 plus 16 ends exactly at
    // 0x80 and passes, offset 0x78 plus 16 crosses the end, and 0x8000FFFF lies one byte before
    // the start. A length of 0 is raised to 1.
    struct Case {
        const char *line;
        const char *hex; // null: refused with error
        const char *error;
    } cases[] = {
        {"{\"cmd\":\"read_frame_ram\",\"frame\":1,\"addr\":\"0x80010000\",\"len\":0}", "40", nullptr},
        {"{\"cmd\":\"read_frame_ram\",\"frame\":1,\"addr\":\"0x80010070\",\"len\":16}",
         "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf", nullptr},
        {"{\"cmd\":\"read_frame_ram\",\"frame\":1,\"addr\":\"0x80010078\",\"len\":16}", nullptr,
         "address not in any snapshot region for this frame"},
        {"{\"cmd\":\"read_frame_ram\",\"frame\":1,\"addr\":\"0x8000FFFF\"}", nullptr,
         "address not in any snapshot region for this frame"},
        {"{\"cmd\":\"read_frame_ram\",\"frame\":2,\"addr\":\"0x80010000\"}", nullptr, "frame not in buffer"},
        {"{\"cmd\":\"read_frame_ram\",\"addr\":\"0x80010000\"}", nullptr, "missing frame"},
        {"{\"cmd\":\"read_frame_ram\",\"frame\":1}", nullptr, "missing addr"},
    };
    for (const Case &c : cases) {
        const Json r = json(run_command(c.line));
        if (c.error)
            EXPECT_EQ(r["error"], c.error) << c.line;
        else
            EXPECT_EQ(r["hex"], c.hex) << c.line;
    }
    // The length is cut to 128 before the window is checked, so 500 bytes from its start succeed.
    // That is 256 hex digits, and the last four are offsets 126 and 127, or 0xBE and 0xBF.
    const Json all = json(run_command("{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"0x80010000\",\"len\":500}"));
    EXPECT_EQ(all["len"], 128);
    EXPECT_EQ(all["hex"].get<std::string>().size(), 256u);
    EXPECT_EQ(all["hex"].get<std::string>().substr(252), "bebf");
}

// ---- The dirty-code break and the interpreter's watches ----

TEST_F(TraceCommands, DirtyBreakCatchesOneDispatchInItsWindow)
{
    // An empty range is refused here, unlike in the write trace. Text that is not a number counts
    // as a missing parameter, and the addresses are kept unmasked.
    expect_replies({
        {"{\"cmd\":\"dirty_break_range\",\"lo\":\"0x80010000\",\"hi\":\"0x80010000\"}",
         "{\"id\":0,\"ok\":false,\"error\":\"invalid range\"}\n"},
        {"{\"cmd\":\"dirty_break_range\",\"hi\":\"0x80010000\"}", "{\"id\":0,\"ok\":false,\"error\":\"missing lo\"}\n"},
        {"{\"cmd\":\"dirty_break_range\",\"lo\":\"zz\",\"hi\":1}", "{\"id\":0,\"ok\":false,\"error\":\"missing lo\"}\n"},
        {"{\"cmd\":\"dirty_break_range\",\"lo\":\"0x80010000\"}", "{\"id\":0,\"ok\":false,\"error\":\"missing hi\"}\n"},
        {"{\"cmd\":\"dirty_break_range\",\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}",
         "{\"id\":0,\"ok\":true,\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}\n"},
    });
    // Registers 31, 4 and 29 are ra, a0 and sp on MIPS. They are set before the dispatch, because
    // the break copies them when it fires.
    cpu.gpr[31] = 0x80020008u;
    cpu.gpr[4] = 7;
    cpu.gpr[29] = 0x801FFF00u;
    s_frame_count = 12;
    // The address at hi is tried first, while the break is still armed. After the hit below, a 0
    // would prove nothing about the bounds.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010100u, &cpu), 0) << "hi is outside";
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010040u, &cpu), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010040u, &cpu), 0) << "one shot";
    EXPECT_EQ(run_command("dirty_break_state"),
              "{\"id\":0,\"ok\":true,\"active\":false,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"hits\":1,"
              "\"target\":\"0x80010040\",\"ra\":\"0x80020008\",\"a0\":\"0x00000007\",\"a1\":\"0x00000000\","
              "\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"sp\":\"0x801FFF00\",\"frame\":12,\"paused\":false}\n");
    // Arming again wipes the captured target, but the hit count goes on from 1.
    run_command("{\"cmd\":\"dirty_break_range\",\"lo\":1,\"hi\":2}");
    const Json rearmed = json(run_command("dirty_break_state"));
    EXPECT_EQ(rearmed["hits"], 1) << "hits are kept";
    EXPECT_EQ(rearmed["target"], "0x00000000");
    EXPECT_EQ(run_command("dirty_break_clear"), "{\"id\":0,\"ok\":true}\n");
    EXPECT_EQ(json(run_command("dirty_break_state"))["active"], false);
}

TEST_F(TraceCommands, InstructionLogGateFreezeAndSnapshots)
{
    // Stale state is planted on purpose: arming a freeze address has to reset both the count and
    // the frozen flag, as the status reply shows.
    g_insn_log_frozen = 1;
    g_insn_freeze_count = 5;
    // These replies end in two newlines. The freeze address is masked but the gate bounds are not.
    // A parameter that is left out or unreadable keeps its old value, so nth and each gate bound
    // can be changed alone. The smear watch is not armed by lo alone, because hi is still 0 and
    // the window empty.
    expect_replies({
        {"{\"cmd\":\"insn_freeze\",\"addr\":\"0x80030000\"}",
         "{\"id\":0,\"ok\":true,\"freeze_addr\":\"0x00030000\",\"nth\":1}\n\n"},
        {"insn_freeze_status",
         "{\"id\":0,\"ok\":true,\"freeze_addr\":\"0x00030000\",\"nth\":1,\"count\":0,\"frozen\":0,\"insn_log_seq\":0}\n\n"},
        {"{\"cmd\":\"insn_freeze\",\"nth\":3}", "{\"id\":0,\"ok\":true,\"freeze_addr\":\"0x00030000\",\"nth\":3}\n\n"},
        {"{\"cmd\":\"dirty_insn_gate\",\"lo\":\"0x80040000\"}",
         "{\"id\":0,\"ok\":true,\"gate_lo\":\"0x80040000\",\"gate_hi\":\"0x00000000\"}\n\n"},
        {"{\"cmd\":\"dirty_insn_gate\",\"hi\":\"0x80050000\",\"lo\":\"no\"}",
         "{\"id\":0,\"ok\":true,\"gate_lo\":\"0x80040000\",\"gate_hi\":\"0x80050000\"}\n\n"},
        {"{\"cmd\":\"s3_smear_watch\",\"lo\":\"0x80060000\"}",
         "{\"id\":0,\"ok\":true,\"armed\":false,\"lo\":\"0x80060000\",\"hi\":\"0x00000000\",\"excl\":\"0x00000000\","
         "\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\",\"s3_new\":\"0x00000000\","
         "\"call_target\":\"0x00000000\",\"frame\":0}\n\n"},
    });
    EXPECT_EQ(json(run_command("{\"cmd\":\"s3_smear_watch\",\"lo\":1,\"hi\":2}"))["armed"], true);
    // Planted again, since setting a freeze target has to clear the frozen flag and the snapshot's
    // valid flag as well.
    g_insn_log_frozen = 1;
    g_freeze_snap_valid = 1;
    EXPECT_EQ(run_command("{\"cmd\":\"insn_freeze_target\",\"target\":\"0x80070000\"}"),
              "{\"id\":0,\"ok\":true,\"freeze_on_target\":\"0x80070000\"}\n\n");
    EXPECT_EQ(g_insn_log_frozen, 0u);
    // Written straight into the snapshot. The reply lists the registers even while valid is 0, so
    // a client has to look at valid before using them.
    g_freeze_snap_gpr[31] = 0x80070008u;
    const Json snap = json(run_command("insn_freeze_snapshot"));
    EXPECT_EQ(snap["valid"], 0);
    EXPECT_EQ(snap["target"], "0x80070000");
    ASSERT_EQ(snap["regs"].size(), 32u);
    EXPECT_EQ(snap["regs"]["ra"], "0x80070008");
    EXPECT_EQ(snap["regs"]["zero"], "0x00000000");
    // A snapshot marked valid by hand, to show that watching for a new value discards the old one.
    g_ra_load_snap_valid = 1;
    const Json ra = json(run_command("{\"cmd\":\"ra_load_watch\",\"value\":\"0x80080000\"}"));
    EXPECT_EQ(ra["watch"], "0x80080000");
    EXPECT_EQ(ra["valid"], 0);
    EXPECT_EQ(ra["regs"].size(), 32u);
    // reset_watches does not cover this register array, so the test puts it back itself.
    g_freeze_snap_gpr[31] = 0;
}

TEST_F(TraceCommands, CallretWatchArmsDisarmsAndDumps)
{
    // Set directly, so that the refused command below has a window it must leave unchanged.
    g_callret_lo = 0x80010000u;
    g_callret_hi = 0x80010100u;
    // Each reply depends on the window left by the one before. Giving lo alone is refused, an
    // empty window is accepted but does not record, and lo 0 disarms. With disarm 0 the command
    // falls through to the plain dump, which shows the window still armed, and disarm 1 clears
    // both bounds.
    expect_replies({
        {"{\"cmd\":\"callret_watch\",\"lo\":\"0x80010000\"}",
         "{\"id\":0,\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\","
         "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n\n"},
        {"{\"cmd\":\"callret_watch\",\"lo\":\"0x80010000\",\"hi\":\"0x80010000\"}",
         "{\"id\":0,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,"
         "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n\n"},
        {"{\"cmd\":\"callret_watch\",\"lo\":\"0\"}",
         "{\"id\":0,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
         "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n\n"},
        {"{\"cmd\":\"callret_watch\",\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}",
         "{\"id\":0,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"armed\":true}\n\n"},
        {"{\"cmd\":\"callret_watch\",\"disarm\":0}",
         "{\"id\":0,\"ok\":true,\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"total\":0,\"entries\":[]}\n"},
        {"{\"cmd\":\"callret_watch\",\"disarm\":1}",
         "{\"id\":0,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n"},
    });
    // Armed once more, because a JSON true has to disarm just as the number 1 does.
    run_command("{\"cmd\":\"callret_watch\",\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}");
    EXPECT_EQ(json(run_command("{\"cmd\":\"callret_watch\",\"disarm\":true}"))["armed"], false);
    EXPECT_EQ(g_callret_hi, 0u);

    // The disarm above emptied the window, so it must be set again before any call is recorded.
    run_command("{\"cmd\":\"callret_watch\",\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}");
    for (uint32_t i = 0; i < 100; ++i) {
        // Register 2 is v0 on MIPS. Together with the target address, it gives each of the 100
        // calls its own value to be recognised by.
        cpu.gpr[2] = i;
        // The returned slot links the end of a call to its start. The 5 passed to callret_end
        // comes back as "path".
        const uint32_t slot = callret_begin(&cpu, 0x80010010u, 0x80020000u + 4 * i);
        callret_end(slot, &cpu, 5);
    }
    // hi is exclusive, so a call from exactly 0x80010100 is not recorded and the total stays at
    // 100.
    callret_begin(&cpu, 0x80010100u, 0x80030000u); // outside the window
    const Json dump = json(run_command("callret_watch"));
    EXPECT_EQ(dump["total"], 100);
    ASSERT_EQ(dump["entries"].size(), 64u);
    // The dump shows the newest 64 of the 100 calls, oldest first, so entry 0 is call 100 - 64 =
    // 36, with target 0x80020090 and v0 0x24. Entry 63 is call 99.
    for (uint32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(dump["entries"][k]["tgt"], hex8(0x80020000u + 4 * (36 + k)));
        EXPECT_EQ(dump["entries"][k]["v0_a"], hex8(36 + k));
        EXPECT_EQ(dump["entries"][k]["path"], 5);
    }
}

} // namespace
