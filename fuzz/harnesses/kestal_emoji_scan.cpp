// The emoji scanner over player text as the lobby screens hand it over:
// kestal_emoji_scan walked from the start to the end. The input lies in a
// buffer of exactly its length, so a read past it is caught. Every sequence
// found lies at or after the offset asked for and within the text, the walk
// always moves forward, and a sequence scanned on its own is found whole.
// A text the flag code takes is exactly one pair of regional indicators.
#include "fuzz_support.h"

#include "emoji_sprites.h"

#include <climits>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INT_MAX / 2)
        return 0;
    const int length = static_cast<int>(size);
    const std::unique_ptr<char[]> text(new char[size ? size : 1]);
    std::memcpy(text.get(), data, size);
    int pos = 0, start = 0, found = 0;
    while (kestal_emoji_scan(text.get(), length, pos, &start, &found)) {
        FUZZ_CHECK(start >= pos && found > 0 && found <= length - start);
        const std::unique_ptr<char[]> alone(new char[found]);
        std::memcpy(alone.get(), text.get() + start, size_t(found));
        int again = -1, again_length = -1;
        FUZZ_CHECK(kestal_emoji_scan(alone.get(), found, 0, &again, &again_length) == 1);
        FUZZ_CHECK(again == 0 && again_length == found);
        char first = 0, second = 0;
        if (kestal_emoji_flags_code(alone.get(), found, &first, &second))
            FUZZ_CHECK(found == 8 && first >= 'A' && first <= 'Z' && second >= 'A' && second <= 'Z');
        pos = start + found;
    }
    for (int at = 0; at < length;) {
        uint32_t cp = 0;
        const int n = utf8_decode(text.get() + at, length - at, &cp);
        FUZZ_CHECK(n >= 1 && n <= 4 && n <= length - at);
        at += n;
    }
    return 0;
}
