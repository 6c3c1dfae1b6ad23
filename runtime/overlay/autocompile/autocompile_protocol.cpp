// The compile child's output: its lines assembled as they arrive, the
// shard announcements queued for preparation, the result line read, and the
// last 8 KiB kept for the status and the broken report.
#include "autocompile_internal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Turns the child's byte stream into lines and acts on two kinds: announcements go to the raw
// queue, and a valid result line fills the run's counts. Other lines are ignored unless they are
// too long. The same bytes also go unassembled into a rolling buffer, which parse_shard_result can
// search when no line gave a result. The callers hold the jobs' lock throughout, so nothing here
// takes it.
constexpr char kResultPrefix[] = "PSX_SHARD_RESULT";
constexpr char kPublishedPrefix[] = "PSX_SHARD_PUBLISHED ";
constexpr size_t kLineChars = kLineBytes - 1;
constexpr size_t kResultSearchChars = 255;

// Reads the literal word, then a decimal number into *value.
bool read_field(const char *&p, const char *end, const char *word, uint32_t *value)
{
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end - p) < n || std::memcmp(p, word, n) != 0)
        return false;
    p += n;
    // At least one digit must follow at once, so a sign or a blank is refused. The cast matters
    // because isdigit is undefined for negative characters.
    if (p == end || !std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    uint64_t v = 0;
    for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (v <= UINT32_MAX) // past it the number is refused; stop before it could wrap
            v = v * 10 + static_cast<uint64_t>(*p - '0');
    // 4294967295 is accepted and 4294967296 refused.
    if (v > UINT32_MAX)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

bool blank(char c)
{
    // A carriage return counts because the kept output still holds those that the line assembler
    // drops.
    return c == ' ' || c == '\t' || c == '\r';
}

bool name_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Only blanks and NAME=DIGITS tokens.
bool trailing_tokens_valid(const char *p, const char *end)
{
    for (;;) {
        while (p < end && blank(*p))
            ++p;
        if (p == end)
            return true;
        const char *name = p;
        while (p < end && name_char(*p))
            ++p;
        // Refuses "=5" and "word". A value such as "a=1.5" fails on the next round, where the
        // point begins no name.
        if (p == name || p == end || *p != '=')
            return false;
        const char *digits = ++p;
        while (p < end && std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (p == digits)
            return false;
    }
}

// A valid result line's counts become the run's.
bool store_result(const char *text, size_t length)
{
    ShardResult result;
    if (!shard_result_line(text, length, &result))
        return false;
    AutocompileRun &run = g_autocompile.run;
    // A later valid line replaces the counts of an earlier one.
    run.shard_ok = result.ok;
    run.shard_fail = result.failed;
    run.shard_skipped = result.skipped;
    run.shard_result_seen = true;
    return true;
}

void queue_announcement(const char *path, size_t length)
{
    Autocompile &a = g_autocompile;
    // The longest path is 767 characters, which leaves room for the terminating zero that calloc
    // supplies.
    if (length >= kAnnouncementBytes) {
        ++a.run.parse_fail;
        return;
    }
    auto *node = static_cast<PublishNode *>(std::calloc(1, sizeof(PublishNode)));
    if (!node) {
        // A dropped announcement means a shard that is never loaded, so finish_run counts the run
        // as failed.
        ++a.run.drops;
        return;
    }
    std::memcpy(node->text, path, length);
    publish_queue_push(a.raw_head, a.raw_tail, node);
    a.publish_cv.notify_one();
}

void take_line(void)
{
    Autocompile &a = g_autocompile;
    const size_t prefix = sizeof kPublishedPrefix - 1;
    // A line of 1024 characters or more is a parse failure whatever it holds, since its end is
    // lost.
    if (a.line_overflow) {
        ++a.run.parse_fail;
    } else if (!store_result(a.line, a.line_len) && a.line_len > prefix && std::memcmp(a.line, kPublishedPrefix, prefix) == 0) {
        queue_announcement(a.line + prefix, a.line_len - prefix);
    }
    a.line_len = 0;
    a.line_overflow = false;
}

void keep_tail(const char *bytes, size_t length)
{
    Autocompile &a = g_autocompile;
    if (length >= kOutputBytes) {
        std::memcpy(a.out, bytes + length - kOutputBytes, kOutputBytes);
        a.out_len = kOutputBytes;
        return;
    }
    if (a.out_len + length > kOutputBytes) {
        // With 8000 bytes kept and 500 arriving, the oldest 308 go, 7692 move to the front and the
        // buffer is full again.
        const size_t drop = a.out_len + length - kOutputBytes;
        std::memmove(a.out, a.out + drop, a.out_len - drop);
        a.out_len -= drop;
    }
    std::memcpy(a.out + a.out_len, bytes, length);
    a.out_len += length;
}

} // namespace

// Field order and single spaces are fixed. "PSX_SHARD_RESULT ok=3 failed=0 skipped=1 ms=42" gives
// 3, 0 and 1, and *result is untouched when the line is refused.
int shard_result_line(const char *text, size_t length, ShardResult *result)
{
    const char *p = text;
    const char *end = text + length;
    ShardResult r{};
    if (!read_field(p, end, "PSX_SHARD_RESULT ok=", &r.ok) || !read_field(p, end, " failed=", &r.failed) ||
        !read_field(p, end, " skipped=", &r.skipped) || !trailing_tokens_valid(p, end))
        return 0;
    *result = r;
    return 1;
}

void autocompile_take_output(const char *bytes, size_t length)
{
    Autocompile &a = g_autocompile;
    for (size_t i = 0; i < length; ++i) {
        const char c = bytes[i];
        if (c == '\r')
            continue;
        if (c == '\n') {
            take_line();
            continue;
        }
        // The partial line stays in the shared state between calls, so a line split across two
        // reads is put together again.
        if (a.line_len < kLineChars)
            a.line[a.line_len++] = c;
        else
            a.line_overflow = true;
    }
    keep_tail(bytes, length);
}

void autocompile_end_output(void)
{
    Autocompile &a = g_autocompile;
    if (a.line_len || a.line_overflow)
        ++a.run.parse_fail;
    a.line_len = 0;
    a.line_overflow = false;
}

int parse_shard_result(void)
{
    Autocompile &a = g_autocompile;
    const size_t n = sizeof kResultPrefix - 1;
    const char *found = nullptr;
    // Searches backwards from the last place where the 16-character prefix fits: with 100 bytes
    // kept it starts at 84. Fewer than 16 bytes skip the loop.
    for (size_t i = a.out_len >= n ? a.out_len - n + 1 : 0; i-- > 0;)
        if (std::memcmp(a.out + i, kResultPrefix, n) == 0) {
            found = a.out + i;
            break;
        }
    if (!found)
        return 0;
    const char *end = found;
    const char *limit = a.out + a.out_len;
    while (end < limit && *end != '\n' && static_cast<size_t>(end - found) < kResultSearchChars)
        ++end;
    // Only the last occurrence is tried; when it is malformed, earlier ones are not looked at.
    return store_result(found, static_cast<size_t>(end - found)) ? 1 : 0;
}
