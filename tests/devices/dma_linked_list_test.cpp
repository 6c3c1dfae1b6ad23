// The GPU linked-list walker on its own (scripted callbacks) and through
// channel 2 (a recording GPU backend): timing, ordering tables, loops and the
// node limit, the CPU hold with device service, restarts, cancels, render
// passes and the mod host-draw ranges.
#include "dma_test_support.h"

#include "core/bus/psx_mod_memory.h"
#include "gpu/gpu_internal.h"
#include "mods/render_pass.h"

#include <cstring>
#include <map>
#include <string>

using namespace dma_test;

namespace {

// Two sets of tests work at different levels. The GpuLlWalker tests step a GpuLlDmaState directly,
// with kScriptOps leading every callback into a Script that supplies memory and records what came
// out. The DmaLinkedList tests build lists in memory, start them by storing MADR and then CHCR,
// and judge them by guest cycles, registers, interrupts, statistics and drawn lines. There walk()
// measures how long the CPU was held, while start_unheld() returns with the walk still running so
// that a test can step it with advance().
constexpr uint32_t kLinkedList = kStart | sync_mode(2) | kFromRam;
// This link ends a list, and MADR reads the same value after a walk that reached its end.
constexpr uint32_t kEnd = 0x00FFFFFFu;

// The link keeps 24 bits, so header(4, 0x80011000) gives 0x04011000. A count above 255 would lose
// its high bits.
uint32_t header(uint32_t words, uint32_t next)
{
    return words << 24 | (next & 0xFFFFFFu);
}

// ---- The walker with scripted callbacks ----

struct Script {
    // read() uses operator[], so an address that was not set reads as 0. Tests need to fill in
    // only the words they check.
    std::map<uint32_t, uint32_t> memory;
    std::vector<std::pair<uint32_t, uint32_t>> delivered;
    std::vector<std::pair<uint32_t, uint32_t>> headers;
    int accept_answer = 1;
    // Stays -1 until finish() is called, then holds 0 for a list that reached its end or 1 for a
    // walk cut short.
    int finished = -1;

    // The context is the Script's own address as made by ctx(), so the Script must stay alive and
    // in place while a walk uses it.
    static Script &of(uint64_t ctx) { return *reinterpret_cast<Script *>(ctx); }
    static uint32_t read(uint64_t ctx, uint32_t a) { return of(ctx).memory[a]; }
    static void on_header(uint64_t ctx, uint32_t n, uint32_t h) { of(ctx).headers.emplace_back(n, h); }
    static int accept(uint64_t ctx, uint32_t, uint32_t) { return of(ctx).accept_answer; }
    static void deliver(uint64_t ctx, uint32_t a, uint32_t w) { of(ctx).delivered.emplace_back(a, w); }
    static void finish(uint64_t ctx, int stopped) { of(ctx).finished = stopped; }
    uint64_t ctx() { return reinterpret_cast<uint64_t>(this); }
};

const GpuLlDmaOps kScriptOps = {nullptr, Script::read, Script::on_header, Script::accept, Script::deliver,
                                Script::finish};

// Advances one cycle at a time; returns the cycles until the walk ended.
uint32_t walk_by_single_cycles(GpuLlDmaState &s, Script &script, uint32_t limit = 100000)
{
    uint32_t cycles = 0;
    // The limit keeps an endless walk from hanging the test. The limit itself is then returned,
    // which fails the callers' exact comparisons.
    while (s.active && cycles < limit) {
        EXPECT_GE(dma_gpu_ll_cycles_to_event(&s), 1u);
        dma_gpu_ll_advance(&s, 1, &kScriptOps, script.ctx());
        ++cycles;
    }
    return cycles;
}

// A header without words still counts as a visited node and reaches on_header, so there are three
// headers although only two nodes deliver. Each word arrives with its own address, the header's
// plus 4, 8 and so on.
TEST(GpuLlWalker, NodeCostsAndDeliveryOrder)
{
    Script script;
    script.memory[0x100] = header(0, 0x200);
    script.memory[0x200] = header(2, 0x300);
    script.memory[0x204] = 0xAAAA;
    script.memory[0x208] = 0xBBBB;
    script.memory[0x300] = header(1, kEnd);
    script.memory[0x304] = 0xCCCC;
    GpuLlDmaState s;
    dma_gpu_ll_start(&s, 0x100, 100);
    EXPECT_EQ(s.ot_rank, 0xFFFFFFFFu);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 1u);
    // 1 (empty) + 3 (two words) + 2 (one word)
    EXPECT_EQ(walk_by_single_cycles(s, script), 6u);
    EXPECT_EQ(script.finished, 0);
    EXPECT_EQ(s.stopped, 0);
    ASSERT_EQ(script.delivered.size(), 3u);
    EXPECT_EQ(script.delivered[0], std::make_pair(0x204u, 0xAAAAu));
    EXPECT_EQ(script.delivered[1], std::make_pair(0x208u, 0xBBBBu));
    EXPECT_EQ(script.delivered[2], std::make_pair(0x304u, 0xCCCCu));
    EXPECT_EQ(script.headers.size(), 3u);
    EXPECT_EQ(s.nodes_visited, 3u);
    EXPECT_EQ(s.steps, 6u);
    EXPECT_EQ(s.ot_rank, 0u);
    // An ended walk reports all ones, so taking the smallest of several next events passes over
    // it.
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 0xFFFFFFFFu);
}

// One call may span several steps. A budget of 2 covers the header and word 0 and leaves word 1
// next; a budget far beyond the rest must simply end the walk after the last word.
TEST(GpuLlWalker, BudgetRunsEveryStepThatFits)
{
    Script script;
    script.memory[0x100] = header(3, kEnd);
    GpuLlDmaState s;
    dma_gpu_ll_start(&s, 0x100, 100);
    dma_gpu_ll_advance(&s, 2, &kScriptOps, script.ctx()); // header+accept at 1, word 0 at 2
    EXPECT_EQ(s.phase, 3u);
    EXPECT_EQ(s.word_index, 1u);
    dma_gpu_ll_advance(&s, 0xFFFFFFFFu, &kScriptOps, script.ctx());
    EXPECT_FALSE(s.active);
    EXPECT_EQ(script.delivered.size(), 3u);
}

// A refused packet of four words still takes 1 + 4 = 5 cycles, so guest timing does not depend on
// whether the packet was taken.
TEST(GpuLlWalker, RefusedPacketCostsTheSameButDeliversNothing)
{
    Script script;
    script.accept_answer = 0;
    script.memory[0x100] = header(4, kEnd);
    GpuLlDmaState s;
    dma_gpu_ll_start(&s, 0x100, 100);
    EXPECT_EQ(walk_by_single_cycles(s, script), 5u);
    EXPECT_TRUE(script.delivered.empty());
}

// The node links to itself, so only the limit ends the walk. Fifty empty nodes take 50 cycles and
// the limit is noticed on the step after them, which makes 51 while the node count stays at 50.
TEST(GpuLlWalker, NodeLimitStopsALoop)
{
    Script script;
    script.memory[0x100] = header(0, 0x100);
    GpuLlDmaState s;
    dma_gpu_ll_start(&s, 0x100, 50);
    EXPECT_EQ(walk_by_single_cycles(s, script), 51u);
    EXPECT_EQ(script.finished, 1);
    EXPECT_EQ(s.stopped, 1);
    EXPECT_EQ(s.nodes_visited, 50u);
    EXPECT_EQ(s.current_node, 0x100u);
}

// Calls that cannot make progress leave the walk active with its first step still one cycle away.
// An unknown phase ends the walk as stopped, so a damaged state cannot spin for ever.
TEST(GpuLlWalker, MissingReadSlotZeroCyclesAndBadPhases)
{
    Script script;
    script.memory[0x100] = header(0, kEnd);
    GpuLlDmaState s;
    dma_gpu_ll_start(&s, 0x100, 100);
    GpuLlDmaOps no_read = kScriptOps;
    no_read.read_word = nullptr;
    dma_gpu_ll_advance(&s, 10, &no_read, script.ctx());
    dma_gpu_ll_advance(&s, 10, nullptr, script.ctx());
    dma_gpu_ll_advance(&s, 0, &kScriptOps, script.ctx());
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.cycles_to_next, 1u);
    s.phase = 9;
    dma_gpu_ll_advance(&s, 1, &kScriptOps, script.ctx());
    EXPECT_FALSE(s.active);
    EXPECT_EQ(script.finished, 1);
    dma_gpu_ll_cancel(&s);
    EXPECT_EQ(s.node_limit, 0u);
}

// ---- Channel 2 linked lists ----

class DmaLinkedList : public DmaTest {
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        wr(kDpcr, kAllChannelsOn);
        // Brings the devices up to the present first, so that set-up time is not mixed into a
        // measured walk.
        psx_devices_service_to_now();
    }

    void TearDown() override
    {
        // These settings are global and outlive the test object; a test left early by a failed
        // ASSERT could otherwise pass them on to the next one.
        g_psx_render_pass_active = 0;
        psx_mod_set_host_gpu_draw_range(0, 0, 0);
        psx_mod_set_host_gpu_draw_range(1, 0, 0);
        DmaTest::TearDown();
    }

    // Starts a linked list at `head` through the bus; returns the guest
    // cycles the store took.
    static uint64_t walk(uint32_t head)
    {
        wr(madr(2), head);
        const uint64_t t0 = psx_cycle_count;
        wr(chcr(2), kLinkedList);
        return psx_cycle_count - t0;
    }

    // Starts a walk without the CPU hold (as device service would).
    static void start_unheld(uint32_t head)
    {
        wr(madr(2), head);
        // With the flag set the start counts as coming from device service, so the store returns
        // without holding the CPU. The flag must drop again at once, or later stores would be
        // treated the same way.
        psx_in_device_service = 1;
        dma_write(chcr(2), kLinkedList);
        psx_in_device_service = 0;
    }

    // Filters the log by prefix, so that lines for other backend calls do not disturb the counts.
    static std::vector<std::string> draws()
    {
        std::vector<std::string> out;
        for (const std::string &line : gpu_test::oplog())
            if (line.rfind("draw_", 0) == 0 || line.rfind("fill_", 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(DmaLinkedList, EmptyTableOfThreeEntriesEndsAfterThreeCycles)
{
    // The clear on channel 6 runs backward: 0x10008 links to 0x10004, that to 0x10000, and the
    // last entry holds the end marker.
    start(6, 0x10008, 3, kOtcStart);
    wr(kDicr, kMasterEnable | irq_enable(2));
    EXPECT_EQ(walk(0x10008), 3u);
    EXPECT_EQ(rd(madr(2)), 0x00FFFFFFu);
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(dma_irq());
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

TEST_F(DmaLinkedList, SingleTriangleNodeEndsFiveCyclesAfterTheStart)
{
    set_ram_words(0x11000, {header(4, kEnd), 0x200000FFu, 0x00100010u, 0x00100040u, 0x00400010u});
    // MADR keeps 24 bits, so 0x80011000 leads to the node at 0x11000. The header and four words
    // cost 1 + 4 = 5 cycles.
    EXPECT_EQ(walk(0x80011000u), 5u);
    const std::vector<std::string> d = draws();
    ASSERT_EQ(d.size(), 1u);
    // Vertices hold y in the upper half and x in the lower: 0x00100040 is x 64, y 16.
    EXPECT_EQ(d[0].rfind("draw_flat_triangle(16,16,64,16,16,64,", 0), 0u) << d[0];
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x11004u) << "the packet keyed by its first word's address";
}

TEST_F(DmaLinkedList, OrderingTableWithAPacketHungOnIt)
{
    start(6, 0x1200C, 4, kOtcStart); // entries 0x1200C -> 0x12008 -> 0x12004 -> 0x12000 (end)
    // A fill packet hung on entry 0x12008: the entry now points at it and the
    // packet continues to the entry's old link.
    set_ram_words(0x12100, {header(3, ram(0x12008)), 0x02000080u, 0x00200010u, 0x00100010u});
    // The packet has to copy the entry's old link before the entry is redirected. In the other
    // order the packet would link to itself and the walk would loop.
    set_ram(0x12008, header(0, 0x12100));
    // Four table entries at one cycle each, then the packet's header and three words.
    EXPECT_EQ(walk(0x1200C), 4u + 4u);
    const std::vector<std::string> d = draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].rfind("fill_rect(", 0), 0u);
}

TEST_F(DmaLinkedList, SelfLoopStopsAtTheNodeLimit)
{
    set_ram(0x13000, header(0, 0x13000));
    wr(kDicr, kMasterEnable | irq_enable(2));
    // The limit is 0x40000 = 262144 nodes, and one more step notices it. A stopped walk still
    // completes the channel and raises its interrupt, but MADR holds the node where it stopped and
    // not the end marker.
    EXPECT_EQ(walk(0x13000), 262145u);
    EXPECT_EQ(rd(madr(2)), 0x13000u);
    EXPECT_TRUE(dma_irq());
    DmaGpuOtStats stats;
    dma_debug_get_gpu_ot_stats(&stats);
    EXPECT_EQ(stats.last_nodes, 262144u);
    EXPECT_EQ(stats.walks_completed, 1u);
}

// Channel 4 needs 48 cycles and the walk 100, so its completion falls inside the hold. Only
// channel 4 has its interrupt enabled; if the hold merely moved the clock on, the channel would
// still be busy afterwards.
TEST_F(DmaLinkedList, DevicesKeepRunningDuringTheHold)
{
    wr(kDicr, kMasterEnable | irq_enable(4));
    start(4, 0x6000, 1, kStart | kFromRam); // completes 48 cycles later
    start(6, 0x14000 + 4 * 99, 100, kOtcStart);
    EXPECT_TRUE(busy(4));
    EXPECT_EQ(walk(0x14000 + 4 * 99), 100u);
    EXPECT_FALSE(busy(4));
    EXPECT_TRUE(dma_irq());
    DmaHoldStats hold;
    const DmaHoldRecord *ring = nullptr;
    dma_debug_get_gpu_hold(&hold, &ring);
    EXPECT_EQ(hold.holds, 1u);
    EXPECT_EQ(hold.cycles, 100u);
    EXPECT_EQ(ring[0].steps, 100u);
    EXPECT_EQ(ring[0].still_active, 0u);
}

// Cycles already run but not yet added to the counter are paid with the walk: 7 pending and 1 for
// the empty node make 8. The batch must end at 0, or they would be charged twice.
TEST_F(DmaLinkedList, PendingCycleBatchIsChargedWithTheFirstStep)
{
    start(6, 0x14000, 1, kOtcStart);
    wr(madr(2), 0x14000);
    g_psx_cyc_batch = 7;
    const uint64_t t0 = psx_cycle_count;
    dma_write(chcr(2), kLinkedList);
    EXPECT_EQ(psx_cycle_count - t0, 8u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(DmaLinkedList, StartWhileWalkingDoesNotRestart)
{
    start(6, 0x15010, 5, kOtcStart);
    start_unheld(0x15010);
    ASSERT_EQ(dma_gpu_linked_list_active(), 1);
    advance(2);
    DmaDebugState before;
    dma_debug_get_state(&before);
    wr(chcr(2), kLinkedList);
    DmaDebugState after;
    dma_debug_get_state(&after);
    // The whole channel state is compared, so the second start may change neither the address nor
    // the progress. With 2 of 5 nodes walked, the 3 cycles measured below confirm that the walk
    // went on from where it was.
    EXPECT_EQ(std::memcmp(&before.ch[2], &after.ch[2], sizeof before.ch[2]), 0);
    DmaGpuOtStats stats;
    dma_debug_get_gpu_ot_stats(&stats);
    EXPECT_EQ(stats.walks_started, 1u);
    EXPECT_EQ(stats.restarts_while_walking, 1u);
    EXPECT_EQ(stats.walk_active, 1u);
    EXPECT_EQ(run_until([] { return !busy(2); }, 100), 3u);
}

TEST_F(DmaLinkedList, CancelEndsTheWalkWithoutCompletion)
{
    start(6, 0x15010, 5, kOtcStart);
    wr(kDicr, kMasterEnable | irq_enable(2));
    start_unheld(0x15010);
    rd(chcr(2));
    rd(chcr(2));
    // The cancel record takes its program counter from this global, so it is set before the
    // cancelling store.
    g_debug_last_store_pc = 0x80045670u;
    wr(chcr(2), sync_mode(2) | kFromRam);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_FALSE(dma_irq());
    EXPECT_EQ(rd(madr(2)), 0x15010u);
    // Far more than the five cycles the walk needed, so a completion left pending would show
    // itself here.
    advance(100);
    EXPECT_FALSE(dma_irq());
    DmaGpuOtStats stats;
    dma_debug_get_gpu_ot_stats(&stats);
    EXPECT_EQ(stats.walks_cancelled, 1u);
    EXPECT_EQ(stats.chcr_reads, 2u);
    EXPECT_EQ(stats.chcr_reads_walking, 2u);
    EXPECT_EQ(stats.cancels[0].store_pc, 0x80045670u);
    EXPECT_EQ(stats.cancels[0].chcr_reads, 2u);
    EXPECT_EQ(stats.cancel_index, 1u);
}

TEST_F(DmaLinkedList, WalkPausesWhileDpcrDisablesTheChannel)
{
    start(6, 0x15010, 5, kOtcStart);
    start_unheld(0x15010);
    // Each channel has four DPCR bits with the enable on top, so channel 2's is bit 2 x 4 + 3 =
    // 11. The walk goes on once the bit returns, with no new CHCR store.
    wr(kDpcr, kAllChannelsOn & ~(1u << 11));
    advance(50);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1) << "paused";
    wr(kDpcr, kAllChannelsOn);
    advance(50);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_FALSE(busy(2));
}

// The whole list is drawn inside the store, yet the channel ends as after an ordinary walk: idle,
// with the end marker in MADR.
TEST_F(DmaLinkedList, RenderPassDrawsTheListAtOnceWithoutGuestTime)
{
    set_ram_words(0x16000, {header(4, kEnd), 0x200000FFu, 0x00100010u, 0x00100040u, 0x00400010u});
    wr(madr(2), 0x16000);
    g_psx_render_pass_active = 1;
    const uint64_t t0 = psx_cycle_count;
    dma_write(chcr(2), kLinkedList);
    g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_cycle_count, t0);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_EQ(rd(madr(2)), 0x00FFFFFFu);
}

TEST_F(DmaLinkedList, ToRamInLinkedListModeCompletesAtOnce)
{
    wr(madr(2), 0x16000);
    wr(chcr(2), kStart | sync_mode(2));
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

// The arena holds 64 bytes, so a range of 64 just fits and 128 does not. Refused ranges answer 0,
// accepted ones 1.
TEST_F(DmaLinkedList, HostDrawRangeArguments)
{
    const uint32_t base = psx_mod_gpu_dma_memory_alloc(64, 4);
    ASSERT_NE(base, 0u);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, base, 6), 0) << "not a multiple of 4";
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(2, base, 8), 0) << "slot above 1";
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, base + 2, 8), 0) << "unaligned";
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, base, 128), 0) << "past the allocated arena";
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, 0x80010000u, 8), 0) << "main RAM";
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(0, 0xC0800000u, 8), 0) << "above 0xBFFFFFFF";
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(1, base, 64), 1);
    EXPECT_EQ(psx_mod_set_host_gpu_draw_range(1, base, 0), 1) << "size 0 clears";
}

// The first packet is a header and four words, 20 bytes, which puts the second header at base +
// 20. The step count is 5 + 2 = 7, what an ordinary walk would cost, though the guest is charged
// nothing.
TEST_F(DmaLinkedList, HostDrawListIsTakenWithoutGuestTime)
{
    const uint32_t base = psx_mod_gpu_dma_memory_alloc(64, 4);
    const uint32_t list[] = {header(4, (base + 20) & 0xFFFFFFu), 0x200000FFu, 0x00100010u, 0x00100040u,
                             0x00400010u, header(1, kEnd), 0xE1000000u};
    ASSERT_EQ(psx_mod_write_gpu_draw_memory(base, list, sizeof list), 1);
    ASSERT_EQ(psx_mod_set_host_gpu_draw_range(0, base, sizeof list), 1);
    wr(kDicr, kMasterEnable | irq_enable(2));
    EXPECT_EQ(walk(base), 0u);
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(dma_irq());
    EXPECT_EQ(draws().size(), 1u);
    uint64_t nodes = 0, steps = 0;
    dma_debug_host_draw(&nodes, &steps);
    EXPECT_EQ(nodes, 2u);
    EXPECT_EQ(steps, 7u);
}

// Registering the range is not enough: a fill sends the list back to the ordinary walk of 1 + 3
// cycles. The node count of 0 shows that nothing was taken first, and the single draw that nothing
// was sent twice.
TEST_F(DmaLinkedList, HostDrawFallsBackForOtherCommands)
{
    const uint32_t base = psx_mod_gpu_dma_memory_alloc(64, 4);
    const uint32_t list[] = {header(3, kEnd), 0x02000080u, 0x00200010u, 0x00100010u}; // a fill
    ASSERT_EQ(psx_mod_write_gpu_draw_memory(base, list, sizeof list), 1);
    ASSERT_EQ(psx_mod_set_host_gpu_draw_range(0, base, sizeof list), 1);
    EXPECT_EQ(walk(base), 4u) << "walked at its ordinary cost";
    uint64_t nodes = 0;
    dma_debug_host_draw(&nodes, nullptr);
    EXPECT_EQ(nodes, 0u);
    EXPECT_EQ(draws().size(), 1u);
}

} // namespace
