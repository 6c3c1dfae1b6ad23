// The disc tray and the fallback disc menu over a real drive with a roster
// of small cooked images: refusals as result codes, the host hook and the
// rewind history only on a change, the automatic switch tried once per
// request, the 32-event log, and the menu's open, select and insert.
#include "bus_fixture.h"
#include "drive_eject.h"

#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "devices/cdrom/cdrom.h"
#include "devices/cdrom/cdrom_diag.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"
#include "psx_cpu.h"
#include "savestate/rewind.h"

#include <string>
#include <vector>

namespace {

// One call of the tray's host hook as the recorder below saw it, so a test can check both that the
// host was told and which image it was given.
struct HookCall {
    int disc;
    std::string path;
};
std::vector<HookCall> s_hook_calls;
bool s_netplay = false;

// The std::string constructor may not be given null, so a null path is stored as an empty string.
// The user pointer is unused because the records live in a file-level vector.
void record_hook(void *, int disc, const char *path)
{
    s_hook_calls.push_back({disc, path ? path : ""});
}

// Starts a test with disc 1 in the drive, no roster, an empty hook record and netplay off. Tests
// that need a second disc call two_discs() themselves, which is why some cases can check the
// answers given without a roster.
class DiscTray : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        dma_init();
        cdrom_counters_reset();
        disc1_ = test_support::write_file("tray_disc1.iso", std::vector<uint8_t>(2048 * 20, 0)).string();
        disc2_ = test_support::write_file("tray_disc2.iso", std::vector<uint8_t>(2048 * 20, 0)).string();
        cdrom_init(disc1_.c_str());
        // These two outlive the fixture object, so they are cleared here; otherwise a test would
        // see the hook calls or the netplay flag of the one before it.
        s_hook_calls.clear();
        s_netplay = false;
        PsxHostHooks h{};
        // The lambda reads s_netplay when it is called, so a test can turn netplay on and off
        // after the hooks are installed.
        h.netplay_active = [] { return s_netplay ? 1 : 0; };
        psx_host_hooks_install(&h);
        psx_disc_tray_reset();
        psx_disc_tray_set_host_hook(record_hook, nullptr);
    }

    void TearDown() override
    {
        // Everything set here is process-wide state, so it is undone by hand: hook, tray log,
        // roster, menu and drive. Otherwise the next test would start with this one's discs.
        psx_disc_tray_set_host_hook(nullptr, nullptr);
        psx_disc_tray_reset();
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_runtime_menu_init();
        psx_host_hooks_install(nullptr);
        test_support::eject_cdrom();
        psx_cycles_reset_for_boot();
        BusTest::TearDown();
    }

    // Sets up a roster of two with disc 1 as the current one. The menu is initialised again after
    // the roster, since it was last set up for the roster before. Passing a path that does not
    // exist as the second disc gives the tests their open failure.
    void two_discs(const std::string &second)
    {
        const char *paths[] = {disc1_.c_str(), second.c_str()};
        cdrom_disc_roster_set(paths, 2, 1);
        psx_runtime_menu_init();
    }

    // The log is a ring, and the returned total counts past its capacity, so the newest entry sits
    // at (total - 1) % 32. With a total of 1 that is slot 0, with 33 it is slot 0 again. Call it
    // only after at least one request.
    static PsxDiscTrayEvent last_event()
    {
        const PsxDiscTrayEvent *log = nullptr;
        const uint64_t total = psx_disc_tray_log(&log);
        EXPECT_GT(total, 0u);
        return log[(total - 1) % PSX_DISC_TRAY_LOG_CAPACITY];
    }

    std::string disc1_, disc2_;
};

// Refused requests are logged like successful ones, so every case can be checked through its
// event. On a refusal "to" equals "from", and the hook runs only in the case that really goes from
// disc 1 to disc 2.
TEST_F(DiscTray, RequestsAndTheirResults)
{
    struct Case {
        const char *name;
        bool roster, netplay;
        int disc, origin;
        int result, from, to;
        size_t hook_calls;
    };
    const Case cases[] = {
        {"reinsert on a single disc", false, false, 0, PSX_DISC_TRAY_HOTKEY_REINSERT, PSX_DISC_TRAY_OK, 0, 0, 0},
        {"a disc number without a roster", false, false, 2, PSX_DISC_TRAY_MENU, PSX_DISC_TRAY_NO_ROSTER, 0, 0, 0},
        {"the mounted disc again", true, false, 1, PSX_DISC_TRAY_MENU, PSX_DISC_TRAY_OK, 1, 1, 0},
        {"the other disc", true, false, 2, PSX_DISC_TRAY_MENU, PSX_DISC_TRAY_OK, 1, 2, 1},
        {"above the disc count", true, false, 3, PSX_DISC_TRAY_DEBUG_SELECT, PSX_DISC_TRAY_OUT_OF_RANGE, 1, 1, 0},
        {"below zero", true, false, -1, PSX_DISC_TRAY_DEBUG_SELECT, PSX_DISC_TRAY_OUT_OF_RANGE, 1, 1, 0},
        {"during netplay", true, true, 2, PSX_DISC_TRAY_MENU, PSX_DISC_TRAY_NETPLAY, 1, 1, 0},
        {"reinsert during netplay", false, true, 0, PSX_DISC_TRAY_HOTKEY_REINSERT, PSX_DISC_TRAY_NETPLAY, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the roster first makes the cases independent. The fourth case ends on disc 2,
        // yet the fifth expects to start from 1, which holds because two_discs() names disc 1 as
        // current again.
        cdrom_disc_roster_set(nullptr, 0, 0);
        if (c.roster)
            two_discs(disc2_);
        s_netplay = c.netplay;
        s_hook_calls.clear();
        EXPECT_EQ(psx_disc_tray_cycle(c.disc, c.origin), c.result);
        const PsxDiscTrayEvent e = last_event();
        EXPECT_EQ(e.origin, c.origin);
        EXPECT_EQ(e.requested, c.disc);
        EXPECT_EQ(e.from, c.from);
        EXPECT_EQ(e.to, c.to);
        EXPECT_EQ(e.result, c.result);
        // Rewind is not configured in this test, so even the real disc change has no snapshots to
        // drop.
        EXPECT_EQ(e.rewind_dropped, 0);
        // An ASSERT, because the path check below indexes the first call and must not run on an
        // empty vector.
        ASSERT_EQ(s_hook_calls.size(), c.hook_calls);
        if (c.hook_calls) {
            EXPECT_EQ(s_hook_calls[0].path, disc2_);
        }
    }
    EXPECT_STREQ(psx_disc_tray_origin_name(last_event().origin), "hotkey_reinsert");
}

// A change of medium drops the rewind history (its snapshots hold the old
// disc); asking for the disc that is mounted keeps it.
TEST_F(DiscTray, TheRewindHistoryGoesOnlyWhenTheMediumChanges)
{
    const std::string missing = test_support::temp_path("tray_missing.iso").string();
    const struct {
        const char *name;
        std::string second;
        int disc, result;
        bool dropped;
    } cases[] = {
        {"the mounted disc", disc2_, 1, PSX_DISC_TRAY_OK, false},
        {"the other disc", disc2_, 2, PSX_DISC_TRAY_OK, true},
        {"a disc that does not open", missing, 2, PSX_DISC_TRAY_OPEN_FAILED, true},
    };
    // The rest of the machine a snapshot holds.
    gr_install(nullptr, GR_SOFTWARE);
    gpu_init();
    spu_init();
    sio_init();
    mdec_init();
    psx_rewind_set_enabled(1);
    // An interval of one lets the three frames run per case leave snapshots, and the depth of ten
    // leaves room for more than one case's worth.
    psx_rewind_set_interval(1);
    psx_rewind_set_depth(10);
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_rewind_configure(0x1234u, 0x80010000u), 1);
    testing::internal::GetCapturedStderr();
    CPUState cpu{};
    cpu.pc = 0x80010040u;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts disc 1 back in the drive, since the second case leaves disc 2 there and the third
        // must again start from disc 1.
        cdrom_init(disc1_.c_str());
        two_discs(c.second);
        for (int frame = 0; frame < 3; ++frame) {
            psx_rewind_note_frame();
            psx_rewind_poll(&cpu, cpu.pc);
        }
        // Read before the request and compared afterwards, not assumed to be three: the first case
        // keeps its snapshots, so a later case may start with some already held.
        const int history = psx_rewind_snap_count();
        ASSERT_GT(history, 0) << "real snapshots to lose";
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_disc_tray_cycle(c.disc, PSX_DISC_TRAY_MENU), c.result);
        testing::internal::GetCapturedStderr();
        // The event reports how many snapshots went, not just that some did. A failed open also
        // costs the history, although the request leaves disc 1 as the mounted disc.
        EXPECT_EQ(last_event().rewind_dropped, c.dropped ? history : 0);
        EXPECT_EQ(psx_rewind_snap_count(), c.dropped ? 0 : history);
    }
    // The rewind settings and buffers are global, so they are released here and not left to later
    // tests.
    psx_rewind_shutdown();
    psx_rewind_forget_settings();
}

TEST_F(DiscTray, AMissingImageFailsToOpenAndLeavesTheDiscMounted)
{
    two_discs(test_support::temp_path("tray_missing.iso").string());
    EXPECT_EQ(psx_disc_tray_cycle(2, PSX_DISC_TRAY_MENU), PSX_DISC_TRAY_OPEN_FAILED);
    // The event's target is where the tray ended up, not what was asked for: disc 2 was requested,
    // 1 is logged.
    EXPECT_EQ(last_event().to, 1);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);
    EXPECT_TRUE(s_hook_calls.empty());
}

// The caller may poll repeatedly with the same request. A result code means the tray tried it, and
// -1 means nothing was tried, so a missing image does not fill the log with failures.
TEST_F(DiscTray, AnAutomaticRequestIsTriedOnceUntilItChanges)
{
    two_discs(test_support::temp_path("tray_missing.iso").string());
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), PSX_DISC_TRAY_OPEN_FAILED);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1);
    // Three polls but one event. Passing null asks for the total alone.
    EXPECT_EQ(psx_disc_tray_log(nullptr), 1u);
    EXPECT_EQ(psx_disc_tray_auto_poll(0, 1), -1); // the request went away
    // The poll with 0 made the tray forget its failed attempt, so the same disc number is tried
    // afresh and fails a second time.
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), PSX_DISC_TRAY_OPEN_FAILED);
    EXPECT_STREQ(psx_disc_tray_origin_name(last_event().origin), "auto");
    EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), -1); // the mounted disc
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 0), -1); // not allowed now
}

TEST_F(DiscTray, TheLogKeepsTheLast32AndCountsOn)
{
    // Runs 33 requests, one more than fits. Even steps reinsert and odd steps ask for disc 5,
    // which is refused without a roster, so neighbouring slots hold different results.
    for (int i = 0; i < static_cast<int>(PSX_DISC_TRAY_LOG_CAPACITY) + 1; ++i)
        psx_disc_tray_cycle(i % 2 ? 5 : 0, PSX_DISC_TRAY_DEBUG_REINSERT);
    const PsxDiscTrayEvent *log = nullptr;
    EXPECT_EQ(psx_disc_tray_log(&log), 33u);
    // Sequence numbers start at 0, so the 33rd event has number 32 and overwrites slot 32 % 32 =
    // 0. Slot 1 still holds event 1, the first refusal.
    EXPECT_EQ(log[0].seq, 32u);
    EXPECT_EQ(log[1].seq, 1u);
    EXPECT_EQ(log[1].result, PSX_DISC_TRAY_NO_ROSTER);
}

TEST_F(DiscTray, Names)
{
    // The names are matched to the numeric codes, so reordering the constants breaks this. The
    // last entry lies one past the known codes and shows the fallback name; for origins, 0 gives
    // that name too.
    const char *results[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed", "unknown"};
    for (uint32_t code = 0; code < 6; ++code)
        EXPECT_STREQ(psx_disc_tray_result_name(code), results[code]);
    const char *origins[] = {"unknown", "menu", "hotkey_reinsert", "debug_select", "debug_reinsert",
                             "debug_menu", "auto", "unknown"};
    for (uint32_t code = 0; code < 8; ++code)
        EXPECT_STREQ(psx_disc_tray_origin_name(code), origins[code]);
}

// ---- The fallback disc menu ----

TEST_F(DiscTray, TheMenuExistsOnlyForARosterAndWhileEnabled)
{
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    // With no menu open the call returns 0 and leaves the caller's pixel pointer as it was, so a
    // renderer has to check the result before using it.
    EXPECT_EQ(psx_runtime_menu_overlay_image(&pixels, &w, &h), 0);
    EXPECT_EQ(pixels, nullptr);
    two_discs(disc2_);
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    psx_runtime_menu_set_fallback_enabled(1);
    s_netplay = true;
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    s_netplay = false;
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // On opening, the selection starts at the mounted disc, not at a remembered choice.
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
    ASSERT_EQ(psx_runtime_menu_overlay_image(&pixels, &w, &h), 1);
    EXPECT_EQ(w, RUNTIME_MENU_IMAGE_W);
    EXPECT_EQ(h, RUNTIME_MENU_IMAGE_H);
    // Alpha is the top byte of a pixel, so 0xFF there means fully opaque.
    EXPECT_EQ(pixels[0] >> 24, 0xFFu) << "an opaque panel over the game";
    // Turning the fallback off also closes a menu that is already open.
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
}

TEST_F(DiscTray, SelectingAboveTheDiscCountIsRefused)
{
    two_discs(disc2_);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_EQ(psx_runtime_menu_select_disc(3), 0);
    // Disc numbers start at 1, so 0 is refused like 3 is with a roster of two, and a refused
    // number leaves the selection unchanged.
    EXPECT_EQ(psx_runtime_menu_select_disc(0), 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
    EXPECT_EQ(psx_runtime_menu_select_disc(2), 1);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
}

TEST_F(DiscTray, NavigatingToInsertChangesTheDiscAndCloses)
{
    two_discs(disc2_);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // The order matters: the last Accept has to land on insert with disc 2 selected, or the menu
    // would stay open and the tray would stay on disc 1.
    for (uint32_t code : {RUNTIME_MENU_IN_ACCEPT, RUNTIME_MENU_IN_RIGHT, RUNTIME_MENU_IN_DOWN, RUNTIME_MENU_IN_ACCEPT})
        psx_runtime_menu_input(code, 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
    ASSERT_EQ(s_hook_calls.size(), 1u);
    EXPECT_EQ(s_hook_calls[0].disc, 2);
    EXPECT_STREQ(psx_disc_tray_origin_name(last_event().origin), "menu");
}

TEST_F(DiscTray, AFailedInsertKeepsTheMenuOpenWithItsReason)
{
    two_discs(test_support::temp_path("tray_missing.iso").string());
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // Selecting only checks the number against the roster. The missing image comes to light when
    // insert asks the tray to open it.
    ASSERT_EQ(psx_runtime_menu_select_disc(2), 1);
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_status(), "Could not open that disc. Check its image files and try again.");
    psx_runtime_menu_input(RUNTIME_MENU_IN_BACK, 0); // section list
    psx_runtime_menu_input(RUNTIME_MENU_IN_BACK, 0); // closed
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_runtime_menu_insert(), 0); // closed: nothing is tried
    // Still the one event from the failed insert: the call on the closed menu did not reach the
    // tray.
    EXPECT_EQ(psx_disc_tray_log(nullptr), 1u);
}

} // namespace
