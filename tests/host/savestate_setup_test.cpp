// Save states at start-up: the slot folder per BIOS kind, and the save-state
// front end, the on-screen display and the key map wired into save states
// and the OpenGL presenter.
#include "scratch_files.h"
#include "psx_bios.h"
#include "host/session/present_handoff.h"
#include "host/session/savestate_setup.h"
#include "menu/host_keymap.h"
#include "menu/host_osd.h"
#include "present/present_hooks.h"
#include "render/gl_present.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SavestateSetup : public ::testing::Test {
protected:
    test_files::ScratchDir dir;

    void SetUp() override
    {
        host_osd_reset();
        StartupSession session;
        session.entry_pc = 0x80010000u;
        session.memcard_dir = dir.path();
        startup_configure_save_states(session);
    }

    void TearDown() override
    {
        savestate_cancel_pending();
        savestate_configure("", 0, 0, nullptr, 0);
        savestate_host_hooks_install(nullptr);
        host_keymap_reset();
        host_osd_reset();
    }
};

TEST_F(SavestateSetup, StartUpPutsSlotsBesideTheMemoryCardsPerBiosKind)
{
    const char *kind = psx_bios_image.bundled ? "openbios" : "scph1001";
    EXPECT_EQ(savestate_dir(), (dir.path() / kind).string());
    uint32_t entry = 0;
    savestate_get_integrity(nullptr, &entry);
    EXPECT_EQ(entry, 0x80010000u);
}

TEST_F(SavestateSetup, ResultsAndRefusalsBecomeToasts)
{
    g_savestate_host.on_notify(0, 12, 1);
    EXPECT_STREQ(host_osd_toast(), "Quick saved");
    g_savestate_host.on_refused(1, 3, "Save states are not available yet");
    EXPECT_STREQ(host_osd_toast(), "Save states are not available yet");
    g_savestate_host.osd_push("Rewind is off in this mode", 1500);
    EXPECT_STREQ(host_osd_toast(), "Rewind is off in this mode");
}

TEST_F(SavestateSetup, TheOverlaysNameTheMenuKeysOfTheKeyMap)
{
    const auto config = dir / "config.ini";
    test_files::write_text(config, "[KeyMap]\nSaveStateMenu = Ctrl+F2\nRewind = None\n");
    host_keymap_load(config.string().c_str());
    EXPECT_STREQ(g_savestate_host.key_label(6), "Ctrl+F2");
    EXPECT_STREQ(g_savestate_host.key_label(5), "");
    host_keymap_load(nullptr);
    EXPECT_STREQ(g_savestate_host.key_label(5), "F8");
    EXPECT_EQ(g_savestate_host.key_label(13), nullptr);
}

// The OpenGL presenter draws the open save-state menu over the picture as
// its menu image, and the toasts as its message image.
TEST(SavestateMenuOverOpenGL, TheOpenMenuAndTheToastsAreItsImages)
{
    host_osd_reset();
    startup_configure_presenter();
    GlOsdImage image{};
    float slide = 0.0f;
    EXPECT_EQ(g_gl_present_hooks.osd_image(GL_OSD_MENU, &image, &slide), 0);
    EXPECT_EQ(g_gl_present_hooks.osd_needs_present(), 0);
    psx_savestate_menu_set_state(1, 0);
    EXPECT_TRUE(g_gl_present_hooks.osd_needs_present());
    ASSERT_EQ(g_gl_present_hooks.osd_image(GL_OSD_MENU, &image, &slide), 1);
    EXPECT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_EQ(g_gl_present_hooks.osd_image(GL_OSD_REWIND, &image, &slide), 0) << "rewind is closed";
    psx_savestate_menu_set_state(0, 0);
    EXPECT_EQ(g_gl_present_hooks.osd_image(GL_OSD_MESSAGE, &image, &slide), 0);
    g_present_host.osd_message("Quick saved", 0);
    ASSERT_EQ(g_gl_present_hooks.osd_image(GL_OSD_MESSAGE, &image, &slide), 1);
    EXPECT_EQ(image.width, 16 * 11 + 8);
    EXPECT_EQ(g_gl_present_hooks.osd_image(GL_OSD_VOLUME, &image, &slide), 0);
    gl_present_hooks_install(nullptr);
    present_host_hooks_install(nullptr);
    host_osd_reset();
}

} // namespace
