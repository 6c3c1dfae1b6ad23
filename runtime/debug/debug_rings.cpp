// The debug server's records and the hooks through which the core reports
// to it (see debug_rings.h). The frame recorder fills the frame history,
// the display captures and the fingerprints; the read watch, the unknown
// dispatch and BIOS-call recorders fill their rings. The other hooks have
// no recorder behind them and do nothing.
#include "debug_rings.h"
#include "debug_overrides.h"
#include "debug_probes.h"
#include "debug_server.h"

#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_pad.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "platform/zeroed_pages.h"
#include "present/gpu_timeline.h"
#include "render/gl_vram.h"

#include <cstdlib>
#include <cstring>

namespace {

// Starting value of accumulators 0, 1, 4 and 6; the other five start at 0. The initialiser,
// debug_rings_reset and debug_server_note_savestate_loaded each spell out this pattern, so a
// change to one must be made in all three.
constexpr uint64_t kFingerprintSeed = 0x14650FB0739D0383ull;
constexpr int kTimelineDisplayCapture = 8;
constexpr size_t kHistoryBytes = kFrameHistoryFrames * sizeof(FrameHistoryRecord);
// 64 slots of 1 MiB make 64 MiB; the same size must be passed when the store is freed.
constexpr size_t kDisplayStoreBytes = kDisplayRingSlots * kDisplaySlotBytes;

// Reads of one chosen frame, filled from entry 0 upwards. It is not a ring: once full, it keeps
// the earliest entries and only overflow grows.
struct RecordBuffer {
    int64_t frame = -1;
    uint32_t count = 0;
    uint32_t overflow = 0;
    uint32_t watch_lo = 0, watch_hi = 0;
    RecordEntry entries[kRecordCapacity];
};

// The nine accumulators "wr" to "qc"; nothing feeds them, so they keep
// their seeds.
struct Fingerprints {
    FingerprintRing ring;
    uint64_t acc[9] = {kFingerprintSeed, kFingerprintSeed, 0, 0, kFingerprintSeed, 0, kFingerprintSeed, 0, 0};
    bool reset_on_load = false;
};

struct DisplayRing {
    DisplayCapture slots[kDisplayRingSlots];
    uint8_t *store = nullptr; // 64 slots of 1 MiB, allocated on the first capture
    // Remembers a failed allocation, so that it is not tried again on each frame; only
    // debug_rings_reset clears it.
    bool store_failed = false;
    bool frozen = false;
};

// A slot of an open-addressed table. The count doubles as the occupied mark, so a zeroed table is
// an empty one and physical address 0 can still be a key.
struct UniqueTarget {
    uint32_t phys;
    uint64_t count; // 0: slot free
};

struct UnknownDispatches {
    DiagRing<PsxUnknownDispatchDiag, kUnknownRing> ring;
    UniqueTarget unique[kUnknownUnique];
    int unique_count;
};

struct UniqueCall {
    uint32_t table, index;
    uint64_t count; // 0: slot free
};

struct BiosCalls {
    BiosCallRing ring;
    UniqueCall unique[kBiosCallUnique];
    int unique_count;
};

struct FrameHistory {
    FrameHistoryRecord *records = nullptr;
    // One past the newest frame counted, taken from the frame counter and not from the number of
    // slots written.
    uint64_t count = 0;
};

struct DebugRings {
    FrameHistory history;
    RecordBuffer record;
    Fingerprints fingerprints;
    DisplayRing display;
    UnknownDispatches unknown;
    BiosCalls bios;
    DebugTables tables;
    DirtyBreak dirty_break;
    bool started = false; // the rings the server keeps from its start exist
};

// The rings are large but untouched until written, so the whole record
// costs little before it is used.
DebugRings s_rings;

PsxEnvSwitch s_display_ring = PSX_ENV_SWITCH("PSX_DISPLAY_RING", PSX_ENV_UNLESS_ZERO);

// Copied without a bounds check into DebugTables::wtrace. These 22 ranges must stay within its
// kWtraceRangeSlots (64) entries.
const AddressRange kDefaultWtrace[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04},   {0xE044, 0xE054},     {0x66940, 0x66954}, {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},     {0x7520, 0x7524},   {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},     {0x74B8, 0x74C0},     {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},
    {0x97420, 0x97430},   {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
const AddressRange kDefaultRtrace[] = {{0x1F801800, 0x1F801804}, {0x1F801070, 0x1F801078}};

// Sequence number of the oldest record a ring still has. With a capacity of 65,536, a total of
// 70,000 gives 4,464, while a total of 100 gives 0 because nothing has been overwritten yet.
uint64_t ring_oldest_held(uint64_t total, uint64_t capacity)
{
    return total > capacity ? total - capacity : 0;
}

void set_default_tables()
{
    DebugTables &t = s_rings.tables;
    // Clearing comes first because the loops below append at wtrace_count and rtrace_count, which
    // must start at 0. It also drops watchpoints, snapshot windows and ranges set by tools.
    t = DebugTables{};
    for (const AddressRange &r : kDefaultWtrace)
        t.wtrace[t.wtrace_count++] = r;
    for (const AddressRange &r : kDefaultRtrace)
        t.rtrace[t.rtrace_count++] = r;
    t.wtrace_boot_range_count = 1;
    t.wtrace_trans_range_count = 1;
}

// Counts a hit of phys: its slot is found by probing from (phys >> 2)
// onwards; a new target takes the first free slot; a full table drops it.
void count_unique_target(uint32_t phys)
{
    UnknownDispatches &u = s_rings.unknown;
    // The two low bits are dropped so that neighbouring words start at neighbouring slots. 0x1000
    // and 0x2000 both start at slot 0 (0x400 and 0x800 modulo 1,024), so the second one to arrive
    // moves on to slot 1 if that is free.
    const uint32_t first = (phys >> 2) % kUnknownUnique;
    for (uint32_t i = 0; i < kUnknownUnique; ++i) {
        UniqueTarget &slot = u.unique[(first + i) % kUnknownUnique];
        if (slot.count && slot.phys == phys) {
            ++slot.count;
            return;
        }
        if (!slot.count) {
            slot = UniqueTarget{phys, 1};
            ++u.unique_count;
            return;
        }
    }
}

// The same for a BIOS call, keyed by table and function index.
void count_unique_call(uint32_t table, uint32_t index)
{
    BiosCalls &b = s_rings.bios;
    // The multiplier spreads consecutive function indices over the table. Table 0xA0 with index 1
    // gives 0x28 ^ 0x1B1 = 409, and table 0xB0 with the same index gives 413.
    const uint32_t first = ((table >> 2) ^ (index * 433u)) % kBiosCallUnique;
    for (uint32_t i = 0; i < kBiosCallUnique; ++i) {
        UniqueCall &slot = b.unique[(first + i) % kBiosCallUnique];
        if (slot.count && slot.table == table && slot.index == index) {
            ++slot.count;
            return;
        }
        if (!slot.count) {
            slot = UniqueCall{table, index, 1};
            ++b.unique_count;
            return;
        }
    }
}

void fill_history(FrameHistoryRecord &r, uint32_t frame, const CPUState &cpu)
{
    // The slot may hold a record from 36,000 frames earlier. Clearing it makes inactive snapshot
    // windows read as zeros instead of old bytes.
    r = FrameHistoryRecord{};
    r.frame = frame;
    // Also marks the slot as written: a slot of the zeroed allocation has 0 here, which is how
    // debug_frame_history_get tells an untouched slot from the record of frame 0.
    r.verify = -1;
    std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
    r.hi = cpu.hi;
    r.lo = cpu.lo;
    r.sr = cpu.cop0[PSX_COP0_SR];
    r.cause = cpu.cop0[PSX_COP0_CAUSE];
    r.epc = cpu.cop0[PSX_COP0_EPC];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    r.disp_x = static_cast<uint16_t>(info.x);
    r.disp_y = static_cast<uint16_t>(info.y);
    r.disp_w = static_cast<uint16_t>(info.width);
    r.disp_h = static_cast<uint16_t>(info.height);
    r.display_off = info.disabled ? 1 : 0;
    r.pad = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    // Equals the frame being recorded, because debug_server_record_frame advances the counter only
    // after this call.
    r.total_dispatches = s_frame_count;
    std::strcpy(r.last_func, "(no tracking)");
    const DebugTables &t = s_rings.tables;
    for (int i = 0; i < kSnapshotSlots; ++i) {
        // The address is stored even for an inactive window; only the copy of its bytes is
        // skipped.
        r.snapshot_addr[i] = t.snapshot_addrs[i];
        if (!t.snapshot_active[i] || !t.snapshot_addrs[i])
            continue;
        for (uint32_t b = 0; b < kSnapshotBytes; ++b)
            r.snapshot[i][b] = psx_read_byte(t.snapshot_addrs[i] + b);
    }
}

// Allocates the store on first use and points each slot at its own part of it. Those pointers stay
// valid until debug_rings_reset, since a capture rewrites only the other fields of a slot.
bool display_store_ready()
{
    DisplayRing &d = s_rings.display;
    if (!d.store && !d.store_failed) {
        d.store = static_cast<uint8_t *>(psx::zeroed_pages_alloc(kDisplayStoreBytes));
        d.store_failed = d.store == nullptr;
        for (uint32_t i = 0; d.store && i < kDisplayRingSlots; ++i)
            d.slots[i].pixels = d.store + i * kDisplaySlotBytes;
    }
    return d.store != nullptr;
}

void capture_display(uint32_t frame)
{
    DisplayRing &d = s_rings.display;
    if (!psx_env_switch(&s_display_ring) || d.frozen || !display_store_ready())
        return;
    const uint32_t index = frame % kDisplayRingSlots;
    DisplayCapture &slot = d.slots[index];
    // The slot is claimed for this frame and marked invalid before the display is examined. A
    // frame with the display off therefore leaves an invalid slot under its own number, not an
    // older picture that looks current.
    slot.frame = frame;
    slot.valid = 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.disabled || info.width <= 0 || info.height <= 0)
        return;
    // Packs the display origin into one word, y in the upper half: x = 320 and y = 240 give
    // 0x00F00140.
    gpu_timeline_note(kTimelineDisplayCapture, static_cast<int>(static_cast<uint32_t>(info.y) << 16 | info.x), 0);
    slot.info = info;
    uint8_t *pixels = d.store + index * kDisplaySlotBytes;
    // With the OpenGL backend and a display that is not 24-bit, the picture is read back from the
    // renderer. In every other case, and when the read-back reports failure, the copy of
    // gpu_get_vram() below is used. Both fill the slot: 1,024 x 512 pixels of 2 bytes are exactly
    // 1 MiB.
    const bool read_back = !info.depth24 && gr_backend() == GR_OPENGL &&
                           gl_renderer_fbo_peek_deferred(0, 0, 1024, 512, reinterpret_cast<uint16_t *>(pixels));
    if (!read_back)
        std::memcpy(pixels, gpu_get_vram(), kDisplaySlotBytes);
    slot.valid = 1;
}

void record_fingerprint(uint32_t frame)
{
    const uint64_t *a = s_rings.fingerprints.acc;
    s_rings.fingerprints.ring.append(
        FingerprintRecord{frame, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], psx_get_cycle_count()});
}

} // namespace

// ---- Start ----

void debug_rings_start(void)
{
    FrameHistory &h = s_rings.history;
    // A second start keeps the buffer it already has, along with the old bytes in it; only the
    // count goes back to 0.
    if (!h.records)
        h.records = static_cast<FrameHistoryRecord *>(psx::zeroed_pages_alloc(kHistoryBytes));
    h.count = 0;
    s_rings.started = true;
    set_default_tables();
    // Must follow set_default_tables, which assigns both range counts; run earlier, the additions
    // below would be overwritten.
    const int ranges = debug_probes_arm_ring_ranges_from_env();
    s_rings.tables.wtrace_boot_range_count += ranges;
    s_rings.tables.wtrace_trans_range_count += ranges;
}

void debug_rings_reset(void)
{
    // Storage is freed before the structure holding its pointer is overwritten, here and for the
    // display store; the other order would lose the pointer.
    psx::zeroed_pages_free(s_rings.history.records, kHistoryBytes);
    s_rings.history = FrameHistory{};
    s_rings.started = false;
    psx::zeroed_pages_free(s_rings.display.store, kDisplayStoreBytes);
    s_rings.display = DisplayRing{};
    s_rings.record.frame = -1;
    s_rings.record.count = s_rings.record.overflow = 0;
    // An empty range also disarms the RAM read hook.
    debug_read_watch_set(0, 0);
    // The ring's records stay in memory; a total of 0 is what makes it empty. Only the four seeded
    // accumulators are written back, as nothing changes the others.
    s_rings.fingerprints.ring.total = 0;
    s_rings.fingerprints.acc[0] = s_rings.fingerprints.acc[1] = kFingerprintSeed;
    s_rings.fingerprints.acc[4] = s_rings.fingerprints.acc[6] = kFingerprintSeed;
    s_rings.fingerprints.reset_on_load = false;
    debug_unknown_dispatch_reset();
    s_rings.bios.ring.total = 0;
    std::memset(s_rings.bios.unique, 0, sizeof s_rings.bios.unique);
    s_rings.bios.unique_count = 0;
    s_rings.tables = DebugTables{};
    s_rings.dirty_break = DirtyBreak{};
}

// ---- The frame recorder ----

uint64_t debug_frame_history_count(void)
{
    return s_rings.history.records ? s_rings.history.count : 0;
}

const FrameHistoryRecord *debug_frame_history_get(uint64_t frame)
{
    if (!debug_frame_history_holds(frame))
        return nullptr;
    const FrameHistoryRecord &r = s_rings.history.records[frame % kFrameHistoryFrames];
    // Being in range is not enough: quiet frames advance the count without writing their slot,
    // which then still holds an older frame. The stored number must match as well.
    return r.verify == -1 && r.frame == static_cast<uint32_t>(frame) ? &r : nullptr;
}

bool debug_frame_history_holds(uint64_t frame)
{
    const FrameHistory &h = s_rings.history;
    // With a count of 40,000, frames 4,000 to 39,999 are in range: 3,999 + 36,000 falls short of
    // the count.
    return h.records && frame < h.count && frame + kFrameHistoryFrames >= h.count;
}

// Skips the checks of debug_frame_history_get, so the caller must compare the record's own frame
// number before relying on it.
const FrameHistoryRecord *debug_frame_history_slot(uint64_t frame)
{
    const FrameHistory &h = s_rings.history;
    return h.records ? &h.records[frame % kFrameHistoryFrames] : nullptr;
}

void debug_snapshot_set(int slot, uint32_t address)
{
    if (slot < 0 || slot >= kSnapshotSlots)
        return;
    s_rings.tables.snapshot_addrs[slot] = address;
    s_rings.tables.snapshot_active[slot] = address != 0;
}

// ---- Reads of one frame ----

void debug_record_set_frame(int64_t frame)
{
    // Every negative number becomes -1, which the recorder tests for. A frame already passed
    // records nothing, since reads are matched against the current frame counter.
    s_rings.record.frame = frame < 0 ? -1 : frame;
    s_rings.record.count = 0;
    s_rings.record.overflow = 0;
}

int64_t debug_record_frame(void)
{
    return s_rings.record.frame;
}

uint32_t debug_record_count(void)
{
    return s_rings.record.count;
}

uint32_t debug_record_overflow(void)
{
    return s_rings.record.overflow;
}

const RecordEntry &debug_record_get(uint32_t i)
{
    // The modulo only keeps the access inside the array; an index at or above the count returns a
    // leftover or empty entry.
    return s_rings.record.entries[i % kRecordCapacity];
}

const char *debug_record_kind_name(uint32_t kind)
{
    // Indexed by RecordKind, so the order must follow that enumeration.
    static const char *const kNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// Sets the range only. Nothing is recorded until debug_record_set_frame has also chosen a frame
// and that frame is running.
void debug_read_watch_set(uint32_t lo, uint32_t hi)
{
    s_rings.record.watch_lo = lo;
    s_rings.record.watch_hi = hi;
    g_ram_read_watch_active = hi > lo ? 1 : 0;
}

// ---- Fingerprints, display captures ----

const FingerprintRing &debug_fingerprints(void)
{
    return s_rings.fingerprints.ring;
}

void debug_fingerprint_reset_on_load(void)
{
    s_rings.fingerprints.reset_on_load = true;
}

const DisplayCapture &debug_display_capture(uint32_t slot)
{
    return s_rings.display.slots[slot % kDisplayRingSlots];
}

void debug_capture_freeze(int frozen)
{
    // While frozen, capture_display returns before touching a slot, so the pictures taken so far
    // stay as they are and the frames that pass leave no trace.
    s_rings.display.frozen = frozen != 0;
}

int debug_capture_frozen(void)
{
    return s_rings.display.frozen ? 1 : 0;
}

// ---- Unknown dispatches and BIOS calls ----

uint64_t debug_unknown_dispatch_total(void)
{
    return s_rings.unknown.ring.total;
}

int debug_unknown_dispatch_unique(void)
{
    return s_rings.unknown.unique_count;
}

void debug_unknown_dispatch_get(uint64_t seq, PsxUnknownDispatchDiag *out)
{
    // Sequence numbers 65,536 apart share a slot, such as 5 and 65,541. Comparing the stored
    // number rejects a record that has replaced the one asked for.
    const PsxUnknownDispatchDiag *r = s_rings.unknown.ring.at(seq);
    *out = r && r->seq == seq ? *r : PsxUnknownDispatchDiag{};
}

PsxUnknownDispatchDiag debug_unknown_dispatch_slot(uint32_t slot)
{
    return s_rings.unknown.ring.records[slot % kUnknownRing];
}

// Repeated calls hand out the targets in descending order of count, using the table up as they go;
// debug_unknown_dispatch_recount fills it again.
int debug_unknown_dispatch_take_largest(uint32_t *phys, uint64_t *count)
{
    UniqueTarget *best = nullptr;
    for (UniqueTarget &slot : s_rings.unknown.unique)
        if (slot.count && (!best || slot.count > best->count))
            best = &slot;
    if (!best)
        return 0;
    *phys = best->phys;
    *count = best->count;
    best->count = 0;
    return 1;
}

// Counts only what the ring still holds, so a target whose records have all been overwritten
// disappears and the remaining counts may shrink.
void debug_unknown_dispatch_recount(void)
{
    UnknownDispatches &u = s_rings.unknown;
    std::memset(u.unique, 0, sizeof u.unique);
    u.unique_count = 0;
    for (uint64_t seq = ring_oldest_held(u.ring.total, kUnknownRing); seq < u.ring.total; ++seq)
        count_unique_target(u.ring.records[seq % kUnknownRing].phys);
}

void debug_unknown_dispatch_reset(void)
{
    s_rings.unknown = UnknownDispatches{};
}

const BiosCallRing &debug_bios_calls(void)
{
    return s_rings.bios.ring;
}

int debug_bios_call_unique(void)
{
    return s_rings.bios.unique_count;
}

// Table and index are written even for a free slot, so check the returned count before using them.
uint64_t debug_bios_call_unique_slot(uint32_t slot, uint32_t *table, uint32_t *index)
{
    const UniqueCall &c = s_rings.bios.unique[slot % kBiosCallUnique];
    *table = c.table;
    *index = c.index;
    return c.count;
}

int debug_rings_started(void)
{
    return s_rings.started;
}

const DebugTables &debug_tables(void)
{
    return s_rings.tables;
}

DebugTables &debug_tables_edit(void)
{
    return s_rings.tables;
}

const DirtyBreak &debug_dirty_break(void)
{
    return s_rings.dirty_break;
}

void debug_dirty_break_arm(uint32_t lo, uint32_t hi)
{
    DirtyBreak &d = s_rings.dirty_break;
    // The hit count is saved across the clearing, so a tool can notice a new catch by comparing it
    // with an earlier value.
    const uint64_t hits = d.hits;
    d = DirtyBreak{};
    d.hits = hits;
    d.lo = lo;
    d.hi = hi;
    d.active = 1;
}

void debug_dirty_break_disarm(void)
{
    // Only the arming is dropped; the address and registers of the last catch remain readable.
    s_rings.dirty_break.active = 0;
}

extern "C" {
void debug_server_set_cpu(CPUState *cpu)
{
    // The pointer is kept, not a copy, so the context must outlive its use here. While it is null,
    // debug_server_record_frame advances the frame without recording it.
    debug_cpu_ptr = cpu;
}

void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value)
{
    RecordBuffer &b = s_rings.record;
    // The sign is tested before the cast because -1 would turn into a huge unsigned number. The
    // upper bound of the range is exclusive.
    if (phys < b.watch_lo || phys >= b.watch_hi || b.frame < 0 || static_cast<uint64_t>(b.frame) != s_frame_count)
        return;
    if (b.count >= kRecordCapacity) {
        ++b.overflow;
        return;
    }
    b.entries[b.count++] = RecordEntry{kRecRamRead, phys, value, 0, 0, psx_get_cycle_count()};
}

void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1)
{
    UnknownDispatches &u = s_rings.unknown;
    // The ring's total before the append becomes the record's sequence number, so the first one is
    // 0.
    u.ring.append(PsxUnknownDispatchDiag{u.ring.total, target, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)});
    // Counted by physical address, so targets that differ only in their virtual address share one
    // entry.
    count_unique_target(phys);
}

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra)
{
    BiosCalls &b = s_rings.bios;
    b.ring.append(BiosCallRecord{b.ring.total, table, index, function, a0, a1, a2, a3, ra, g_debug_current_func_addr,
                                 static_cast<uint32_t>(s_frame_count),
                                 static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)});
    count_unique_call(table, index);
}

// Quiet: only the frame advances. Without the history or a CPU context the
// frame advances alone; otherwise the frame is recorded first.
uint64_t debug_server_record_frame(void)
{
    const uint64_t frame = s_frame_count;
    FrameHistory &h = s_rings.history;
    const bool quiet = debug_server_fmv_quiet() != 0;
    if (!quiet && (!h.records || !debug_cpu_ptr))
        return ++s_frame_count;
    if (!quiet) {
        // The three recorders run before the counter moves, as fill_history reads it. History and
        // capture use the number of the frame just ended, the fingerprint the next one: after
        // frame 99, its record says 100.
        fill_history(h.records[frame % kFrameHistoryFrames], static_cast<uint32_t>(frame), *debug_cpu_ptr);
        capture_display(static_cast<uint32_t>(frame));
        record_fingerprint(static_cast<uint32_t>(frame + 1));
    }
    s_frame_count = frame + 1;
    // Also reached by quiet frames, which thus count as history although their slots were not
    // written.
    h.count = frame + 1;
    return s_frame_count;
}

int debug_server_dirty_break_maybe_pause(uint32_t pc, CPUState *cpu)
{
    // Comes before the window test, so the cycle watch sees each address passed in, even with no
    // break armed.
    debug_cyc_watch_observe(pc, psx_get_cycle_count());
    DirtyBreak &d = s_rings.dirty_break;
    if (!d.active || pc < d.lo || pc >= d.hi)
        return 0;
    // Disarming on the first catch keeps later dispatches from overwriting it. For a window of
    // 0x80010000 to 0x80010100, address 0x800100FC is caught and 0x80010100 is not.
    d.active = 0;
    ++d.hits;
    d.pc = pc;
    // Without a CPU context the break still counts, with its registers reported as 0. The indices
    // follow the MIPS convention: 31 is ra, 4 to 7 are a0 to a3, and 29 is sp.
    const uint32_t *g = cpu ? cpu->gpr : nullptr;
    d.ra = g ? g[31] : 0;
    d.a0 = g ? g[4] : 0;
    d.a1 = g ? g[5] : 0;
    d.a2 = g ? g[6] : 0;
    d.a3 = g ? g[7] : 0;
    d.sp = g ? g[29] : 0;
    d.frame = static_cast<uint32_t>(s_frame_count);
    return 1;
}

void debug_server_note_savestate_loaded(void)
{
    // Runs on every load, before the early return, whether or not a fingerprint reset was
    // requested.
    debug_overrides_note_savestate_loaded();
    Fingerprints &f = s_rings.fingerprints;
    if (!f.reset_on_load)
        return;
    // The request is used up by this load; later loads leave the fingerprints alone until it is
    // made again.
    f.reset_on_load = false;
    const uint64_t seeded[9] = {kFingerprintSeed, kFingerprintSeed, 0, 0, kFingerprintSeed, 0, kFingerprintSeed, 0, 0};
    std::memcpy(f.acc, seeded, sizeof seeded);
    f.ring.total = 0;
}

void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_thread_event(uint32_t, void *, uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
}
