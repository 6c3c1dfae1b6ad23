// Parity trace ring, its watches and their last writers.
#include "parity_trace.h"
#include "parity_trace_record.h"
#include "core/base/diag_ring.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"

#include <cstring>

namespace {

// Records the CPU and kernel thread state at chosen events, together with the values of up to
// PARITY_TRACE_WATCHES memory words and who last wrote them. parity_trace_note_write keeps the
// last writer of each watched word, and parity_trace_record copies those notes into its records,
// while parity_trace_note_read fills a separate ring. Recording runs only while armed and not
// frozen; a trigger value freezes it until parity_trace_reset. All functions share one state
// object, and a new configuration drops the writer notes and the read records but leaves the main
// ring, the armed flag and the freeze alone.
constexpr uint32_t kKernelProcessWord = 0x108;
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kKindTrigger = 6;

// The ring's storage is made on the first record.
struct ParityTrace {
    LazyDiagRing<ParityRecord, PARITY_TRACE_CAPACITY> ring;
    LazyDiagRing<ParityRecord, PARITY_TRACE_CAPACITY> reads; // reads of watched words
    int armed = 0, frozen = 0;
    uint32_t watched_tcb = 0, trigger = 0;
    int32_t epc_off = 0, state_off = 0;
    // Slot i here matches slot i of the four writer arrays below; a 0 address marks an unused
    // slot.
    uint32_t watch[PARITY_TRACE_WATCHES] = {};
    uint32_t watch_count = 0;
    uint32_t wpc[PARITY_TRACE_WATCHES] = {};
    uint64_t wcycle[PARITY_TRACE_WATCHES] = {};
    uint32_t wframe[PARITY_TRACE_WATCHES] = {};
    uint32_t wtcb[PARITY_TRACE_WATCHES] = {};
    // The thread seen by the latest parity_trace_record call. Write notes take their thread from
    // here, since they have no reader to look it up with.
    uint32_t last_current_tcb = 0;
};

ParityTrace s;

void clear_writers()
{
    std::memset(s.wpc, 0, sizeof s.wpc);
    std::memset(s.wcycle, 0, sizeof s.wcycle);
    std::memset(s.wframe, 0, sizeof s.wframe);
    std::memset(s.wtcb, 0, sizeof s.wtcb);
}

uint32_t host_frame()
{
    return static_cast<uint32_t>(s_frame_count);
}

void fill_watches(ParityRecord &r, ParityTraceReader reader, CPUState *cpu)
{
    for (uint32_t i = 0; i < PARITY_TRACE_WATCHES; i++) {
        // Unused slots are never passed to the reader and show as 0.
        const bool live = i < s.watch_count && s.watch[i] != 0;
        r.w[i] = live ? reader(cpu, s.watch[i]) : 0;
        r.wwpc[i] = s.wpc[i];
        r.wwcy[i] = s.wcycle[i];
        r.wwf[i] = s.wframe[i];
        r.wwt[i] = s.wtcb[i];
    }
}

} // namespace

extern "C" {

void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int32_t epc_off, int32_t state_off,
                         const uint32_t *watches, int32_t count)
{
    s.watched_tcb = watched_tcb;
    s.trigger = trigger;
    s.epc_off = epc_off;
    s.state_off = state_off;
    const int32_t max = static_cast<int32_t>(PARITY_TRACE_WATCHES);
    // Clamped at both ends, so a negative count means no watches and an oversized one cannot run
    // past the array.
    s.watch_count = static_cast<uint32_t>(count < 0 ? 0 : count > max ? max : count);
    for (uint32_t i = 0; i < PARITY_TRACE_WATCHES; i++)
        s.watch[i] = watches && i < s.watch_count ? watches[i] : 0;
    // Writer notes belong to slots, not addresses, so old ones would be credited to the new
    // watches.
    clear_writers();
    s.reads.clear();
}

void parity_trace_arm(int flag)
{
    // Arming does not lift a freeze, and disarming keeps the records.
    s.armed = flag != 0;
}

int parity_trace_is_armed(void)
{
    return s.armed;
}

int parity_trace_is_frozen(void)
{
    return s.frozen;
}

uint64_t parity_trace_total(void)
{
    return s.ring.total;
}

uint64_t parity_trace_reads_total(void)
{
    return s.reads.total;
}

void parity_trace_reset(void)
{
    s.ring.clear();
    s.reads.clear();
    s.frozen = 0;
    clear_writers();
    s.last_current_tcb = 0;
}

uint32_t parity_trace_get(ParityRecord *out, uint32_t n)
{
    return s.ring.copy_newest(out, n);
}

uint32_t parity_trace_reads_get(ParityRecord *out, uint32_t n)
{
    return s.reads.copy_newest(out, n);
}

const char *parity_kind_str(uint32_t kind)
{
    static const char *const kNames[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value, ParityTraceReader reader,
                         CPUState *cpu)
{
    if (!reader || !s.armed || s.frozen)
        return;
    const uint32_t process = reader(cpu, kKernelProcessWord);
    const uint32_t current = process ? reader(cpu, process) : 0;
    // Stored before the thread filter, so writes made by threads that are not being watched still
    // carry the right thread.
    s.last_current_tcb = current;
    if (s.watched_tcb && current != s.watched_tcb)
        return;
    const uint64_t seq = s.ring.total;
    ParityRecord *slot = s.ring.append();
    if (!slot)
        return;
    ParityRecord &r = *slot;
    r.seq = seq;
    r.frame = host_frame();
    r.cycle = psx_get_cycle_count();
    r.kind = static_cast<uint32_t>(kind);
    r.cur_tcb = current;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    r.target = value;
    if (s.watched_tcb) {
        // The cast lets a negative offset work through unsigned wraparound: -4 becomes 0xFFFFFFFC,
        // and adding it subtracts 4.
        r.epc = reader(cpu, s.watched_tcb + static_cast<uint32_t>(s.epc_off));
        r.state = reader(cpu, s.watched_tcb + static_cast<uint32_t>(s.state_off));
    }
    fill_watches(r, reader, cpu);
    // Runs after the record is filled, so the triggering event is the last one kept, with its own
    // kind replaced. Events the thread filter rejects never get here, and a trigger of 0 turns the
    // test off.
    if (s.trigger && s.trigger == value) {
        r.kind = kKindTrigger;
        s.frozen = 1;
    }
}

void parity_trace_note_write(uint32_t phys, uint32_t size, uint32_t pc)
{
    if (!s.armed || s.frozen)
        return;
    const uint32_t lo = phys & kPhysMask;
    // One past the last byte written; a size of 0 counts as one byte.
    const uint32_t hi = lo + (size ? size : 1);
    for (uint32_t i = 0; i < s.watch_count; i++) {
        if (!s.watch[i])
            continue;
        const uint32_t w = s.watch[i] & kPhysMask;
        // Overlap test against the four watched bytes. For a watch at 0x80010004, a two-byte write
        // at 0x10006 spans up to 0x10008 and hits, while one at 0x10008 misses. The loop goes on,
        // as one write may touch several watches.
        if (lo < w + 4 && w < hi) {
            s.wpc[i] = pc;
            s.wcycle[i] = psx_get_cycle_count();
            s.wframe[i] = host_frame();
            s.wtcb[i] = s.last_current_tcb;
        }
    }
}

// A read record: the reading pc, the address in the EPC field and the value
// in the target field; only the matched watch's slot carries the value and
// its last writer.
void parity_trace_note_read(uint32_t phys, uint32_t value, uint32_t pc)
{
    if (!s.armed || s.frozen)
        return;
    const uint32_t lo = phys & kPhysMask;
    for (uint32_t i = 0; i < s.watch_count; i++) {
        const uint32_t w = s.watch[i] & kPhysMask;
        // The read is treated as four bytes wide whatever its real size, so one at 0x10002 matches
        // a watch at 0x10004.
        if (!s.watch[i] || !(lo < w + 4 && w < lo + 4))
            continue;
        const uint64_t seq = s.reads.total;
        ParityRecord *r = s.reads.append();
        if (!r)
            return;
        r->seq = seq;
        r->frame = host_frame();
        r->cycle = psx_get_cycle_count();
        r->pc = pc;
        r->epc = phys;
        r->target = value;
        r->w[i] = value;
        r->wwpc[i] = s.wpc[i];
        r->wwcy[i] = s.wcycle[i];
        r->wwf[i] = s.wframe[i];
        r->wwt[i] = s.wtcb[i];
        // One record per read: when watches overlap, the lowest slot gets it.
        return;
    }
}
}
