// The numeric-PNG pack's draw matcher: the upload that holds all a draw
// samples, its palette's key before the any-palette one, the source
// position of the first texel, the answers for areas cut, split or held
// twice, and a random run of uploads, writes and draws against a model of
// VRAM.
#include "hd_texture_pack_files.h"
#include "hd_texture_tracking_check.h"

#include "content/hd_texture_pack_internal.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hd_pack_files::key_name;
using hd_pack_files::write_empty;

// Bits 0 to 3 of a texpage count 64-word columns, so 640 gives 10; bit 4 picks row 0 or 256, and
// bits 7 and 8 hold the depth, here 0 with four texels to a word.
constexpr uint32_t kTexpage4Bit640 = 640 / 64; // depth 0, page x 640
constexpr uint32_t kClutX = 0, kClutY = 480;

// Each test opens a pack of empty files named by key, tracks uploads made from a seed, and then
// asks which upload a draw samples. Nothing is decoded: the names alone make the index.
class HdTextureMatching : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (size_t i = 0; i < 16; ++i)
            vram_[kClutY * 1024 + kClutX + i] = uint16_t(0x7C00 + i * 3);
        // The palette hash, and the hash of a 16 x 64 word upload with seed 1, which is 64 x 64
        // texels at four bits. Tests name files by them before the upload is made.
        palette_ = hd_texture_hash_clut(vram_.data(), vram_.size(), kClutX, kClutY, 0);
        texture_ = hd_texture_crc32_words_le(words(16 * 64, 1).data(), 16 * 64);
    }

    // The same count and seed give the same words each time, so a hash worked out here equals the
    // one upload() reports. Sums wrap at 65536; seed 1 starts 977, 990, 1003.
    static std::vector<uint16_t> words(size_t n, uint16_t seed)
    {
        std::vector<uint16_t> w(n);
        for (size_t i = 0; i < n; ++i)
            w[i] = uint16_t(seed * 977u + i * 13u);
        return w;
    }

    // Adds the names to the folder and opens it again. Files of an earlier open() stay, but the
    // new pack has tracked nothing, so uploads have to be repeated after each call.
    void open(std::initializer_list<std::string> names)
    {
        for (const std::string &name : names)
            write_empty(dir_ / name);
        pack_ = std::make_unique<hd_pack_files::OpenPack>(dir_.path());
        ASSERT_NE(pack(), nullptr) << pack_->error();
    }

    HdTexturePack *pack() const { return pack_->get(); }

    uint32_t upload(int32_t x, int32_t y, uint32_t w, uint32_t h, uint16_t seed)
    {
        const std::vector<uint16_t> data = words(size_t(w) * h, seed);
        uint32_t hash = 0;
        EXPECT_EQ(hd_texture_pack_track_upload(pack(), x, y, w, h, data.data(), data.size(), &hash), 1);
        return hash;
    }

    // Answers 1 with a filled record for a match, 0 for none, 2 for an ambiguous one and -1 for an
    // invalid query.
    int match(uint32_t texpage, uint32_t u0, uint32_t u1, uint32_t v0, uint32_t v1, HdTextureMatch *out)
    {
        return hd_texture_pack_match_draw(pack(), texpage, kClutX, kClutY, u0, u1, v0, v1, vram_.data(),
                                          vram_.size(), out);
    }

    // Uploads go to the tracker only and leave this array alone, so the palette that the matcher
    // hashes from it stays the same through a test.
    std::vector<uint16_t> vram_ = std::vector<uint16_t>(1024 * 512, 0);
    uint32_t palette_ = 0, texture_ = 0;
    test_files::ScratchDir dir_;
    std::unique_ptr<hd_pack_files::OpenPack> pack_;
};

TEST_F(HdTextureMatching, AFourBitDrawFindsItsUploadAndPalette)
{
    open({key_name(texture_, palette_)});
    EXPECT_EQ(upload(640, 0, 16, 64, 1), texture_);
    HdTextureMatch m{};
    ASSERT_EQ(match(kTexpage4Bit640, 0, 63, 0, 63, &m), 1);
    EXPECT_EQ(m.texture_hash, texture_);
    EXPECT_EQ(m.palette_hash, palette_);
    EXPECT_EQ(fs::path(m.path), dir_ / key_name(texture_, palette_));
    EXPECT_STREQ(m.text, "");
    EXPECT_EQ(m.serial, 1u);
    EXPECT_EQ(m.upload_w, 16u);
    EXPECT_EQ(m.upload_h, 64u);
    EXPECT_EQ(m.src_x, 0u);
    EXPECT_EQ(m.src_y, 0u);
    ASSERT_EQ(match(kTexpage4Bit640, 8, 63, 5, 63, &m), 1);
    EXPECT_EQ(m.src_x, 2u) << "four texels a word";
    EXPECT_EQ(m.src_y, 5u);
    EXPECT_EQ(match(kTexpage4Bit640, 0, 64, 0, 63, &m), 0) << "texels 64-67 lie beyond the upload";
    EXPECT_EQ(m.path, nullptr) << "a miss leaves the record zero";
}

TEST_F(HdTextureMatching, ThePalettesOwnKeyWinsOverTheAnyPaletteKey)
{
    open({key_name(texture_, HD_TEXTURE_ANY_PALETTE)});
    upload(640, 0, 16, 64, 1);
    HdTextureMatch m{};
    ASSERT_EQ(match(kTexpage4Bit640, 0, 63, 0, 63, &m), 1);
    EXPECT_EQ(m.palette_hash, HD_TEXTURE_ANY_PALETTE);

    open({key_name(texture_, palette_)});
    upload(640, 0, 16, 64, 1);
    ASSERT_EQ(match(kTexpage4Bit640, 0, 63, 0, 63, &m), 1);
    EXPECT_EQ(m.palette_hash, palette_);
}

TEST_F(HdTextureMatching, AnOverwrittenRowSpoilsOnlyTheDrawsThatSampleIt)
{
    open({key_name(texture_, palette_)});
    upload(640, 0, 16, 64, 1);
    // A single row with other content takes row 40 away from the first upload; the rows on either
    // side still belong to it and keep their positions, so row 41 still reports src_y 41.
    upload(640, 40, 16, 1, 9);
    HdTextureMatch m{};
    EXPECT_EQ(match(kTexpage4Bit640, 0, 63, 0, 63, &m), 0);
    EXPECT_EQ(match(kTexpage4Bit640, 0, 63, 30, 45, &m), 0);
    ASSERT_EQ(match(kTexpage4Bit640, 0, 63, 41, 63, &m), 1);
    EXPECT_EQ(m.src_y, 41u);
    EXPECT_EQ(match(kTexpage4Bit640, 0, 63, 0, 39, &m), 1);
}

TEST_F(HdTextureMatching, ADrawOverTwoUploadsMatchesNeither)
{
    // Each half is 8 words, or 32 texels, wide: u 0 to 63 takes words from both, u 32 to 63 only
    // words 648 to 655 of the right one.
    const uint32_t left = hd_texture_crc32_words_le(words(8 * 64, 1).data(), 8 * 64);
    const uint32_t right = hd_texture_crc32_words_le(words(8 * 64, 2).data(), 8 * 64);
    open({key_name(left, palette_), key_name(right, palette_)});
    upload(640, 0, 8, 64, 1);
    upload(648, 0, 8, 64, 2);
    HdTextureMatch m{};
    EXPECT_EQ(match(kTexpage4Bit640, 0, 63, 0, 63, &m), 0);
    ASSERT_EQ(match(kTexpage4Bit640, 32, 63, 0, 63, &m), 1);
    EXPECT_EQ(m.texture_hash, right);
}

TEST_F(HdTextureMatching, AnAmbiguousKeyOrTwoHoldingUploadsAnswerTwo)
{
    const std::string name = key_name(texture_, palette_);
    open({name, name.substr(0, name.size() - 3) + "PNG"}); // the same key
    upload(640, 0, 16, 64, 1);
    HdTextureMatch m{};
    m.serial = 5;
    EXPECT_EQ(match(kTexpage4Bit640, 0, 63, 0, 63, &m), 2);
    EXPECT_EQ(m.serial, 0u);

    // A loaded state may hold two uploads over the same words.
    fs::remove_all(dir_.path());
    // The folder was emptied, so one file carries the key again and the 2 below can only come from
    // the uploads.
    open({key_name(texture_, palette_)});
    upload(640, 0, 16, 64, 1);
    // Tracked straight at x 640, the second upload would take the words away from the first. It is
    // tracked at 0 and moved by hand instead: fragment and bounds together, then the index rebuilt
    // so that the query finds it there.
    upload(0, 0, 16, 64, 1);
    pack()->uploads[1].fragments[0].x = 640;
    pack()->uploads[1].bounds.x = 640;
    hdtex::upload_index_rebuild(*pack());
    EXPECT_EQ(match(kTexpage4Bit640, 0, 63, 0, 63, &m), 2);
}

TEST_F(HdTextureMatching, DirectColourDrawsTakeOnlyPaletteZero)
{
    const uint32_t texpage = (2u << 7) | (512 / 64);
    const uint32_t hash = hd_texture_crc32_words_le(words(64 * 32, 3).data(), 64 * 32);
    open({key_name(hash, HD_TEXTURE_ANY_PALETTE)});
    upload(512, 0, 64, 32, 3);
    HdTextureMatch m{};
    EXPECT_EQ(match(texpage, 0, 63, 0, 31, &m), 0) << "no any-palette key for direct colour";

    open({key_name(hash, 0)});
    upload(512, 0, 64, 32, 3);
    ASSERT_EQ(match(texpage, 10, 20, 3, 9, &m), 1);
    EXPECT_EQ(m.palette_hash, 0u);
    EXPECT_EQ(m.src_x, 10u);
    EXPECT_EQ(m.src_y, 3u);
}

TEST_F(HdTextureMatching, AURangeThatWrapsSamplesBothEndsOfThePage)
{
    const uint32_t texpage = (2u << 7) | (256 / 64);
    const uint32_t whole = hd_texture_crc32_words_le(words(256 * 8, 4).data(), 256 * 8);
    const uint32_t tail = hd_texture_crc32_words_le(words(6 * 8, 5).data(), 6 * 8);
    open({key_name(whole, 0), key_name(tail, 0)});
    upload(256, 0, 256, 8, 4);
    HdTextureMatch m{};
    // u runs 250 to 255 and then 0 to 5. src_x is where the first texel lies, 250, not the lowest
    // column touched.
    ASSERT_EQ(match(texpage, 250, 5, 0, 7, &m), 1);
    EXPECT_EQ(m.texture_hash, whole);
    EXPECT_EQ(m.src_x, 250u);
    // Words 506 to 511 now belong to a newer upload, so the wrapped range spans two owners while
    // 250 to 255 has one.
    upload(256 + 250, 0, 6, 8, 5);
    EXPECT_EQ(match(texpage, 250, 5, 0, 7, &m), 0) << "texels 0-5 are not the tail's";
    EXPECT_EQ(match(texpage, 250, 255, 0, 7, &m), 1);
    EXPECT_EQ(m.texture_hash, tail);
}

TEST_F(HdTextureMatching, InvalidQueriesAnswerMinusOne)
{
    open({key_name(texture_, palette_)});
    upload(640, 0, 16, 64, 1);
    HdTextureMatch m{};
    m.serial = 3;
    EXPECT_EQ(match(kTexpage4Bit640 | 3u << 7, 0, 63, 0, 63, &m), -1);
    EXPECT_EQ(m.serial, 0u);
    EXPECT_EQ(hd_texture_pack_match_draw(pack(), kTexpage4Bit640, 0, 0, 0, 63, 0, 63, nullptr, vram_.size(), &m), -1);
    EXPECT_EQ(hd_texture_pack_match_draw(pack(), kTexpage4Bit640, 0, 0, 0, 63, 0, 63, vram_.data(),
                                         vram_.size() - 1, &m),
              -1);
    EXPECT_EQ(hd_texture_pack_match(pack(), nullptr, &m), -1);
    HdTextureDrawQuery q{640, 0, 3, 0, 63, 0, 63, 0, 0, vram_.data(), vram_.size()};
    EXPECT_EQ(hd_texture_pack_match(pack(), &q, &m), -1);
    // The query is valid from here on, so the null pack alone causes the -1, and the last call
    // shows that the record may be null.
    q.depth = 0;
    q.clut_y = kClutY;
    EXPECT_EQ(hd_texture_pack_match(nullptr, &q, &m), -1);
    EXPECT_EQ(hd_texture_pack_match(pack(), &q, nullptr), 1);
}

// Random uploads of a few shapes (some named by the pack), writes, resets
// and draws: after each step the tracking keeps its invariants and each
// draw's answer is the model's: the one upload that owns every word the
// draw samples, when the pack names it.
TEST_F(HdTextureMatching, RandomUploadsWritesAndDrawsAgreeWithTheModel)
{
    struct Shape {
        uint32_t w, h;
        uint32_t hash;
        bool named;
    };
    std::vector<Shape> shapes = {{64, 64, 0, true}, {32, 128, 0, true}, {256, 16, 0, true},
                                 {16, 16, 0, false}, {100, 40, 0, true}, {8, 200, 0, false}};
    std::vector<std::string> names;
    for (size_t i = 0; i < shapes.size(); ++i) {
        Shape &s = shapes[i];
        s.hash = hd_texture_crc32_words_le(words(s.w * s.h, uint16_t(i + 1)).data(), s.w * s.h);
        if (s.named) {
            // Palette 0 serves direct-colour draws and the any-palette key the two palette depths,
            // so a named shape can match at each depth drawn.
            names.push_back(key_name(s.hash, 0));
            names.push_back(key_name(s.hash, HD_TEXTURE_ANY_PALETTE));
        }
    }
    for (const std::string &name : names)
        write_empty(dir_ / name);
    open({});

    std::mt19937 random(99);
    hd_texture_check::VramModel model;
    // The serial of the upload that last covered each word; 0 means none, or a write since.
    // shape_of and origin are indexed by serial, with slot 0 standing for no upload.
    std::vector<uint64_t> owner(1024 * 512, 0);
    std::vector<const Shape *> shape_of(1, nullptr);
    std::vector<std::pair<uint32_t, uint32_t>> origin(1);
    int matched = 0;
    for (int step = 0; step < 300; ++step) {
        // Kinds 0 and 1 upload, 2 writes, and 3 changes nothing, so that step only draws.
        const int kind = int(random() % 4);
        const int32_t x = int32_t(random() % 1024), y = int32_t(random() % 512);
        if (kind < 2) {
            const size_t i = random() % shapes.size();
            upload(x, y, shapes[i].w, shapes[i].h, uint16_t(i + 1));
            const uint64_t serial = pack()->uploads.back().serial;
            model.upload(serial, x, y, shapes[i].w, shapes[i].h);
            shape_of.resize(serial + 1);
            origin.resize(serial + 1);
            shape_of[serial] = &shapes[i];
            origin[serial] = {uint32_t(x), uint32_t(y)};
            for (uint32_t j = 0; j < shapes[i].h; ++j)
                for (uint32_t k = 0; k < shapes[i].w; ++k)
                    owner[((y + j) & 511) * 1024 + ((x + k) & 1023)] = serial;
        } else if (kind == 2) {
            const uint32_t w = 1 + random() % 40, h = 1 + random() % 40;
            hd_texture_pack_invalidate(pack(), uint32_t(x), uint32_t(y), w, h);
            model.write(uint32_t(x), uint32_t(y), w, h);
            for (uint32_t j = 0; j < h; ++j)
                for (uint32_t k = 0; k < w; ++k)
                    owner[((y + j) & 511) * 1024 + ((x + k) & 1023)] = 0;
        }
        hd_texture_check::expect_consistent(*pack());
        model.expect_matches(*pack());

        for (int draw = 0; draw < 8; ++draw) {
            const uint32_t depth = random() % 3, shift = depth == 0 ? 2 : depth == 1 ? 1 : 0;
            const uint32_t texpage = depth << 7 | (random() % 32);
            const uint32_t u0 = random() % 256, v0 = random() % 256;
            // About seven in eight ranges run upward for at most 64 texels and stop at 255; the
            // rest take a free end that may lie before the start, which makes them wrap.
            const uint32_t u1 = random() % 8 ? std::min(255u, u0 + uint32_t(random() % 64)) : random() % 256;
            const uint32_t v1 = random() % 8 ? std::min(255u, v0 + uint32_t(random() % 64)) : random() % 256;
            // The model's answer: one owner of every sampled word, named by the pack.
            const uint32_t page_x = (texpage & 15) * 64, page_y = (texpage >> 4 & 1) * 256;
            // All ones means that nothing was sampled yet. The first owner replaces it, and one
            // differing owner turns it to 0, which then stays: no later owner brings it back.
            uint64_t one = ~0ull;
            const auto sample = [&](uint32_t u, uint32_t v) {
                const uint64_t o = owner[((page_y + v) & 511) * 1024 + ((page_x + (u >> shift)) & 1023)];
                one = one == ~0ull || one == o ? o : 0;
            };
            // The end is tested after the sample, so it is included, and equal ends sample one
            // texel; a test at the top could not tell a wrapped range such as 250 to 5 from an
            // empty one.
            for (uint32_t v = v0;; v = (v + 1) & 255) {
                for (uint32_t u = u0;; u = (u + 1) & 255) {
                    sample(u, v);
                    if (u == u1)
                        break;
                }
                if (v == v1)
                    break;
            }
            // Slot 0 of shape_of is null, so the check for 0 has to come first.
            const bool want = one != 0 && shape_of[one]->named;
            HdTextureMatch m{};
            const int got = match(texpage, u0, u1, v0, v1, &m);
            ASSERT_EQ(got, want ? 1 : 0) << "step " << step << " page " << texpage << " u " << u0 << "-" << u1
                                         << " v " << v0 << "-" << v1;
            if (!want)
                continue;
            ++matched;
            EXPECT_EQ(m.serial, one);
            EXPECT_EQ(m.texture_hash, shape_of[one]->hash);
            // No file carries the hash of the actual palette, so palette depths fall back to the
            // any-palette key.
            EXPECT_EQ(m.palette_hash, depth == 2 ? 0u : HD_TEXTURE_ANY_PALETTE);
            EXPECT_EQ((origin[one].first + m.src_x) & 1023, (page_x + (u0 >> shift)) & 1023);
            EXPECT_EQ((origin[one].second + m.src_y) & 511, (page_y + v0) & 511);
        }
        if (HasFailure())
            FAIL() << "at step " << step;
    }
    EXPECT_GT(matched, 20) << "the run should match some draws";
}

} // namespace
