// Zero-filled blocks from the system: zeroed, writable, and nothing for an
// empty request.
#include "platform/zeroed_pages.h"

#include <gtest/gtest.h>

#include <cstdint>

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

} // namespace
