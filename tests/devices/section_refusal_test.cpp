// A save-state section that is refused leaves its module exactly as it was:
// the DMA controller's and the MDEC's sections, too short, too long or with
// a value the module cannot be in, next to a change that would show had
// anything been taken over. Each module's own section writer is the witness.
#include "dma_test_support.h"

#include "devices/mdec/mdec_internal.h"

#include <cstring>
#include <functional>
#include <string>

using namespace dma_test;

namespace {

constexpr uint32_t kData = 0x1F801820u;

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> dma_section()
{
    std::vector<uint8_t> b(dma_snapshot_bytes());
    dma_snapshot_write(b.data());
    return b;
}

std::vector<uint8_t> mdec_section()
{
    std::vector<uint8_t> b(mdec_snapshot_bytes());
    mdec_snapshot_write(b.data());
    return b;
}

// Section offsets of the DMA layout: seven channels of MADR, BCR and CHCR,
// DPCR, DICR, the two MDEC transfers, the CD-ROM transfer, the walker, the
// seven delayed completions.
constexpr size_t kDmaMdec0 = 92, kDmaMdec1 = 110, kDmaCdrom = 128, kDmaWalker = 146, kDmaDelayed = 190;

class SectionRefusal : public DmaTest {
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        wr(kDpcr, kAllChannelsOn);
        psx_devices_service_to_now();
        // A state with something in every part: registers, a delayed SPU
        // completion, a CD-ROM block waiting for data, an MDEC command half
        // received.
        wr(madr(1), 0x11111111u);
        wr(bcr(5), 0x22222222u);
        wr(kDicr, kMasterEnable | irq_enable(4) | irq_enable(3));
        start(4, 0x6000, 0x00010004u, kStart | sync_mode(1) | kFromRam);
        ScriptedPorts::cd_ready = false;
        start(3, 0x9000, 0x00010010u, kStart | sync_mode(1));
        mdec_write(kData, 0x40000001u); // quantisation tables: 32 words
        for (uint32_t i = 0; i < 32; ++i)
            mdec_write(kData, 0x01010101u * (i + 1));
        mdec_write(kData, 0x30000010u); // a decode of 16 words, 3 of them sent
        for (uint32_t i = 0; i < 3; ++i)
            mdec_write(kData, 0xFE00FE00u);
    }

    // Reading `section` is refused and leaves the DMA section unchanged.
    static void expect_dma_refused(const std::vector<uint8_t> &section, size_t length, const std::string &what)
    {
        const std::vector<uint8_t> before = dma_section();
        EXPECT_EQ(dma_snapshot_read(section.data(), static_cast<uint32_t>(length)), 0) << what;
        EXPECT_EQ(dma_section(), before) << what;
    }

    static void expect_mdec_refused(const std::vector<uint8_t> &section, size_t length, const std::string &what)
    {
        const std::vector<uint8_t> before = mdec_section();
        EXPECT_EQ(mdec_snapshot_read(section.data(), static_cast<uint32_t>(length)), 0) << what;
        EXPECT_EQ(mdec_section(), before) << what;
    }
};

TEST_F(SectionRefusal, DmaSectionOfTheWrongLengthChangesNothing)
{
    std::vector<uint8_t> other = dma_section();
    put32(other, 0, 0xAAAAAAAAu); // MADR 0
    put32(other, 84, 0x01234567u); // DPCR
    other.resize(300, 0);
    expect_dma_refused(other, 0, "empty");
    expect_dma_refused(other, 1, "one byte");
    expect_dma_refused(other, DMA_SNAPSHOT_BYTES - 1, "one byte short");
    expect_dma_refused(other, DMA_SNAPSHOT_BYTES + 1, "one byte long");
    expect_dma_refused(other, 300, "much too long");
    // The same bytes at the right length are taken.
    EXPECT_EQ(dma_snapshot_read(other.data(), DMA_SNAPSHOT_BYTES), 1);
    EXPECT_EQ(rd(madr(0)), 0xAAAAAAAAu);
}

TEST_F(SectionRefusal, DmaSectionWithAnImpossibleValueChangesNothing)
{
    std::vector<uint8_t> changed = dma_section();
    put32(changed, 0, 0xAAAAAAAAu);   // MADR 0: would show
    changed[kDmaDelayed + 4 * 9] = 0; // and the SPU completion would go
    const std::vector<std::pair<std::string, std::function<void(std::vector<uint8_t> &)>>> corruptions = {
        {"MDEC in active 2", [](std::vector<uint8_t> &b) { b[kDmaMdec0] = 2; }},
        {"MDEC out started 0xFF", [](std::vector<uint8_t> &b) { b[kDmaMdec1 + 1] = 0xFF; }},
        {"MDEC in with more left than it had",
         [](std::vector<uint8_t> &b) {
             b[kDmaMdec0] = 1;
             put32(b, kDmaMdec0 + 2, 4);  // total
             put32(b, kDmaMdec0 + 6, 5);  // remaining
         }},
        {"MDEC out longer than RAM",
         [](std::vector<uint8_t> &b) {
             b[kDmaMdec1] = 1;
             put32(b, kDmaMdec1 + 2, 0x80001u); // total: one word more than 2 MiB
             put32(b, kDmaMdec1 + 6, 0x80001u); // remaining
         }},
        {"CD-ROM active 3", [](std::vector<uint8_t> &b) { b[kDmaCdrom] = 3; }},
        {"CD-ROM with more left than it had", [](std::vector<uint8_t> &b) { put32(b, kDmaCdrom + 6, 0x11); }},
        {"CD-ROM block starting past RAM", [](std::vector<uint8_t> &b) { put32(b, kDmaCdrom + 14, 0x00200000u); }},
        {"CD-ROM block at an odd address", [](std::vector<uint8_t> &b) { put32(b, kDmaCdrom + 14, 0x9002u); }},
        {"walker active 2", [](std::vector<uint8_t> &b) { b[kDmaWalker] = 2; }},
        {"walker active in no step",
         [](std::vector<uint8_t> &b) {
             b[kDmaWalker] = 1;
             b[kDmaWalker + 1] = 0;
         }},
        {"walker phase 4", [](std::vector<uint8_t> &b) { b[kDmaWalker + 1] = 4; }},
        {"walker deliver 2", [](std::vector<uint8_t> &b) { b[kDmaWalker + 2] = 2; }},
        {"walker stopped 9", [](std::vector<uint8_t> &b) { b[kDmaWalker + 3] = 9; }},
        {"walker node of 256 words", [](std::vector<uint8_t> &b) { put32(b, kDmaWalker + 16, 256); }},
        {"walker past its node's last word",
         [](std::vector<uint8_t> &b) {
             put32(b, kDmaWalker + 16, 2);
             put32(b, kDmaWalker + 20, 3);
         }},
        {"delayed completion active 5", [](std::vector<uint8_t> &b) { b[kDmaDelayed + 6 * 9] = 5; }},
    };
    for (const auto &[what, corrupt] : corruptions) {
        std::vector<uint8_t> bad = changed;
        corrupt(bad);
        expect_dma_refused(bad, bad.size(), what);
    }
    EXPECT_TRUE(busy(4));
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    // Without a corruption the change is taken.
    EXPECT_EQ(dma_snapshot_read(changed.data(), DMA_SNAPSHOT_BYTES), 1);
    EXPECT_EQ(rd(madr(0)), 0xAAAAAAAAu);
}

TEST_F(SectionRefusal, MdecSectionTooShortChangesNothing)
{
    std::vector<uint8_t> other = mdec_section();
    ASSERT_GT(other.size(), MDEC_SNAPSHOT_HEADER_BYTES) << "the section carries the received halfwords";
    other[68] ^= 0x55; // a quantisation value: would show
    expect_mdec_refused(other, 0, "empty");
    expect_mdec_refused(other, MDEC_SNAPSHOT_HEADER_BYTES - 1, "header one byte short");
    expect_mdec_refused(other, MDEC_SNAPSHOT_HEADER_BYTES, "header without its buffers");
    expect_mdec_refused(other, other.size() - 1, "buffers one byte short");
    EXPECT_EQ(mdec_snapshot_read(other.data(), static_cast<uint32_t>(other.size())), 1);
    EXPECT_EQ(g_mdec.quant_y[0], other[68]);
}

TEST_F(SectionRefusal, MdecSectionWithAnImpossibleValueChangesNothing)
{
    std::vector<uint8_t> changed = mdec_section();
    changed[68] ^= 0x55;
    const std::vector<std::pair<std::string, std::function<void(std::vector<uint8_t> &)>>> corruptions = {
        {"version 0", [](std::vector<uint8_t> &b) { put32(b, 0, 0); }},
        {"version 3", [](std::vector<uint8_t> &b) { put32(b, 0, 3); }},
        {"more halfwords expected than a command can ask",
         [](std::vector<uint8_t> &b) { put32(b, 8, 0x00400001u); }},
        {"more halfwords received than a command can ask",
         [](std::vector<uint8_t> &b) { put32(b, 324, 0x00400001u); }},
        {"more output than can exist", [](std::vector<uint8_t> &b) { put32(b, 328, 0x00800001u); }},
        {"read position past the output", [](std::vector<uint8_t> &b) { put32(b, 48, 4); }},
    };
    for (const auto &[what, corrupt] : corruptions) {
        std::vector<uint8_t> bad = changed;
        corrupt(bad);
        expect_mdec_refused(bad, bad.size(), what);
    }
    EXPECT_EQ(mdec_snapshot_read(changed.data(), static_cast<uint32_t>(changed.size())), 1);
    EXPECT_EQ(g_mdec.quant_y[0], changed[68]);
}

} // namespace
