// The dynamic-resolution controllers, driven by scripted VBlank samples.
#include "present/dynres_ctl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Feeds scripted samples to the two controllers and checks the level, reason, counters and timers
// they leave in their state structs. Load drives the controller that judges busy time over
// half-second windows, Rt the one that judges GPU time and back-pressure over quarter-second
// windows. Both drivers keep a clock that starts at 100 s and moves by the interval put into each
// sample, so nothing waits in real time. Tests mostly play whole windows and then read the state;
// some set state fields first to reach a case directly.
constexpr double kPeriod = 1.0 / 60.0;

// ---- VBlank-load controller ----

struct Load {
    DynresState s{};
    double t = 100.0;

    Load(int floor, int ceiling, int start) { dynres_init(&s, nullptr, floor, ceiling, start); }

    // One window (30 VBlanks) at this load with late frames.
    int window(double load, int late)
    {
        // The late frames come first in the window, each 1.2 periods (20 ms) long, so the load and
        // the lateness of a window can be chosen apart.
        int level = s.level;
        for (int i = 0; i < 30; ++i)
            level = vblank(load, i < late ? 1.2 * kPeriod : kPeriod);
        return level;
    }
    int vblank(double load, double dt)
    {
        t += dt;
        DynresSample in{kPeriod, dt, load * kPeriod, 0};
        return dynres_sample(&s, t, &in);
    }
    std::string reason() const { return s.reason ? s.reason : ""; }
};

TEST(DynresCtl, DefaultsAndInit)
{
    DynresParams p;
    dynres_default_params(&p);
    EXPECT_DOUBLE_EQ(p.window_s, 0.5);
    EXPECT_EQ(p.busy_late_frames, 2);
    EXPECT_EQ(p.urgent_late_frames, 6);
    EXPECT_DOUBLE_EQ(p.step_cost_s, 0.004);
    EXPECT_DOUBLE_EQ(p.up_block_reset_s, 60.0);
    DynresState s;
    // Out-of-range arguments are clamped: floor 0 becomes 1, ceiling 40 becomes 32, and the start
    // level follows the ceiling.
    dynres_init(&s, nullptr, 0, 40, 50);
    EXPECT_EQ(s.floor, 1);
    EXPECT_EQ(s.ceiling, 32);
    EXPECT_EQ(s.level, 32);
    // A floor above the ceiling is pulled down to it, which leaves 4 as the only level.
    dynres_init(&s, nullptr, 9, 4, 1);
    EXPECT_EQ(s.floor, 4);
    EXPECT_EQ(s.level, 4);
    EXPECT_STREQ(s.reason, "start");
    EXPECT_DOUBLE_EQ(s.prev_load, -1.0);
}

struct BusyCase {
    double load;
    int late;
    int windows_to_step; // 0: never within three windows
    const char *reason;
};

TEST(DynresCtl, BusyWindowsStepDown)
{
    // The pairs sit on both sides of each limit: at 0.91 two late frames are enough at once but
    // one is not, 0.93 with one late frame needs a second window, and 0.85 is not busy however
    // late the frames are.
    const BusyCase cases[] = {
        {0.91, 2, 1, "busy with late frames"},
        {0.91, 1, 0, ""},
        {0.93, 1, 2, "busy for two windows"},
        {0.85, 3, 0, ""},
    };
    for (const BusyCase &c : cases) {
        Load l(1, 8, 8);
        int stepped_at = 0;
        for (int w = 1; w <= 3 && !stepped_at; ++w)
            if (l.window(c.load, c.late) < 8)
                stepped_at = w;
        EXPECT_EQ(stepped_at, c.windows_to_step) << c.load << " late " << c.late;
        if (stepped_at) {
            EXPECT_EQ(l.reason(), c.reason);
        }
    }
}

TEST(DynresCtl, DownStepTargetsPredictedLoad)
{
    Load l(1, 8, 8);
    // 0.816 is 0.95 * (0.4 + 0.6 * 49 / 64): six tenths of the load shrink with the area from
    // level 8 to 7, the rest stays.
    EXPECT_NEAR(dynres_predict(&l.s, 0.95, 8, 7), 0.816, 0.001);
    // One step may skip a level: by the same sum level 6 comes to about 0.70. It still counts as a
    // single down step.
    EXPECT_EQ(l.window(0.95, 2), 6);
    EXPECT_EQ(l.s.downs, 1u);
    // There is no area ratio from level 0, so the load comes back unchanged.
    EXPECT_DOUBLE_EQ(dynres_predict(&l.s, 0.5, 0, 4), 0.5);
    Load floored(7, 8, 8);
    EXPECT_EQ(floored.window(0.95, 2), 7);
}

// A load that does not follow the level: every down step fails, is undone,
// and blocks down steps for a doubling time that restarts after a quiet
// five minutes.
TEST(DynresCtl, IneffectiveDownStepsBackOff)
{
    Load l(1, 8, 8);
    std::vector<long> blocks;
    double last_fail = -1;
    bool undone_after_delay = true;
    // The time limit ends the loop if the controller stops failing its steps; the comparison of
    // the blocks then reports it.
    while (blocks.size() < 6 && l.t < 3000) {
        l.window(0.95, 2);
        // A newer failure time marks the window in which the step was judged; the block is
        // measured from that time, not from the clock.
        if (l.s.last_fail_s > last_fail) {
            last_fail = l.s.last_fail_s;
            blocks.push_back(std::lround(l.s.down_block_until - last_fail));
            EXPECT_EQ(l.reason(), "down step did not lower the load (not resolution-bound)");
            // The undo is not immediate: the level must hold for one more window and be back at 8
            // after the second.
            const int stepped = l.s.level;
            l.window(0.95, 2);
            undone_after_delay = undone_after_delay && l.s.level == stepped;
            l.window(0.95, 2);
            undone_after_delay = undone_after_delay && l.s.level == 8 && l.reason() == "undo";
        }
    }
    // The 480 s block outlasts the quiet five minutes by itself, so the sixth failure starts again
    // at 30; the 240 s block does not.
    EXPECT_EQ(blocks, (std::vector<long>{30, 60, 120, 240, 480, 30}));
    EXPECT_TRUE(undone_after_delay);
    EXPECT_GE(l.s.undos, 6u);
}

// Load that scales with the area: light phases climb back to the ceiling,
// heavy ones push it down within a second of entering it.
TEST(DynresCtl, RelapseBlocksTheLevelWithBackOff)
{
    Load l(1, 8, 7);
    std::vector<long> blocks;
    bool heavy = false;
    while (blocks.size() < 6 && l.t < 5000) {
        const double c = heavy ? 1.0 : 0.3;
        // At level 8 a heavy phase loads 1.0 and steps down, while at level 7 it would load only
        // 0.77, so here the step does help.
        const double load = c * l.s.level * l.s.level / 64.0;
        // Taken before the window runs, since only a fall from level 8 within this window is a
        // relapse.
        const int before = l.s.level;
        l.window(load, load > 0.9 ? 2 : 0);
        if (!heavy && l.s.level == 8)
            heavy = true;
        else if (heavy && before == 8 && l.s.level < 8) {
            heavy = false;
            blocks.push_back(std::lround(dynres_up_blocked_s(&l.s, 8, l.t)));
        }
    }
    // The block doubles with each relapse and stops growing at 160 s.
    EXPECT_EQ(blocks, (std::vector<long>{10, 20, 40, 80, 160, 160}));
    EXPECT_EQ(l.s.relapses, 6u);
    // A level outside the range reports no block.
    EXPECT_EQ(dynres_up_blocked_s(&l.s, 40, l.t), 0.0);
}

TEST(DynresCtl, StepsUpAfterHeadroomOnAnIdleFrame)
{
    Load l(1, 8, 4);
    int level = 4;
    // Stepping one VBlank at a time stops the clock at the step itself, so the time since 100 s is
    // the wait for headroom.
    while (level == 4 && l.t < 120)
        level = l.vblank(0.2, kPeriod);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(l.reason(), "headroom");
    EXPECT_GE(l.t - 100.0, 3.0); // three seconds of headroom
    // No idle time for the step: it waits.
    Load busy(1, 8, 4);
    busy.s.up_ready = 1;
    // A load of 0.2 leaves about 13 ms of the period idle, less than the 20 ms the step is said to
    // cost, so even a ready step is put off.
    busy.s.step_cost_s = 0.02;
    EXPECT_EQ(busy.vblank(0.2, kPeriod), 4);
}

TEST(DynresCtl, GapHoldsOneSecond)
{
    Load l(1, 8, 8);
    l.window(0.5, 0);
    l.vblank(0.5, 0.5);
    EXPECT_EQ(l.reason(), "gap");
    EXPECT_NEAR(l.s.hold_until - l.t, 1.0, 1e-9);
    const uint64_t windows = l.s.windows;
    // Fifty VBlanks of 20 ms make up the one-second hold; heavy and late as they are, none may
    // enter a window.
    for (int i = 0; i < 50; ++i)
        l.vblank(0.99, 1.2 * kPeriod);
    EXPECT_EQ(l.s.windows, windows);
    EXPECT_EQ(l.s.win_frames, 0);
}

TEST(DynresCtl, ForceClampsAndReleases)
{
    Load l(1, 2, 2);
    EXPECT_EQ(dynres_force(&l.s, 3), 2);
    EXPECT_EQ(l.s.forced, 2);
    EXPECT_EQ(l.window(0.99, 10), 2); // forced: never judged
    // Level 0 releases the force without moving the level; the next busy window is judged again
    // and steps down to 1.
    EXPECT_EQ(dynres_force(&l.s, 0), 2);
    EXPECT_EQ(l.s.forced, 0);
    EXPECT_EQ(l.reason(), "force released");
    EXPECT_EQ(l.window(0.95, 2), 1);
}

TEST(DynresCtl, ExcludedAndHeldSamplesResetTheWindow)
{
    Load l(1, 8, 8);
    l.vblank(0.5, kPeriod);
    DynresSample ex{kPeriod, kPeriod, 0.0, 1};
    dynres_sample(&l.s, l.t, &ex);
    EXPECT_EQ(l.s.win_frames, 0);
    EXPECT_EQ(l.s.held_windows, 1u);
    // A negative hold ends now and does not reach into the past.
    dynres_hold(&l.s, l.t, -3);
    EXPECT_DOUBLE_EQ(l.s.hold_until, l.t);
    EXPECT_EQ(dynres_sample(&l.s, l.t, nullptr), 8);
    dynres_note_step_cost(&l.s, 0.014);
    // The new cost is blended in, not taken over: 0.7 * 4 ms + 0.3 * 14 ms = 7 ms. A negative cost
    // is ignored.
    EXPECT_NEAR(l.s.step_cost_s, 0.007, 1e-12);
    dynres_note_step_cost(&l.s, -1);
    EXPECT_NEAR(l.s.step_cost_s, 0.007, 1e-12);
}

TEST(DynresCtl, LearnsTheScaledShare)
{
    Load l(1, 8, 8);
    // Fully area-bound: the load follows the level squared.
    for (int w = 0; w < 4; ++w)
        l.window(0.95 * l.s.level * l.s.level / 64.0, l.s.level == 8 ? 2 : 0);
    EXPECT_GT(l.s.scaled_share, 0.6);
}

// ---- Render-thread controller ----

struct Rt {
    DynrtState s{};
    double t = 100.0;
    double period = kPeriod;

    Rt(int floor, int ceiling, int start, bool descent = true)
    {
        DynrtParams p;
        dynrt_default_params(&p);
        if (!descent)
            p.descent_s = 0;
        dynrt_init(&s, &p, floor, ceiling, start);
    }
    // One window (0.25 s) of VBlanks; load is GPU time per frame over the
    // period, bp the back-pressure share of the interval.
    int window(double load, double bp, double dt_factor = 1.0, int timed_every = 1)
    {
        // The count comes from the nominal period, 15 at 60 Hz. With dt_factor above 1 a call
        // lasts longer than 0.25 s, so calls and controller windows no longer line up.
        const int n = int(std::lround(0.25 / period));
        int level = s.level;
        for (int i = 0; i < n; ++i) {
            const double dt = dt_factor * period;
            // An untimed VBlank reports no frame and no GPU time, which lowers the coverage of the
            // window.
            const int frames = i % timed_every == 0 ? 1 : 0;
            DynrtSample in{period, dt, frames, frames ? load * period : 0.0, bp * dt, 0, 0.0};
            t += dt;
            level = dynrt_sample(&s, t, &in);
        }
        return level;
    }
    std::string reason() const { return s.reason ? s.reason : ""; }
};

TEST(DynrtCtl, DefaultsAndDescentArmed)
{
    DynrtParams p;
    dynrt_default_params(&p);
    EXPECT_DOUBLE_EQ(p.window_s, 0.25);
    EXPECT_EQ(p.over_windows, 2);
    EXPECT_DOUBLE_EQ(p.scaled_share, 0.8);
    EXPECT_DOUBLE_EQ(p.descent_target_load, 0.78);
    EXPECT_DOUBLE_EQ(p.gpu_coverage, 0.5);
    Rt armed(1, 8, 8), off(1, 8, 8, false);
    EXPECT_EQ(armed.s.descent_armed, 1);
    EXPECT_EQ(off.s.descent_armed, 0);
    dynrt_arm_descent(&off.s);
    EXPECT_EQ(off.s.descent_armed, 0);
}

TEST(DynrtCtl, ThreeOfEightTimedFramesIsThin)
{
    Rt r(1, 8, 8, false);
    // Eight VBlanks of 31.25 ms add up to exactly 0.25 s. Three timed ones cover 0.375 of them,
    // under the required 0.5, so even a load of 2.0 is not judged.
    r.period = 0.25 / 8;
    // Every third frame timed: 3 of 8.
    EXPECT_EQ(r.window(2.0, 0.0, 1.0, 3), 8);
    EXPECT_EQ(r.s.thin_windows, 1u);
    EXPECT_EQ(r.s.windows, 1u);
    EXPECT_EQ(r.s.closed, 0);
    EXPECT_EQ(r.s.downs, 0u);
}

struct OverCase {
    double load, bp;
    int windows_to_step;
    const char *reason;
};

TEST(DynrtCtl, OverBudgetSteps)
{
    const OverCase cases[] = {
        {0.3, 0.06, 1, "queue full (render thread behind)"},
        {0.9, 0.0, 2, "render cost over budget"},
        {1.2, 0.0, 1, "render cost over the interval"},
        {0.8, 0.04, 0, ""},
    };
    for (const OverCase &c : cases) {
        Rt r(1, 8, 8, false);
        int stepped_at = 0;
        for (int w = 1; w <= 3 && !stepped_at; ++w)
            if (r.window(c.load, c.bp) < 8)
                stepped_at = w;
        EXPECT_EQ(stepped_at, c.windows_to_step) << c.load;
        if (stepped_at) {
            EXPECT_EQ(r.reason(), c.reason);
            EXPECT_EQ(r.s.level, 7);
        }
    }
}

TEST(DynrtCtl, FastDescentAfterADisruption)
{
    Rt r(1, 8, 8);
    r.s.scaled_share = 0.8;
    dynrt_arm_descent(&r.s);
    // Solving 1.6 * (0.2 + 0.8 * (L / 8)^2) = 0.78 gives L of about 4.8, and 5 is the nearest
    // level.
    EXPECT_EQ(dynrt_descent_target(&r.s, 1.6, 8), 5);
    EXPECT_EQ(r.window(1.6, 0.0), 5);
    EXPECT_EQ(r.s.fast_downs, 1u);
    EXPECT_EQ(r.reason(), "fast descent (predicted from area)");
    // At a load of 40 the part that does not scale is already 8, so no level is low enough and the
    // floor is the answer.
    EXPECT_EQ(dynrt_descent_target(&r.s, 40.0, 8), 1);
}

TEST(DynrtCtl, DescentDisarmsAfterItsTime)
{
    Rt r(1, 8, 8);
    for (int w = 0; w < 30; ++w)
        r.window(0.3, 0.0);
    EXPECT_EQ(r.s.descent_armed, 0);
}

TEST(DynrtCtl, SlowGuestIsGuestBound)
{
    Rt r(1, 8, 4, false);
    // 20 ms intervals for a 16.7 ms period, 5 ms of GPU time, no back-pressure.
    for (int w = 0; w < 6; ++w)
        r.window(0.005 / kPeriod, 0.0, 0.020 / kPeriod);
    EXPECT_EQ(r.s.guest_bound, 1);
    EXPECT_GE(r.s.guest_bound_windows, 6u);
    EXPECT_EQ(r.reason(), "guest-bound (no step)");
    EXPECT_EQ(r.s.level, 4);
    // Even a heavy GPU load below the interval is not over budget then.
    Rt heavy(1, 8, 8, false);
    // 0.95 of the period is 15.8 ms of GPU time, which fits into the 20 ms interval.
    for (int w = 0; w < 4; ++w)
        heavy.window(0.95, 0.0, 1.2);
    EXPECT_EQ(heavy.s.level, 8);
    EXPECT_EQ(heavy.s.over, 0);
}

TEST(DynrtCtl, TwoIneffectiveStepsUndoAndBlock)
{
    Rt r(1, 8, 8);
    int windows = 0;
    while (r.s.undos == 0 && windows++ < 20)
        r.window(0.3, 0.06); // the cost does not follow the level
    EXPECT_EQ(r.s.undos, 1u);
    EXPECT_EQ(r.s.level, 8);
    EXPECT_EQ(r.s.downs, 2u);
    EXPECT_EQ(r.reason(), "two down steps did not lower the cost: undone, down steps blocked");
    // The loop stops right after the window that undid the steps, so the whole 20 s block is still
    // ahead.
    EXPECT_NEAR(r.s.down_block_until - r.t, 20.0, 1e-9);
    r.window(0.3, 0.06);
    EXPECT_EQ(r.s.level, 8); // blocked
}

TEST(DynrtCtl, OneStrikeIsForgotten)
{
    // Floor 7 leaves room for one down step only, so a second strike, which would cause an undo,
    // cannot follow.
    Rt r(7, 8, 8, false);
    while (r.s.strike == 0 && r.t < 110)
        r.window(1.2, 0.0); // the cost does not follow the level
    ASSERT_EQ(r.s.strike, 1);
    EXPECT_EQ(r.s.strike_level, 8);
    EXPECT_EQ(r.s.level, 7);
    EXPECT_EQ(r.reason(), "over budget at the floor");
    const double struck = r.s.strike_s;
    while (r.t < struck + 2.1)
        r.window(1.2, 0.0);
    EXPECT_EQ(r.s.strike, 0);
    EXPECT_EQ(r.s.undos, 0u);
}

TEST(DynrtCtl, CuredBackPressureIsEffective)
{
    Rt r(1, 8, 8, false);
    r.window(0.3, 0.06);
    ASSERT_EQ(r.s.level, 7);
    // The load stays at 0.3, so only the vanished back-pressure can show that the step worked.
    r.window(0.3, 0.0);
    r.window(0.3, 0.0);
    EXPECT_EQ(r.s.strike, 0);
    EXPECT_EQ(r.s.probation, 0);
}

TEST(DynrtCtl, HeadroomStepsUp)
{
    Rt r(1, 8, 4, false);
    int windows = 0;
    while (r.s.level == 4 && windows++ < 40)
        r.window(0.2, 0.0);
    EXPECT_EQ(r.s.level, 5);
    EXPECT_EQ(r.reason(), "headroom");
    EXPECT_EQ(r.s.ups, 1u);
    EXPECT_EQ(dynrt_force(&r.s, 40), 8);
    EXPECT_EQ(r.window(2.0, 0.5), 8);
    // A negative level releases like 0 does, and the level stays where the force had put it.
    EXPECT_EQ(dynrt_force(&r.s, -1), 8);
    EXPECT_EQ(r.s.forced, 0);
}

TEST(DynrtCtl, GapHolds)
{
    Rt r(1, 8, 8, false);
    DynrtSample in{kPeriod, 0.5, 1, 0.001, 0.45, 0, 0.0};
    dynrt_sample(&r.s, r.t, &in); // mostly back-pressure: not a gap
    EXPECT_NE(r.reason(), "gap");
    // The same half-second interval without the wait is a gap: 0.45 s of back-pressure had
    // explained 90% of it.
    in.wait_s = 0.0;
    dynrt_sample(&r.s, r.t, &in);
    EXPECT_EQ(r.reason(), "gap");
    EXPECT_NEAR(r.s.hold_until - r.t, 1.0, 1e-9);
    dynrt_hold(&r.s, r.t, 3.0);
    EXPECT_NEAR(r.s.hold_until - r.t, 3.0, 1e-9);
    EXPECT_EQ(dynrt_up_blocked_s(&r.s, -1, r.t), 0.0);
}

} // namespace
