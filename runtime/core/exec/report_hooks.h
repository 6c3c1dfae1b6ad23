// What the crash report, the freeze watchdog and the freeze dumps read from
// the subsystems above the core: the RAM-code interpreter and the overlay
// loader, the serial port and the movie decoder, the presenter's profile,
// and the debug server's status, rings and dump sections. The core calls
// them through this table only; start-up fills it (psx_console_wire) and
// until then every entry answers as if the subsystem kept nothing.
//
// Entries may be called from a signal handler (a fatal signal's report) and
// from the watchdog thread while the main thread runs: a producer reads its
// state without locks, allocates nothing and tolerates torn values.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// The RAM-code interpreter's counters and its record of the last
// instruction it declined to interpret.
typedef struct PsxInterpDiag {
    uint64_t blocks_run, insns_run;
    uint64_t pump_max_gap_insns, pump_count;
    uint64_t unsupported_midblock;
    uint32_t unsupported_pc, unsupported_insn;
    uint32_t unsupported_entry, unsupported_entry_ra, unsupported_entry_sp;
    uint32_t unsupported_insns; // instructions into the block
    const char *unsupported_reason; // null: none
} PsxInterpDiag;

// The overlay loader's status and counters.
typedef struct PsxOverlayLoaderDiag {
    uint32_t inprogress; // native function in progress
    int32_t load_freeze;
    int32_t active, valid_count, registered, regions_checked;
    uint32_t last_crc;
    int32_t last_file_found;
    uint64_t loads, invalidations, revalidations, stale_blocked, disp_native, disp_interp;
} PsxOverlayLoaderDiag;

// The serial port's state for the watchdog.
typedef struct PsxSioFreezeDiag {
    int32_t irq_pending, irq_countdown;
    uint16_t stat, ctrl;
    int32_t card_active;
    int32_t mc_max_state; // highest memory-card protocol state reached
    int32_t tx_writes;
} PsxSioFreezeDiag;

// One record of the debug server's unknown-dispatch ring.
typedef struct PsxUnknownDispatchDiag {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
} PsxUnknownDispatchDiag;

// The last record of the interpreter's block log.
typedef struct PsxDirtyBlockDiag {
    uint64_t seq;
    uint32_t target, ra, a0, a1, frame;
} PsxDirtyBlockDiag;

// Text fragments the last-run report copies from other layers.
enum {
    PSX_REPORT_INTERP_SITES = 0, // written as members, with their own indentation and trailing comma
    PSX_REPORT_STACK_PROFILE = 1,
    PSX_REPORT_XPROBE = 2,
    PSX_REPORT_CE_PROFILE = 3,
};

// The debug server's sections of a freeze dump, in the dump's order.
enum {
    PSX_FREEZE_WTRACE_ALL = 0,
    PSX_FREEZE_WTRACE = 1,
    PSX_FREEZE_FRAME_HISTORY = 2,
    PSX_FREEZE_SIO_PC = 3,
    PSX_FREEZE_THREAD_TRACE = 4,
    PSX_FREEZE_RESTORE_TRACE = 5,
    PSX_FREEZE_FN_ENTRY = 6,
    PSX_FREEZE_DIRTY_BLOCK = 7,
    PSX_FREEZE_SECTIONS = 8,
};

typedef struct PsxReportHooks {
    // ---- Overlay subsystem ----
    void (*interp_diag)(PsxInterpDiag *out);
    const char *(*autocompile_degraded_reason)(void); // null: not degraded
    void (*overlay_loader_diag)(PsxOverlayLoaderDiag *out);
    uint64_t (*segment_miss_total)(void);
    uint32_t (*segment_miss_unique)(void);
    // The n most frequent dispatch misses; how many were written.
    uint32_t (*segment_miss_summary)(uint32_t *addresses, uint32_t *homes, uint64_t *counts, uint32_t *kinds,
                                     uint32_t n);
    const char *(*segment_miss_kind_name)(int kind);
    // Records ever logged; the last one in *last when there is one.
    uint64_t (*dirty_block_last)(PsxDirtyBlockDiag *last);

    // ---- Devices ----
    void (*sio_freeze_diag)(PsxSioFreezeDiag *out);
    // Whether the movie decoder worked within the last frames frame-times.
    int (*mdec_recently_active)(uint32_t frames);

    // ---- Presenter: counters and the guest-cycle profile ----
    void (*present_counters)(uint64_t *slow_frames, uint64_t *vsync_disabled);
    uint64_t (*cycle_profile_total)(void);  // samples taken so far
    uint64_t (*cycle_profile_oldest)(void); // oldest sample still held
    // Sample seq's last function entry and in-exception flag; 0 when it is
    // no longer held.
    int (*cycle_profile_get)(uint64_t seq, uint32_t *fn, int *in_exception);

    // ---- Debug server ----
    // 1 with its port while it runs.
    int (*debug_server_running)(int *port);
    void (*debug_tcp_diag)(uint64_t *send_stall_ms, uint64_t *clients_dropped);
    uint64_t (*unknown_dispatch_total)(void);
    void (*unknown_dispatch_get)(uint64_t seq, PsxUnknownDispatchDiag *out);
    // Writes a freeze-dump section's JSON value to fd with at most limit
    // entries; 0 when it wrote nothing (the dump then writes "[]").
    int (*freeze_section_json)(int section, int fd, uint32_t limit);

    // ---- Report fragments ----
    // Writes the fragment into buf (at most size bytes); its length, 0 for
    // none.
    size_t (*report_fragment)(int fragment, char *buf, size_t size);
} PsxReportHooks;

extern PsxReportHooks g_psx_report;

// Puts every non-null entry of hooks into the table; null restores the
// answers of absent subsystems.
void psx_report_hooks_install(const PsxReportHooks *hooks);
}
