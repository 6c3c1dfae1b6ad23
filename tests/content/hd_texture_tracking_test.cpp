// The numeric-PNG pack's upload tracking: wrapping uploads split in VRAM,
// uploads cut by later writes into fragments that remember where they lie
// in the whole upload, the cell index, the uploads listed at a word, and a
// random run of uploads and writes checked against a model of VRAM.
#include "hd_texture_pack_files.h"
#include "hd_texture_tracking_check.h"

#include "content/hd_texture_pack_internal.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using hdtex::Fragment;
using hdtex::Upload;

bool same(const Fragment &a, const Fragment &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.src_x == b.src_x && a.src_y == b.src_y;
}

std::string text(const Fragment &f)
{
    return "{" + std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.w) + "x" +
           std::to_string(f.h) + " src " + std::to_string(f.src_x) + "," + std::to_string(f.src_y) + "}";
}

void expect_fragments(const Upload &upload, const std::vector<Fragment> &want)
{
    ASSERT_EQ(upload.fragments.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(same(upload.fragments[i], want[i])) << i << ": " << text(upload.fragments[i]);
}

class HdTextureTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        hd_pack_files::write_empty(dir_ / "1-2.png");
        pack_ = std::make_unique<hd_pack_files::OpenPack>(dir_.path());
        ASSERT_NE(pack(), nullptr) << pack_->error();
    }

    HdTexturePack *pack() const { return pack_->get(); }

    // An upload of w x h words of a pattern; its hash.
    uint32_t upload(int32_t x, int32_t y, uint32_t w, uint32_t h, uint16_t seed = 1)
    {
        std::vector<uint16_t> words(size_t(w) * h);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = uint16_t(seed * 40503u + i * 7);
        uint32_t hash = 0;
        EXPECT_EQ(hd_texture_pack_track_upload(pack(), x, y, w, h, words.data(), words.size(), &hash), 1);
        EXPECT_EQ(hash, hd_texture_crc32_words_le(words.data(), words.size()));
        return hash;
    }

    // Saves the tracking and loads it back with the uploads in reverse order.
    void reload_reversed()
    {
        uint8_t *data = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(hd_texture_pack_tracking_state_save(pack(), &data, &size), 1);
        const std::vector<uint8_t> blob(data, data + size);
        std::free(data);
        std::vector<std::vector<uint8_t>> records;
        for (size_t at = 24; at + 20 <= blob.size();) {
            const uint32_t fragments = uint32_t(blob[at + 16] | blob[at + 17] << 8 | blob[at + 18] << 16 |
                                                uint32_t(blob[at + 19]) << 24);
            const size_t end = at + 20 + size_t(fragments) * 12;
            records.emplace_back(blob.begin() + std::ptrdiff_t(at), blob.begin() + std::ptrdiff_t(end));
            at = end;
        }
        std::vector<uint8_t> reversed(blob.begin(), blob.begin() + 24);
        for (auto record = records.rbegin(); record != records.rend(); ++record)
            reversed.insert(reversed.end(), record->begin(), record->end());
        ASSERT_EQ(hd_texture_pack_tracking_state_load(pack(), reversed.data(), reversed.size()), 1);
        EXPECT_EQ(pack()->uploads_in_serial_order, records.size() < 2);
    }

    static uint16_t upload_cell(uint32_t column, uint32_t row) { return hdtex::upload_index_cell(column, row); }

    test_files::ScratchDir dir_;
    std::unique_ptr<hd_pack_files::OpenPack> pack_;
};

TEST_F(HdTextureTracking, AWrappingUploadLiesInFourFragmentsAndEveryCell)
{
    upload(1000, 500, 64, 32);
    ASSERT_EQ(pack()->uploads.size(), 1u);
    const Upload &u = pack()->uploads[0];
    expect_fragments(u, {{1000, 500, 24, 12, 0, 0}, {0, 500, 40, 12, 24, 0}, {1000, 0, 24, 20, 0, 12},
                         {0, 0, 40, 20, 24, 12}});
    EXPECT_EQ(u.bounds.x, 0u);
    EXPECT_EQ(u.bounds.y, 0u);
    EXPECT_EQ(u.bounds.w, 1024u);
    EXPECT_EQ(u.bounds.h, 512u);
    EXPECT_EQ(u.cells.size(), 512u);
    for (const auto &cell : pack()->cells) {
        ASSERT_EQ(cell.size(), 1u);
        EXPECT_EQ(cell[0].serial, u.serial);
    }
    hd_texture_check::expect_consistent(*pack());
}

TEST_F(HdTextureTracking, ALaterUploadTakesWhatItCovers)
{
    upload(100, 40, 32, 16, 1);
    upload(100, 40, 32, 16, 2);
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(pack()), 1u) << "the whole of the first was overwritten";
    EXPECT_EQ(pack()->uploads[0].serial, 2u);

    upload(300, 40, 32, 16, 3);
    upload(300, 40, 32, 8, 4);
    ASSERT_EQ(pack()->uploads.size(), 3u);
    const Upload &cut = pack()->uploads[1];
    expect_fragments(cut, {{300, 48, 32, 8, 0, 8}});
    EXPECT_EQ(cut.bounds.y, 48u);
    EXPECT_EQ(cut.bounds.h, 8u);
    EXPECT_EQ(cut.w, 32u) << "the whole upload's size stays";
    EXPECT_EQ(cut.h, 16u);
    hd_texture_check::expect_consistent(*pack());
}

TEST_F(HdTextureTracking, AOneWordHoleLeavesFourFragments)
{
    upload(64, 32, 16, 16);
    hd_texture_pack_invalidate(pack(), 71, 39, 1, 1);
    ASSERT_EQ(pack()->uploads.size(), 1u);
    expect_fragments(pack()->uploads[0], {{64, 32, 16, 7, 0, 0}, {64, 40, 16, 8, 0, 8}, {64, 39, 7, 1, 0, 7},
                                          {72, 39, 8, 1, 8, 7}});
    hd_texture_pack_invalidate(pack(), 0, 0, 1024, 512);
    EXPECT_EQ(pack()->uploads.size(), 0u);
    hd_texture_check::expect_consistent(*pack());
}

TEST_F(HdTextureTracking, RefusedUploadsAndWritesChangeNothing)
{
    upload(0, 0, 16, 16);
    std::vector<uint16_t> words(1025 * 513);
    struct Case {
        uint32_t w, h;
        uint64_t count;
    } cases[] = {{0, 4, 100}, {4, 0, 100}, {4, 513, words.size()}, {1025, 4, words.size()}, {8, 8, 63},
                 {0x10000, 4, 100}};
    for (const Case &c : cases) {
        uint32_t hash = 7;
        EXPECT_EQ(hd_texture_pack_track_upload(pack(), 0, 0, c.w, c.h, words.data(), c.count, &hash), 0) << c.w;
        EXPECT_EQ(hash, 0u);
    }
    EXPECT_EQ(hd_texture_pack_track_upload(pack(), 0, 0, 4, 4, nullptr, 16, nullptr), 0);
    EXPECT_EQ(hd_texture_pack_track_upload(nullptr, 0, 0, 4, 4, words.data(), 16, nullptr), 0);
    EXPECT_EQ(pack()->next_serial, 2u) << "no serial was used";
    for (const Case &c : cases)
        if (c.count != 63) // too few words: a size writes may have
            hd_texture_pack_invalidate(pack(), 0, 0, c.w, c.h);
    hd_texture_pack_invalidate(nullptr, 0, 0, 4, 4);
    ASSERT_EQ(pack()->uploads.size(), 1u);
    EXPECT_EQ(pack()->uploads[0].fragments.size(), 1u);
    // A 16-bit size of 4 with the high bits set counts as 4, as the upload does.
    hd_texture_pack_invalidate(pack(), 0, 0, 0x10000 + 16, 16);
    EXPECT_EQ(pack()->uploads.size(), 0u);
}

TEST_F(HdTextureTracking, SerialsGoOnCountingAfterAReset)
{
    upload(0, 0, 8, 8);
    upload(8, 0, 8, 8);
    hd_texture_pack_reset_tracking(pack());
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack()), 0u);
    EXPECT_EQ(pack()->bounds.w, 0u);
    hd_texture_check::expect_consistent(*pack());
    upload(0, 0, 8, 8);
    EXPECT_EQ(pack()->uploads[0].serial, 3u);
    hd_texture_pack_reset_tracking(nullptr);
}

TEST_F(HdTextureTracking, TheUploadsAtAWordAreListedNewestFirstAsJson)
{
    char buffer[512] = "stale";
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack(), 5, 5, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    upload(0, 0, 16, 16);
    std::vector<uint16_t> words(4, 0);
    uint32_t hash = 0;
    ASSERT_EQ(hd_texture_pack_track_upload(pack(), 4, 0, 2, 2, words.data(), 4, &hash), 1);
    // The second upload covers (4, 0); the first holds (5, 5) in its bottom fragment.
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(pack(), 5, 5, buffer, sizeof buffer), 1);
    const uint32_t first = pack()->uploads[0].hash;
    char want[256];
    std::snprintf(want, sizeof want,
                  "{\"serial\":1,\"hash\":\"%08x\",\"w\":16,\"h\":16,\"rect\":[0,2,16,14],\"src\":[0,2],"
                  "\"in_pack\":0}",
                  first);
    EXPECT_STREQ(buffer, want);
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(pack(), 4, 1, buffer, sizeof buffer), 1);
    std::snprintf(want, sizeof want,
                  "{\"serial\":2,\"hash\":\"%08x\",\"w\":2,\"h\":2,\"rect\":[4,0,2,2],\"src\":[0,0],\"in_pack\":0}",
                  hash);
    EXPECT_STREQ(buffer, want);

    // Two uploads may list one word when a loaded state overlaps them.
    char small[40] = "stale";
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack(), 4, 1, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack(), 4, 1, nullptr, 0), 0);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(nullptr, 4, 1, buffer, sizeof buffer), 0);
}

TEST_F(HdTextureTracking, AnUploadOfAPackTextureSaysSo)
{
    // A second pack of the folder holds a file named by the upload's hash.
    std::vector<uint16_t> words(4, 0x1111);
    const uint32_t hash = hd_texture_crc32_words_le(words.data(), 4);
    hd_pack_files::write_empty(dir_ / hd_pack_files::key_name(hash, 5));
    hd_pack_files::OpenPack with(dir_.path());
    ASSERT_EQ(hd_texture_pack_track_upload(with.get(), 0, 0, 2, 2, words.data(), 4, nullptr), 1);
    char buffer[256];
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(with.get(), 1, 1, buffer, sizeof buffer), 1);
    EXPECT_NE(std::string(buffer).find("\"in_pack\":1"), std::string::npos) << buffer;
}

// The cells of an upload are those its bounds touch, up to the last column
// and row of VRAM, and all of them once its fragments wrap.
TEST_F(HdTextureTracking, AnUploadIsListedInTheCellsItsBoundsTouchUpToTheEdges)
{
    struct Case {
        int32_t x, y;
        uint32_t w, h;
        uint8_t first_column, last_column, first_row, last_row;
    } cases[] = {
        {0, 0, 1, 1, 0, 0, 0, 0},           {31, 31, 2, 2, 0, 1, 0, 1},       {32, 32, 32, 32, 1, 1, 1, 1},
        {1016, 504, 8, 8, 31, 31, 15, 15},  {992, 480, 32, 32, 31, 31, 15, 15}, {1000, 0, 40, 1, 0, 31, 0, 0},
        {0, 500, 1, 20, 0, 0, 0, 15},       {1023, 511, 2, 2, 0, 31, 0, 15},  {0, 0, 1024, 512, 0, 31, 0, 15},
    };
    for (const Case &c : cases) {
        hd_texture_pack_reset_tracking(pack());
        upload(c.x, c.y, c.w, c.h);
        ASSERT_EQ(pack()->uploads.size(), 1u);
        const Upload &u = pack()->uploads[0];
        const hdtex::CellSpan want{c.first_column, c.last_column, c.first_row, c.last_row};
        EXPECT_TRUE(u.cells == want) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(u.cells.size(), size_t(c.last_column - c.first_column + 1) * (c.last_row - c.first_row + 1));
        hd_texture_check::expect_consistent(*pack());
        if (HasFailure())
            return;
    }
}

// A cut moves an upload's cells only when its bounds leave a cell; the
// cells it stays in keep the bounds it was listed with, which still hold
// its own, so a write over only the listed bounds finds it and cuts nothing.
TEST_F(HdTextureTracking, ACutTakesAnUploadOutOfTheCellsItsBoundsLeave)
{
    upload(0, 0, 1024, 512);
    const uint64_t serial = pack()->uploads[0].serial;
    hd_texture_pack_invalidate(pack(), 500, 200, 1, 1);
    EXPECT_EQ(pack()->uploads[0].fragments.size(), 4u);
    EXPECT_EQ(pack()->uploads[0].cells.size(), 512u) << "the bounds are all of VRAM still";

    hd_texture_pack_invalidate(pack(), 0, 0, 1024, 300); // leaves rows 300-511: cell rows 9-15
    EXPECT_EQ(pack()->uploads[0].cells.size(), 7u * 32u);
    EXPECT_TRUE(pack()->cells[0].empty());
    ASSERT_EQ(pack()->cells[upload_cell(0, 9)].size(), 1u);
    EXPECT_EQ(pack()->cells[upload_cell(0, 9)][0].y, 300u);
    hd_texture_check::expect_consistent(*pack());

    hd_texture_pack_invalidate(pack(), 0, 300, 1024, 10); // rows 310-511: still cell rows 9-15
    EXPECT_EQ(pack()->uploads[0].bounds.y, 310u);
    EXPECT_EQ(pack()->cells[upload_cell(0, 9)][0].y, 300u) << "listed with the bounds it had";
    const std::vector<Fragment> before = pack()->uploads[0].fragments;
    hd_texture_pack_invalidate(pack(), 0, 300, 1024, 10);
    ASSERT_EQ(pack()->uploads[0].fragments.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(same(pack()->uploads[0].fragments[i], before[i])) << i;
    hd_texture_check::expect_consistent(*pack());

    hd_texture_pack_invalidate(pack(), 0, 310, 1024, 202);
    EXPECT_EQ(pack()->uploads.size(), 0u);
    for (const auto &cell : pack()->cells)
        EXPECT_TRUE(cell.empty()) << "serial " << serial << " left behind";
    hd_texture_check::expect_consistent(*pack());
}

// Random uploads, writes and resets, some wrapping around VRAM, and the
// state saved and loaded back with its uploads in reverse order (found by
// serial through the map until erasures restore the order): after each
// step the fragments are what a model of VRAM's owners says and the index
// is what its recomputation gives.
TEST_F(HdTextureTracking, RandomUploadsAndWritesKeepTheInvariants)
{
    std::mt19937 random(20240611);
    hd_texture_check::VramModel model;
    std::vector<uint16_t> words(1024 * 512);
    for (int step = 0; step < 400; ++step) {
        const int kind = int(random() % 10);
        const int32_t x = int32_t(random() % 1100) - 40, y = int32_t(random() % 560) - 20;
        const uint32_t w = 1 + random() % (random() % 4 ? 96 : 1024), h = 1 + random() % (random() % 4 ? 64 : 512);
        if (kind < 5) {
            ASSERT_EQ(hd_texture_pack_track_upload(pack(), x, y, w, h, words.data(), words.size(), nullptr), 1);
            model.upload(pack()->uploads.back().serial, x, y, w, h);
        } else if (kind < 9) {
            hd_texture_pack_invalidate(pack(), uint32_t(x) & 0x3FF, uint32_t(y) & 0x1FF, w, h);
            model.write(uint32_t(x) & 0x3FF, uint32_t(y) & 0x1FF, w, h);
        } else if (random() % 8 == 0) {
            hd_texture_pack_reset_tracking(pack());
            model.reset();
        } else {
            reload_reversed();
        }
        hd_texture_check::expect_consistent(*pack());
        model.expect_matches(*pack());
        if (HasFailure())
            FAIL() << "at step " << step;
    }
}

} // namespace
