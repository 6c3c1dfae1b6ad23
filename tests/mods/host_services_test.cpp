// Host services for plugins: host stores into RAM and their bounds, writes
// as CD DMA, the SPU upload's transfer mode, image loads through the GPU
// ports, the resident CD read's argument checks, and the refusals inside an
// own-view host-output scope.
#include "mods/guest_memory.h"
#include "mods/host_services.h"
#include "mods/mod_runtime.h"

#include "bus_fixture.h"
#include "core/bus/console_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace VelmorantV4;

constexpr uint32_t kBuffer = 0x80040000u;

// The GPU ports as an image load drives them: "0:" GP0 words, "1:" GP1
// words and "s:" the source named before a GP0 word.
std::vector<std::string> s_ports;

// Eight hex digits with leading zeros give each word one fixed spelling, so whole port sequences
// can be compared as strings.
std::string port_word(const char *port, uint32_t word)
{
    char text[24];
    std::snprintf(text, sizeof text, "%s%08X", port, word);
    return text;
}

// Records the GPU port traffic for as long as it lives. The constructor empties the list and swaps
// in three recording functions, and the destructor puts the saved device table back, so its scope
// decides which loads are seen.
class GpuPortsSeen {
public:
    GpuPortsSeen() : saved_(g_psx_devices)
    {
        s_ports.clear();
        // Starts from the current table so that every device function apart from the three
        // replaced below stays as it was.
        PsxConsoleDevices fake = g_psx_devices;
        fake.gpu_write_gp0 = [](uint32_t w) { s_ports.push_back(port_word("0:", w)); };
        fake.gpu_write_gp1 = [](uint32_t w) { s_ports.push_back(port_word("1:", w)); };
        fake.gpu_set_gp0_source = [](uint32_t a) { s_ports.push_back(port_word("s:", a)); };
        psx_console_devices_install(&fake);
    }
    ~GpuPortsSeen() { psx_console_devices_install(&saved_); }

private:
    PsxConsoleDevices saved_;
};

class HostServices : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        mod_runtime_reset_for_tests();
        spu_init();
        // Zeroes the first 16 bytes at kBuffer, which lets the tests tell an untouched word from a
        // written one.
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
    // The address is odd, so bytes 1, 2 and 3 go in one at a time up to the word boundary, and 4
    // to 7 follow as a word. The low byte of the first word stays 0, which gives 0x03020100 in
    // little-endian order.
    ASSERT_EQ(psx_mod_host_write_ram(kBuffer + 1, bytes, 7), 1);
    EXPECT_EQ(psx_read_word(kBuffer), 0x03020100u);
    EXPECT_EQ(psx_read_word(kBuffer + 4), 0x07060504u);
    EXPECT_EQ(psx_read_word(kBuffer + 8), 0u);
}

TEST_F(HostServices, ARangePastTheEndOfRamIsRefusedWhole)
{
    const std::vector<uint8_t> bytes(8, 0xAB);
    // Exactly seven bytes remain from here to the end of RAM, so eight are one too many and seven
    // just fit.
    const uint32_t last = 0x80000000u + g_psx_ram_size - 7;
    EXPECT_EQ(psx_mod_host_write_ram(last, bytes.data(), 8), 0);
    // The range is checked before anything is stored: even the bytes that would have fitted are
    // not written.
    EXPECT_EQ(psx_read_byte(last), 0u);
    EXPECT_EQ(psx_mod_host_write_ram(last, bytes.data(), 7), 1);
    EXPECT_EQ(psx_mod_host_write_ram(0xC0000000u, bytes.data(), 1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(kBuffer, nullptr, 1), 0);
    // A null source is accepted when there is nothing to copy.
    EXPECT_EQ(psx_mod_host_write_ram(kBuffer, nullptr, 0), 1);
}

TEST_F(HostServices, AnUploadWithoutRestoreLeavesTheSpuInDmaWrite)
{
    EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer, 16, 0), 1);
    // The mask picks the two transfer mode bits of the SPU control register, where 0x20 is DMA
    // write.
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0x20u);
    EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer, 16, 1), 1);
    // The mode was 0x20 on entry to this second upload, yet it ends at 0: the last argument clears
    // the transfer mode and does not bring back the one found.
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0u);
    EXPECT_EQ(psx_mod_spu_upload(0x1004, kBuffer, 16, 1), 0) << "SPU address not 8-byte aligned";
    EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer + 2, 16, 1), 0);
    EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer, 18, 1), 0);
    // SPU RAM is 512 KB, so 0x80000 is the first address past its end.
    EXPECT_EQ(psx_mod_spu_upload(0x80000, kBuffer, 16, 1), 0);
}

TEST_F(HostServices, AnImageLoadSendsItsWordsThroughTheGpuPorts)
{
    psx_host_write_word(kBuffer, 0x22221111u);
    psx_host_write_word(kBuffer + 4, 0x00003333u);
    GpuPortsSeen seen;
    ASSERT_EQ(psx_mod_psyq_load_image(16, 32, 3, 1, kBuffer), 1);
    // Two setup words come first, then the copy command, the position with y above x (32 and 16)
    // and the size with height above width (1 and 3). Each data word is preceded by the RAM
    // address it was read from.
    const std::vector<std::string> expected = {
        "1:04000000", "0:01000000", "0:A0000000", "0:00200010", "0:00010003",
        "s:80040000", "0:22221111", "s:80040004", "0:00003333"};
    EXPECT_EQ(s_ports, expected) << "three pixels are two words, and no DMA direction after them";
}

TEST_F(HostServices, TheDmaDirectionIsSetAfterMoreThanThirtyPixels)
{
    struct Case {
        // The limit counts pixels, not width or height alone: 5x6 makes 30 and stays below it,
        // while 31x1 and 1x31 both pass it.
        uint32_t width, height;
        bool direction_set;
    } cases[] = {{30, 1, false}, {5, 6, false}, {31, 1, true}, {1, 31, true}};
    for (const Case &c : cases) {
        // A new recorder for each case empties the list, so the sizes below count one load only.
        GpuPortsSeen seen;
        ASSERT_EQ(psx_mod_psyq_load_image(0, 0, c.width, c.height, kBuffer), 1);
        // Two pixels share a word, rounded up: 31 pixels take 16 words, so 5 setup words, 32
        // entries for sources and data and the final direction word make 38.
        const size_t words = (c.width * c.height + 1) / 2;
        ASSERT_EQ(s_ports.size(), 5 + 2 * words + (c.direction_set ? 1 : 0)) << c.width << "x" << c.height;
        EXPECT_EQ(s_ports.back() == "1:04000002", c.direction_set) << c.width << "x" << c.height;
    }
}

TEST_F(HostServices, AnImageLoadOutsideVramOrRamIsRefused)
{
    struct Case {
        uint32_t x, y, width, height, address;
    } cases[] = {
        {1024, 0, 1, 1, kBuffer}, {0, 512, 1, 1, kBuffer}, {0, 0, 0, 1, kBuffer}, {0, 0, 1, 0, kBuffer},
        {0, 0, 1025, 1, kBuffer}, {0, 0, 1, 513, kBuffer}, {0, 0, 1, 1, kBuffer + 2},
        {0, 0, 1, 1, 0xC0000000u}, {0, 0, 4, 1, 0x80000000u + g_psx_ram_size - 4},
    };
    // One recorder covers all the rows, so a port write by any refused load would show in the list
    // afterwards.
    GpuPortsSeen seen;
    for (const Case &c : cases)
        EXPECT_EQ(psx_mod_psyq_load_image(c.x, c.y, c.width, c.height, c.address), 0)
            << c.x << "," << c.y << " " << c.width << "x" << c.height << " at " << std::hex << c.address;
    EXPECT_TRUE(s_ports.empty());
    // Origin and size are checked separately, so this load passes although it runs over the right
    // and bottom edges of VRAM. Its 1024 x 512 pixels take 1 MB of RAM.
    EXPECT_EQ(psx_mod_psyq_load_image(1023, 511, 1024, 512, 0x80000000u), 1) << "the largest image fits in RAM";
}

TEST_F(HostServices, ADmaWriteStoresWholeWords)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Starts one word into the buffer, so the word at kBuffer stays 0 and can later show that the
    // refused writes stored nothing.
    ASSERT_EQ(psx_mod_dma_write_ram(kBuffer + 4, bytes, 8, 16), 1);
    EXPECT_EQ(psx_read_word(kBuffer + 4), 0x04030201u);
    EXPECT_EQ(psx_read_word(kBuffer + 8), 0x08070605u);
    EXPECT_EQ(psx_mod_dma_write_ram(kBuffer + 2, bytes, 8, -1), 0) << "address not word-aligned";
    EXPECT_EQ(psx_mod_dma_write_ram(kBuffer, bytes, 6, -1), 0) << "length not whole words";
    EXPECT_EQ(psx_mod_dma_write_ram(0x80000000u + g_psx_ram_size - 4, bytes, 8, -1), 0) << "past the end of RAM";
    EXPECT_EQ(psx_read_word(kBuffer), 0u);
}

TEST_F(HostServices, AResidentReadChecksItsArgumentsAndNeedsTheDrive)
{
    const std::vector<uint8_t> sectors(2 * 2048, 0x5A);
    EXPECT_EQ(psx_mod_resident_cd_read(kBuffer + 2, sectors.data(), 16, 2), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(kBuffer, sectors.data(), 16, 0), 0);
    // 0x200000 sectors of 2048 bytes are exactly 2^32 bytes, which a 32-bit length would wrap to
    // 0, so the count itself has to be limited.
    EXPECT_EQ(psx_mod_resident_cd_read(kBuffer, sectors.data(), 16, 0x200000), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(kBuffer, nullptr, 16, 2), 0);
    // These arguments are valid; the refusal now comes from the state of the drive.
    EXPECT_EQ(psx_mod_resident_cd_read(kBuffer, sectors.data(), 16, 2), 0) << "no read is pending";
    EXPECT_EQ(psx_mod_resident_cd_sector(16, nullptr), 0);
    EXPECT_EQ(psx_mod_resident_cd_sector(16, sectors.data()), 0) << "no stream is reading";
    EXPECT_EQ(psx_read_word(kBuffer), 0u);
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
        EXPECT_EQ(psx_mod_dma_write_ram(kBuffer, bytes, 4, -1), 0);
        {
            // Shows that the load is refused before its first port write, not partway through.
            GpuPortsSeen seen;
            EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 2, 1, kBuffer), 0);
            EXPECT_TRUE(s_ports.empty());
        }
        const std::vector<uint8_t> sector(2048, 0);
        EXPECT_EQ(psx_mod_resident_cd_read(kBuffer, sector.data(), 16, 1), 0);
        EXPECT_EQ(psx_mod_resident_cd_sector(16, sector.data()), 0);
        EXPECT_EQ(psx_mod_spu_upload(0x1000, kBuffer, 16, 1), 0);
        EXPECT_EQ(psx_mod_spu_sample_bank(1, bank, 16), 0);
        EXPECT_EQ(psx_mod_spu_bind_voice_bank(0, 0), 0);
        EXPECT_EQ(psx_mod_spu_private_voice_stop(1), 0);
        EXPECT_EQ(psx_mod_call_guest(&cpu, 0x80010000u, 0x80010100u, 0, 0, 0, 0), 0u);
        // Both start at 7 because a refused call still has to write its results: the zeros below
        // come from the call.
        int exhausted = 7;
        uint64_t cycles = 7;
        EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0x80010000u, 0x80010100u, 0, 0, 0, 0, 100, &exhausted,
                                                       &cycles),
                  0u);
        EXPECT_EQ(exhausted, 0);
        EXPECT_EQ(cycles, 0u);
        // Returns no status, so its refusal shows only in the word read after the scope has
        // closed.
        psx_mod_write_word(kBuffer, 0x11111111u);
        EXPECT_EQ(psx_mod_alloc_guest_memory(16, 4), 0u);
        EXPECT_NE(psx_mod_spu_sample_bank_epoch(), 0u) << "queries still answer";
        EXPECT_EQ(psx_mod_spu_private_voice_active(), 0u);
    }
    EXPECT_EQ(psx_read_word(kBuffer), 0u);
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
    // own_view has not been changed since the start of the test, so the same store succeeds here
    // only because the scope has ended.
    psx_mod_write_word(kBuffer, 0x11111111u);
    EXPECT_EQ(psx_read_word(kBuffer), 0x11111111u) << "no plugin runs outside the scope";
}

} // namespace
