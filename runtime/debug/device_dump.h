// What the device commands share: a text built in one allocation with
// bounded writes, byte runs as hexadecimal text, and the ring dump frame of
// the CD-ROM and DMA rings.
#pragma once

#include "debug_reply.h"

#include <stddef.h>
#include <stdint.h>

// A reply text of fixed size; writes past its end are cut.
struct DumpText {
    char *buf = nullptr;
    size_t size = 0;
    size_t pos = 0;
};

// Allocates size bytes (empty text); false when memory runs out.
bool dump_text_init(DumpText *t, size_t size);
void dump_text_free(DumpText *t);
// dump_text_init for a command's reply: without the memory the command
// answers with the error reply "oom" and false.
bool dump_text_reserve(int id, DumpText *t, size_t size);
// Appends the formatted text, cut to what fits before the terminating NUL.
void dump_put(DumpText *t, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends two hexadecimal digits a byte while at least three bytes of the
// buffer remain.
void dump_put_hex(DumpText *t, const uint8_t *bytes, size_t n, bool upper);
// Sends the text as one reply line and frees it.
void dump_text_send(DumpText *t);

// The oldest sequence number a ring of capacity entries still holds.
inline uint64_t ring_oldest(uint64_t total, uint64_t capacity)
{
    return total > capacity ? total - capacity : 0;
}

// A frame filter: frame_lo <= frame when frame_lo >= 0, frame <= frame_hi
// when frame_hi >= 0 (signed comparisons).
struct FrameWindow {
    int32_t lo = -1;
    int32_t hi = -1;
    bool holds(uint32_t frame) const
    {
        const int64_t f = static_cast<int32_t>(frame);
        return (lo < 0 || lo <= f) && (hi < 0 || f <= hi);
    }
};
// "frame_lo" and "frame_hi" of the request, -1 when absent.
FrameWindow frame_window(const char *line);

// A count parameter: def when absent, clamped to lo..hi.
int32_t clamped_count(const char *line, const char *key, int32_t def, int32_t lo, int32_t hi);

// The walk of a ring dump: newest first from total - 1 down to the oldest
// entry held, or oldest first from max(first, oldest) up to total - 1.
struct RingWalk {
    bool newest_first = false;
    uint64_t first = 0;
};

// The ring dump frame: {"id":N,"ok":true,"total":T,"oldest":O,"entries":[
// then the entries whose slot still holds their sequence number and that
// keep() accepts, each written by emit(text, record, separator), then
// ],"emitted":E}; one reply line. The walk stops after count entries or
// before an entry once the text has reached its size less the budget. The
// text holds count x budget + 256 bytes; without them the reply is "oom".
template <typename Record, typename Keep, typename Emit>
void ring_dump(int id, const Record *ring, uint64_t total, uint64_t capacity, RingWalk walk, int32_t count,
               size_t budget, Keep keep, Emit emit)
{
    DumpText t;
    if (!dump_text_init(&t, static_cast<size_t>(count) * budget + 256)) {
        send_error(id, "oom");
        return;
    }
    const uint64_t oldest = ring_oldest(total, capacity);
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
             static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest));
    int emitted = 0;
    const uint64_t start = walk.newest_first ? total : (walk.first > oldest ? walk.first : oldest);
    for (uint64_t k = 0; ring && emitted < count; ++k) {
        uint64_t seq;
        if (walk.newest_first) {
            if (start - k <= oldest)
                break;
            seq = start - k - 1;
        } else {
            seq = start + k;
            if (seq >= total)
                break;
        }
        if (t.pos >= t.size - budget)
            break;
        const Record &r = ring[seq % capacity];
        if (r.seq != seq || !keep(r))
            continue;
        emit(&t, r, emitted ? "," : "");
        ++emitted;
    }
    dump_put(&t, "],\"emitted\":%d}", emitted);
    dump_text_send(&t);
}
