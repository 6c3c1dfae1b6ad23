// Standard base64, as the tests' own reference for texts the system encodes.
#include "base64_text.h"

#include <cstring>

namespace test_support {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64(const uint8_t *bytes, size_t length)
{
    const char *k = kAlphabet;
    std::string out;
    for (size_t i = 0; i < length; i += 3) {
        // Three bytes fill 24 bits, first byte on top, and are read back as four 6-bit indices. A
        // lone last byte 0x4D gives v = 0x4D0000, so indices 19 and 16, and the text "TQ==".
        uint32_t v = bytes[i] << 16;
        if (i + 1 < length)
            v |= bytes[i + 1] << 8;
        if (i + 2 < length)
            v |= bytes[i + 2];
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        out += i + 1 < length ? k[v >> 6 & 63] : '=';
        out += i + 2 < length ? k[v & 63] : '=';
    }
    return out;
}

std::vector<uint8_t> unbase64(const std::string &text)
{
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        // strchr also matches the terminating NUL, which would give index 64, so a NUL is turned
        // away first. Padding is outside the alphabet and ends the loop.
        const char *p = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!p)
            break;
        acc = acc << 6 | static_cast<uint32_t>(p - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Leftover low bits stay in acc for the next byte.
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

} // namespace test_support
