// The frame history that the frame recorder fills once per frame: one
// frame in full, frames in short or as a time series, the first frame that
// failed verification (the recorder verifies none), bytes of the RAM
// windows a frame kept, and the choice of those windows. A frame is
// available when the history still holds it and its slot carries its
// record.
#include "debug_rings.h"
#include "device_dump.h"
#include "trace_handlers_internal.h"

#include <cstdint>

namespace {

using u64 = unsigned long long;

constexpr size_t kFrameBytes = 8192;
// Room for 200 frames of 256 bytes, and in kSeriesBytes of 320, plus 256 for the head and tail.
// Raising kRangeFrames or adding members to an entry means raising these too.
constexpr size_t kRangeBytes = 51456;
constexpr size_t kSeriesBytes = 64256;
constexpr int64_t kRangeFrames = 200;
constexpr int32_t kReadMax = static_cast<int32_t>(kSnapshotBytes);
constexpr size_t kLastFuncBytes = sizeof(FrameHistoryRecord::last_func) * 6;

// The frames start..end of a request; false (having answered) when they
// are missing or too many.
bool frame_span(int id, const char *line, int64_t *start, int64_t *end)
{
    *start = json_get_int(line, "start", -1);
    *end = json_get_int(line, "end", -1);
    // An absent key reads as -1 and is refused together with negative numbers.
    if (*start < 0 || *end < 0) {
        send_error(id, "missing start/end");
        return false;
    }
    // Both ends count, so 0 to 199 is 200 frames and passes, while 0 to 200 is refused. An end
    // before start also passes, and the callers' loops then produce an empty list.
    if (*end - *start >= kRangeFrames) {
        send_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

// A text of its own for a reply; "alloc failed" without one.
bool frame_text(int id, DumpText *t, size_t bytes)
{
    if (dump_text_init(t, bytes))
        return true;
    send_error(id, "alloc failed");
    return false;
}

// The window of r that holds addr .. addr + len - 1, or -1.
int snapshot_window(const FrameHistoryRecord &r, uint32_t addr, uint32_t len)
{
    // An address of 0 marks an unused slot. The sums are made in 64 bits, so a range at the top of
    // memory does not wrap: 0xFFFFFFFF + 2 gives 0x100000001 and not 1. Where windows overlap, the
    // lowest slot wins.
    for (int k = 0; k < kSnapshotSlots; ++k) {
        const uint64_t w = r.snapshot_addr[k];
        if (w && w <= addr && uint64_t{addr} + len <= w + kSnapshotBytes)
            return k;
    }
    return -1;
}

} // namespace

void handle_history(int id, const char *)
{
    // With no frames yet, oldest and newest are both 0, just as with one frame recorded, so a
    // reader has to look at count to tell the two apart.
    const uint64_t count = debug_frame_history_count();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id, u64(count),
                          u64(count >= kFrameHistoryFrames ? count - kFrameHistoryFrames : 0),
                          u64(count ? count - 1 : 0));
}

void handle_get_frame(int id, const char *line)
{
    const int32_t frame = json_get_int(line, "frame", -1);
    if (frame < 0) {
        send_error(id, "missing frame");
        return;
    }
    if (!debug_frame_history_holds(static_cast<uint64_t>(frame))) {
        send_error(id, "frame not in buffer");
        return;
    }
    // A second test after the range check: the number can be within the history while its slot
    // does not carry that frame's record, and that case gets its own error.
    const FrameHistoryRecord *r = debug_frame_history_get(static_cast<uint64_t>(frame));
    if (!r) {
        send_error(id, "frame record mismatch");
        return;
    }
    DumpText t;
    if (!frame_text(id, &t, kFrameBytes))
        return;
    char last_func[kLastFuncBytes + 1];
    json_escape_string(r->last_func, last_func, kLastFuncBytes);
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
             "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
             "\"display\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"disabled\":%u},\"pad_buttons\":\"0x%04X\","
             "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
             "\"last_func\":\"%s\",\"gpr\":",
             id, r->frame, r->verify, r->diff_count, r->sr, r->cause, r->epc, r->i_stat, r->i_mask, r->disp_x,
             r->disp_y, r->disp_w, r->disp_h, r->display_off, r->pad, r->sio_stat, r->sio_ctrl, r->dispatch_count,
             u64(r->total_dispatches), last_func);
    // Writes straight into the reply's buffer and moves t.pos, so the next dump_put continues
    // right after the registers.
    append_word_array(t.buf, t.size, &t.pos, r->gpr, 32);
    dump_put(&t, "}");
    dump_text_send(&t);
}

void handle_frame_range(int id, const char *line)
{
    int64_t start = 0, end = 0;
    DumpText t;
    // The order matters: the span is checked first, so a refused request allocates nothing and is
    // answered once.
    if (!frame_span(id, line, &start, &end) || !frame_text(id, &t, kRangeBytes))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"frames\":[", id);
    // A frame without a record still gets an entry, marked as not available, so the list has one
    // entry per frame asked for and the comma can depend on f alone.
    for (int64_t f = start; f <= end; ++f) {
        const char *sep = f > start ? "," : "";
        const FrameHistoryRecord *r = debug_frame_history_get(static_cast<uint64_t>(f));
        if (r)
            dump_put(&t, "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                     sep, r->frame, r->verify, r->sr, r->i_stat, r->pad);
        else
            dump_put(&t, "%s{\"frame\":%d,\"available\":false}", sep, static_cast<int>(f));
    }
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_frame_timeseries(int id, const char *line)
{
    int64_t start = 0, end = 0;
    DumpText t;
    if (!frame_span(id, line, &start, &end) || !frame_text(id, &t, kSeriesBytes))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"ts\":[", id);
    // A missing frame becomes null, which keeps the positions true: entry i is frame start + i.
    for (int64_t f = start; f <= end; ++f) {
        const char *sep = f > start ? "," : "";
        const FrameHistoryRecord *r = debug_frame_history_get(static_cast<uint64_t>(f));
        if (r)
            dump_put(&t,
                     "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                     "\"dc\":%u}",
                     sep, r->frame, r->verify, r->sr, r->i_stat, r->i_mask, r->pad, r->dispatch_count);
        else
            dump_put(&t, "%snull", sep);
    }
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_first_failure(int id, const char *)
{
    const uint64_t count = debug_frame_history_count();
    // Searches from the oldest frame still held, so the first hit is the earliest. Only a verify
    // value of exactly 0 counts as a failure.
    for (uint64_t f = count > kFrameHistoryFrames ? count - kFrameHistoryFrames : 0; f < count; ++f) {
        const FrameHistoryRecord *r = debug_frame_history_get(f);
        if (r && r->verify == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                  r->diff_count);
            return;
        }
    }
    // Finding nothing is still a success; the frame of -1 tells it apart from a hit.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void handle_read_frame_ram(int id, const char *line)
{
    const int32_t frame = json_get_int(line, "frame", -1);
    uint32_t addr = 0;
    if (frame < 0) {
        send_error(id, "missing frame");
        return;
    }
    // The slot is dereferenced further down without a test, so a history that was never allocated
    // has to be answered here.
    if (!debug_frame_history_slot(0)) {
        send_error(id, "ring buffer not allocated");
        return;
    }
    if (!json_hex_param(line, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    if (!debug_frame_history_holds(static_cast<uint64_t>(frame))) {
        send_error(id, "frame not in buffer");
        return;
    }
    // The limit is one window's size, as the bytes must all come from a single window; a range
    // that spans two adjoining ones is refused.
    const int32_t len = clamped_count(line, "len", 1, 1, kReadMax);
    const FrameHistoryRecord &r = *debug_frame_history_slot(static_cast<uint64_t>(frame));
    // Uses the window addresses stored in the frame's own record, so choosing other windows later
    // does not change what an older frame answers.
    const int k = snapshot_window(r, addr, static_cast<uint32_t>(len));
    if (k < 0) {
        send_error(id, "address not in any snapshot region for this frame");
        return;
    }
    DumpText t;
    // Two hex digits for each byte of the largest read, plus the head and tail.
    if (!dump_text_reserve(id, &t, kSnapshotBytes * 2 + 256))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, frame, addr, len);
    // The window's start is taken off the address: 0x80010010 in a window at 0x80010000 begins at
    // byte 0x10.
    dump_put_hex(&t, r.snapshot[k] + (addr - r.snapshot_addr[k]), static_cast<size_t>(len), false);
    dump_put(&t, "\"}");
    dump_text_send(&t);
}

void handle_set_snapshot(int id, const char *line)
{
    const int32_t slot = json_get_int(line, "slot", -1);
    uint32_t addr = 0;
    // An absent slot reads as -1 and fails here too. The message spells the range out, so it must
    // change along with kSnapshotSlots.
    if (slot < 0 || slot >= kSnapshotSlots) {
        send_error(id, "invalid slot (0-3)");
        return;
    }
    if (!json_hex_param(line, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    debug_snapshot_set(slot, addr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void handle_get_snapshots(int id, const char *)
{
    // Lists the windows as chosen now, which can differ from those an already recorded frame kept.
    const DebugTables &t = debug_tables();
    DumpText text;
    if (!dump_text_reserve(id, &text, 512))
        return;
    dump_put(&text, "{\"id\":%d,\"ok\":true,\"snapshots\":[", id);
    for (int k = 0; k < kSnapshotSlots; ++k)
        dump_put(&text, "%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%d}", k ? "," : "", k, t.snapshot_addrs[k],
                 static_cast<int>(t.snapshot_active[k]));
    dump_put(&text, "]}");
    dump_text_send(&text);
}
