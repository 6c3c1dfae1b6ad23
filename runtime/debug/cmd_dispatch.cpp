// How guest control transfers were resolved: static dispatch-table hits,
// unknown targets and jumps into code segments that were not loaded; and
// the function entry/exit trace and card-manager trace. Nothing writes the
// function-trace rings and the card-manager trace is not kept, so those
// commands keep their request and reply shapes and answer empty; the
// trace's address filter is stored and reported but applied nowhere.
#include "core_handlers_internal.h"
#include "debug_probes.h"
#include "debug_rings.h"
#include "device_dump.h"

#include "core/exec/dispatch.h"
#include "overlay/segment_miss.h"

#include <cstdlib>
#include <initializer_list>

namespace {

using u64 = unsigned long long;

constexpr size_t kMissBytes = 524288;
// No summary row is started within the last 112 bytes of the buffer, which are left for the row in
// progress and the closing brackets. The wider tail rows get 160 bytes.
constexpr size_t kMissSummaryLimit = 524176;
constexpr size_t kMissTailLimit = 524128;
constexpr uint32_t kMissRows = 200;
constexpr uint64_t kMissRing = 4096;
constexpr u64 kFnRingRecords = 262144;
// These per-record sizes only scale the text reserved for a function-trace reply; no record is
// written into it.
constexpr size_t kFnEntryBytes = 640;
constexpr size_t kFnExitBytes = 512;
constexpr int32_t kFnTailMax = 256;

// Fills four parallel arrays in which one index describes one miss. The array it opens is left
// open for handle_segment_misses to close, as in miss_tail.
void miss_summary(DumpText *t)
{
    uint32_t pcs[kMissRows], homes[kMissRows], kinds[kMissRows];
    uint64_t counts[kMissRows];
    const uint32_t n = psx_segment_miss_summary(pcs, homes, counts, kinds, kMissRows);
    dump_put(t, "\"summary\":[");
    for (uint32_t i = 0; i < n && t->pos < kMissSummaryLimit; ++i)
        dump_put(t, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i],
                 homes[i], u64(counts[i]), psx_segment_miss_kind_name(static_cast<int>(kinds[i])));
}

// Needs a positive tail, which handle_segment_misses checks: a negative one would become a huge
// unsigned number in the cast below.
void miss_tail(DumpText *t, int32_t tail, uint64_t total)
{
    uint64_t n = static_cast<uint64_t>(tail) < total ? static_cast<uint64_t>(tail) : total;
    // Records older than the ring's length have been overwritten, so the window never reaches
    // further back than 4096.
    if (n > kMissRing)
        n = kMissRing;
    // This is the planned number of rows. The buffer averages 128 bytes for each of 4096 rows, so
    // longer rows can reach the limit first; the list then lacks its newest rows while "tail"
    // stays the same.
    dump_put(t, "\"tail\":%d,\"entries\":[", static_cast<int>(n));
    for (uint64_t seq = total - n; seq < total && t->pos < kMissTailLimit; ++seq) {
        // Zeroed before the fetch, and the row prints the record's own sequence number instead of
        // the loop's, so it shows what was actually delivered.
        PsxSegmentMiss r = {};
        psx_segment_miss_get(&r, static_cast<uint32_t>(seq));
        dump_put(t,
                 "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"frame\":%u,\"kind\":\"%s\"}",
                 seq > total - n ? "," : "", u64(r.seq), r.address, r.home, r.ra, r.sp, r.frame,
                 psx_segment_miss_kind_name(static_cast<int>(r.kind)));
    }
}

// The empty dump of a function-trace ring: "not initialized" before the
// server started its rings, "oom" when the reply text cannot be had.
bool fn_ring_reply(int id, DumpText *t, size_t bytes)
{
    if (!debug_rings_started()) {
        send_error(id, "not initialized");
        return false;
    }
    return dump_text_reserve(id, t, bytes);
}

void fn_ring_dump(int id, const char *line, size_t entry_bytes)
{
    uint64_t seq_lo = 0, seq_hi = 0;
    uint32_t addr_lo = 0, addr_hi = 0;
    int32_t count = 0;
    fn_dump_parse(line, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    DumpText t;
    // The reserve grows with the requested count even though the list is empty, so a very large
    // count can still end in the out-of-memory reply. On failure the error has already been sent,
    // and a second reply here would be one too many.
    if (!fn_ring_reply(id, &t, static_cast<size_t>(count) * entry_bytes + 256))
        return;
    // "seq_lo" echoes the request, while "seq_hi" is sent as 0 and the parsed address range is not
    // reported at all.
    dump_put(&t,
             "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":["
             "],\"emitted\":%d}",
             id, 0ull, 0ull, u64(seq_lo), 0ull, 0);
    dump_text_send(&t);
}

} // namespace

void handle_dispatch_stats(int id, const char *)
{
    // Two separate kinds of miss are reported side by side: the "miss" pair counts unknown
    // targets, the "segment_miss" pair jumps into segments that were not loaded.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
                          "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                          id, u64(g_dispatch_static_hits), u64(debug_unknown_dispatch_total()),
                          debug_unknown_dispatch_unique(), u64(psx_segment_miss_total()), psx_segment_miss_unique());
}

void handle_segment_misses(int id, const char *line)
{
    const int32_t tail = json_get_int(line, "tail", 0);
    // Read once, so that the reported total and the window cut from it by miss_tail agree.
    const uint64_t total = psx_segment_miss_total();
    DumpText t;
    if (!dump_text_init(&t, kMissBytes)) {
        send_error(id, "oom");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, u64(total), psx_segment_miss_unique());
    // Just one of the two lists is sent: recent misses for a positive "tail", otherwise the
    // summary. Both leave their array open, so the same closing text fits either.
    if (tail > 0)
        miss_tail(&t, tail, total);
    else
        miss_summary(&t);
    dump_put(&t, "]}");
    dump_text_send(&t);
}

// No ring of dispatches is kept: only address 0 counts as found.
void handle_dispatch_check(int id, const char *line)
{
    char text[32] = "";
    json_get_str(line, "addr", text, sizeof text);
    // Base 0 lets the prefix choose the notation: "0x80010000" and "2147549184" name the same
    // address, and "010" is read as octal 8. Empty or unreadable text gives 0, the one address
    // reported as found.
    const uint32_t addr = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}", id, addr,
                          addr == 0 ? "true" : "false", 0ull);
}

void handle_dispatch_tail(int id, const char *line)
{
    // The value is read and dropped; whatever count is asked for, the list is empty.
    json_get_int(line, "count", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id, 0ull, 0);
    debug_server_send_line("]}");
}

void handle_card_mgr_trace(int id, const char *line)
{
    for (const char *key : {"count", "newest", "before"})
        json_get_int(line, key, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[]}", id, 0ull, 0ull);
}

void handle_fn_filter(int id, const char *line)
{
    const DebugProbes &p = debug_probes();
    // The bounds start from the stored filter, so a request that gives only "lo" keeps the old
    // "hi". With neither key, the filter is just switched on again with its old range.
    uint32_t lo = p.fn_trace_filter_lo, hi = p.fn_trace_filter_hi;
    json_get_hex(line, "lo", &lo);
    json_get_hex(line, "hi", &hi);
    debug_fn_trace_set(1, lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}", id, lo, hi, 1);
}

void handle_fn_disable(int id, const char *)
{
    const DebugProbes &p = debug_probes();
    // Hands the current bounds back unchanged, so the range outlives the switch-off and a later
    // handle_fn_filter can pick it up.
    debug_fn_trace_set(0, p.fn_trace_filter_lo, p.fn_trace_filter_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

// The rings hold nothing to forget.
void handle_fn_clear(int id, const char *)
{
    send_ok(id);
}

void handle_fn_stats(int id, const char *)
{
    const DebugProbes &p = debug_probes();
    // Only the filter bounds and "active" are live values here. The capacities are constants and
    // the counters are literal zeros.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,"
                          "\"unmatched_returns\":%llu,\"stack_overflows\":%llu,\"tail_calls\":%llu,"
                          "\"entry_capacity\":%llu,\"exit_capacity\":%llu,\"filter_lo\":\"0x%08X\","
                          "\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,"
                          "\"direct_filtered\":%llu}",
                          id, 0ull, 0ull, 0, 0ull, 0ull, 0ull, kFnRingRecords, kFnRingRecords, p.fn_trace_filter_lo,
                          p.fn_trace_filter_hi, p.fn_trace_active, 0ull, 0ull, 0ull);
}

void handle_fn_entry_dump(int id, const char *line)
{
    fn_ring_dump(id, line, kFnEntryBytes);
}

void handle_fn_exit_dump(int id, const char *line)
{
    fn_ring_dump(id, line, kFnExitBytes);
}

void handle_fn_entry_tail(int id, const char *line)
{
    // The limit of 256 entries keeps the reserve below at 131,328 bytes or less.
    const int32_t count = clamped_count(line, "count", 64, 1, kFnTailMax);
    DumpText t;
    if (!fn_ring_reply(id, &t, static_cast<size_t>(count) * kFnExitBytes + 256))
        return;
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[],\"emitted\":%d}", id, 0ull, 0);
    dump_text_send(&t);
}
