// GTE commands against the reference model on random in-range inputs, and
// hand-computed edge cases: division, saturation, FIFOs and flags.
#include "gte_reference.h"

#include "gte/gte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Velmorant::GTE;

namespace {

// With sf set, sums are shifted right by 12 before they reach MAC; with lm set, a negative IR
// result is stored as 0.
constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;

// Each selector must be 0..3 or it spills into the next field: mx = 4 would set bit 19, which is
// sf. mvmva(3, 1, 3) gives 0x6E012.
uint32_t mvmva(uint32_t mx, uint32_t v, uint32_t cv) { return 0x12 | (mx << 17) | (v << 15) | (cv << 13); }

using gte_reference::execute;
using gte_reference::random_state;
using gte_reference::Rng;

void expect_outputs(const GTEState &got, const GTEState &want, const std::string &what)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got.mac[i], want.mac[i]) << what << " MAC" << i;
        EXPECT_EQ(got.ir[i], want.ir[i]) << what << " IR" << i;
        EXPECT_EQ(got.sz[i], want.sz[i]) << what << " SZ" << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.rgb[i], want.rgb[i]) << what << " RGB" << i;
        EXPECT_EQ(got.sxy[i], want.sxy[i]) << what << " SXY" << i;
    }
    EXPECT_EQ(got.sxyp, want.sxyp) << what;
    EXPECT_EQ(got.otz, want.otz) << what;
    EXPECT_EQ(got.flag, want.flag) << what;
}

void check_against_reference(uint32_t cmd, uint32_t seed, int rounds)
{
    Rng r{seed};
    for (int i = 0; i < rounds; ++i) {
        // sf and lm come from the same generator that fills the state, so a fixed seed repeats the
        // whole sequence and the round number in a failure message leads back to its inputs.
        const uint32_t full = cmd | (r.next() & (kSf | kLm));
        const GTEState in = random_state(r);
        expect_outputs(execute(in, full), gte_reference::run(in, full), "cmd " + std::to_string(full) + " round " + std::to_string(i));
        // HasFailure covers the whole test, so after a mismatch this command stops here and later
        // ones stop after their first round, which keeps the output short.
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(GteCommands, MatchTheReferenceModel)
{
    // MVMVA, 0x12, is absent because its result also depends on three selectors; the next test
    // walks through those.
    const uint32_t commands[] = {0x01, 0x30, 0x06, 0x0C, 0x10, 0x11, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                 0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x3D, 0x3E, 0x3F};
    for (uint32_t cmd : commands)
        check_against_reference(cmd, 0x1000 + cmd, 300);
}

TEST(GteCommands, MvmvaMatchesTheReferenceForEverySelector)
{
    // The seed treats mx, v and cv as base-4 digits, so the 64 combinations get 64 different
    // seeds.
    for (uint32_t mx = 0; mx < 4; ++mx)
        for (uint32_t v = 0; v < 4; ++v)
            for (uint32_t cv = 0; cv < 4; ++cv)
                check_against_reference(mvmva(mx, v, cv), 0x2000 + mx * 16 + v * 4 + cv, 60);
}

TEST(GteDivision, ReciprocalTableAndKnownQuotients)
{
    const std::pair<uint32_t, uint8_t> entries[] = {{0, 0xFF}, {1, 0xFD}, {9, 0xEE}, {128, 0x54}, {253, 0x01}, {254, 0}, {255, 0}, {256, 0}};
    for (auto [i, value] : entries)
        EXPECT_EQ(gte_unr_table(i), value) << i;
    for (uint32_t i = 0; i <= 256; ++i)
        EXPECT_EQ(gte_unr_table(i), gte_reference::newton_seed(static_cast<int>(i))) << i;

    // (H, SZ3) -> F, traced by hand through the table steps.
    const uint32_t quotients[][3] = {{1000, 1000, 0x10000}, {1, 1, 0x10000}, {256, 129, 0x1FC08}, {1000, 7000, 0x2492}};
    for (const auto &q : quotients)
        EXPECT_EQ(gte_reference::divide(q[0], q[1]), q[2]);
}

// With DQA = 1 and DQB = 0 the depth cue leaves the quotient F in MAC0.
TEST(GteDivision, ProjectionQuotientStaysWithinThreeUnitsOfTheTrueOne)
{
    GTEState s{};
    s.rt[8] = 0x1000;
    s.dqa = 1;
    // With the vertex at 0, SZ3 is simply TRZ, so the loops pick both operands directly. h stays
    // below 2 * sz because the division overflows from there on and F no longer follows the true
    // quotient. Steps of 7 and 251 thin out the pairs.
    for (uint32_t sz = 1; sz <= 0xFFFF; sz += 7) {
        for (uint32_t h = 0; h < 2 * sz && h <= 0xFFFF; h += 251) {
            s.h = static_cast<uint16_t>(h);
            s.tr[2] = static_cast<int32_t>(sz);
            gte_rtps(&s, 0x01 | kSf);
            const uint32_t f = static_cast<uint32_t>(s.mac[0]);
            ASSERT_EQ(f, gte_reference::divide(h, sz)) << h << "/" << sz;
            ASSERT_LT(std::abs(double(f) - double(h) * 65536.0 / sz), 3.0) << h << "/" << sz;
            ASSERT_EQ(s.flag & (1u << 17), 0u);
        }
    }
}

// ---- Perspective transform ----

GTEState projection_setup()
{
    GTEState s{};
    // 0x1000 is 1.0, so the rotation is the identity. H equals TRZ, so a vertex with Z = 0 has F =
    // 0x10000 and lands at its own X and Y plus the centre (160, 120).
    s.rt[0] = s.rt[4] = s.rt[8] = 0x1000;
    s.h = 1000;
    s.ofx = 160 << 16;
    s.ofy = 120 << 16;
    s.tr[2] = 1000;
    return s;
}

TEST(GteRtps, ProjectsAVertexAtUnitDepth)
{
    GTEState s = projection_setup();
    s.v[0][0] = 100;
    s.v[0][1] = -50;
    s.dqa = -100;
    s.dqb = 0x1400000;
    EXPECT_EQ(gte_rtps(&s, 0x01 | kSf), 0u);
    EXPECT_EQ(s.mac[1], 100);
    EXPECT_EQ(s.mac[3], 1000);
    EXPECT_EQ(s.sz[3], 1000);
    EXPECT_EQ(s.sxy[2], (70u << 16) | 260u); // F = 0x10000: X = IR1 + OFX
    EXPECT_EQ(s.sxyp, s.sxy[2]);
    // -6553600 + 20971520 is 14417920, and shifting by 12 gives IR0 = 3520, inside 0..0x1000, so
    // no clamp takes part.
    EXPECT_EQ(s.mac[0], 0x10000 * -100 + 0x1400000);
    EXPECT_EQ(s.ir[0], (0x10000 * -100 + 0x1400000) >> 12);
}

TEST(GteRtps, DivisionOverflowFlags)
{
    GTEState s = projection_setup();
    s.h = 0x100;
    // This sits exactly on the limit, as 0x100 equals 2 * 0x80. With 0x81, further down, 0x100 <
    // 0x102 holds and the flag stays clear.
    s.tr[2] = 0x80; // SZ3 = 0x80: H < 2 * SZ3 fails
    EXPECT_EQ(gte_rtps(&s, 0x01 | kSf), (1u << 17) | 0x80000000u);
    s.tr[2] = 0; // SZ3 = 0 always overflows
    s.h = 0;
    EXPECT_NE(gte_rtps(&s, 0x01 | kSf) & (1u << 17), 0u);
    s.tr[2] = 0x81;
    s.h = 0x100;
    EXPECT_EQ(gte_rtps(&s, 0x01 | kSf) & (1u << 17), 0u);
}

TEST(GteRtps, Ir3FlagFollowsTheDepthNotTheStoredIr3)
{
    GTEState s = projection_setup();
    // The flag tests the sum shifted by 12 even when sf is 0: 0x100000 >> 12 is 0x100 and in
    // range, though the stored IR3 is cut to 0x7FFF.
    s.tr[2] = 0x100; // sf = 0: MAC3 = 0x100000 saturates IR3 silently
    gte_rtps(&s, 0x01);
    EXPECT_EQ(s.mac[3], 0x100000);
    EXPECT_EQ(s.ir[3], 0x7FFF);
    EXPECT_EQ(s.flag & (1u << 22), 0u);

    s.tr[2] = 0x10000; // depth 0x10000 no longer fits 16 bits
    gte_rtps(&s, 0x01);
    EXPECT_NE(s.flag & (1u << 22), 0u);
    EXPECT_NE(s.flag & (1u << 18), 0u); // SZ3 saturated too
    EXPECT_EQ(s.sz[3], 0xFFFF);

    s.tr[2] = -1; // lm = 1: IR3 clamps to 0, the flag still tests the signed range
    gte_rtps(&s, 0x01 | kSf | kLm);
    EXPECT_EQ(s.ir[3], 0);
    EXPECT_EQ(s.flag & (1u << 22), 0u);
}

TEST(GteRtps, VertexBehindTheCameraHasDepthZero)
{
    GTEState s = projection_setup();
    // A depth of -4 clamps to 0 and sets bit 18. H < 2 * 0 then cannot hold, so the division
    // overflows too and sets bit 17.
    s.tr[2] = -4;
    gte_rtps(&s, 0x01 | kSf);
    EXPECT_EQ(s.sz[3], 0);
    EXPECT_NE(s.flag & (1u << 18), 0u);
    EXPECT_NE(s.flag & (1u << 17), 0u);
}

TEST(GteRtps, ScreenCoordinatesSaturate)
{
    GTEState s = projection_setup();
    s.v[0][0] = 0x7FFF;
    s.v[0][1] = -0x8000;
    gte_rtps(&s, 0x01 | kSf);
    EXPECT_EQ(s.sxy[2], (0xFC00u << 16) | 0x3FFu);
    EXPECT_EQ(s.flag & ((1u << 14) | (1u << 13)), (1u << 14) | (1u << 13));
}

TEST(GteRtpt, ProjectsThreeVerticesAndDepthCuesOnlyTheLast)
{
    GTEState s = projection_setup();
    s.h = 0x7000;
    // A depth cue on V0 would show: its F is about 1.75 * 65536 = 114688, and times 0x7FFF that is
    // 3.76e9, past 2^31 - 1. V2 has an F of about 57346, whose product of 1.88e9 fits, so bit 16
    // must stay clear.
    s.dqa = 0x7FFF;
    s.dqb = 0;
    s.tr[2] = 0;
    s.v[0][2] = 0x4000; // V0 near: F * DQA would overflow MAC0
    s.v[1][2] = 0x5000;
    s.v[2][2] = 0x7FFF;
    for (int i = 0; i < 3; ++i)
        s.v[i][0] = static_cast<int16_t>(10 * (i + 1));
    const uint32_t flag = gte_rtpt(&s, 0x30 | kSf);
    EXPECT_EQ(s.sz[1], 0x4000);
    EXPECT_EQ(s.sz[2], 0x5000);
    EXPECT_EQ(s.sz[3], 0x7FFF);
    const uint32_t f2 = gte_reference::divide(0x7000, 0x7FFF);
    EXPECT_EQ(s.mac[0], static_cast<int32_t>(int64_t{f2} * 0x7FFF));
    EXPECT_EQ(flag & (1u << 16), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<int16_t>(s.sxy[i]), 160 + ((10 * (i + 1) * int64_t{gte_reference::divide(0x7000, s.sz[i + 1])}) >> 16));
}

// ---- Lighting and colour ----

GTEState light_setup()
{
    GTEState s{};
    // Identity light and colour matrices pass the normal (0x800, 0x400, 0x200) through both stages
    // unchanged while the background is 0. RGBC splits into red 0x20, green 0x40 and blue 0x80.
    s.llm[0] = s.llm[4] = s.llm[8] = 0x1000;
    s.lcm[0] = s.lcm[4] = s.lcm[8] = 0x1000;
    s.v[0][0] = 0x800;
    s.v[0][1] = 0x400;
    s.v[0][2] = 0x200;
    s.rgbc = 0x40804020; // CODE 0x40
    s.fc[0] = s.fc[1] = s.fc[2] = 0xFF;
    return s;
}

TEST(GteLighting, NcdsWithoutDepthCueScalesTheLitColour)
{
    GTEState s = light_setup();
    s.ir[0] = 0;
    gte_ncds(&s, 0x13 | kSf);
    // IR = (0x800, 0x400, 0x200); MAC = (colour * IR) << 4 >> 12.
    EXPECT_EQ(s.mac[1], (0x20 * 0x800) >> 8);
    // All three products are 0x10000, so each MAC is 0x100 and each colour byte 0x10. With IR0 = 0
    // the far colour has no share.
    EXPECT_EQ(s.mac[2], (0x40 * 0x400) >> 8);
    EXPECT_EQ(s.mac[3], (0x80 * 0x200) >> 8);
    EXPECT_EQ(s.rgb[2], 0x40000000u | (0x10u << 16) | (0x10u << 8) | 0x10u);
}

TEST(GteLighting, FullDepthCueLandsOnTheFarColourOrOneBelow)
{
    GTEState s = light_setup();
    s.ir[0] = 0x1000;
    s.fc[0] = 100;
    s.fc[1] = 50;
    s.fc[2] = 7;
    gte_ncds(&s, 0x13 | kSf);
    for (int n = 1; n <= 3; ++n) {
        // IR0 = 0x1000 is a full step from the lit to the far colour, but shifting the difference
        // rounds it down, so 100 may come out as 99.
        EXPECT_LE(s.mac[n], s.fc[n - 1]);
        EXPECT_GE(s.mac[n], s.fc[n - 1] - 1);
    }
}

TEST(GteLighting, ColourSaturationDoesNotSetTheSummaryBit)
{
    GTEState s = light_setup();
    s.bk[0] = 0x1000; // red 0x1000 + 0x800 -> 0x1800 >> 4 = 0x180 > 255
    // Green becomes 0x400 - 0x1000 = -0xC00, clamps to 0 and sets bit 20. The exact comparison
    // below also proves that bit 31 stays clear.
    s.bk[1] = -0x1000;
    EXPECT_EQ(gte_ncs(&s, 0x1E | kSf), (1u << 21) | (1u << 20));
    EXPECT_EQ(s.rgb[2] & 0xFFFF, 0x00FFu);
}

TEST(GteLighting, DpctProcessesTheFifoInOrder)
{
    GTEState s{};
    s.rgb[0] = 0x10203040;
    s.rgb[1] = 0x50607080;
    s.rgb[2] = 0x90A0B0C0;
    s.rgbc = 0xEE000000;
    s.ir[0] = 0; // no interpolation: each entry passes through
    // Three times the command takes the oldest entry and pushes its result, so the order is
    // unchanged at the end. The top byte comes from RGBC, not from the entry.
    gte_dpct(&s, 0x2A | kSf);
    EXPECT_EQ(s.rgb[0], 0xEE203040u);
    EXPECT_EQ(s.rgb[1], 0xEE607080u);
    EXPECT_EQ(s.rgb[2], 0xEEA0B0C0u);
}

TEST(GteLighting, FirstDepthCueStageIgnoresLm)
{
    GTEState s{};
    s.ir[1] = 0x100; // INTPL: a = IR << 12, far colour 0 -> first stage IR = -0x100
    s.ir[0] = 0x800;
    gte_intpl(&s, 0x11 | kSf | kLm);
    EXPECT_EQ(s.mac[1], 0x100 - 0x80); // the negative first-stage IR was used
    EXPECT_EQ(s.flag & (1u << 24), 0u);

    s = GTEState{};
    s.ir[1] = -0x100;
    s.ir[2] = 0x7FFF;
    s.ir[0] = 0;
    gte_intpl(&s, 0x11); // sf = 0, IR0 = 0: MAC = IR << 12
    EXPECT_EQ(s.mac[1], -(0x100 << 12));
    EXPECT_EQ(s.mac[2], 0x7FFF << 12);
}

// ---- Vector and screen commands ----

TEST(GteVector, NclipWinding)
{
    auto nclip = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
        GTEState s{};
        const int16_t p[3][2] = {{x0, y0}, {x1, y1}, {x2, y2}};
        // Casting to uint16_t before widening keeps the sign bits of a negative X out of the Y
        // half.
        for (int i = 0; i < 3; ++i)
            s.sxy[i] = static_cast<uint16_t>(p[i][0]) | (static_cast<uint32_t>(static_cast<uint16_t>(p[i][1])) << 16);
        gte_nclip(&s, 0x06);
        return std::pair{s.mac[0], s.flag};
    };
    EXPECT_EQ(nclip(0, 0, 10, 0, 0, 10), std::pair(100, 0u));
    EXPECT_EQ(nclip(10, 0, 0, 0, 0, 10), std::pair(-100, 0u));
    EXPECT_EQ(nclip(-1024, -1024, 1023, -1024, 1023, 1023), std::pair(2047 * 2047, 0u));
    const auto big = nclip(-0x8000, -0x8000, 0x7FFF, -0x8000, 0x7FFF, 0x7FFF);
    EXPECT_EQ(big.second, (1u << 16) | 0x80000000u);
}

TEST(GteVector, MvmvaFarColourKeepsOnlyTheFlagsOfItsFirstColumn)
{
    GTEState s{};
    s.fc[0] = 0x8000; // FC * 4096 >> 12 does not fit 16 bits
    s.rt[0] = 0x1000;
    s.rt[1] = 0x1000;
    s.v[0][0] = 0x100;
    s.v[0][1] = 0x10;
    gte_mvmva(&s, mvmva(0, 0, 2) | kSf);
    // FC and RT11 * VX count for the flags and are then dropped: 0x8000 + 0x100 is past 0x7FFF and
    // sets bit 24, yet MAC1 is just 0x1000 * 0x10 >> 12.
    EXPECT_EQ(s.mac[1], 0x10); // only RT12 * VY
    EXPECT_EQ(s.ir[1], 0x10);
    EXPECT_EQ(s.flag, (1u << 24) | 0x80000000u);
}

TEST(GteVector, MvmvaSubstituteMatrix)
{
    GTEState s{};
    s.rgbc = 0x10;
    s.ir[0] = 3;
    s.rt[2] = 5; // RT13
    s.rt[4] = 7; // RT22
    s.v[1][0] = 1;
    s.v[1][1] = 2;
    s.v[1][2] = 4;
    // Matrix 3 is built from other registers: row 1 is (-R << 4, R << 4, IR0) with R = 0x10, row 2
    // repeats RT13 and row 3 repeats RT22. The components of V1 add up to 7, so MAC2 is 35 and
    // MAC3 is 49; cv = 3 adds no translation.
    gte_mvmva(&s, mvmva(3, 1, 3));
    EXPECT_EQ(s.mac[1], -256 * 1 + 256 * 2 + 3 * 4);
    EXPECT_EQ(s.mac[2], 5 * 7);
    EXPECT_EQ(s.mac[3], 7 * 7);
}

TEST(GteVector, MvmvaMacOverflowAfterEachAddition)
{
    GTEState s{};
    // INT32_MAX * 4096 is 2^43 - 4096. The first product goes past the limit and the second brings
    // the sum back to 2^43 - 36863, so a check of the final sum alone would miss the overflow.
    s.tr[0] = INT32_MAX; // TR * 4096 + positive terms passes 2^43 - 1
    s.rt[0] = 0x7FFF;
    s.v[0][0] = 0x7FFF;
    s.rt[1] = -0x8000;
    s.v[0][1] = 0x7FFF; // brings the sum back, but the overflow was seen
    gte_mvmva(&s, mvmva(0, 0, 0) | kSf);
    EXPECT_NE(s.flag & (1u << 30), 0u);
    EXPECT_NE(s.flag & 0x80000000u, 0u);
}

TEST(GteVector, AverageZ)
{
    GTEState s{};
    s.sz[1] = s.sz[2] = s.sz[3] = 0xFFFF;
    s.zsf3 = 0x155; // about a third of 1024: far from saturating
    EXPECT_EQ(gte_avsz3(&s, 0x2D), 0u);
    EXPECT_EQ(s.mac[0], 0x155 * 3 * 0xFFFF);
    EXPECT_EQ(s.otz, (0x155 * 3 * 0xFFFF) >> 12);
    s.zsf3 = 0x1000; // a sum of 3 * 0xFFFF saturates
    EXPECT_EQ(gte_avsz3(&s, 0x2D), (1u << 18) | 0x80000000u);
    EXPECT_EQ(s.otz, 0xFFFF);

    // AVSZ4 also adds SZ0: -1 * (5 + 196605) = -196610. A negative average clamps to 0 and sets
    // the same bit 18 as one that is too large.
    s.sz[0] = 5;
    s.zsf4 = -1;
    EXPECT_EQ(gte_avsz4(&s, 0x2E), (1u << 18) | 0x80000000u);
    EXPECT_EQ(s.otz, 0);
    EXPECT_EQ(s.mac[0], -(5 + 3 * 0xFFFF));

    s.zsf4 = 0x7FFF; // 0x7FFF * 4 * 0xFFFF > 2^31 - 1
    EXPECT_NE(gte_avsz4(&s, 0x2E) & (1u << 16), 0u);
}

TEST(GteVector, GplKeepsTheIntegerPartOfThePreviousMacs)
{
    GTEState s{};
    s.mac[1] = 5;
    s.mac[2] = -7;
    s.ir[1] = 0x1000;
    s.ir[2] = 0x1000;
    s.ir[0] = 0x800; // + 0.5 of IR
    // With sf set, the old MACs are shifted up by 12 before the product is added: (5 << 12) +
    // 0x800 * 0x1000, shifted down again, is 2053.
    gte_gpl(&s, 0x3E | kSf);
    EXPECT_EQ(s.mac[1], 5 + 0x800);
    EXPECT_EQ(s.mac[2], -7 + 0x800);

    s.mac[1] = INT32_MAX; // MAC << 12 plus a product passes the 44-bit limit
    s.ir[1] = 0x7FFF;
    s.ir[0] = 0x1000;
    EXPECT_NE(gte_gpl(&s, 0x3E | kSf) & (1u << 30), 0u);
}

TEST(GteVector, SqrAndOp)
{
    GTEState s{};
    s.ir[1] = -3;
    s.ir[2] = 0x7FFF;
    s.ir[3] = 0x100;
    // With sf = 0 the squares stay unshifted: 9 fits, but 0x3FFF0001 and 0x10000 exceed 0x7FFF, so
    // IR2 and IR3 saturate while the MACs keep the full values.
    EXPECT_EQ(gte_sqr(&s, 0x28), (1u << 23) | (1u << 22) | 0x80000000u);
    EXPECT_EQ(s.mac[1], 9);
    EXPECT_EQ(s.ir[2], 0x7FFF);
    EXPECT_EQ(s.mac[3], 0x10000);

    s = GTEState{};
    s.rt[0] = 1;
    s.rt[4] = 2;
    s.rt[8] = 3;
    s.ir[1] = 4;
    s.ir[2] = 5;
    s.ir[3] = 6;
    // This is the cross product of the rotation diagonal (1, 2, 3) with IR (4, 5, 6), which gives
    // (-3, 6, -3).
    gte_op(&s, 0x0C | kLm);
    EXPECT_EQ(s.mac[1], 6 * 2 - 5 * 3);
    EXPECT_EQ(s.ir[1], 0); // lm clamps the negative result
    EXPECT_EQ(s.mac[2], 4 * 3 - 6 * 1);
    EXPECT_EQ(s.mac[3], 5 * 1 - 4 * 2);
}

} // namespace
