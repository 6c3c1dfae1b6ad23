// PGXP's GTE side and precise vertex lookup from the power-on state: pushes
// fill the screen FIFO's shadows, a packet word stored from one answers the
// GPU with its precise position and depth, stale words fall back to the
// correction cache, the acceptance test weighs fractions against the
// tolerance, and precise word loads leave a miss record for each failure.
#include "gte_fixture.h"
#include "gte_reference.h"

#include "gte/gte.h"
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

// NCLIP of three native points on a line (winding 0) or of a right turn
// (winding 100) with one precise point a fraction below its native pixel:
// with geometry correction on, a precise winding of the other sign is
// counted, and with precise culling on MAC0 takes its rounded value, at
// least 1 in size. Correction off, or a precise winding of the same sign
// or of 0, leaves the native winding.
TEST_F(PgxpGte, NclipTakesThePreciseWindingsSignWhenCullingIsOn)
{
    struct Case {
        int correction, culling;
        int16_t y2;    // native Y of the third point: 0 on the line
        int raised;    // the point whose precise Y is y_16 more
        int32_t y_16;  // 16.16
        int32_t mac0;
        uint32_t disagreed, corrected;
    };
    const Case cases[] = {
        {1, 1, 0, 1, 0x4000, -5, 1, 1}, {1, 1, 0, 2, 0x4000, 3, 1, 1},   {1, 1, 0, 1, 1, -1, 1, 1},
        {1, 0, 0, 1, 0x4000, 0, 1, 0},  {0, 1, 0, 1, 0x4000, 0, 0, 0},   {1, 1, 10, 1, 0x4000, 100, 0, 0},
        {1, 1, 0, 1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "correction " << c.correction << ", culling " << c.culling << ", y2 "
                                        << c.y2 << ", point " << c.raised << " +" << c.y_16);
        pgxp_settings_reset();
        gte_extras_reset();
        ASSERT_TRUE(pgxp_set_enabled(1));
        pgxp_set_culling(c.culling);
        gte_geometry_correction_set(c.correction);
        GTEState s{};
        const int16_t y[3] = {0, 0, c.y2};
        for (int k = 0; k < 3; ++k) {
            s.sxy[k] = static_cast<uint32_t>(10 * k) | static_cast<uint32_t>(y[k]) << 16;
            pgxp_gte_push_sxy(10 * k << 16, (y[k] << 16) + (k == c.raised ? c.y_16 : 0), 10, s.sxy[k]);
        }
        gte_nclip(&s, 0x06);
        PgxpStats st{};
        pgxp_get_stats(&st);
        EXPECT_EQ(s.mac[0], c.mac0);
        EXPECT_EQ(st.nclip_disagree, c.disagreed);
        EXPECT_EQ(st.nclip_corrected, c.corrected);
    }
}


// MVMVA of IR1-IR3 (natives 1, -3, 10, scalars 1.5, -2.25, 10.75) by the
// identity rotation: in CPU mode MAC and IR take the precise products,
// which the command's end keeps; a row that overflowed, or whose native sum
// is not the MAC left, gets none, a saturated IR none either, and outside
// CPU mode, for the substitute matrix or the far colour nothing is precise.
struct MvmvaCase {
    const char *what;
    bool cpu_mode;
    uint32_t mx, cv, flag;
    int32_t mac0;       // MAC1 as the command left it
    double translation; // TRX's scalar (native 0), with cv 0
    double mac[3];      // expected scalars (NAN: none)
    double ir1;
};

TEST_F(PgxpGte, MvmvaInCpuModeCarriesPreciseScalars)
{
    const double none = NAN;
    const MvmvaCase cases[] = {
        {"precise vector", true, 0, 3, 0, 1, 0, {1.5, -2.25, 10.75}, 1.5},
        {"CPU mode off", false, 0, 3, 0, 1, 0, {none, none, none}, none},
        {"substitute matrix", true, 3, 3, 0, 1, 0, {none, none, none}, none},
        {"far colour", true, 0, 2, 0, 1, 0, {none, none, none}, none},
        {"row 1 overflowed", true, 0, 3, 1u << 30, 1, 0, {none, -2.25, 10.75}, none},
        {"IR1 saturated", true, 0, 3, 1u << 24, 1, 0, {1.5, -2.25, 10.75}, none},
        {"another MAC1", true, 0, 3, 0, 2, 0, {none, -2.25, 10.75}, none},
        {"precise translation", true, 0, 0, 0, 1, 0.5, {2.0, -2.25, 10.75}, 2.0},
    };
    const int32_t ir[3] = {1, -3, 10};
    const double precise[3] = {1.5, -2.25, 10.75};
    for (const MvmvaCase &c : cases) {
        SCOPED_TRACE(c.what);
        pgxp_set_cpu_mode(c.cpu_mode);
        pgxp_invalidate_all();
        const uint32_t g = pgxp_test_generation();
        for (int i = 0; i < 3; ++i)
            *pgxp_gte_data_scalar(9 + i) = PGXPScalar{precise[i], ir[i], g};
        *pgxp_gte_ctrl_scalar(5) = PGXPScalar{c.translation, 0, c.translation != 0 ? g : 0};
        PgxpMvmvaRecord r{};
        r.mx = c.mx;
        r.v = 3;
        r.cv = c.cv;
        r.shift = 12;
        r.matrix[0] = r.matrix[4] = r.matrix[8] = 4096;
        for (int i = 0; i < 3; ++i)
            r.vector[i] = r.mac[i] = r.ir[i] = ir[i];
        r.mac[0] = r.ir[0] = c.mac0;
        r.flag = c.flag;
        pgxp_gte_mvmva(&r);
        pgxp_gte_op_end(0x12);
        for (int n = 0; n < 3; ++n) {
            const PGXPScalar *mac = pgxp_gte_data_scalar(25 + n);
            EXPECT_EQ(mac->generation == g, !std::isnan(c.mac[n])) << "MAC" << n + 1;
            if (!std::isnan(c.mac[n])) {
                EXPECT_DOUBLE_EQ(mac->value, c.mac[n]) << "MAC" << n + 1;
            }
        }
        const PGXPScalar *ir1 = pgxp_gte_data_scalar(9);
        EXPECT_EQ(ir1->generation == g, !std::isnan(c.ir1));
        if (!std::isnan(c.ir1)) {
            EXPECT_DOUBLE_EQ(ir1->value, c.ir1);
        }
        EXPECT_EQ(pgxp_gte_data_shadow(25)->native, static_cast<uint32_t>(c.mac0)) << "shadows follow the results";
    }
}

// Projection records and unclamped depths reach the renderers from a screen
// shadow or a memory word's, only of the word they were made for and only
// with their switches on.
TEST_F(PgxpGte, ProjectionRecordsAndUnclampedDepthsFollowTheirWord)
{
    const float record[4] = {1.5f, 2.5f, 300.0f, 64.0f};
    float out[4] = {};
    pgxp_gte_push_sxy(32 << 16, 100 << 16, 300, kSxy);
    pgxp_gte_set_projection(record);
    EXPECT_EQ(pgxp_get_gte_projection(2, kSxy, out), 0) << "projection tracking off";
    pgxp_set_projection_tracking(1);
    pgxp_gte_push_sxy(32 << 16, 100 << 16, 300, kSxy);
    pgxp_gte_set_projection(record);
    pgxp_gte_mark_unclamped(70000);
    ASSERT_EQ(pgxp_get_gte_projection(2, kSxy, out), 1);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[3], 64.0f);
    EXPECT_EQ(pgxp_get_gte_projection(2, kSxy + 1, out), 0) << "another word";
    EXPECT_EQ(pgxp_get_gte_projection(4, kSxy, out), 0);
    pgxp_store_gte_reg(kWord, 14);
    ASSERT_EQ(pgxp_load_projection(kWord, kSxy, out), 1);
    EXPECT_EQ(out[1], 2.5f);
    EXPECT_EQ(pgxp_get_unclamped_depth(kWord, kSxy), 0.0f) << "preservation off";
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(pgxp_get_unclamped_depth(kWord, kSxy), 70000.0f);
    EXPECT_EQ(pgxp_get_unclamped_depth(kWord, kSxy + 1), 0.0f);
    EXPECT_EQ(pgxp_get_unclamped_depth(kWord + 4, kSxy), 0.0f) << "no shadow there";
}

// The triangle ring keeps the renderers' detail records with their
// sequence, pass 1 while a checkpoint is open; the counts by precise
// vertices, quads and NCLIP notes go to the statistics.
TEST_F(PgxpGte, TheTriangleRingKeepsTheRenderersRecords)
{
    const PgxpTriRecord *ring = reinterpret_cast<const PgxpTriRecord *>(1);
    uint32_t capacity = 0;
    EXPECT_EQ(pgxp_tri_ring(&ring, &capacity), 0u);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(capacity, kPgxpTriRingCapacity);
    PgxpTriRecord r{};
    r.seq = 77;
    r.source = 0x80001000u;
    r.op = 0x20;
    r.x16[1] = 0x123456;
    pgxp_note_triangle_detail(&r);
    pgxp_checkpoint_begin();
    r.op = 0x24;
    pgxp_note_triangle_detail(&r);
    pgxp_checkpoint_rollback();
    pgxp_note_triangle_detail(nullptr);
    ASSERT_EQ(pgxp_tri_ring(&ring, &capacity), 2u);
    EXPECT_EQ(ring[0].seq, 0u);
    EXPECT_EQ(ring[0].pass, 0);
    EXPECT_EQ(ring[0].source, 0x80001000u);
    EXPECT_EQ(ring[0].x16[1], 0x123456);
    EXPECT_EQ(ring[1].seq, 1u);
    EXPECT_EQ(ring[1].op, 0x24);
    EXPECT_EQ(ring[1].pass, 1);
    for (int n : {3, 4, 2, 1, 0})
        pgxp_note_triangle(n);
    pgxp_note_rect_bypass(1);
    pgxp_note_rect_bypass(0);
    pgxp_note_rect_bypass(0);
    pgxp_note_nclip(1, 0);
    pgxp_note_nclip(1, 1);
    PgxpStats st{};
    pgxp_get_stats(&st);
    EXPECT_EQ(st.tri_precise, 2u);
    EXPECT_EQ(st.tri_mixed, 2u);
    EXPECT_EQ(st.tri_native, 1u);
    EXPECT_EQ(st.rect_bypass, 1u);
    EXPECT_EQ(st.rect_partial, 2u);
    EXPECT_EQ(st.nclip_disagree, 2u);
    EXPECT_EQ(st.nclip_corrected, 1u);
}

} // namespace
