// Text translation's encodings: the text hash, the full-width Shift-JIS
// codes of ASCII, the lenient UTF-8 reader and the encoders of the pointer
// swap, the labels and the messages; guest RAM as the layer reads it.
#include "text_xlate_internal.h"

#include "core/base/psx_env.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "psx_cpu.h"

namespace text_xlate {

namespace {

// Both constants feed text_hash, whose results look up g_state.table and key g_state.inv. Changing
// either one changes the key of the same game bytes, so stored keys would no longer match.
constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
constexpr uint16_t kFullWidthSpace = 0x8140;

// Host offset of guest address a, or -1 beyond the segment's first 8 MiB.
int64_t host_offset(uint32_t a)
{
    // The segment bits go first, so 0x80010000 and 0x00010000 name the same byte, while 0x1F800000
    // stays above 0x7FFFFF and gives -1.
    if ((a & 0x1FFFFFFFu) > 0x7FFFFFu)
        return -1;
    // The mask folds the mirrors onto the backing store: with a mask of 0x1FFFFF, 0x80210000
    // becomes offset 0x10000.
    return (a & 0x7FFFFFu) & g_psx_ram_mask;
}

// Appends a 16-bit code low byte first.
void put_low_first(std::vector<uint8_t> &out, uint16_t code)
{
    out.push_back(static_cast<uint8_t>(code));
    out.push_back(static_cast<uint8_t>(code >> 8));
}

uint16_t full_width(uint32_t cp)
{
    // Folding comes first because fw_sjis_for_ascii knows only ASCII: U+FF21 folds to 0x41 and
    // gives 0x8260, while a kana folds to a space and gives 0x8140.
    return fw_sjis_for_ascii(fold(cp));
}

} // namespace

void guest_put(uint8_t *ram, uint32_t a, uint8_t value)
{
    const int64_t at = host_offset(a);
    if (at >= 0)
        ram[at] = value;
}

void guest_write(uint8_t *ram, uint32_t a, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        guest_put(ram, a + static_cast<uint32_t>(i), bytes[i]);
}

void guest_host_put(uint32_t a, uint8_t value)
{
    // host_offset serves only as the range test here; the bus gets the physical address with its
    // mirror bits still in place.
    if (host_offset(a) >= 0)
        psx_host_write_byte(a & 0x1FFFFFFFu, value);
}

void guest_host_write(uint32_t a, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        guest_host_put(a + static_cast<uint32_t>(i), bytes[i]);
}

bool guest_equals(const uint8_t *ram, uint32_t a, const std::vector<uint8_t> &expect)
{
    // An empty expect matches at once, so a label without expected bytes does not wait for any
    // content.
    for (size_t i = 0; i < expect.size(); ++i)
        if (guest_byte(ram, a + static_cast<uint32_t>(i)) != expect[i])
            return false;
    return true;
}

void bless(uint8_t *ram, uint32_t a, uint32_t len)
{
    const uint32_t phys = a & 0x1FFFFFFFu;
    const int64_t at = host_offset(a);
    // The host bytes must lie inside the backing store, whatever the mirror.
    if (at < 0 || static_cast<uint64_t>(at) + len > PSX_RAM_STORE_BYTES)
        return;
    // The bytes are handed over as one linear run from ram + at, which is why the whole run, not
    // just its start, is checked above.
    dirty_ram_text_bless(phys, ram + at, len);
}

uint64_t text_hash(const uint8_t *bytes, size_t length)
{
    uint64_t h = kHashStart;
    for (size_t i = 0; i < length; ++i) {
        // The XOR has to come before the multiplication, which wraps modulo 2^64. An empty text
        // hashes to kHashStart.
        h ^= bytes[i];
        h *= kHashPrime;
    }
    return h;
}

uint32_t next_code_point(const std::string &text, size_t *at)
{
    // The caller must keep *at below text.size(). Every path moves *at forward by at least one
    // byte, so the encoders' loops end on malformed input too.
    const size_t i = *at;
    const size_t left = text.size() - i;
    const uint8_t b = static_cast<uint8_t>(text[i]);
    auto cont = [&](size_t k) { return static_cast<uint8_t>(text[i + k]) & 0x3Fu; };
    if (b < 0x80) {
        *at = i + 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && left >= 2) {
        *at = i + 2;
        return (b & 0x1Fu) << 6 | cont(1);
    }
    if ((b & 0xF0) == 0xE0 && left >= 3) {
        *at = i + 3;
        // The bytes E3 81 82 give 3 << 12 | 1 << 6 | 2 = 0x3042.
        return (b & 0x0Fu) << 12 | cont(1) << 6 | cont(2);
    }
    *at = i + 1;
    // Stray continuation bytes, cut sequences and four-byte leads land here and use up one byte
    // each, so a four-byte character reads as four spaces.
    return 0x20;
}

uint32_t fold(uint32_t cp)
{
    if (cp >= 0xFF01 && cp <= 0xFF5E)
        cp -= 0xFEE0;
    else if (cp == 0x3000)
        cp = 0x20;
    // Control codes below 0x20 pass unchanged, so callers that give them a meaning test for them
    // before folding.
    return cp >= 0x7F ? 0x20 : cp;
}

std::vector<uint8_t> encode_label(const std::string &text, uint32_t width)
{
    // Codes are two bytes, so an odd width loses its last byte: width 7 leaves room for three
    // codes, and "AB" becomes 60 82 61 82 40 81. A width of 1 gives an empty result, which
    // label_written leaves pending.
    const size_t room = width & ~1u;
    std::vector<uint8_t> out;
    for (size_t at = 0; at < text.size() && out.size() + 2 <= room;)
        put_low_first(out, full_width(next_code_point(text, &at)));
    while (out.size() + 2 <= room)
        put_low_first(out, kFullWidthSpace);
    return out;
}

std::vector<uint8_t> encode_message(const std::string &text)
{
    std::vector<uint8_t> out;
    for (size_t at = 0; at < text.size();) {
        const uint32_t cp = next_code_point(text, &at);
        // These three must be caught before full_width, which would turn them into spaces. Stored
        // low byte first they read 10 FC, 30 FC and FE FF, the same bytes game_codes produces for
        // a pointer swap.
        if (cp == 0x0D)
            put_low_first(out, 0xFC10);
        else if (cp == 0x0C)
            put_low_first(out, 0xFC30);
        else if (cp == 0x0A)
            put_low_first(out, 0xFFFE);
        else
            put_low_first(out, full_width(cp));
    }
    return out;
}

} // namespace text_xlate

using text_xlate::next_code_point;

void sj_transcode(const std::string &utf8, std::vector<uint8_t> &out)
{
    static PsxEnvSwitch s_low_first = PSX_ENV_SWITCH("PSX_XLATE_LE", PSX_ENV_BEGINS_WITH_1);
    const bool low_first = psx_env_switch(&s_low_first) != 0;
    for (size_t at = 0; at < utf8.size();) {
        const uint32_t cp = next_code_point(utf8, &at);
        // These stay single bytes because game_codes replaces them later, once the terminator mode
        // is known. It can tell them apart from text because both bytes of every full-width code
        // are 0x40 or above.
        if (cp == 0x0D || cp == 0x0C || cp == 0x0A) {
            out.push_back(static_cast<uint8_t>(cp));
            continue;
        }
        const uint16_t code = fw_sjis_for_ascii(text_xlate::fold(cp));
        const uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
        // "A" is 0x8260, so it comes out as 82 60, or as 60 82 with the switch on.
        out.push_back(low_first ? trail : lead);
        out.push_back(low_first ? lead : trail);
    }
}

uint16_t fw_sjis_for_ascii(uint32_t code)
{
    static const struct {
        uint8_t ascii;
        uint16_t code;
    } kPunctuation[] = {
        {0x21, 0x8149}, {0x22, 0x8168}, {0x24, 0x8190}, {0x25, 0x8193}, {0x26, 0x8195}, {0x27, 0x8166},
        {0x28, 0x8169}, {0x29, 0x816A}, {0x2A, 0x8196}, {0x2B, 0x817B}, {0x2C, 0x8143}, {0x2D, 0x817C},
        {0x2E, 0x8144}, {0x2F, 0x815E}, {0x3A, 0x8146}, {0x3B, 0x8147}, {0x3C, 0x8183}, {0x3D, 0x8181},
        {0x3E, 0x8184}, {0x3F, 0x8148}, {0x40, 0x8197}, {0x5B, 0x816D}, {0x5D, 0x816E}, {0x5F, 0x8151},
    };
    // Digits and both letter cases are unbroken runs in Shift-JIS, so an offset is enough: "7"
    // gives 0x824F + 7 = 0x8256. Capitals and small letters need separate bases, since their runs
    // do not adjoin.
    if (code >= 0x30 && code <= 0x39)
        return static_cast<uint16_t>(0x824F + (code - 0x30));
    if (code >= 0x41 && code <= 0x5A)
        return static_cast<uint16_t>(0x8260 + (code - 0x41));
    if (code >= 0x61 && code <= 0x7A)
        return static_cast<uint16_t>(0x8281 + (code - 0x61));
    for (const auto &p : kPunctuation)
        if (p.ascii == code)
            return p.code;
    // The space itself, control codes and characters without an entry, such as "#", end here, so
    // the result is a valid code for any input.
    return text_xlate::kFullWidthSpace;
}
