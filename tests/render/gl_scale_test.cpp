// The internal-scale decision: limits from the driver and the environment,
// the full-VRAM scale, the high-resolution window and the report lines.
#include "render/gl_scale.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kDefaultBudget = 2048 * kMiB;

// One row of the decision table: the request and its limits, then each field expected in the
// choice. full and window are the largest scales found for the full-VRAM surface and the window,
// while hr and out are the scales then used for VRAM and the displayed area. When windowed is
// true, hr is 1 and out equals window; otherwise hr and out both equal full.
struct ScaleCase {
    const char *name;
    int requested, max_dim;
    uint64_t budget;
    GlHiresWindowPolicy policy;
    int full, window, reason;
    bool windowed;
    int hr, out;
    const char *report;
};

// Where the full-VRAM surface stops below the window scale, or where the
// window is forced, VRAM stays at 1x and the displayed area takes the
// window scale; elsewhere the full-VRAM scale is drawn.
TEST(GlScale, ChoiceFollowsTheLimitsAndTheWindowPolicy)
{
    // The full-VRAM surface takes 4 MiB times the square of the scale and is 1024 pixels wide at
    // 1x. So 512 MiB gives 11x (484 MiB), since 12x needs 576, and a texture limit of 8192 gives
    // 8x. reason is nonzero just in the rows where out ends below the request: the first row is
    // stopped at 8x for VRAM, but its window reaches 16x, so it reports no clamp. The report is
    // empty where nothing was lowered and no window is used.
    const ScaleCase cases[] = {
        {"viewport limit: the window shows 16x", 16, 8192, kDefaultBudget, GL_HIW_ALLOWED, 8, 16, 0, true, 1, 16,
         "velmorant: GL internal scale 16x: the full-VRAM surface stops at 8x here (GPU max texture 8192, "
         "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 16x (high-resolution window)\n"},
        {"window forbidden: clamped by the texture limit", 16, 8192, kDefaultBudget, GL_HIW_FORBIDDEN, 8, 16,
         GL_CLAMP_TEXTURE_LIMIT, false, 8, 8,
         "velmorant: GL internal scale 16x clamped to 8x (texture limit ; GPU max texture 8192, budget 2048 MiB)\n"},
        {"budget limit: the window shows 16x", 16, 16384, 512 * kMiB, GL_HIW_ALLOWED, 11, 16, 0, true, 1, 16,
         "velmorant: GL internal scale 16x: the full-VRAM surface stops at 11x here (GPU max texture 16384, "
         "budget 512 MiB); keeping VRAM at 1x and the displayed area at 16x (high-resolution window)\n"},
        {"12x fits 576 MiB of 2048", 12, 12288, kDefaultBudget, GL_HIW_ALLOWED, 12, 12, 0, false, 12, 12, ""},
        {"forced window within every limit", 4, 16384, kDefaultBudget, GL_HIW_FORCED, 4, 4, 0, true, 1, 4,
         "velmorant: GL internal scale 4x: the full-VRAM surface stops at 4x here (GPU max texture 16384, "
         "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n"},
        {"forced window beyond the full-VRAM limit", 4, 2048, kDefaultBudget, GL_HIW_FORCED, 2, 4, 0, true, 1, 4,
         "velmorant: GL internal scale 4x: the full-VRAM surface stops at 2x here (GPU max texture 2048, "
         "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n"},
        {"above the ceiling: the window takes 32x", 40, 16384, kDefaultBudget, GL_HIW_ALLOWED, 16, 32,
         GL_CLAMP_TEXTURE_LIMIT, true, 1, 32,
         "velmorant: GL internal scale 40x: the full-VRAM surface stops at 16x here (GPU max texture 16384, "
         "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 32x (high-resolution window)\n"},
        {"above the ceiling without a window", 40, 0, 0, GL_HIW_FORBIDDEN, 32, 32, GL_CLAMP_CEILING, false, 32, 32,
         "velmorant: GL internal scale 40x clamped to 32x (ceiling ; GPU max texture 0, budget 0 MiB)\n"},
        {"memory budget", 16, 16384, 512 * kMiB, GL_HIW_FORBIDDEN, 11, 16, GL_CLAMP_MEMORY_BUDGET, false, 11, 11,
         "velmorant: GL internal scale 16x clamped to 11x (memory budget ; GPU max texture 16384, budget 512 MiB)\n"},
        {"both limits on the same candidates", 16, 8192, 200 * kMiB, GL_HIW_FORBIDDEN, 7, 12,
         GL_CLAMP_TEXTURE_LIMIT | GL_CLAMP_MEMORY_BUDGET, false, 7, 7,
         "velmorant: GL internal scale 16x clamped to 7x (texture limit memory budget ; GPU max texture 8192, budget "
         "200 MiB)\n"},
        {"no limits at all", 8, 0, 0, GL_HIW_ALLOWED, 8, 8, 0, false, 8, 8, ""},
        {"1x never wants a window", 1, 16384, kDefaultBudget, GL_HIW_FORCED, 1, 0, 0, false, 1, 1, ""},
        {"nothing fits above 1x", 4, 1024, kDefaultBudget, GL_HIW_FORBIDDEN, 1, 2, GL_CLAMP_TEXTURE_LIMIT, false, 1, 1,
         "velmorant: GL internal scale 4x clamped to 1x (texture limit ; GPU max texture 1024, budget 2048 MiB)\n"},
        {"nothing fits above 1x but a 2x window", 4, 1024, kDefaultBudget, GL_HIW_ALLOWED, 1, 2,
         GL_CLAMP_TEXTURE_LIMIT, true, 1, 2,
         "velmorant: GL internal scale 4x: the full-VRAM surface stops at 1x here (GPU max texture 1024, "
         "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 2x (high-resolution window)\n"},
    };
    for (const ScaleCase &c : cases) {
        const GlScaleChoice got = gl_choose_scales(c.requested, c.max_dim, c.budget, c.policy);
        EXPECT_EQ(got.full_scale, c.full) << c.name;
        EXPECT_EQ(got.window_scale, c.window) << c.name;
        EXPECT_EQ(got.windowed, c.windowed) << c.name;
        EXPECT_EQ(got.hr_scale, c.hr) << c.name;
        EXPECT_EQ(got.out_scale, c.out) << c.name;
        EXPECT_EQ(got.clamp_reason, c.reason) << c.name;
        // The whole text is compared, spaces and final newline included. It is built from the
        // choice just returned, so a wrong choice normally fails here as well as in the field
        // checks.
        EXPECT_EQ(gl_scale_report(c.requested, c.max_dim, c.budget, got), c.report) << c.name;
    }
}

// Zero and negative driver limits are ignored rather than taken as the smallest, so {0, -1, 4096,
// 0} gives 4096, and 0 comes back when no limit is known. The variable is read up to its first
// non-digit, so "2048px" counts as 2048. A value that is not positive or lies above the driver
// limit changes nothing, but with no driver limit the variable supplies one.
TEST(GlScale, MaximumDimensionIsTheSmallestLimitAndTheVariableOnlyLowersIt)
{
    const struct {
        int limits[4];
        const char *env;
        int expected;
    } cases[] = {
        {{16384, 16384, 8192, 8192}, nullptr, 8192},  {{16384, 16384, 8192, 8192}, "4096", 4096},
        {{16384, 16384, 8192, 8192}, "20000", 8192}, {{16384, 16384, 8192, 8192}, "0", 8192},
        {{16384, 16384, 8192, 8192}, "-5", 8192},    {{16384, 16384, 8192, 8192}, "abc", 8192},
        {{16384, 16384, 8192, 8192}, "2048px", 2048}, {{0, 0, 0, 0}, nullptr, 0},
        {{0, 0, 0, 0}, "2048", 2048},                 {{0, -1, 4096, 0}, nullptr, 4096},
    };
    // An unset variable is printed as "(unset)", which keeps it apart from an empty string in a
    // failure message.
    for (const auto &c : cases)
        EXPECT_EQ(gl_max_dim_from_limits(c.limits, c.env), c.expected) << (c.env ? c.env : "(unset)");
}

// The whole string must be digits, so a sign, a leading space or a unit falls back to the default,
// and so does a nine-digit number. "0" is a valid value and not the default: a budget of 0 means
// no memory limit to gl_choose_scales. 16777217 is the first whole number a 32-bit float cannot
// hold, so that row would fail if the value passed through one.
TEST(GlScale, BudgetIsWholeMebibytesOrTheDefault)
{
    const struct {
        const char *env;
        uint64_t expected;
    } cases[] = {
        {nullptr, kDefaultBudget},   {"", kDefaultBudget},          {"512MB", kDefaultBudget},
        {" 512", kDefaultBudget},    {"+5", kDefaultBudget},        {"0", 0},
        {"512", 512 * kMiB},         {"16777216", 16777216 * kMiB}, {"16777217", 16777217 * kMiB},
        {"99999999", 99999999 * kMiB}, {"999999999", kDefaultBudget},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gl_vram_budget_from_env(c.env), c.expected) << (c.env ? c.env : "(unset)");
}

// Nothing after the first character counts, so "0x" forbids and "10" forces. Any other start, like
// an unset or empty variable, leaves the window allowed.
TEST(GlScale, HiresWindowVariableReadsItsFirstCharacter)
{
    const struct {
        const char *env;
        GlHiresWindowPolicy expected;
    } cases[] = {
        {nullptr, GL_HIW_ALLOWED}, {"", GL_HIW_ALLOWED}, {"0", GL_HIW_FORBIDDEN}, {"0x", GL_HIW_FORBIDDEN},
        {"1", GL_HIW_FORCED},      {"10", GL_HIW_FORCED}, {"yes", GL_HIW_ALLOWED}, {"2", GL_HIW_ALLOWED},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gl_hires_window_policy(c.env), c.expected) << (c.env ? c.env : "(unset)");
}

TEST(GlScale, VertexShiftAlignsPixelCentresWithTheConsoleGrid)
{
    // The values follow 0.5 / scale - 1/64: half an internal pixel less a small fixed step. For 2x
    // that is 0.25 - 0.015625 = 0.234375.
    EXPECT_FLOAT_EQ(gl_vertex_shift(1), 0.484375f);
    EXPECT_FLOAT_EQ(gl_vertex_shift(2), 0.234375f);
    EXPECT_FLOAT_EQ(gl_vertex_shift(4), 0.109375f);
}


// This path knows no window and gives no reason, just the largest full-VRAM scale that fits. A
// limit of 0 means no limit, and 1x is granted even where it does not fit, as with a maximum of
// 512.
TEST(GlScale, ALiveChangeIsLoweredToTheLimitAndTheBudget)
{
    struct Case {
        int requested, max_dim;
        uint64_t budget_mib;
        int granted;
    };
    // A budget met exactly is enough: 5x takes 4 x 25 = 100 MiB and is granted under 100. For 2048
    // MiB the answer is 22x (1936 MiB), as 23x would need 2116.
    const Case cases[] = {
        {16, 8192, 2048, 8}, // 1024 x 8 <= 8,192 and 4 MiB x 64 <= 2,048 MiB
        {16, 0, 0, 16},      {2, 1024, 0, 1}, {2, 0, 15, 1},   {4, 4096, 0, 4},
        {5, 4096, 0, 4},     {8, 0, 100, 5},  {1, 512, 1, 1},  {32, 0, 2048, 22},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gl_live_scale_fit(c.requested, c.max_dim, c.budget_mib * kMiB), c.granted)
            << c.requested << " " << c.max_dim << " " << c.budget_mib;
}

} // namespace
