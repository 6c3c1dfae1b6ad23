// Zero-filled blocks from the system: zeroed, writable, and nothing for an
// empty request; a written block's whole pages renewed as zero pages.
#include "platform/zeroed_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(ZeroedPages, ABlockIsZeroedAndWritable)
{
    constexpr size_t kBytes = 3u << 20;
    auto *block = static_cast<uint8_t *>(psx::zeroed_pages_alloc(kBytes));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < kBytes; i += 4093)
        EXPECT_EQ(block[i], 0) << i;
    block[kBytes - 1] = 0xA5;
    EXPECT_EQ(block[kBytes - 1], 0xA5);
    psx::zeroed_pages_free(block, kBytes);
    EXPECT_EQ(psx::zeroed_pages_alloc(0), nullptr);
    psx::zeroed_pages_free(nullptr, kBytes); // does nothing
}

// A block starting and ending inside pages, every byte written: its whole
// pages read zero and take writes again, the bytes before and after them,
// whose counts come back, and everything outside the block are untouched.
TEST(ZeroedPages, RenewingABlockZeroesItsWholePagesOnly)
{
    constexpr size_t kPage = 4096;
    alignas(kPage) static uint8_t area[8 * kPage];
    std::memset(area, 0x5A, sizeof area);
    uint8_t *block = area + kPage + 100;
    const size_t bytes = 5 * kPage;
    size_t head = 0, tail = 0;
    ASSERT_TRUE(psx::zeroed_pages_renew(block, bytes, &head, &tail));
    EXPECT_EQ(head, kPage - 100);
    EXPECT_EQ(tail, 100u);
    for (size_t i = 0; i < sizeof area; ++i) {
        const bool renewed = i >= 2 * kPage && i < 6 * kPage;
        ASSERT_EQ(area[i], renewed ? 0 : 0x5A) << i;
    }
    area[3 * kPage] = 7;
    EXPECT_EQ(area[3 * kPage], 7);
    EXPECT_FALSE(psx::zeroed_pages_renew(area + 10, kPage, &head, &tail)) << "no whole page inside";
}

} // namespace
