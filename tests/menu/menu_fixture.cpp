// The menu layer's shared test fixture.
#include "menu_fixture.h"

#include "menu/host_keymap.h"
#include "menu/host_osd.h"
#include "menu/host_volume.h"
#include "menu/menu_hooks.h"
#include "menu/savestate_frontend.h"
#include "menu/video_telemetry.h"
#include "present/fast_forward.h"
#include "present/fps_readout.h"
#include "present/present_hooks.h"

namespace menu_test {

uint32_t &clock_ms()
{
    // Handed out by reference, so a test moves time by assigning to clock_ms().
    static uint32_t now = 0;
    return now;
}

namespace {

void reset_all()
{
    menu_services_install(nullptr);
    MenuServices h{};
    h.ticks_ms = [] { return clock_ms(); };
    menu_services_install(&h);
    clock_ms() = 1000;
    present_host_hooks_install(nullptr);
    host_osd_reset();
    host_keymap_reset();
    host_volume_set(100);
    psx_video_telemetry_reset();
    savestate_menu_reset();
    savestate_input_guard_reset();
    fps_readout_reset();
    g_manual_turbo_latched = 0;
}

} // namespace

void MenuTest::SetUp()
{
    reset_all();
    // The reset leaves the map without bindings; a null path fills in the defaults.
    host_keymap_load(nullptr);
}

void MenuTest::TearDown()
{
    reset_all();
    // Must follow reset_all(), which installs the hand-moved clock again.
    menu_services_install(nullptr);
}

std::string MenuTest::config(const std::string &text)
{
    // The name is fixed, so a second call replaces the first file.
    const auto path = dir_ / "config.ini";
    test_files::write_text(path, text);
    return path.string();
}

} // namespace menu_test
