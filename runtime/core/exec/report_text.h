// Bounded text for the crash report, the heartbeat file and the freeze
// dumps: a caller-owned buffer filled piece by piece, each piece appended
// whole or not at all. Nothing here allocates, locks or uses stdio, so the
// reports can be formatted inside a signal handler.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct ReportText {
    char *buf;
    size_t cap;
    size_t pos; // bytes written so far; buf is not NUL-terminated
};

// Formats at pos into the space left and advances only when the whole text
// fitted; a text that does not fit is dropped (later text overwrites it).
// Conversions: %d %i %u %x %X %s %c %%, with the flag 0, a width and the
// length modifiers l, ll and z.
bool append_fmt(ReportText &t, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool append_vfmt(ReportText &t, const char *format, va_list args);
// Raw bytes, whole or not at all.
bool report_append(ReportText &t, const char *bytes, size_t n);

// How a JSON string's text treats what it may not hold as it is. Every rule
// puts a backslash before '\' and '"', except Underscore.
enum class ReportEscape {
    Drop,       // characters below 0x20 are left out
    Space,      // characters below 0x20 become a space
    Underscore, // characters below 0x20, '"' and '\' become '_'
};

// Appends s escaped by rule, at most limit bytes of output, as one piece
// (whole or not at all). The cut never splits an escape or a UTF-8
// sequence, and bytes that are not valid UTF-8 become '?', so the result
// is always a valid JSON string body. Null s appends nothing.
bool report_append_escaped(ReportText &t, const char *s, ReportEscape rule, size_t limit);

// snprintf's contract with append_fmt's conversions: the length the
// whole text needs; out holds as much as fits, NUL-terminated when size > 0.
size_t report_format(char *out, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

// "%Y-%m-%dT%H:%M:%SZ" for seconds since 1970 (UTC); false before 1970.
bool report_utc_timestamp(int64_t seconds, char out[21]);
