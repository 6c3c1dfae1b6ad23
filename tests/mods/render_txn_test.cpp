// Render-pass transactions and pairs over a fake renderer table on a booted
// bus: argument and readiness refusals, the abort of a guest call that
// reads an uncheckpointed device (through the core's escape path) with the
// console rolled back exactly, the watchdog switch, the session kill
// switch, pair failure reasons, shedding and its budget, and the pose set
// during a transaction.
#include "bus_fixture.h"

#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "mods/pass/render_pass_view.h"
#include "mods/render_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds the answers the fake host gives and counts the calls it receives. The array has no
// initialiser of its own, so a reset must be written FakeRenderer{} with braces for it to become
// zero.
struct FakeRenderer {
    int unavailable[4]; // pass, stereo, local view, local pair
    int begin_ok = 1;
    int netplay = 0, resim = 0, selfcheck = 0, rewind = 0, fast_forward = 0, shed = 0;
    int begins = 0, ends = 0, commits = 0, publishes = 0;
    int open_generation_seen = -1, flip = -1;
    uint32_t planned = 0;
    uint64_t leaks = 0;
    const char *option = nullptr; // the rate option's text; null: unreadable
    int64_t rate = -1;            // the frame-interpolation rate last set
};

FakeRenderer g_fake;

// The lambdas capture nothing, so they convert to plain function pointers. They read g_fake when
// called, which lets a test change an answer after the host was installed.
PsxRenderPassHost fake_host()
{
    PsxRenderPassHost h{};
    h.pass_unavailable = [] { return g_fake.unavailable[0]; };
    h.stereo_unavailable = [] { return g_fake.unavailable[1]; };
    h.local_view_unavailable = [] { return g_fake.unavailable[2]; };
    h.local_pair_unavailable = [] { return g_fake.unavailable[3]; };
    // Counts the attempt even if begin_ok makes it fail, and keeps the generation flag for the
    // planning test.
    h.pass_begin = [](int, int, int, int, int open_generation, int, int) {
        g_fake.open_generation_seen = open_generation;
        return ++g_fake.begins, g_fake.begin_ok;
    };
    // Plans evenly spaced phases: planned = 3 gives 16384, 32768 and 49152. A fourth would be
    // 65536, which a pass refuses as an argument, so tests should not plan more than three. The
    // candidate count is one higher than the plan, so the two statistics can be told apart.
    h.pass_plan = [](uint32_t, uint32_t, uint32_t *phases, uint32_t capacity, uint32_t *candidates) {
        const uint32_t n = std::min(g_fake.planned, capacity);
        for (uint32_t i = 0; i < n; ++i)
            phases[i] = 16384 * (i + 1);
        *candidates = g_fake.planned + 1;
        return n;
    };
    h.pass_set_flip_shown = [](int shown) { return g_fake.flip = shown; };
    // Each end is counted, but commits grows only if the image is kept; a rolled back pass shows
    // up as an end without a commit.
    h.pass_end = [](uint32_t, int commit) { ++g_fake.ends, g_fake.commits += commit; };
    h.stereo_begin = [](int, int, int, int, int) { return ++g_fake.begins, g_fake.begin_ok; };
    h.local_pair_begin = [](int, int, int, int, int) { return ++g_fake.begins, g_fake.begin_ok; };
    h.stereo_end = [](int, int commit) { return ++g_fake.ends, g_fake.commits += commit, 1; };
    h.local_view_begin = [](int, int, int, int) { return ++g_fake.begins, g_fake.begin_ok; };
    h.local_view_end = [](int commit) { return ++g_fake.ends, g_fake.commits += commit, 1; };
    h.pass_leaks = [] { return g_fake.leaks; };
    h.stereo_publish = [](uint64_t, uint64_t, const void *) { return ++g_fake.publishes, 1; };
    h.netplay_active = [] { return g_fake.netplay; };
    h.netplay_resimulating = [] { return g_fake.resim; };
    h.selfcheck_resim_active = [] { return g_fake.selfcheck; };
    h.rewind_open = [] { return g_fake.rewind; };
    h.fast_forward = [] { return g_fake.fast_forward; };
    h.shed_should = [](uint64_t) { return g_fake.shed; };
    // Fails on a null option and on text that would not fit with its terminator, so the copy stays
    // inside the buffer: "120" needs a capacity of at least 4.
    h.option_value = [](const char *, const char *, const char *, char *buf, uint32_t cap) {
        if (!g_fake.option || std::strlen(g_fake.option) >= cap)
            return 0;
        std::strcpy(buf, g_fake.option);
        return 1;
    };
    h.set_interpolation_source = [](uint32_t) { return 1; };
    h.set_interpolation_blend = [](uint32_t) { return 1; };
    h.set_frame_interpolation = [](uint32_t rate) { return g_fake.rate = rate, 1; };
    return h;
}

// The physical address without segment bits. The guest read uses it as it is, and the statistics
// must report the same value.
constexpr uint32_t kCdromIndex = 0x1F801800;
constexpr uint32_t kRamWord = 0x80010000;

// Boots the bus, installs the fake renderer and turns on state verification, so a test can check
// through verify_mismatch that a rollback restored the console.
class RenderTxnTest : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        // Settings from the surrounding environment must not leak in. The variables are set before
        // the session reset below; tests that change one later reset the session again.
        unsetenv("PSX_RENDER_PASS_WATCHDOG");
        unsetenv("PSX_STEREO_SHED_BUDGET_MS");
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        // The fake is cleared before the host is installed and the session reset, so calls made
        // from there on already see default answers.
        g_fake = FakeRenderer{};
        const PsxRenderPassHost h = fake_host();
        psx_render_pass_host_install(&h);
        render_pass_reset_session();
        psx_mod_stereo_reset_budget();
        // A known word in guest RAM that callbacks overwrite. Finding it unchanged afterwards
        // shows the rollback.
        cpu.write32(kRamWord, 0x11111111);
    }
    void TearDown() override
    {
        // The variables are removed before the reset so that the next session does not start with
        // them.
        unsetenv("PSX_RENDER_PASS_VERIFY");
        unsetenv("PSX_RENDER_PASS_WATCHDOG");
        unsetenv("PSX_STEREO_SHED_BUDGET_MS");
        render_pass_reset_session();
        g_ls_mode = 0;
        BusTest::TearDown();
    }

    RenderPassStats stats()
    {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }
    RenderStereoStats stereo()
    {
        RenderStereoStats s{};
        render_stereo_get_stats(&s);
        return s;
    }
    // Runs one pass with param as its phase, valid from 1 to 65535; the default 32768 is halfway.
    // The return value is 1 if the pass succeeded and 0 if it was refused or abandoned.
    int pass(PSXModRenderCallback cb, uint32_t param = 32768, uint16_t w = 64)
    {
        const PSXModRenderRect rect{16, param, 0, 0, w, 64};
        return psx_mod_render_pass(&cpu, &rect, cb, this);
    }
    // Runs both eyes of a pair, through the local pair entry point if local is set and through the
    // stereo one otherwise.
    int pair(PSXModRenderEyeCallback cb, bool local = false, uint16_t w = 64)
    {
        const PSXModRenderRect rect{16, 1, 0, 0, w, 64};
        return local ? psx_mod_render_local_pair(&cpu, &rect, cb, this) : psx_mod_render_stereo(&cpu, &rect, cb, this);
    }
};

// Counts runs of the callback, so a test can prove that a refused pass never entered guest code.
int g_calls = 0;

int succeeds(CPUState *, void *, uint32_t)
{
    return ++g_calls, 1;
}

// Writes RAM and scratchpad, then reads the CD-ROM's index register.
int reads_cdrom(CPUState *cpu, void *, uint32_t)
{
    cpu->write32(kRamWord, 0x22222222);
    cpu->write32(0x1F800010, 0x33333333);
    // This read does not return: the pass is abandoned through the core's escape path. Only if
    // that fails does control reach the failure below.
    cpu->read8(kCdromIndex);
    ADD_FAILURE() << "the read must abandon the guest call";
    return 1;
}

// 64 steps of 1,000 add up to 64,000 guest cycles. That lies above the lowered watchdog limit of
// 5,000 and far below the normal 8,000,000, so the same callback serves both cases.
int runs_long(CPUState *, void *, uint32_t)
{
    for (int i = 0; i < 64; ++i)
    {
        psx_advance_cycles(1000);
        psx_devices_service_to_now();
    }
    return 1;
}

TEST_F(RenderTxnTest, BadArgumentsAreRefusedBeforeAnythingRuns)
{
    struct Case {
        uint32_t param;
        uint16_t w;
    } cases[] = {{0, 64}, {65536, 64}, {1, 0}};
    g_calls = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(pass(succeeds, c.param, c.w), 0);
        EXPECT_STREQ(stats().last_attempt.stage, "arguments");
    }
    EXPECT_EQ(stats().argument_refused, 3u);
    // Neither the callback nor the renderer was started, so a refusal for bad arguments leaves
    // nothing to roll back.
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(g_fake.begins, 0);
    // The lowest and the highest valid phase both run.
    EXPECT_EQ(pass(succeeds, 1), 1);
    EXPECT_EQ(pass(succeeds, 65535), 1);
    EXPECT_EQ(stats().committed, 2u);
}

TEST_F(RenderTxnTest, ReadinessStatusesInTheirOrder)
{
    struct Case {
        const char *what;
        void (*set)();
        // Expected status codes for the three kinds of rendering. Several conditions may hold at
        // once, and the first one checked decides the code. With netplay and fast-forward both on,
        // passes and stereo stop at netplay with 4, while a local view, which needs netplay, gets
        // as far as fast-forward and reports 5. The renderer's own code 2 is handed through
        // unchanged.
        uint32_t pass, stereo, local_view;
    } cases[] = {
        {"netplay forbids passes and stereo", [] { g_fake.netplay = 1; }, 4, 4, 0},
        {"netplay passes allowed", [] { g_fake.netplay = 1, psx_mod_set_render_pass_netplay(1); }, 0, 0, 0},
        {"rewind", [] { g_fake.netplay = 1, g_fake.rewind = 1; }, 4, 4, 4},
        {"self-check", [] { g_fake.selfcheck = 1; }, 4, 4, 4},
        {"netplay re-simulation", [] { g_fake.resim = 1; }, 4, 4, 4},
        {"lockstep", [] { g_ls_mode = 2; }, 4, 4, 4},
        {"fast-forward", [] { g_fake.netplay = 1, g_fake.fast_forward = 1; }, 4, 4, 5},
        {"renderer refusal", [] { g_fake.netplay = 1, psx_mod_set_render_pass_netplay(1), g_fake.unavailable[0] = 2; },
         2, 0, 0},
    };
    EXPECT_EQ(psx_mod_render_pass_status(), 0u);
    EXPECT_EQ(psx_mod_render_local_view_status(), 4u) << "a local view needs a netplay session";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets only what it needs, so the fake, the lockstep mode and the netplay
        // permission are put back first. The permission lives outside the fake and needs its own
        // call.
        g_fake = FakeRenderer{};
        g_ls_mode = 0;
        psx_mod_set_render_pass_netplay(0);
        c.set();
        EXPECT_EQ(psx_mod_render_pass_status(), c.pass);
        EXPECT_EQ(psx_mod_render_stereo_status(), c.stereo);
        EXPECT_EQ(psx_mod_render_local_view_status(), c.local_view);
    }
    // The last case leaves passes allowed in netplay, which gives the reset something to undo.
    g_ls_mode = 0;
    render_pass_reset_session();
    EXPECT_EQ(render_pass_netplay_enabled(), 0) << "the session reset forbids netplay passes again";
}

// Filled from inside the callback and checked after the pass, when the statuses have changed
// again.
uint32_t g_inner_status[2];
int g_inner_view;

// Folds two answers into one number: the first pose counts 1 and the second 10. The expected
// result is 1; a wrongly accepted second pose would make it 11.
int asks_inside(CPUState *, void *, uint32_t)
{
    g_inner_status[0] = psx_mod_render_pass_status();
    g_inner_status[1] = psx_mod_render_stereo_status();
    PSXModRenderPose pose{};
    pose.struct_size = kPsxModRenderPoseSize;
    g_inner_view = psx_mod_render_view(&pose);
    // 4096 is 1.0 in this fixed point, so 4097 is the smallest value above the range.
    pose.rotation[4] = 4097;
    g_inner_view += 10 * psx_mod_render_view(&pose);
    return 1;
}

TEST_F(RenderTxnTest, BusyInsideATransactionAndThePoseOnlyThere)
{
    ASSERT_EQ(pass(asks_inside), 1);
    EXPECT_EQ(g_inner_status[0], 6u);
    EXPECT_EQ(g_inner_status[1], 6u);
    EXPECT_EQ(g_inner_view, 1) << "a valid pose is taken, rotation 4097 refused";
    PSXModRenderPose pose{};
    pose.struct_size = kPsxModRenderPoseSize;
    // The same kind of pose was accepted inside the pass, so the refusal here comes from the
    // missing transaction and not from the contents.
    EXPECT_EQ(psx_mod_render_view(&pose), 0) << "outside a transaction";
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
    EXPECT_EQ(psx_mod_run_guest_span(&cpu, 0x80010000, 0x80010010), 0);
}

TEST_F(RenderTxnTest, ADeviceReadAbortsThePassAndEverythingIsRolledBack)
{
    // The scratchpad word has no value set by the fixture, so it is read first and compared with
    // itself later.
    const uint32_t sp_before = cpu.read32(0x1F800010);
    const CPUState before = cpu;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(reads_cdrom), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("read from an uncheckpointed device"), std::string::npos) << err;
    const RenderPassStats s = stats();
    EXPECT_EQ(s.device_reads, 1u);
    // The statistics name the register that stopped the pass, which is the place to look when a
    // real callback fails.
    EXPECT_EQ(s.last_device_read, kCdromIndex);
    EXPECT_EQ(s.rollbacks, 1u);
    EXPECT_EQ(s.committed, 0u);
    EXPECT_EQ(s.verify_checks, 1u);
    EXPECT_EQ(s.verify_mismatch, 0u) << "the state hash after equals the one before";
    EXPECT_EQ(cpu.read32(kRamWord), 0x11111111u);
    EXPECT_EQ(cpu.read32(0x1F800010), sp_before);
    EXPECT_EQ(std::memcmp(cpu.gpr, before.gpr, sizeof(cpu.gpr)), 0);
    // The escape skips the rest of the callback, so the transaction itself has to lower the active
    // flag. If it stayed up, normal device reads would be refused from then on.
    EXPECT_EQ(g_psx_render_pass_active, 0);
    EXPECT_EQ(g_fake.commits, 0) << "the image is discarded";
    EXPECT_EQ(pass(succeeds), 1) << "a pass after an abort still runs";
}

// Guest address of the arena, allocated by the test and read by the callback.
uint32_t g_arena = 0;

int stores_everywhere(CPUState *cpu, void *, uint32_t)
{
    cpu->write32(kRamWord, 0x44444444);
    cpu->write32(0x1F800020, 0x55555555);
    cpu->write32(g_arena, 0x66666666);
    // Returns 1 only if the pass can read back its own stores, so a view that dropped them would
    // make the pass fail.
    return cpu->read32(kRamWord) == 0x44444444 && cpu->read32(g_arena) == 0x66666666;
}

TEST_F(RenderTxnTest, StoresToRamScratchpadAndModArenasAreRolledBack)
{
    g_arena = psx_mod_memory_alloc(16, 4);
    ASSERT_NE(g_arena, 0u);
    // Values differ from those the callback stores, so leftovers of the pass cannot be mistaken
    // for the original contents.
    cpu.write32(g_arena, 0x77777777);
    cpu.write32(0x1F800020, 0x88888888);
    EXPECT_EQ(pass(stores_everywhere), 1) << "the pass saw its own stores";
    EXPECT_EQ(cpu.read32(kRamWord), 0x11111111u);
    EXPECT_EQ(cpu.read32(0x1F800020), 0x88888888u);
    EXPECT_EQ(cpu.read32(g_arena), 0x77777777u);
    EXPECT_EQ(stats().verify_mismatch, 0u);
    // A successful pass keeps its image but not its memory: the renderer sees a commit while guest
    // RAM, scratchpad and arena go back.
    EXPECT_EQ(g_fake.commits, 1);
}

TEST_F(RenderTxnTest, EightFaultsDisablePassesUntilTheSessionReset)
{
    testing::internal::CaptureStderr();
    // The eighth fault reaches the limit. Passes stay usable up to then, as the abort test shows
    // with a successful pass after one fault.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pass(reads_cdrom), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("render passes disabled for this session after 8 faults"), std::string::npos) << err;
    EXPECT_EQ(stats().disabled, 1u);
    EXPECT_EQ(psx_mod_render_pass_status(), 3u);
    // Stereo shares the switch with single passes, so faults in one disable both.
    EXPECT_EQ(psx_mod_render_stereo_status(), 3u);
    EXPECT_EQ(pass(succeeds), 0);
    // The refusal comes at the status check, a later stage than the argument check, and before the
    // callback runs.
    EXPECT_STREQ(stats().last_attempt.stage, "status");
    render_pass_reset_session();
    EXPECT_EQ(psx_mod_render_pass_status(), 0u);
    EXPECT_EQ(pass(succeeds), 1);
}

TEST_F(RenderTxnTest, AWatchdogOnlyLowered)
{
    setenv("PSX_RENDER_PASS_WATCHDOG", "500", 1);
    render_pass_reset_session();
    testing::internal::CaptureStdout();
    // With a limit of 500 the 64,000 cycles would have been cut off, so success proves the setting
    // was not used.
    EXPECT_EQ(pass(runs_long), 1) << "500 is ignored: the limit stays 8,000,000";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The new value takes effect with the session reset that follows.
    setenv("PSX_RENDER_PASS_WATCHDOG", "5000", 1);
    render_pass_reset_session();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(runs_long), 0);
    // The second run is there for the message check below: the watchdog fires both times, but the
    // notice about the lowered limit must be printed once.
    EXPECT_EQ(pass(runs_long), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "render pass watchdog lowered to 5000 guest cycles";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // The first and last position of the line agree only if it occurs once.
    EXPECT_EQ(out.find(line), out.rfind(line)) << "printed once";
    EXPECT_NE(err.find("guest-cycle watchdog"), std::string::npos) << err;
    EXPECT_EQ(stats().watchdog, 2u);
    EXPECT_EQ(stats().verify_mismatch, 0u);
}

// Fails for eye 0 and succeeds for eye 1, so the reported failed eye must be 0.
int eye_fails(CPUState *, void *, uint32_t eye)
{
    return eye == 1;
}

int eye_reads_cdrom(CPUState *cpu, void *, uint32_t)
{
    cpu->read8(kCdromIndex);
    return 1;
}

int eye_succeeds(CPUState *, void *, uint32_t)
{
    return 1;
}

TEST_F(RenderTxnTest, PairsPublishOrFailWithTheirReason)
{
    EXPECT_EQ(pair(eye_succeeds), 1);
    EXPECT_EQ(stereo().published, 1u);
    // Both eyes start from the same console state. The first takes the full checkpoint and the
    // second reuses that baseline, so one pair adds one to each counter.
    EXPECT_EQ(stereo().full_checkpoints, 1u);
    EXPECT_EQ(stereo().baseline_reuses, 1u) << "the second eye takes the short checkpoint";

    // A callback that returns 0 and one that is abandoned by a device read both fail the pair, but
    // with different reasons.
    EXPECT_EQ(pair(eye_fails), 0);
    EXPECT_STREQ(stereo().last_failed_reason, "eye_refused_or_discarded");
    EXPECT_EQ(stereo().failed_eye, 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(pair(eye_reads_cdrom), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(stereo().last_failed_reason, "eye_abort");
    EXPECT_EQ(stereo().failed, 2u);
    EXPECT_EQ(stats().verify_mismatch, 0u);
}

TEST_F(RenderTxnTest, ALocalPairIsNeverShedAndAWidthChangeResetsTheBudget)
{
    // The renderer now asks to shed. A stereo pair obeys and returns 0 without being published.
    g_fake.shed = 1;
    EXPECT_EQ(pair(eye_succeeds), 0);
    EXPECT_EQ(stereo().shed, 1u);
    // The local pair runs under the same request, and it accounts for the one published pair.
    EXPECT_EQ(pair(eye_succeeds, true), 1);
    EXPECT_EQ(stereo().published, 1u);
    g_fake.shed = 0;
    const uint64_t resets = stereo().budget_resets;
    // The width goes from 64 to 32. Costs measured at the old size no longer apply, so the budget
    // starts afresh, once.
    EXPECT_EQ(pair(eye_succeeds, false, 32), 1);
    EXPECT_EQ(stereo().budget_resets, resets + 1);
}

TEST_F(RenderTxnTest, ShedBudgetSources)
{
    const uint32_t saved = g_psx_vblank_cycles;
    // At the console's clock of 33,868,800 Hz this is 1/60 second, or 16.667 ms per frame. The
    // default budget expected below, 13.333 ms, is 80 percent of that.
    g_psx_vblank_cycles = 564480;
    setenv("PSX_STEREO_SHED_BUDGET_MS", "1000", 1);
    render_pass_reset_session();
    EXPECT_EQ(pair(eye_succeeds), 1);
    EXPECT_EQ(stereo().budget_source, 0) << "1000 is ignored";
    EXPECT_NEAR(stereo().budget_ms, 13.333, 0.001);
    // A budget set by a mod is reported as source 1, against 0 for the default.
    psx_mod_stereo_set_budget_ms(9);
    EXPECT_EQ(pair(eye_succeeds), 1);
    EXPECT_EQ(stereo().budget_source, 1);
    // 12.5 is accepted where 1000 was ignored, fractions included, and is reported as source 2.
    setenv("PSX_STEREO_SHED_BUDGET_MS", "12.5", 1);
    render_pass_reset_session();
    EXPECT_EQ(pair(eye_succeeds), 1);
    EXPECT_EQ(stereo().budget_source, 2);
    EXPECT_DOUBLE_EQ(stereo().budget_ms, 12.5);
    // The budget and the global frame length outlive this test, so both are put back.
    psx_mod_stereo_reset_budget();
    g_psx_vblank_cycles = saved;
}

TEST_F(RenderTxnTest, PlanningOpensAGenerationForTheNextPassAndAFrameRunsItsPasses)
{
    uint32_t phases[16];
    g_fake.planned = 3;
    // Each row breaks one argument: interval 0 and 9, offset 9, no capacity, and no output array.
    // The plan count of 1 further down shows that these calls were not counted.
    const struct {
        uint32_t interval, offset, capacity;
        uint32_t *out;
    } refused[] = {{0, 0, 16, phases}, {9, 0, 16, phases}, {2, 9, 16, phases}, {2, 0, 0, phases}, {2, 0, 16, nullptr}};
    for (const auto &c : refused)
        EXPECT_EQ(psx_mod_render_pass_plan(c.interval, c.offset, c.out, c.capacity), 0u);
    ASSERT_EQ(psx_mod_render_pass_plan(2, 0, phases, 16), 3u);
    EXPECT_EQ(stats().plans, 1u);
    EXPECT_EQ(stats().planned, 3u);
    // Three planned phases plus the one extra candidate reported by the fake.
    EXPECT_EQ(stats().candidates, 4u);
    EXPECT_EQ(pass(succeeds, phases[0]), 1);
    EXPECT_EQ(g_fake.open_generation_seen, 1) << "the first pass after a plan opens the generation";
    // The plan's generation was opened by the pass before, so this one joins it and the renderer
    // sees 0.
    EXPECT_EQ(pass(succeeds, phases[1]), 1);
    EXPECT_EQ(g_fake.open_generation_seen, 0);

    const PSXModRenderPassFrame frame{20, 2, 0, 0, 0, 320, 240};
    // Plans and runs in one call and returns the number of passes, 3 as set in the fake.
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, succeeds, nullptr), 3);
    // Differs from the accepted frame in its first field alone, 19 instead of 20, and no pass
    // runs.
    const PSXModRenderPassFrame small{19, 2, 0, 0, 0, 320, 240};
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &small, succeeds, nullptr), 0);
    // The flip switch takes 0 or 1; another value is refused.
    EXPECT_EQ(psx_mod_set_render_pass_flip(2), 0);
    EXPECT_EQ(psx_mod_set_render_pass_flip(1), 1);
    EXPECT_EQ(g_fake.flip, 1);
    render_pass_reset_session();
    EXPECT_EQ(g_fake.flip, 0) << "the session reset hides the pass flip";
}

TEST_F(RenderTxnTest, APairStampedInTheFutureIsNotFresh)
{
    // The pair is stamped one cycle after the current time. An unsigned difference would wrap
    // around, so this case has to be recognised on its own.
    EXPECT_EQ(render_pass_stereo_pair_fresh(1001, 1000, 564480), 0);
    // An age of 24 frames still counts as fresh. The suffix makes the product 64 bits wide like
    // the time stamps.
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000 + 24 * 564480ull, 564480), 1);
}

TEST_F(RenderTxnTest, TheRenderPassRateComesFromThePluginsOption)
{
    struct Case {
        const char *option;
        int64_t rate;
    };
    // A plain number becomes the rate. Words, an unreadable option and a number too large for 32
    // bits all give 0, and activation still succeeds.
    for (const Case c : {Case{"120", 120}, Case{"display", 0}, Case{"fast", 0}, Case{"99999999999", 0},
                         Case{nullptr, 0}}) {
        SCOPED_TRACE(c.option ? c.option : "unreadable");
        g_fake.option = c.option;
        // -1 is never a valid rate, so a 0 afterwards proves that the setter was called.
        g_fake.rate = -1;
        EXPECT_EQ(psx_mod_activate_render_pass_rate("pkg", "feature", "rate", 1), 1);
        EXPECT_EQ(g_fake.rate, c.rate);
        // Activating the rate also turns on the display of pass flips, whatever the option said.
        EXPECT_EQ(g_fake.flip, 1);
    }
}

} // namespace
