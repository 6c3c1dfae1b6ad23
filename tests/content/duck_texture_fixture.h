// What the tests of the second texture-pack format's tracking and matching
// share: a VRAM image with known words, a pack opened from a scratch folder
// of empty replacement files named by keys, and draw queries.
#pragma once

#include "content/duck_texture_pack.h"
#include "content/duck_texture_pack_internal.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duck_fixture {

inline constexpr uint64_t kVramWords = 1024 * 512;

struct Vram {
    std::vector<uint16_t> words = std::vector<uint16_t>(kVramWords);

    // Fills the rectangle with words derived from seed and position.
    void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed)
    {
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c)
                at(x + c, y + r) = uint16_t(seed * 31 + r * 1031 + c * 7 + 1);
    }
    uint16_t &at(uint32_t x, uint32_t y) { return words[size_t{y} * 1024 + x]; }
    uint64_t hash(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const
    {
        return duck_texture_hash_rect(words.data(), words.size(), uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h));
    }
    uint64_t palette(uint32_t x, uint32_t y, uint32_t count) const
    {
        return duck_texture_hash_words_le(words.data() + size_t{y} * 1024 + x, count);
    }
};

inline DuckTextureKey upload_key(uint8_t format, uint64_t hash, uint64_t palette, uint16_t w, uint16_t h, uint16_t x,
                                 uint16_t y, uint16_t rw, uint16_t rh)
{
    DuckTextureKey k{};
    k.texture_hash = hash;
    k.palette_hash = palette;
    k.width = w;
    k.height = h;
    k.x = x;
    k.y = y;
    k.rect_width = rw;
    k.rect_height = rh;
    k.kind = DUCK_TEXTURE_UPLOAD;
    k.format = format;
    k.last_palette_index = format == DUCK_TEXTURE_P4 ? 15 : format == DUCK_TEXTURE_P8 ? 255 : 0;
    return k;
}

// An observation of a palette mode with its palette row.
inline DuckObservation palette_observation(uint8_t mode, uint16_t clut_x, uint16_t clut_y, uint16_t count)
{
    DuckObservation o;
    o.mode = mode;
    o.clut_x = clut_x;
    o.clut_y = clut_y;
    o.palette_count = count;
    return o;
}

// A pack folder of empty image files named by keys, with a config.yaml.
struct PackFolder {
    test_files::ScratchDir dir;
    DuckTexturePack *pack = nullptr;

    ~PackFolder() { duck_texture_pack_destroy(pack); }

    void add(const DuckTextureKey &key)
    {
        char name[kDuckTextureNameMax];
        ASSERT_EQ(duck_texture_format_name(&key, name, sizeof name), 1) << "a valid test key";
        test_files::write_text(dir / "replacements" / (std::string(name) + ".png"), "");
    }
    DuckTexturePack &open(const std::string &config = "")
    {
        if (!config.empty())
            test_files::write_text(dir / "config.yaml", config);
        char error[256] = "";
        EXPECT_EQ(duck_texture_pack_create(dir.path().c_str(), &pack, error, sizeof error), 1) << error;
        return *pack;
    }
};

inline HdTextureDrawQuery draw_query(const Vram &vram, uint8_t depth, uint16_t page_x, uint16_t page_y, uint8_t u0,
                                     uint8_t u1, uint8_t v0, uint8_t v1, uint16_t clut_x = 0, uint16_t clut_y = 480)
{
    return {page_x, page_y, depth, u0, u1, v0, v1, clut_x, clut_y, vram.words.data(), vram.words.size()};
}

} // namespace duck_fixture
