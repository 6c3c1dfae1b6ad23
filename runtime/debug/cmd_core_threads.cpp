// The guest thread switches' context ring, and the restore, thread,
// saved-register and probe traces, which this system does not record:
// their commands read their parameters and answer empty results of a
// fixed shape, so tools can call them.
#include "core_handlers_internal.h"
#include "device_dump.h"

#include "core/exec/scheduler.h"

#include <initializer_list>

namespace {

using u64 = unsigned long long;

// An entry is at most 170 characters, which is why the loop in handle_thread_ctx_ring needs no
// length test.
constexpr size_t kCtxEntry = 240;
constexpr int32_t kSregCountMax = 4096;
// A figure that handle_sreg_trace_stats reports; no storage of this size is set aside here.
constexpr uint32_t kSregCapacity = 262144;

// Reads text parameters a trace's filter would use; nothing applies them.
void read_ignored_texts(const char *line, std::initializer_list<const char *> keys)
{
    char text[32];
    for (const char *key : keys)
        json_get_str(line, key, text, sizeof text);
}

} // namespace

void handle_thread_ctx_ring(int id, const char *line)
{
    // The lower bound is 0 here, not 1, so a client can ask for the totals alone.
    const int32_t count = clamped_count(line, "count", 64, 0, PSX_SCHED_RING_SIZE);
    const uint64_t total = g_thread_ctx_ring_seq;
    const uint64_t available = total < PSX_SCHED_RING_SIZE ? total : PSX_SCHED_RING_SIZE;
    // With total 10 and count 64, n is 10 and the loop runs from 0 to 9. Keeping n at or below
    // total stops total - n from wrapping.
    const uint64_t n = static_cast<uint64_t>(count) < available ? static_cast<uint64_t>(count) : available;
    DumpText t;
    // The helper gets the request id and the handler just returns when it fails, whereas users of
    // dump_text_init send the "oom" reply themselves.
    if (!dump_text_reserve(id, &t, n * kCtxEntry + 256))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, u64(total),
             u64(available));
    for (uint64_t seq = total - n; seq < total; ++seq) {
        const PsxThreadCtxRecord &r = g_thread_ctx_ring[seq % PSX_SCHED_RING_SIZE];
        // Zero in kind is a save and any other value a restore.
        dump_put(&t,
                 "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\","
                 "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                 seq > total - n ? "," : "", r.seq, r.frame, r.kind ? "restore" : "save", r.tcb, r.resume_pc, r.sp,
                 r.ra, r.sr, r.epc);
    }
    dump_put(&t, "]}");
    dump_text_send(&t);
}

void handle_restore_trace(int id, const char *line)
{
    // The result is dropped on purpose: count is accepted, and the reply is the same whatever it
    // says.
    json_get_int(line, "count", 0);
    DumpText t;
    if (!dump_text_reserve(id, &t, 256))
        return;
    // The zeros are written 0ull because %llu needs an argument of that width; a plain 0 passed
    // through a variable argument list would have the wrong type.
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[]}", id, 0ull, 0ull);
    dump_text_send(&t);
}

void handle_restore_trace_window(int id, const char *line)
{
    // The one parameter in these empty traces whose absence is an error. The default -1 stands for
    // missing, so a negative value sent by the client gets the same answer; a valid one is echoed
    // back.
    const int32_t byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) {
        send_error(id, "missing byte_seq");
        return;
    }
    json_get_int(line, "before", 0);
    json_get_int(line, "after", 0);
    DumpText t;
    if (!dump_text_reserve(id, &t, 256))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[],\"emitted\":%d}",
             id, 0ull, 0ull, byte_seq, 0);
    dump_text_send(&t);
}

void handle_thread_trace(int id, const char *line)
{
    json_get_int(line, "count", 0);
    json_get_int(line, "newest", 0);
    read_ignored_texts(line, {"seq_lo", "frame_lo", "frame_hi", "kind", "current_tcb", "target_tcb", "tcb"});
    DumpText t;
    if (!dump_text_reserve(id, &t, 256))
        return;
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[],\"emitted\":%d,"
             "\"oldest_seq\":%llu}",
             id, 0ull, 0ull, 0, 0ull);
    dump_text_send(&t);
}

void handle_sreg_trace_dump(int id, const char *line)
{
    // Count still matters though no entry is listed: it sizes the text below, 262400 bytes for 256
    // and 4194560 for the maximum of 4096, so a large count can fail where a small one succeeds.
    const int32_t count = clamped_count(line, "count", 256, 1, kSregCountMax);
    json_get_int(line, "newest", 0);
    read_ignored_texts(line, {"seq_lo", "frame_lo", "frame_hi", "tcb", "func_lo", "func_hi"});
    DumpText t;
    if (!dump_text_reserve(id, &t, static_cast<size_t>(count) * 1024 + 256))
        return;
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[],"
             "\"emitted\":%d}",
             id, 0ull, 0ull, 0ull, 0);
    dump_text_send(&t);
}

void handle_sreg_trace_find(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void handle_sreg_trace_stats(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id, 0ull, 0ull,
                          kSregCapacity);
}

void handle_probe_trace(int id, const char *line)
{
    json_get_int(line, "count", 0);
    // The answer goes out in three sends: the opening, the closing brackets and an empty line.
    // Merging them would change what a client reads.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
    debug_server_send_line("]}");
    debug_server_send_line("");
}

// The clears of the traces kept empty: nothing to forget.
void handle_trace_clear(int id, const char *)
{
    // Answers success without touching any state, so a tool that clears a trace before using it
    // can carry on.
    send_ok(id);
}
