// The overlay unit's file-level state and statistics, shared by the RAM-code
// path (dirty_ram.cpp, dirty_ram_span.cpp), the interpreter and its call
// bridge (interp.cpp, interp_bridge.cpp) and the segment-miss ledger.
// Nothing outside the unit includes this except its tests.
#pragma once
#include "dirty_ram.h"
#include "interp_cycles.h"
#include "overlay_text.h"
#include "segment_miss.h"
#include "core/base/diag_ring.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

constexpr uint32_t kSegmentMissRing = 4096;
constexpr uint32_t kSegmentMissUnique = 1024; // a power of two: probes wrap by mask

// The RAM-code path between interpretations.
struct OverlayRamCode {
    uint64_t last_pump_insns;  // g_dirty_ram_insns_run at the last interrupt check
    uint32_t entry_polls;      // entries with nothing deliverable; every 64th polls anyway
    uint32_t chain_target;     // where the last interpretation went on, 0 after a stop
    uint32_t span_lo, span_hi; // the span being run, physical; both 0 when none
    bool recursion_tripped;    // the dispatch recursion guard has fired
};

// The interpreter core's pending delayed load.
struct OverlayLoadDelay {
    int32_t armed;
    int32_t age; // 0 during its delay slot
    uint32_t rt;
    uint32_t val;
};

// Why the core stopped on an encoding it cannot run: set by the core,
// cleared by its drivers.
struct OverlayUnsupported {
    uint8_t seen;
    uint32_t pc;
    uint32_t insn;
    const char *reason;
};

struct OverlayState {
    OverlayRamCode ram_code;
    OverlayLoadDelay load_delay;
    OverlayUnsupported unsupported;
    int32_t mixed_depth; // compiled calls made from the interpreter path
    InterpBlock block;   // the block whose cost the interpreter charged last
};

// No span, no delayed load, no report, nothing nested.
constexpr OverlayState overlay_power_on_state()
{
    return OverlayState{};
}

// One distinct segment-miss address and how often it missed.
struct OverlayUniqueMiss {
    uint32_t address; // 0 = free
    uint32_t home;
    uint32_t kind;
    uint64_t count;
};

// Counters and diagnostics, outside the unit's state. The counters that other
// subsystems read by name stay exported (dirty_ram.h, interp.h, interp_bridge.h).
struct OverlayStats {
    DirtyRamSpanFailure span_failure; // why the last span run stopped
    uint32_t pczero_latched;          // the first stop at pc 0 is recorded in g_pczero_*
    uint32_t nl_exit_code;            // last nested dispatch: 11 bail, 12 continuation, 13 returned
    // The segment-miss ledger: the latest misses, and the distinct addresses
    // in an open-addressed table.
    DiagRing<PsxSegmentMiss, kSegmentMissRing> segment_misses;
    OverlayUniqueMiss segment_unique[kSegmentMissUnique];
    uint32_t segment_unique_count;
};

extern OverlayState g_overlay;
extern OverlayStats g_overlay_stats;

