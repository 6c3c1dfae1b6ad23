// The diagnostics ring: running indices, overwriting, the newest records and
// clearing.
#include "core/base/diag_ring.h"

#include <gtest/gtest.h>

namespace {

struct Note {
    uint32_t value;
};

TEST(DiagRing, HoldsTheNewestRecordsByRunningIndex)
{
    DiagRing<Note, 4> ring{};
    EXPECT_EQ(ring.newest(), nullptr);
    for (uint32_t i = 0; i < 6; ++i)
        ring.append(Note{100 + i});
    EXPECT_EQ(ring.total, 6u);
    EXPECT_EQ(ring.held(), 4u);
    EXPECT_EQ(ring.at(1), nullptr) << "overwritten";
    ASSERT_NE(ring.at(2), nullptr);
    EXPECT_EQ(ring.at(2)->value, 102u);
    EXPECT_EQ(ring.at(6), nullptr) << "not yet written";
    EXPECT_EQ(ring.newest()->value, 105u);
    EXPECT_EQ(ring.newest(3)->value, 102u);
    EXPECT_EQ(ring.newest(4), nullptr);
}

TEST(DiagRing, AppendHandsOutAClearedSlot)
{
    DiagRing<Note, 2> ring{};
    ring.append(Note{7});
    ring.append(Note{8});
    Note &slot = ring.append();
    EXPECT_EQ(slot.value, 0u) << "the overwritten record is cleared";
    slot.value = 9;
    EXPECT_EQ(ring.newest()->value, 9u);
    ring.clear();
    EXPECT_EQ(ring.total, 0u);
    EXPECT_EQ(ring.held(), 0u);
    EXPECT_EQ(ring.records[0].value, 0u);
}

// A ring larger than a page cleared after writes scattered over it, the
// last one in a partly used last page, and a record with default member
// values, which every slot takes again.
TEST(DiagRing, ClearingEmptiesEverySlotOfALargeRing)
{
    static DiagRing<Note, 5000> ring{}; // 20,000 bytes: four pages and a part
    for (uint32_t i : {0u, 1023u, 1024u, 3000u, 4999u}) {
        ring.total = i;
        ring.append(Note{i + 1});
    }
    ring.clear();
    EXPECT_EQ(ring.total, 0u);
    for (const Note &n : ring.records)
        ASSERT_EQ(n.value, 0u);

    struct Marked {
        uint32_t value = 0x5A5A;
    };
    static DiagRing<Marked, 3000> marked{};
    marked.records[2999].value = 1;
    marked.clear();
    for (const Marked &m : marked.records)
        ASSERT_EQ(m.value, 0x5A5Au);
}

// Clearing reaches every slot appends wrote since the ring was last empty,
// however far the total was moved back meanwhile, and a ring cleared again
// with nothing appended reads none of its records.
TEST(DiagRing, ClearingAfterTheTotalMovedBackEmptiesEverySlotWritten)
{
    static DiagRing<Note, 3000> ring{};
    for (uint32_t i = 0; i < 2100; ++i)
        ring.append(Note{i + 1});
    ring.total = 0; // forgotten by its owner, not cleared
    ring.append(Note{77});
    ring.clear();
    for (const Note &n : ring.records)
        ASSERT_EQ(n.value, 0u);
    EXPECT_EQ(ring.written, 0u);
    ring.append(Note{5});
    EXPECT_EQ(ring.written, 1u);
    ring.clear();
    EXPECT_EQ(ring.records[0].value, 0u);
}

} // namespace
