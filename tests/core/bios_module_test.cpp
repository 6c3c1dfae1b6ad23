// BIOS modules in a build that cannot make them: the known retail images are
// still recognised, everything else is refused with a reason.
#include "core/bios/bios_module.h"

#include <gtest/gtest.h>

namespace {

TEST(BiosModule, KnownRetailImages)
{
    const struct {
        uint32_t crc;
        uint64_t size;
        const char *model;
    } cases[] = {
        {0x37157331u, 524288, "SCPH-1001"},
        {0xFF3EEB8Cu, 524288, "SCPH-5500"},
        {0x8D8CB7E4u, 524288, "SCPH-5501"},
        {0xD786F0B9u, 524288, "SCPH-5552"},
        {0x37157331u, 524289, nullptr},
        {0x37157331u, 524288ull + (1ull << 32), nullptr}, // size compared in full, not cut to 32 bits
        {0x12345678u, 524288, nullptr},
    };
    for (const auto &c : cases) {
        const char *model = psx_bios_module_known_id(c.crc, c.size);
        if (c.model)
            EXPECT_STREQ(model, c.model);
        else
            EXPECT_EQ(model, nullptr) << std::hex << c.crc << " " << c.size;
    }
}

TEST(BiosModule, NotAvailableInThisBuild)
{
    EXPECT_EQ(psx_bios_module_supported("/opt/game"), 0);
    EXPECT_EQ(psx_bios_module_supported(nullptr), 0);
    EXPECT_EQ(psx_bios_module_is_cached("SCPH-1001.BIN", "/opt/game"), 0);

    char error[256] = "stale";
    EXPECT_EQ(psx_bios_module_acquire("SCPH-1001.BIN", "/opt/game", 1, error, sizeof(error)), nullptr);
    EXPECT_STREQ(error, "BIOS modules are not available in this build");

    char small[6] = "stale";
    EXPECT_EQ(psx_bios_module_acquire("SCPH-1001.BIN", "/opt/game", 0, small, sizeof(small)), nullptr);
    EXPECT_STREQ(small, "BIOS ") << "cut to the buffer, still terminated";
    EXPECT_EQ(psx_bios_module_acquire(nullptr, nullptr, 1, nullptr, 0), nullptr);
}

} // namespace
