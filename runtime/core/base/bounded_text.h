// A bounded text formatter for reports built into a caller's buffer: each
// piece is formatted at the current end while that end lies inside the
// buffer (cut there, always zero-terminated), and the length counts every
// character that would have been written, so a length at or above the
// capacity tells of truncation and a null buffer only measures.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct BoundedText {
    char *buf;
    int64_t cap;
    int64_t len;
};

inline BoundedText bounded_text(char *buf, int cap)
{
    if (buf && cap > 0)
        buf[0] = '\0';
    return BoundedText{buf, buf ? cap : 0, 0};
}

// Appends one formatted piece.
void bounded_text_printf(BoundedText *t, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Room left before the capacity (0 when full).
inline int64_t bounded_text_room(const BoundedText *t)
{
    return t->len < t->cap ? t->cap - t->len : 0;
}
// The length as an int, at most INT32_MAX.
inline int bounded_text_length(const BoundedText *t)
{
    return t->len > INT32_MAX ? INT32_MAX : static_cast<int>(t->len);
}
