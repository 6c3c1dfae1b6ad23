// Text appended to a bounded buffer, as the overlay layer and its shard
// loader write their JSON reports.
#pragma once
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

// Text appended to a bounded buffer (the unit's JSON reports): the length
// grows only by what fitted, and the text stays terminated.
struct OverlayTextOut {
    char *buf;
    int32_t size;
    int32_t len;

    int32_t left() const { return size - len; }
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (len >= size - 1)
            return;
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(buf + len, static_cast<size_t>(size - len), fmt, ap);
        va_end(ap);
        if (n > 0)
            len = n < size - len ? len + n : size - 1;
    }
};
