// The native text catalog as translators hand it in. Any text loads or
// fails with one message and an empty catalog; a catalog that loads holds
// one entry per element of "entries", so its ids are unique, and each entry
// has strict UTF-8 texts and a 64-digit lower-case digest. Every translation
// it holds is laid out too: the encoder's output is empty on failure and
// ends with the end bits on success.
#include "fuzz_support.h"

#include "content/native_text.h"

#include <nlohmann/json.hpp>

namespace {

bool is_digest(const std::string &text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool is_utf8(const std::string &text)
{
    std::vector<uint32_t> code_points;
    return VelmorantV4::native_text_utf8(text, code_points, nullptr);
}

void check_layout(const std::string &translation)
{
    VelmorantV4::NativeGlyphMap map;
    for (uint32_t c = 0x21; c < 0x7F; ++c)
        map[c] = static_cast<uint16_t>(c);
    map[0xE9] = 0x7F;
    const VelmorantV4::NativeTextLayout layout{16, 3, 0x20, 0x100, 0x200, 0x400, 0x800, 0};
    std::vector<uint16_t> glyphs;
    std::string error;
    if (VelmorantV4::native_text_encode(translation, map, layout, glyphs, &error))
        FUZZ_CHECK(!glyphs.empty() && (glyphs.back() & 0x600) == 0x600 && error.empty());
    else
        FUZZ_CHECK(glyphs.empty() && !error.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fuzz::text_of(data, size);
    VelmorantV4::NativeTextCatalog catalog;
    std::string error;
    if (!catalog.load(text, "", &error)) {
        FUZZ_CHECK(!error.empty() && catalog.size() == 0);
        return 0;
    }
    FUZZ_CHECK(error.empty());
    const nlohmann::json root = nlohmann::json::parse(text);
    const nlohmann::json &entries = root.at("entries");
    FUZZ_CHECK(catalog.size() == entries.size());
    for (const nlohmann::json &element : entries) {
        const VelmorantV4::NativeTextEntry *entry = catalog.find(element.at("id").get<std::string>());
        FUZZ_CHECK(entry != nullptr);
        FUZZ_CHECK(!entry->id.empty() && entry->id.size() <= 160 && !entry->original.empty());
        FUZZ_CHECK(is_utf8(entry->original) && is_utf8(entry->translation));
        FUZZ_CHECK(is_digest(entry->source_sha256));
        check_layout(entry->translation);
    }
    return 0;
}
