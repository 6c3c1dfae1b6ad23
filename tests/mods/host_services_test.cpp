// Host services for plugins: host stores into RAM and their bounds, the SPU
// upload's transfer mode, and the refusals inside an own-view host-output
// scope.
#include "mods/guest_memory.h"
#include "mods/host_services.h"
#include "mods/mod_runtime.h"

#include "bus_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace VelmorantV4;

constexpr uint32_t kBuffer = 0x80040000u;

class HostServices : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        mod_runtime_reset_for_tests();
        spu_init();
        for (uint32_t k = 0; k < 16; k += 4)
            psx_host_write_word(kBuffer + k, 0);
    }
    void TearDown() override
    {
        mod_runtime_reset_for_tests();
        BusTest::TearDown();
    }
};

TEST_F(HostServices, SevenBytesAtAnOddAddressGoAsBytesThenAWord)
{
    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(psx_mod_host_write_ram(kBuffer + 1, bytes, 7), 1);
    EXPECT_EQ(psx_read_word(kBuffer), 0x03020100u);
    EXPECT_EQ(psx_read_word(kBuffer + 4), 0x07060504u);
    EXPECT_EQ(psx_read_word(kBuffer + 8), 0u);
}

TEST_F(HostServices, ARangePastTheEndOfRamIsRefusedWhole)
{
    const std::vector<uint8_t> bytes(8, 0xAB);
    const uint32_t last = 0x80000000u + g_psx_ram_size - 7;
    EXPECT_EQ(psx_mod_host_write_ram(last, bytes.data(), 8), 0);
    EXPECT_EQ(psx_read_byte(last), 0u);
    EXPECT_EQ(psx_mod_host_write_ram(last, bytes.data(), 7), 1);
    EXPECT_EQ(psx_mod_host_write_ram(0xC0000000u, bytes.data(), 1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(kBuffer, nullptr, 1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(kBuffer, nullptr, 0), 1);
}

TEST_F(HostServices, AnUploadWithoutRestoreLeavesTheSpuInDmaWrite)
{
    EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer, 16, 0), 1);
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0x20u);
    EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer, 16, 1), 1);
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0u);
    EXPECT_EQ(psx_mod_spu_upload(0x1004, kBuffer, 16, 1), 0) << "SPU address not 8-byte aligned";
    EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer + 2, 16, 1), 0);
    EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer, 18, 1), 0);
    EXPECT_EQ(psx_mod_spu_upload(0x80000, kBuffer, 16, 1), 0);
}

TEST_F(HostServices, AnOwnViewHostOutputScopeRefusesEveryChange)
{
    state().own_view = true;
    const uint8_t bytes[4] = {9, 9, 9, 9};
    const uint8_t bank[16] = {};
    {
        HostOutputScope scope;
        ASSERT_EQ(psx_mod_host_output_scope(), 1);
        EXPECT_EQ(psx_mod_host_write_ram(kBuffer, bytes, 4), 0);
        EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer, 16, 1), 0);
        EXPECT_EQ(psx_mod_spu_sample_bank(1, bank, 16), 0);
        EXPECT_EQ(psx_mod_spu_bind_voice_bank(0, 0), 0);
        EXPECT_EQ(psx_mod_spu_private_voice_stop(1), 0);
        EXPECT_EQ(psx_mod_call_guest(&cpu, 0x80010000u, 0x80010100u, 0, 0, 0, 0), 0u);
        int exhausted = 7;
        uint64_t cycles = 7;
        EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0x80010000u, 0x80010100u, 0, 0, 0, 0, 100, &exhausted,
                                                       &cycles),
                  0u);
        EXPECT_EQ(exhausted, 0);
        EXPECT_EQ(cycles, 0u);
        psx_mod_write_word(kBuffer, 0x11111111u);
        EXPECT_EQ(psx_mod_alloc_guest_memory(16, 4), 0u);
        EXPECT_NE(psx_mod_spu_sample_bank_epoch(), 0u) << "queries still answer";
        EXPECT_EQ(psx_mod_spu_private_voice_active(), 0u);
    }
    EXPECT_EQ(psx_read_word(kBuffer), 0u);
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
    psx_mod_write_word(kBuffer, 0x11111111u);
    EXPECT_EQ(psx_read_word(kBuffer), 0x11111111u) << "no plugin runs outside the scope";
}

} // namespace
