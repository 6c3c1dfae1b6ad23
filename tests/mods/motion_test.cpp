// Motion sets: merging of repeated tracks, frame gaps, pairing limits per
// kind, the short way round for angles, rotation blends and their refusals,
// lookups in unprepared frames, and exact ends of the fraction.
#include "mods/guest_memory.h"
#include "mods/mod_runtime.h"
#include "mods/motion.h"

#include "bus_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace VelmorantV4;

// Guest values are placed from here upwards. The widest use is the full-set test with its 64
// words, which ends at kBase + 255.
constexpr uint32_t kBase = 0x80050000u;
constexpr double kPi = 3.14159265358979323846;

// Builds a row-major rotation about z in fixed point, where 4096 stands for 1.0. For 0.5 radians
// the cosine becomes 3595 and the sine 1964. Rounding leaves each element up to half a unit off,
// which is why blended rotations are compared with a tolerance of 1.
PSXMotionMatrix turn_z(double radians, int32_t tx = 0, int32_t ty = 0, int32_t tz = 0)
{
    const auto q = [](double v) { return static_cast<int16_t>(std::lround(v * 4096.0)); };
    const double c = std::cos(radians), s = std::sin(radians);
    PSXMotionMatrix m{};
    const int16_t r[9] = {q(c), q(-s), 0, q(s), q(c), 0, 0, 0, 4096};
    std::copy(r, r + 9, m.rotation);
    m.translation[0] = tx;
    m.translation[1] = ty;
    m.translation[2] = tz;
    return m;
}

// Guest values of one kind, written where tracking reads them.
void put(uint32_t kind, uint32_t address, const std::vector<int32_t> &v)
{
    // The vector is indexed without a check, so it must hold enough values for its kind: 12 for
    // the matrix kinds, 9 for a rotation, 3 for the triples and 1 for a word.
    switch (kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_MATRIX_TRANSLATE:
        for (int k = 0; k < 9; ++k)
            psx_mod_write_half(address + 2 * k, static_cast<uint32_t>(v[k]));
        // Nine halfwords end at byte 18; the translation starts at 20 so that its words are
        // aligned.
        for (int k = 0; k < 3; ++k)
            psx_mod_write_word(address + 20 + 4 * k, static_cast<uint32_t>(v[9 + k]));
        break;
    case PSX_MOTION_ROTATION:
        for (int k = 0; k < 9; ++k)
            psx_mod_write_half(address + 2 * k, static_cast<uint32_t>(v[k]));
        break;
    case PSX_MOTION_WORDS3:
        for (int k = 0; k < 3; ++k)
            psx_mod_write_word(address + 4 * k, static_cast<uint32_t>(v[k]));
        break;
    case PSX_MOTION_HALVES3:
    case PSX_MOTION_ANGLES3:
        // Negative values go through the unsigned cast: -5 becomes 0xFFFFFFFB, and its low half
        // 0xFFFB is what the guest halfword holds.
        for (int k = 0; k < 3; ++k)
            psx_mod_write_half(address + 2 * k, static_cast<uint32_t>(v[k]));
        break;
    default:
        psx_mod_write_word(address, static_cast<uint32_t>(v[0]));
        break;
    }
}

// Flattens a matrix into the order put() expects, rotation at 0 to 8 and translation at 9 to 11.
// It also lets whole matrices be compared as vectors.
std::vector<int32_t> matrix_values(const PSXMotionMatrix &m)
{
    std::vector<int32_t> v(m.rotation, m.rotation + 9);
    v.insert(v.end(), m.translation, m.translation + 3);
    return v;
}

// Gives each test guest memory from the bus fixture, a reset mod runtime and one empty motion set.
// Teardown undoes this in reverse, so the set goes before the bus does.
class Motion : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        mod_runtime_reset_for_tests();
        // The capacity of 64 is relied on by the test that fills a frame to its limit.
        set = psx_motion_set_create(64);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override
    {
        psx_motion_set_destroy(set);
        mod_runtime_reset_for_tests();
        BusTest::TearDown();
    }

    // Frames `first` and `first + gap`, one entry each; the pair count.
    uint32_t two_frames(uint32_t kind, const std::vector<int32_t> &prev, const std::vector<int32_t> &cur,
                        int32_t gap, const PSXMotionLimits *limits, PSXMotionStats *stats)
    {
        // Both entries share kind, address and identity 7, so whether they pair depends on the gap
        // and the limits alone. A test may call this repeatedly: the last two frames begun are
        // then again 100 and 100 + gap.
        psx_motion_begin(set, 100);
        // Must precede the track call, which reads guest memory at once. The second put overwrites
        // the same address, so the earlier value then lives only in the set.
        put(kind, kBase, prev);
        EXPECT_EQ(psx_motion_track(set, kind, kBase, 7), 1);
        psx_motion_begin(set, 100 + gap);
        put(kind, kBase, cur);
        EXPECT_EQ(psx_motion_track(set, kind, kBase, 7), 1);
        // A null limits pointer selects the defaults, and the statistics may be null when a test
        // does not need them.
        return psx_motion_prepare(set, limits, stats);
    }

    PSXMotionSet *set = nullptr;
};

TEST_F(Motion, TheIdentityIsFnv1aOverTwelveLittleEndianBytes)
{
    // Recomputes the hash independently, each byte XORed in before the multiplication, with the
    // product wrapping at 32 bits. The three arguments are hashed in call order, lowest byte
    // first.
    uint32_t h = 0x811c9dc5u;
    for (uint8_t b : {1, 0, 0, 0, 2, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}) {
        h ^= b;
        h *= 16777619u;
    }
    EXPECT_EQ(psx_motion_identity(1, 2, 0x12345678u), h);
}

TEST_F(Motion, TwoTracksOfOneAddressAndKindKeepTheLaterValue)
{
    psx_motion_begin(set, 1);
    psx_mod_write_word(kBase, 10);
    ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase, 1), 1);
    psx_motion_begin(set, 2);
    psx_mod_write_word(kBase, 20);
    ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase, 1), 1);
    psx_mod_write_word(kBase, 30);
    ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase, 1), 1);
    PSXMotionStats s{};
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &s), 1u);
    EXPECT_EQ(s.entries, 1u);
    EXPECT_EQ(s.pairs, 1u);
    int32_t out = 0;
    // Halfway between 10 and the later value 30 is 20; had the first track of the frame been kept,
    // the result would be 15.
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kBase, 0.5, &out), 1);
    EXPECT_EQ(out, 20);
}

TEST_F(Motion, ATrackAfterAMergeStillWins)
{
    psx_motion_begin(set, 1);
    // Three tracks of one address collapse to the value 3 in the first prepare. The value 4
    // tracked afterwards must still count as newer than that merged entry.
    for (uint32_t v : {1u, 2u, 3u}) {
        psx_mod_write_word(kBase, v);
        psx_motion_track(set, PSX_MOTION_WORD, kBase, 1);
    }
    psx_mod_write_word(kBase + 4, 9);
    psx_motion_track(set, PSX_MOTION_WORD, kBase + 4, 1);
    psx_motion_prepare(set, nullptr, nullptr); // merged to two entries
    psx_mod_write_word(kBase, 4);
    psx_motion_track(set, PSX_MOTION_WORD, kBase, 1);
    PSXMotionStats s{};
    psx_motion_prepare(set, nullptr, &s);
    EXPECT_EQ(s.entries, 2u);
    int32_t out = 0;
    // Only one frame was ever begun, so there is nothing to blend from: the result is 0 and the
    // output receives the current value.
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kBase, 0.5, &out), 0);
    EXPECT_EQ(out, 4);
}

TEST_F(Motion, FramesTenApartPairNothingAndReportGapZero)
{
    PSXMotionStats s{};
    EXPECT_EQ(two_frames(PSX_MOTION_WORD, {1}, {2}, 10, nullptr, &s), 0u);
    // A gap too wide to pair is reported as 0, not as 10, and its entry counts as unmatched rather
    // than rejected.
    EXPECT_EQ(s.gap, 0u);
    EXPECT_EQ(s.unmatched, 1u);
    EXPECT_EQ(s.pairs, 0u);
}

TEST_F(Motion, AnglesBlendTheShortWayAcrossZero)
{
    // A full turn has 4096 units. From 4090 to 6 the short way is +12, not -4084, so halfway is
    // 4096; plain averaging would give 2048, on the far side of the circle.
    ASSERT_EQ(two_frames(PSX_MOTION_ANGLES3, {4090, 10, 2000}, {6, 20, 2100}, 1, nullptr, nullptr), 1u);
    int32_t out[3] = {};
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_ANGLES3, kBase, 0.5, out), 1);
    // The lookup returns the angle unwrapped, while apply below wraps it before writing, so the
    // guest sees 0.
    EXPECT_EQ(out[0], 4096);
    psx_motion_apply(set, 0.5);
    EXPECT_EQ(psx_mod_read_half(kBase), 0u);
    EXPECT_EQ(psx_mod_read_half(kBase + 2), 15u);
    EXPECT_EQ(psx_mod_read_half(kBase + 4), 2050u);
}

// One entry over two frames against the limits: paired or rejected.
struct LimitCase {
    const char *name;
    uint32_t kind;
    PSXMotionMatrix prev, cur;
    int32_t gap;
    // The first limit is a translation distance, the second a rotation angle in radians. Zero in
    // either one asks for the default.
    PSXMotionLimits limits;
    uint32_t pairs, rejected;
};

TEST_F(Motion, PairingKeepsTheLimitsOfEachKind)
{
    const PSXMotionMatrix still = turn_z(0);
    // Limits grow with the gap: a jump of 100 fails against 50 over one frame but passes over two,
    // where 2 * 50 = 100 is allowed, the bound itself included. By default translation is not
    // limited, and a turn of 170 degrees still pairs.
    const LimitCase cases[] = {
        {"translation jump beyond the limit", PSX_MOTION_MATRIX, still, turn_z(0, 100), 1, {50, 0}, 0, 1},
        {"the same jump over two frames", PSX_MOTION_MATRIX, still, turn_z(0, 100), 2, {50, 0}, 1, 0},
        {"limit 0 never rejects translation", PSX_MOTION_MATRIX, still, turn_z(0, 1 << 28), 1, {0, 0}, 1, 0},
        {"translation-only kind", PSX_MOTION_MATRIX_TRANSLATE, still, turn_z(2.0, 0, 60), 1, {50, 0.1}, 0, 1},
        {"170 degrees with the default limit", PSX_MOTION_MATRIX, still, turn_z(170 * kPi / 180), 1, {0, 0}, 1, 0},
        {"170 degrees against 1 radian", PSX_MOTION_MATRIX, still, turn_z(170 * kPi / 180), 1, {0, 1.0}, 0, 1},
        {"rotation kind within 1 radian", PSX_MOTION_ROTATION, still, turn_z(0.9), 1, {0, 1.0}, 1, 0},
        {"rotation kind beyond 1 radian", PSX_MOTION_ROTATION, still, turn_z(1.1), 1, {0, 1.0}, 0, 1},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.name);
        PSXMotionStats s{};
        EXPECT_EQ(two_frames(c.kind, matrix_values(c.prev), matrix_values(c.cur), c.gap, &c.limits, &s), c.pairs);
        // Rejected means that a partner was found but lay beyond a limit, in contrast to
        // unmatched, where there was none.
        EXPECT_EQ(s.rejected, c.rejected);
        EXPECT_EQ(s.gap, static_cast<uint32_t>(c.gap));
    }
}

TEST_F(Motion, ValueKindsKeepTheirLimits)
{
    // The angle limit equals 100 of the 4096 units in a turn, about 0.153 radians, so the angle
    // rows can be read in whole units.
    const PSXMotionLimits limits{10, 2 * kPi * 100 / 4096};
    // Triples are measured by straight-line distance: (6, 8, 0) is exactly 10 and passes, (6, 8,
    // 1) is about 10.05 and does not. The single word moves by 11. From 4050 to 54 is 46 units up
    // to the wrap and 54 after it, together 100.
    struct {
        uint32_t kind;
        std::vector<int32_t> prev, cur;
        uint32_t pairs;
    } cases[] = {
        {PSX_MOTION_WORDS3, {0, 0, 0}, {6, 8, 0}, 1},  // distance 10
        {PSX_MOTION_WORDS3, {0, 0, 0}, {6, 8, 1}, 0},  // just beyond
        {PSX_MOTION_HALVES3, {-5, 0, 0}, {5, 0, 0}, 1},
        {PSX_MOTION_WORD, {-6}, {5}, 0},
        {PSX_MOTION_ANGLES3, {4050, 0, 0}, {54, 0, 0}, 1}, // 100 units across 0
        {PSX_MOTION_ANGLES3, {0, 0, 0}, {0, 101, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(two_frames(c.kind, c.prev, c.cur, 1, &limits, nullptr), c.pairs);
    }
}

TEST_F(Motion, OneImproperMatrixGivesTheCurrentOne)
{
    const PSXMotionMatrix a = turn_z(0.3, 5, 6, 7);
    PSXMotionMatrix b = turn_z(0.1, 50, 60, 70);
    // Negating the third row turns the determinant to -1, a mirrored matrix. No rotation leads
    // from a proper matrix to a mirrored one, so the blend is refused, but the output is still
    // filled with the current matrix.
    for (int k = 6; k < 9; ++k)
        b.rotation[k] = static_cast<int16_t>(-b.rotation[k]);
    PSXMotionMatrix out{};
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0, &out), 0);
    EXPECT_EQ(std::memcmp(&out, &b, sizeof b), 0);
}

TEST_F(Motion, TwoImproperMatricesBlendAndStayImproper)
{
    PSXMotionMatrix a = turn_z(0), b = turn_z(0.5);
    for (PSXMotionMatrix *m : {&a, &b})
        for (int k = 6; k < 9; ++k)
            m->rotation[k] = static_cast<int16_t>(-m->rotation[k]);
    PSXMotionMatrix out{};
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0, &out), 1);
    const PSXMotionMatrix half = turn_z(0.25);
    // Only the first two rows are compared with the quarter-radian turn, which is itself proper;
    // the third row has to keep its flipped sign.
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(out.rotation[k], half.rotation[k], 1) << k;
    EXPECT_EQ(out.rotation[8], -4096);
}

TEST_F(Motion, AHalfTurnBlendGivesTheHalfwayRotationAndTranslation)
{
    const PSXMotionMatrix a = turn_z(0, 0, 0, 0), b = turn_z(0.5, 100, -200, 301);
    PSXMotionMatrix out{};
    // The rotation limit of 1.2 radians leaves room for the turn of 0.5; the last check lowers it
    // to 0.4 and the same pair is refused.
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 1.2, &out), 1);
    const PSXMotionMatrix half = turn_z(0.25);
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(out.rotation[k], half.rotation[k], 1) << k;
    EXPECT_EQ(out.translation[0], 50);
    EXPECT_EQ(out.translation[1], -100);
    EXPECT_EQ(out.translation[2], 151); // 150.5 away from zero
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0.4, &out), 0) << "beyond the limit";
}

TEST_F(Motion, AFractionThatIsNotFiniteGivesTheCurrentValues)
{
    const PSXMotionMatrix a = turn_z(0, 0, 0, 0), b = turn_z(0.5, 100, -200, 300);
    PSXMotionMatrix out{};
    // Unlike a refused pair, this still returns 1: a fraction that is not a number acts as the end
    // of the interval, not as an error.
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, NAN, 0, &out), 1);
    EXPECT_EQ(matrix_values(out), matrix_values(b));
    ASSERT_EQ(two_frames(PSX_MOTION_WORD, {10}, {20}, 1, nullptr, nullptr), 1u);
    psx_motion_apply(set, INFINITY);
    EXPECT_EQ(psx_mod_read_word(kBase), 20u);
}

TEST_F(Motion, NonOrthonormalMatricesBlendElementWiseWithinTheirSpread)
{
    PSXMotionMatrix a{}, b{};
    // A matrix with one small non-zero element is no rotation, so elements are averaged singly:
    // (100 + 301) / 2 = 200.5, rounded away from zero to 201. One element that differs by 4097 is
    // enough to refuse the pair.
    a.rotation[0] = 100;
    b.rotation[0] = 301;
    PSXMotionMatrix out{};
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0, &out), 1);
    EXPECT_EQ(out.rotation[0], 201);
    b.rotation[1] = 4097;
    EXPECT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0, &out), 0);
}

TEST_F(Motion, BlendAtOnAnUnpreparedSetGivesTheNewestValue)
{
    psx_motion_begin(set, 1);
    psx_mod_write_word(kBase, 5);
    psx_motion_track(set, PSX_MOTION_WORD, kBase, 1);
    psx_motion_begin(set, 2);
    psx_mod_write_word(kBase, 8);
    psx_motion_track(set, PSX_MOTION_WORD, kBase, 1);
    psx_mod_write_word(kBase, 9);
    psx_motion_track(set, PSX_MOTION_WORD, kBase, 1);
    int32_t out = 0;
    // The three results of a lookup: 1 for a blended value, 0 for the current value alone, and -1
    // when no entry of that kind is there or no output is given. Without a prepare the tracks are
    // not merged, so the lookup itself must pick the last one, 9.
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kBase, 0.5, &out), 0);
    EXPECT_EQ(out, 9);
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORDS3, kBase, 0.5, &out), -1) << "another kind";
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, kBase, 0.5, nullptr), -1);
}

TEST_F(Motion, TrackingRefusesBadKindsClosedAndFullFrames)
{
    EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase, 1), 0) << "no frame begun";
    psx_motion_begin(set, 1);
    // Kinds run from 1 to 7; these two calls try the numbers just outside.
    EXPECT_EQ(psx_motion_track(set, 0, kBase, 1), 0);
    EXPECT_EQ(psx_motion_track(set, 8, kBase, 1), 0);
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase + 4 * i, i), 1);
    // The address already has an entry, yet the call fails: repeated tracks are merged later, so
    // each one takes a slot of its own until then.
    EXPECT_EQ(psx_motion_track(set, PSX_MOTION_WORD, kBase, 1), 0) << "full";
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
    EXPECT_EQ(psx_motion_set_create(PSX_MOTION_MAX_ENTRIES + 1), nullptr);
    // Filled with ones so that the check below can tell cleared statistics from untouched ones,
    // even when there is no set.
    PSXMotionStats s{1, 1, 1, 1, 1};
    EXPECT_EQ(psx_motion_prepare(nullptr, nullptr, &s), 0u);
    EXPECT_EQ(s.entries + s.pairs + s.rejected + s.unmatched + s.gap, 0u);
}

TEST_F(Motion, InvalidateForgetsThePreviousFrame)
{
    psx_motion_begin(set, 1);
    psx_motion_track(set, PSX_MOTION_WORD, kBase, 1);
    // Without this call the two tracks would pair, since kind, address and identity agree and the
    // frames are adjacent.
    psx_motion_invalidate(set);
    psx_motion_begin(set, 2);
    psx_motion_track(set, PSX_MOTION_WORD, kBase, 1);
    PSXMotionStats s{};
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &s), 0u);
    EXPECT_EQ(s.unmatched, 1u);
}

// Random entries of every kind in two frames: at t = 0 and t = 1 every
// paired entry gives the previous and the current value exactly.
TEST_F(Motion, TheEndsOfTheFractionGiveThePreviousAndCurrentValues)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> word(-1000000, 1000000), half(-30000, 30000), angle(0, 4095);
    // Two such turns differ by at most 3 radians, less than half a turn, so the short way round is
    // never ambiguous.
    std::uniform_real_distribution<double> turn(-1.5, 1.5);
    const auto random_values = [&](uint32_t kind) {
        std::vector<int32_t> v(12, 0);
        if (kind == PSX_MOTION_MATRIX || kind == PSX_MOTION_MATRIX_TRANSLATE || kind == PSX_MOTION_ROTATION) {
            v = matrix_values(turn_z(turn(rng), word(rng), word(rng), word(rng)));
            // A rotation entry has no translation, so the expected values must be zero there to
            // match the cleared output matrix.
            if (kind == PSX_MOTION_ROTATION)
                std::fill(v.begin() + 9, v.end(), 0);
        } else {
            for (int k = 0; k < 3; ++k)
                v[k] = kind == PSX_MOTION_WORDS3 || kind == PSX_MOTION_WORD ? word(rng)
                       : kind == PSX_MOTION_HALVES3                         ? half(rng)
                                                                           : angle(rng);
        }
        return v;
    };
    for (int round = 0; round < 50; ++round) {
        // Cycles through the kinds 1 to 7, so 50 rounds visit each of them at least seven times.
        const uint32_t kind = 1 + round % 7;
        std::vector<int32_t> prev = random_values(kind), cur = random_values(kind);
        if (kind == PSX_MOTION_MATRIX_TRANSLATE)
            std::copy(cur.begin(), cur.begin() + 9, prev.begin()); // rotation comes from the current frame
        ASSERT_EQ(two_frames(kind, prev, cur, 1, nullptr, nullptr), 1u) << round;
        // Number of integers the lookup writes; 0 marks the kinds 1, 2 and 7, whose result is a
        // whole matrix. This depends on the numeric values of the kinds and must follow if they
        // are renumbered.
        const size_t n = kind == PSX_MOTION_WORD ? 1 : kind <= 2 || kind == 7 ? 0 : 3;
        for (double t : {0.0, 1.0}) {
            const std::vector<int32_t> &want = t == 0.0 ? prev : cur;
            if (n) {
                int32_t out[3] = {};
                ASSERT_EQ(psx_motion_blend_at(set, kind, kBase, t, out), 1);
                // For angles, the end must be the current value itself: going from 4090 to 6 by
                // adding the short step of 12 would give 4102 instead of 6.
                for (size_t k = 0; k < n; ++k)
                    EXPECT_EQ(out[k], want[k]) << "kind " << kind << " t " << t;
            } else {
                PSXMotionMatrix out{};
                ASSERT_EQ(psx_motion_blend_at(set, kind, kBase, t, &out), 1);
                EXPECT_EQ(matrix_values(out), want) << "kind " << kind << " t " << t;
            }
        }
    }
}

TEST_F(Motion, ApplyWritesMatricesAndNothingForUnpairedEntries)
{
    ASSERT_EQ(two_frames(PSX_MOTION_MATRIX, matrix_values(turn_z(0, 0, 0, 0)), matrix_values(turn_z(0.5, 10, 20, 30)),
                         1, nullptr, nullptr),
              1u);
    // Lies beyond the 32 bytes of the matrix, so a write to one cannot disturb the other.
    psx_mod_write_word(kBase + 64, 77);
    psx_motion_track(set, PSX_MOTION_WORD, kBase + 64, 9); // unpaired, unprepared
    // Tracking one more entry after the prepare must not undo the pairing already made: the matrix
    // is still blended, and the new word is left as it was.
    psx_motion_apply(set, 0.5);
    PSXMotionMatrix m{};
    // Reads the result back from guest memory, so the layout apply writes is checked together with
    // the values.
    psx_motion_read_matrix(kBase, &m);
    const PSXMotionMatrix half = turn_z(0.25, 5, 10, 15);
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(m.rotation[k], half.rotation[k], 1) << k;
    EXPECT_EQ(m.translation[2], 15);
    EXPECT_EQ(psx_mod_read_word(kBase + 64), 77u);
}

} // namespace
