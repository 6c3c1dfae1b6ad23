// The debug commands' toolkit: parameter reading and reply building.
#include "debug_reply.h"

#include "core/base/utf8_text.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Serves both as the stack buffer of debug_server_send_fmt and as the size from which a reply
// without a buffer starts to grow.
constexpr size_t kFormatBytes = 65536;

// The reply of the running command (main thread only).
DebugReply *s_target = nullptr;

// The first occurrence of key in double quotes, or null.
const char *find_quoted_key(const char *line, const char *key)
{
    if (!line || !key)
        return nullptr;
    char quoted[96];
    // The quotes are part of the search, so "addr" does not match inside "addr_lo". A key too long
    // for the buffer counts as absent instead of being searched for in cut form.
    const int n = std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    if (n < 0 || static_cast<size_t>(n) >= sizeof quoted)
        return nullptr;
    const char *at = std::strstr(line, quoted);
    return at ? at + n : nullptr;
}

// The value after a key: spaces and colons skipped.
const char *value_start(const char *after_key)
{
    while (*after_key == ' ' || *after_key == ':')
        ++after_key;
    return after_key;
}

bool all_digits(const char *text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

const char *hex_digits(const char *text)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return text + 2;
    return text;
}

// Writes at *pos, never past size, and advances *pos by what was written.
void put_bounded(char *buf, size_t size, size_t *pos, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
void put_bounded(char *buf, size_t size, size_t *pos, const char *fmt, ...)
{
    if (*pos >= size)
        return;
    const size_t room = size - *pos;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf + *pos, room, fmt, args);
    va_end(args);
    // vsnprintf returns the length the text needed, not what it wrote. With 10 bytes of room and
    // 12 characters to write, the position moves by 9 and rests on the terminator, where the next
    // piece continues.
    if (n > 0)
        *pos += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

const char *txn_end_reason(unsigned code)
{
    static const char *const kNames[] = {"open",         "success",       "abort_reselect", "abort_reset",
                                         "abort_slot",   "abort_bad_cmd", "abort_other"};
    return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "unknown";
}

// One byte list of a transaction: the first byte, then a comma piece and a
// byte piece for each further byte.
void emit_txn_bytes(const uint8_t *bytes, unsigned n)
{
    // Each piece gets a newline from debug_reply_append. The breaks fall between JSON tokens,
    // where they count as white space, so the array still parses.
    for (unsigned i = 0; i < n; ++i) {
        if (i > 0)
            debug_server_send_line(",");
        debug_server_send_fmt("\"0x%02X\"", bytes[i]);
    }
}

} // namespace

const char *json_get_str(const char *line, const char *key, char *buf, size_t size)
{
    const char *after = find_quoted_key(line, key);
    if (!after || !buf || size == 0)
        return nullptr;
    const char *p = value_start(after);
    size_t n = 0;
    if (*p == '"') {
        const char *start = ++p;
        for (; *p && *p != '"' && n + 1 < size; ++p)
            buf[n++] = *p;
        // The size limit can stop the copy inside a multi-byte character, so the end is set by
        // utf8_whole_prefix and not simply at n.
        buf[utf8_whole_prefix(start, n)] = '\0';
        return buf;
    }
    const char *start = p;
    for (; *p && *p != ' ' && *p != ',' && *p != '}' && n + 1 < size; ++p)
        buf[n++] = *p;
    buf[utf8_whole_prefix(start, n)] = '\0';
    // A bare decimal number is rewritten in hexadecimal because readers such as json_get_hex parse
    // in base 16: 4096 becomes "0x1000" and keeps its value. A quoted "4096" is left alone and is
    // read there as 0x4096.
    if (all_digits(buf))
        std::snprintf(buf, size, "0x%llX", std::strtoull(buf, nullptr, 10));
    return buf;
}

int32_t json_get_int(const char *line, const char *key, int32_t def)
{
    const char *after = find_quoted_key(line, key);
    if (!after)
        return def;
    const char *p = value_start(after);
    if (*p == '"')
        ++p;
    if (*p != '-' && (*p < '0' || *p > '9'))
        return def;
    // Base 0 accepts "0x10" as 16 and reads "010" as octal 8. The result is clamped to 32 bits, so
    // 3000000000 becomes 2147483647.
    const long long v = std::strtoll(p, nullptr, 0);
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

double json_get_float(const char *line, const char *key)
{
    const char *after = find_quoted_key(line, key);
    const char *colon = after ? std::strchr(after, ':') : nullptr;
    // A missing key gives -1.0, while a value that is not a number gives 0 from strtod.
    return colon ? std::strtod(colon + 1, nullptr) : -1.0;
}

void json_get_hex(const char *line, const char *key, uint32_t *out)
{
    char text[32];
    // When the key is missing, *out keeps its value, so callers such as fn_dump_parse store their
    // default first. Larger numbers keep their low 32 bits.
    if (json_get_str(line, key, text, sizeof text) && out)
        *out = static_cast<uint32_t>(std::strtoull(hex_digits(text), nullptr, 16));
}

bool json_hex_param(const char *line, const char *key, uint32_t *out)
{
    char text[32];
    // The result reports that the key is present, not that its text was valid hexadecimal.
    if (!json_get_str(line, key, text, sizeof text))
        return false;
    json_get_hex(line, key, out);
    return true;
}

bool json_get_decimal(const char *line, const char *key, double *out)
{
    const char *p = find_quoted_key(line, key);
    if (!p)
        return false;
    while (*p == ' ' || *p == '"' || *p == ':')
        ++p;
    if (*p != '.' && *p != '-' && (*p < '0' || *p > '9'))
        return false;
    if (out)
        *out = std::strtod(p, nullptr);
    return true;
}

void fn_dump_parse(const char *line, uint64_t *seq_lo, uint64_t *seq_hi, uint32_t *addr_lo, uint32_t *addr_hi,
                   int32_t *count)
{
    char text[32];
    *seq_lo = json_get_str(line, "seq_lo", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
    *seq_hi = json_get_str(line, "seq_hi", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
    *addr_lo = 0;
    *addr_hi = 0xFFFFFFFFu;
    json_get_hex(line, "addr_lo", addr_lo);
    json_get_hex(line, "addr_hi", addr_hi);
    // Without the key 256 entries are asked for; the range is 1..2048, so 0 becomes 1 and 5000
    // becomes 2048.
    const int32_t n = json_get_int(line, "count", 256);
    *count = n < 1 ? 1 : n > 2048 ? 2048 : n;
}

bool debug_reply_init(DebugReply *reply, size_t capacity)
{
    reply->data = static_cast<char *>(std::malloc(capacity));
    // On failure the capacity stays 0 beside the null pointer, so the two agree. The limit and
    // loss fields are not touched here and must already hold their values.
    reply->cap = reply->data ? capacity : 0;
    reply->len = 0;
    if (reply->data)
        reply->data[0] = '\0';
    return reply->data != nullptr;
}

void debug_reply_free(DebugReply *reply)
{
    std::free(reply->data);
    *reply = DebugReply{};
}

void debug_reply_clear(DebugReply *reply)
{
    // The buffer and its capacity are kept for the next reply; only the length, the loss and the
    // text are reset.
    reply->len = 0;
    reply->loss = DebugReplyLoss::none;
    if (reply->data)
        reply->data[0] = '\0';
}

void debug_reply_append(DebugReply *reply, const char *text, size_t n)
{
    // The 2 covers the newline and the terminator: 5 bytes added to a reply of 10 need 17 and
    // leave a length of 16. A sum smaller than n means the addition wrapped, and it is treated as
    // over the limit.
    const size_t need = reply->len + n + 2;
    if (need < n || need > reply->limit) {
        reply->loss = DebugReplyLoss::over_limit;
        return;
    }
    if (need > reply->cap) {
        size_t cap = reply->cap ? reply->cap : kFormatBytes;
        // Doubling from 65536 reaches 131072 for a need of 100000. Cutting back to the limit still
        // leaves enough, since need was checked against it above.
        while (cap < need)
            cap *= 2;
        if (cap > reply->limit)
            cap = reply->limit;
        // The result goes to its own pointer because a failed realloc leaves the old block
        // allocated, and the reply still owns it.
        char *grown = static_cast<char *>(std::realloc(reply->data, cap));
        if (!grown) {
            reply->loss = DebugReplyLoss::out_of_memory;
            return;
        }
        reply->data = grown;
        reply->cap = cap;
    }
    std::memcpy(reply->data + reply->len, text, n);
    reply->len += n;
    reply->data[reply->len++] = '\n';
    reply->data[reply->len] = '\0';
}

void debug_reply_target(DebugReply *reply)
{
    s_target = reply;
}

void debug_reply_finish(int id)
{
    // Belongs after the command's last piece. A loss stays recorded even when later, shorter
    // pieces fit, so a reply with a gap in it is always replaced as a whole.
    if (!s_target || s_target->loss == DebugReplyLoss::none)
        return;
    char message[96];
    if (s_target->loss == DebugReplyLoss::over_limit)
        std::snprintf(message, sizeof message, "reply too large: over the limit of %zu bytes", s_target->limit);
    else
        std::snprintf(message, sizeof message, "reply too large: out of memory");
    // The clear must come before the error is sent, or the message would be appended to the
    // partial reply and the loss would stay set.
    debug_reply_clear(s_target);
    send_error(id, message);
}

int debug_server_send_fmt(const char *fmt, ...)
{
    char local[kFormatBytes];
    va_list args;
    va_start(args, fmt);
    // The first vsnprintf uses up args, so the second pass over a long text needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(local, sizeof local, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return 0;
    }
    // The comparison is strict because the terminator needs a byte: up to 65535 characters fit,
    // and longer text is formatted again on the heap.
    if (static_cast<size_t>(n) < sizeof local) {
        va_end(again);
        if (s_target)
            debug_reply_append(s_target, local, static_cast<size_t>(n));
        return n;
    }
    char *heap = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
    if (heap && std::vsnprintf(heap, static_cast<size_t>(n) + 1, fmt, again) == n && s_target)
        debug_reply_append(s_target, heap, static_cast<size_t>(n));
    va_end(again);
    std::free(heap);
    return heap ? n : 0;
}

void debug_server_send_line(const char *text)
{
    if (s_target && text)
        debug_reply_append(s_target, text, std::strlen(text));
}

void send_ok(int id)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void send_error(int id, const char *message)
{
    char escaped[512];
    json_escape_string(message, escaped, sizeof escaped - 1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, escaped);
}

void append_word_array(char *buf, size_t size, size_t *pos, const uint32_t *words, size_t count)
{
    put_bounded(buf, size, pos, "[");
    // One element takes at most 13 characters, and the bracket and terminator 2 more, so stopping
    // 16 bytes before the end leaves room to close a shortened array. Testing size first keeps
    // size - 16 from wrapping.
    for (size_t i = 0; i < count && size > 16 && *pos < size - 16; ++i)
        put_bounded(buf, size, pos, i ? ",\"0x%08X\"" : "\"0x%08X\"", words[i]);
    put_bounded(buf, size, pos, "]");
}

void emit_card_txn_json(const SioCardTxn *txn, int live)
{
    debug_server_send_fmt("{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                          "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                          "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
                          txn->seq, txn->port, txn->command, static_cast<uint16_t>(txn->sector), txn->bytes,
                          txn->acked, txn->byte_seq_start, txn->byte_seq_last, txn->func_start, txn->func_end,
                          txn_end_reason(txn->end_reason), txn->end_state, live ? "true" : "false");
    // The header reports the full byte count, but the lists stop at SIO_TXN_BYTES, so they can be
    // shorter than "bytes" says.
    const unsigned n = txn->bytes < SIO_TXN_BYTES ? txn->bytes : SIO_TXN_BYTES;
    emit_txn_bytes(txn->sent, n);
    debug_server_send_line("],\"rx\":[");
    emit_txn_bytes(txn->answered, n);
    debug_server_send_line("]}");
}
