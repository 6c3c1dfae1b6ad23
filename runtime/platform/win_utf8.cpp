// UTF-8 to UTF-16 conversion.
#include "win_utf8.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void append_code_point(std::u16string &out, uint32_t cp)
{
    if (cp < 0x10000) {
        out += char16_t(cp);
        return;
    }
    cp -= 0x10000;
    out += char16_t(0xD800 + (cp >> 10));
    out += char16_t(0xDC00 + (cp & 0x3FF));
}

// What a lead byte announces: the count of continuation bytes, the payload
// bits, and the range allowed for the first continuation byte (which rules
// out overlong forms, surrogates and values above U+10FFFF). need is -1 for
// a byte that cannot begin a sequence.
struct Lead {
    int need;
    uint32_t bits;
    uint8_t low, high;
};

Lead lead_of(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return {1, b & 0x1Fu, 0x80, 0xBF};
    if (b >= 0xE0 && b <= 0xEF)
        return {2, b & 0x0Fu, uint8_t(b == 0xE0 ? 0xA0 : 0x80), uint8_t(b == 0xED ? 0x9F : 0xBF)};
    if (b >= 0xF0 && b <= 0xF4)
        return {3, b & 0x07u, uint8_t(b == 0xF0 ? 0x90 : 0x80), uint8_t(b == 0xF4 ? 0x8F : 0xBF)};
    return {-1, 0, 0, 0};
}

std::u16string convert(const char *text, size_t length)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(text);
    std::u16string out;
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        const uint8_t b = bytes[i++];
        if (b < 0x80) {
            out += char16_t(b);
            continue;
        }
        Lead lead = lead_of(b);
        if (lead.need < 0) {
            out += kReplacement;
            continue;
        }
        uint32_t cp = lead.bits;
        int got = 0;
        // A byte that does not continue the sequence is not consumed: it
        // starts the next one.
        for (; got < lead.need && i < length; ++got, ++i) {
            const uint8_t c = bytes[i];
            if (c < lead.low || c > lead.high)
                break;
            cp = (cp << 6) | (c & 0x3Fu);
            lead.low = 0x80;
            lead.high = 0xBF;
        }
        if (got < lead.need)
            out += kReplacement;
        else
            append_code_point(out, cp);
    }
    return out;
}

} // namespace

namespace psx_win_utf8 {

std::u16string from_utf8(const char *text)
{
    if (!text || !*text)
        return {};
    return convert(text, std::strlen(text));
}

std::u16string multi_sz_from_utf8(const char *list)
{
    if (!list)
        return std::u16string(2, u'\0');
    const char *end = list;
    while (*end)
        end += std::strlen(end) + 1;
    // Everything up to and including the NUL of the empty string.
    std::u16string out = convert(list, size_t(end - list) + 1);
    if (out.empty() || out.back() != u'\0')
        out += u'\0';
    if (out.size() < 2 || out[out.size() - 2] != u'\0')
        out += u'\0';
    return out;
}

} // namespace psx_win_utf8
