// Bounded report text with a formatter of its own: the C library's printf
// family may allocate or lock, which a signal handler must not.
#include "report_text.h"

#include <cstring>

namespace {

// Writes into a window of the buffer and counts what the whole text needs.
struct Sink {
    char *out;
    size_t cap;
    // Also counts characters that did not fit, so len > cap is how callers detect a cut.
    size_t len;

    void put(char c)
    {
        // With cap 4, "abcdef" stores "abcd" and leaves len at 6.
        if (len < cap)
            out[len] = c;
        ++len;
    }
    void put(const char *s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(s[i]);
    }
};

// Built afresh for each % in the format, so no flag or width carries over to the next one.
struct Conversion {
    bool zero = false;
    int width = 0;
    int length = 0; // 0 int, 1 long, 2 long long, 3 size_t
};

void put_number(Sink &sink, unsigned long long v, bool negative, unsigned base, bool upper, const Conversion &conv)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Large enough for 64 bits in the bases used: 20 decimal digits or 16 hex digits.
    char tmp[24];
    int n = 0;
    // The body runs once even for 0, which therefore prints as "0". Digits arrive lowest first and
    // are emitted in reverse below.
    do {
        tmp[n++] = digits[v % base];
        v /= base;
    } while (v);
    const int used = n + (negative ? 1 : 0);
    // Spaces go before the sign and zeros after it: -5 in width 4 gives "  -5" or "-005".
    if (!conv.zero)
        for (int i = used; i < conv.width; ++i)
            sink.put(' ');
    if (negative)
        sink.put('-');
    if (conv.zero)
        for (int i = used; i < conv.width; ++i)
            sink.put('0');
    while (n)
        sink.put(tmp[--n]);
}

// The arguments, wrapped so that helpers can take them by reference.
struct Args {
    // Where va_list is an array type, a bare parameter would decay to a pointer. Inside a struct,
    // one list is shared and each helper's read advances it for the next.
    va_list list;
};

// The type read must match the type passed, or this argument and those after it are misread.
unsigned long long unsigned_arg(Args &args, int length)
{
    switch (length) {
    case 1: return va_arg(args.list, unsigned long);
    case 2: return va_arg(args.list, unsigned long long);
    case 3: return va_arg(args.list, size_t);
    default: return va_arg(args.list, unsigned);
    }
}

long long signed_arg(Args &args, int length)
{
    switch (length) {
    case 1: return va_arg(args.list, long);
    case 2: return va_arg(args.list, long long);
    case 3: return static_cast<long long>(va_arg(args.list, size_t));
    default: return va_arg(args.list, int);
    }
}

// Returns a pointer to the conversion letter. "08llx" sets zero, width 8 and length 2, and stops
// at 'x'.
const char *parse_conversion(const char *f, Conversion &conv)
{
    if (*f == '0') {
        conv.zero = true;
        ++f;
    }
    while (*f >= '0' && *f <= '9')
        conv.width = conv.width * 10 + (*f++ - '0');
    if (*f == 'z') {
        conv.length = 3;
        ++f;
    } else if (*f == 'l') {
        // The length code doubles as the number of 'l' characters to skip. Reading f[1] is within
        // the string because f[0] is not the terminator.
        conv.length = f[1] == 'l' ? 2 : 1;
        f += conv.length;
    }
    return f;
}

// Pads on the left with spaces, even when the 0 flag is set; the width never shortens the text.
void put_string(Sink &sink, const char *s, const Conversion &conv)
{
    if (!s)
        s = "(null)";
    const size_t n = std::strlen(s);
    for (size_t i = n; i < static_cast<size_t>(conv.width); ++i)
        sink.put(' ');
    sink.put(s, n);
}

void format_into(Sink &sink, const char *f, Args &args)
{
    while (*f) {
        if (*f != '%') {
            sink.put(*f++);
            continue;
        }
        Conversion conv;
        f = parse_conversion(f + 1, conv);
        switch (*f) {
        case 'd':
        case 'i': {
            const long long v = signed_arg(args, conv.length);
            // Negating in unsigned arithmetic also works for the smallest long long, whose
            // magnitude has no signed form.
            const unsigned long long mag = v < 0 ? 0ull - static_cast<unsigned long long>(v) : v;
            put_number(sink, mag, v < 0, 10, false, conv);
            break;
        }
        case 'u': put_number(sink, unsigned_arg(args, conv.length), false, 10, false, conv); break;
        case 'x': put_number(sink, unsigned_arg(args, conv.length), false, 16, false, conv); break;
        case 'X': put_number(sink, unsigned_arg(args, conv.length), false, 16, true, conv); break;
        case 's': put_string(sink, va_arg(args.list, const char *), conv); break;
        case 'c': sink.put(static_cast<char>(va_arg(args.list, int))); break;
        case '%': sink.put('%'); break;
        // The type of the next argument is unknown here, so reading on could misread the list.
        // This also catches a format ending in '%', where ++f would step past the terminator.
        default: return; // unknown conversion: stop here
        }
        ++f;
    }
}

// Length of the valid UTF-8 sequence at s (1-4), or 0 when it is not one.
size_t utf8_length(const unsigned char *s)
{
    const unsigned char c = s[0];
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        hi = c == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // A string ending inside a sequence fails here or in the loop, because NUL is below the
    // allowed range; no byte after the terminator is read.
    if (s[1] < lo || s[1] > hi)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    return n;
}

// The output of one input character (at most 4 bytes) and how much input
// it consumes.
size_t escape_one(const unsigned char *s, ReportEscape rule, char out[4], size_t *consumed)
{
    const unsigned char c = *s;
    *consumed = 1;
    if (c < 0x20) {
        if (rule == ReportEscape::Drop)
            return 0;
        out[0] = rule == ReportEscape::Space ? ' ' : '_';
        return 1;
    }
    if (c == '\\' || c == '"') {
        if (rule == ReportEscape::Underscore) {
            out[0] = '_';
            return 1;
        }
        out[0] = '\\';
        out[1] = static_cast<char>(c);
        return 2;
    }
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    const size_t n = utf8_length(s);
    if (n == 0) {
        out[0] = '?';
        return 1;
    }
    std::memcpy(out, s, n);
    *consumed = n;
    return n;
}

} // namespace

bool append_vfmt(ReportText &t, const char *format, va_list args)
{
    if (t.pos > t.cap)
        return false;
    Sink sink{t.buf + t.pos, t.cap - t.pos, 0};
    // Works on a copy, so the caller's list is not advanced.
    Args copy;
    va_copy(copy.list, args);
    format_into(sink, format, copy);
    va_end(copy.list);
    // An exact fit succeeds, as no terminator is stored. On failure the bytes already written lie
    // beyond pos and do not count.
    if (sink.len > sink.cap)
        return false;
    t.pos += sink.len;
    return true;
}

bool append_fmt(ReportText &t, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = append_vfmt(t, format, args);
    va_end(args);
    return ok;
}

bool report_append(ReportText &t, const char *bytes, size_t n)
{
    // Testing pos first keeps the subtraction from wrapping.
    if (t.pos > t.cap || n > t.cap - t.pos)
        return false;
    std::memcpy(t.buf + t.pos, bytes, n);
    t.pos += n;
    return true;
}

bool report_append_escaped(ReportText &t, const char *s, ReportEscape rule, size_t limit)
{
    if (!s)
        return true;
    if (t.pos > t.cap)
        return false;
    const size_t room = t.cap - t.pos;
    const auto *in = reinterpret_cast<const unsigned char *>(s);
    size_t written = 0;
    while (*in) {
        char piece[4];
        size_t consumed = 0;
        const size_t n = escape_one(in, rule, piece, &consumed);
        // Reaching limit is a normal end, while running out of room fails the whole piece. With
        // limit 5, abcd followed by a quote stops after abcd, since the escaped quote needs two
        // bytes.
        if (written + n > limit)
            break;
        if (written + n > room)
            return false;
        std::memcpy(t.buf + t.pos + written, piece, n);
        written += n;
        in += consumed;
    }
    t.pos += written;
    return true;
}

size_t report_format(char *out, size_t size, const char *format, ...)
{
    // One byte is held back for the terminator. With size 0 nothing is written, so the call can
    // just measure.
    Sink sink{out, size ? size - 1 : 0, 0};
    Args args;
    va_start(args.list, format);
    format_into(sink, format, args);
    va_end(args.list);
    if (size)
        out[sink.len < sink.cap ? sink.len : sink.cap] = '\0';
    return sink.len;
}

bool report_utc_timestamp(int64_t seconds, char out[21])
{
    if (seconds < 0)
        return false;
    const int64_t days = seconds / 86400, secs = seconds % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    // Day 0 of z is 1 March of year 0, which puts the leap day at the end of a counted year. An
    // era is 400 years, or 146097 days.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days so that dividing by 365 gives the year within the era, 0
    // to 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. For 2000-02-29, z is 730484, era 4, doe 146096, yoe 399, doy
    // 365 and mp 11, giving day 29 and month 2.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year that began the previous March, hence the
    // added 1: 399 + 1600 + 1 = 2000.
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The text takes 20 characters plus the terminator, so a fifth year digit would not fit in
    // out.
    if (year > 9999)
        return false;
    report_format(out, 21, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return true;
}
