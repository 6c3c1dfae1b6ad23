// Rewind on the running demo, booted from its disc by the open BIOS: with a
// snapshot every frame, holding left in the opened browser steps back
// through the captured frames, and accepting one resumes the demo from it,
// replaying the very frames it had shown from there.
#include "demo.h"

#include "drive_eject.h"
#include "openbios_boot.h"
#include "scoped_env.h"
#include "core/base/psx_fnv.h"
#include "devices/cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "overlay/dirty_ram.h"
#include "savestate/event_ring.h"
#include "savestate/fntrace.h"
#include "savestate/rewind.h"
#include "savestate/savestate_hooks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t kOpenFrame = 24; // the rewind hotkey is pressed here
constexpr uint32_t kLastFrame = 34;
constexpr uint64_t kBudget = 6000000000ull;

uint32_t result(uint32_t index)
{
    return ram_word(DEMO_RESULT_ADDRESS + 4 * index);
}

// What one frame of the demo left: its result words and the screen.
struct Frame {
    std::vector<uint32_t> results;
    uint64_t screen = 0;
    bool operator==(const Frame &) const = default;
};

Frame frame_now()
{
    Frame f;
    for (uint32_t i = 0; i <= DEMO_R_CURSOR; ++i)
        f.results.push_back(result(i));
    f.screen = 0xCBF29CE484222325ull;
    for (uint32_t y = 0; y < DEMO_HEIGHT; ++y)
        for (uint32_t x = 0; x < DEMO_WIDTH; ++x) {
            const uint16_t px = gpu_vram_peek(x, y);
            f.screen = psx_fnv1a64(f.screen, &px, 2);
        }
    return f;
}

struct RewindRun {
    uint32_t last = 0;
    bool opened = false;
    int snaps_at_open = 0;
    int selected = -1;
    uint32_t resumed_at = 0; // the demo's frame count the load restored (0: none yet)
    std::map<uint32_t, Frame> before;             // frames shown before the rewind
    std::vector<std::pair<uint32_t, Frame>> after; // frames shown after it
};

RewindRun s_run;

// The rewind loop's work while the player lets go of the hotkey, holds left
// for 430 ms, lets go and presses accept: the browser opens on the newest
// snapshot and steps back one at once, one after 280 ms and one every 70 ms
// after that.
void hold_left_and_accept()
{
    ASSERT_EQ(psx_rewind_toggle(), 1);
    s_run.snaps_at_open = psx_rewind_snap_count();
    psx_rewind_nav_held(0, 0, 0, 0, 990);
    for (uint32_t ms = 1000; ms <= 1430; ms += 10)
        psx_rewind_nav_held(1, 0, 0, 0, ms);
    psx_rewind_nav_held(0, 0, 0, 0, 1440);
    psx_rewind_records(nullptr, 0, &s_run.selected);
    psx_rewind_nav_held(0, 0, 1, 0, 1450);
    EXPECT_EQ(psx_rewind_is_open(), 0) << "accepting closes the browser";
}

// Checked as guest time passes: each new frame is counted for rewind (the
// presenter's vblank) and recorded; the hotkey is pressed at its frame.
bool watch_demo()
{
    if (result(DEMO_R_IO_MARKER) != DEMO_IO_MARKER)
        return false;
    const uint32_t frames = result(DEMO_R_FRAMES);
    if (frames == s_run.last)
        return false;
    s_run.last = frames;
    psx_rewind_note_frame();
    if (s_run.resumed_at)
        s_run.after.emplace_back(frames, frame_now());
    else
        s_run.before[frames] = frame_now();
    if (!s_run.opened && frames >= kOpenFrame) {
        s_run.opened = true;
        hold_left_and_accept();
    }
    return frames >= kLastFrame;
}

uint32_t cdrom_deadline()
{
    return cdrom_cycles_to_irq(0xFFFFFFFFu);
}

uint32_t sio_deadline()
{
    return sio_cycles_to_irq(0xFFFFFFFFu);
}

const PsxDeviceService kDevices[] = {
    {"cdrom", cdrom_deadline, cdrom_cycles_to_irq, cdrom_advance},
    {"sio", sio_deadline, sio_cycles_to_irq, sio_advance},
    {"dma", dma_cycles_to_internal_event, dma_cycles_to_deliverable_irq, dma_advance},
    {"timers", boot_timers_deadline, timers_cycles_to_irq, timers_advance},
    {"vblank", interrupts_cycles_to_vblank, boot_vblank_idle, interrupts_advance_cycles},
    {"budget", boot_budget_horizon, nullptr, boot_budget_advance},
};
const PsxDeviceTable kDeviceTable = {interrupts_service_scheduled_events, kDevices,
                                     sizeof kDevices / sizeof kDevices[0]};

class DemoRewindTest : public OpenBiosBootTest {
protected:
    ExeFile demo_;
    ScopedEnv env_;

    void SetUp() override
    {
        OpenBiosBootTest::SetUp();
        if (HasFatalFailure())
            return;
        demo_ = read_exe_file(VELMORANT_DEMO_EXE);
        ASSERT_FALSE(demo_.payload.empty()) << VELMORANT_DEMO_EXE;
        env_.set("PSX_REWIND", "1").set("PSX_REWIND_INTERVAL", "1").set("PSX_REWIND_DEPTH", "50");
        psx_rewind_forget_settings();
        SavestateHostHooks hooks{};
        hooks.on_loaded = [] { s_run.resumed_at = result(DEMO_R_FRAMES); };
        savestate_host_hooks_install(&hooks);
    }

    void TearDown() override
    {
        psx_rewind_shutdown();
        psx_rewind_forget_settings();
        savestate_host_hooks_install(nullptr);
        psx_devices_install(nullptr);
        memcard_init_slots(nullptr, nullptr);
        sio_init();
        test_support::eject_cdrom();
        fntrace_set_game_range(0, 0);
        OpenBiosBootTest::TearDown();
    }

    void boot_demo()
    {
        memory_init(VELMORANT_OPENBIOS_IMAGE);
        psx_cpu_init_state(&cpu);
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        psx_irq_delivery_reset();
        dirty_ram_reset_for_boot();
        dma_init();
        mdec_init();
        spu_init();
        gr_install(nullptr, GR_SOFTWARE);
        gpu_set_power_on_video_mode(0);
        gpu_init();
        memcard_init_slots(nullptr, nullptr);
        sio_init();
        psx_devices_install(&kDeviceTable);
        cdrom_init(VELMORANT_DEMO_CUE);
        register_program_text(demo_.load, demo_.payload);
        psx_devices_install(&kDeviceTable);
        cdrom_init(VELMORANT_DEMO_CUE);
        fntrace_set_game_range(demo_.entry, 0);
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_rewind_configure(memory_get_bios_checksum(), demo_.entry), 1);
        testing::internal::GetCapturedStderr();
        s_run = RewindRun{};
        boot_run().stop_when = watch_demo;
        run_from_reset(kBudget);
        ASSERT_TRUE(boot_run().stopped) << tty_text();
    }
};

TEST_F(DemoRewindTest, HoldingLeftStepsBackAndTheDemoResumesFromTheChosenFrame)
{
    boot_demo();
    ASSERT_TRUE(s_run.opened);
    EXPECT_GE(s_run.snaps_at_open, 20) << "a snapshot every frame";
    EXPECT_EQ(s_run.selected, s_run.snaps_at_open - 1 - 4) << "four steps back from the newest";
    ASSERT_GT(s_run.resumed_at, 0u) << "the chosen snapshot was loaded";
    EXPECT_LT(s_run.resumed_at, kOpenFrame);
    EXPECT_GE(s_run.resumed_at + 6, kOpenFrame) << "a few frames back, not the boot";
    // The newer snapshots were dropped and capturing went on: one more for
    // every frame shown since but the last, at which the run stopped.
    EXPECT_EQ(psx_rewind_snap_count(), s_run.selected + static_cast<int>(s_run.after.size()));
    ASSERT_FALSE(s_run.after.empty());
    EXPECT_EQ(s_run.after.front().first, s_run.resumed_at) << "the restored frame is the first seen";
    size_t replayed = 0;
    for (const auto &[frames, frame] : s_run.after) {
        const auto it = s_run.before.find(frames);
        if (it == s_run.before.end())
            continue;
        SCOPED_TRACE("frame " + std::to_string(frames));
        EXPECT_EQ(frame.results, it->second.results);
        EXPECT_EQ(frame.screen, it->second.screen);
        ++replayed;
    }
    EXPECT_GE(replayed, 4u) << "the frames between the snapshot and the rewind were shown again";
}

// The devices' interrupt and scheduling events of the booted demo land in
// the device event ring.
TEST_F(DemoRewindTest, TheBootedDemoFillsTheDeviceEventRing)
{
    event_ring_clear();
    boot_demo();
    EXPECT_GT(event_ring_total(), 100u);
    std::vector<char> buffer(4000 * 256 + 512);
    const std::string json(buffer.data(), static_cast<size_t>(event_ring_dump_json(buffer.data(), buffer.size(), 4000)));
    for (const char *kind : {"\"IRQ_DELIVER\"", "\"ISTAT_RAISE\"", "\"DMA_KICK\"", "\"ENQ\"", "\"DEQ\""})
        EXPECT_NE(json.find(kind), std::string::npos) << kind;
}

} // namespace
