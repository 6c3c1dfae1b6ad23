// VSync-query fast path: the game's vsync-query routine run natively.
//
// The routine (entry a) saves r31, r17 and r16 on a 32-byte frame, reads the
// GPU status and root counter 1 through pointers in its data area, subtracts
// a cached counter value, and for a query (r4 < 0) loads the vertical-blank
// counter into r2, restores the frame and returns. The mirror below runs the
// same blocks with the same charges, stores and interrupt checks as its
// translation: each block is charged on entry with one cycle an instruction
// and two more a load, and ends with the batch flushed and an interrupt check
// at the next pc. The two device registers are not read (their values are
// overwritten before the routine returns), so a query touches no device.
#include "vsync_query.h"

#include "core/bus/console_devices.h"
#include "core/exec/dispatch.h"
#include "core/exec/overlay_hooks.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr uint32_t kMaxSites = 48;
constexpr uint32_t kGpuStatus = 0x1F801814u;
constexpr uint32_t kTimer1Value = 0x1F801110u;
constexpr uint32_t kDataHigh = 0x80090000u; // lui rN, 0x8009
constexpr uint32_t kNoIrq = 0xFFFFFFFFu;
constexpr uint32_t kMinHorizon = 65;
constexpr uint32_t kMaxHorizon = 1200000;

enum : uint32_t { kR2 = 2, kR3 = 3, kR4 = 4, kR16 = 16, kR17 = 17, kSp = 29, kRa = 31 };

// Block costs of the translated routine: instructions plus two per load.
constexpr uint32_t block_cost(uint32_t instructions, uint32_t loads)
{
    return instructions + 2 * loads;
}
constexpr uint32_t kEntryBlockCost = block_cost(16, 5); // a .. a+60
constexpr uint32_t kQueryBlockCost = block_cost(4, 1);  // a+64 .. a+76
constexpr uint32_t kReturnBlockCost = block_cost(6, 3); // a+304 .. a+324

struct VsyncQueryRoutine {
    uint32_t func, counter, gpustat_ptr, timer1_ptr, timer1_cache;
};

struct HorizonSites {
    uint32_t address[kMaxSites];
    uint32_t count;
};

struct VsyncQueryState {
    VsyncQueryRoutine routine{};
    int32_t enabled = 1;
    int32_t horizon_enabled = 1;
    int32_t extra_horizon_enabled = 1;
    int32_t horizon_any = 0;
    HorizonSites horizon{};
    HorizonSites extra_horizon{};
};

struct VsyncQueryStats {
    uint64_t calls, handled, fallback_mode, fallback_diagnostic, fallback_layout;
    uint64_t horizon_hits, horizon_cycles, extra_horizon_hits, extra_horizon_cycles;
};

VsyncQueryState s_vq;
VsyncQueryStats s_vq_stats;

bool has_site(const HorizonSites &list, uint32_t address)
{
    const uint32_t *begin = list.address, *end = begin + list.count;
    return std::find(begin, end, address) != end;
}

void add_site(HorizonSites &list, uint32_t address)
{
    if (address == 0 || list.count == kMaxSites || has_site(list, address))
        return;
    list.address[list.count++] = address;
}

// Cycles to the next scheduled event; a horizon too near to be worth a jump
// gives way to the CD-ROM's next interrupt when that is far enough.
uint32_t event_horizon()
{
    uint32_t g = cycles_to_next_event();
    if (g < kMinHorizon) {
        const uint32_t h = g_psx_devices.cdrom_cycles_to_irq(kNoIrq);
        if (h >= kMinHorizon && h < kNoIrq)
            g = h;
    }
    return g;
}

// During a CD-ROM load, a call from a listed polling loop first moves guest
// time to the next event.
void maybe_jump_to_event(uint32_t ra)
{
    const bool main = has_site(s_vq.horizon, ra);
    const bool extra = !main && has_site(s_vq.extra_horizon, ra);
    if (!s_vq.horizon_enabled || !g_psx_devices.cdrom_load_in_progress() ||
        !(main || s_vq.horizon_any || (extra && s_vq.extra_horizon_enabled)))
        return;
    const uint32_t g = event_horizon();
    if (g < kMinHorizon || g > kMaxHorizon)
        return;
    psx_advance_cycles(g);
    if (extra) {
        ++s_vq_stats.extra_horizon_hits;
        s_vq_stats.extra_horizon_cycles += g;
    } else {
        ++s_vq_stats.horizon_hits;
        s_vq_stats.horizon_cycles += g;
    }
}

void store_word(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t value)
{
    g_debug_last_store_pc = pc;
    cpu->write32(address, value);
}

void end_block(CPUState *cpu, uint32_t next_pc)
{
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, next_pc);
}

// The routine's query path, block by block.
void run_query(CPUState *cpu, uint32_t a, const VsyncQueryRoutine &r)
{
    uint32_t *g = cpu->gpr;
    ++g_psx_cyc_bb_defer;
    g_psx_last_fn_entry = a;

    psx_block_charge_inline(kEntryBlockCost);
    g[kR2] = kDataHigh;
    g[kR2] = psx_span_word_inline(cpu, r.gpustat_ptr);
    g[kR3] = kDataHigh;
    g[kR3] = psx_span_word_inline(cpu, r.timer1_ptr);
    g[kSp] -= 32;
    store_word(cpu, a + 20, g[kSp] + 24, g[kRa]);
    store_word(cpu, a + 24, g[kSp] + 20, g[kR17]);
    store_word(cpu, a + 28, g[kSp] + 16, g[kR16]);
    g[kR16] = 0; // the GPU status register, not read
    g[kR2] = 0;  // root counter 1, not read
    g[kR3] = kDataHigh;
    g[kR3] = psx_span_word_inline(cpu, r.timer1_cache);
    g[kR2] -= g[kR3];
    g[kR17] = g[kR2] & 0xFFFFu; // the delay slot of the branch on r4 < 0
    end_block(cpu, a + 64);

    psx_block_charge_inline(kQueryBlockCost);
    g[kR2] = kDataHigh;
    g[kR2] = psx_span_word_inline(cpu, r.counter);
    end_block(cpu, a + 304);

    psx_block_charge_inline(kReturnBlockCost);
    g[kRa] = psx_span_word_inline(cpu, g[kSp] + 24);
    g[kR17] = psx_span_word_inline(cpu, g[kSp] + 20);
    g[kR16] = psx_span_word_inline(cpu, g[kSp] + 16);
    g[kSp] += 32;
    const uint32_t target = g[kRa];
    end_block(cpu, target);
    cpu->pc = target;

    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)
        psx_cyc_batch_flush();
}

} // namespace

extern "C" {

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache)
{
    s_vq.routine = {func, counter, gpustat_ptr, timer1_ptr, timer1_cache};
    psx_direct_calls_recheck(); // the routine is answered here: no direct call may reach it
}

void psx_vsync_query_hle_reset(void)
{
    s_vq = VsyncQueryState{};
    s_vq_stats = VsyncQueryStats{};
}

int psx_vsync_query_hle_site(uint32_t address)
{
    return s_vq.routine.func && address == s_vq.routine.func;
}

int psx_vsync_query_hle_try(CPUState *cpu, uint32_t address)
{
    const VsyncQueryRoutine &r = s_vq.routine;
    if (!r.func || address != r.func)
        return 0;
    return psx_vsync_query_hle_enter(cpu, address, r.counter, r.gpustat_ptr, r.timer1_ptr, r.timer1_cache);
}

int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t a, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache)
{
    ++s_vq_stats.calls;
    if (!s_vq.enabled || cpu->gpr[kR4] != 0xFFFFFFFFu) {
        ++s_vq_stats.fallback_mode;
        return 0;
    }
    if (g_psx_overlay.precise_mode_active()) {
        ++s_vq_stats.fallback_diagnostic;
        return 0;
    }
    if (cpu->read32(gpustat_ptr) != kGpuStatus || cpu->read32(timer1_ptr) != kTimer1Value) {
        ++s_vq_stats.fallback_layout;
        return 0;
    }
    ++s_vq_stats.handled;
    maybe_jump_to_event(cpu->gpr[kRa]);
    run_query(cpu, a, {a, counter, gpustat_ptr, timer1_ptr, timer1_cache});
    return 1;
}

int psx_vsync_query_hle_set_enabled(int on)
{
    return s_vq.enabled = on != 0;
}

int psx_vsync_query_hle_set_horizon_enabled(int on)
{
    return s_vq.horizon_enabled = on != 0;
}

int psx_vsync_query_hle_set_extra_horizon_enabled(int on)
{
    return s_vq.extra_horizon_enabled = on != 0;
}

int psx_vsync_query_hle_set_horizon_any(int on)
{
    return s_vq.horizon_any = on != 0;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t address)
{
    add_site(s_vq.horizon, address);
}

void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address)
{
    add_site(s_vq.extra_horizon, address);
}

int psx_vsync_query_hle_stats_json(char *buffer, size_t size)
{
    const VsyncQueryStats &s = s_vq_stats;
    return std::snprintf(buffer, size,
                         "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                         "\"calls\":%" PRIu64 ",\"handled\":%" PRIu64 ",\"fallback_mode\":%" PRIu64
                         ",\"fallback_diagnostic\":%" PRIu64 ",\"fallback_layout\":%" PRIu64 ","
                         "\"horizon_sites\":%u,\"horizon_hits\":%" PRIu64 ",\"horizon_cycles\":%" PRIu64 ","
                         "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%" PRIu64
                         ",\"extra_horizon_cycles\":%" PRIu64,
                         s_vq.enabled, s_vq.horizon_enabled, s_vq.extra_horizon_enabled, s_vq.horizon_any, s.calls,
                         s.handled, s.fallback_mode, s.fallback_diagnostic, s.fallback_layout, s_vq.horizon.count,
                         s.horizon_hits, s.horizon_cycles, s_vq.extra_horizon.count, s.extra_horizon_hits,
                         s.extra_horizon_cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles)
{
    if (hits)
        *hits = s_vq_stats.horizon_hits + s_vq_stats.extra_horizon_hits;
    if (cycles)
        *cycles = s_vq_stats.horizon_cycles + s_vq_stats.extra_horizon_cycles;
}
}
