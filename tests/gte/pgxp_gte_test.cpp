// PGXP's GTE side and precise vertex lookup from the power-on state: pushes
// fill the screen FIFO's shadows, a packet word stored from one answers the
// GPU with its precise position and depth, stale words fall back to the
// correction cache, the acceptance test weighs fractions against the
// tolerance, and precise word loads leave a miss record for each failure.
#include "gte_fixture.h"
#include "gte_reference.h"

#include "gte/gte_extras.h"
#include "gte/pgxp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using Velmorant::GTE::GTEState;

namespace {

constexpr uint32_t kWord = 0x80002000u;
constexpr uint32_t kSxy = 0x00640020u; // x 32, y 100

class PgxpGte : public GteFromReset {
protected:
    void SetUp() override
    {
        GteFromReset::SetUp();
        ASSERT_TRUE(pgxp_set_enabled(1));
    }

    // A memory word's shadow as SWC2 leaves it after a push.
    static void store_pushed(uint32_t address, int32_t x, int32_t y, uint16_t z, uint32_t word)
    {
        pgxp_gte_push_sxy(x, y, z, word);
        pgxp_store_gte_reg(address, 14);
    }

    // RTPS of (x, y) at depth 3000 with H 1000: (160 + x/3, 120 + y/3).
    static GTEState project(int16_t x, int16_t y)
    {
        GTEState s{};
        s.rt[0] = s.rt[4] = s.rt[8] = 4096;
        s.h = 1000;
        s.ofx = 160 << 16;
        s.ofy = 120 << 16;
        s.v[0][0] = x;
        s.v[0][1] = y;
        s.v[0][2] = 3000;
        return gte_reference::execute(s, 0x01 | (1u << 19));
    }

    // 16.16 of a + n/3 within the hardware division's error.
    static void expect_thirds(int32_t fixed, int a, int n)
    {
        EXPECT_NEAR(fixed / 65536.0, a + n / 3.0, 1.0 / 1024) << a << "+" << n << "/3";
    }
};

TEST_F(PgxpGte, PushesShiftTheScreenFifo)
{
    pgxp_gte_push_sxy(1 << 16, 2 << 16, 5, 0x00020001u);
    pgxp_gte_push_sxy(3 << 16, 4 << 16, 0, 0x00040003u);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(pgxp_get_gte_sxy(1, &x, &y));
    EXPECT_EQ(x, 1 << 16);
    ASSERT_TRUE(pgxp_get_gte_sxy_checked(3, 0x00040003u, 1, &x, &y));
    EXPECT_EQ(y, 4 << 16);
    EXPECT_FALSE(pgxp_get_gte_sxy_checked(3, 0x00040004u, 1, &x, &y));
    EXPECT_EQ(pgxp_gte_data_shadow(14)->flags, kPgxpXValid | kPgxpYValid); // no depth
    pgxp_gte_reg_written(15, 0x00070007u);
    EXPECT_EQ(pgxp_gte_data_shadow(13)->native, 0x00040003u);
    EXPECT_EQ(pgxp_gte_data_shadow(15)->flags, 0);
    PgxpStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.produced, 2u);
}

TEST_F(PgxpGte, AStoredProjectionAnswersTheGpuPrecisely)
{
    store_pushed(kWord, 32 * 65536 + 0x4000, 100 * 65536 + 0x2000, 900, kSxy);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kWord, kSxy, 32, 100, &x, &y, &z), 2);
    EXPECT_EQ(x, 32 * 65536 + 0x4000);
    EXPECT_EQ(y, 100 * 65536 + 0x2000);
    EXPECT_EQ(z, 900);
    EXPECT_EQ(pgxp_probe_precise_vertex(kWord, kSxy, 32, 100), 2);
    PgxpStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.lookups, 1u);
    EXPECT_EQ(st.dataflow_hit, 1u);
    EXPECT_EQ(st.w_valid, 1u);
    EXPECT_EQ(st.swc2_stores, 1u);
}

TEST_F(PgxpGte, AProjectedWordCarriesItsFractionToTheGpu)
{
    const GTEState s = project(1, 1); // (160.33, 120.33)
    ASSERT_EQ(s.sxy[2], 0x007800A0u);
    pgxp_store_gte_reg(kWord, 14);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kWord, s.sxy[2], 160, 120, &x, &y, &z), 2);
    expect_thirds(x, 160, 1);
    expect_thirds(y, 120, 1);
    EXPECT_EQ(z, 3000);
}

TEST_F(PgxpGte, AnOverwrittenWordFallsBackToTheCacheOrNative)
{
    ASSERT_TRUE(gte_geometry_correction_set(1));
    for (int fallback : {1, 0}) {
        pgxp_set_position_fallback(fallback);
        const GTEState s = project(1, 1);
        pgxp_store_gte_reg(kWord, 14);
        pgxp_invalidate_word(kWord); // the bus wrote the word
        int32_t x = 0, y = 0;
        uint16_t z = 7;
        EXPECT_EQ(pgxp_get_precise_vertex(kWord, s.sxy[2], 160, 120, &x, &y, &z), fallback) << fallback;
        if (fallback) {
            expect_thirds(x, 160, 1);
            expect_thirds(y, 120, 1);
        } else {
            EXPECT_EQ(x, 160 << 16);
            EXPECT_EQ(y, 120 << 16);
        }
        EXPECT_EQ(z, 0);
    }
}

TEST_F(PgxpGte, FractionsAreWeighedAgainstTheTolerance)
{
    // x 100.6 against native 100: within 0.5 only as a crossed fraction.
    const int32_t x = 100 * 65536 + static_cast<int32_t>(0.6 * 65536);
    struct Case {
        uint16_t near;
        float tolerance;
        int result;
    } cases[] = {{kPgxpXNear, 0.5f, 2}, {0, 0.5f, 0}, {0, -1.0f, 2}, {kPgxpXNear, -1.0f, 2}};
    for (const Case &c : cases) {
        pgxp_set_tolerance(c.tolerance);
        store_pushed(kWord, x, 20 * 65536, 50, 0x00140064u);
        pgxp_ptr(kWord)->flags |= c.near;
        int32_t ox = 0, oy = 0;
        uint16_t z = 0;
        EXPECT_EQ(pgxp_get_precise_vertex(kWord, 0x00140064u, 100, 20, &ox, &oy, &z), c.result)
            << c.near << " " << c.tolerance;
        EXPECT_EQ(ox, c.result ? x : 100 << 16);
        EXPECT_EQ(z, 50); // a tolerance rejection keeps the depth
    }
    PgxpStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.tolerance_reject, 1u);
    EXPECT_EQ(st.depth_only, 1u);
}

TEST_F(PgxpGte, AnotherIntegerPartIsRefused)
{
    pgxp_set_tolerance(-1.0f);
    store_pushed(kWord, 101 * 65536, 20 * 65536, 50, 0x00140064u);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kWord, 0x00140064u, 100, 20, &x, &y, &z), 0);
    EXPECT_EQ(z, 0);
    PgxpStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.trunc_reject, 1u);
    EXPECT_EQ(st.native, 1u);
}

TEST_F(PgxpGte, PreciseWordLoadsRecordTheirMisses)
{
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_load_precise_word(kWord, kSxy, &x, &y, &z), 0); // no shadow
    store_pushed(kWord, 32 << 16, 100 << 16, 0, kSxy);
    EXPECT_EQ(pgxp_load_precise_word(kWord, kSxy + 1, &x, &y, &z), 0); // other native
    EXPECT_EQ(pgxp_load_precise_word(kWord, kSxy, &x, &y, &z), 0);     // no depth
    store_pushed(kWord, 32 << 16, 100 << 16, 9, kSxy);
    EXPECT_EQ(gte_precision_load_word(kWord, kSxy, &x, &y, &z), 1);
    EXPECT_EQ(z, 9);
    const PgxpMissRecord *ring = nullptr;
    uint32_t capacity = 0;
    ASSERT_EQ(pgxp_word_miss_ring(&ring, &capacity), 3u);
    EXPECT_EQ(ring[0].reason, 1);
    EXPECT_EQ(ring[1].reason, 2);
    EXPECT_EQ(ring[2].reason, 4);
    PgxpStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.word_lookups, 4u);
    EXPECT_EQ(st.word_hit, 1u);
}

TEST_F(PgxpGte, CommandsDropTheScalarsTheyOverwrite)
{
    for (uint32_t funct : {0x12u, 0x01u}) {
        PGXPScalar *ir1 = pgxp_gte_data_scalar(9);
        *ir1 = PGXPScalar{1.5, 1, pgxp_test_generation()};
        *pgxp_gte_data_scalar(24) = PGXPScalar{1.5, 1, pgxp_test_generation()};
        pgxp_gte_op_end(funct);
        EXPECT_EQ(ir1->generation == pgxp_test_generation(), funct == 0x12) << funct;
        EXPECT_NE(pgxp_gte_data_scalar(24)->generation, pgxp_test_generation());
    }
}

TEST_F(PgxpGte, TheStoreRingWaitsForTheFirstEnable)
{
    pgxp_settings_reset();
    const PgxpStoreRecord *ring = reinterpret_cast<const PgxpStoreRecord *>(1);
    uint32_t capacity = 1;
    EXPECT_EQ(pgxp_store_ring(&ring, &capacity), 0u);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(capacity, 0u);
    ASSERT_TRUE(pgxp_set_enabled(1));
    pgxp_store_ring(&ring, &capacity);
    EXPECT_NE(ring, nullptr);
    EXPECT_EQ(capacity, kPgxpStoreRingCapacity);
}

} // namespace

namespace {

TEST_F(PgxpGte, PreciseProjectionsAreCheckedAgainstTheRegisters)
{
    // x 1, y 1 at depth 3000 (MACs x 4096), H 1000, offset (160, 120).
    const int64_t s1 = 4096, s2 = 4096, s3 = 3000 * 4096;
    int32_t x = 0, y = 0;
    EXPECT_EQ(pgxp_project_precise(s1, s2, s3, 12, 1, 1, 3000, 1000, 160 << 16, 120 << 16, 1, 1, &x, &y), 1);
    EXPECT_NEAR(x / 65536.0, 160 + 1 / 3.0, 1e-4);
    EXPECT_EQ(pgxp_project_precise(s1, s2, s3, 12, 1, 1, 2999, 1000, 0, 0, 1, 1, &x, &y), 0) << "another SZ3";
    EXPECT_EQ(pgxp_project_precise(s1, s2, s3, 0, 1, 1, 3000, 1000, 0, 0, 1, 1, &x, &y), 0) << "no shift";
    EXPECT_EQ(pgxp_project_precise(s1, s2, s3, 12, 1, 1, 3000, 6000, 0, 0, 1, 1, &x, &y), 0) << "H too large";
    const int64_t big = int64_t{0x9000} << 12, far = 30000 * 4096; // IR1 saturated at 0x7FFF
    EXPECT_EQ(pgxp_project_precise(big, s2, far, 12, 0x7FFF, 1, 30000, 1000, 0, 0, 1, 1, &x, &y), 0);
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(pgxp_project_precise(big, s2, far, 12, 0x7FFF, 1, 30000, 1000, 0, 0, 1, 1, &x, &y), 2);
    EXPECT_NEAR(x / 65536.0, 0x9000 / 30.0, 1e-3) << "beyond what IR1 could hold";
}

TEST_F(PgxpGte, PreciseNclipUsesTheScreenFifo)
{
    const uint32_t words[3] = {0x00000000u, 0x00000010u, 0x00100000u};
    pgxp_gte_push_sxy(0x4000, 0x4000, 10, words[0]);
    pgxp_gte_push_sxy(16 << 16, 0, 10, words[1]);
    pgxp_gte_push_sxy(0, 16 << 16, 10, words[2]);
    int64_t value = 0;
    ASSERT_EQ(pgxp_gte_nclip_precise(words, &value), 1);
    const double x0 = 0.25, y0 = 0.25, x1 = 16, y1 = 0, x2 = 0, y2 = 16;
    EXPECT_DOUBLE_EQ(value / 4294967296.0, (y2 - y0) * (x1 - x0) + (x0 - x2) * (y1 - y0));
    const uint32_t other[3] = {words[0], words[1], 0x00110000u};
    EXPECT_EQ(pgxp_gte_nclip_precise(other, &value), 0);
    EXPECT_EQ(pgxp_ppp_accept(16 << 16, 0, words[1]), 1);
    EXPECT_EQ(pgxp_ppp_accept(17 << 16, 0, words[1]), 0);
}

} // namespace
