// Native text catalog and message encoder. The catalog is translators'
// input: its size is checked before it is parsed, every field it uses is
// type-checked, and the first broken rule leaves the catalog empty.
#include "native_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace VelmorantV4 {
namespace {

using Json = nlohmann::json;

constexpr size_t kCatalogLimit = size_t{8} << 20;
constexpr size_t kIdLimit = 160;
constexpr size_t kGlyphLimit = 65536 / 2; // the game's message buffer, in 16-bit glyphs
constexpr uint32_t kLineWidthLimit = 1024;
constexpr uint32_t kPageLinesLimit = 128;

bool fail(std::string *error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// The member, or null when the value is no object or lacks it.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing member or one that is no string reads as the empty text.
std::string text_at(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The schema counts by its integer value, truncated toward zero as a reader
// that holds every JSON number as a double takes it: unlike a strict
// integer check, 1.0 (and 1.5) pass.
bool schema_is_one(const Json *schema)
{
    if (!schema || !schema->is_number())
        return false;
    if (schema->is_number_float()) {
        const double value = schema->get<double>();
        return std::isfinite(value) && std::trunc(value) == 1.0;
    }
    return schema->is_number_unsigned() ? schema->get<uint64_t>() == 1 : schema->get<int64_t>() == 1;
}

bool catalog_header_ok(const Json &root, const std::string &language)
{
    const Json *entries = member(root, "entries");
    const std::string file_language = text_at(root, "language");
    return schema_is_one(member(root, "schema")) && !file_language.empty() &&
           (language.empty() || file_language == language) && entries && entries->is_array();
}

bool is_sha256_hex(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Reads one element of "entries" into entry; false with the message when it
// breaks a rule (taken: the ids of the elements before it).
bool read_entry(const Json &element, const std::map<std::string, NativeTextEntry> &taken, NativeTextEntry &entry,
                std::string *error)
{
    entry.id = text_at(element, "id");
    entry.original = text_at(element, "original");
    entry.translation = text_at(element, "translation");
    entry.source_sha256 = text_at(element, "source_sha256");
    const Json *translation = member(element, "translation");
    if (!element.is_object() || entry.id.empty() || entry.id.size() > kIdLimit || entry.original.empty() ||
        !translation || !translation->is_string() || taken.count(entry.id))
        return fail(error, "Invalid or duplicate translation ID: " + entry.id);
    if (!is_sha256_hex(entry.source_sha256))
        return fail(error, "Missing source SHA-256: " + entry.id);
    std::vector<uint32_t> code_points;
    std::string message;
    for (const std::string *text : {&entry.original, &entry.translation})
        if (!native_text_utf8(*text, code_points, &message))
            return fail(error, entry.id + ": " + message);
    return true;
}

// The glyph map's entries below U+0100, which make up most of a Latin-script
// message, in a flat table; the rest are looked up in the map.
class GlyphLookup {
public:
    explicit GlyphLookup(const NativeGlyphMap &map) : map_(map)
    {
        low_.fill(-1);
        for (auto it = map.begin(); it != map.end() && it->first < low_.size(); ++it)
            low_[it->first] = it->second;
    }

    bool find(uint32_t code_point, uint16_t &glyph) const
    {
        if (code_point < low_.size()) {
            glyph = static_cast<uint16_t>(low_[code_point]);
            return low_[code_point] >= 0;
        }
        const auto it = map_.find(code_point);
        if (it == map_.end())
            return false;
        glyph = it->second;
        return true;
    }

private:
    const NativeGlyphMap &map_;
    std::array<int32_t, 0x100> low_;
};

// The encoder's output with its place on the page. The output is sized
// for one glyph a code point, the most a message can give, and written by
// index; count is how many glyphs it holds.
struct GlyphPen {
    const NativeTextLayout &layout;
    uint16_t *out;
    size_t count = 0;
    uint32_t column = 0; // glyphs on the current line
    uint32_t line = 0;   // within the current page

    void mark_last(uint16_t bits) { out[count - 1] = static_cast<uint16_t>(out[count - 1] | bits); }

    // Ends the line, and the page with it after the page's last line.
    void next_line()
    {
        column = 0;
        if (++line < layout.page_lines) {
            mark_last(layout.line_break_bits);
            return;
        }
        mark_last(layout.page_break_bits);
        line = 0;
    }

    void next_page()
    {
        mark_last(layout.page_break_bits);
        column = 0;
        line = 0;
    }

    // False once the output outgrows the game's buffer.
    bool put(uint16_t glyph)
    {
        out[count++] = static_cast<uint16_t>(glyph | layout.glyph_bits | layout.glyph_bits_extra);
        ++column;
        return count <= kGlyphLimit;
    }
};

bool is_word_end(uint32_t code_point)
{
    return code_point == 0x20 || code_point == 0x0A || code_point == 0x0C;
}

// Code points from `start` up to the next space, line feed, form feed or the end.
size_t word_length(const std::vector<uint32_t> &code_points, size_t start)
{
    size_t end = start;
    while (end < code_points.size() && !is_word_end(code_points[end]))
        ++end;
    return end - start;
}

std::string unsupported_glyph(uint32_t code_point)
{
    char text[40];
    std::snprintf(text, sizeof text, "Unsupported native glyph U+%04X", static_cast<unsigned>(code_point));
    return text;
}

// Lays the decoded message out into out, which it cuts to the glyphs written.
bool encode_code_points(const std::vector<uint32_t> &code_points, const NativeGlyphMap &glyph_map,
                        const NativeTextLayout &layout, std::vector<uint16_t> &out, std::string *error)
{
    const GlyphLookup lookup(glyph_map);
    out.resize(std::min(code_points.size(), kGlyphLimit + 1));
    GlyphPen pen{layout, out.data()};
    const char *const too_long = "Translated message exceeds native buffer limit";
    const char *const too_wide = "A translated word exceeds the native line width";
    for (size_t i = 0; i < code_points.size(); ++i) {
        const uint32_t c = code_points[i];
        if (c == 0x0A || c == 0x0C) {
            if (pen.count == 0 || pen.column == 0)
                return fail(error, "Empty translated line/page");
            if (c == 0x0C)
                pen.next_page();
            else
                pen.next_line();
        } else if (c == 0x20) {
            const size_t word = word_length(code_points, i + 1);
            if (word > layout.line_width)
                return fail(error, too_wide);
            if (pen.column == 0)
                continue;
            if (pen.column + 1 + word > layout.line_width)
                pen.next_line();
            else if (!pen.put(layout.space_glyph))
                return fail(error, too_long);
        } else {
            uint16_t glyph = 0;
            if (pen.column >= layout.line_width)
                return fail(error, too_wide);
            if (!lookup.find(c, glyph))
                return fail(error, unsupported_glyph(c));
            if (!pen.put(glyph))
                return fail(error, too_long);
        }
    }
    if (pen.count == 0 || pen.column == 0)
        return fail(error, "Translation ends with an empty line/page");
    pen.mark_last(static_cast<uint16_t>(layout.page_break_bits | layout.end_bits));
    out.resize(pen.count);
    return true;
}

} // namespace

bool native_text_utf8(const std::string &text, std::vector<uint32_t> &code_points, std::string *error)
{
    code_points.clear();
    if (error)
        error->clear();
    code_points.reserve(text.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const uint32_t lead = bytes[i];
        if (lead >= 0x01 && lead <= 0x7F) {
            code_points.push_back(lead);
            ++i;
            continue;
        }
        size_t more = 0;
        uint32_t value = 0, lowest = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1, value = lead & 0x1F, lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2, value = lead & 0x0F, lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3, value = lead & 0x07, lowest = 0x10000;
        } else {
            return fail(error, "Invalid UTF-8 text");
        }
        if (size - i - 1 < more)
            return fail(error, "Truncated UTF-8 text");
        for (size_t k = 1; k <= more; ++k) {
            const uint32_t next = bytes[i + k];
            if (next < 0x80 || next > 0xBF)
                return fail(error, "Invalid UTF-8 continuation");
            value = value << 6 | (next & 0x3F);
        }
        if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return fail(error, "Invalid Unicode scalar");
        code_points.push_back(value);
        i += 1 + more;
    }
    return true;
}

bool NativeTextCatalog::load(const std::string &json, const std::string &language, std::string *error)
{
    entries_.clear();
    if (error)
        error->clear();
    if (json.size() > kCatalogLimit)
        return fail(error, "Translation catalog exceeds 8 MiB");
    Json root;
    try {
        root = Json::parse(json);
    } catch (const Json::exception &e) {
        return fail(error, e.what());
    }
    if (!catalog_header_ok(root, language))
        return fail(error, "Expected native-text schema 1 and the selected language");
    std::map<std::string, NativeTextEntry> entries;
    for (const Json &element : *member(root, "entries")) {
        NativeTextEntry entry;
        if (!read_entry(element, entries, entry, error))
            return false;
        std::string id = entry.id;
        entries.emplace(std::move(id), std::move(entry));
    }
    entries_ = std::move(entries);
    return true;
}

const NativeTextEntry *NativeTextCatalog::find(const std::string &id) const
{
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

bool native_text_encode(const std::string &text, const NativeGlyphMap &glyph_map, const NativeTextLayout &layout,
                        std::vector<uint16_t> &glyphs, std::string *error)
{
    glyphs.clear();
    if (error)
        error->clear();
    if (layout.line_width == 0 || layout.line_width > kLineWidthLimit || layout.page_lines == 0 ||
        layout.page_lines > kPageLinesLimit)
        return fail(error, "Invalid native text layout");
    std::vector<uint32_t> code_points;
    if (!native_text_utf8(text, code_points, error))
        return false;
    if (code_points.empty())
        return fail(error, "Empty translated message");
    std::vector<uint16_t> out;
    if (!encode_code_points(code_points, glyph_map, layout, out, error))
        return false;
    glyphs = std::move(out);
    return true;
}

} // namespace VelmorantV4
