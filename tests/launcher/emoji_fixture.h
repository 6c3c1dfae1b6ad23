// What the display-text tests share: UTF-8 of code points, the emoji
// sprite cache back at its start, and a country-flag sheet of the test's
// own holding only the flags it names, so that those flags draw whatever
// colour font the machine has.
#pragma once

#include "emoji_sprites.h"
#include "scratch_files.h"
#include "shell_assets.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace emoji_test {

inline std::string u8(std::initializer_list<uint32_t> cps)
{
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// The regional-indicator pair of a two-letter code.
inline std::string flag(const char *code)
{
    return u8({0x1F1E6u + uint32_t(code[0] - 'A'), 0x1F1E6u + uint32_t(code[1] - 'A')});
}

// The sprite character of sprite i.
inline std::string sprite(int i)
{
    return u8({uint32_t(kEmojiCodePointBase + i)});
}

inline void reset_sprites()
{
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_px = 0;
    g_emoji_sprite_bytes = 0;
    g_emoji_atlas_dirty = false;
}

// Loads a sheet of 26 x 26 opaque-or-clear cells of 4 x 3 pixels in which
// only the codes given hold a flag.
inline void load_flag_sheet(const test_files::ScratchDir &dir, std::initializer_list<const char *> codes)
{
    const int cw = 4, ch = 3, width = 26 * cw, height = 26 * ch;
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
    for (const char *code : codes)
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const size_t at = ((size_t(code[0] - 'A') * ch + y) * width + size_t(code[1] - 'A') * cw + x) * 4;
                rgba[at] = 200, rgba[at + 3] = 255;
            }
    const std::string path = (dir / "flags.png").string();
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4), 0);
    ASSERT_EQ(kestal_emoji_flags_load(path.c_str()), 1);
}

} // namespace emoji_test
