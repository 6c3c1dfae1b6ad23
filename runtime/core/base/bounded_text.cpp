// The bounded text formatter (see bounded_text.h).
#include "bounded_text.h"

#include <cstdarg>
#include <cstdio>

void bounded_text_printf(BoundedText *t, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // len may pass cap, so the subtraction needs this test. With cap 10 and len 8, "abcd" stores
    // one character and len becomes 12.
    const bool inside = t->buf && t->len < t->cap;
    const int n = inside ? std::vsnprintf(t->buf + t->len, static_cast<size_t>(t->cap - t->len), format, args)
                         : std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0)
        t->len += n;
}
