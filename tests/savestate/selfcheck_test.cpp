// The rollback self-check's settings and the parts of it that need no
// running guest: the switch and its clamped values, the LLE scheduler's
// refusal, the generated pad words, a window that cannot snapshot, and a
// load without a context or snapshot.
#include "machine_fixture.h"
#include "scoped_env.h"

#include "core/bios/idle_skip.h"
#include "core/exec/exception.h"
#include "core/exec/scheduler.h"
#include "gpu/gpu_ports.h"
#include "savestate/fntrace.h"
#include "savestate/selfcheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using savestate_test::MachineTest;

// The harness keeps its state outside the fixture and changes global switches, so each test starts
// from a reset and puts back what the harness may have altered.
class SelfCheck : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        psx_irq_delivery_reset(); // no resume or check PC left behind
        psx_selfcheck_reset();
        // Remembered because enabling the harness forces idle skipping off for the whole program.
        idle_skip_ = g_idle_skip_enabled;
    }
    void TearDown() override
    {
        // The harness is reset before the switch is restored, so it is no longer on when idle
        // skipping comes back.
        psx_selfcheck_reset();
        g_idle_skip_enabled = idle_skip_;
        fntrace_restore_game_started(0);
        MachineTest::TearDown();
    }

    // Enables the harness on this test's context; its standard error.
    std::string init()
    {
        // The capture spans only the init call, so the returned text is exactly what enabling
        // printed, or nothing when the harness stays off.
        testing::internal::CaptureStderr();
        psx_selfcheck_init(&cpu, savestate_test::kBios, savestate_test::kEntry);
        return testing::internal::GetCapturedStderr();
    }

    // Ends n frames without polling. A window gets its snapshot from a poll, so frames run this
    // way let one arm and time out but not record.
    void frames(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            psx_selfcheck_finish_frame(0);
    }

    int32_t idle_skip_ = 0;
};

TEST_F(SelfCheck, TheSwitchAndItsValuesAreReadWithTheirRanges)
{
    // The cases run each setting past its ends: interval 5 becomes 120 and 2000000 becomes
    // 1000000, span 1 becomes 4 and 500 becomes 120, prime 9 becomes 4, and the mash rate stays
    // within 1 to 100. A seed of 0 becomes 1, and a fault value of 3 counts as 1. Any word such as
    // "yes" turns the switch on, while "0" leaves it off.
    struct Case {
        std::vector<std::pair<const char *, const char *>> env;
        const char *line; // the enabled line's settings, empty when off
    } cases[] = {
        {{{"PSX_RB_SELFCHECK", nullptr}}, ""},
        {{{"PSX_RB_SELFCHECK", "0"}}, ""},
        {{{"PSX_RB_SELFCHECK", ""}}, ""},
        {{{"PSX_RB_SELFCHECK", "1"}}, "interval=600 span=32 fault=0 prime=1 mash=0 rate=75 seed=12648430"},
        {{{"PSX_RB_SELFCHECK", "yes"},
          {"PSX_RB_SELFCHECK_INTERVAL", "5"},
          {"PSX_RB_SELFCHECK_SPAN", "1"},
          {"PSX_RB_SELFCHECK_PRIME", "9"},
          {"PSX_RB_SELFCHECK_MASH_RATE", "0"},
          {"PSX_RB_SELFCHECK_MASH_SEED", "0"}},
         "interval=120 span=4 fault=0 prime=4 mash=0 rate=1 seed=1"},
        {{{"PSX_RB_SELFCHECK", "1"},
          {"PSX_RB_SELFCHECK_INTERVAL", "2000000"},
          {"PSX_RB_SELFCHECK_SPAN", "500"},
          {"PSX_RB_SELFCHECK_FAULT", "3"},
          {"PSX_RB_SELFCHECK_MASH", "1"},
          {"PSX_RB_SELFCHECK_MASH_RATE", "250"},
          {"PSX_RB_SELFCHECK_MASH_SEED", "77"}},
         "interval=1000000 span=120 fault=1 prime=1 mash=1 rate=100 seed=77"},
        {{{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_SPAN", ""}, {"PSX_RB_SELFCHECK_PRIME", "0"}},
         "interval=600 span=32 fault=0 prime=0 mash=0 rate=75 seed=12648430"},
    };
    for (const Case &c : cases) {
        // Forgets the previous case, so that init() reads this case's variables.
        psx_selfcheck_reset();
        test_support::ScopedEnv env;
        for (const auto &[name, value] : c.env)
            env.set(name, value);
        // Starts at 1 in each case, so both outcomes show: it stays 1 when the harness is off and
        // drops to 0 when it is on.
        g_idle_skip_enabled = 1;
        const std::string err = init();
        SCOPED_TRACE(c.line);
        if (!*c.line) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(psx_selfcheck_enabled(), 0);
            EXPECT_EQ(g_idle_skip_enabled, 1);
            continue;
        }
        EXPECT_EQ(err, std::string("velmorant: selfcheck \u2014 idle_skip forced off\nvelmorant: selfcheck enabled ") +
                           c.line + "\n");
        EXPECT_EQ(g_idle_skip_enabled, 0);
        EXPECT_EQ(psx_selfcheck_enabled(), 1);
        EXPECT_EQ(psx_selfcheck_resim_active(), 0) << "idle until a window opens";
    }
}

TEST_F(SelfCheck, WithTheLleSchedulerTheHarnessStaysOff)
{
    // The style is a flag for the whole test program, so it is saved here and put back at the end.
    // In "threadsafe" style the child runs the test binary afresh instead of going on from a copy
    // of this process.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has its own environment and harness state, so nothing set here reaches other
    // tests. The game counts as started and 1000 frames pass, more than the 900 after which
    // ALoadWithoutAContextAborts gets its first window, so a harness that was on would show. Exit
    // code 10 means all the queries summed to 0.
    EXPECT_EXIT(
        {
            setenv("PSX_HLE_SCHEDULER", "0", 1);
            setenv("PSX_RB_SELFCHECK", "1", 1);
            psx_selfcheck_init(&cpu, 0, 0);
            fntrace_restore_game_started(1);
            for (int i = 0; i < 1000; ++i)
                psx_selfcheck_finish_frame(0);
            const int phase_queries = psx_selfcheck_enabled() + psx_selfcheck_defer_present() +
                                      psx_selfcheck_resim_active() + psx_selfcheck_input_locked() +
                                      psx_selfcheck_replay_input();
            std::exit(phase_queries == 0 ? 10 : 20);
        },
        ::testing::ExitedWithCode(10), "velmorant: selfcheck disabled \u2014 requires the HLE scheduler");
    GTEST_FLAG_SET(death_test_style, style);
}

// The same seed gives the same words; a word is decided once per frame;
// a press lasts at least one more frame.
TEST_F(SelfCheck, MashWordsFollowTheirSeedOncePerFrame)
{
    // Each run resets the harness and reads its variables again, so two runs with one seed start
    // from the same state.
    auto run = [this](const char *seed) {
        psx_selfcheck_reset();
        test_support::ScopedEnv env;
        env.set("PSX_RB_SELFCHECK", "1").set("PSX_RB_SELFCHECK_MASH", "1").set("PSX_RB_SELFCHECK_MASH_SEED", seed);
        init();
        std::vector<int> words;
        for (int f = 0; f < 200; ++f) {
            int word = -1, again = -1;
            EXPECT_EQ(psx_selfcheck_mash_override(&word), 1);
            // The second question within a frame must return the same word without drawing a new
            // one; only finishing the frame moves on.
            EXPECT_EQ(psx_selfcheck_mash_override(&again), 1);
            EXPECT_EQ(again, word) << "one decision per frame";
            words.push_back(word);
            frames(1);
        }
        // With nowhere to put the word the answer is 0, even while mashing is on.
        EXPECT_EQ(psx_selfcheck_mash_override(nullptr), 0);
        return words;
    };
    const std::vector<int> a = run("4242"), b = run("4242"), c = run("4243");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    int presses = 0;
    // The bounds leave a neighbour on both sides of i, as the loop reads a[i - 1] and a[i + 1].
    for (size_t i = 1; i + 1 < a.size(); ++i) {
        // Pad words are active low, so 0xFFFF is nothing pressed. Only a frame where a new press
        // begins goes on: in FFFF, FFF7, FFF7, FFFF that is the second word, and the third must
        // equal it.
        if (a[i] == a[i - 1] || a[i] == 0xFFFF)
            continue;
        ++presses;
        EXPECT_EQ(a[i + 1], a[i]) << "a press holds, frame " << i;
        EXPECT_EQ(a[i] & ~0xFFFF, 0);
    }
    // Without enough presses the checks in the loop would pass by having nothing to look at.
    EXPECT_GT(presses, 10);
    psx_selfcheck_reset();
    EXPECT_EQ(psx_selfcheck_mash_override(nullptr), 0);
    int word = 0;
    EXPECT_EQ(psx_selfcheck_mash_override(&word), 0) << "off: live input";
}

// Before the game has started, and during a 24-bit (movie) display, no
// window opens; once it may, a window that finds no safe point for ten
// frames gives up and the next opens an interval later.
TEST_F(SelfCheck, AWindowWithoutASafePointAborts)
{
    test_support::ScopedEnv env("PSX_RB_SELFCHECK", "1");
    init();
    // Long enough that only the missing game start can be holding the window back.
    frames(1000);
    EXPECT_EQ(psx_selfcheck_defer_present(), 0) << "the game has not started";
    fntrace_restore_game_started(1);
    gpu_write_gp1(0x08000010u); // 24-bit display
    frames(50);
    EXPECT_EQ(psx_selfcheck_defer_present(), 0) << "a movie plays";
    // Back to a 15-bit display. The wait is long over, so a single frame is enough to arm the
    // window.
    gpu_write_gp1(0x08000000u);
    testing::internal::CaptureStderr();
    frames(1);
    EXPECT_EQ(psx_selfcheck_defer_present(), 1) << "armed";
    CPUState unsafe = cpu;
    // Both the PC and the return address point at an exception vector, so neither offers a place
    // to resume.
    unsafe.pc = unsafe.gpr[31] = 0x80000080u;
    psx_selfcheck_poll(&unsafe, 0x80000000u);
    // Here the address is good but there is no context, so this poll cannot give the window its
    // snapshot either.
    psx_selfcheck_poll(nullptr, 0x80010000u);
    // Ten frames without a snapshot are tolerated; the eleventh, below, aborts the window.
    frames(10);
    EXPECT_EQ(psx_selfcheck_defer_present(), 1);
    frames(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: selfcheck win#1 aborted (no BB-edge save opportunity)\n");
    EXPECT_EQ(psx_selfcheck_defer_present(), 0);
    // The next interval counts from the abort: after 599 frames nothing is armed, and the 600th
    // arms window 2.
    frames(599);
    EXPECT_EQ(psx_selfcheck_defer_present(), 0);
    frames(1);
    EXPECT_EQ(psx_selfcheck_defer_present(), 1) << "600 frames after the abort";
}

// A start-up without a context: the window records without one and its
// load aborts instead of dereferencing it.
TEST_F(SelfCheck, ALoadWithoutAContextAborts)
{
    test_support::ScopedEnv env;
    // Four is the shortest span the settings allow, so four recorded frames complete the window.
    env.set("PSX_RB_SELFCHECK", "1").set("PSX_RB_SELFCHECK_SPAN", "4");
    testing::internal::CaptureStderr();
    psx_selfcheck_init(nullptr, savestate_test::kBios, savestate_test::kEntry);
    fntrace_restore_game_started(1);
    // An armed window gives up after ten frames without a snapshot, yet the snapshot below still
    // belongs to window 1. So the first window arms in the last ten or so of these 900 frames, and
    // not at the interval of 600.
    frames(900);
    cpu.pc = 0x80010000u;
    // This poll has a context, so the snapshot is taken and recording begins. The PC logged is the
    // address passed here, 0x80010100, not cpu.pc.
    psx_selfcheck_poll(&cpu, 0x80010100u);
    EXPECT_EQ(psx_selfcheck_resim_active(), 1) << "recording";
    frames(4);
    // The load uses the context given at init, which is null, and not the one the poll was handed.
    // It aborts, and the harness is idle again.
    psx_selfcheck_flush_load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("win#1 snap boundary=900 pc=0x80010100 "), std::string::npos) << err;
    EXPECT_NE(err.find("velmorant: selfcheck win#1 aborted (load with null cpu)\n"), std::string::npos) << err;
    EXPECT_EQ(psx_selfcheck_resim_active(), 0);
}

} // namespace
