// Replacement names of the second texture-pack format, both ways. The input
// is a file name: one that parses gives a valid key whose canonical name
// fits the parser's limit and parses back to the same key, and a name the
// parser refuses leaves the key alone. The input's first bytes are also
// taken as a key: one the formatter takes is valid, and its name parses
// back to it.
#include "fuzz_support.h"

#include "content/duck_texture_names.h"

#include <cstring>

namespace {

void check_round_trip(const DuckTextureKey &key)
{
    char name[kDuckTextureNameMax + 1];
    FUZZ_CHECK(duck_texture_valid_key(key));
    FUZZ_CHECK(duck_texture_format_name(&key, name, sizeof name) == 1);
    FUZZ_CHECK(std::strlen(name) <= kDuckTextureNameMax);
    DuckTextureKey again{};
    FUZZ_CHECK(duck_texture_parse_name(name, &again) == 1);
    FUZZ_CHECK(std::memcmp(&again, &key, sizeof key) == 0);
}

// A key of the input's bytes with its padding cleared, as keys compare.
DuckTextureKey key_of(const uint8_t *data)
{
    DuckTextureKey key{};
    std::memcpy(&key.texture_hash, data, 8);
    std::memcpy(&key.palette_hash, data + 8, 8);
    std::memcpy(&key.width, data + 16, 12);
    std::memcpy(&key.kind, data + 28, 5);
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The parser reads a C string: the name ends at the first NUL.
    const std::string name = fuzz::text_of(data, size).c_str();
    DuckTextureKey key;
    std::memset(&key, 0xA5, sizeof key);
    const DuckTextureKey untouched = key;
    if (duck_texture_parse_name(name.c_str(), &key)) {
        FUZZ_CHECK(name.size() <= kDuckTextureNameMax);
        FUZZ_CHECK(name.find_first_of("/\\") == std::string::npos);
        check_round_trip(key);
    } else {
        FUZZ_CHECK(std::memcmp(&key, &untouched, sizeof key) == 0);
    }
    if (size >= 33) {
        const DuckTextureKey raw = key_of(data);
        char text[kDuckTextureNameMax + 1];
        if (duck_texture_format_name(&raw, text, sizeof text))
            check_round_trip(raw);
        else
            FUZZ_CHECK(!duck_texture_valid_key(raw));
    }
    return 0;
}
