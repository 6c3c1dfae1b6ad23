// The debug server's boot probes: what a tool can arm through environment
// variables before it has connected, so that the first frames of a run are
// observed too. debug_server_init arms them from the environment each time
// it starts; the state lives until the process ends.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int kPcProbeSlots = 16;
constexpr int kCycWatchRing = 1024;
constexpr int kWtraceBootRangesMax = 8;
constexpr size_t kWtraceEnvErrorBytes = 96;

// One PC probe: the physical guest PC it watches, then its counters and
// the last values it saw (nothing samples them in this build).
struct PcProbe {
    uint32_t pc;
    uint64_t count;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
    uint32_t t0_zero, t0_nonzero;
};

// One cycle-watch hit: its number, the PC and the cycle (or the cycles
// since the region opened, for a watch with an end PC).
struct CycWatchHit {
    uint32_t hit;
    uint32_t pc;
    uint64_t cycles;
};

struct DebugProbes {
    // PC probes.
    PcProbe pc_probe[kPcProbeSlots];
    int pc_probe_n;
    int pc_probe_armed;
    int pc_probe_sample_max; // 32; 48 once armed at start
    // Cycle watch.
    int cyc_armed;
    uint32_t cyc_anchor_raw, cyc_anchor_phys;
    uint32_t cyc_end_raw, cyc_end_phys; // 0: no end PC
    int cyc_in_region;
    uint64_t cyc_region_start;
    int cyc_max_hits; // 1..1,024
    uint32_t cyc_hits;
    uint32_t cyc_last_phys;  // all ones: none seen
    uint64_t cyc_last_cycle; // all ones: none seen
    CycWatchHit cyc_ring[kCycWatchRing];
    // The function-entry trace's address filter.
    int fn_trace_active;
    uint32_t fn_trace_filter_lo, fn_trace_filter_hi;
    // Ranges PSX_WTRACE_BOOT_RANGES added, or why they were refused.
    int wtrace_env_ranges;
    char wtrace_env_error[kWtraceEnvErrorBytes];
    // The frame recorder's quiet switch.
    int fmv_quiet;
};

// The probes as they stand.
const DebugProbes &debug_probes(void);
// Back to the state before any start (tests).
void debug_probes_reset(void);
// The PC probes emptied and disarmed, with the sample limit given.
void debug_pc_probe_reset(int sample_max);
// Adds the PCs of preset list which (2 to 5; any other number the first).
void debug_pc_probe_add_preset(long which);
// Arms the probes when any slot is in use; the slots in use.
int debug_pc_probe_commit(void);
// Re-arms the cycle watch: anchor PC, end PC (0: none), hits to record
// (1..1,024); the hits and the ring start empty.
void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, int max_hits);
// Disarms it and forgets its PCs, region and hits (the hit limit and the
// last PC and cycle seen stay).
void debug_cyc_watch_clear(void);
// The function-entry trace's switch and address filter, as a tool sets them.
void debug_fn_trace_set(int active, uint32_t lo, uint32_t hi);

// Start-up's step: the cold-boot pad type, frame recording, the read watch,
// the PC probes, the cycle watch and the function-entry trace's armed
// targets, each from its variable.
void debug_probes_arm_from_env(void);
// After the rings exist: the function-trace filter (PSX_FN_FILTER) and the
// boot write-ring ranges (PSX_WTRACE_BOOT_RANGES). Returns the ranges the
// boot and transition write rings gain.
int debug_probes_arm_ring_ranges_from_env(void);

// The cycle watch at a PC reached at a cycle (the dirty-RAM dispatcher's
// check); records hits into the probes' ring.
void debug_cyc_watch_observe(uint32_t pc, uint64_t cycle);

extern "C" {
// Adds the PCs of the list (separated by commas, spaces, tabs or newlines;
// any base) as probes; tokens whose low 29 bits are 0 are skipped.
void pc_probe_parse_list(const char *text);
// The five preset PC lists.
void pc_probe_arm_kx_intro_defaults(void);
void pc_probe_arm_kx_intro_ot_defaults(void);
void pc_probe_arm_kx_intro_wood_defaults(void);
void pc_probe_arm_kx_intro_depth_defaults(void);
void pc_probe_arm_kx_intro_wood_dl_defaults(void);
// Arms the function-trace filter from PSX_FN_FILTER ("lo,hi", also with
// "-", ":" or ";"); leaves it inactive otherwise.
void fn_trace_filter_from_env(void);
// Counts the boot write-ring ranges of the text ("lo-hi,lo-hi", hexadecimal,
// at most 8) or refuses the whole list with a message; returns how many were
// accepted.
int wtrace_apply_env_ranges(const char *text);
// Pairs "lo,hi;lo,hi" (any base, blanks allowed) into out in physical form:
// the count; -1 for a missing text or array or a malformed list; -2 when a
// pair does not fit; 0 for an empty or blank text.
int psx_debug_parse_trace_ranges(const char *text, uint32_t (*out)[2], int capacity);
// Asks the frame recorder to stay quiet (on) or not; PSX_DEBUG_FMV_QUIET
// starting with "0" refuses it.
void debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);
}
