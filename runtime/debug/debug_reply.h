// The debug commands' toolkit: reading parameters from a request line and
// building the reply text.
//
// A request line looks like a JSON object ({"cmd":"read_ram","id":3,
// "addr":"80010000","len":16}) but is never parsed as JSON: a value is found
// by searching the line for its key in double quotes, the first occurrence
// anywhere. Replies are appended piece by piece, each piece ending in its
// own newline, to the reply of the command that runs.
#pragma once

#include "core/base/json_escape.h"
#include "devices/sio/sio_diag.h"

#include <stddef.h>
#include <stdint.h>

// ---- Reading parameters ----

// The value of key as text in buf (at most size - 1 bytes, never ending in
// a UTF-8 character cut short), or null when
// the line does not hold the key in double quotes. After the key, spaces and
// colons are skipped; a quoted value runs to the next double quote (no
// escapes), a bare one to a space, comma or closing brace. A bare value of
// decimal digits only is rewritten as "0x" and its upper-case hexadecimal
// value. The text may be empty.
const char *json_get_str(const char *line, const char *key, char *buf, size_t size);
// The value of key as a number: quoted or bare, decimal, "0x" hexadecimal or
// "0" octal, clamped to the 32-bit signed range. def when the key is absent
// or its value starts with neither a digit nor a minus sign.
int32_t json_get_int(const char *line, const char *key, int32_t def);
// The value of key as a decimal number: the text after the first colon
// that follows the quoted key, converted by strtod (leading blanks skipped;
// a quoted value converts to 0). -1 when the key or the colon is absent.
double json_get_float(const char *line, const char *key);
// The value of key as hexadecimal text (at most 31 characters, "0x" or "0X"
// optional) into *out; *out stays unchanged when the key is absent.
void json_get_hex(const char *line, const char *key, uint32_t *out);
// The value of key as a decimal number (strtod): after the quoted key any
// run of spaces, double quotes and colons is skipped, and the text must then
// begin with a digit, "." or "-". False (and *out unchanged) otherwise.
bool json_get_decimal(const char *line, const char *key, double *out);
// json_get_hex that tells whether the key is there: false (and *out
// unchanged) when it is absent.
bool json_hex_param(const char *line, const char *key, uint32_t *out);
// The window of the function-trace dumps: "seq_lo" and "seq_hi" (64-bit,
// any base; default 0), "addr_lo" and "addr_hi" (hexadecimal; default 0 and
// 0xFFFFFFFF) and "count" (default 256, clamped to 1..2,048).
void fn_dump_parse(const char *line, uint64_t *seq_lo, uint64_t *seq_hi, uint32_t *addr_lo, uint32_t *addr_hi,
                   int32_t *count);

// ---- The reply ----

// Largest reply (a reply's limit unless set otherwise): text that would grow
// it further is dropped, and the command's reply becomes an error.
constexpr size_t kDebugReplyLimit = 64u << 20;

// What a reply lost: text it dropped, having no room for it.
enum class DebugReplyLoss { none, over_limit, out_of_memory };

// A growable reply text, always NUL-terminated after len bytes, and at most
// limit bytes long with its NUL.
struct DebugReply {
    char *data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    size_t limit = kDebugReplyLimit;
    DebugReplyLoss loss = DebugReplyLoss::none;
};

// Allocates capacity bytes (empty text); false when memory runs out.
bool debug_reply_init(DebugReply *reply, size_t capacity);
void debug_reply_free(DebugReply *reply);
void debug_reply_clear(DebugReply *reply);
// Appends n bytes of text and a newline, growing the buffer by doubling;
// text that would pass the reply's limit, or that the buffer cannot grow to
// hold, is dropped (the reply keeps what it had and notes the loss).
void debug_reply_append(DebugReply *reply, const char *text, size_t n);

// The reply that the sends below append to: the running command's. Null
// (outside a command) drops what is sent.
void debug_reply_target(DebugReply *reply);
// Ends the reply of the command numbered id: one that lost text (and so is
// no longer whole JSON) is replaced by the error "reply too large" naming
// the limit, or saying memory ran out.
void debug_reply_finish(int id);

// Appends the formatted text and a newline; the formatted length, 0 when
// the text could not be formatted.
int debug_server_send_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void debug_server_send_line(const char *text);
// {"id":N,"ok":true}
void send_ok(int id);
// {"id":N,"ok":false,"error":"MESSAGE"}; the message is escaped.
void send_error(int id, const char *message);

// ---- Pieces of replies ----

// Writes a JSON array of the words as quoted "0x%08X" texts into buf at
// *pos, advancing it: "[" first, words while the position stays below
// size - 16 (the array is cut short when the buffer is nearly full), "]"
// last. Never writes past size.
void append_word_array(char *buf, size_t size, size_t *pos, const uint32_t *words, size_t count);
// Appends one memory-card transaction as a JSON object, in pieces: its
// fields, then the sent and received bytes (at most 256 each).
void emit_card_txn_json(const SioCardTxn *txn, int live);
