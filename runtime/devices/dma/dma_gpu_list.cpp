// Channel 2 linked lists: the walker connected to guest memory and the GP0
// port, the CPU hold that keeps a guest store waiting until the list has
// been drawn (guest time advancing by the walker's cost, every device
// serviced on the way), the mod host-draw ranges and the walk statistics.
#include "dma_internal.h"

#include "psx_cpu.h"
#include "core/base/event_kinds.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_host_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/ws_config.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr uint32_t kNodeLimit = 0x40000;
// Enable bits sit at 4 * channel + 3, which is bit 11 for channel 2.
constexpr uint32_t kDpcrGpuEnable = 1u << 11;

// The view is borrowed memory whose first byte corresponds to `base`; one offset serves both, so a
// slot's fields must be replaced together.
struct HostDrawSlot {
    uint32_t base; // bits 0-23 of the guest address
    uint32_t size; // bytes; 0 = unused
    const uint8_t *view;
};

// The mod's host-draw ranges: lists in the GPU-DMA arena drawn without
// guest time. Set by the mod runtime, not part of the console's state.
HostDrawSlot s_host_draw[2];


uint32_t le32(const uint8_t *p)
{
    uint32_t v;
    // Copied bytewise because the pointer carries no promise of alignment for a 32-bit load.
    std::memcpy(&v, p, 4);
    return v;
}

// ---- Host-draw ranges ----
const HostDrawSlot *slot_holding(uint32_t address)
{
    // The whole word must fit. Base 0x1000 with size 0x10 accepts 0x1000 to 0x100C; testing the
    // size first keeps size - 4 from wrapping.
    for (const HostDrawSlot &s : s_host_draw)
        if (s.size >= 4 && address >= s.base && address - s.base <= s.size - 4)
            return &s;
    return nullptr;
}

uint32_t read_list_word(uint32_t address)
{
    // Words in a host-draw range come from the mod's view, so the timed walk and the fast path see
    // the same list.
    if (const HostDrawSlot *s = slot_holding(address))
        return le32(s->view + (address - s->base));
    return psx_read_word(address);
}

// ---- The walker's callbacks ----
uint32_t ll_resolve(uint64_t, uint32_t address)
{
    return psx_mod_gpu_dma_resolve_address(address);
}

uint32_t ll_read_word(uint64_t, uint32_t address)
{
    return read_list_word(address);
}

void ll_observe_header(uint64_t, uint32_t node, uint32_t header)
{
    gpu_ws_validate_linked_list_header(node, header);
}

int ll_begin_node(uint64_t, uint32_t node, uint32_t count)
{
    gpu_ws_validate_linked_list_node(node, count);
    gpu_set_gp0_linked_list_node(node, count);
    return 1;
}

void ll_emit_word(uint64_t, uint32_t address, uint32_t word)
{
    g_dma_cur_madr = address;
    gpu_set_gp0_source(address);
    gpu_write_gp0(word);
}

uint64_t walk_cycles()
{
    const uint64_t now = psx_get_cycle_count();
    // Yields 0 if the counter stands behind the recorded start, where the subtraction would wrap
    // to a huge duration.
    return now > g_dma_stats.walk_start_cycle ? now - g_dma_stats.walk_start_cycle : 0;
}

void note_walk_end(uint32_t nodes, uint32_t steps)
{
    g_dma_stats.ot.last_nodes = nodes;
    g_dma_stats.ot.max_nodes = std::max(g_dma_stats.ot.max_nodes, nodes);
    g_dma_stats.ot.last_steps = steps;
    g_dma_stats.ot.max_steps = std::max(g_dma_stats.ot.max_steps, steps);
    g_dma_stats.ot.last_cycles = walk_cycles();
    g_dma_stats.ot.max_cycles = std::max(g_dma_stats.ot.max_cycles, g_dma_stats.ot.last_cycles);
}

void ll_complete(uint64_t, int stopped)
{
    const GpuLlDmaState &w = g_dma.walker;
    ++g_dma_stats.ot.walks_completed;
    // The figures are taken before dma_complete_transfer, while the walker and the start cycle
    // still describe this walk.
    note_walk_end(w.nodes_visited, w.steps);
    g_gpu_host.timeline_note(GPU_TIMELINE_WALK_END, static_cast<int>(w.nodes_visited), static_cast<int>(w.steps));
    // A normal end leaves the end marker in MADR; a stopped walk leaves the node it had reached.
    g_dma.channels[2].madr = stopped ? w.current_node : GPU_LL_END_MARKER;
    gpu_ws_end_linked_list();
    dma_complete_transfer(2);
}

const GpuLlDmaOps kGpuLlOps = {ll_resolve, ll_read_word, ll_observe_header, ll_begin_node, ll_emit_word, ll_complete};

// ---- Host-draw fast path ----
// Words of the command at `word`, or 0 when it is not an environment or
// polygon command.
uint32_t host_command_words(uint32_t word)
{
    const uint32_t op = word >> 24;
    // Environment commands are a single word each.
    if (op >= 0xE1 && op <= 0xE6)
        return 1;
    if ((op >> 5) != 1)
        return 0;
    const uint32_t n = (word & (1u << 27)) ? 4u : 3u;
    // One command word, a position per vertex, a texture word per vertex if bit 26 is set, and a
    // colour for each vertex after the first if bit 28 is set. Opcode 0x3C, with both bits and
    // four vertices, takes 1 + 4 + 4 + 3 = 12 words; opcode 0x20 takes 4.
    return 1 + n + ((word & (1u << 26)) ? n : 0) + ((word & (1u << 28)) ? n - 1 : 0);
}

bool host_packet_drawable(const uint8_t *packet, uint32_t n)
{
    for (uint32_t i = 0; i < n;) {
        const uint32_t len = host_command_words(le32(packet + 4u * i));
        // A zero length would keep the loop from advancing, and a command that runs beyond the
        // node cannot be judged from this packet. An empty packet passes.
        if (len == 0 || i + len > n)
            return false;
        i += len;
    }
    return true;
}

// Takes the current node in bulk when it lies in a host-draw range and holds
// only polygons and environment commands; no guest time passes.
bool host_draw_fast_step()
{
    GpuLlDmaState &w = g_dma.walker;
    if ((!s_host_draw[0].size && !s_host_draw[1].size) || w.phase < 1 || w.phase > 3)
        return false;
    const uint32_t node = psx_mod_gpu_dma_resolve_address(w.current_node);
    const HostDrawSlot *s = slot_holding(node);
    if (!s)
        return false;
    const uint32_t at = node - s->base;
    // The header's top byte is the number of words that follow it.
    const uint32_t n = le32(s->view + at) >> 24;
    // Header and words together must lie inside the slot: 5 words need 24 bytes from the node's
    // address on. A refused node takes the timed route instead.
    if (static_cast<uint64_t>(n) * 4u + 4u > s->size - at || !host_packet_drawable(s->view + at + 4, n))
        return false;
    // At the header, one step for it plus one for each word; once inside the node, just the words
    // still to be sent.
    uint32_t budget = n + 1;
    if (w.phase != 1) {
        if (w.word_index >= n)
            return false;
        budget = n - w.word_index;
    }
    const uint32_t steps = w.steps;
    // The same walker and callbacks as in the timed route, so the GPU receives identical words;
    // what is left out is the charge for the cycles.
    dma_gpu_ll_advance(&w, budget, &kGpuLlOps, 0);
    ++g_dma_stats.host_draw_nodes;
    g_dma_stats.host_draw_words += w.steps - steps;
    return true;
}

// ---- CPU hold ----
void charge(uint32_t n)
{
    if (n == 0)
        return;
    if (g_event_step_conservative || g_ls_replay_active) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    // Devices are serviced as soon as their deadline is reached; a deadline of 0 also forces a
    // service.
    if (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle)
        psx_devices_service_to_now();
}

// Charges the walker's next delay together with the pending cycle batch.
void charge_walker_step()
{
    uint32_t s = dma_gpu_ll_cycles_to_event(&g_dma.walker);
    const uint32_t batch = g_psx_cyc_batch;
    if (batch) {
        // Taken over before charging, so the pending cycles are not counted twice.
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        // Detects a 32-bit wrap: 0xFFFFFFFE plus a batch of 5 would give 3. The two amounts are
        // then charged one after the other.
        if (s + batch < s)
            charge(batch);
        else
            s += batch;
    }
    charge(s);
}

// Device service during the hold can change these bits, so they are tested on each pass. A hold
// ended this way leaves the walker active.
bool hold_may_continue()
{
    return dma_channel_busy(2) && (g_dma.dpcr & kDpcrGpuEnable);
}

void record_hold(uint64_t start_cycle, uint32_t steps, uint32_t iterations, uint64_t host_us, bool in_exception)
{
    const uint64_t cycles = psx_cycle_count - start_cycle;
    DmaHoldRecord &r = g_dma_stats.holds.append();
    r.seq = g_dma_stats.holds.total - 1;
    r.start_cycle = start_cycle;
    // The record clamps to 32 bits, while the totals below add the full 64-bit values.
    r.cycles = static_cast<uint32_t>(std::min<uint64_t>(cycles, 0xFFFFFFFFu));
    r.steps = steps;
    r.iterations = iterations;
    r.host_us = static_cast<uint32_t>(std::min<uint64_t>(host_us, 0xFFFFFFFFu));
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.store_pc = g_dma_stats.initiator_pc[2];
    r.madr = g_dma.channels[2].madr;
    r.in_exception = in_exception;
    // Nonzero when the hold ended before the list did.
    r.still_active = g_dma.walker.active;
    g_dma_stats.hold.holds += 1;
    g_dma_stats.hold.cycles += cycles;
    g_dma_stats.hold.host_us += host_us;
    g_dma_stats.hold.steps += steps;
    g_dma_stats.hold.iterations += iterations;
    if (in_exception) {
        g_dma_stats.hold.exception_holds += 1;
        g_dma_stats.hold.exception_cycles += cycles;
        g_dma_stats.hold.exception_host_us += host_us;
    }
}

// Keeps the CPU inside its CHCR store while the list is drawn. The loop does not advance the timed
// walk itself: it lets cycles pass and services the devices, which moves the walker on.
void hold_until_drawn()
{
    using Clock = std::chrono::steady_clock;
    const uint64_t start_cycle = psx_cycle_count;
    const Clock::time_point t0 = Clock::now();
    const bool in_exception = psx_get_in_exception() != 0;
    const uint32_t first_steps = g_dma.walker.steps;
    uint32_t iterations = 0;
    while (g_dma.walker.active && hold_may_continue()) {
        ++iterations;
        if (host_draw_fast_step())
            continue;
        const uint32_t steps = g_dma.walker.steps;
        charge_walker_step();
        psx_devices_service_to_now();
        // Time has passed and the walker has not moved, so another pass could repeat forever; the
        // hold gives up with the list unfinished.
        if (g_dma.walker.steps == steps)
            break;
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    record_hold(start_cycle, g_dma.walker.steps - first_steps, iterations, static_cast<uint64_t>(us),
                in_exception);
}

void note_walk_start(uint32_t head)
{
    g_gpu_host.timeline_note(GPU_TIMELINE_WALK_START, static_cast<int>(head), 0);
    g_psx_host.trace_event(PSX_EVENT_DMA_SCHED, 2, static_cast<int>(g_dma.channels[2].chcr));
    ++g_dma_stats.ot.walks_started;
    // Counted per walk, so that a cancel record can show how often CHCR was read during that walk.
    g_dma_stats.walk_chcr_reads = 0;
    g_dma_stats.walk_start_cycle = psx_get_cycle_count();
}

} // namespace

void dma_gpu_list_start(void)
{
    GpuLlDmaState &w = g_dma.walker;
    // A start during a walk is counted and otherwise ignored; the running list keeps its position.
    if (w.active) {
        ++g_dma_stats.ot.restarts_while_walking;
        return;
    }
    const uint32_t head = psx_mod_gpu_dma_resolve_address(g_dma.channels[2].madr);
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(head);
    dma_gpu_ll_start(&w, head, kNodeLimit);
    note_walk_start(head);
    // A render pass draws the whole list here without guest time passing, so no hold follows.
    while (w.active && g_psx_render_pass_active)
        dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &kGpuLlOps, 0);
    // Holding needs guest time to move and devices to be serviced from here. Inside device service
    // it would nest, so the walker stays active for dma_gpu_list_advance to continue.
    if (!w.active || psx_in_device_service || g_ls_replay_active || g_psx_guest_time_frozen)
        return;
    hold_until_drawn();
}

void dma_gpu_list_cancel(void)
{
    GpuLlDmaState &w = g_dma.walker;
    if (!w.active)
        return;
    ++g_dma_stats.ot.walks_cancelled;
    // The statistics and the cancel record read the walker, so both must come before
    // dma_gpu_ll_cancel. The channel is not completed.
    note_walk_end(w.nodes_visited, w.steps);
    // Eight slots are reused in turn: the tenth cancel has index 9 and overwrites slot 1.
    DmaCancelRecord &c = g_dma_stats.ot.cancels[g_dma_stats.ot.cancel_index % 8u];
    c = DmaCancelRecord{g_debug_last_store_pc, g_dma.channels[2].chcr, w.nodes_visited, w.steps,
                        static_cast<uint32_t>(std::min<uint64_t>(walk_cycles(), 0xFFFFFFFFu)), g_dma_stats.walk_chcr_reads};
    ++g_dma_stats.ot.cancel_index; // a running count; the ring slot is the count mod 8
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&w);
}

bool dma_gpu_list_running(void)
{
    return g_dma.walker.active && dma_channel_busy(2) && (g_dma.dpcr & kDpcrGpuEnable);
}

void dma_gpu_list_advance(uint32_t elapsed)
{
    // An active walker is not enough: with the busy or enable bit clear, the elapsed cycles are
    // dropped and the list stays where it is.
    if (!dma_gpu_list_running())
        return;
    const DmaWorkScope saved = dma_work_begin(2);
    dma_gpu_ll_advance(&g_dma.walker, elapsed, &kGpuLlOps, 0);
    dma_work_end(saved);
}

void dma_gpu_list_note_chcr_read(void)
{
    ++g_dma_stats.ot.chcr_reads;
    if (g_dma.walker.active) {
        ++g_dma_stats.ot.chcr_reads_walking;
        ++g_dma_stats.walk_chcr_reads;
    }
}

void dma_gpu_list_reset(void)
{
    dma_gpu_ll_cancel(&g_dma.walker);
    // The host-draw ranges go as well, so a mod has to set them again after a reset.
    std::memset(s_host_draw, 0, sizeof s_host_draw);
}

extern "C" {

int dma_gpu_linked_list_active(void)
{
    return g_dma.walker.active;
}

int psx_mod_set_host_gpu_draw_range(uint32_t slot, uint32_t address, int32_t size)
{
    if (slot > 1 || address > 0xBFFFFFFFu || g_psx_host.mod_host_output_scope() || size < 0)
        return 0;
    // Clearing comes before the alignment and arena checks, so size 0 frees a slot even when the
    // address would not qualify for a range.
    if (size == 0) {
        s_host_draw[slot] = HostDrawSlot{};
        return 1;
    }
    const uint32_t bytes = static_cast<uint32_t>(size);
    if ((address & 3u) || (bytes & 3u) || !psx_mod_gpu_dma_memory_contains(address, bytes))
        return 0;
    const uint8_t *view = psx_mod_gpu_dma_read_view(address, bytes);
    if (!view)
        return 0;
    // The base keeps 24 bits, the form slot_holding compares with: 0x80123450 is stored as
    // 0x123450.
    s_host_draw[slot] = HostDrawSlot{address & 0x00FFFFFFu, bytes, view};
    return 1;
}

void dma_debug_get_gpu_ot_stats(DmaGpuOtStats *out)
{
    if (!out)
        return;
    *out = g_dma_stats.ot;
    // These two fields are filled in at the time of asking, since the running statistics do not
    // keep them up to date.
    out->walk_active = g_dma.walker.active;
    out->initiator_pc = g_dma_stats.initiator_pc[2];
}

void dma_debug_get_gpu_hold(DmaHoldStats *stats, const DmaHoldRecord **ring)
{
    if (stats)
        *stats = g_dma_stats.hold;
    if (ring)
        *ring = g_dma_stats.holds.records;
}

void dma_debug_host_draw(uint64_t *nodes, uint64_t *steps)
{
    if (nodes)
        *nodes = g_dma_stats.host_draw_nodes;
    if (steps)
        *steps = g_dma_stats.host_draw_words;
}
}
