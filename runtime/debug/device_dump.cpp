// The device commands' shared text and ring dump pieces.
#include "device_dump.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Builds a reply in one fixed buffer: the writers append at pos and cut what does not fit, and
// dump_text_send sends the text and frees it. A failed allocation leaves size 0, which makes the
// writers do nothing.
bool dump_text_init(DumpText *t, size_t size)
{
    t->buf = static_cast<char *>(std::malloc(size));
    t->size = t->buf ? size : 0;
    t->pos = 0;
    if (t->buf)
        t->buf[0] = '\0';
    return t->buf != nullptr;
}

bool dump_text_reserve(int id, DumpText *t, size_t size)
{
    if (dump_text_init(t, size))
        return true;
    send_error(id, "oom");
    return false;
}

void dump_text_free(DumpText *t)
{
    // The reset below leaves a null pointer, so a second call frees nothing.
    std::free(t->buf);
    *t = DumpText{};
}

void dump_put(DumpText *t, const char *fmt, ...)
{
    if (t->pos + 1 >= t->size)
        return;
    const size_t room = t->size - t->pos;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(t->buf + t->pos, room, fmt, args);
    va_end(args);
    // vsnprintf returns the uncut length, so a cut write moves pos only as far as the NUL: with
    // room 10 and n 25, pos advances 9.
    if (n > 0)
        t->pos += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

void dump_put_hex(DumpText *t, const uint8_t *bytes, size_t n, bool upper)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Three bytes hold two digits and the NUL, so no byte is left half written.
    for (size_t i = 0; i < n && t->pos + 3 <= t->size; ++i) {
        t->buf[t->pos++] = digits[bytes[i] >> 4];
        t->buf[t->pos++] = digits[bytes[i] & 15];
    }
    if (t->pos < t->size)
        t->buf[t->pos] = '\0';
}

void dump_text_send(DumpText *t)
{
    debug_server_send_line(t->buf);
    dump_text_free(t);
}

FrameWindow frame_window(const char *line)
{
    FrameWindow w;
    w.lo = json_get_int(line, "frame_lo", -1);
    w.hi = json_get_int(line, "frame_hi", -1);
    return w;
}

int32_t clamped_count(const char *line, const char *key, int32_t def, int32_t lo, int32_t hi)
{
    const int32_t n = json_get_int(line, key, def);
    return n < lo ? lo : n > hi ? hi : n;
}
