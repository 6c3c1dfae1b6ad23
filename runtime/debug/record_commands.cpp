// Commands that read the frame fingerprints and the reads recorded for one
// chosen frame. Each long reply is built in a heap buffer sized for its
// entries and appended as one line; "oom" when that buffer cannot be had.
#include "debug_handlers_internal.h"
#include "debug_reply.h"
#include "debug_rings.h"

#include "core/time/video_timing.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

using u64 = unsigned long long;

// A reply text of fixed capacity; what does not fit is cut.
class ReplyText {
public:
    // Tries the allocation once. When it fails, data_ stays null and add() does nothing, so the
    // handlers test ok() before they build or send anything. The capacity must be at least 1,
    // because the terminator is written at once.
    explicit ReplyText(size_t capacity) : data_(static_cast<char *>(std::malloc(capacity))), cap_(capacity)
    {
        if (data_)
            data_[0] = '\0';
    }
    ~ReplyText() { std::free(data_); }
    // The destructor frees data_, so a copy would free the same buffer twice.
    ReplyText(const ReplyText &) = delete;
    ReplyText &operator=(const ReplyText &) = delete;

    bool ok() const { return data_ != nullptr; }
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // Once only the terminator's byte is left, further text is dropped, including the closing
        // brackets of a reply.
        if (!data_ || len_ + 1 >= cap_)
            return;
        va_list args;
        va_start(args, fmt);
        const int n = std::vsnprintf(data_ + len_, cap_ - len_, fmt, args);
        va_end(args);
        // vsnprintf returns the length the whole text would have had, not what was stored. With
        // cap_ 512, len_ 500 and n 20, 20 is not below the 12 bytes left, so len_ becomes 511 and
        // later calls return early. A negative n, a format error, leaves len_ where it was.
        if (n > 0)
            len_ = static_cast<size_t>(n) < cap_ - len_ ? len_ + static_cast<size_t>(n) : cap_ - 1;
    }
    void send() const { debug_server_send_line(data_); }

private:
    char *data_;
    size_t cap_;
    size_t len_ = 0;
};

// The default passes through the same limits as a given value: with 1 to 4000, a count of 0
// becomes 1 and 5000 becomes 4000.
int32_t clamped(const char *line, const char *key, int32_t def, int32_t lo, int32_t hi)
{
    const int32_t v = json_get_int(line, key, def);
    return v < lo ? lo : v > hi ? hi : v;
}

// The "offset" parameter, a negative one read as 0.
int32_t offset_of(const char *line)
{
    const int32_t v = json_get_int(line, "offset", 0);
    return v < 0 ? 0 : v;
}

// Both ends are inclusive and a negative one is open: lo 100 with hi -1 accepts frame 100 and
// everything above it. The sign is tested before the cast, since -1 as unsigned would be the
// largest frame number.
bool in_bounds(uint32_t frame, int32_t lo, int32_t hi)
{
    return (lo < 0 || frame >= static_cast<uint32_t>(lo)) && (hi < 0 || frame <= static_cast<uint32_t>(hi));
}

} // namespace

void handle_frame_fingerprint(int id, const char *line)
{
    if (json_get_int(line, "reset_on_load", 0) != 0) {
        debug_fingerprint_reset_on_load();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
        return;
    }
    const int32_t count = clamped(line, "count", 1024, 1, static_cast<int32_t>(kFingerprintCapacity));
    const int32_t lo = json_get_int(line, "frame_lo", -1);
    const int32_t hi = json_get_int(line, "frame_hi", -1);
    // An entry takes at most 284 characters with its comma and the widest numbers, so 320 each
    // plus 512 for the head and tail holds count entries. Adding a field means checking this
    // figure again.
    ReplyText text(static_cast<size_t>(count) * 320 + 512);
    if (!text.ok()) {
        send_error(id, "oom");
        return;
    }
    const FingerprintRing &ring = debug_fingerprints();
    const uint32_t available = ring.held();
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, u64(ring.total), available);
    int written = 0;
    // Walks from the oldest record still held: with total 5000 and 4096 available it starts at
    // 904. A small count therefore gives the oldest matches; frame_lo moves the window forward.
    for (uint64_t seq = ring.total - available; seq < ring.total && written < count; ++seq) {
        const FingerprintRecord &r = *ring.at(seq);
        // Records outside the bounds do not use up count.
        if (!in_bounds(r.frame, lo, hi))
            continue;
        text.add("%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
                 "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
                 written ? "," : "", r.frame, u64(r.wr), u64(r.pc), u64(r.wc), u64(r.ws), u64(r.mmio), u64(r.mc),
                 u64(r.sp), u64(r.sc), u64(r.qc), u64(r.cyc));
        ++written;
    }
    text.add("]}\n");
    text.send();
}

void handle_record_frame(int id, const char *line)
{
    // Without a "frame" parameter -1 is passed on. The reply reads the armed frame back instead of
    // echoing the request.
    debug_record_set_frame(json_get_int(line, "frame", -1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(debug_record_frame()), u64(s_frame_count));
}

void handle_record_frame_dump(int id, const char *line)
{
    const int32_t offset = offset_of(line);
    const int32_t count = clamped(line, "count", 1500, 1, 4000);
    const int32_t kind = json_get_int(line, "kind", -1);
    // Without the kind name an entry needs at most 129 characters, which leaves 31 for the name
    // within its 160.
    ReplyText text(static_cast<size_t>(count) * 160 + 512);
    if (!text.ok()) {
        send_error(id, "oom");
        return;
    }
    const uint32_t total = debug_record_count();
    text.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
             static_cast<long long>(debug_record_frame()), total, debug_record_overflow(), offset);
    int written = 0;
    // The offset is an index into all the records, applied before the kind filter. Since "i" is
    // that same index, the next page starts at the last "i" plus 1, whatever the filter.
    for (uint32_t i = static_cast<uint32_t>(offset); i < total && written < count; ++i) {
        const RecordEntry &r = debug_record_get(i);
        if (kind >= 0 && static_cast<uint32_t>(kind) != r.kind)
            continue;
        text.add("%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                 "\"cyc\":%llu}",
                 written ? "," : "", i, debug_record_kind_name(r.kind), r.addr, r.value, r.pc, r.ra, u64(r.cycle));
        ++written;
    }
    text.add("]}\n");
    text.send();
}

void handle_record_reads_dump(int id, const char *line)
{
    const int32_t offset = offset_of(line);
    const int32_t count = clamped(line, "count", 1500, 1, 4000);
    ReplyText text(static_cast<size_t>(count) * 112 + 512);
    if (!text.ok()) {
        send_error(id, "oom");
        return;
    }
    const uint32_t total = debug_record_count();
    text.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
             static_cast<long long>(debug_record_frame()), total, offset);
    int skipped = 0, written = 0;
    for (uint32_t i = 0; i < total && written < count; ++i) {
        const RecordEntry &r = debug_record_get(i);
        // Here the offset counts matching reads, not records as in handle_record_frame_dump. The
        // kind is tested first, so other records never raise skipped: with offset 2 the reads seen
        // at 0 and 1 are passed over and the third is written. "total" still counts records of
        // every kind.
        if (r.kind != kRecMmioRead || skipped++ < offset)
            continue;
        text.add("%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", written ? "," : "", i, r.addr,
                 r.value, r.pc);
        ++written;
    }
    text.add("]}\n");
    text.send();
}
