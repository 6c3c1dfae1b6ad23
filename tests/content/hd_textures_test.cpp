// The texture-replacement session: opening roots of both pack formats, the
// switches and diagnostics, upload tracking and its bounds, the residency
// blob, replacement images of a numeric-PNG pack, and the composition of
// parts of the second format.
#include "duck_texture_fixture.h"
#include "hd_texture_pack_files.h"

#include "content/fmv_hd.h"
#include "content/hd_textures.h"
#include "content/hd_textures_internal.h"
#include "gpu/gpu_host_hooks.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The depth sits in bits 7 and 8, so 2 << 7 is 0x100. The low bits pick the page: the residency
// test ORs in 1 to read from column 64.
constexpr uint16_t kPage15 = 2 << 7; // 15-bit texels, page 0

// The session under test lives in the global g_hdt and works on vram_ through the pointer set in
// SetUp, so a word changed by a test is seen by the next call. Tests open the root first and track
// uploads afterwards, because a new root starts without uploads.
class HdTextureSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_vram(vram_.data());
    }
    void TearDown() override
    {
        // Both steps must come before vram_ is destroyed with the fixture, or the global state
        // would keep a dangling pointer.
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_vram(nullptr);
    }

    // 16 x 16 words of a pattern at (x, y); their CRC-32.
    uint32_t put_texture(int x, int y, uint16_t seed, int w = 16, int h = 16)
    {
        // Words are gathered row by row without the 1024-word stride, since the hash covers the
        // rectangle alone. Nothing wraps here, so x + w must stay within 1024.
        std::vector<uint16_t> words;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const uint16_t v = uint16_t(0x8000 | (seed * 977 + r * 33 + c));
                vram_[size_t(y + r) * 1024 + x + c] = v;
                words.push_back(v);
            }
        return hd_texture_crc32_words_le(words.data(), words.size());
    }

    // Returns "" on success. The prefix keeps a refusal non-empty even when its message is empty.
    std::string open(const fs::path &root, int replacements = 1, int dump = 0)
    {
        char message[256] = "x";
        if (gpu_hd_textures_configure(root.string().c_str(), replacements, dump, message, sizeof message) != 1)
            return std::string("refused: ") + message;
        return "";
    }

    static GpuHdTextureDiag diag()
    {
        GpuHdTextureDiag d{};
        gpu_hd_textures_get_diag(&d);
        return d;
    }

    // Both ends of the rectangle are inclusive, so the defaults ask for 16 x 16 texels. A result
    // of 1 leaves a lease in *im that the caller has to release.
    static int draw(GpuHdTextureImage *im, int u0 = 0, int u1 = 15, uint16_t page = kPage15, uint32_t window = 0)
    {
        const GpuHdUvRect rect{u0, 0, u1, 15};
        return gpu_hd_textures_acquire_draw(page, 0, 480, &rect, window, 0, im);
    }

    // Braces around the size would make a vector holding that one value, and a member initialiser
    // cannot use parentheses, hence the longer form.
    std::vector<uint16_t> vram_ = std::vector<uint16_t>(kHdVramWords);
    test_files::ScratchDir dir_;
};

TEST_F(HdTextureSession, RootsOpenAsTheirNamesAndFilesDecide)
{
    // With both switches off, an empty or null root is a valid way to have no session; either
    // switch makes a directory necessary.
    struct Case {
        const char *root;
        int replacements, dump;
        int result;
        const char *message;
    } cases[] = {
        {"", 0, 0, 1, ""},
        {nullptr, 0, 0, 1, ""},
        {"", 1, 0, 0, "Select an external texture-pack directory."},
        {"", 0, 1, 0, "Select an external texture-pack directory."},
    };
    for (const Case &c : cases) {
        // The old text shows that a success empties the message too.
        char message[64] = "old";
        EXPECT_EQ(gpu_hd_textures_configure(c.root, c.replacements, c.dump, message, sizeof message), c.result);
        EXPECT_STREQ(message, c.message);
        EXPECT_STREQ(diag().root, "") << "no session";
    }
    fs::create_directories(dir_ / "game-texture-replacements");
    EXPECT_NE(open(dir_ / "game-texture-replacements"), "") << "a numeric-PNG root without PNGs fails";
    EXPECT_STREQ(diag().root, "");
    fs::create_directories(dir_ / "game-Texture-Replacements");
    EXPECT_EQ(open(dir_ / "game-Texture-Replacements"), "") << "the capitalised suffix falls through";
    EXPECT_EQ(diag().format, 2u);

    fs::create_directories(dir_ / "pack" / "replacements");
    EXPECT_EQ(open(dir_ / "pack" / "replacements", 0, 0), "");
    EXPECT_TRUE(fs::is_directory(dir_ / "pack" / "dumps")) << "the sibling of replacements";
    EXPECT_FALSE(fs::exists(dir_ / "pack" / "replacements" / "dumps"));
    EXPECT_EQ(gpu_hd_textures_active(), 0) << "both switches off";
    // Closing a session also advances the generation, so an image stamped with the old number can
    // be told from a current one.
    const uint64_t generation = g_hdt.generation;
    EXPECT_EQ(gpu_hd_textures_configure("", 0, 0, nullptr, 0), 1);
    EXPECT_STREQ(diag().root, "");
    EXPECT_EQ(g_hdt.generation, generation + 1);

    // Sixteen bytes hold the 15 characters expected below and the terminator.
    char message[16];
    EXPECT_EQ(gpu_hd_textures_reload(message, sizeof message), 0);
    EXPECT_STREQ(message, "No texture-pack") << "cut to the buffer";
}

TEST_F(HdTextureSession, AFailedConfigureKeepsTheSessionThatWasThere)
{
    fs::create_directories(dir_ / "a");
    ASSERT_EQ(open(dir_ / "a"), "");
    // This suffix demands PNGs and there are none, so configure fails while session a is open. The
    // old session may be given up once the new one has opened, not before.
    fs::create_directories(dir_ / "b-texture-replacements");
    EXPECT_NE(open(dir_ / "b-texture-replacements"), "");
    EXPECT_EQ(std::string(diag().root), (dir_ / "a").string());
    GpuHdTextureDiag first = diag(), second = diag();
    EXPECT_EQ(first.diagnostic, second.diagnostic) << "an unchanged note is the same text";
}

TEST_F(HdTextureSession, ANumericPngReplacementCoversItsUploadAndSurvivesAReload)
{
    // The file name carries the CRC of these words, so the tracked upload must cover exactly this
    // rectangle to match.
    const uint32_t hash = put_texture(0, 0, 3);
    hd_pack_files::write_png(dir_ / "pack" / hd_pack_files::key_name(hash, 0), 64, 64, 9);
    ASSERT_EQ(open(dir_ / "pack"), "");
    EXPECT_EQ(diag().format, 1u);
    gpu_hd_textures_track_upload(0, 0, 16, 16);
    gpu_hd_textures_track_upload(0, 0, 16, 16);
    EXPECT_EQ(g_hdt.session->upload_rects.size(), 1u) << "the same upload is remembered once";

    GpuHdTextureImage im{};
    ASSERT_EQ(draw(&im), 1);
    EXPECT_EQ(im.kind, 1u) << "direct colour keys carry palette 0";
    // 64 pixels for 16 texels is a scale of 4, and the stride is in bytes: 64 * 4 = 256.
    EXPECT_EQ(im.width, 64u);
    EXPECT_EQ(im.stride, 256u);
    EXPECT_EQ(im.texel_width, 16u);
    EXPECT_EQ(im.texel_height, 16u);
    EXPECT_EQ(im.u, 0);
    EXPECT_EQ(im.key, uint64_t{hash} << 32);
    EXPECT_EQ(im.generation, g_hdt.generation);
    ASSERT_NE(im.pixels, nullptr);
    EXPECT_EQ(im.pixels[2], 9) << "the replacement's own pixels";
    gpu_hd_textures_release_image(&im);
    EXPECT_EQ(im.lease, nullptr);
    gpu_hd_textures_release_image(&im);

    char message[128];
    ASSERT_EQ(gpu_hd_textures_reload(message, sizeof message), 1) << message;
    ASSERT_EQ(draw(&im), 1) << "tracking kept by the reload";
    gpu_hd_textures_release_image(&im);

    // The copy holds the same PNG, so the miss comes from the missing uploads. The counters start
    // over too: the two earlier draws are not in them.
    fs::copy(dir_ / "pack", dir_ / "other", fs::copy_options::recursive);
    ASSERT_EQ(open(dir_ / "other"), "");
    EXPECT_EQ(draw(&im), 0) << "another root starts empty";
    const GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.draw_queries, 1u);
    EXPECT_EQ(d.matched_draws, 0u);
}

TEST_F(HdTextureSession, DrawQueriesApplyTheWindowAndRefuseBadBounds)
{
    // The texture covers columns 8..15. A draw over 0..15 includes all of it, yet fails because
    // its left half has no upload.
    const uint32_t hash = put_texture(8, 0, 5, 8, 16);
    hd_pack_files::write_png(dir_ / "pack" / hd_pack_files::key_name(hash, 0), 8, 16);
    ASSERT_EQ(open(dir_ / "pack"), "");
    gpu_hd_textures_track_upload(8, 0, 8, 16);
    GpuHdTextureImage im{};
    EXPECT_EQ(draw(&im, 0, 15), 0) << "columns 0..7 hold no upload";
    // Mask x 1 and offset x 1 map columns 0..15 into 8..15.
    ASSERT_EQ(draw(&im, 0, 15, kPage15, 1 | 1 << 10), 1);
    // The window above works in steps of 8 texels: u becomes (u & ~8) | 8, so 3 reads column 11
    // and 12 stays 12.
    EXPECT_EQ(im.u, 8) << "the upload starts at column 8";
    gpu_hd_textures_release_image(&im);
    EXPECT_EQ(draw(&im, 10, 5), 0);
    EXPECT_EQ(draw(&im, 0, 15, 3 << 7), 0) << "depth 3";
    // Refused draws count as queries too: a miss, a hit, the reversed bounds and depth 3.
    EXPECT_EQ(diag().draw_queries, 4u);
    const GpuHdUvRect rect{0, 0, 15, 15};
    gpu_hd_textures_observe_draw(3 << 7, 0, 0, &rect, 0, 0);
    EXPECT_EQ(diag().draw_queries, 4u) << "observation counts nothing while dumping is off";
}

TEST_F(HdTextureSession, UploadRectsKeepTheNewestAndBigInvalidationsResetEverything)
{
    // One word is the whole texture. Copies of it in the even columns let 257 separate uploads
    // match the same PNG.
    const uint32_t hash = put_texture(0, 0, 1, 1, 1);
    for (int i = 1; i <= 300; ++i)
        vram_[size_t(i / 512) * 1024 + i % 512 * 2] = vram_[0];
    hd_pack_files::write_png(dir_ / "pack" / hd_pack_files::key_name(hash, 0), 4, 4);
    ASSERT_EQ(open(dir_ / "pack", 1), "");
    // The uploads lie at x = 0, 2, ..., 512, one more than the list holds, so x = 0 drops out and
    // 2 becomes the front.
    for (int i = 0; i < 257; ++i)
        gpu_hd_textures_track_upload(i % 512 * 2, i / 512, 1, 1);
    const std::vector<HdUploadRect> &rects = g_hdt.session->upload_rects;
    ASSERT_EQ(rects.size(), 256u);
    EXPECT_EQ(rects.front().x, 2) << "the oldest trimmed";

    HdTexturePack *pack = g_hdt.session->hd_pack.get();
    gpu_hd_textures_invalidate(0, 0, 1024, 512);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u);
    // Tracked again so that the next invalidation has something to remove; this rectangle is
    // already in the list.
    gpu_hd_textures_track_upload(2, 0, 1, 1);
    gpu_hd_textures_invalidate(0, 0, 1025, 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u) << "width 1025 resets";
    EXPECT_EQ(rects.size(), 256u) << "a reset keeps the list";

    // The list and the pack's tracking are separate: invalidation emptied the tracking, and
    // restage replays the list against VRAM, whose words have not changed.
    gpu_hd_textures_restage();
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 256u) << "rebuilt from the list";
    gpu_hd_textures_end_copy();
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 256u) << "an end without a begin does nothing";
}

TEST_F(HdTextureSession, AnUploadPastTheLastColumnIsReadWrappedAndKeptAtItsMaskedOrigin)
{
    std::vector<uint16_t> words;
    // The eight words fill columns 1020..1023 and go on at 0..3 of the same row, not the next one.
    for (int c = 0; c < 8; ++c) {
        words.push_back(uint16_t(0x4000 + c * 3));
        vram_[(1020 + c) & 1023] = words.back();
    }
    const uint32_t hash = hd_texture_crc32_words_le(words.data(), words.size());
    hd_pack_files::write_png(dir_ / "pack" / hd_pack_files::key_name(hash, 0), 8, 4);
    ASSERT_EQ(open(dir_ / "pack"), "");
    // 2044 & 1023 is 1020 and 512 & 511 is 0. The width stays 8, so a kept rectangle may reach
    // past column 1023 and its readers have to wrap.
    gpu_hd_textures_track_upload(1020 + 1024, 512, 8, 1);
    ASSERT_EQ(g_hdt.session->upload_rects.size(), 1u) << "the wrapped words are the texture's";
    EXPECT_EQ(g_hdt.session->upload_rects[0], (HdUploadRect{1020, 0, 8, 1}));
}

TEST_F(HdTextureSession, TheResidencyBlobComesBackOnlyForTheSamePackAndVram)
{
    uint8_t *blob = nullptr;
    // A non-zero start shows that a failed save sets the size to 0.
    uint64_t size = 7;
    EXPECT_EQ(gpu_hd_textures_residency_save(&blob, &size), 0) << "no session";
    EXPECT_EQ(size, 0u);
    const uint32_t hash = put_texture(64, 0, 7);
    hd_pack_files::write_png(dir_ / "pack" / hd_pack_files::key_name(hash, 0), 16, 16);
    ASSERT_EQ(open(dir_ / "pack"), "");
    gpu_hd_textures_track_upload(64, 0, 16, 16);
    ASSERT_EQ(gpu_hd_textures_residency_save(&blob, &size), 1);
    ASSERT_GT(size, 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(blob), 4), "PHDR");
    HdTexturePack *pack = g_hdt.session->hd_pack.get();

    // With tracking emptied first, the count can show both that the refusals change nothing and
    // that the last load brings the upload back.
    gpu_hd_textures_reset_tracking();
    EXPECT_EQ(gpu_hd_textures_residency_load(blob, 16), 0) << "an empty tracking state does not pass";
    // Each case changes one byte of a fresh copy, which keeps blob intact for the final load.
    std::vector<uint8_t> wrong(blob, blob + size);
    wrong[4] = 3;
    EXPECT_EQ(gpu_hd_textures_residency_load(wrong.data(), wrong.size()), 0) << "version";
    wrong = std::vector<uint8_t>(blob, blob + size);
    wrong[12] ^= 1;
    EXPECT_EQ(gpu_hd_textures_residency_load(wrong.data(), wrong.size()), 0) << "another pack";
    // Column 1000 is outside the upload at 64..79, so the check covers VRAM beyond the tracked
    // rectangles. The second XOR restores the word.
    vram_[1000] ^= 1;
    EXPECT_EQ(gpu_hd_textures_residency_load(blob, size), 0) << "one word of VRAM differs";
    vram_[1000] ^= 1;
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u) << "nothing changed by refusals";
    EXPECT_EQ(gpu_hd_textures_residency_load(blob, size), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 1u);
    GpuHdTextureImage im{};
    const GpuHdUvRect rect{0, 0, 15, 15};
    // Page 1 starts at column 64, so u = 0..15 reads the upload's columns 64..79.
    EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage15 | 1, 0, 0, &rect, 0, 0, &im), 1);
    gpu_hd_textures_release_image(&im);
    // The caller owns the saved blob and has to free it.
    std::free(blob);
}

TEST_F(HdTextureSession, TurningDumpingOffWhenTheFlushFailsKeepsTheSwitch)
{
    fs::create_directories(dir_ / "pack");
    ASSERT_EQ(open(dir_ / "pack", 0, 1), "");
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            vram_[size_t(r) * 1024 + c] = uint16_t(r * 64 + c * 7 + 1);
    gpu_hd_textures_track_upload(0, 0, 64, 64);
    // A file where the dumps folder was: no dump can be written.
    fs::remove_all(dir_ / "pack" / "dumps");
    test_files::write_text(dir_ / "pack" / "dumps", "");
    const GpuHdUvRect rect{0, 0, 63, 15};
    gpu_hd_textures_observe_draw(0, 0, 480, &rect, 0, 0);
    EXPECT_EQ(diag().draw_queries, 1u);
    // Switching off flushes first, and a failed flush refuses the change. The two readings then
    // differ: dump_enabled() still says 1, while diag().dump says 0.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1) << "the switch stays on";
    const GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.dump, 0u) << "a failed flush";
    EXPECT_NE(std::string(d.diagnostic).find("cannot create texture dump directory"), std::string::npos)
        << d.diagnostic;
    // The switch is still on, so the unchanged count shows that the failure itself stops
    // observation.
    gpu_hd_textures_observe_draw(0, 0, 480, &rect, 0, 0);
    EXPECT_EQ(diag().draw_queries, 1u) << "no observation after a failure";
}

// ---- Composition ----

using duck_fixture::upload_key;

class HdTextureComposition : public HdTextureSession {
protected:
    // Two parts of the second format over the halves of a 16 x 16 upload
    // at (0, 0), decoded at scale 2 with blue 40 (left) and 200 (right).
    void make_pack()
    {
        // The returned CRC is not needed, since this format's names are built from
        // duck_texture_hash_rect over the same words.
        put_texture(0, 0, 4);
        const uint64_t h =
            duck_texture_hash_rect(vram_.data(), vram_.size(), 0, 0, 16, 16);
        for (int half = 0; half < 2; ++half) {
            const DuckTextureKey key =
                upload_key(DUCK_TEXTURE_C16, h, 0, 16, 16, uint16_t(half * 8), 0, 8, 16);
            char name[kDuckTextureNameMax];
            // A failed ASSERT leaves just this helper, which must return void for it; the calling
            // test goes on.
            ASSERT_EQ(duck_texture_format_name(&key, name, sizeof name), 1);
            hd_pack_files::write_png(dir_ / "pack" / "replacements" / (std::string(name) + ".png"), 16, 32,
                                     half ? 200 : 40);
        }
        ASSERT_EQ(open(dir_ / "pack"), "");
        gpu_hd_textures_track_upload(0, 0, 16, 16);
    }
};

TEST_F(HdTextureComposition, TwoHalvesMakeOneImageBuiltOnceThenFound)
{
    make_pack();
    GpuHdTextureImage im{};
    ASSERT_EQ(draw(&im), 1);
    EXPECT_EQ(im.kind, 4u);
    EXPECT_EQ(im.width, 32u);
    EXPECT_EQ(im.height, 32u);
    EXPECT_EQ(im.texel_width, 16u);
    EXPECT_NE(im.key >> 63, 0u);
    ASSERT_NE(im.pixels, nullptr);
    EXPECT_EQ(im.pixels[2], 40) << "left half";
    EXPECT_EQ(im.pixels[31 * 4 + 2], 200) << "right half";
    EXPECT_EQ(im.pixels[3], 255);
    const uint64_t key = im.key;
    // The first image is still leased here. The second draw finds it in the cache and takes a
    // lease of its own, so both are released, and the 1024 pixels are counted once.
    GpuHdTextureImage again{};
    ASSERT_EQ(draw(&again), 1);
    EXPECT_EQ(again.key, key);
    gpu_hd_textures_release_image(&im);
    gpu_hd_textures_release_image(&again);
    const GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.composition_builds, 1u);
    EXPECT_EQ(d.composition_hits, 1u);
    EXPECT_EQ(d.composition_pixels, 32u * 32u);
}

TEST_F(HdTextureComposition, AnImageOutlivesTheCacheThatHeldIt)
{
    make_pack();
    GpuHdTextureImage im{};
    ASSERT_EQ(draw(&im), 1);
    // A width above 1024 resets everything, including the composition cache.
    gpu_hd_textures_invalidate(0, 0, 2048, 1);
    EXPECT_TRUE(g_hdt.session->compositions.empty());
    // The image shares ownership of its pixels, so reading and releasing it has to work without a
    // session.
    gpu_hd_textures_shutdown();
    EXPECT_EQ(im.pixels[2], 40) << "the lease keeps the pixels";
    gpu_hd_textures_release_image(&im);
}

TEST_F(HdTextureComposition, ABaseTexelIsTheGamesColour)
{
    make_pack();
    // Only the left part decoded: the right half shows VRAM.
    HdSession &s = *g_hdt.session;
    DuckTextureMatch parts[64];
    uint64_t count = 0;
    HdTextureDrawQuery q{0, 0, 2, 0, 15, 0, 15, 0, 480, vram_.data(), vram_.size()};
    ASSERT_EQ(duck_texture_pack_match_parts(s.duck_pack.get(), &q, 0, parts, 64, &count), 1);
    ASSERT_EQ(count, 2u);
    // The words change after matching, so both parts are still found. Columns 8 and 9 are the
    // first of the right half and land on pixels 16 and 18 at scale 2.
    vram_[8] = 0x8000;
    vram_[9] = 0;
    HdDecodedParts decoded;
    // Part 1 stays empty in decoded, so parts_mask has bit 0 alone.
    ASSERT_EQ(duck_texture_pack_acquire_decoded(s.duck_pack.get(), parts[0].id, &decoded.parts[0]), 1);
    // The buffer starts uninitialised and goes to the signature call first, then to hd_compose;
    // keep that order.
    uint16_t palette[256];
    auto sig = hd_composition_signature(s.duck_pack.get(), q, parts, count, palette);
    auto c = hd_compose(s, q, parts, decoded, count, sig, palette);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->parts_mask, 1u);
    const uint8_t *black = &c->pixels[16 * 4], *clear = &c->pixels[18 * 4];
    EXPECT_EQ(black[0] | black[1] | black[2], 0);
    EXPECT_EQ(black[3], 128) << "0x8000";
    EXPECT_EQ(clear[3], 0) << "0x0000";
}

TEST_F(HdTextureComposition, ADrawCrossingTheVramEdgeIsNotComposed)
{
    make_pack();
    HdSession &s = *g_hdt.session;
    // An 8-bit draw on the last page: column 127 is word 1023, 128 beyond it.
    for (const int u_max : {127, 128}) {
        // Two 8-bit texels share a word: 960 + 127 / 2 is 1023, while 960 + 128 / 2 is 1024. A
        // null result here cannot come from a missing part, as none are given.
        HdTextureDrawQuery q{960, 0, 1, 0, uint8_t(u_max), 0, 3, 0, 480, vram_.data(), vram_.size()};
        HdDecodedParts none;
        uint16_t palette[256];
        auto sig = hd_composition_signature(s.duck_pack.get(), q, nullptr, 0, palette);
        EXPECT_EQ(hd_compose(s, q, nullptr, none, 0, sig, palette) != nullptr, u_max == 127) << u_max;
    }
}

TEST_F(HdTextureComposition, AFullCacheDropsTheLeastRecentlyUsed)
{
    make_pack();
    HdSession &s = *g_hdt.session;
    for (int i = 0; i < 256; ++i) {
        auto c = std::make_shared<HdComposition>();
        c->signature = {uint64_t(i)};
        // Entry 5 is the oldest but sits neither first nor last, so dropping by position would
        // fail the test.
        c->last_use = i == 5 ? 0 : 100 + i;
        s.compositions.push_back(c);
    }
    // The clock must stand above 355, the newest use planted here, or the image built by the draw
    // could look older than these entries.
    s.use_clock = 1000;
    GpuHdTextureImage im{};
    ASSERT_EQ(draw(&im), 1);
    EXPECT_EQ(s.compositions.size(), 256u);
    // The braces make a vector with the single element 5, not five zeros.
    for (const auto &c : s.compositions)
        EXPECT_NE(c->signature, std::vector<uint64_t>{5}) << "the oldest went first";
    gpu_hd_textures_release_image(&im);
}

TEST(HdMovies, NothingIsOpenOrMatched)
{
    char text[512];
    const int n = gpu_fmv_hd_debug_json(text, sizeof text);
    EXPECT_EQ(n, static_cast<int>(std::string(text).size()));
    // rfind from position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(std::string(text).rfind("\"init\":0,\"enabled\":0,\"movies\":0,", 0), 0u);
    EXPECT_GT(gpu_fmv_hd_debug_json(nullptr, 0), 0) << "a null buffer measures";
}

// Frame generation's replayed draws hold dumping off through the GPU's host
// hooks, which start-up wires to the texture packs.
TEST(HdTextureWiring, TheGpuHooksHoldDumpingOffForReplayedDraws)
{
    // Calling through the hook table tests the wiring and not just the flag. The flag is part of
    // g_hdt itself, so no session has to be open.
    g_gpu_host.hd_suppress_dumps(1);
    EXPECT_TRUE(g_hdt.dumps_suppressed);
    g_gpu_host.hd_suppress_dumps(0);
    EXPECT_FALSE(g_hdt.dumps_suppressed);
}

} // namespace
