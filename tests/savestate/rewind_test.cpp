// Rewind: its settings and their snapping, the capture clock, captures and
// loads at the safe point on a whole machine, and the browser's commands,
// key repeat and slide.
#include "machine_fixture.h"

#include "scoped_env.h"
#include "scratch_files.h"
#include "core/exec/host_hooks.h"
#include "gpu/gpu_ports.h"
#include "host/startup/console_wiring.h"
#include "savestate/rewind.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/snap_ring.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

// Every C++ allocation of this test program is counted, so a test can tell
// that a stretch of work allocated nothing. The whole family is replaced
// together: these allocate with malloc, so the deletes must free with free
// (a sanitizer build reports any other pairing as a mismatch).
static std::atomic<uint64_t> s_new_calls{0};

// Kept out of line so the compiler does not see free() meet a new-expression's
// pointer after inlining and warn about a mismatch that is not one here.
[[gnu::noinline]] static void release_allocation(void *p) noexcept
{
    std::free(p);
}

void *operator new(std::size_t n)
{
    // Relaxed order is enough: the counter guards no other data, and the tests only compare two
    // readings of it.
    s_new_calls.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which here would look like running out of memory, so a request
    // for zero bytes asks for one.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

// Forwards to the single-object form, which does the counting, so an array allocation adds one to
// the count and not two.
void *operator new[](std::size_t n)
{
    return operator new(n);
}

// Counts for itself instead of calling the throwing form, because a failure here has to come back
// as null.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    s_new_calls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}

void *operator new[](std::size_t n, const std::nothrow_t &tag) noexcept
{
    return operator new(n, tag);
}

void operator delete(void *p) noexcept
{
    release_allocation(p);
}

void operator delete[](void *p) noexcept
{
    release_allocation(p);
}

// The sized forms ignore the size, since free() finds the block from its pointer alone.
void operator delete(void *p, std::size_t) noexcept
{
    release_allocation(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    release_allocation(p);
}

// The language calls this form when a constructor throws inside a nothrow new-expression, so it
// must release malloc memory like the others.
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    release_allocation(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    release_allocation(p);
}

namespace {

using namespace savestate_test;
using test_support::ScopedEnv;

// What the front end would have been told: the texts shown, the PCs resumed at and the number of
// loads reported. netplay goes the other way, as the answer the installed hook gives when it is
// asked.
struct Front {
    std::vector<std::string> toasts;
    std::vector<uint32_t> resumed;
    int loaded = 0;
    int netplay = 0;
};

// Lives at namespace scope because the hooks are plain function pointers: their lambdas can
// capture nothing, so they can reach only a global. SetUp replaces it, so no toast or count
// carries over from an earlier test.
Front s_front;

// Both structs are value-initialised, so each hook not set here is null.
void install_front()
{
    SavestateHostHooks h{};
    h.osd_push = [](const char *text, int) { s_front.toasts.push_back(text); };
    h.on_loaded = [] { ++s_front.loaded; };
    savestate_host_hooks_install(&h);
    PsxHostHooks host{};
    host.netplay_active = [] { return s_front.netplay; };
    psx_host_hooks_install(&host);
}

class RewindTest : public MachineTest {
protected:
    ScopedEnv env_;

    void SetUp() override
    {
        MachineTest::SetUp();
        s_front = Front{};
        // Cleared before the settings are forgotten below, so that the next read resolves to
        // defaults and not to values from the shell that runs the tests.
        env_.set("PSX_REWIND", nullptr)
            .set("PSX_REWIND_INTERVAL", nullptr)
            .set("PSX_REWIND_FMV_INTERVAL", nullptr)
            .set("PSX_REWIND_DEPTH", nullptr);
        // Rewind keeps its ring, settings and title block outside the fixture, so all three are
        // put back before each test.
        psx_rewind_shutdown();
        psx_rewind_forget_settings();
        psx_rewind_set_title_blocked(0);
        install_front();
        savestate_set_resume([](uint32_t pc) { s_front.resumed.push_back(pc); });
        // An address in main RAM past the exception vectors, where a capture is accepted;
        // ACaptureWaitsForASafeResumePc shows 0x80000080 being turned down.
        cpu.pc = 0x80010040u;
    }

    void TearDown() override
    {
        // Rewind is shut down first and the base fixture's teardown runs last, so rewind lets go
        // before the machine does.
        psx_rewind_shutdown();
        psx_rewind_forget_settings();
        psx_rewind_set_title_blocked(0);
        savestate_set_resume(nullptr);
        psx_console_wire();
        MachineTest::TearDown();
    }

    // Rewind on with the given interval, configured for this machine.
    void configure(int interval, int depth = 50)
    {
        // The preferences come before psx_rewind_configure, which returns 0 when rewind has not
        // been enabled.
        psx_rewind_set_enabled(1);
        psx_rewind_set_interval(interval);
        psx_rewind_set_depth(depth);
        // A successful configure prints a line with its settings; capturing it keeps the test
        // output short.
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_rewind_configure(kBios, kEntry), 1);
        testing::internal::GetCapturedStderr();
    }

    // One vblank and the interrupt check after it; true when it captured.
    bool frame()
    {
        // The count alone would miss captures once the ring is full. At depth 50, frame 51 evicts
        // one snapshot and adds another: the count stays 50 while the newest tick goes from 50 to
        // 51.
        const int before = psx_rewind_snap_count();
        uint32_t newest_before = newest();
        // Noting the frame advances the clock and may make a capture due; the poll after it takes
        // the capture. In the other order the capture would wait for the next call.
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, cpu.pc);
        return psx_rewind_snap_count() != before || newest() != newest_before;
    }

    static uint32_t newest()
    {
        uint32_t ticks[512];
        const int n = psx_rewind_records(ticks, 512, nullptr);
        // Records come oldest first, so the last is the newest. An empty ring gives 0, which no
        // snapshot here has, since the first frame is tick 1. The 512 entries are more than the
        // largest depth, 200.
        return n ? ticks[n - 1] : 0;
    }

    static std::vector<uint32_t> ticks()
    {
        std::vector<uint32_t> t(512);
        t.resize(static_cast<size_t>(psx_rewind_records(t.data(), 512, nullptr)));
        return t;
    }

    // Asks for the selection alone, with no buffer for the ticks. The index counts from the
    // oldest: with ten snapshots, 9 is the newest.
    static int selected()
    {
        int sel = -1;
        psx_rewind_records(nullptr, 0, &sel);
        return sel;
    }
};

TEST_F(RewindTest, EnvironmentIntervalsAndDepthsSnapToTheOffer)
{
    // The cases cover values between two offered ones and values outside them. An interval of 10
    // goes to 8, and 6, halfway between 4 and 8, goes to the lower; depths 125 and 175 also fall
    // to the lower neighbour. An interval of -2 gives 15 and not 1, so a negative value is not
    // treated as a small one. The movie interval is clamped to 1 to 16 without snapping, which is
    // why 7 stays 7.
    const struct {
        const char *name, *value;
        uint32_t (*read)(void);
        uint32_t expected;
    } cases[] = {
        {"PSX_REWIND_INTERVAL", "10", psx_rewind_interval, 8},  {"PSX_REWIND_INTERVAL", "14", psx_rewind_interval, 15},
        {"PSX_REWIND_INTERVAL", "0", psx_rewind_interval, 1},   {"PSX_REWIND_INTERVAL", "100", psx_rewind_interval, 15},
        {"PSX_REWIND_INTERVAL", "-2", psx_rewind_interval, 15}, {"PSX_REWIND_INTERVAL", "6", psx_rewind_interval, 4},
        {"PSX_REWIND_DEPTH", "3", psx_rewind_depth, 50},        {"PSX_REWIND_DEPTH", "125", psx_rewind_depth, 100},
        {"PSX_REWIND_DEPTH", "175", psx_rewind_depth, 150},     {"PSX_REWIND_DEPTH", "999", psx_rewind_depth, 200},
        {"PSX_REWIND_FMV_INTERVAL", "0", psx_rewind_fmv_interval, 1},
        {"PSX_REWIND_FMV_INTERVAL", "7", psx_rewind_fmv_interval, 7},
        {"PSX_REWIND_FMV_INTERVAL", "40", psx_rewind_fmv_interval, 16},
    };
    for (const auto &c : cases) {
        // The variable has to be set before the settings are forgotten, because the getter
        // resolves them on its next read and then keeps them.
        ScopedEnv env(c.name, c.value);
        psx_rewind_forget_settings();
        EXPECT_EQ(c.read(), c.expected) << c.name << "=" << c.value;
    }
    // The last case's variable went out of scope with the loop, so these reads show the defaults.
    psx_rewind_forget_settings();
    EXPECT_EQ(psx_rewind_interval(), 15u);
    EXPECT_EQ(psx_rewind_depth(), 50u);
    EXPECT_EQ(psx_rewind_fmv_interval(), 4u);
}

TEST_F(RewindTest, SettersSnapAndPsxRewindKeepsItsSayOverEnabling)
{
    psx_rewind_set_depth(125);
    psx_rewind_set_interval(14);
    EXPECT_EQ(psx_rewind_depth(), 100u) << "a preference set before resolving";
    EXPECT_EQ(psx_rewind_interval(), 15u);
    // Of the offered depths 150 and 200, 180 is nearer to 200; an interval of 2 is nearer to 1
    // than to 4.
    psx_rewind_set_depth(180);
    psx_rewind_set_interval(2);
    EXPECT_EQ(psx_rewind_depth(), 200u) << "and after";
    EXPECT_EQ(psx_rewind_interval(), 1u);
    EXPECT_EQ(psx_rewind_configure(kBios, kEntry), 0) << "off without a preference";
    psx_rewind_set_enabled(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_rewind_configure(kBios, kEntry), 1);
    // The time in the line is depth times interval at 60 frames a second: 200 * 1 / 60 is about
    // 3.3 s.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: rewind on (interval=1 fmv=4 depth=200 ~3.3s) — F8 / View / L3\n");
    EXPECT_EQ(psx_rewind_enabled(), 1);

    // With PSX_REWIND at 0 the preference set below loses. The shutdown and the forgetting are
    // needed first, or the settings resolved earlier would still hold.
    ScopedEnv off("PSX_REWIND", "0");
    psx_rewind_shutdown();
    psx_rewind_forget_settings();
    psx_rewind_set_enabled(1);
    EXPECT_EQ(psx_rewind_configure(kBios, kEntry), 0);
    EXPECT_EQ(psx_rewind_enabled(), 0);
}

TEST_F(RewindTest, MoviesShortenTheCaptureInterval)
{
    configure(15);
    std::vector<int> captured;
    for (int f = 1; f <= 31; ++f)
        if (frame())
            captured.push_back(f);
    EXPECT_EQ(captured, (std::vector<int>{1, 16, 31})) << "every 15 frames";
    gpu_write_gp1(0x08000010u); // a 24-bit display: a movie plays
    captured.clear();
    // The shorter interval counts from the last capture, at frame 31, and applies at once: 31 + 4
    // = 35, then 39 and 43. Under the old interval the next would have been frame 46.
    for (int f = 32; f <= 43; ++f)
        if (frame())
            captured.push_back(f);
    EXPECT_EQ(captured, (std::vector<int>{35, 39, 43})) << "every 4 frames";
}

TEST_F(RewindTest, ACaptureWaitsForASafeResumePc)
{
    configure(1);
    cpu.pc = 0x80000080u; // an exception vector, and nothing else to fall back on
    // With the registers cleared, none of them can offer a PC to resume at, so the poll has to
    // leave the capture waiting.
    for (int i = 0; i < 32; ++i)
        cpu.gpr[i] = 0;
    psx_rewind_note_frame();
    psx_rewind_poll(&cpu, 0);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    cpu.pc = 0x80010040u;
    // No further frame is noted before this poll, so a snapshot with tick 1 can only be the
    // capture that was put off.
    psx_rewind_poll(&cpu, cpu.pc);
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1})) << "the capture stayed due";
}

// Ten snapshots, the third newest loaded: the machine is the one captured
// then, the two newer snapshots are gone and the clock restarts from it.
TEST_F(RewindTest, LoadingTheThirdNewestOfTenLeavesEight)
{
    configure(1);
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> pcs;
    for (uint32_t f = 1; f <= 10; ++f) {
        // Each frame gets its own fill and PC, recorded before frame() captures them, so a hash or
        // a PC tells exactly which snapshot was loaded.
        fill(100 + f);
        cpu.pc = 0x80010040u + 8 * f;
        hashes.push_back(machine_hash());
        pcs.push_back(cpu.pc);
        ASSERT_TRUE(frame());
    }
    ASSERT_EQ(ticks().size(), 10u);
    // Makes the live machine differ from all ten snapshots; without it a load that did nothing
    // would be harder to tell from a good one.
    fill(500);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(selected(), 9);
    // The browser opens on the newest, index 9, and two steps back reach index 7: tick 8, filled
    // with 108.
    psx_rewind_move(-2);
    // Accepting closes the browser and leaves the load waiting; the machine changes only in the
    // poll below.
    ASSERT_EQ(psx_rewind_accept(), 1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    psx_rewind_poll(&cpu, cpu.pc);
    EXPECT_EQ(machine_hash(), hashes[7]);
    ASSERT_EQ(s_front.resumed.size(), 1u);
    EXPECT_EQ(s_front.resumed[0], pcs[7]);
    EXPECT_EQ(s_front.loaded, 1);
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(selected(), 7);
    EXPECT_EQ(s_front.toasts.back(), "Rewind loaded");
    // The clock goes on from the loaded tick.
    EXPECT_TRUE(frame());
    // The load dropped ticks 9 and 10 and set the clock back to 8, so this frame is tick 9 again
    // and not 11.
    EXPECT_EQ(newest(), 9u);
}

// A snapshot that no longer fits the machine (another RAM size) is refused
// after the rollback was taken: the machine is as it was.
TEST_F(RewindTest, AFailedLoadLeavesTheMachineAsItWas)
{
    configure(1);
    fill(7);
    ASSERT_TRUE(frame());
    // Booted again with the other RAM size while the ring still holds the snapshot of the first
    // machine.
    boot_machine(true);
    fill(8);
    const uint64_t before = machine_hash();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_EQ(psx_rewind_accept(), 1);
    testing::internal::CaptureStderr();
    // No frame has been noted since the snapshot, so no capture is due and this poll has only the
    // load to deal with.
    psx_rewind_poll(&cpu, cpu.pc);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(machine_hash(), before);
    EXPECT_TRUE(s_front.resumed.empty());
    EXPECT_EQ(psx_rewind_snap_count(), 1) << "nothing dropped";
}

TEST_F(RewindTest, TheBrowserRefusesWithItsTexts)
{
    EXPECT_EQ(psx_rewind_toggle(), 0);
    configure(1);
    s_front.netplay = 1;
    EXPECT_EQ(psx_rewind_toggle(), 0);
    s_front.netplay = 0;
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(psx_rewind_toggle(), 0);
    psx_rewind_set_title_blocked(0);
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_toggle(), 1) << "closes";
    // Each refusal pushes one text, in the order of the calls above. The fourth comes from opening
    // with an empty ring, which is allowed; closing adds no text.
    EXPECT_EQ(s_front.toasts, (std::vector<std::string>{"Rewind is off — enable it in Settings",
                                                         "Rewind off during netplay", "Rewind is off in this mode",
                                                         "Rewind (no snaps yet)"}));
}

TEST_F(RewindTest, AcceptHeldWhileOpeningLoadsNothingUntilPressedAgain)
{
    configure(1);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // The arguments are left, right, accept, cancel and the time in milliseconds. Accept is
    // already down in the first sample after opening, so it does not count as a press.
    psx_rewind_nav_held(0, 0, 1, 0, 100);
    psx_rewind_nav_held(0, 0, 1, 0, 116);
    EXPECT_EQ(psx_rewind_is_open(), 1);
    // The release is what lets the next accept count. Left then moves from index 1 to 0, and
    // accepting there loads tick 1 and drops tick 2.
    psx_rewind_nav_held(0, 0, 0, 0, 132);
    psx_rewind_nav_held(1, 0, 0, 0, 148);
    psx_rewind_nav_held(0, 0, 1, 0, 164);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    psx_rewind_poll(&cpu, cpu.pc);
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1})) << "the older snapshot was loaded";
}

TEST_F(RewindTest, HoldingLeftStepsAtOnceThenAfter280ThenEvery70Ms)
{
    configure(1);
    for (int f = 0; f < 20; ++f)
        frame();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // A sample with nothing held, so that left at 1000 is a new press and not one carried over
    // from opening.
    psx_rewind_nav_held(0, 0, 0, 0, 1000);
    // From index 19 the press steps at once to 18. Repeats follow at 1000 + 280 = 1280, then at
    // 1350, 1420 and 1490; the samples one millisecond before a repeat show that it does not come
    // early.
    const struct {
        uint32_t now;
        int selected;
    } steps[] = {{1000, 18}, {1279, 18}, {1280, 17}, {1349, 17}, {1350, 16}, {1420, 15}, {1489, 15}, {1490, 14}};
    for (const auto &s : steps) {
        psx_rewind_nav_held(1, 0, 0, 0, s.now);
        EXPECT_EQ(selected(), s.selected) << s.now;
    }
    psx_rewind_nav_held(0, 0, 0, 0, 1500);
    psx_rewind_nav_held(0, 1, 0, 0, 1510);
    EXPECT_EQ(selected(), 15) << "right steps one newer";
    psx_rewind_nav_held(0, 1, 0, 1, 1520);
    EXPECT_EQ(psx_rewind_is_open(), 0) << "cancel closes";
}

TEST_F(RewindTest, TheStripSlidesInAndOutOver180Ms)
{
    configure(1);
    EXPECT_EQ(psx_rewind_needs_present(), 0);
    psx_rewind_toggle();
    EXPECT_EQ(psx_rewind_needs_present(), 1);
    // The slide is timed from the first tick after opening, whatever its value, so this one gives
    // 0.
    psx_rewind_present_tick(1000);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    // Halfway through, the slide has slowed from a fast start: 90 / 180 = 0.5, and 1 - (1 - 0.5)^2
    // = 0.75.
    psx_rewind_present_tick(1090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
    psx_rewind_present_tick(1180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    psx_rewind_cancel();
    // The way out also starts at its first tick, so the gap since 1180 is not counted. Presenting
    // stays needed until the strip is fully out, though the browser closed earlier.
    psx_rewind_present_tick(2000);
    psx_rewind_present_tick(2090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.25f);
    psx_rewind_present_tick(2180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_needs_present(), 0);
}

TEST_F(RewindTest, ADiscChangeDiscardsEverySnapshot)
{
    EXPECT_EQ(psx_rewind_discard_history(), 0) << "not configured";
    configure(1);
    for (int f = 0; f < 6; ++f)
        frame();
    // The return value is the number of snapshots thrown away.
    EXPECT_EQ(psx_rewind_discard_history(), 6);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    EXPECT_TRUE(frame()) << "the next frame captures at once";
}

TEST_F(RewindTest, BlockingTheTitleStopsCapturesAndClosesTheBrowser)
{
    configure(1);
    frame();
    psx_rewind_toggle();
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    // At interval 1 each frame is due, so only the block can be what stops this capture.
    EXPECT_FALSE(frame());
    psx_rewind_set_title_blocked(0);
    EXPECT_TRUE(frame());
}

TEST_F(RewindTest, TheDepthBoundsTheSnapshotsKept)
{
    configure(1, 50);
    for (int f = 0; f < 60; ++f)
        frame();
    const std::vector<uint32_t> t = ticks();
    ASSERT_EQ(t.size(), 50u);
    // Sixty captures into fifty places evict the oldest ten, ticks 1 to 10, and the selection
    // stays on the newest at index 49.
    EXPECT_EQ(t.front(), 11u);
    EXPECT_EQ(t.back(), 60u);
    EXPECT_EQ(selected(), 49);
}

// A due capture or a waiting load makes the interrupt check poll at once
// (its quick paths otherwise poll only every 16,384th time); a queued save
// keeps that up after rewind is done.
TEST_F(RewindTest, WaitingWorkMakesTheInterruptCheckPoll)
{
    configure(4);
    // The first frame after configuring is due at once, whatever the interval; the second, one
    // frame into an interval of 4, is not.
    psx_rewind_note_frame();
    EXPECT_EQ(g_psx_savestate_pending, 1);
    psx_rewind_poll(&cpu, cpu.pc);
    EXPECT_EQ(g_psx_savestate_pending, 0);
    psx_rewind_note_frame();
    EXPECT_EQ(g_psx_savestate_pending, 0) << "not due before the interval";
    psx_rewind_toggle();
    psx_rewind_accept();
    EXPECT_EQ(g_psx_savestate_pending, 1);
    test_files::ScratchDir dir;
    savestate_configure((dir / "saves").c_str(), kBios, kEntry, "openbios", 0);
    ASSERT_EQ(savestate_request_save(2), 1);
    // This poll carries out the rewind load but not the save. Both kinds of work share the one
    // flag, so rewind may clear it only when no save is waiting either.
    psx_rewind_poll(&cpu, cpu.pc);
    EXPECT_EQ(s_front.resumed.size(), 1u);
    EXPECT_EQ(g_psx_savestate_pending, 1) << "the save is still queued";
    savestate_cancel_pending();
    EXPECT_EQ(g_psx_savestate_pending, 0);
    savestate_configure("", 0, 0, nullptr, 0);
}

// Once the ring is full, raw machine snapshots go into the buffers of the
// snapshots they evict: no buffer is allocated or moved, and the rewind
// capture around them allocates nothing either.
TEST_F(RewindTest, TheSteadyStateAllocatesNothing)
{
    rbe_snap_ring *ring = rbe_snap_ring_create(4);
    // Five saves into four slots force one eviction, so the slots and the spare have been through
    // a full turn before their buffers are noted.
    for (uint32_t tick = 1; tick <= 5; ++tick) {
        fill(tick);
        ASSERT_EQ(psx_capture_ring_save(ring, tick, &cpu, kBios, kEntry), 1);
    }
    // Compares the buffers as a set because they trade places between the slots and the spare;
    // only a new or moved buffer changes the set. The addresses are needed since the counter above
    // sees C++ new but not a direct malloc.
    const auto buffers = [ring] {
        std::set<const uint8_t *> set{ring->spare.blob};
        for (uint32_t i = 0; i < ring->depth; ++i)
            set.insert(ring->slots[i].blob);
        return set;
    };
    const std::set<const uint8_t *> before = buffers();
    // Checked as well as the address, because a buffer can grow without moving.
    const uint64_t spare_capacity = ring->spare.capacity;
    for (uint32_t tick = 6; tick <= 30; ++tick) {
        cpu.gpr[4] = tick; // a machine that changes between snapshots
        ASSERT_EQ(psx_capture_ring_save(ring, tick, &cpu, kBios, kEntry), 1);
    }
    EXPECT_EQ(buffers(), before);
    EXPECT_EQ(ring->spare.capacity, spare_capacity);
    rbe_snap_ring_destroy(ring);

    // Shows that the counter really sees rewind's allocations; otherwise the equality at the end
    // would also hold for a counter that never moved.
    const uint64_t at_configure = s_new_calls.load();
    configure(1, 50);
    EXPECT_GT(s_new_calls.load(), at_configure) << "the count sees the thumbnails allocated";
    // Five frames past the depth of 50, so the measured stretch works on a ring that is already
    // evicting.
    for (int f = 0; f < 55; ++f)
        ASSERT_TRUE(frame());
    const uint64_t news = s_new_calls.load();
    for (int f = 0; f < 20; ++f) {
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, cpu.pc);
    }
    EXPECT_EQ(s_new_calls.load(), news);
    // 55 + 20 = 75: the measured frames did capture, so the unchanged count does not come from
    // idle polls.
    EXPECT_EQ(newest(), 75u);
}

} // namespace
