// Render-pass planning: candidate phases after the window start from the
// anchor, the 1/64 floor, the limits of 64 candidates and 16 passes, the
// budget and cost, even thinning and Q16 rounding; selection of the phases
// around a time; and the generation slots written, presented and matched.
#include "mods/pass/render_pass_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

RenderPassPlanRequest request(double anchor, double interval, double start, double window)
{
    return RenderPassPlanRequest{anchor, interval, start, window, 0.0, -1.0, 16};
}

struct Plan {
    std::vector<uint32_t> phases;
    uint32_t candidates;
};

Plan plan(const RenderPassPlanRequest &r)
{
    uint32_t out[RENDER_PASS_MAX_PASSES + 1];
    out[RENDER_PASS_MAX_PASSES] = 0xDEADBEEF;
    Plan p{{}, 99};
    const uint32_t n = render_pass_plan_phases(&r, out, &p.candidates);
    EXPECT_LE(n, static_cast<uint32_t>(RENDER_PASS_MAX_PASSES));
    EXPECT_EQ(out[RENDER_PASS_MAX_PASSES], 0xDEADBEEF);
    p.phases.assign(out, out + std::min<uint32_t>(n, RENDER_PASS_MAX_PASSES));
    return p;
}

using Phases = std::vector<uint32_t>;

TEST(RenderPassPlanTest, CandidatesFollowTheAnchorAfterTheWindowStart)
{
    const Plan p = plan(request(10, 4, 12, 16)); // candidates 14, 18, 22, 26
    EXPECT_EQ(p.phases, (Phases{8192, 24576, 40960, 57344}));
    EXPECT_EQ(p.candidates, 4u);
    // An anchor far before the start or inside the window gives the same times.
    EXPECT_EQ(plan(request(10 - 4 * 1000, 4, 12, 16)).phases, p.phases);
    EXPECT_EQ(plan(request(22, 4, 12, 16)).phases, (Phases{40960, 57344}));
    // An anchor on the start: the first candidate lies one interval after it.
    EXPECT_EQ(plan(request(12, 4, 12, 16)).phases, (Phases{16384, 32768, 49152}));
    // An anchor past the window: nothing.
    EXPECT_EQ(plan(request(40, 4, 12, 16)).candidates, 0u);
}

TEST(RenderPassPlanTest, PhasesBelowOneSixtyFourthAreSkipped)
{
    const Plan p = plan(request(0.01, 0.25, 0, 1)); // 0.01, 0.26, 0.51, 0.76
    EXPECT_EQ(p.phases, (Phases{17039, 33423, 49807}));
    EXPECT_EQ(p.candidates, 3u);
    EXPECT_EQ(plan(request(1.0 / 64, 0.5, 0, 1)).phases, (Phases{1024, 33792})); // the floor itself is kept
}

TEST(RenderPassPlanTest, FewerPassesThanCandidatesAreSpreadEvenly)
{
    RenderPassPlanRequest r = request(1.0 / 16, 1.0 / 8, 0, 1); // phases 1/16, 3/16, ..., 15/16
    r.max_passes = 3;
    Plan p = plan(r);
    EXPECT_EQ(p.candidates, 8u);
    EXPECT_EQ(p.phases, (Phases{12288, 36864, 53248})); // candidates 1, 4 and 6
    // The budget limits the same way: three passes of cost 2 fit in 7.
    r.max_passes = 16;
    r.cost_estimate = 2;
    r.budget = 7;
    EXPECT_EQ(plan(r).phases, (Phases{12288, 36864, 53248}));
    r.budget = 1000; // all fit
    EXPECT_EQ(plan(r).phases.size(), 8u);
}

TEST(RenderPassPlanTest, AtMostSixtyFourCandidatesAndSixteenPasses)
{
    const Plan p = plan(request(0, 1.0 / 128, 0, 1)); // 127 times, 126 from the floor on
    EXPECT_EQ(p.candidates, 64u);
    ASSERT_EQ(p.phases.size(), 16u);
    // Candidates 2, 6, 10, ...: phases (2 + 4k + 2) / 128 (the first candidate is 2/128).
    for (size_t k = 0; k < p.phases.size(); ++k)
        EXPECT_EQ(p.phases[k], static_cast<uint32_t>(512 * (4 + 4 * k))) << k;
    // An interval too short to plan by steps still ends at 64 candidates.
    const Plan dense = plan(request(0, 1e-12, 0, 1));
    EXPECT_EQ(dense.candidates, 64u);
    EXPECT_EQ(dense.phases.size(), 16u);
}

TEST(RenderPassPlanTest, BudgetAndCost)
{
    RenderPassPlanRequest r = request(10, 4, 12, 16);
    r.budget = 0;
    r.cost_estimate = 1;
    Plan p = plan(r);
    EXPECT_TRUE(p.phases.empty());
    EXPECT_EQ(p.candidates, 4u); // still reported
    r.budget = 0.5;
    r.cost_estimate = 0; // no estimate: one measuring pass
    EXPECT_EQ(plan(r).phases, (Phases{40960}));
    r.budget = 0;
    EXPECT_TRUE(plan(r).phases.empty());
    r.budget = 2.5;
    r.cost_estimate = 1;
    EXPECT_EQ(plan(r).phases, (Phases{24576, 57344})); // candidates 1 and 3
    r.budget = -1; // no limit
    EXPECT_EQ(plan(r).phases.size(), 4u);
}

TEST(RenderPassPlanTest, PhasesRoundToQ16WithinOneTo65535)
{
    // 1 - 2^-20 of the window rounds to 65536, kept at 65535.
    EXPECT_EQ(plan(request(1 - std::ldexp(1.0, -20), 2, 0, 1)).phases, (Phases{65535}));
    // Half a Q16 step rounds up.
    EXPECT_EQ(plan(request(0.5 + std::ldexp(1.0, -17), 2, 0, 1)).phases, (Phases{32769}));
    EXPECT_EQ(plan(request(0.5 + std::ldexp(1.0, -18), 2, 0, 1)).phases, (Phases{32768}));
}

TEST(RenderPassPlanTest, BadRequestsPlanNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    using Field = double RenderPassPlanRequest::*;
    const Field fields[] = {&RenderPassPlanRequest::anchor,        &RenderPassPlanRequest::pass_interval,
                            &RenderPassPlanRequest::window_start,  &RenderPassPlanRequest::window_length,
                            &RenderPassPlanRequest::cost_estimate, &RenderPassPlanRequest::budget};
    for (Field field : fields)
        for (double bad : {nan, inf, -inf}) {
            RenderPassPlanRequest r = request(10, 4, 12, 16);
            r.*field = bad;
            const Plan p = plan(r);
            EXPECT_TRUE(p.phases.empty()) << bad;
            EXPECT_EQ(p.candidates, 0u);
        }
    for (double bad : {0.0, -4.0}) {
        RenderPassPlanRequest r = request(10, 4, 12, 16);
        r.pass_interval = bad;
        EXPECT_TRUE(plan(r).phases.empty());
        r = request(10, 4, 12, 16);
        r.window_length = bad;
        EXPECT_TRUE(plan(r).phases.empty());
    }
    RenderPassPlanRequest r = request(10, 4, 12, 16);
    r.max_passes = 0;
    EXPECT_TRUE(plan(r).phases.empty());
    uint32_t out[16], candidates = 7;
    EXPECT_EQ(render_pass_plan_phases(nullptr, out, &candidates), 0u);
    EXPECT_EQ(candidates, 0u);
    r = request(10, 4, 12, 16);
    EXPECT_EQ(render_pass_plan_phases(&r, nullptr, nullptr), 0u);
    EXPECT_EQ(render_pass_plan_phases(&r, out, nullptr), 4u);
}

struct Pick {
    int ok;
    uint32_t lo, hi;
    double weight;
};

Pick select(const Phases &phases, double t)
{
    Pick p{0, 99, 99, -1};
    p.ok = render_pass_select(phases.data(), static_cast<uint32_t>(phases.size()), t, &p.lo, &p.hi, &p.weight);
    return p;
}

TEST(RenderPassPlanTest, SelectionFindsThePhasesAroundATime)
{
    const Phases two{16384, 49152};
    const Phases snaps{1000, 1256};
    struct Case {
        const Phases *phases;
        double t;
        uint32_t lo, hi;
        double weight;
    };
    const Case cases[] = {
        {&two, 0.5, 0, 1, 0.5},
        {&two, 0.2, 0, 0, 0},
        {&two, 0.25, 0, 0, 0},
        {&two, 0.9, 1, 1, 0},
        {&two, 0.75, 1, 1, 0},
        {&two, 0.0, 0, 0, 0},
        {&snaps, 1001 / 65536.0, 0, 0, 0},             // 1/256: the lower alone
        {&snaps, 1001.5 / 65536.0, 0, 1, 1.5 / 256},
        {&snaps, 1254.5 / 65536.0, 0, 1, 254.5 / 256},
        {&snaps, 1255 / 65536.0, 1, 1, 0},             // 255/256: the upper alone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        const Pick p = select(*c.phases, c.t);
        EXPECT_EQ(p.ok, 1);
        EXPECT_EQ(p.lo, c.lo);
        EXPECT_EQ(p.hi, c.hi);
        EXPECT_DOUBLE_EQ(p.weight, c.weight);
    }
    EXPECT_EQ(select(Phases{}, 0.5).ok, 0);
    EXPECT_EQ(select(two, std::nan("")).ok, 0);
    EXPECT_EQ(select(two, std::numeric_limits<double>::infinity()).ok, 0);
    uint32_t lo, hi;
    double w;
    EXPECT_EQ(render_pass_select(nullptr, 2, 0.5, &lo, &hi, &w), 0);
    EXPECT_EQ(render_pass_select(two.data(), 2, 0.5, nullptr, &hi, &w), 0);
}

TEST(RenderPassPlanTest, GenerationSelectionUpToFourDurations)
{
    const uint32_t positions[] = {0, 32768};
    uint32_t lo = 9, hi = 9;
    double w = -1;
    ASSERT_EQ(render_pass_gen_select(positions, 2, 0.25, &lo, &hi, &w), 1);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 1u);
    EXPECT_DOUBLE_EQ(w, 0.5);
    ASSERT_EQ(render_pass_gen_select(positions, 2, 4.0, &lo, &hi, &w), 1);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 1u);
    EXPECT_EQ(render_pass_gen_select(positions, 2, 4.001, &lo, &hi, &w), 0);
    EXPECT_EQ(render_pass_gen_select(positions, 2, std::nan(""), &lo, &hi, &w), 0);
    // Hold shows the earlier image alone.
    ASSERT_EQ(render_pass_gen_select_mode(positions, 2, 0.25, 1, &lo, &hi, &w), 1);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(render_pass_gen_select_mode(positions, 2, 5.0, 1, &lo, &hi, &w), 0);
}

TEST(RenderPassPlanTest, OldestMarkedGeneration)
{
    const uint64_t stamps[] = {50, 20, 30, 20, 10};
    EXPECT_EQ(render_pass_generation_oldest(0b01111, stamps, 5), 1); // 20 twice: the lower index
    EXPECT_EQ(render_pass_generation_oldest(0b10001, stamps, 5), 4);
    EXPECT_EQ(render_pass_generation_oldest(0b10001, stamps, 4), 0); // slot 4 not counted
    EXPECT_EQ(render_pass_generation_oldest(0, stamps, 5), -1);
    EXPECT_EQ(render_pass_generation_oldest(0b11111, stamps, 0), -1);
    EXPECT_EQ(render_pass_generation_oldest(1, nullptr, 1), -1);
    // Only the first 32 slots count.
    std::vector<uint64_t> many(40, 100);
    many[35] = 1;
    many[31] = 5;
    EXPECT_EQ(render_pass_generation_oldest(0xFFFFFFFFu, many.data(), 40), 31);
}

TEST(RenderPassPlanTest, GenerationToWriteNext)
{
    const uint64_t stamps[] = {40, 5, 30, 35};
    struct Case {
        int32_t current;
        uint32_t mask;
        uint32_t count;
        int slot;
    };
    const Case cases[] = {
        {1, 0b0101, 4, 3},  // the first neither current nor marked
        {1, 0b1101, 4, 2},  // every other marked: the smallest stamp but the current's
        {1, 0b0000, 4, 0},
        {0, 0b0000, 4, 1},
        {-1, 0b1111, 4, 1}, // no current slot: the oldest of all
        {0, 0b0000, 1, -1}, // the one slot is current
        {0, 0b1111, 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render_pass_generation_write(c.current, c.mask, stamps, c.count), c.slot)
            << c.current << " " << c.mask << " " << c.count;
    EXPECT_EQ(render_pass_generation_write(0, 0, nullptr, 4), -1);
}

TEST(RenderPassPlanTest, FlipMatches)
{
    struct Case {
        int flip;
        int32_t s[5];
        int match;
    };
    const int32_t c[5] = {0, 240, 1, 320, 240};
    const Case cases[] = {
        {0, {0, 240, 1, 320, 240}, 1}, // same origin, unmarked
        {0, {0, 0, 1, 320, 240}, 0},
        {1, {0, 0, 1, 320, 240}, 1},   // flip-marked: captured from the other buffer
        {1, {320, 240, 1, 320, 240}, 1},
        {1, {0, 240, 1, 320, 240}, 0},
        {0, {0, 240, 0, 320, 240}, 0}, // another source path
        {0, {0, 240, 1, 368, 240}, 0}, // another size
        {1, {0, 0, 1, 320, 480}, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(render_pass_gen_flip_matches(k.flip, k.s[0], k.s[1], k.s[2], k.s[3], k.s[4], c[0], c[1], c[2], c[3],
                                               c[4]),
                  k.match)
            << k.flip << " " << k.s[0] << "," << k.s[1] << " " << k.s[2] << " " << k.s[3] << "x" << k.s[4];
}

TEST(RenderPassPlanTest, PassFrameRecordLayout)
{
    static_assert(sizeof(PSXModRenderPassFrame) == 20, "the record plugins fill");
    EXPECT_EQ(offsetof(PSXModRenderPassFrame, interval), 4u);
    EXPECT_EQ(offsetof(PSXModRenderPassFrame, offset), 8u);
    EXPECT_EQ(offsetof(PSXModRenderPassFrame, x), 12u);
    EXPECT_EQ(offsetof(PSXModRenderPassFrame, h), 18u);
}

} // namespace
