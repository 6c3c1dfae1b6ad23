// The display side: display information for 15- and 24-bit modes and both
// video standards, the vblank tick and its trackers, the presenter callback
// at the frame period of NTSC and PAL, the deferred present and the GPUSTAT
// poll fallback.
#include "gpu_test_support.h"

#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/psx_irq.h"
#include "host/startup/console_wiring.h"
#include "mods/mod_hooks.h"

#include <cstdlib>
#include <string>

using gpu_test::GpuTest;

namespace {

// ---- Display information ----
struct DisplayCase {
    uint32_t mode;   // GP1 0x08 parameter
    int x1, x2;      // horizontal range
    int y1, y2;      // vertical range
    // The expected results. In 480- and 576-line modes the vertical values are in doubled lines.
    int width, height, frame_height, top, top_clip, offset;
};

TEST_F(GpuTest, DisplayInfoFollowsTheDisplayRegisters)
{
    const DisplayCase cases[] = {
        // 15-bit NTSC and PAL
        {0x00, 512, 3072, 16, 256, 256, 240, 240, 0, 0, 0},
        {0x01, 512, 3072, 16, 256, 320, 240, 240, 0, 0, 0},
        {0x08, 512, 3072, 20, 308, 256, 288, 288, 0, 0, 1},
        {0x00, 512, 3072, 16, 200, 256, 184, 184, 0, 0, -28},
        {0x00, 512, 3072, 16, 255, 256, 239, 239, 0, 0, 0}, // -1 / 2 rounds toward zero
        {0x00, 512, 3072, 100, 100, 256, 240, 240, 0, 0, 0}, // empty range: 240 lines
        {0x08, 512, 3072, 300, 200, 256, 240, 240, 0, 0, 0},
        {0x00, 512, 3072, 300, 400, 256, 0, 0, 0, 0, 0},     // starts below the last scanline
        // common ranges: every programmed line is shown, also below the
        // standard window
        {0x00, 512, 3072, 24, 264, 256, 240, 240, 0, 0, 8},  // NTSC 240 moved down 8 lines
        {0x24, 512, 3072, 24, 264, 256, 480, 480, 0, 0, 16}, // NTSC 480
        {0x08, 512, 3072, 35, 291, 256, 256, 256, 0, 0, 0},  // PAL 256
        {0x2C, 512, 3072, 35, 291, 256, 512, 512, 0, 0, 0},  // PAL 512
        {0x08, 512, 3072, 35, 323, 256, 288, 288, 0, 0, 16}, // PAL 288 moved down
        {0x00, 512, 3072, 0, 600, 256, 247, 247, 0, 0, 3},   // at most the 263 - 16 lines below the first
        {0x08, 512, 3072, 0, 600, 256, 294, 294, 0, 0, 4},   // and 314 - 20 on PAL
        {0x24, 512, 3072, 16, 256, 256, 480, 480, 0, 0, 0},  // interlaced 480 lines
        {0x2C, 512, 3072, 20, 308, 256, 512, 512, 0, 0, 2},  // 576 lines capped at 512
        // widths
        {0x40, 512, 512, 16, 256, 368, 240, 240, 0, 0, 0},   // empty range: the mode's width
        {0x40, 512, 3072, 16, 256, 364, 240, 240, 0, 0, 0},
        {0x02, 512, 3072, 16, 256, 512, 240, 240, 0, 0, 0},
        {0x03, 512, 3072, 16, 256, 640, 240, 240, 0, 0, 0},
        {0x03, 0, 4095, 16, 256, 640, 240, 240, 0, 0, 0},    // at most 640
        {0x00, 512, 514, 16, 256, 4, 240, 240, 0, 0, 0},     // rounds to 0: 4
        {0x01, 3072, 512, 16, 256, 320, 240, 240, 0, 0, 0},
        // 24-bit
        {0x11, 512, 3072, 0, 256, 320, 240, 240, 0, 16, 0},
        {0x11, 512, 3072, 40, 250, 320, 210, 240, 24, 0, 9},
        {0x18, 512, 3072, 20, 308, 256, 288, 288, 0, 0, 1},
        {0x3C, 512, 3072, 20, 308, 256, 576, 576, 0, 0, 2},
        {0x34, 512, 3072, 0, 256, 256, 480, 480, 0, 32, 0},
        {0x10, 512, 3072, 100, 100, 256, 240, 240, 0, 0, 0},
        {0x18, 512, 3072, 16, 300, 256, 280, 288, 0, 4, -3},
        // a band that would run past the field moves up rather than lose lines
        {0x11, 512, 3072, 24, 264, 320, 240, 240, 0, 0, 8},
        {0x35, 512, 3072, 24, 264, 320, 480, 480, 0, 0, 16},
        {0x11, 512, 3072, 40, 270, 320, 230, 240, 10, 0, 19},
        {0x11, 512, 3072, 258, 262, 320, 4, 240, 236, 0, 124},
    };
    for (const DisplayCase &c : cases) {
        // Each row writes all three registers, so no row depends on the one before it and rows can
        // be added or moved freely.
        gp1(0x08000000 | c.mode);
        gp1(0x06000000 | static_cast<uint32_t>(c.x1) | static_cast<uint32_t>(c.x2) << 12);
        gp1(0x07000000 | static_cast<uint32_t>(c.y1) | static_cast<uint32_t>(c.y2) << 10);
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        const std::string where = "mode " + std::to_string(c.mode) + " h " + std::to_string(c.x1) + "-" +
                                  std::to_string(c.x2) + " v " + std::to_string(c.y1) + "-" + std::to_string(c.y2);
        // The range divided by the mode's clocks per pixel: 3072 - 512 = 2560, and 2560 / 10 = 256
        // for mode 0x00. For mode 0x40, 2560 / 7 is about 365 and ends as 364, a multiple of 4.
        EXPECT_EQ(info.width, c.width) << where;
        EXPECT_EQ(info.height, c.height) << where;
        EXPECT_EQ(info.frame_height, c.frame_height) << where;
        EXPECT_EQ(info.top, c.top) << where;
        // Lines cut off above the first visible one, in 24-bit rows only: a range from 0 loses 16
        // on NTSC, or 32 when lines are doubled.
        EXPECT_EQ(info.top_clip, c.top_clip) << where;
        // How far the middle of the range lies from the standard's middle. On NTSC the two ends of
        // a centred range add up to 272, so 16 to 200 gives (216 - 272) / 2 = -28. On PAL the sum
        // is 326, so 20 to 308 gives 1.
        EXPECT_EQ(info.screen_offset_y, c.offset) << where;
        EXPECT_EQ(info.depth24, (c.mode & 0x10) ? 1 : 0) << where;
    }
}

TEST_F(GpuTest, DisplayInfoCopiesOriginAndFlags)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Read before any GP1 command of this test: the display starts out disabled, and the 0x03
    // command with parameter 0 enables it.
    EXPECT_EQ(info.disabled, 1);
    gp1(0x03000000);
    gp1(0x05000000 | 640u | 256u << 10);
    gpu_get_display_info(&info);
    EXPECT_EQ(info.x, 640);
    EXPECT_EQ(info.y, 256);
    EXPECT_EQ(info.disabled, 0);
    EXPECT_EQ(info.depth24, 0);
    gpu_get_display_info(nullptr);
    // Ten 32-bit fields and no padding. Adding a field to the structure breaks the build here.
    static_assert(sizeof(GpuDisplayInfo) == 10 * sizeof(int32_t));
}

TEST_F(GpuTest, CrtcDebugCopiesTheRangesAndAcceptsNullPointers)
{
    gp1(0x06000000 | 0x123u | 0x456u << 12);
    gp1(0x07000000 | 0x11u | 0x222u << 10);
    // Mode 0x42 sets the two-bit width field to 2 and the separate 368-pixel bit to 1, which come
    // back as the last two values.
    gp1(0x08000042);
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    uint32_t f = 0;
    gpu_get_crtc_debug(&a, &b, &c, &d, &e, &f);
    EXPECT_EQ(a, 0x123);
    EXPECT_EQ(b, 0x456);
    EXPECT_EQ(c, 0x11);
    EXPECT_EQ(d, 0x222);
    EXPECT_EQ(e, 2);
    EXPECT_EQ(f, 1u);
    gpu_get_crtc_debug(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---- The vblank tick ----
TEST_F(GpuTest, VblankTogglesTheLineFlag)
{
    // Bit 31 of the status is the line flag, so the shift leaves the flag alone.
    EXPECT_EQ(stat() >> 31, 0u);
    gpu_vblank_tick();
    EXPECT_EQ(stat() >> 31, 1u);
    gpu_vblank_tick();
    EXPECT_EQ(stat() >> 31, 0u);
}

TEST_F(GpuTest, VblankRollsTheDrawOffsetStatisticsOver)
{
    // Starts a new frame, so that only the three offsets below are counted.
    gpu_vblank_tick();
    // Y is an 11-bit signed field starting at bit 11, so 0x7FD stands for 0x7FD - 0x800 = -3.
    gp0({0xE5000000 | 5u << 11, 0xE5000000 | 0x7FDu << 11, 0xE5000000 | 2u << 11}); // Y 5, -3, 2
    EXPECT_EQ(g_gpu_stats.doff_cnt_this, 3u);
    gpu_vblank_tick();
    EXPECT_EQ(g_doff_min_last, -3);
    EXPECT_EQ(g_doff_max_last, 5);
    EXPECT_EQ(g_doff_cnt_last, 3u);
    // The running minimum and maximum go back to their empty markers, so the next frame's first
    // offset sets both.
    EXPECT_EQ(g_gpu_stats.doff_min_this, kGpuDrawOffsetMinNone);
    EXPECT_EQ(g_gpu_stats.doff_max_this, kGpuDrawOffsetMaxNone);
    EXPECT_EQ(g_gpu_stats.doff_cnt_this, 0u);
    gpu_vblank_tick(); // two frames without offsets leave the last one's figures
    gpu_vblank_tick();
    EXPECT_EQ(g_doff_min_last, -3);
    EXPECT_EQ(g_doff_max_last, 5);
    EXPECT_EQ(g_doff_cnt_last, 3u);
}

TEST_F(GpuTest, VblankAgesTheSplitScreenTrace)
{
    struct Step {
        uint8_t left, right;
        uint16_t w, h;
        uint8_t left_age, right_age;
    };
    // Each row is one frame's trace and the ages expected after its tick. An age of 0 means seen
    // in this frame, 255 means not seen. In the fifth row the new width sends the right age from 1
    // back to 255 instead of on to 2. A row with nothing seen has size 0 and does not count as a
    // change of size.
    const Step steps[] = {
        {1, 0, 320, 240, 0, 255},   // first size seen: ages restart
        {0, 0, 0, 0, 1, 255},       // nothing traced: the left ages
        {0, 1, 320, 240, 2, 0},
        {0, 0, 0, 0, 3, 1},
        {1, 0, 256, 240, 0, 255},   // size changed with only the left seen
        {1, 1, 256, 240, 0, 0},
    };
    EXPECT_EQ(g_gpu_stats.split_recent_left_age, 255);
    EXPECT_EQ(g_gpu_stats.split_recent_right_age, 255);
    for (const Step &s : steps) {
        // The tick consumes the trace and clears it, so it has to be filled in again for every
        // frame.
        g_gpu_stats.split_trace_this = {s.left, s.right, s.w, s.h};
        gpu_vblank_tick();
        EXPECT_EQ(g_gpu_stats.split_recent_left_age, s.left_age);
        EXPECT_EQ(g_gpu_stats.split_recent_right_age, s.right_age);
        EXPECT_EQ(g_gpu_stats.split_trace_this.left_seen, 0);
        EXPECT_EQ(g_gpu_stats.split_trace_this.display_w, 0);
    }
    EXPECT_EQ(g_gpu_stats.split_recent_display_w, 256);
    // One step below the limit: the first tick reaches 255 and the second must stay there.
    // Wrapping to 0 would make an old trace look current.
    g_gpu_stats.split_recent_left_age = 254;
    gpu_vblank_tick();
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu_stats.split_recent_left_age, 255); // 255 stays
    // A GP1 reset forgets the trace, taking the right age back to 255 and the remembered width to
    // 0.
    gp1(0x00000000);
    EXPECT_EQ(g_gpu_stats.split_recent_right_age, 255);
    EXPECT_EQ(g_gpu_stats.split_recent_display_w, 0);
}

TEST_F(GpuTest, VblankCountsDownThe24BitHold)
{
    g_gpu.d24_present_hold = 2;
    // A hold of 2 skips exactly two frames: the tick sets the skip flag while the hold is above 0
    // and then counts the hold down.
    const int32_t expected[][2] = {{1, 1}, {1, 0}, {0, 0}};
    for (const auto &e : expected) {
        gpu_vblank_tick();
        EXPECT_EQ(g_gpu.d24_present_skip, e[0]);
        // Asking for the flag does not use up the hold. The check after it would otherwise find
        // the hold one lower.
        EXPECT_EQ(gpu_depth24_present_hold_tick(), e[0]);
        EXPECT_EQ(g_gpu.d24_present_hold, e[1]);
    }
}

// The mod runtime hears of the vblank before the presenter runs.
class VblankOrderTest : public GpuTest {
protected:
    static inline std::string s_order;
    static void mod_vblank() { s_order += 'm'; }
    static void presenter() { s_order += 'p'; }

    void TearDown() override
    {
        gpu_set_vblank_callback(nullptr);
        // Puts the regular hooks back in place of the table installed by the test.
        psx_console_wire();
        GpuTest::TearDown();
    }
};

TEST_F(VblankOrderTest, TheModRuntimeBeforeThePresenter)
{
    s_order.clear();
    // All the other hooks stay null, so only the mod callback adds its letter.
    PsxHostHooks hooks = {};
    hooks.mod_on_vblank = mod_vblank;
    psx_host_hooks_install(&hooks);
    gpu_set_vblank_callback(presenter);
    gpu_vblank_tick();
    gpu_vblank_tick();
    EXPECT_EQ(s_order, "mpmp");
}

TEST_F(VblankOrderTest, TheModRuntimeCountsEveryVblank)
{
    // Compared as a difference, so ticks from earlier tests do not matter.
    const uint64_t before = g_mod_vblanks;
    gpu_vblank_tick();
    gpu_vblank_tick();
    EXPECT_EQ(g_mod_vblanks, before + 2);
}

TEST_F(GpuTest, VblankRestartsTheStatusPollCount)
{
    // Each status read counts as one poll.
    for (int i = 0; i < 10; ++i)
        stat();
    EXPECT_EQ(g_gpu_stats.gpustat_poll_count, 10);
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu_stats.gpustat_poll_count, 0);
}

// ---- GPUSTAT poll fallback ----
TEST_F(GpuTest, PollingAThousandTimesRaisesASubstituteVblankOnlyWhenSwitchedOn)
{
    struct Case {
        const char *value;
        bool fires;
    };
    // The value is read as a number: "yes" counts as 0, while "1x" counts as 1 through its leading
    // digit.
    const Case cases[] = {{nullptr, false}, {"0", false}, {"yes", false}, {"1", true}, {"1x", true}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("PSX_POLLHACK_VBLANK", c.value, 1);
        else
            unsetenv("PSX_POLLHACK_VBLANK");
        // Makes the changed variable take effect, since environment values are otherwise
        // remembered from an earlier lookup.
        psx_env_forget_all();
        gpu_vblank_tick(); // poll count 0
        const uint64_t substitutes = g_pollhack_vblank_count;
        // Taken after the tick above, which toggles the flag itself. Any further change then comes
        // from the polling.
        const int32_t line = g_gpu.lcf;
        i_stat = 0;
        for (int i = 0; i < 999; ++i)
            stat();
        EXPECT_EQ(g_pollhack_vblank_count, substitutes);
        EXPECT_EQ(g_gpu_stats.gpustat_poll_count, 999);
        // The thousandth read. The poll count restarts whether or not the switch is on, but only
        // with the switch on does the read toggle the line flag, raise the vblank interrupt and
        // count a substitute.
        const uint32_t s = stat();
        EXPECT_EQ(g_gpu_stats.gpustat_poll_count, 0) << (c.value ? c.value : "unset");
        EXPECT_EQ(g_pollhack_vblank_count - substitutes, c.fires ? 1u : 0u) << (c.value ? c.value : "unset");
        EXPECT_EQ(g_gpu.lcf, c.fires ? line ^ 1 : line);
        // The status returned by this same read already carries the new line flag.
        EXPECT_EQ(s >> 31, static_cast<uint32_t>(g_gpu.lcf));
        EXPECT_EQ(i_stat & 1u, c.fires ? 1u : 0u);
    }
    i_stat = 0;
}

// ---- The presenter at the frame period ----
class VblankTimingTest : public GpuTest {
protected:
    static inline std::vector<uint64_t> s_calls;
    static inline std::vector<uint32_t> s_istat_at_call;

    static void presenter()
    {
        // Keeps the clock and the interrupt status as they are during the call, so the tests can
        // check both the moment and what was raised before it.
        s_calls.push_back(psx_cycle_count);
        s_istat_at_call.push_back(i_stat);
    }

    // The vblank is the only device here, so no other device's deadline can split or shift the
    // time steps.
    static inline const PsxDeviceService kVblankOnly[] = {
        {"vblank", interrupts_cycles_to_vblank, nullptr, interrupts_advance_cycles},
    };
    static inline const PsxDeviceTable kTable = {interrupts_service_scheduled_events, kVblankOnly, 1};

    void SetUp() override
    {
        GpuTest::SetUp();
        // The device table goes in before the clock and the interrupt timing restart, and the
        // calls are cleared last, so each test counts cycles from 0.
        psx_devices_install(&kTable);
        psx_cycles_reset_for_boot();
        interrupts_init();
        gpu_set_vblank_callback(presenter);
        s_calls.clear();
        s_istat_at_call.clear();
    }

    void TearDown() override
    {
        gpu_set_vblank_callback(nullptr);
        psx_devices_install(nullptr);
        psx_cycles_reset_for_boot();
        interrupts_init();
        GpuTest::TearDown();
    }

    // Charges the guest clock in uneven chunks, as translated blocks would.
    static void run_until(uint64_t cycle)
    {
        // The last chunk is cut to what is left, so a run aims at the exact cycle asked for. Full
        // chunks of 7919 do not divide the frame period, so vblanks fall inside a chunk.
        while (psx_cycle_count < cycle) {
            const uint64_t left = cycle - psx_cycle_count;
            psx_advance_cycles(static_cast<uint32_t>(left < 7919 ? left : 7919));
        }
    }
};

TEST_F(VblankTimingTest, NtscPresenterRunsEvery564480Cycles)
{
    run_until(3 * 564480ull + 100);
    // The times are exact although the chunks are not aligned. The first vblank falls in the chunk
    // from 562249 to 570168, yet the presenter sees 564480, so the advance has to stop at the
    // event.
    EXPECT_EQ(s_calls, (std::vector<uint64_t>{564480, 1128960, 1693440}));
    for (uint32_t istat : s_istat_at_call)
        EXPECT_EQ(istat & (1u << PSX_IRQ_VBLANK), 1u << PSX_IRQ_VBLANK); // raised before the present
}

TEST_F(VblankTimingTest, PalPresenterRunsEvery677376Cycles)
{
    // The power-on mode has to be set before gpu_init, which takes it over.
    gpu_set_power_on_video_mode(1);
    gpu_init();
    // One cycle short of the first PAL frame, so nothing may have been presented yet.
    run_until(677376ull - 1);
    EXPECT_TRUE(s_calls.empty());
    run_until(3 * 677376ull);
    EXPECT_EQ(s_calls, (std::vector<uint64_t>{677376, 1354752, 2032128}));
}

TEST_F(VblankTimingTest, GuestSwitchToPalLengthensTheNextFrame)
{
    run_until(564480);
    ASSERT_EQ(s_calls.size(), 1u);
    // Sent right at the first vblank, so the whole next frame has the PAL length: 564480 + 677376
    // = 1241856.
    gp1(0x08000008);
    run_until(564480ull + 677376ull + 5000);
    EXPECT_EQ(s_calls, (std::vector<uint64_t>{564480, 564480ull + 677376ull}));
}

TEST_F(VblankTimingTest, DirectAdvanceRunsThePresenterAtTheFrameBoundary)
{
    // Calls the vblank device directly instead of going through the guest clock. One cycle before
    // the boundary nothing happens, and the next cycle completes the frame.
    interrupts_advance_cycles(564479);
    EXPECT_TRUE(s_calls.empty());
    interrupts_advance_cycles(1);
    EXPECT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(g_gpu.lcf, 1);
}

TEST_F(VblankTimingTest, WithoutACallbackTheVblankStillTicks)
{
    gpu_set_vblank_callback(nullptr);
    run_until(2 * 564480ull);
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(g_gpu.lcf, 0); // toggled twice
    EXPECT_EQ(i_stat & 1u, 1u);
}

// ---- Deferred present ----
class DeferredPresentTest : public GpuTest {
protected:
    static inline int s_presents = 0;
    // How many more presents the callback asks for while it is running.
    static inline int s_rearm = 0;

    static void presenter()
    {
        ++s_presents;
        if (s_rearm > 0) {
            --s_rearm;
            gpu_vblank_arm_deferred_present();
        }
        // Called from inside a flush and possibly with a new request pending. Without the guard
        // against re-entry the presenter would call itself again here.
        gpu_vblank_flush_present(); // re-entry returns at once
    }

    void SetUp() override
    {
        GpuTest::SetUp();
        s_presents = 0;
        s_rearm = 0;
        // Drops a request left from before, which a test's first flush would otherwise run and
        // count.
        gpu_vblank_clear_deferred_present();
        gpu_set_vblank_callback(presenter);
    }

    void TearDown() override
    {
        gpu_set_vblank_callback(nullptr);
        gpu_vblank_clear_deferred_present();
        GpuTest::TearDown();
    }
};

TEST_F(DeferredPresentTest, FlushRunsAnArmedPresentOnce)
{
    // With nothing armed, a flush does not call the presenter.
    gpu_vblank_flush_present();
    EXPECT_EQ(s_presents, 0);
    gpu_vblank_arm_deferred_present();
    EXPECT_TRUE(gpu_vblank_present_pending());
    gpu_vblank_flush_present();
    EXPECT_EQ(s_presents, 1);
    EXPECT_FALSE(gpu_vblank_present_pending());
    gpu_vblank_flush_present();
    EXPECT_EQ(s_presents, 1);
}

TEST_F(DeferredPresentTest, PresentRequestedDuringThePresentRunsBeforeTheFlushReturns)
{
    s_rearm = 2;
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present();
    // The armed present plus the two requested while presenting. The nested flush returns at once,
    // so it is the outer flush that goes on until no request is left.
    EXPECT_EQ(s_presents, 3);
    EXPECT_FALSE(gpu_vblank_present_pending());
}

TEST_F(DeferredPresentTest, ClearingDropsThePendingPresent)
{
    gpu_vblank_arm_deferred_present();
    gpu_vblank_clear_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_presents, 0);
}

TEST_F(DeferredPresentTest, WithoutACallbackTheFlagIsJustCleared)
{
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_arm_deferred_present();
    // The flag must go down even though there is nothing to call, or the request would stay
    // pending.
    gpu_vblank_flush_present();
    EXPECT_FALSE(gpu_vblank_present_pending());
}

TEST_F(DeferredPresentTest, TheVblankPresentsDirectlyOutsideNetplay)
{
    gpu_vblank_tick();
    EXPECT_EQ(s_presents, 1);
    // The tick called the presenter itself and left nothing for a later flush.
    EXPECT_FALSE(gpu_vblank_present_pending());
}

} // namespace
