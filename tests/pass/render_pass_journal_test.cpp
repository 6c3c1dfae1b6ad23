// The VRAM write policy of render passes and the journal that undoes the
// writes outside the pass rectangle: clipping, the pass rectangle and the
// journaled rectangles, the 64-entry limit with its widened last entry, and
// rollback to the pixels from before the pass, buffers kept and only grown.
#include "mods/pass/render_pass_journal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// The journal's add call takes a stride but no height, so test buffers need RENDER_PASS_VRAM_ROWS
// rows for its clipping to stay inside them.
constexpr int32_t kVramW = 1024, kVramH = RENDER_PASS_VRAM_ROWS;

struct Rect {
    int32_t x, y, w, h;
    bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// GoogleTest finds this by argument-dependent lookup and prints rectangles as (x, y, w, h) in
// failures instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Rect &r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// A 1024 x 512 VRAM filled with distinct pixels.
std::vector<uint16_t> patterned_vram(uint32_t seed)
{
    std::vector<uint16_t> vram(static_cast<size_t>(kVramW) * kVramH);
    // A fixed seed gives the same pixels on every run, since the standard defines the output of
    // mt19937.
    std::mt19937 rng(seed);
    for (uint16_t &p : vram)
        p = static_cast<uint16_t>(rng());
    return vram;
}

// Does no clipping: r must lie inside the VRAM, or the index leaves the row or the buffer. A zero
// or negative side paints nothing.
void paint(std::vector<uint16_t> &vram, const Rect &r, uint16_t value)
{
    for (int32_t y = r.y; y < r.y + r.h; ++y)
        for (int32_t x = r.x; x < r.x + r.w; ++x)
            vram[static_cast<size_t>(y) * kVramW + x] = value;
}

class RenderPassJournalTest : public ::testing::Test {
protected:
    // The allocation hook is set without naming a journal, so it would outlast this fixture.
    // Resetting it here keeps counting_alloc and failing_alloc out of the next test.
    void TearDown() override
    {
        render_pass_journal_free(&journal);
        render_pass_journal_test_set_alloc(nullptr);
    }

    // write goes both ways: the policy reads the requested rectangle and stores the clipped or
    // widened one back, so callers pass a copy when they still need the original.
    int policy(const Rect &pass, int allowed, Rect &write) const
    {
        return render_pass_vram_policy(&journal, pass.x, pass.y, pass.w, pass.h, kVramW, kVramH, allowed, &write.x,
                                       &write.y, &write.w, &write.h);
    }
    // Returns the index of the new entry, or -1 when nothing was recorded. Only the stride is
    // passed; the row limit is built into the journal.
    int add(const std::vector<uint16_t> &vram, const Rect &r)
    {
        return render_pass_journal_add(&journal, vram.data(), kVramW, r.x, r.y, r.w, r.h);
    }

    // Value-initialised, so each test starts with a count of 0 and null pixel buffers.
    RenderPassJournal journal{};
};

TEST_F(RenderPassJournalTest, PolicyClipsAndDecidesEachWrite)
{
    const Rect pass{100, 100, 200, 100};
    struct Case {
        const char *what;
        Rect write;
        int allowed;
        int result;
        // The rectangle expected back from the policy, which is what a caller must then journal
        // and draw.
        Rect after;
    };
    // Clipping moves the origin and shortens the side: x -10 with width 30 ends at column 20,
    // giving {0, 20}. Ends need more than 32 bits: INT32_MAX - 2 plus INT32_MAX would wrap, while
    // INT32_MIN plus INT32_MAX is -1, which still ends left of column 0. A write left with no area
    // is allowed, and one that was empty from the start comes back unchanged.
    const Case cases[] = {
        {"empty", {500, 10, 0, 8}, 1, RENDER_PASS_VRAM_ALLOW, {500, 10, 0, 8}},
        {"negative height", {500, 10, 8, -3}, 1, RENDER_PASS_VRAM_ALLOW, {500, 10, 8, -3}},
        {"past the left edge", {-10, 0, 30, 4}, 1, RENDER_PASS_VRAM_JOURNAL, {0, 0, 20, 4}},
        {"past the top edge", {0, -7, 4, 10}, 1, RENDER_PASS_VRAM_JOURNAL, {0, 0, 4, 3}},
        {"past the right edge", {1000, 0, 100, 4}, 1, RENDER_PASS_VRAM_JOURNAL, {1000, 0, 24, 4}},
        {"past the bottom edge", {0, 500, 4, 50}, 1, RENDER_PASS_VRAM_JOURNAL, {0, 500, 4, 12}},
        {"past every edge", {-5, -5, 2000, 2000}, 1, RENDER_PASS_VRAM_JOURNAL, {0, 0, kVramW, kVramH}},
        {"wholly right of the VRAM", {1024, 0, 4, 4}, 1, RENDER_PASS_VRAM_ALLOW, {1024, 0, 0, 4}},
        {"wholly above the VRAM", {0, -20, 4, 20}, 1, RENDER_PASS_VRAM_ALLOW, {0, 0, 4, 0}},
        {"edges that overflow 32 bits", {INT32_MAX - 2, 0, INT32_MAX, 4}, 1, RENDER_PASS_VRAM_ALLOW,
         {INT32_MAX - 2, 0, 0, 4}},
        {"far left, reaching in", {INT32_MIN, 0, INT32_MAX, 4}, 1, RENDER_PASS_VRAM_ALLOW,
         {0, 0, 0, 4}},
        {"inside the pass rectangle", {100, 100, 200, 100}, 0, RENDER_PASS_VRAM_ALLOW, {100, 100, 200, 100}},
        {"half inside, journaled whole", {250, 150, 100, 10}, 1, RENDER_PASS_VRAM_JOURNAL, {250, 150, 100, 10}},
        {"outside, journaling off", {400, 0, 8, 8}, 0, RENDER_PASS_VRAM_REFUSE, {400, 0, 8, 8}},
        {"half inside, journaling off", {250, 150, 100, 10}, 0, RENDER_PASS_VRAM_REFUSE, {250, 150, 100, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rect r = c.write;
        EXPECT_EQ(policy(pass, c.allowed, r), c.result);
        EXPECT_EQ(r, c.after);
    }
    // The policy only decides. Even for a JOURNAL result the entry is made by a separate add.
    EXPECT_EQ(journal.count, 0);
}

TEST_F(RenderPassJournalTest, WriteInsideAJournaledRectangleNeedsNoEntry)
{
    const std::vector<uint16_t> vram = patterned_vram(1);
    const Rect pass{0, 0, 16, 16};
    ASSERT_EQ(add(vram, {400, 200, 64, 32}), 0);
    // The entry spans columns 400 to 463 and rows 200 to 231. The second write equals it and is
    // covered; the third ends at column 470, past 464, so it needs an entry of its own.
    Rect inside{410, 210, 20, 10}, corner{400, 200, 64, 32}, across{450, 210, 20, 10};
    EXPECT_EQ(policy(pass, 1, inside), RENDER_PASS_VRAM_ALLOW);
    EXPECT_EQ(policy(pass, 1, corner), RENDER_PASS_VRAM_ALLOW);
    EXPECT_EQ(policy(pass, 1, across), RENDER_PASS_VRAM_JOURNAL);
    EXPECT_EQ(policy(pass, 0, inside), RENDER_PASS_VRAM_REFUSE); // journaling off refuses before it looks
}

// Entries as a caller may leave them: any edges, also ones whose sums
// overflow 32 bits, at any index, with stale entries past the count.
TEST_F(RenderPassJournalTest, CoverageByAnEntryHoldsForAnyEntryEdges)
{
    // None of the writes below fits in this 4 x 4 pass, so an ALLOW can come only from the entry
    // under test.
    const Rect pass{0, 0, 4, 4};
    struct Case {
        const char *what;
        Rect entry;
        Rect write;
        int result;
    };
    // The far-left pair differs in its end: INT32_MIN + INT32_MAX is -1, which stops short of
    // column 0, while -2000 + INT32_MAX lies far beyond the VRAM. The far-right entry has an end
    // above INT32_MAX, and wrapping it to a negative number would lose the coverage.
    const Case cases[] = {
        {"exactly the entry", {10, 20, 30, 40}, {10, 20, 30, 40}, RENDER_PASS_VRAM_ALLOW},
        {"one pixel wider", {10, 20, 30, 40}, {10, 20, 31, 40}, RENDER_PASS_VRAM_JOURNAL},
        {"one pixel left", {10, 20, 30, 40}, {9, 20, 30, 40}, RENDER_PASS_VRAM_JOURNAL},
        {"one pixel lower", {10, 20, 30, 40}, {10, 21, 30, 40}, RENDER_PASS_VRAM_JOURNAL},
        {"an empty entry", {10, 20, 0, 40}, {10, 20, 1, 1}, RENDER_PASS_VRAM_JOURNAL},
        {"a negative entry", {10, 20, -30, 40}, {10, 20, 1, 1}, RENDER_PASS_VRAM_JOURNAL},
        {"an entry from far left", {INT32_MIN, 0, INT32_MAX, 100}, {0, 0, 8, 8}, RENDER_PASS_VRAM_JOURNAL},
        {"an entry from far left, far enough", {-2000, 0, INT32_MAX, 100}, {0, 0, 8, 8}, RENDER_PASS_VRAM_ALLOW},
        {"an entry to far right", {1000, 0, INT32_MAX, 100}, {1000, 0, 24, 8}, RENDER_PASS_VRAM_ALLOW},
        {"an entry whose end overflows", {INT32_MAX, 0, INT32_MAX, 100}, {1000, 0, 24, 8},
         RENDER_PASS_VRAM_JOURNAL},
        {"an entry of all the VRAM", {0, 0, kVramW, kVramH}, {1023, 511, 1, 1}, RENDER_PASS_VRAM_ALLOW},
    };
    // The first slot, one in the middle and the last. With index 63 the count becomes 64, so the
    // journal is full and has no room for an uncovered write.
    for (const int index : {0, 17, 63}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at entry " << index);
            // Plain assignment would drop pixel buffers, but this test fills the fields by hand
            // and never calls add, so there are none.
            journal = RenderPassJournal{};
            for (int i = 0; i < index; ++i) // entries elsewhere
                journal.x[i] = 600, journal.y[i] = 300, journal.w[i] = 1, journal.h[i] = 1;
            journal.x[index] = c.entry.x;
            journal.y[index] = c.entry.y;
            journal.w[index] = c.entry.w;
            journal.h[index] = c.entry.h;
            journal.count = index + 1;
            Rect r = c.write;
            const int result = policy(pass, 1, r);
            // Full journals refuse what the entries do not cover.
            EXPECT_EQ(result, index == 63 && c.result == RENDER_PASS_VRAM_JOURNAL ? RENDER_PASS_VRAM_REFUSE
                                                                                  : c.result);
            // The same entry past the count covers nothing.
            journal.count = index;
            // The first call wrote its result through r, so the second needs the request again.
            r = c.write;
            EXPECT_NE(policy(pass, 1, r), RENDER_PASS_VRAM_ALLOW);
        }
    }
}

// The policy's coverage against a plain 64-bit containment test, over
// random entries and writes in and around the VRAM.
TEST_F(RenderPassJournalTest, CoverageAgreesWithAPlainContainmentTest)
{
    std::mt19937 rng(99);
    // At most 63 entries, so the journal is never full and REFUSE cannot occur. Edges reach past
    // the VRAM on both sides, and sides down to -8 give empty and negative entries too.
    std::uniform_int_distribution<int32_t> edge(-64, 1100), side(-8, 600), count(0, RENDER_PASS_JOURNAL_ENTRIES - 1);
    uint64_t covered = 0;
    for (int round = 0; round < 2000; ++round) {
        journal = RenderPassJournal{};
        journal.count = count(rng);
        for (int i = 0; i < journal.count; ++i)
            journal.x[i] = edge(rng), journal.y[i] = edge(rng) / 2, journal.w[i] = side(rng), journal.h[i] = side(rng);
        // Writes have a quarter of the entries' side range, at most 150 against 600, so that a
        // fair share of them falls inside an entry. Braced initialisation fixes the order of the
        // rng calls.
        Rect r{edge(rng), edge(rng) / 2, side(rng) / 4, side(rng) / 4};
        Rect clipped = r;
        // With 63 entries, an uncovered write comes back widened to the whole VRAM. No entry has a
        // side above 600, so the containment test below still finds it uncovered and expects
        // JOURNAL.
        const int result = policy({0, 0, 0, 0}, 1, clipped);
        // An empty write is allowed whatever the entries hold, so it says nothing about coverage.
        if (clipped.w <= 0 || clipped.h <= 0)
            continue;
        bool inside = false;
        for (int i = 0; i < journal.count; ++i)
            inside = inside || (clipped.x >= journal.x[i] && clipped.y >= journal.y[i] &&
                                int64_t{clipped.x} + clipped.w <= int64_t{journal.x[i]} + journal.w[i] &&
                                int64_t{clipped.y} + clipped.h <= int64_t{journal.y[i]} + journal.h[i]);
        covered += inside;
        EXPECT_EQ(result, inside ? RENDER_PASS_VRAM_ALLOW : RENDER_PASS_VRAM_JOURNAL) << round;
    }
    // Guards against a run that proves little: without enough covered writes, a policy that never
    // found coverage could pass.
    EXPECT_GT(covered, 100u);
}

TEST_F(RenderPassJournalTest, SixtyFourthEntryCoversAllOfVram)
{
    const std::vector<uint16_t> vram = patterned_vram(2);
    const Rect pass{0, 0, 8, 8};
    // Fills entries 0 to 62 with separate 4 x 4 squares, 16 columns apart and ending at column
    // 996, so none covers the next and each needs its own slot.
    for (int i = 0; i < RENDER_PASS_JOURNAL_ENTRIES - 1; ++i) {
        Rect r{16 * i, 300, 4, 4};
        ASSERT_EQ(policy(pass, 1, r), RENDER_PASS_VRAM_JOURNAL) << i;
        // While more than one slot is free, the policy leaves the rectangle as requested.
        ASSERT_EQ(r, (Rect{16 * i, 300, 4, 4}));
        ASSERT_EQ(add(vram, r), i);
    }
    // One slot remains. The policy widens this 2 x 2 write to the whole VRAM, and since the caller
    // journals the returned rectangle, later writes in the pass are covered and cannot be refused
    // for lack of room.
    Rect last{20, 20, 2, 2};
    EXPECT_EQ(policy(pass, 1, last), RENDER_PASS_VRAM_JOURNAL);
    EXPECT_EQ(last, (Rect{0, 0, kVramW, kVramH}));
    EXPECT_EQ(add(vram, last), RENDER_PASS_JOURNAL_ENTRIES - 1);
    Rect any{900, 500, 50, 50};
    EXPECT_EQ(policy(pass, 1, any), RENDER_PASS_VRAM_ALLOW);
}

TEST_F(RenderPassJournalTest, FullJournalRefusesAWriteItDoesNotCover)
{
    const std::vector<uint16_t> vram = patterned_vram(3);
    // Calling add without asking the policy skips the widening, so the last entry stays 8 x 8.
    // That is how a journal gets full without covering the VRAM.
    for (int i = 0; i < RENDER_PASS_JOURNAL_ENTRIES; ++i)
        ASSERT_EQ(add(vram, {16 * i, 0, 8, 8}), i);
    EXPECT_EQ(add(vram, {0, 100, 8, 8}), -1);
    EXPECT_EQ(journal.count, RENDER_PASS_JOURNAL_ENTRIES);
    // The second write equals entry 1, at column 16, and is still allowed although the journal is
    // full.
    Rect outside{0, 100, 8, 8}, covered{16, 0, 8, 8};
    EXPECT_EQ(policy({500, 300, 8, 8}, 1, outside), RENDER_PASS_VRAM_REFUSE);
    EXPECT_EQ(policy({500, 300, 8, 8}, 1, covered), RENDER_PASS_VRAM_ALLOW);
}

TEST_F(RenderPassJournalTest, RollbackOfOverlappingEntriesRestoresThePixelsBeforeTheFirst)
{
    std::vector<uint16_t> vram = patterned_vram(4);
    const std::vector<uint16_t> before = vram;
    // The two share columns 120 to 139 and rows 110 to 119. Entry 1 saves that area after it was
    // painted 0x1111, so entry 0 must be restored last; the other order would leave 0x1111 there.
    const Rect first{100, 100, 40, 20}, second{120, 110, 40, 20};
    ASSERT_EQ(add(vram, first), 0);
    paint(vram, first, 0x1111);
    ASSERT_EQ(add(vram, second), 1);
    paint(vram, second, 0x2222);
    render_pass_journal_rollback(&journal, vram.data(), kVramW);
    EXPECT_EQ(journal.count, 0);
    EXPECT_TRUE(vram == before);
}

TEST_F(RenderPassJournalTest, AddClipsToTheVramAndRefusesWhatItCannotSave)
{
    std::vector<uint16_t> vram = patterned_vram(5);
    const std::vector<uint16_t> before = vram;
    // Each rejected call must leave the count at 0. The last one has valid arguments, but column
    // 2000 lies beyond the stride of 1024 and clipping leaves nothing to save.
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, 0, 0, 0, 4), -1);
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, 0, 0, 4, -1), -1);
    EXPECT_EQ(render_pass_journal_add(&journal, nullptr, kVramW, 0, 0, 4, 4), -1);
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), 0, 0, 0, 4, 4), -1);
    EXPECT_EQ(render_pass_journal_add(nullptr, vram.data(), kVramW, 0, 0, 4, 4), -1);
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, 2000, 0, 4, 4), -1); // nothing inside
    EXPECT_EQ(journal.count, 0);

    // The stored entry is the clipped one: 1024 - 1000 leaves 24 columns and 512 - 500 leaves 12
    // rows. Below, -8 + 16 leaves 8 on both axes.
    ASSERT_EQ(add(vram, {1000, 500, 100, 100}), 0);
    EXPECT_EQ((Rect{journal.x[0], journal.y[0], journal.w[0], journal.h[0]}), (Rect{1000, 500, 24, 12}));
    ASSERT_EQ(add(vram, {-8, -8, 16, 16}), 1);
    EXPECT_EQ((Rect{journal.x[1], journal.y[1], journal.w[1], journal.h[1]}), (Rect{0, 0, 8, 8}));
    // Painted with the clipped rectangles, since paint would run past the buffer with the
    // requested ones.
    paint(vram, {1000, 500, 24, 12}, 0x7777);
    paint(vram, {0, 0, 8, 8}, 0x7777);
    render_pass_journal_rollback(&journal, vram.data(), kVramW);
    EXPECT_TRUE(vram == before);
}

// The allocation hook is a bare function without a context argument, so the count has to live
// outside the fixture.
size_t g_allocations = 0;
void *counting_alloc(size_t bytes)
{
    ++g_allocations;
    return std::malloc(bytes);
}
void *failing_alloc(size_t)
{
    return nullptr;
}

TEST_F(RenderPassJournalTest, BuffersAreKeptAndOnlyGrown)
{
    std::vector<uint16_t> vram = patterned_vram(6);
    g_allocations = 0;
    render_pass_journal_test_set_alloc(counting_alloc);
    ASSERT_EQ(add(vram, {0, 0, 32, 32}), 0);
    EXPECT_EQ(g_allocations, 1u);
    render_pass_journal_rollback(&journal, vram.data(), kVramW);
    // Capacity counts pixels, not sides: 16 x 48 is taller than the first rectangle, but its 768
    // pixels fit in the 1024 already held. The rollback reset the count, so slot 0 is used again.
    ASSERT_EQ(add(vram, {64, 64, 16, 48}), 0); // smaller: the same buffer
    EXPECT_EQ(g_allocations, 1u);
    EXPECT_EQ(journal.capacity[0], 32u * 32u);
    render_pass_journal_rollback(&journal, vram.data(), kVramW);
    ASSERT_EQ(add(vram, {64, 64, 64, 32}), 0); // larger: grown
    EXPECT_EQ(g_allocations, 2u);
    EXPECT_EQ(journal.capacity[0], 64u * 32u);

    // TearDown frees the same journal once more, so free has to leave it in a state that can be
    // freed again.
    render_pass_journal_free(&journal);
    EXPECT_EQ(journal.count, 0);
    for (int i = 0; i < RENDER_PASS_JOURNAL_ENTRIES; ++i) {
        EXPECT_EQ(journal.pixels[i], nullptr);
        EXPECT_EQ(journal.capacity[i], 0u);
    }
}

TEST_F(RenderPassJournalTest, FailedAllocationRecordsNothing)
{
    std::vector<uint16_t> vram = patterned_vram(7);
    const std::vector<uint16_t> before = vram;
    ASSERT_EQ(add(vram, {0, 0, 8, 8}), 0);
    // Installed after the first add, so slot 0 owns a buffer of 64 pixels while slot 1 has none.
    render_pass_journal_test_set_alloc(failing_alloc);
    EXPECT_EQ(add(vram, {100, 0, 8, 8}), -1);
    EXPECT_EQ(journal.count, 1);
    EXPECT_EQ(journal.pixels[1], nullptr);
    // Entry 0 had a buffer already: a smaller rectangle after a rollback needs none.
    render_pass_journal_rollback(&journal, vram.data(), kVramW);
    // The failing allocator is still in place. 4 x 4 needs 16 of the 64 pixels slot 0 holds, so
    // add succeeds without allocating.
    ASSERT_EQ(add(vram, {200, 0, 4, 4}), 0);
    paint(vram, {200, 0, 4, 4}, 0);
    render_pass_journal_rollback(&journal, vram.data(), kVramW);
    EXPECT_TRUE(vram == before);
}

// Random passes over a random VRAM: every write the policy lets through is
// made (after journaling when it says so); rollback must give back the
// VRAM as it was. The pass rectangle is empty, so no write is the pass's own.
TEST_F(RenderPassJournalTest, RandomPassesRollBackExactly)
{
    std::mt19937 rng(12345);
    std::vector<uint16_t> vram = patterned_vram(8);
    const std::vector<uint16_t> before = vram;
    // Up to 120 writes make passes that can use up all 64 entries and reach the widened last one.
    // Negative sizes and positions off the VRAM mix in empty writes.
    std::uniform_int_distribution<int32_t> pos(-200, 1100), size(-4, 300), writes(1, 120);
    uint64_t journaled = 0, refused = 0;
    for (int pass = 0; pass < 40; ++pass) {
        const int count = writes(rng);
        for (int i = 0; i < count; ++i) {
            Rect r{pos(rng), pos(rng) / 2, size(rng), size(rng)};
            const int decision = policy({0, 0, 0, 0}, 1, r);
            if (decision == RENDER_PASS_VRAM_REFUSE) {
                ++refused;
                continue;
            }
            if (decision == RENDER_PASS_VRAM_JOURNAL) {
                // Must come before the paint, because add saves the pixels as they are now. r may
                // have been widened to the whole VRAM, and then all of it is saved and painted.
                ASSERT_GE(add(vram, r), 0);
                ++journaled;
            }
            if (r.w > 0 && r.h > 0)
                paint(vram, r, static_cast<uint16_t>(rng()));
        }
        // The same journal serves all 40 passes, so later ones reuse slots whose buffers were
        // sized by earlier ones.
        render_pass_journal_rollback(&journal, vram.data(), kVramW);
        ASSERT_TRUE(vram == before) << "pass " << pass;
    }
    // Makes sure the journal was really exercised and that the passes did not consist mostly of
    // empty or covered writes.
    EXPECT_GT(journaled, 1000u);
    EXPECT_EQ(refused, 0u); // the widened last entry covers everything after it
}

} // namespace
