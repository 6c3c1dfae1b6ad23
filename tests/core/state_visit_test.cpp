// State visitors: the writer's byte layout, the reader's widths, signs and
// refusals, the sizer at compile time, runs from buffers outside the state,
// and the coverage check that catches a field left out of a visit.
#include "core/base/state_visit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// No padding: a state struct's every byte belongs to a field.
struct Sample {
    // The members add up to 8 + 4 + 4 + 4 + 2 + 1 + 9 = 32 bytes, a multiple of the eight-byte
    // alignment, so there is no gap inside or at the end. Recheck this sum when a member changes,
    // because the coverage test expects exactly the four bytes of left_out.
    uint64_t wide;
    uint32_t word;
    uint32_t narrow_travel; // travels as one byte
    uint32_t left_out;      // the visit below forgets it
    int16_t signed_half;
    uint8_t flag;
    uint8_t bytes[9];
};

// The order of these calls is the wire order and differs from the declaration order. The struct is
// taken by mutable reference because the same function also drives the reader, which fills it in.
template <class V> constexpr void visit_all_but_one(V &v, Sample &s)
{
    v.u32(s.word);
    v.u16(s.signed_half);
    v.u8(s.flag);
    v.bytes(s.bytes);
    v.u64(s.wide);
    // Only the low byte travels, so a value above 255 would not survive the round trip; the sample
    // uses 0xA5.
    v.u8(s.narrow_travel);
}

template <class V> constexpr void visit_all(V &v, Sample &s)
{
    visit_all_but_one(v, s);
    v.u32(s.left_out);
}

constexpr size_t sample_bytes()
{
    StateSizer sizer;
    Sample s{};
    visit_all_but_one(sizer, s);
    return sizer.total;
}
// The terms stand in visit order and add up to 25; adding or resizing a visited field stops the
// build until this sum follows.
static_assert(sample_bytes() == 4 + 2 + 1 + 9 + 8 + 1, "the section length is known at compile time");

// The initialisers follow the declaration order, so 0xA5 is narrow_travel and the 0 after it is
// left_out. The bytes of wide all differ, so any swap shows.
const Sample kSample = {0x0102030405060708ull, 0x11223344u, 0xA5, 0, -2, 1, {7, 8, 9, 10, 11, 12, 13, 14, 15}};

TEST(StateVisit, WriterLaysFieldsOutLittleEndianAtTheirWireWidths)
{
    Sample s = kSample;
    std::vector<uint8_t> out(sample_bytes());
    StateWriter writer(out.data());
    visit_all_but_one(writer, s);
    // The -2 is 0xFFFE and so travels as FE FF; wide runs from 8 down to 1, and narrow_travel
    // closes the list as the single byte A5.
    const std::vector<uint8_t> expected = {0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 1, 7, 8, 9, 10, 11, 12,
                                           13,   14,   15,   8,    7,    6,    5, 4, 3, 2, 1,  0xA5};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(writer.at, out.data() + out.size());
}

TEST(StateVisit, ReaderRestoresWhatTheWriterWrote)
{
    Sample s = kSample;
    std::vector<uint8_t> bytes(sample_bytes());
    StateWriter writer(bytes.data());
    visit_all_but_one(writer, s);
    Sample back{};
    StateReader reader(bytes.data(), bytes.size());
    visit_all_but_one(reader, back);
    ASSERT_TRUE(reader.finished());
    EXPECT_EQ(back.word, kSample.word);
    EXPECT_EQ(back.signed_half, -2) << "signed fields are sign-extended";
    EXPECT_EQ(back.flag, 1);
    EXPECT_EQ(back.bytes[8], 15);
    EXPECT_EQ(back.wide, kSample.wide);
    EXPECT_EQ(back.narrow_travel, 0xA5u);
}

TEST(StateVisit, ReaderRefusesABufferOfAnotherLength)
{
    Sample s = kSample;
    // The spare byte keeps the longest length tried below, 26, inside the allocation.
    std::vector<uint8_t> bytes(sample_bytes() + 1);
    StateWriter writer(bytes.data());
    visit_all_but_one(writer, s);
    for (size_t length : {sample_bytes() - 1, sample_bytes() + 1, size_t{0}}) {
        Sample back{};
        StateReader reader(bytes.data(), length);
        // The whole visit runs even at length 0, and the verdict is read only afterwards. At 26
        // every field fits, so the refusal comes from the byte left over.
        visit_all_but_one(reader, back);
        EXPECT_FALSE(reader.finished()) << length;
    }
}

TEST(StateVisit, HasherSeesTheBytesTheWriterWrites)
{
    struct Collect {
        std::vector<uint8_t> seen;
        // Pieces are joined in arrival order, so the test fixes the byte sequence but not how it
        // is split into calls.
        void feed(const uint8_t *b, size_t n) { seen.insert(seen.end(), b, b + n); }
    } sink;
    Sample s = kSample;
    StateHasher<Collect> hasher(sink);
    visit_all_but_one(hasher, s);
    std::vector<uint8_t> written(sample_bytes());
    StateWriter writer(written.data());
    visit_all_but_one(writer, s);
    EXPECT_EQ(sink.seen, written);
}

TEST(StateVisit, CoverageCatchesAFieldLeftOutOfTheVisit)
{
    Sample s{};
    StateCoverage<Sample> partial(s);
    visit_all_but_one(partial, s);
    // Only left_out counts: narrow_travel is fully covered although one of its four bytes travels,
    // or the result would be 7.
    EXPECT_EQ(partial.missed(), sizeof s.left_out);
    StateCoverage<Sample> whole(s);
    visit_all(whole, s);
    EXPECT_EQ(whole.missed(), 0u);
}

// A state with a buffer outside it: the count travels first, then the run.
struct Buffered {
    uint32_t count;
    uint32_t bytes;
};

template <class V> void visit_buffered(V &v, Buffered &s, int16_t *halves, uint8_t *bytes)
{
    v.u32(s.count);
    v.u32(s.bytes);
    // When reading, the counts have just been filled in by the calls above, so the runs must come
    // after them. The template keyword is needed because the type of v depends on V.
    v.template run<2>(halves, s.count);
    v.template run<1>(bytes, s.bytes);
}

TEST(StateVisit, RunsTravelAfterTheFieldsThatCountThem)
{
    Buffered s{2, 3};
    int16_t halves[2] = {-2, 0x1234};
    uint8_t bytes[3] = {7, 8, 9};
    StateSizer sizer;
    visit_buffered(sizer, s, halves, bytes);
    ASSERT_EQ(sizer.total, 4 + 4 + 2 * 2 + 3u);
    std::vector<uint8_t> out(sizer.total);
    StateWriter writer(out.data());
    visit_buffered(writer, s, halves, bytes);
    const std::vector<uint8_t> expected = {2, 0, 0, 0, 3, 0, 0, 0, 0xFE, 0xFF, 0x34, 0x12, 7, 8, 9};
    EXPECT_EQ(out, expected);

    // The counts start at zero, so the run lengths 2 and 3 can only come from the stream; the two
    // arrays below have exactly that room.
    Buffered back{};
    int16_t back_halves[2] = {};
    uint8_t back_bytes[3] = {};
    StateReader reader(out.data(), out.size());
    visit_buffered(reader, back, back_halves, back_bytes);
    ASSERT_TRUE(reader.finished());
    EXPECT_EQ(back_halves[0], -2) << "signed runs are sign-extended";
    EXPECT_EQ(back_halves[1], 0x1234);
    EXPECT_EQ(back_bytes[2], 9);

    // Of the 14 bytes, 8 go to the counts and 4 to the halves, which leaves 2 for a run of 3.
    StateReader short_reader(out.data(), out.size() - 1);
    visit_buffered(short_reader, back, back_halves, back_bytes);
    EXPECT_FALSE(short_reader.ok) << "a run longer than the buffer left";

    StateCoverage<Buffered> coverage(s);
    visit_buffered(coverage, s, halves, bytes);
    EXPECT_EQ(coverage.missed(), 0u) << "the runs lie outside the struct and do not count";
}

} // namespace
