// Native text: a JSON catalog of translated messages, each tied to the
// SHA-256 of its source text, and the encoder that lays a translated message
// out into the game's own 16-bit glyph codes with line and page breaks.
// Stricter than the byte-level translation tables: every text is checked as
// UTF-8 and every glyph must be in the game's font.
//
// Failures return false with one fixed English message in the error text
// (when one is given); nothing throws for bad input.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VelmorantV4 {

struct NativeTextEntry {
    std::string id;
    std::string original;
    std::string translation;
    std::string source_sha256; // 64 lower-case hex digits
};

// The catalog: empty, or exactly the entries of the last successful load.
class NativeTextCatalog {
public:
    // Reads a catalog file's text (at most 8 MiB) for the requested language
    // (empty: any). Empties the catalog and the error first; on failure the
    // catalog stays empty.
    bool load(const std::string &json, const std::string &language, std::string *error);
    // The entry with that id, or null.
    const NativeTextEntry *find(const std::string &id) const;
    size_t size() const { return entries_.size(); }

private:
    std::map<std::string, NativeTextEntry> entries_;
};

struct NativeTextLayout {
    uint32_t line_width = 0;       // glyphs per line, 1 to 1024
    uint32_t page_lines = 0;       // lines per page, 1 to 128
    uint16_t space_glyph = 0;      // written for a space between words
    uint16_t line_break_bits = 0;  // on a line's last glyph when the next line is on the same page
    uint16_t page_break_bits = 0;  // on a page's last glyph
    uint16_t end_bits = 0;         // with page_break_bits, on the message's last glyph
    uint16_t glyph_bits = 0;       // on every glyph written
    uint16_t glyph_bits_extra = 0; // on every glyph written, too
};

// Unicode code point to the game's glyph code.
using NativeGlyphMap = std::map<uint32_t, uint16_t>;

// Decodes strict UTF-8 (no NUL, overlong forms or surrogates). Clears both
// outputs first; on failure code_points holds what was decoded before.
bool native_text_utf8(const std::string &text, std::vector<uint32_t> &code_points, std::string *error);

// Lays the message out in glyph codes: line feed ends a line, form feed a
// page, a space is a word gap or, when the next word does not fit, a line
// break. Clears both outputs first; on failure glyphs stays empty.
bool native_text_encode(const std::string &text, const NativeGlyphMap &glyph_map, const NativeTextLayout &layout,
                        std::vector<uint16_t> &glyphs, std::string *error);

} // namespace VelmorantV4
