// Replacement names of the second texture-pack format: each image file of
// its `replacements` folder is named by how the texture was found in VRAM
// (an upload or a texture page), its pixel format, the XXH3 hashes of its
// texels and palette, and its geometry. The key a name decodes to, the
// name grammar both ways, the image extensions, and the two hashes taken
// over VRAM words.
#pragma once

#include <charconv>
#include <stddef.h>
#include <stdint.h>
#include <string_view>

enum DuckTextureKind : uint8_t { DUCK_TEXTURE_UPLOAD = 0, DUCK_TEXTURE_PAGE = 1 };
enum DuckTextureFormat : uint8_t { DUCK_TEXTURE_P4 = 0, DUCK_TEXTURE_P8 = 1, DUCK_TEXTURE_C16 = 2 };

// Widths are in 16-bit VRAM words, x and rectangle widths in texels.
typedef struct DuckTextureKey {
    uint64_t texture_hash; // XXH3-64 of the texels as stored in VRAM
    uint64_t palette_hash; // of the palette; 0 for C16
    uint16_t width;        // of the upload or page, in words (1..1024)
    uint16_t height;       // in rows (1..512)
    uint16_t x, y;         // the texture rectangle's top left inside it
    uint16_t rect_width, rect_height;
    uint8_t kind;   // DuckTextureKind
    uint8_t format; // DuckTextureFormat
    uint8_t st_marker; // 1: the format token carries the "ST" prefix
    uint8_t first_palette_index, last_palette_index;
} DuckTextureKey;

// The longest name the parser takes, in bytes.
inline constexpr size_t kDuckTextureNameMax = 192;

extern "C" {
// Decodes a file name (not a path): 1 with the key filled when it is a
// valid replacement name, else 0 with the key untouched. Never throws.
int duck_texture_parse_name(const char *name, DuckTextureKey *key);
// The canonical name without extension: 1 when the key is valid and the
// whole name fits in size bytes, terminator included; else 0.
int duck_texture_format_name(const DuckTextureKey *key, char *buffer, size_t size);
// XXH3-64 of count 16-bit words, each fed low byte first; 0 when count is
// above 524,288 or words is null with a non-zero count.
uint64_t duck_texture_hash_words_le(const uint16_t *words, size_t count);
// XXH3-64 of the w x h words at (x, y) of the 1024 x 512-word VRAM image,
// rows top to bottom, words low byte first; 0 for a null or short VRAM, an
// empty rectangle or one that crosses VRAM's right or bottom edge.
uint64_t duck_texture_hash_rect(const uint16_t *vram, size_t vram_words, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h);
}

// Whether the key satisfies every rule a replacement name must: its kind,
// format and marker, the upload or page geometry, the alignment of palette
// textures and their palette range.
bool duck_texture_valid_key(const DuckTextureKey &key);

// Whether the extension of the path's last component (from its last "."),
// ignoring ASCII case, is ".png", ".jpg", ".jpeg" or ".webp".
bool duck_texture_image_extension(std::string_view path);

// A whole token as an unsigned number of the given base: no sign, prefix
// or blank, and the value fits T. Leading zeros are allowed.
template <class T> bool duck_texture_read_number(std::string_view token, int base, T &value)
{
    if (token.empty() || token.front() == '-' || token.front() == '+')
        return false;
    T read{};
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), read, base);
    if (error != std::errc() || end != token.data() + token.size())
        return false;
    value = read;
    return true;
}
