// The CHD hunk cache: whatever the order of reads and however many helper
// threads decode ahead, every hunk comes out as the file decodes it alone
// (with room for the read-ahead window alone, so that hunks give way all
// the time); a hunk that does not decode fails alone; the hunk handed out
// stays put while helpers work; the cache goes away cleanly in the middle
// of work; and hunks read before come back from memory.
#include "devices/disc/chd_reader.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace disc_fixtures;
using PS1::CHDFile;
using PS1::CHDHunkCache;

constexpr uint32_t kHunks = 40;
constexpr uint64_t kWindowOnly = 0; // decoded bytes kept: the least the cache keeps

class ChdHunkCache : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override
    {
        ChdImage image;
        image.frames = numbered_frames(kHunks * 8);
        image.metadata.push_back({"CHT2", cht2(1, "MODE2_RAW", int(kHunks * 8))});
        write_chd(dir_ / "disc.chd", image);
        std::string why;
        ASSERT_TRUE(file_.Open(dir_ / "disc.chd", &why)) << why;
        ASSERT_EQ(file_.HunkCount(), kHunks);
        for (uint32_t h = 0; h < kHunks; ++h) {
            Bytes hunk(file_.HunkBytes());
            ASSERT_TRUE(file_.ReadHunk(h, hunk.data(), nullptr));
            expected_.push_back(std::move(hunk));
        }
    }

    bool Same(const uint8_t *got, uint32_t hunk) const
    {
        return got && std::memcmp(got, expected_[hunk].data(), expected_[hunk].size()) == 0;
    }

    ScratchDir dir_;
    CHDFile file_;
    std::vector<Bytes> expected_;
};

TEST_P(ChdHunkCache, EveryOrderReadsTheSameHunks)
{
    CHDHunkCache cache(file_, GetParam(), kWindowOnly);
    uint32_t bad = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t h = 0; h < kHunks; ++h)
            bad += !Same(cache.Get(h, nullptr), h);
    }
    for (uint32_t h = kHunks; h-- > 0;)
        bad += !Same(cache.Get(h, nullptr), h);
    uint32_t s = 7;
    for (int i = 0; i < 300; ++i) {
        s = s * 1664525u + 1013904223u;
        const uint32_t h = (s >> 8) % kHunks;
        bad += !Same(cache.Get(h, nullptr), h);
        // Short runs in order, so helpers start and get overtaken.
        if (h + 1 < kHunks && (s & 1))
            bad += !Same(cache.Get(h + 1, nullptr), h + 1);
    }
    EXPECT_EQ(bad, 0u);
    std::string why;
    EXPECT_EQ(cache.Get(kHunks, &why), nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(Same(cache.Get(3, nullptr), 3)) << "a failed read leaves the cache usable";
}

TEST_P(ChdHunkCache, HandedOutHunkStaysWhileHelpersWork)
{
    CHDHunkCache cache(file_, GetParam(), kWindowOnly);
    for (uint32_t h = 0; h < 5; ++h)
        ASSERT_TRUE(Same(cache.Get(h, nullptr), h));
    const uint8_t *held = cache.Get(5, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Same(held, 5));
}

TEST_P(ChdHunkCache, DamagedHunkFailsAlone)
{
    // The last hunk's data lies at the end of the file.
    Bytes data = read_bytes(dir_ / "disc.chd");
    data[data.size() - 40] ^= 0xFF;
    write_bytes(dir_ / "damaged.chd", data);
    CHDFile damaged;
    ASSERT_TRUE(damaged.Open(dir_ / "damaged.chd", nullptr));
    CHDHunkCache cache(damaged, GetParam(), kWindowOnly);
    uint32_t bad = 0;
    for (uint32_t h = 0; h + 1 < kHunks; ++h)
        bad += !Same(cache.Get(h, nullptr), h);
    EXPECT_EQ(bad, 0u);
    std::string why;
    EXPECT_EQ(cache.Get(kHunks - 1, &why), nullptr) << "read ahead by helpers, then retried";
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(cache.Get(kHunks - 1, nullptr), nullptr);
    EXPECT_TRUE(Same(cache.Get(kHunks - 2, nullptr), kHunks - 2));
}

TEST_P(ChdHunkCache, GoesAwayWhileHelpersDecode)
{
    for (int round = 0; round < 20; ++round) {
        CHDHunkCache cache(file_, GetParam(), kWindowOnly);
        for (uint32_t h = 0; h < 3; ++h)
            ASSERT_TRUE(Same(cache.Get(h, nullptr), h));
    }
}

// With the decoded bytes kept by default every hunk of a small disc stays:
// once read, the hunks come back although the file holds none any more.
TEST_P(ChdHunkCache, HunksReadBeforeComeBackFromMemory)
{
    CHDHunkCache cache(file_, GetParam());
    uint32_t bad = 0;
    for (uint32_t h = 0; h < kHunks; ++h)
        bad += !Same(cache.Get(h, nullptr), h);
    ASSERT_EQ(bad, 0u);
    std::filesystem::resize_file(dir_ / "disc.chd", 0);
    for (uint32_t h = kHunks; h-- > 0;)
        bad += !Same(cache.Get(h, nullptr), h);
    EXPECT_EQ(bad, 0u);
}

// Test names that say how many helpers decode ahead, not a printed index.
std::string helper_count_name(const ::testing::TestParamInfo<unsigned> &info)
{
    switch (info.param) {
    case 0: return "NoHelpers";
    case 1: return "OneHelper";
    case 4: return "FourHelpers";
    default: return std::to_string(info.param) + "Helpers";
    }
}

INSTANTIATE_TEST_SUITE_P(Helpers, ChdHunkCache, ::testing::Values(0u, 1u, 4u), helper_count_name);

TEST(ChdHunkCacheHelpers, LeaveTwoCoresAndStayFew)
{
    EXPECT_EQ(CHDHunkCache::DefaultHelpers(0), 0u);
    EXPECT_EQ(CHDHunkCache::DefaultHelpers(2), 0u);
    EXPECT_EQ(CHDHunkCache::DefaultHelpers(3), 1u);
    EXPECT_EQ(CHDHunkCache::DefaultHelpers(6), 4u);
    EXPECT_EQ(CHDHunkCache::DefaultHelpers(8), 6u);
    EXPECT_EQ(CHDHunkCache::DefaultHelpers(64), 6u);
}

} // namespace
