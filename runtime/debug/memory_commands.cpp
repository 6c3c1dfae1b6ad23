// Commands that read the CPU registers and read or write guest memory.
// Reads go through the guest bus, so they see what guest code would see,
// device registers included; writes go through the host store path, which
// counts them as stores of host code.
#include "debug_commands.h"
#include "debug_handlers_internal.h"
#include "debug_reply.h"

#include "core/base/hex_digit.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exec_state.h"
#include "core/time/video_timing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Covers an 8 MB window, in which smaller RAM repeats as mirrors; fits_in_main_ram reduces the
// address with the RAM mask afterwards.
constexpr uint32_t kMainRamLimit = 0x7FFFFF; // highest physical address of main RAM
// Sizes the stack buffer of debug_bulk_write and limits its hex text to 2048 digits. The refusal
// message there spells out 1024, so the two must change together.
constexpr size_t kBulkBytesMax = 1024;

// ---- write_bulk's own parser ----

constexpr const char *kBadHexString = "missing or invalid hex string";
// For a missing key or a value that starts with neither a quote nor a digit; kBadAddr is for a
// value that starts properly but is malformed or too large.
constexpr const char *kBadAddrKey = "missing or invalid addr";
constexpr const char *kBadAddr = "bad addr";

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char *skip_space(const char *p)
{
    // Stops at the terminating NUL too, since that is not a space.
    while (space(*p))
        ++p;
    return p;
}

// After the quoted key: optional space, a colon, optional space. Null when
// the key or its colon is missing.
const char *after_colon(const char *line, const char *quoted_key)
{
    const char *p = std::strstr(line, quoted_key);
    if (!p)
        return nullptr;
    p = skip_space(p + std::strlen(quoted_key));
    // The returned pointer is at the value's first character, or at the NUL when the line ends
    // after the colon; the callers' first character test then refuses it.
    return *p == ':' ? skip_space(p + 1) : nullptr;
}

// A string value at p (opening quote included): its characters up to the
// closing quote, none of them a backslash or a control character. Null
// otherwise.
const char *string_value(const char *p, size_t *length)
{
    if (*p != '"')
        return nullptr;
    const char *start = ++p;
    // The NUL test ends the scan on an unterminated string. The cast keeps bytes above 127 from
    // looking negative and so being taken for control characters.
    for (; *p != '"'; ++p)
        if (!*p || *p == '\\' || static_cast<unsigned char>(*p) < 32)
            return nullptr;
    *length = static_cast<size_t>(p - start);
    return start;
}

// Quoted digits are hexadecimal with or without the prefix: "10" gives 16, while the unquoted 10
// goes to parse_decimal_addr and gives 10. Returns null on success, else the refusal text, and
// writes *addr only on success.
const char *parse_quoted_addr(const char *p, uint32_t *addr)
{
    size_t n = 0;
    const char *text = string_value(p, &n);
    if (!text)
        return kBadAddr;
    if (n > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        n -= 2;
    }
    // Eight digits fill 32 bits exactly, so the shifts below cannot lose any; "0x" alone has none
    // left and is refused.
    if (n < 1 || n > 8)
        return kBadAddr;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = psx_hex_digit(text[i]);
        if (d < 0)
            return kBadAddr;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *addr = v;
    return nullptr;
}

const char *parse_decimal_addr(const char *p, uint32_t *addr)
{
    if (*p < '0' || *p > '9')
        return kBadAddrKey;
    // JSON numbers have no leading zeros: 0 is accepted, 012 is not.
    if (*p == '0' && p[1] >= '0' && p[1] <= '9')
        return kBadAddr;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // the 64-bit sum cannot overflow.
        if (v > 0xFFFFFFFFu)
            return kBadAddr;
    }
    // The number must end where a JSON value may end, which refuses 12ab, 1.5 and 1e3 instead of
    // using their leading digits.
    if (!space(*p) && *p != ',' && *p != '}')
        return kBadAddr;
    *addr = static_cast<uint32_t>(v);
    return nullptr;
}

const char *parse_bulk_addr(const char *line, uint32_t *addr)
{
    const char *p = after_colon(line, "\"addr\"");
    if (!p)
        return kBadAddrKey;
    return *p == '"' ? parse_quoted_addr(p, addr) : parse_decimal_addr(p, addr);
}

// The bytes fit in main RAM from addr on, without wrapping into a mirror.
bool fits_in_main_ram(uint32_t addr, size_t count)
{
    // The mask drops the segment bits, so 0x80010000 and 0xA0010000 are both judged as 0x00010000.
    if ((addr & 0x1FFFFFFFu) > kMainRamLimit)
        return false;
    // Compares with the room left instead of adding, so nothing can overflow. With 2 MB of RAM and
    // addr 0x801FFFFF the room is 1 byte: a count of 1 fits, 2 does not.
    return count <= g_psx_ram_size - (addr & g_psx_ram_mask);
}

} // namespace

// Returns null when the bytes were written, else the text of the refusal. All checks and the whole
// decoding precede the first store, so a refused request leaves guest memory unchanged. A null
// line is refused as a missing hex string.
const char *debug_bulk_write(const char *line)
{
    const char *p = line ? after_colon(line, "\"hex\"") : nullptr;
    size_t hex_length = 0;
    const char *hex = p ? string_value(p, &hex_length) : nullptr;
    if (!hex)
        return kBadHexString;
    uint32_t addr = 0;
    if (const char *why = parse_bulk_addr(line, &addr))
        return why;
    // This bound must hold before the decoding loop, as it keeps count within bytes[].
    if (hex_length < 2 || hex_length > 2 * kBulkBytesMax || hex_length % 2)
        return "hex must contain 1 to 1024 complete bytes";
    const size_t count = hex_length / 2;
    if (!fits_in_main_ram(addr, count))
        return "write outside contiguous main RAM";
    uint8_t bytes[kBulkBytesMax];
    for (size_t i = 0; i < count; ++i) {
        const int hi = psx_hex_digit(hex[2 * i]);
        const int lo = psx_hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return "bad hex";
        // The high digit comes first: "a5" gives 0xA5.
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    for (size_t i = 0; i < count; ++i)
        psx_host_write_byte(addr + static_cast<uint32_t>(i), bytes[i]);
    return nullptr;
}

void handle_get_registers(int id, const char *)
{
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu) {
        send_error(id, "no cpu");
        return;
    }
    char text[4096];
    size_t pos = static_cast<size_t>(std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":",
                                                   id, static_cast<unsigned long long>(s_frame_count)));
    // Advances pos past the array, so the next snprintf continues there with the space that
    // remains.
    append_word_array(text, sizeof text, &pos, cpu->gpr, 32);
    std::snprintf(text + pos, sizeof text - pos,
                  ",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                  "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], i_stat,
                  i_mask, cpu->pc);
    debug_server_send_line(text);
}

void handle_read_ram(int id, const char *line)
{
    uint32_t addr = 0;
    if (!json_hex_param(line, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    const int32_t asked = json_get_int(line, "len", 1);
    // Clamps instead of refusing: 0 or a negative length reads 1 byte, and more than the RAM size
    // reads that size. The sign is tested before the unsigned cast.
    const uint32_t len = asked < 1 ? 1 : static_cast<uint32_t>(asked) > g_psx_ram_size ? g_psx_ram_size
                                                                                        : static_cast<uint32_t>(asked);
    // Two digits per byte, plus 256 for the fixed JSON text around them. The digit loop has no
    // bounds check and depends on this size.
    const size_t size = static_cast<size_t>(len) * 2 + 256;
    char *text = static_cast<char *>(std::malloc(size));
    if (!text) {
        send_error(id, "alloc failed");
        return;
    }
    static const char kDigits[] = "0123456789abcdef";
    size_t pos = static_cast<size_t>(
        std::snprintf(text, size, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", id, addr, len));
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t byte = psx_read_byte(addr + i) & 0xFF;
        text[pos++] = kDigits[byte >> 4];
        text[pos++] = kDigits[byte & 15];
    }
    // The 3 bytes include the terminating NUL, which the digit loop does not write.
    std::memcpy(text + pos, "\"}", 3);
    debug_server_send_line(text);
    std::free(text);
}

void handle_write_ram(int id, const char *line)
{
    uint32_t addr = 0;
    uint32_t val = 0;
    if (!json_hex_param(line, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    if (!json_hex_param(line, "val", &val)) {
        send_error(id, "missing val");
        return;
    }
    // Only the low byte is stored, so val 0x1FF writes 0xFF. Unlike write_bulk, the address is not
    // limited to main RAM here.
    psx_host_write_byte(addr, val & 0xFF);
    send_ok(id);
}

void handle_write_bulk(int id, const char *line)
{
    if (const char *why = debug_bulk_write(line))
        send_error(id, why);
    else
        send_ok(id);
}
