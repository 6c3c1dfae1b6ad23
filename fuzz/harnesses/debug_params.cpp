// The debug server's parameter readers as every command calls them on its
// request line: json_get_str (at every buffer size up to 40), json_get_int,
// json_get_float, json_get_hex, json_get_decimal, json_hex_param and
// fn_dump_parse, for the keys the input's first byte picks. A text value
// stays inside its buffer and never ends in a UTF-8 character cut short;
// the function-trace window's count stays in 1..2048.
#include "fuzz_support.h"

#include "core/base/utf8_text.h"
#include "debug/debug_reply.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const kKeys[] = {"cmd", "id", "addr", "len", "x", "count", "format", "key", "seq_lo", "seq_hi"};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// Where the value of key starts in the line, as the readers find it: after
// the first quoted key, its spaces and colons, and an opening quote.
const char *value_of(const char *line, const char *key)
{
    const std::string quoted = std::string("\"") + key + "\"";
    const char *at = std::strstr(line, quoted.c_str());
    if (!at)
        return nullptr;
    at += quoted.size();
    while (*at == ' ' || *at == ':')
        ++at;
    return *at == '"' ? at + 1 : at;
}

// The text ends at a sequence's end, unless the line's own bytes there were
// no UTF-8 to begin with.
void check_text(const char *line, const char *key, const char *text, size_t size)
{
    const size_t n = std::strlen(text);
    FUZZ_CHECK(n < size);
    const char *value = value_of(line, key);
    FUZZ_CHECK(value != nullptr);
    if (n > 0 && std::strncmp(value, text, n) == 0)
        FUZZ_CHECK(utf8_whole_prefix(std::string_view(value), n) == n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *key = kKeys[data[0] % kKeyCount];
    const std::string text = fuzz::text_of(data + 1, size - 1);
    const char *line = text.c_str();
    std::vector<char> buf(41);
    for (size_t s = 1; s <= 40; ++s) {
        std::memset(buf.data(), '#', buf.size());
        if (json_get_str(line, key, buf.data(), s)) {
            FUZZ_CHECK(buf[s] == '#');
            check_text(line, key, buf.data(), s);
        }
    }
    (void)json_get_int(line, key, -7);
    (void)json_get_float(line, key);
    uint32_t hex = 0;
    json_get_hex(line, key, &hex);
    (void)json_hex_param(line, key, &hex);
    double decimal = 0;
    (void)json_get_decimal(line, key, &decimal);
    uint64_t seq_lo = 0, seq_hi = 0;
    uint32_t addr_lo = 0, addr_hi = 0;
    int32_t count = 0;
    fn_dump_parse(line, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    FUZZ_CHECK(count >= 1 && count <= 2048);
    return 0;
}
