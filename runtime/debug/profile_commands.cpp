// Commands that report profiling data: the phase sampler, the starvation
// ring, the guest cycle profile, the latency ring, the Vulkan performance
// data, the stack and call-entry profiles, and the host profiler's rings and
// the launch-stage timings.
#include "crash_trace.h"
#include "debug_files.h"
#include "debug_handlers_internal.h"
#include "debug_reply.h"
#include "debug_rings.h"
#include "phase_sampler.h"

#include "core/base/host_profiler.h"
#include "core/base/launch_timing.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "present/present_diag.h"
#include "render/vk_backend.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

using u64 = unsigned long long;

constexpr size_t kPhaseReplyBytes = 4096;
constexpr int32_t kStarvMax = 2048;
constexpr size_t kStarvEntryBytes = 160;
constexpr uint32_t kGcpSlots = 16384;
constexpr uint32_t kGcpProbes = 64;
constexpr size_t kLabelChars = 384;

int32_t clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Elements start at zero, and a failed allocation gives null instead of an exception, so callers
// test the result. The cycle profile relies on the zeros: its slots start out unused with no
// weight.
template <class T> std::unique_ptr<T[]> alloc(size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// Appends formatted text at *len within size bytes; false when it did not
// fit (the text then stays as it was).
bool put(char *buf, size_t size, size_t *len, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
bool put(char *buf, size_t size, size_t *len, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf + *len, size - *len, fmt, args);
    va_end(args);
    // The terminator needs a byte as well: with 10 bytes left, 9 characters fit and 10 do not.
    // Callers here ignore the result, so a piece that does not fit is left out whole. *len must be
    // below size on entry.
    if (n < 0 || static_cast<size_t>(n) >= size - *len) {
        buf[*len] = '\0';
        return false;
    }
    *len += static_cast<size_t>(n);
    return true;
}

// ---- The starvation ring's record ----

struct StarvationRecord {
    // A record's address is handed to starvation_ring_get to be filled, so the order and widths of
    // these fields must agree with what that call writes.
    uint64_t cyc, us;
    uint32_t func, store_pc;
    uint8_t kind, in_exc;
};

// ---- Guest cycle profile aggregation ----

uint32_t gcp_field(const GuestCycleSample &s, char key)
{
    // Only the first letter of the requested key counts, so "block" and "b" select the same field.
    // Any other letter falls back to fn, while the reply repeats the key as it was sent.
    switch (key) {
    case 'b':
        return s.block;
    case 'r':
        return s.ra;
    case 'n':
        return s.native;
    case 'd':
        return s.disp;
    default:
        return s.fn;
    }
}

// Whether a slot is taken is kept apart from its value, so 0 can be a key here, unlike in the
// sampler's hot-address tables. The three arrays are parallel and indexed by slot.
struct GcpTable {
    std::unique_ptr<uint32_t[]> value;
    std::unique_ptr<uint64_t[]> weight;
    std::unique_ptr<uint8_t[]> used;
};

// Adds weight to the slot of value; false when its 64 probes are taken.
bool gcp_add(GcpTable &t, uint32_t value, uint64_t weight)
{
    // The two low bits are dropped before hashing. For 0x80010008 the start reduces to 2 * 14769 =
    // 29538, which is slot 13154 of 16,384.
    const uint32_t start = (value >> 2) * 14769u;
    for (uint32_t i = 0; i < kGcpProbes; ++i) {
        const uint32_t slot = (start + i) % kGcpSlots;
        // Both a free slot and the slot already holding this value pass this test. That is right
        // as long as no slot is released while samples are still being added, and the handler
        // releases them only afterwards.
        if (t.used[slot] && t.value[slot] != value)
            continue;
        t.used[slot] = 1;
        t.value[slot] = value;
        t.weight[slot] += weight;
        return true;
    }
    return false;
}

// ---- Host profile ----

constexpr uint32_t kHostProfileBins = 4096;
constexpr int kHostProfileModules = 24;
constexpr uint64_t kHostSamplerWindow = kHostSamplerSlots;

struct HostModule {
    char name[96];
    uint64_t total;
};

// The module that holds address, as the host profile names it.
void module_name_of(uint64_t offset, char *name, size_t size)
{
    // Offset 0 stands for samples outside any known image, so there is no address to look up.
    if (offset == 0) {
        std::snprintf(name, size, "(non-image pc)");
        return;
    }
    // Offsets count from the executable's image base for code in other modules too, so adding the
    // base gives an address that dladdr can resolve.
    const uintptr_t address = reinterpret_cast<uintptr_t>(host_sampler_image_base()) + offset;
    Dl_info info{};
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void *>(address), &info) || !info.dli_fname) {
        std::snprintf(name, size, "(unknown)");
        return;
    }
    // The executable is recognised by comparing load bases with this very function. That holds
    // only while this code is linked into the executable itself and not into a shared library.
    if (dladdr(reinterpret_cast<void *>(&module_name_of), &self) && self.dli_fbase == info.dli_fbase) {
        std::snprintf(name, size, "(exe)");
        return;
    }
    const char *slash = std::strrchr(info.dli_fname, '/');
    std::snprintf(name, size, "%s", slash ? slash + 1 : info.dli_fname);
}

} // namespace

// ---- The phase sampler ----

void handle_phase_profile(int id, const char *line)
{
    char buf[kPhaseReplyBytes];
    const uint64_t now = phase_sampler_now_s();
    // The current second is still being filled, so the window ends at the one before it. During
    // the clock's first second there is none, and second 0 is used.
    phase_profile_json(phase_sampler(), id, now > 0 ? now - 1 : 0, json_get_int(line, "window", 10), buf,
                       sizeof buf);
    debug_server_send_fmt("%s", buf);
}

void handle_phase_hot(int id, const char *line)
{
    char set[17];
    if (!json_get_str(line, "set", set, sizeof set))
        std::snprintf(set, sizeof set, "native");
    char buf[kPhaseReplyBytes];
    phase_hot_json(phase_sampler(), id, json_get_int(line, "top", 20), set, buf, sizeof buf);
    debug_server_send_fmt("%s", buf);
}

// ---- Profiling data collected elsewhere ----

void handle_starv_ring(int id, const char *line)
{
    const int32_t count = clamp(json_get_int(line, "count", 128), 1, kStarvMax);
    const int32_t kind = json_get_int(line, "kind", -1);
    const uint64_t total = starvation_ring_total();
    // Only sequence numbers are gathered on the first pass, newest first. The reply buffer can
    // then be sized for the records that matched the kind instead of the whole ring.
    auto seqs = alloc<uint64_t>(static_cast<size_t>(count));
    int collected = 0;
    StarvationRecord r{};
    // The counter runs one above the record it reads, so an unsigned value can stop at zero
    // without wrapping. With a total of 5 the records read are 4, 3, 2, 1 and 0.
    for (uint64_t seq = total; seqs && seq > 0 && collected < count; --seq) {
        // Going back in time, a refused record means that nothing older is worth asking for.
        if (!starvation_ring_get(static_cast<uint32_t>(seq - 1), &r))
            break;
        if (kind < 0 || r.kind == static_cast<uint8_t>(kind))
            seqs[collected++] = seq - 1;
    }
    // A row takes at most 150 characters, and the two extra entries leave 320 bytes for the text
    // around the rows.
    const size_t size = (static_cast<size_t>(collected) + 2) * kStarvEntryBytes;
    auto buf = alloc<char>(size);
    if (!seqs || !buf) {
        send_error(id, "oom");
        return;
    }
    size_t len = 0;
    put(buf.get(), size, &len, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id, u64(total),
        collected);
    bool first = true;
    for (int i = 0; i < collected && len + 192 < size; ++i) {
        // The ring may have reused this record since the first pass. It is then skipped, so
        // "returned" can exceed the number of entries, and the comma depends on first rather than
        // on i.
        if (!starvation_ring_get(static_cast<uint32_t>(seqs[i]), &r))
            continue;
        put(buf.get(), size, &len,
            "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
            "\"in_exc\":%u}",
            first ? "" : ",", u64(seqs[i]), r.kind, u64(r.cyc), u64(r.us), r.func, r.store_pc, r.in_exc);
        first = false;
    }
    put(buf.get(), size, &len, "]}");
    debug_server_send_fmt("%s", buf.get());
}

void handle_gcp_ring(int id, const char *line)
{
    const int32_t lo = json_get_int(line, "frame_lo", 0);
    const int32_t hi = json_get_int(line, "frame_hi", -1);
    const uint32_t frame_lo = lo < 0 ? 0 : static_cast<uint32_t>(lo);
    const uint32_t frame_hi = hi < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(hi);
    const uint64_t total = guest_cycle_profile_total();
    const uint64_t oldest_seq = guest_cycle_profile_oldest();
    GuestCycleSample oldest{}, newest{};
    // The order of the tests matters: total - 1 is evaluated only once total is known to be
    // nonzero. If either end cannot be read, both are reported as zeros.
    if (!guest_cycle_profile_get(oldest_seq, &oldest) || total == 0 || !guest_cycle_profile_get(total - 1, &newest))
        oldest = newest = GuestCycleSample{};
    char header[512];
    // The opening brace is left out because the CSV, header-only and table replies each add their
    // own and then their own members.
    std::snprintf(header, sizeof header,
                  "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                  "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                  id, guest_cycle_profile_period(), u64(total), guest_cycle_profile_capacity(), oldest.frame,
                  newest.frame, u64(oldest.cycle), u64(newest.cycle));
    char path[512];
    if (json_get_str(line, "path", path, sizeof path) && path[0]) {
        uint64_t rows = 0, weight = 0;
        std::string taken;
        // A path takes precedence over a key: the samples go to a CSV file and no table is built.
        // The reply names the path that debug_file_write reports back, not the one in the request.
        const DebugFileWrite written = debug_file_write(
            kDebugDumpsFolder, path,
            [&](FILE *file) { return guest_cycle_profile_write_csv(file, frame_lo, frame_hi, &rows, &weight) != 0; },
            &taken);
        if (written != DebugFileWrite::ok)
            send_error(id, "cannot open path");
        else
            debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu,\"path\":\"%s\"}", header, u64(rows),
                                  u64(weight), debug_file_json_path(taken).c_str());
        return;
    }
    char key[32];
    if (!json_get_str(line, "key", key, sizeof key) || !key[0]) {
        debug_server_send_fmt("{%s}", header);
        return;
    }
    const int32_t top = clamp(json_get_int(line, "top", 32), 1, 256);
    GcpTable t{alloc<uint32_t>(kGcpSlots), alloc<uint64_t>(kGcpSlots), alloc<uint8_t>(kGcpSlots)};
    const size_t size = static_cast<size_t>(top) * 96 + 1024;
    auto buf = alloc<char>(size);
    if (!t.value || !t.weight || !t.used || !buf) {
        send_error(id, "oom");
        return;
    }
    uint64_t rows = 0, weight = 0, drops = 0;
    GuestCycleSample s{};
    // The total is read again on each pass, so samples recorded during the loop are included.
    // Records that can no longer be read are skipped.
    for (uint64_t seq = oldest_seq; seq < guest_cycle_profile_total(); ++seq) {
        if (!guest_cycle_profile_get(seq, &s) || s.frame < frame_lo || s.frame > frame_hi)
            continue;
        weight += s.weight;
        ++rows;
        // Drops are measured in weight, not rows, which makes them comparable with the total
        // weight. Dropped samples still count in that total, so the shares stay relative to
        // everything in the frame range.
        if (!gcp_add(t, gcp_field(s, key[0]), s.weight))
            drops += s.weight;
    }
    size_t len = 0;
    put(buf.get(), size, &len, "{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", header,
        json_escaped(key).c_str(), u64(rows), u64(weight), u64(drops));
    // Each pass picks the heaviest slot left and then releases it, which uses up the table. Ties
    // go to the lower slot: weights 30, 50, 50 in slots 3, 7, 9 come out as 7, 9, 3. kGcpSlots
    // means that nothing was found.
    for (int32_t i = 0; i < top; ++i) {
        uint32_t best = kGcpSlots;
        for (uint32_t slot = 0; slot < kGcpSlots; ++slot)
            if (t.used[slot] && (best == kGcpSlots || t.weight[slot] > t.weight[best]))
                best = slot;
        if (best == kGcpSlots)
            break;
        put(buf.get(), size, &len, "%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", i ? "," : "",
            t.value[best], u64(t.weight[best]),
            weight ? static_cast<double>(t.weight[best]) / static_cast<double>(weight) : 0.0);
        t.used[best] = 0;
    }
    put(buf.get(), size, &len, "]}");
    debug_server_send_line(buf.get());
}

void handle_latency(int id, const char *line)
{
    const int32_t window = json_get_int(line, "window", 240);
    const int32_t raw = json_get_int(line, "raw", 0);
    const int32_t count = json_get_int(line, "count", 120);
    char summary[2048];
    latency_ring_summary_json(summary, sizeof summary, window);
    // The frames list is built only when raw is nonzero, and count has no effect without it.
    if (raw == 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
        return;
    }
    auto frames = alloc<char>(16384);
    if (!frames) {
        send_error(id, "oom");
        return;
    }
    latency_ring_dump_json(frames.get(), 16384, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames.get());
}

void handle_vk_perf(int id, const char *line)
{
    constexpr int kBytes = 49152;
    auto buf = alloc<char>(kBytes);
    if (!buf) {
        send_error(id, "oom");
        return;
    }
    vk_perf_json(buf.get(), kBytes, json_get_int(line, "count", 60));
    // The buffer starts zeroed, so an empty text means no data was written, and an empty array
    // takes its place to keep the reply valid JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, buf[0] ? buf.get() : "[]");
}

void handle_stack_profile(int id, const char *)
{
    constexpr int kBytes = 24576;
    auto buf = alloc<char>(kBytes);
    if (!buf) {
        send_error(id, "oom");
        return;
    }
    stack_profile_json(buf.get(), kBytes);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, buf.get());
}

void handle_ce_profile(int id, const char *)
{
    char buf[1024];
    ce_profile_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, buf);
}

// ---- The host profiler ----

void handle_host_profile(int id, const char *line)
{
    const int32_t since = json_get_int(line, "since", -1);
    const int32_t frames = json_get_int(line, "frames", -1);
    const int32_t frame_lo = json_get_int(line, "frame_lo", -1);
    const int32_t frame_hi = json_get_int(line, "frame_hi", -1);
    const int32_t pass = json_get_int(line, "pass", -1);
    const int32_t top = clamp(json_get_int(line, "top", 60), 1, 400);
    // These tables take 48 KiB and are static to stay off the stack. Old contents do no harm, as
    // only entries below bins are read, but two calls must not run at the same time.
    static uint64_t s_offsets[kHostProfileBins];
    static uint32_t s_counts[kHostProfileBins];
    const uint64_t seq = host_sampler_seq();
    // Only the newest samples still in the ring can be read. A since value raises the start of the
    // range but cannot move it before this point.
    const uint64_t window = seq > kHostSamplerWindow ? seq - kHostSamplerWindow : 0;
    uint64_t samples = 0, unbinned = 0;
    uint32_t bins = 0;
    HostPcSample s{};
    for (uint64_t n = since >= 0 && static_cast<uint64_t>(since) > window ? since : window; n < seq; ++n) {
        if (!host_sampler_get(n, &s))
            continue;
        // The comparison is signed so that a request for more frames than have run does not wrap.
        // At frame 100 with 240 frames asked for, the limit is -140 and all samples pass; at frame
        // 1000 with 60 it is 940.
        if (frames >= 1 && static_cast<int32_t>(s.frame) < static_cast<int32_t>(s_frame_count) - frames)
            continue;
        if ((frame_lo >= 0 && s.frame < static_cast<uint32_t>(frame_lo)) ||
            (frame_hi >= 0 && s.frame > static_cast<uint32_t>(frame_hi)) ||
            (pass >= 0 && s.pass != static_cast<uint32_t>(pass)))
            continue;
        ++samples;
        uint32_t i = 0;
        // Bins are found by linear search and kept in order of first appearance. Once 4,096
        // distinct offsets are held, samples at a new offset go to unbinned, yet they still count
        // in samples.
        while (i < bins && s_offsets[i] != s.offset)
            ++i;
        if (i < bins)
            ++s_counts[i];
        else if (bins < kHostProfileBins)
            s_offsets[bins] = s.offset, s_counts[bins++] = 1;
        else
            ++unbinned;
    }
    HostModule modules[kHostProfileModules];
    int known = 0;
    // Module totals have to be summed before the top list is written, because that loop sets the
    // counts it has listed to zero.
    for (uint32_t i = 0; i < bins; ++i) {
        char name[96];
        module_name_of(s_offsets[i], name, sizeof name);
        int m = 0;
        while (m < known && std::strcmp(modules[m].name, name) != 0)
            ++m;
        if (m == known && known < kHostProfileModules) {
            std::snprintf(modules[known].name, sizeof modules[known].name, "%s", name);
            modules[known++].total = 0;
        }
        // When all 24 entries are in use, the samples of any further module are added to the last
        // entry.
        modules[m < known ? m : known - 1].total += s_counts[i];
    }
    // A module row takes at most 121 characters, so 24 of them need 2,904 and leave 424 bytes for
    // the header and the end. A top row takes at most 34 of its 48.
    const size_t size = 3328 + 48 * static_cast<size_t>(top);
    auto buf = alloc<char>(size);
    if (!buf) {
        send_error(id, "oom");
        return;
    }
    size_t len = 0;
    put(buf.get(), size, &len,
        "{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,"
        "\"unbinned\":%llu,\"top\":[",
        id, host_sampler_supported(), u64(seq), u64(reinterpret_cast<uintptr_t>(host_sampler_image_base())),
        u64(samples), u64(unbinned));
    // This is the same repeated selection as in the cycle profile: bins means nothing is left,
    // ties go to the offset seen first, and a listed count is cleared so that the next pass finds
    // the runner-up.
    for (int32_t row = 0; row < top; ++row) {
        uint32_t best = bins;
        for (uint32_t i = 0; i < bins; ++i)
            if (s_counts[i] > 0 && (best == bins || s_counts[i] > s_counts[best]))
                best = i;
        if (best == bins)
            break;
        put(buf.get(), size, &len, "%s[\"0x%llX\",%u]", row ? "," : "", u64(s_offsets[best]), s_counts[best]);
        s_counts[best] = 0;
    }
    put(buf.get(), size, &len, "],\"modules\":[");
    for (int m = 0; m < known; ++m)
        put(buf.get(), size, &len, "%s[\"%s\",%llu]", m ? "," : "", modules[m].name, u64(modules[m].total));
    put(buf.get(), size, &len, "]}");
    debug_server_send_fmt("%s", buf.get());
}

void handle_host_span_ring(int id, const char *line)
{
    const int32_t from = json_get_int(line, "from", -1);
    const int32_t n = clamp(json_get_int(line, "n", 4096), 1, static_cast<int32_t>(kHostSpanSlots));
    const uint64_t total = host_span_total();
    const uint64_t oldest = total > kHostSpanSlots ? total - kHostSpanSlots : 0;
    const size_t size = 160 + 96 * static_cast<size_t>(n);
    auto buf = alloc<char>(size);
    if (!buf) {
        send_error(id, "oom");
        return;
    }
    size_t len = 0;
    put(buf.get(), size, &len, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[",
        id, u64(total), u64(oldest), u64(host_clock_us()));
    int32_t listed = 0;
    HostSpan s{};
    // Spans are listed oldest first, so a client can continue by passing the last sequence number
    // it received plus one. A from that has already left the ring starts at the oldest span
    // instead, and the gap shows in the sequence numbers.
    for (uint64_t seq = from >= 0 && static_cast<uint64_t>(from) > oldest ? from : oldest;
         seq < total && listed < n && len + 128 < size; ++seq) {
        if (!host_span_get(seq, &s))
            continue;
        put(buf.get(), size, &len, "%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", listed ? "," : "", u64(seq),
            host_span_kind_name(s.kind), u64(s.start_us), s.duration_us, s.frame, unsigned(s.main_thread),
            s.detail);
        // Only listed spans are counted, so skipped ones neither use up n nor leave a stray comma.
        ++listed;
    }
    put(buf.get(), size, &len, "]}");
    debug_server_send_fmt("%s", buf.get());
}

void handle_frame_wall_ring(int id, const char *line)
{
    const int32_t from = json_get_int(line, "from", -1);
    const int32_t n = clamp(json_get_int(line, "n", 20000), 1, static_cast<int32_t>(kHostFrameStampSlots));
    const uint64_t total = host_frame_stamp_total();
    const uint64_t oldest = total > kHostFrameStampSlots ? total - kHostFrameStampSlots : 0;
    // This start is sent back as "from", since the records carry no sequence numbers and the
    // client could not otherwise tell that older ones were lost.
    const uint64_t first = from >= 0 && static_cast<uint64_t>(from) > oldest ? from : oldest;
    const size_t size = 192 + 64 * static_cast<size_t>(n);
    auto buf = alloc<char>(size);
    if (!buf) {
        send_error(id, "oom");
        return;
    }
    size_t len = 0;
    put(buf.get(), size, &len,
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,\"f\":[", id,
        u64(total), u64(oldest), u64(first), u64(host_clock_us()));
    int32_t listed = 0;
    HostFrameStamp s{};
    // The records form one flat array with six numbers each, so record k starts at index 6k. The
    // longest takes 76 characters, more than the 64 allotted, and the loop therefore stops when 96
    // bytes or fewer remain, which keeps the last record whole.
    for (uint64_t seq = first; seq < total && listed < n && len + 96 < size; ++seq) {
        if (!host_frame_stamp_get(seq, &s))
            continue;
        put(buf.get(), size, &len, "%s%u,%llu,%u,%u,%u,%u", listed ? "," : "", s.frame, u64(s.time_us), s.a, s.b,
            s.page_faults, s.read_kib);
        ++listed;
    }
    put(buf.get(), size, &len, "]}");
    debug_server_send_fmt("%s", buf.get());
}

void handle_host_launch_timings(int id, const char *line)
{
    const uint32_t count = static_cast<uint32_t>(clamp(json_get_int(line, "count", 256), 1, kHostLaunchRingSlots));
    auto entries = alloc<HostLaunchTimingEntry>(count);
    // The two escaped labels can take 768 of an entry's 1,536 bytes, and the rest is for the stage
    // name, the numbers and the member names.
    const size_t size = 512 + 1536 * static_cast<size_t>(count);
    auto buf = alloc<char>(size);
    if (!entries || !buf) {
        send_error(id, "alloc failed");
        return;
    }
    uint64_t total = 0, overwritten = 0;
    const uint32_t got = host_launch_timing_snapshot(entries.get(), count, &total, &overwritten);
    size_t len = 0;
    // The overlap flag tells clients that a scope's duration includes the scopes nested in it,
    // which point to it through parent_id. Adding up all durations would count that time more than
    // once.
    put(buf.get(), size, &len,
        "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
        "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
        id, kHostLaunchRingSlots, u64(total), u64(overwritten));
    for (uint32_t i = 0; i < got; ++i) {
        const HostLaunchTimingRecord &r = entries[i].record;
        // The limit passed for escaping is one less than each array, which leaves a byte for the
        // terminator.
        char package[kLabelChars + 1], feature[kLabelChars + 1];
        json_escape_string(r.package, package, kLabelChars);
        json_escape_string(r.feature, feature, kLabelChars);
        put(buf.get(), size, &len,
            "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
            "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
            i ? "," : "", u64(entries[i].entry), u64(r.scope_id), u64(r.parent_id),
            host_launch_timing_stage_name(static_cast<uint32_t>(r.stage)), u64(r.start_us), u64(r.duration_us), r.ok,
            package, feature, r.labels_truncated);
    }
    put(buf.get(), size, &len, "]}");
    debug_server_send_line(buf.get());
}
