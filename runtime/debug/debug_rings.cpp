// The debug server's records and the hooks through which the core reports
// to it. Only unknown dispatches are recorded in this build; the other hooks
// have no recorder behind them yet and do nothing.
#include "debug_rings.h"
#include "debug_server.h"

#include "core/exec/exec_state.h"
#include "core/time/video_timing.h"

namespace {

constexpr uint32_t kUnknownRing = 65536;
constexpr uint32_t kUnknownUnique = 1024;

struct UniqueTarget {
    uint32_t phys;
    uint64_t count; // 0: slot free
};

struct UnknownDispatches {
    PsxUnknownDispatchDiag ring[kUnknownRing];
    uint64_t total;
    UniqueTarget unique[kUnknownUnique];
    int unique_count;
};

UnknownDispatches s_unknown;

// Counts a hit of phys: its slot is found by probing from (phys >> 2)
// onwards; a new target takes the first free slot; a full table drops it.
void count_unique(uint32_t phys)
{
    const uint32_t first = (phys >> 2) % kUnknownUnique;
    for (uint32_t i = 0; i < kUnknownUnique; ++i) {
        UniqueTarget &slot = s_unknown.unique[(first + i) % kUnknownUnique];
        if (slot.count && slot.phys == phys) {
            ++slot.count;
            return;
        }
        if (!slot.count) {
            slot = UniqueTarget{phys, 1};
            ++s_unknown.unique_count;
            return;
        }
    }
}

} // namespace

uint64_t debug_unknown_dispatch_total(void)
{
    return s_unknown.total;
}

int debug_unknown_dispatch_unique(void)
{
    return s_unknown.unique_count;
}

void debug_unknown_dispatch_get(uint64_t seq, PsxUnknownDispatchDiag *out)
{
    const PsxUnknownDispatchDiag &r = s_unknown.ring[seq % kUnknownRing];
    *out = r.seq == seq && seq < s_unknown.total ? r : PsxUnknownDispatchDiag{};
}

void debug_unknown_dispatch_reset(void)
{
    s_unknown = UnknownDispatches{};
}

extern "C" {
void debug_server_set_cpu(CPUState *cpu)
{
    debug_cpu_ptr = cpu;
}

void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1)
{
    const uint64_t seq = s_unknown.total++;
    s_unknown.ring[seq % kUnknownRing] =
        PsxUnknownDispatchDiag{seq, target, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)};
    count_unique(phys);
}

void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_thread_event(uint32_t, void *, uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
}
