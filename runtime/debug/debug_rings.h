// The debug server's records of what the guest did, read by its commands
// and by the run reports: the frame history, the RAM reads of one chosen
// frame, frame fingerprints, captures of the displayed VRAM, unknown
// dispatches and BIOS calls, and the tables of ranges and addresses that
// tools set. The fixed rings live for the whole process; the frame history
// and the display store are allocated once, when the server first starts.
// Recorders run on the main thread and take no locks.
#pragma once
#include "core/base/diag_ring.h"
#include "core/exec/report_hooks.h"
#include "gpu/gpu_display.h"

#include <stddef.h>
#include <stdint.h>

// ---- Start ----

// The server's last step of starting: allocates the frame history (and
// forgets its records), sets the default ranges and tables, and reads the
// function-trace filter and the boot write-ring ranges from the
// environment. A ring that cannot be allocated stays absent.
void debug_rings_start(void);
// Everything back to the state before any start, the storage freed (tests).
void debug_rings_reset(void);
// 1 once the server has started its rings (the function-trace and
// event-table rings exist from then on), 0 before.
int debug_rings_started(void);

// ---- The frame recorder ----

constexpr uint32_t kFrameHistoryFrames = 36000;
constexpr int kSnapshotSlots = 4;
constexpr uint32_t kSnapshotBytes = 128;

// One frame's record, in the slot frame modulo kFrameHistoryFrames.
struct FrameHistoryRecord {
    uint32_t frame;
    int32_t verify; // -1: not verified
    int32_t diff_count; // always 0
    uint32_t gpr[32];
    uint32_t hi, lo, sr, cause, epc, i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t display_off;
    uint16_t pad, sio_stat, sio_ctrl;
    uint32_t dispatch_count;  // always 0
    uint64_t total_dispatches; // the frame counter
    uint8_t reserved[32];
    char last_func[32];
    uint32_t snapshot_addr[kSnapshotSlots];
    uint8_t snapshot[kSnapshotSlots][kSnapshotBytes];
};

// Frames recorded since the history was allocated (0 without one).
uint64_t debug_frame_history_count(void);
// The record of frame, null when the history does not hold it.
const FrameHistoryRecord *debug_frame_history_get(uint64_t frame);
// Whether frame lies among the last kFrameHistoryFrames counted (its slot
// may still hold another frame's record, or none).
bool debug_frame_history_holds(uint64_t frame);
// The slot frame maps to, whatever it holds; null without a history.
const FrameHistoryRecord *debug_frame_history_slot(uint64_t frame);
// The snapshot windows the recorder copies: address a of slot (0..3), on
// when a is not 0.
void debug_snapshot_set(int slot, uint32_t address);

// ---- Reads of one frame (the read watch) ----

constexpr uint32_t kRecordCapacity = 400000;
enum RecordKind { kRecRamWrite = 0, kRecScratchWrite = 1, kRecMmioWrite = 2, kRecMmioRead = 3, kRecRamRead = 4 };

struct RecordEntry {
    uint8_t kind;
    uint32_t addr, value, pc, ra;
    uint64_t cycle;
};

// Chooses the frame whose reads are recorded (negative: none) and forgets
// the records.
void debug_record_set_frame(int64_t frame);
int64_t debug_record_frame(void);
uint32_t debug_record_count(void);
uint32_t debug_record_overflow(void);
// Record i (below the count).
const RecordEntry &debug_record_get(uint32_t i);
// The name of a record kind ("?" for an unknown one).
const char *debug_record_kind_name(uint32_t kind);
// The physical RAM range [lo, hi) the read watch records; the RAM read
// hook is armed when hi exceeds lo.
void debug_read_watch_set(uint32_t lo, uint32_t hi);

// ---- Frame fingerprints ----

constexpr uint32_t kFingerprintCapacity = 32768;

struct FingerprintRecord {
    uint32_t frame;
    uint64_t wr, pc, wc, ws, mmio, mc, sp, sc, qc;
    uint64_t cyc; // the guest cycle
};
using FingerprintRing = DiagRing<FingerprintRecord, kFingerprintCapacity>;

const FingerprintRing &debug_fingerprints(void);
// The next save-state load re-seeds the accumulators and forgets the ring.
void debug_fingerprint_reset_on_load(void);

// ---- Display captures ----

constexpr uint32_t kDisplayRingSlots = 64;
constexpr size_t kDisplaySlotBytes = 1u << 20; // the whole VRAM

struct DisplayCapture {
    uint32_t frame;
    uint8_t valid;
    GpuDisplayInfo info;
    const uint8_t *pixels; // the slot's VRAM copy; null until the store exists
};

// Slot i (0..63).
const DisplayCapture &debug_display_capture(uint32_t slot);
// Freezes (or thaws) the captures, with the other rings a capture mark
// freezes.
void debug_capture_freeze(int frozen);
int debug_capture_frozen(void);

// ---- Unknown dispatches and BIOS calls ----

constexpr uint32_t kUnknownRing = 65536;
constexpr uint32_t kUnknownUnique = 1024;
constexpr uint32_t kBiosCallRing = 65536;
constexpr uint32_t kBiosCallUnique = 2048;

// A ring of the newest 65,536 dispatches to guest addresses without
// compiled code, and the distinct physical targets among them (at most
// 1,024 are told apart; hits of further targets are not counted).
uint64_t debug_unknown_dispatch_total(void);
int debug_unknown_dispatch_unique(void);
// Record seq (zeroed when it is no longer held).
void debug_unknown_dispatch_get(uint64_t seq, PsxUnknownDispatchDiag *out);
// Whatever slot (0..65,535) of the ring holds.
PsxUnknownDispatchDiag debug_unknown_dispatch_slot(uint32_t slot);
// Takes the target of the largest count (the lowest slot among equals)
// out of the distinct-target table: its count is zeroed. 0 when no slot
// counts any hit.
int debug_unknown_dispatch_take_largest(uint32_t *phys, uint64_t *count);
// Rebuilds the distinct-target table from the records the ring holds,
// oldest first; later dispatches add to it.
void debug_unknown_dispatch_recount(void);
// Forgets every record.
void debug_unknown_dispatch_reset(void);

struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, function, a0, a1, a2, a3, ra, current_function, frame;
    uint8_t in_exception;
};
using BiosCallRing = DiagRing<BiosCallRecord, kBiosCallRing>;

const BiosCallRing &debug_bios_calls(void);
int debug_bios_call_unique(void);
// Slot (0..2,047) of the call-count table: its count (0: free), table and
// function index.
uint64_t debug_bios_call_unique_slot(uint32_t slot, uint32_t *table, uint32_t *index);

// ---- Ranges and tables that tools set ----

constexpr int kWtraceRangeSlots = 64;
constexpr int kRtraceRangeSlots = 8;
constexpr int kWatchpointSlots = 8;

struct AddressRange {
    uint32_t lo, hi;
};
struct Watchpoint {
    uint32_t addr;
    uint8_t armed_value;
    uint32_t active;
};
struct DebugTables {
    // Write-trace ranges (physical); the first wtrace_count are live.
    AddressRange wtrace[kWtraceRangeSlots];
    int wtrace_count;
    int wtrace_boot_range_count;
    int wtrace_trans_range_count;
    AddressRange rtrace[kRtraceRangeSlots];
    int rtrace_count;
    Watchpoint watchpoints[kWatchpointSlots];
    uint32_t snapshot_addrs[kSnapshotSlots];
    uint32_t snapshot_active[kSnapshotSlots];
    uint32_t capture_freeze_frame; // a frame a tool chose; 0: none
};

const DebugTables &debug_tables(void);
// The tables as the commands that set them change them.
DebugTables &debug_tables_edit(void);

// ---- The dirty-code break ----

// A one-shot window [lo, hi) of guest addresses: the first dispatch of
// changed code inside it disarms it and keeps the address and registers.
struct DirtyBreak {
    int active;
    uint32_t lo, hi;
    uint64_t hits; // breaks caught since the start (never reset)
    uint32_t pc, ra, a0, a1, a2, a3, sp, frame;
};

const DirtyBreak &debug_dirty_break(void);
// Arms the window and forgets the last catch (the hit count stays).
void debug_dirty_break_arm(uint32_t lo, uint32_t hi);
void debug_dirty_break_disarm(void);

extern "C" {
// ---- Freeze dumps ----

// Writes the freeze-dump section's JSON value (PSX_FREEZE_*) to fd with at
// most limit entries; 0 when it wrote nothing (the dump then writes "[]").
// Safe on the watchdog thread while the main thread runs.
int debug_server_freeze_section_json(int section, int fd, uint32_t limit);
}
