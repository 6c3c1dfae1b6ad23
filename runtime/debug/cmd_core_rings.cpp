// Small rings and counters other units keep about interrupt delivery,
// exception time, DMA transfers held back for the GPU, CD-ROM sector
// timing, stores to one watched guest word, stack switches and the latest
// dispatches. Each dump lists the newest entries, oldest first; an entry a
// filter drops still uses up one of the entries asked for.
#include "core_handlers_internal.h"
#include "device_dump.h"

#include "core/bus/psx_memory.h"
#include "core/exec/exception.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "devices/cdrom/cdrom_diag.h"
#include "devices/dma/dma.h"
#include "savestate/fntrace.h"

#include <climits>

namespace {

using u64 = unsigned long long;

constexpr size_t kD44Bytes = 8192;
// An entry is begun while the text is shorter than this, so the last one starts at 7935 at the
// latest. An entry has at most about 200 characters, so it and the closing brackets still end
// below kD44Bytes.
constexpr size_t kD44Limit = 7936;
constexpr size_t kIrqCtxEntry = 480;
// The widest possible entry is 250 characters, so n entries stay under n times this size; a new
// field or a wider format needs the figure checked again.
constexpr size_t kDmaHoldEntry = 260;
constexpr size_t kSpEntry = 200;
constexpr size_t kDispEntry = 130;
constexpr size_t kExcStatsBytes = 2048;

// The position is the index into g_exc_src_deliveries and g_exc_src_cycles, so the names must stay
// in the order of those arrays. The first eleven follow the interrupt bits of the PlayStation's
// I_STAT, from VBlank at bit 0 to the light pen at bit 10.
const char *const kExcSources[12] = {"vblank", "gpu",  "cdrom", "dma",  "tmr0",     "tmr1",
                                     "tmr2",   "sio0", "sio1",  "spu",  "lightpen", "sw"};

// The newest min(count, total, capacity) entries.
uint64_t newest(int32_t count, uint64_t total, uint64_t capacity)
{
    // Zero and negative counts become 0 before the cast, which would otherwise turn -1 into a huge
    // unsigned number.
    uint64_t n = count > 0 ? static_cast<uint64_t>(count) : 0;
    if (n > total)
        n = total;
    // For count 64, total 1000 and capacity 32 this gives 32, and a caller's loop then runs from
    // 968 to 999. The result is never above total, so the callers' total - n cannot wrap.
    return n < capacity ? n : capacity;
}

// The separator goes in front of the entry and is chosen by the caller, because a filter may have
// dropped the entries before it.
void emit_irqctx(DumpText *t, const PsxIrqCtxRecord &r, const char *sep)
{
    dump_put(t,
             "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
             "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
             "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
             "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
             "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\","
             "\"pump_site\":%u,\"exit_cycle\":%llu}",
             sep, u64(r.seq), u64(r.cycle), r.frame, r.vblank, r.d44, r.cdrom_active, r.dma_depth, r.sr, r.istat,
             r.imask, r.take_pc, r.real_epc, r.exit_pc, r.exit_reason, r.same_thread, r.restored, r.v0_exit,
             r.v0_saved, r.v1_exit, r.v1_saved, r.ra_exit, r.ra_saved, r.redirects, r.entry_sp, r.pump_site,
             u64(r.exit_cycle));
}

void emit_dma_hold(DumpText *t, const DmaHoldRecord &r, const char *sep)
{
    // The keys differ from the record's names: "words" shows steps, "steps" shows iterations,
    // "held_cycles" shows cycles and "kick_pc" shows store_pc. handle_dma_hold_stats pairs its
    // totals the same way, so the two replies can be compared.
    dump_put(t,
             "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,\"host_us\":%u,"
             "\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
             sep, u64(r.seq), u64(r.start_cycle), r.frame, r.cycles, r.steps, r.iterations, r.host_us, r.store_pc,
             r.madr, static_cast<uint32_t>(r.in_exception), static_cast<uint32_t>(r.still_active));
}

} // namespace

// Builds the reply in a buffer on the stack, so there is no allocation to fail; the loop's length
// test does the bounding that the other ring dumps get from sizing their text by n.
void handle_d44_ring(int id, const char *)
{
    DumpText t;
    char text[kD44Bytes];
    t.buf = text;
    t.size = sizeof text;
    const uint64_t total = g_d44_seq;
    // INT32_MAX as the count means the request sets no limit: just the number recorded and the
    // ring's size do.
    const uint64_t n = newest(INT32_MAX, total, PSX_D44_RING_SIZE);
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, u64(total));
    for (uint64_t seq = total - n; seq < total && t.pos < kD44Limit; ++seq) {
        // Record number seq sits in slot seq modulo the ring size. The running total is therefore
        // also the number the next record will get, and total - 1 is the newest one.
        const PsxD44Record &r = g_d44_ring[seq % PSX_D44_RING_SIZE];
        dump_put(&t,
                 "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                 "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                 seq > total - n ? "," : "", u64(r.seq), r.frame, r.old_value, r.new_value, r.store_pc, r.dma_depth,
                 static_cast<int>(r.dma_channel), r.dma_madr, r.dma_bcr);
    }
    dump_put(&t, "]}");
    debug_server_send_line(text);
}

void handle_irqctx_ring(int id, const char *line)
{
    const FrameWindow w = frame_window(line);
    const int32_t count = clamped_count(line, "count", 128, 1, PSX_IRQCTX_RING_SIZE);
    const uint64_t total = g_irqctx_seq;
    // The frame window plays no part here: n is fixed first, and the loop then tests each of those
    // n records against the window.
    const uint64_t n = newest(count, total, PSX_IRQCTX_RING_SIZE);
    DumpText t;
    if (!dump_text_init(&t, n * kIrqCtxEntry + 512)) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, u64(total));
    int emitted = 0;
    for (uint64_t seq = total - n; seq < total && t.pos < n * kIrqCtxEntry; ++seq) {
        const PsxIrqCtxRecord &r = g_irqctx_ring[seq % PSX_IRQCTX_RING_SIZE];
        if (!w.holds(r.frame))
            continue;
        // The comma depends on what was emitted and not on seq. If the first of three records is
        // outside the window, the second still has to come out without a leading comma.
        emit_irqctx(&t, r, emitted ? "," : "");
        ++emitted;
    }
    // Tells a client how many records passed the window, since total counts the ones recorded
    // whether or not they are listed.
    dump_put(&t, "],\"emitted\":%d}", emitted);
    dump_text_send(&t);
}

// Reports running totals without walking a ring. Its "deliveries" is g_irqctx_seq, the same
// counter handle_irqctx_ring gives as its total.
void handle_irq_exc_stats(int id, const char *)
{
    // The fixed size holds without a test in the loop: the part before the sources is at most 190
    // characters, and twelve sources take at most 65 each, about 970 in all.
    char text[kExcStatsBytes];
    DumpText t;
    t.buf = text;
    t.size = sizeof text;
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
             "\"exc_cycles\":%llu,\"src\":{",
             id, u64(psx_get_cycle_count()), u64(s_frame_count), u64(g_irqctx_seq), u64(g_exc_exits_total),
             u64(g_exc_cycles_total));
    for (int s = 0; s < 12; ++s)
        dump_put(&t, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", s ? "," : "", kExcSources[s], u64(g_exc_src_deliveries[s]),
                 u64(g_exc_src_cycles[s]));
    dump_put(&t, "}}");
    debug_server_send_line(text);
}

void handle_dma_hold_stats(int id, const char *)
{
    DmaHoldStats s = {};
    // The null second argument says the ring is not wanted; handle_dma_hold_ring makes the same
    // call with a pointer to receive it.
    dma_debug_get_gpu_hold(&s, nullptr);
    uint64_t nodes = 0, words = 0;
    dma_debug_host_draw(&nodes, &words);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,"
                          "\"words\":%llu,\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,"
                          "\"exc_host_us\":%llu,\"host_draw_nodes\":%llu,\"host_draw_words\":%llu}",
                          id, u64(s_frame_count), u64(s.holds), u64(s.cycles), u64(s.host_us), u64(s.steps),
                          u64(s.iterations), u64(s.exception_holds), u64(s.exception_cycles),
                          u64(s.exception_host_us), u64(nodes), u64(words));
}

void handle_dma_hold_ring(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 256, 1, INT32_MAX);
    const FrameWindow w = frame_window(line);
    DmaHoldStats s = {};
    const DmaHoldRecord *ring = nullptr;
    dma_debug_get_gpu_hold(&s, &ring);
    const uint64_t total = s.holds;
    // Without a ring the reply keeps its shape, with the real total and an empty entries list, and
    // the loop below does not touch the null pointer.
    const uint64_t n = ring ? newest(count, total, DMA_HOLD_RING_CAPACITY) : 0;
    DumpText t;
    if (!dump_text_init(&t, n * kDmaHoldEntry + 256)) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, u64(total));
    int emitted = 0;
    // The text is sized by the same n, and entries are shorter than kDmaHoldEntry, so the length
    // test is a backstop and does not end the loop early.
    for (uint64_t seq = total - n; seq < total && t.pos + 4 < n * kDmaHoldEntry; ++seq) {
        const DmaHoldRecord &r = ring[seq % DMA_HOLD_RING_CAPACITY];
        if (!w.holds(r.frame))
            continue;
        emit_dma_hold(&t, r, emitted ? "," : "");
        ++emitted;
    }
    dump_put(&t, "],\"emitted\":%d}", emitted);
    dump_text_send(&t);
}

void handle_sp_ring(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 64, 1, INT32_MAX);
    const uint64_t total = g_spdom_seq;
    // The count has no upper bound of its own in the request; the ring's size caps it here, which
    // also bounds the allocation below.
    const uint64_t n = newest(count, total, FNTRACE_SPDOM_RECORDS);
    DumpText t;
    if (!dump_text_init(&t, n * kSpEntry + 256)) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, u64(total));
    // An entry takes at most 181 of the 200 characters allowed for it, and the extra 256 bytes
    // cover the header and the closing brackets.
    for (uint64_t seq = total - n; seq < total && t.pos < n * kSpEntry; ++seq) {
        const PsxSpdomRecord &r = g_spdom_ring[seq % FNTRACE_SPDOM_RECORDS];
        dump_put(&t,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                 "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                 seq > total - n ? "," : "", u64(r.seq), u64(r.cycle), r.frame, r.prev_sp, r.sp, r.target, r.ra,
                 r.thread);
    }
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_disp_ring(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 64, 1, INT32_MAX);
    const uint64_t total = g_disp_tail_seq;
    const uint64_t n = newest(count, total, FNTRACE_DISP_TAIL_RECORDS);
    DumpText t;
    if (!dump_text_init(&t, n * kDispEntry + 256)) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, u64(total));
    for (uint64_t seq = total - n; seq < total && t.pos < n * kDispEntry + 56; ++seq) {
        const PsxDispTailRecord &r = g_disp_tail[seq % FNTRACE_DISP_TAIL_RECORDS];
        // Prints the loop's own number as "seq", where the other ring dumps print the number
        // stored in the record.
        dump_put(&t, "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                 seq > total - n ? "," : "", u64(seq), u64(r.cycle), r.target, r.ra, r.sp);
    }
    dump_put(&t, "]}");
    dump_text_send(&t);
}

// Sends the reply in pieces, header, entries one at a time and then the closing, instead of
// building it in memory. Once the header is out, an error reply can no longer take its place.
void handle_cdrom_timing_dump(int id, const char *line)
{
    const int32_t tail = clamped_count(line, "tail", 1024, 1, CDROM_TIMING_CAPACITY);
    // A negative bound is switched off, and -1 is the default for both, so either end of the
    // sector range can be given alone. Both ends are inclusive: lba_lo 100 with lba_hi 100 lists
    // sector 100.
    const int32_t lba_lo = json_get_int(line, "lba_lo", -1);
    const int32_t lba_hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, u64(total));
    bool first = true;
    // With total 5000 and tail 1024 the walk starts at 3976. With total 300 it starts at 0, as 300
    // - 1024 would wrap in unsigned arithmetic.
    for (uint64_t seq = total > static_cast<uint64_t>(tail) ? total - tail : 0; seq < total; ++seq) {
        CdromTimingRecord r;
        // The record is fetched before the sector tests because they read r.lba, which has no
        // value until the call has filled it; a number the call cannot supply is skipped.
        if (!cdrom_timing_record(seq, &r) || (lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi))
            continue;
        // Shifts bind tighter than the bitwise and, so each flag is one bit: bit 0 is "data", then
        // "dma", "pended", "lost", "irq_armed" and, at bit 5, "intc_seen". A flags value of 0x13
        // shows data, dma and irq_armed as 1.
        debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                              "\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,"
                              "\"intc_seen\":%u}",
                              first ? "" : ",", u64(r.seq), r.lba, r.frame, u64(r.scheduled), u64(r.actual),
                              u64(r.armed), u64(r.exposed), r.flags & 1u, r.flags >> 1 & 1u, r.flags >> 2 & 1u,
                              r.flags >> 3 & 1u, r.flags >> 4 & 1u, r.flags >> 5 & 1u);
        // Cleared after an entry has really gone out, so skipped records leave no stray comma at
        // the start.
        first = false;
    }
    debug_server_send_line("]}");
}
