// The GPU cache of HD replacement textures on llvmpipe: hits, the byte
// budget with least-recently-used eviction, images that cannot be used,
// keys that share a hint slot, and clearing.
#include "gl_render_support.h"

#include "render/gl_hd_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gl_test::GlRendererTest;

// Bytes of one 64 x 64 image at 4 bytes a pixel, 16384. The tests state budgets and expected
// totals in this unit.
constexpr uint64_t kImageBytes = 64 * 64 * 4;

class GlHdCacheTest : public GlRendererTest {
protected:
    // Every image borrows the same pixel buffer, so only key and generation tell two of them
    // apart. The fixture must outlive any use of the returned struct.
    GlHdImage image(uint64_t key, uint64_t generation = 1)
    {
        return GlHdImage{pixels_.data(), 64, 64, 64 * 4, 16, 16, key, generation};
    }
    std::vector<uint8_t> pixels_ = std::vector<uint8_t>(kImageBytes, 0x80);
};

TEST_F(GlHdCacheTest, SecondRequestHitsTheSameTexture)
{
    // A budget of 1 GiB is far above 16384 bytes, so eviction plays no part here.
    const GLuint tex = hd_gl_cache_texture(image(7), 1ull << 30);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(hd_gl_cache_texture(image(7), 1ull << 30), tex);
    EXPECT_EQ(g_glhd.hits, 1u);
    EXPECT_EQ(g_glhd.misses, 1u);
    EXPECT_EQ(g_glhd.bytes, kImageBytes);
    // Asked for last, because this request would change the counts checked above.
    EXPECT_NE(hd_gl_cache_texture(image(7, 2), 1ull << 30), tex) << "a new generation is another image";
}

TEST_F(GlHdCacheTest, BudgetEvictsTheLeastRecentlyUsedTexture)
{
    // Room for exactly two images, so the third has to push one out.
    const uint64_t budget = 2 * kImageBytes;
    const GLuint a = hd_gl_cache_texture(image(1), budget);
    const GLuint b = hd_gl_cache_texture(image(2), budget);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(hd_gl_cache_texture(image(1), budget), a); // 1 is now the most recent
    ASSERT_NE(hd_gl_cache_texture(image(3), budget), 0u);
    EXPECT_EQ(g_glhd.evictions, 1u);
    EXPECT_EQ(g_glhd.bytes, budget);
    // A find result is a slot index from 0 up, or negative when the key is absent.
    EXPECT_GE(hd_gl_cache_find(1, 1), 0);
    EXPECT_LT(hd_gl_cache_find(2, 1), 0) << "the least recently used one went";
    EXPECT_GE(hd_gl_cache_find(3, 1), 0);
}

TEST_F(GlHdCacheTest, UnusableImagesAreNotCached)
{
    struct Case {
        const char *name;
        void (*spoil)(GlHdImage &);
    } cases[] = {
        {"no pixels", [](GlHdImage &i) { i.pixels = nullptr; }},
        {"no width", [](GlHdImage &i) { i.width = 0; }},
        {"no covered extent", [](GlHdImage &i) { i.extent_h = 0; }},
        {"padded rows", [](GlHdImage &i) { i.stride += 4; }},
        {"over the budget", [](GlHdImage &i) { i.height = 4097; }},
    };
    for (const Case &c : cases) {
        GlHdImage im = image(9);
        c.spoil(im);
        // The 1048576-byte budget equals 4096 rows of 256 bytes, so 4097 rows exceed it by one
        // row. The buffer holds only 64 rows, so that image must be refused before its pixels are
        // read.
        EXPECT_EQ(hd_gl_cache_texture(im, 1ull << 20), 0u) << c.name;
    }
    // The limit is global state, so it is put back for later tests; EXPECT rather than ASSERT lets
    // the restore run even on failure.
    const int saved = g_glr.gl_max_dim;
    g_glr.gl_max_dim = 32;
    EXPECT_EQ(hd_gl_cache_texture(image(9), 1ull << 30), 0u) << "beyond the GPU limit";
    g_glr.gl_max_dim = saved;
    EXPECT_EQ(g_glhd.bytes, 0u);
}

TEST_F(GlHdCacheTest, KeysSharingAHintSlotAreBothFound)
{
    // Searches upward from 101 for a second key that lands in the slot of key 100.
    const int h = hd_gl_hint_index(100, 1);
    uint64_t other = 101;
    while (hd_gl_hint_index(other, 1) != h)
        ++other;
    const GLuint a = hd_gl_cache_texture(image(100), 1ull << 30);
    const GLuint b = hd_gl_cache_texture(image(other), 1ull << 30);
    EXPECT_EQ(hd_gl_cache_texture(image(100), 1ull << 30), a);
    EXPECT_EQ(hd_gl_cache_texture(image(other), 1ull << 30), b);
    // The hint stores index + 1, and names the key requested last.
    EXPECT_EQ(g_glhd.hint[h], hd_gl_cache_find(other, 1) + 1) << "the scan re-points the hint";
}

TEST_F(GlHdCacheTest, ClearingEmptiesTheCache)
{
    ASSERT_NE(hd_gl_cache_texture(image(5), 1ull << 30), 0u);
    gl_renderer_clear_hd_texture_cache();
    EXPECT_EQ(g_glhd.bytes, 0u);
    EXPECT_LT(hd_gl_cache_find(5, 1), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
