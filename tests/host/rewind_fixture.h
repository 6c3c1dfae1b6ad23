// What the tests of the save-state menu and rewind from the host share:
// save states in the test's scratch folder and rewind on (100 snapshots,
// every fourth frame), configured as start-up does for a title, and all of
// it put back afterwards.
#pragma once
#include "scoped_env.h"
#include "scratch_files.h"
#include "core/bus/psx_memory.h"
#include "host/bindings/input_hooks.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/session/rewind_frontend.h"
#include "host/session/savestate_setup.h"
#include "menu/host_osd.h"
#include "menu/savestate_frontend.h"
#include "present/present_hooks.h"
#include "savestate/rewind.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <gtest/gtest.h>

namespace host_test {

class RewindTest : public ::testing::Test {
protected:
    test_files::ScratchDir dir;
    test_support::ScopedEnv env{"PSX_REWIND", nullptr};

    void SetUp() override
    {
        host_osd_reset();
        psx_savestate_menu_reset();
        savestate_menu_reset();
        savestate_requests_reset();
        psx_rewind_forget_settings();
        g_rewind_enabled = 1;
        g_rewind_depth = 100;
        g_rewind_interval = 4;
        StartupSession session;
        session.entry_pc = 0x80010000u;
        session.memcard_dir = dir.path();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(startup_configure_save_states(session));
        startup_configure_rewind(memory_get_bios_checksum(), session.entry_pc);
        testing::internal::GetCapturedStderr();
    }

    void TearDown() override
    {
        host_osd_reset();
        psx_rewind_shutdown();
        psx_rewind_forget_settings();
        g_rewind_enabled = g_rewind_depth = g_rewind_interval = 0;
        savestate_requests_reset();
        savestate_menu_reset();
        psx_savestate_menu_reset();
        savestate_configure("", 0, 0, nullptr, 0);
        savestate_host_hooks_install(nullptr);
        present_host_hooks_install(nullptr);
        pad_hotkey_hooks_install(nullptr);
        pad_input_hooks_install(nullptr);
    }

    static int menu_slot()
    {
        int slot = -1;
        psx_savestate_menu_get_state(nullptr, &slot, nullptr);
        return slot;
    }
};

} // namespace host_test
