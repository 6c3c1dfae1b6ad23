// Serial-port trace commands: the port's byte trace, newest bytes or a
// window around one byte. The chain, guest-address and control-register
// traces are not recorded by this build: their commands answer the same
// frames with empty traces.
#include "device_dump.h"
#include "device_handlers_internal.h"

#include "devices/sio/sio_diag.h"

namespace {

// Writes one bare object with no comma and no newline, so the caller must have opened the entries
// array and must put the separators between calls.
void send_trace_entry(const SioTraceRecord &r)
{
    debug_server_send_fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,"
                          "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,"
                          "\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                          r.seq, r.sent, r.answered, r.card_state_before, r.card_state_after, r.device_before,
                          r.device_after, r.ctrl, r.func, r.card_abort, r.countdown, r.in_exception, r.ram_7514,
                          r.cop0_sr, r.parked_state[0], r.parked_state[1]);
}

// The empty window of an unrecorded trace; a negative byte_seq is refused.
void send_empty_window(int id, const char *line)
{
    // An absent byte_seq reads as -1, so a missing key and a negative value take the same refusal.
    const int32_t byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) {
        send_error(id, "missing byte_seq");
        return;
    }
    // This send leaves the array open and the next one closes it, so nothing may return between
    // the two.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                          0ull, 0ull, byte_seq);
    debug_server_send_fmt("],\"emitted\":%d}\n", 0);
}

void send_empty_trace(int id)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
    debug_server_send_fmt("]}\n");
}

} // namespace

void handle_sio_trace(int id, const char *line)
{
    const int32_t count = clamped_count(line, "count", 64, 1, SIO_TRACE_CAPACITY);
    const SioTraceRecord *ring = nullptr;
    uint32_t head = 0;
    const uint32_t total = sio_get_trace(&ring, &head);
    // Until the port has recorded count bytes, n falls back to total, which keeps slots that were
    // never written out of the reply.
    const uint32_t n = total < static_cast<uint32_t>(count) ? total : static_cast<uint32_t>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, int(n));
    for (uint32_t i = 0; ring && i < n; ++i) {
        if (i > 0)
            debug_server_send_line(",");
        // Treats head as the slot after the newest record and walks from old to new: with head 100
        // and n 3 it reads slots 97, 98 and 99, each taken modulo the capacity.
        send_trace_entry(ring[(head - n + i) % SIO_TRACE_CAPACITY]);
    }
    debug_server_send_fmt("]}\n");
}

void handle_sio_trace_window(int id, const char *line)
{
    const int32_t seq = json_get_int(line, "seq", -1);
    if (seq < 0) {
        send_error(id, "missing seq");
        return;
    }
    const int32_t before_asked = json_get_int(line, "before", 8);
    const int32_t after_asked = json_get_int(line, "after", 16);
    // Negative spans count as 0, and the 64-bit type keeps seq + after from overflowing when both
    // are near the int32 limit.
    const int64_t before = before_asked < 0 ? 0 : before_asked;
    const int64_t after = after_asked < 0 ? 0 : after_asked;
    const SioTraceRecord *ring = nullptr;
    uint32_t head = 0;
    const uint32_t total = sio_get_trace(&ring, &head);
    const int64_t oldest = static_cast<int64_t>(ring_oldest(total, SIO_TRACE_CAPACITY));
    const int64_t lower = before > seq ? 0 : seq - before;
    // The window is cut to what the ring still holds. With total 100, seq 95 and the default
    // spans, it runs from 87 to 99, since 95 + 16 passes the end. A seq of 200 gives first 192 and
    // last 99, so the loop body never runs and the entries stay empty.
    const int64_t first = lower > oldest ? lower : oldest;
    const int64_t last = seq + after >= total ? static_cast<int64_t>(total) - 1 : seq + after;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
                          static_cast<uint32_t>(oldest), seq);
    int emitted = 0;
    for (int64_t i = first; ring && total > 0 && i <= last; ++i) {
        const SioTraceRecord &r = ring[static_cast<uint64_t>(i) % SIO_TRACE_CAPACITY];
        // A slot counts only if its record carries the sequence number sought. A mismatch is
        // skipped, which is why the comma below depends on emitted and not on i.
        if (r.seq != static_cast<uint32_t>(i))
            continue;
        if (emitted++ > 0)
            debug_server_send_line(",");
        send_trace_entry(r);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void handle_chain_trace(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[]}", id, 0ull, 0);
}

void handle_sio_pc_trace(int id, const char *)
{
    send_empty_trace(id);
}

void handle_sio_pc_window(int id, const char *line)
{
    send_empty_window(id, line);
}

void handle_sio_ctrl_reg_trace(int id, const char *)
{
    send_empty_trace(id);
}

void handle_sio_ctrl_reg_window(int id, const char *line)
{
    send_empty_window(id, line);
}

void handle_sio_ctrl_reg_clear(int id, const char *)
{
    // Only acknowledges the command; no state is touched.
    send_ok(id);
}
