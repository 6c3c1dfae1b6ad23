// DMA save-state section: exact layout, round trips (also in the middle of
// a linked-list walk and of delayed and asynchronous transfers), length and
// walker checks.
#include "dma_test_support.h"

#include "core/base/state_visit.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/dma/dma_internal.h"

#include <string>

using namespace dma_test;

namespace {

constexpr uint32_t kLinkedList = kStart | sync_mode(2) | kFromRam;

std::vector<uint8_t> save()
{
    std::vector<uint8_t> bytes(dma_snapshot_bytes());
    dma_snapshot_write(bytes.data());
    return bytes;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    // The top byte is widened before the shift because a promoted int would carry a value of 0x80
    // or more into its sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class DmaSnapshot : public DmaTest {
protected:
    // DPCR is written after the base set-up because that runs dma_init; without the enables the
    // channels started by the tests would stay paused.
    void SetUp() override
    {
        DmaTest::SetUp();
        wr(kDpcr, kAllChannelsOn);
        psx_devices_service_to_now();
    }
};

TEST_F(DmaSnapshot, SizeAndLengthCheck)
{
    EXPECT_EQ(dma_snapshot_bytes(), 253u);
    EXPECT_EQ(dma_snapshot_len_ok(253), 1);
    EXPECT_EQ(dma_snapshot_len_ok(252), 0);
    EXPECT_EQ(dma_snapshot_len_ok(254), 0);
    std::vector<uint8_t> bytes = save();
    // The buffer itself is complete; the length argument alone gets the section refused.
    EXPECT_EQ(dma_snapshot_read(bytes.data(), 252), 0);
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
    dma_snapshot_write(nullptr); // writes nothing
}

TEST_F(DmaSnapshot, LayoutOfRegistersAndTransfers)
{
    wr(madr(1), 0x00111111u);
    wr(bcr(1), 0x22222222u);
    // Sync mode 1 without the start bit: the value is stored, so it can be found in the section,
    // but no transfer begins.
    wr(chcr(5), 0x00000200u);
    wr(kDicr, kMasterEnable | irq_enable(4) | 0x8000u);
    start(4, 0x6000, 3, kStart | kFromRam);
    const std::vector<uint8_t> b = save();
    // Each channel takes 12 bytes, MADR, BCR and CHCR in that order, so channel 1 starts at 12 and
    // the CHCR of channel 5 is at 5 * 12 + 8 = 68.
    EXPECT_EQ(le32(b, 12), 0x00111111u);
    EXPECT_EQ(le32(b, 16), 0x22222222u);
    EXPECT_EQ(le32(b, 5 * 12 + 8), 0x00000200u);
    EXPECT_EQ(le32(b, 84), kAllChannelsOn);
    EXPECT_EQ(le32(b, 88), kMasterEnable | irq_enable(4) | 0x8000u) << "bit 31 not computed";
    // Each channel has a 9-byte record from offset 190: an active byte, the word count and the
    // cycles left. Channel 4 starts at 226, and seven records end at 253, the section length.
    // Three SPU words at 48 cycles each give the 144.
    const size_t delayed4 = 190 + 4 * 9;
    EXPECT_EQ(b[delayed4], 1u);
    EXPECT_EQ(le32(b, delayed4 + 1), 3u);
    EXPECT_EQ(le32(b, delayed4 + 5), 144u);
}

TEST_F(DmaSnapshot, RoundTripRestoresEverything)
{
    wr(kDicr, kMasterEnable | irq_enable(4) | irq_enable(3));
    start(4, 0x6000, 2, kStart | kFromRam);
    // One block of four words with no drive data queued, so channel 3 is still waiting when the
    // section is written.
    start(3, 0x9000, 0x00010004u, kStart | sync_mode(1));
    advance(10);
    psx_devices_service_to_now();
    const std::vector<uint8_t> first = save();
    dma_init();
    // Shows that dma_init really changed the state; otherwise the comparison after the read would
    // prove nothing.
    EXPECT_NE(save(), first);
    ASSERT_EQ(dma_snapshot_read(first.data(), 253), 1);
    psx_devices_vidazeute_deadline();
    EXPECT_EQ(save(), first);
    EXPECT_TRUE(busy(4));
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    // Two words take 96 cycles and 10 had passed before the save, so a restored countdown has 86
    // left.
    EXPECT_EQ(run_until([] { return !busy(4); }, 200), 86u);
    EXPECT_TRUE(dma_irq());
}

TEST_F(DmaSnapshot, MidWalkSectionContinuesAtTheSameNodeWordAndCycle)
{
    // A node header holds the word count in its top byte and the next node's address below it:
    // 0x03020010 means three words, then the node at 0x20010. The last header, 0x04FFFFFF, carries
    // four words and the end marker.
    set_ram_words(0x20000, {0x03020010u, 0x02000080u, 0x00200010u, 0x00100010u}); // a fill
    set_ram_words(0x20010, {0x00020020u});                                         // empty
    set_ram_words(0x20020, {0x04FFFFFFu, 0xE1000001u, 0xE1000002u, 0xE1000003u, 0xE1000004u});
    wr(madr(2), 0x20000);
    psx_in_device_service = 1;
    dma_write(chcr(2), kLinkedList);
    psx_in_device_service = 0;
    // 1 first header, 2-4 the fill, 5 the empty node, 6 the last header,
    // 7 and 8 its first two words.
    advance(8);
    psx_devices_service_to_now();
    const std::vector<uint8_t> mid = save();
    EXPECT_EQ(mid[146], 1u) << "walk active";
    EXPECT_EQ(mid[147], 3u) << "delivering";
    EXPECT_EQ(le32(mid, 154), 0x20020u) << "current node";
    EXPECT_EQ(le32(mid, 166), 2u) << "word index";
    // Cleared here so that the reference holds just what the rest of the walk draws, which is what
    // the resumed walk has to repeat.
    gpu_test::oplog().clear();
    const uint64_t full = run_until([] { return !busy(2); }, 100);
    const std::vector<std::string> reference = gpu_test::oplog();

    ASSERT_EQ(dma_snapshot_read(mid.data(), 253), 1);
    psx_devices_vidazeute_deadline(); // as the state loader does after every section
    EXPECT_EQ(save(), mid);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    gpu_test::oplog().clear();
    EXPECT_EQ(run_until([] { return !busy(2); }, 100), full);
    EXPECT_EQ(gpu_test::oplog(), reference);
    EXPECT_EQ(rd(madr(2)), 0x00FFFFFFu);
}

// A refused section must leave the controller as it was, so the checks have to come before the
// first field is stored. No linked-list walk was started here, so they apply to an idle walker
// too.
TEST_F(DmaSnapshot, InsaneWalkerIsRefusedAndChangesNothing)
{
    wr(madr(3), 0x12345678u);
    std::vector<uint8_t> b = save();
    b[0] = 0xAA; // would change MADR 0
    b[147] = 4;  // walker phase 4
    const std::vector<uint8_t> before = save();
    EXPECT_EQ(dma_snapshot_read(b.data(), 253), 0);
    EXPECT_EQ(save(), before);
    b[147] = 3;
    put32(b, 162, 2); // word count
    put32(b, 166, 3); // word index above it
    EXPECT_EQ(dma_snapshot_read(b.data(), 253), 0);
    EXPECT_EQ(save(), before);
    // An index equal to the count is accepted: 2 of 2 passes where 3 of 2 was refused. The changed
    // MADR 0 byte now arrives as well.
    put32(b, 166, 2);
    EXPECT_EQ(dma_snapshot_read(b.data(), 253), 1);
    EXPECT_EQ(rd(madr(0)), 0xAAu);
}

} // namespace

namespace {

// Runs the visitor over a state with a coverage counter in place of a reader or writer, so a field
// added to DmaState but not to the visitor fails here.
TEST_F(DmaSnapshot, EveryByteOfTheStateTravelsInTheSection)
{
    DmaState state{};
    StateCoverage<DmaState> coverage(state);
    dma_state_visit(coverage, state);
    EXPECT_EQ(coverage.missed(), 0u) << "a field of DmaState is missing from dma_state_visit";
}

TEST_F(DmaSnapshot, DigestIsTheCrcOfTheSection)
{
    start(4, 0x6000, 2, kStart | kFromRam);
    const std::vector<uint8_t> section = save();
    EXPECT_EQ(dma_state_digest(), crc32_compute(section.data(), section.size()));
    // The digest follows the live registers, so the section saved before this write no longer
    // matches it.
    wr(madr(1), 0x1234u);
    EXPECT_NE(dma_state_digest(), crc32_compute(section.data(), section.size()));
}

} // namespace
