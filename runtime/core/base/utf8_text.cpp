// Well-formed UTF-8.
#include "utf8_text.h"

#include <stdint.h>

// Classifies a sequence by its lead byte, then checks each following byte against its permitted
// range. The prefix function steps back from the cut to the last lead byte and relies on that
// check.
size_t utf8_sequence(std::string_view text, size_t at)
{
    // Bytes past the end read as 0, which fails every continuation range, so a truncated sequence
    // gives 0.
    const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<uint8_t>(text[at + i]) : 0u; };
    const uint32_t b0 = byte(0);
    if (b0 < 0x80)
        return 1;
    const auto cont = [&](size_t i, uint32_t lo, uint32_t hi) { return byte(i) >= lo && byte(i) <= hi; };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1, 0x80, 0xBF) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const uint32_t lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const uint32_t lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

size_t utf8_whole_prefix(std::string_view text, size_t n)
{
    if (n > text.size())
        n = text.size();
    // A sequence is at most 4 bytes: its lead is among the last 4.
    size_t lead = n;
    while (lead > 0 && n - lead < 4 && (static_cast<uint8_t>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0 || static_cast<uint8_t>(text[lead - 1]) < 0xC0)
        return n;
    --lead;
    const size_t whole = utf8_sequence(text.substr(0, n), lead);
    // For "a" E2 82 AC with n = 3, the cut text fails at 1 but the full text succeeds, so 1 is
    // returned. Malformed bytes stay.
    return whole != 0 || utf8_sequence(text, lead) == 0 ? n : lead;
}
