// The segment-miss ledger: the ring of misses, the table of distinct
// addresses and the alias search for the segment that has compiled code.
#include "overlay/segment_miss.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the lookup of compiled entries: one kseg0 address has code. 0x00012340 and
// 0xA0012340 name the same physical memory, so an alias search from either can end here.
int kseg0_entry(uint32_t address)
{
    return address == 0x80012340u;
}

class SegmentMissTest : public ::testing::Test {
protected:
    // The ledger is global, so it is emptied on both sides of each test; the totals and sequence
    // numbers below count from zero.
    void SetUp() override { psx_segment_miss_reset(); }
    void TearDown() override { psx_segment_miss_reset(); }
};

TEST_F(SegmentMissTest, KusegMissFindsItsKseg0Home)
{
    EXPECT_EQ(psx_segment_miss_note(0x00012340, kseg0_entry, 1, 2, 3), 0x80012340u);
    EXPECT_EQ(psx_segment_miss_total(), 1u);
    EXPECT_EQ(psx_segment_miss_unique(), 1u);
    EXPECT_EQ(psx_segment_miss_note(0x00012340, kseg0_entry, 1, 2, 4), 0x80012340u);
    EXPECT_EQ(psx_segment_miss_total(), 2u);
    EXPECT_EQ(psx_segment_miss_unique(), 1u) << "a second miss raises the count, no new slot";
    PsxSegmentMiss m{};
    // The index is a sequence number starting at 0, so 1 asks for the second miss. Its frame of 4
    // tells it from the first, which was noted at frame 3.
    psx_segment_miss_get(&m, 1);
    EXPECT_EQ(m.seq, 1u);
    EXPECT_EQ(m.address, 0x00012340u);
    EXPECT_EQ(m.home, 0x80012340u);
    EXPECT_EQ(m.frame, 4u);
    EXPECT_EQ(m.kind, 0u);
}

// A miss needs an alias that has code. An address that is an entry itself, one with no entry in
// another segment, and a call without a lookup all return 0 and leave the total alone.
TEST_F(SegmentMissTest, EntriesAndAddressesWithoutAnEntryAliasAreNotMisses)
{
    EXPECT_EQ(psx_segment_miss_note(0x80012340, kseg0_entry, 0, 0, 0), 0u);
    EXPECT_EQ(psx_segment_miss_note(0x00055550, kseg0_entry, 0, 0, 0), 0u);
    EXPECT_EQ(psx_segment_miss_note(0x00012340, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(psx_segment_miss_total(), 0u);
    EXPECT_EQ(psx_segment_miss_home(0xA0012340, kseg0_entry), 0x80012340u);
    EXPECT_EQ(psx_segment_miss_home(0x80012340, kseg0_entry), 0u) << "the address itself is skipped";
}

TEST_F(SegmentMissTest, SummaryOrdersByCountThenAddress)
{
    // Recorded first but expected last: it ties with 0x200 at one miss each, and the lower address
    // wins the tie. Insertion order would put it at the front.
    psx_segment_miss_record_kind(0xBFC00100, 0x1FC00100, 0, 0, 0, 1);
    for (int i = 0; i < 3; ++i)
        psx_segment_miss_record(0x00000400, 0x80000400, 0, 0, 0);
    psx_segment_miss_record(0x00000200, 0x80000200, 0, 0, 0);
    uint32_t addresses[8] = {}, homes[8] = {}, kinds[8] = {};
    uint64_t counts[8] = {};
    EXPECT_EQ(psx_segment_miss_summary(addresses, homes, counts, kinds, 8), 3u);
    EXPECT_EQ(addresses[0], 0x00000400u);
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(addresses[1], 0x00000200u);
    EXPECT_EQ(addresses[2], 0xBFC00100u);
    EXPECT_EQ(kinds[2], 1u);
    EXPECT_EQ(homes[2], 0x1FC00100u);
    // The output arrays may be null, and the result is capped at the room given: 1, though three
    // addresses are on record.
    EXPECT_EQ(psx_segment_miss_summary(nullptr, nullptr, nullptr, nullptr, 1), 1u);
    EXPECT_STREQ(psx_segment_miss_kind_name(1), "bios");
    EXPECT_STREQ(psx_segment_miss_kind_name(0), "game");
}

TEST_F(SegmentMissTest, RingKeepsTheLatestMisses)
{
    // 5000 misses overrun the ring's 4096 slots but touch just ten addresses, so the table of
    // distinct addresses stays at 10 while old ring entries are replaced.
    for (uint32_t i = 0; i < 5000; ++i)
        psx_segment_miss_record(0x1000 + 4 * (i % 10), 0, 0, 0, i);
    PsxSegmentMiss m{};
    psx_segment_miss_get(&m, 4999);
    EXPECT_EQ(m.seq, 4999u);
    EXPECT_EQ(m.frame, 4999u);
    EXPECT_EQ(psx_segment_miss_unique(), 10u);
}

TEST_F(SegmentMissTest, GetReadsTheSlotAnIndexFallsOn)
{
    psx_segment_miss_record(0x1000, 0, 0, 0, 7);
    PsxSegmentMiss m{};
    psx_segment_miss_get(&m, 1);
    EXPECT_EQ(m.seq, 0u) << "an unwritten slot reads as zeros";
    EXPECT_EQ(m.address, 0u);
    // 4096 wraps to slot 0, which holds the one recorded miss. The read does not report that the
    // index is out of reach, so a caller has to compare the returned seq with the index it asked
    // for.
    psx_segment_miss_get(&m, 4096);
    EXPECT_EQ(m.address, 0x1000u) << "an index not yet reached reads its slot";

    // These take sequence numbers 1 to 4096; the last wraps round to slot 0 and replaces the miss
    // with seq 0.
    for (uint32_t i = 1; i <= 4096; ++i)
        psx_segment_miss_record(0x2000, 0, 0, 0, i);
    psx_segment_miss_get(&m, 0);
    EXPECT_EQ(m.seq, 4096u) << "an overwritten index reads the newer miss";
    EXPECT_EQ(m.frame, 4096u);
    EXPECT_EQ(psx_segment_miss_total(), 4097u);
}

} // namespace
