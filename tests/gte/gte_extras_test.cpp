// The GTE's settings stores from their power-on state: the widescreen
// ratio, the far threshold and its depth statistics, the sky dome and its
// probe, the geometry-correction switch; PGXP's switches, its register
// shadows and its rings, which nothing fills yet.
#include "gte/gte_extras.h"
#include "gte/pgxp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The stores outlive a test, so both are reset before it, to start from the defaults, and after
// it, so that no setting reaches the next one.
class GteExtras : public ::testing::Test {
protected:
    void SetUp() override
    {
        gte_extras_reset();
        pgxp_settings_reset();
    }
    void TearDown() override
    {
        gte_extras_reset();
        pgxp_settings_reset();
    }

    static std::string squash()
    {
        int32_t xnum = 0, xden = 0;
        gte_get_display_squash(&xnum, &xden);
        return std::to_string(xnum) + "/" + std::to_string(xden);
    }
};

TEST_F(GteExtras, TheDisplayAspectSetsTheSquashInLowestTerms)
{
    // The squash is 4:3 over the chosen ratio: 16:9 gives (4 * 9) / (3 * 16) = 36/48 = 3/4, and
    // the valid rows return the denominator. The 0:9 row follows 21:9, so it also shows that a bad
    // ratio falls back to 1/1 and does not keep 4/7.
    struct Case {
        int num, den, result;
        const char *squash;
    } cases[] = {
        {16, 9, 4, "3/4"}, {4, 3, 1, "1/1"}, {21, 9, 7, "4/7"}, {0, 9, 0, "1/1"}, {5, -1, 1, "1/1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gte_set_display_aspect(c.num, c.den), c.result) << c.num << ":" << c.den;
        EXPECT_EQ(squash(), c.squash) << c.num << ":" << c.den;
    }
}

TEST_F(GteExtras, FarThresholdAndItsStatistics)
{
    EXPECT_EQ(gte_ws_get_far_threshold(), 900u);
    gte_ws_set_far_threshold(1500);
    EXPECT_EQ(gte_ws_get_far_threshold(), 1500u);
    // The outputs start at nonzero values, so the zeros expected below must have been written by
    // the call.
    int32_t lo = -1, hi = -1;
    uint32_t n = 9, far = 9;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    EXPECT_EQ(lo, 0) << "no depth counted";
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(far, 0u);
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(GteExtras, DomeRatioAndProbe)
{
    // The ratio is 48 : 36, which would be 4 : 3 if reduced. A 4:3 screen gives 12 : 12 and
    // returns 1, the same as switching the expansion off.
    EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 9), 48) << "3 x 16 : 4 x 9, unreduced";
    EXPECT_EQ(gte_ws_set_dome_expand(1, 4, 3), 1);
    EXPECT_EQ(gte_ws_set_dome_expand(0, 0, 9), 1);
    gte_dome_probe(1, 500);
    uint32_t sites[48], counts[48];
    int32_t depths[48];
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, depths, 48), 0) << "no far projection sampled";
    EXPECT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(GteExtras, GeometryCorrectionSwitchAndCounters)
{
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    // The setter turns a nonzero argument into 1 and returns the resulting state.
    EXPECT_EQ(gte_geometry_correction_set(5), 1);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    uint32_t lookups = 9, hits = 9, unrecorded = 9, ambiguous = 9;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    EXPECT_EQ(lookups + hits + unrecorded + ambiguous, 0u);
    gte_geometry_correction_stats(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(gte_geometry_correction_set(0), 0);
}

TEST_F(GteExtras, TheTraceRingsWriteEmptyTexts)
{
    char text[8] = "xxxxxxx";
    EXPECT_EQ(gte_rtp_ring_dump_json(text, sizeof text, 4, 1, -1, 0, -1), 0);
    EXPECT_STREQ(text, "");
    // The first byte is filled again so that the next dump has to write its own terminator.
    text[0] = 'x';
    EXPECT_EQ(gte_intpl_ring_dump_json(text, sizeof text, 4, 1, -1, 0), 0);
    EXPECT_STREQ(text, "");
    text[0] = 'x';
    EXPECT_EQ(gte_fstat_dump_json(text, 0, 4), 0);
    EXPECT_EQ(text[0], 'x') << "no room, nothing written";
    EXPECT_EQ(gte_latch_dump_json(nullptr, 16, 4), 0);
    EXPECT_EQ(gte_rtp_ring_total() + gte_intpl_ring_total() + gte_latch_total(), 0u);
}

TEST_F(GteExtras, PgxpSwitchesStartAtTheirDefaults)
{
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    EXPECT_EQ(pgxp_position_fallback(), 1);
    EXPECT_EQ(pgxp_preserve_projection(), 0);
    EXPECT_EQ(pgxp_culling(), 0);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.5f);
    // The result does not echo the switch: it is 0 here although pgxp_enabled() then reads 1.
    EXPECT_EQ(pgxp_set_enabled(3), 0) << "nothing is tracked";
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_test_active(), 0);
    // A negative tolerance is stored as given, neither clamped nor refused.
    pgxp_set_tolerance(-1.0f);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), -1.0f);
}

TEST_F(GteExtras, PgxpShadowsAndRingsAreEmpty)
{
    int32_t live = 9, x = 9, y = 9;
    uint32_t value = 9, flags = 9;
    uint16_t z = 9;
    // Space 1 takes keys 0..33 and space 2 keys 0..31, so 34 and 32 are the first ones refused.
    // Found means that the key names a slot, even if that slot holds nothing live.
    const struct {
        int space;
        uint32_t key;
        int found;
    } cases[] = {{1, 0, 1}, {1, 33, 1}, {1, 34, 0}, {2, 31, 1}, {2, 32, 0}, {0, 0x00010000u, 0}, {3, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(pgxp_debug_shadow(c.space, c.key, &live, &value, &flags, &x, &y, &z), c.found)
            << c.space << " " << c.key;
    EXPECT_EQ(live, 0);
    EXPECT_EQ(value, 0u);

    const PgxpTriRecord *tris = nullptr;
    const PgxpStoreRecord *stores = nullptr;
    const PgxpMissRecord *misses = nullptr;
    uint32_t capacity = 1;
    EXPECT_EQ(pgxp_tri_ring(&tris, &capacity), 0u);
    EXPECT_EQ(capacity, kPgxpTriRingCapacity);
    // The triangle and miss rings report their capacity even while empty. The store ring has no
    // buffer yet, so its capacity is 0 and its pointer null, which a caller must allow for before
    // indexing.
    EXPECT_EQ(pgxp_store_ring(&stores, &capacity), 0u);
    EXPECT_EQ(capacity, 0u) << "not allocated";
    EXPECT_EQ(stores, nullptr);
    EXPECT_EQ(pgxp_word_miss_ring(&misses, &capacity), 0u);
    EXPECT_EQ(capacity, kPgxpMissRingCapacity);
    PgxpStats stats;
    stats.lookups = 5;
    pgxp_get_stats(&stats);
    EXPECT_EQ(stats.lookups, 0u);
    pgxp_get_stats(nullptr);
}

} // namespace
