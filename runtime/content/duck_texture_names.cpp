// Replacement names and VRAM hashes of the second texture-pack format.
#include "duck_texture_names.h"

#include "core/base/text_compare.h"

#define XXH_STATIC_LINKING_ONLY // the streaming state on the stack
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace {

constexpr size_t kVramWidth = 1024, kVramHeight = 512, kVramWords = kVramWidth * kVramHeight;
// Words staged per XXH3 update: 2,048 bytes.
constexpr size_t kStageWords = 1024;

const char *const kKindNames[] = {"texupload", "texpage"};
const char *const kFormatNames[] = {"P4", "P8", "C16"};

unsigned texels_per_word(uint8_t format)
{
    return format == DUCK_TEXTURE_P4 ? 4 : format == DUCK_TEXTURE_P8 ? 2 : 1;
}

// The page width in words of a format: a page is 256 texels wide.
unsigned page_width(uint8_t format)
{
    return 256 / texels_per_word(format);
}

bool palette_format(uint8_t format)
{
    return format != DUCK_TEXTURE_C16;
}

// "WIDTHxHEIGHT", split at the first lower-case "x"; both non-zero.
bool read_dimensions(std::string_view token, uint16_t &w, uint16_t &h)
{
    const size_t cross = token.find('x');
    if (cross == std::string_view::npos)
        return false;
    return duck_texture_read_number(token.substr(0, cross), 10, w) &&
           duck_texture_read_number(token.substr(cross + 1), 10, h) && w != 0 && h != 0;
}

bool read_hash(std::string_view token, uint64_t &hash)
{
    return token.size() == 16 && duck_texture_read_number(token, 16, hash);
}

// The kind and format tokens.
bool read_kind_and_format(std::string_view kind, std::string_view format, DuckTextureKey &key)
{
    if (kind == kKindNames[0])
        key.kind = DUCK_TEXTURE_UPLOAD;
    else if (kind == kKindNames[1])
        key.kind = DUCK_TEXTURE_PAGE;
    else
        return false;
    if (format.size() > 2 && format.substr(0, 2) == "ST") {
        key.st_marker = 1;
        format.remove_prefix(2);
    }
    for (uint8_t f = 0; f < 3; ++f)
        if (format == kFormatNames[f]) {
            key.format = f;
            return true;
        }
    return false;
}

// The "P<first>" and "<last>" tokens of a palette format.
bool read_palette_range(std::string_view first, std::string_view last, DuckTextureKey &key)
{
    uint32_t lo = 0, hi = 0;
    if (first.empty() || first.front() != 'P' || !duck_texture_read_number(first.substr(1), 10, lo) ||
        !duck_texture_read_number(last, 10, hi) || lo > 255 || hi > 255)
        return false;
    key.first_palette_index = static_cast<uint8_t>(lo);
    key.last_palette_index = static_cast<uint8_t>(hi);
    return true;
}

// The name without its extension, split at every "-"; at most 10 tokens
// are kept, and count tells how many there were.
struct Tokens {
    std::array<std::string_view, 10> at;
    size_t count = 0;
};

Tokens split_tokens(std::string_view stem)
{
    Tokens tokens;
    for (;;) {
        const size_t dash = stem.find('-');
        if (tokens.count < tokens.at.size())
            tokens.at[tokens.count] = stem.substr(0, dash);
        ++tokens.count;
        if (dash == std::string_view::npos)
            return tokens;
        stem.remove_prefix(dash + 1);
    }
}

// The stem of a name: the name whole without a ".", else up to its first
// "." when its extension (from the last ".") is an image's; nothing else.
bool name_stem(std::string_view name, std::string_view &stem)
{
    const size_t first_dot = name.find('.');
    if (first_dot == std::string_view::npos) {
        stem = name;
        return true;
    }
    if (!duck_texture_image_extension(name))
        return false;
    stem = name.substr(0, first_dot);
    return true;
}

bool parse_stem(std::string_view stem, DuckTextureKey &key)
{
    const Tokens t = split_tokens(stem);
    if (t.count != 7 && t.count != 10)
        return false;
    if (!read_kind_and_format(t.at[0], t.at[1], key) || !read_hash(t.at[2], key.texture_hash))
        return false;
    size_t next = 3;
    if (palette_format(key.format)) {
        if (t.count != 10 || !read_hash(t.at[3], key.palette_hash))
            return false;
        next = 4;
    } else if (t.count != 7) {
        return false;
    }
    if (!read_dimensions(t.at[next], key.width, key.height) || !duck_texture_read_number(t.at[next + 1], 10, key.x) ||
        !duck_texture_read_number(t.at[next + 2], 10, key.y) ||
        !read_dimensions(t.at[next + 3], key.rect_width, key.rect_height))
        return false;
    return !palette_format(key.format) || read_palette_range(t.at[next + 4], t.at[next + 5], key);
}

// Writes a canonical name into a caller's buffer piece by piece, as
// "%016llX" and "%u" would: upper-case hexadecimal of 16 digits, decimals
// without leading zeros.
struct NameWriter {
    char *at, *end;
    bool fits = true;

    void text(std::string_view piece)
    {
        if (!fits || size_t(end - at) <= piece.size()) { // keeps a byte for the terminator
            fits = false;
            return;
        }
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }

    void hex16(uint64_t value)
    {
        char digits[16];
        for (int i = 15; i >= 0; --i, value >>= 4)
            digits[i] = "0123456789ABCDEF"[value & 15];
        text({digits, 16});
    }

    void number(std::string_view before, unsigned value)
    {
        char digits[10];
        const auto done = std::to_chars(digits, digits + sizeof digits, value);
        text(before);
        text({digits, size_t(done.ptr - digits)});
    }

    void dimensions(std::string_view before, unsigned w, unsigned h)
    {
        number(before, w);
        number("x", h);
    }

    bool finish()
    {
        if (fits)
            *at = '\0';
        return fits;
    }
};

// Streams words low byte first into an XXH3 state through a staging
// buffer, which goes to the state whenever it is full. Words that never
// fill the buffer are hashed in one call instead: the same hash, without
// the cost of setting up the state.
struct WordStream {
    XXH3_state_t state;
    uint8_t stage[kStageWords * 2];
    size_t staged = 0; // words
    bool streaming = false;

    void feed(const uint16_t *words, size_t count)
    {
        while (count) {
            const size_t n = std::min(count, kStageWords - staged);
            stage_words(words, n);
            words += n;
            count -= n;
            if (staged == kStageWords)
                flush();
        }
    }

    uint64_t digest()
    {
        if (!streaming)
            return XXH3_64bits(stage, staged * 2);
        flush();
        return XXH3_64bits_digest(&state);
    }

private:
    void stage_words(const uint16_t *words, size_t n)
    {
        uint8_t *to = stage + staged * 2;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(to, words, n * 2);
        } else {
            for (size_t i = 0; i < n; ++i) {
                to[2 * i] = static_cast<uint8_t>(words[i]);
                to[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
            }
        }
        staged += n;
    }

    void flush()
    {
        if (!streaming) {
            XXH3_INITSTATE(&state);
            XXH3_64bits_reset(&state);
            streaming = true;
        }
        XXH3_64bits_update(&state, stage, staged * 2);
        staged = 0;
    }
};

// The words of a small rectangle, gathered low byte first word by word
// and hashed in one call: the rectangles of texture-page replacements are
// mostly a few words, where a copy call per row would cost more than the
// hash.
constexpr size_t kSmallRectWords = 120;

uint64_t hash_small_rect(const uint16_t *first, uint16_t w, uint16_t h)
{
    uint8_t bytes[kSmallRectWords * 2];
    size_t n = 0;
    for (size_t row = 0; row < h; ++row)
        for (size_t col = 0; col < w; ++col, n += 2) {
            const uint16_t word = first[row * kVramWidth + col];
            bytes[n] = static_cast<uint8_t>(word);
            bytes[n + 1] = static_cast<uint8_t>(word >> 8);
        }
    return XXH3_64bits(bytes, n);
}

} // namespace

bool duck_texture_valid_key(const DuckTextureKey &key)
{
    if (key.kind > DUCK_TEXTURE_PAGE || key.format > DUCK_TEXTURE_C16 || key.st_marker > 1)
        return false;
    if (key.width < 1 || key.width > kVramWidth || key.height < 1 || key.height > kVramHeight ||
        key.rect_width == 0 || key.rect_height == 0)
        return false;
    const unsigned align = texels_per_word(key.format);
    if (key.x % align != 0 || key.rect_width % align != 0)
        return false;
    if (unsigned(key.x) + key.rect_width > unsigned(key.width) * align ||
        unsigned(key.y) + key.rect_height > key.height)
        return false;
    if (key.kind == DUCK_TEXTURE_PAGE &&
        (key.height != 256 || key.width != page_width(key.format) || unsigned(key.x) + key.rect_width > 256))
        return false;
    if (palette_format(key.format))
        return key.first_palette_index <= key.last_palette_index &&
               (key.format != DUCK_TEXTURE_P4 || key.last_palette_index < 16);
    return key.palette_hash == 0 && key.first_palette_index == 0 && key.last_palette_index == 0;
}

bool duck_texture_image_extension(std::string_view path)
{
    // Back from the end to the last "." before any separator.
    size_t dot = path.size();
    while (dot > 0 && path[dot - 1] != '.') {
        if (path[dot - 1] == '/' || path[dot - 1] == '\\')
            return false;
        --dot;
    }
    if (dot == 0)
        return false;
    const std::string_view ext = path.substr(dot - 1);
    for (const char *image : {".png", ".jpg", ".jpeg", ".webp"})
        if (text_same_ci(ext, image))
            return true;
    return false;
}

extern "C" {

int duck_texture_parse_name(const char *name, DuckTextureKey *key)
{
    if (!name || !key)
        return 0;
    try {
        const std::string_view text(name);
        std::string_view stem;
        if (text.size() > kDuckTextureNameMax || text.find('/') != std::string_view::npos ||
            text.find('\\') != std::string_view::npos || !name_stem(text, stem))
            return 0;
        DuckTextureKey parsed{};
        if (!parse_stem(stem, parsed) || !duck_texture_valid_key(parsed))
            return 0;
        *key = parsed;
        return 1;
    } catch (...) {
        return 0;
    }
}

int duck_texture_format_name(const DuckTextureKey *key, char *buffer, size_t size)
{
    if (!key || !buffer || size == 0 || !duck_texture_valid_key(*key))
        return 0;
    NameWriter name{buffer, buffer + size};
    name.text(kKindNames[key->kind]);
    name.text(key->st_marker ? "-ST" : "-");
    name.text(kFormatNames[key->format]);
    name.text("-");
    name.hex16(key->texture_hash);
    if (palette_format(key->format)) {
        name.text("-");
        name.hex16(key->palette_hash);
    }
    name.dimensions("-", key->width, key->height);
    name.number("-", key->x);
    name.number("-", key->y);
    name.dimensions("-", key->rect_width, key->rect_height);
    if (palette_format(key->format)) {
        name.number("-P", key->first_palette_index);
        name.number("-", key->last_palette_index);
    }
    return name.finish() ? 1 : 0;
}

uint64_t duck_texture_hash_words_le(const uint16_t *words, size_t count)
{
    if (count > kVramWords || (!words && count != 0))
        return 0;
    WordStream stream;
    stream.feed(words, count);
    return stream.digest();
}

uint64_t duck_texture_hash_rect(const uint16_t *vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h)
{
    if (!vram || vram_words < kVramWords || w == 0 || h == 0 || size_t(x) + w > kVramWidth ||
        size_t(y) + h > kVramHeight)
        return 0;
    if (size_t{w} * h <= kSmallRectWords)
        return hash_small_rect(vram + size_t{y} * kVramWidth + x, w, h);
    WordStream stream;
    for (size_t row = y; row < size_t(y) + h; ++row)
        stream.feed(vram + row * kVramWidth + x, w);
    return stream.digest();
}
}
