// The host's side of save states: start-up's configuration, the toasts of
// results and refusals, and the quick-slot keys.
#include "scratch_files.h"
#include "psx_bios.h"
#include "host/bindings/keybinds.h"
#include "host/session/present_handoff.h"
#include "host/session/savestate_frontend.h"
#include "present/present_hooks.h"
#include "render/gl_present.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The hook that fills this list is a lambda without captures, so the list lives at namespace scope
// rather than in the fixture. It therefore outlives each test and has to be emptied in SetUp.
std::vector<std::string> s_toasts;
constexpr int kSelect = 15; // the input row of Select

class SavestateFrontend : public ::testing::Test {
protected:
    test_files::ScratchDir dir;

    void SetUp() override
    {
        s_toasts.clear();
        PresentHostHooks h{};
        // The second argument is dropped, so these tests pin the wording and order of toasts only.
        h.osd_message = [](const char *text, int) { s_toasts.push_back(text); };
        present_host_hooks_install(&h);
        StartupSession session;
        // The entry address and the folder given here are the two values the first test reads back
        // from the save-state module.
        session.entry_pc = 0x80010000u;
        session.memcard_dir = dir.path();
        startup_configure_save_states(session);
    }

    void TearDown() override
    {
        // The F5 test can stop on a failure with a request still queued, so the queue is emptied
        // before the configuration is blanked and the hook tables are taken out.
        savestate_cancel_pending();
        savestate_configure("", 0, 0, nullptr, 0);
        savestate_host_hooks_install(nullptr);
        present_host_hooks_install(nullptr);
    }

    static SDL_KeyboardEvent key(SDL_Keycode sym, Uint16 mod)
    {
        // Value initialisation leaves the remaining fields zero, so the handler gets a plain key
        // press that differs only in key and modifiers.
        SDL_KeyboardEvent e{};
        e.type = SDL_KEYDOWN;
        e.keysym.sym = sym;
        e.keysym.mod = mod;
        return e;
    }
};

TEST_F(SavestateFrontend, StartUpPutsSlotsBesideTheMemoryCardsPerBiosKind)
{
    const char *kind = psx_bios_image.bundled ? "openbios" : "scph1001";
    EXPECT_EQ(savestate_dir(), (dir.path() / kind).string());
    uint32_t entry = 0;
    // The first output is not wanted and is passed as null; the entry address alone is compared.
    savestate_get_integrity(nullptr, &entry);
    EXPECT_EQ(entry, 0x80010000u);
}

TEST_F(SavestateFrontend, ResultsAndRefusalsAreToasted)
{
    // The first three fields are passed to on_notify in this order; text is the toast they must
    // give.
    struct Case {
        int is_load, slot, ok;
        const char *text;
    };
    // Slot 12 is the quick slot and gets wording without a number, while 0, 4 and 11 are named by
    // number. For example, {1, 4, 0} gives "Load failed slot 4".
    const Case cases[] = {
        {0, 12, 1, "Quick saved"},        {0, 12, 0, "Quick save failed"}, {1, 12, 1, "Quick loaded"},
        {1, 12, 0, "Quick load failed"},  {0, 0, 1, "Saved slot 0"},       {0, 11, 0, "Save failed slot 11"},
        {1, 4, 1, "Loaded slot 4"},       {1, 4, 0, "Load failed slot 4"},
    };
    for (const Case &k : cases)
        g_savestate_host.on_notify(k.is_load, k.slot, k.ok);
    // A refusal's text is shown exactly as passed: slot 3 and the save/load flag leave no trace in
    // it.
    g_savestate_host.on_refused(0, 3, "Save states are unavailable in this game mode");
    std::vector<std::string> want;
    for (const Case &k : cases)
        want.push_back(k.text);
    want.push_back("Save states are unavailable in this game mode");
    EXPECT_EQ(s_toasts, want);
}

TEST_F(SavestateFrontend, AFailureIsToastedWithItsReason)
{
    // on_failed raises no toast itself. It keeps the reason for the next on_notify, which appends
    // it after a colon, so the five calls here give three toasts.
    g_savestate_host.on_failed(1, 12, "section spu: values the machine cannot hold");
    g_savestate_host.on_notify(1, 12, 0);
    g_savestate_host.on_failed(0, 3, "disk error: No space left on device");
    g_savestate_host.on_notify(0, 3, 0);
    g_savestate_host.on_notify(0, 3, 0); // the reason belongs to one result only
    EXPECT_EQ(s_toasts, (std::vector<std::string>{"Quick load failed: section spu: values the machine cannot hold",
                                                  "Save failed slot 3: disk error: No space left on device",
                                                  "Save failed slot 3"}));
}

TEST_F(SavestateFrontend, LoadingAnEmptySlotIsRefusedWithoutARequest)
{
    testing::internal::CaptureStderr();
    // A second argument of 0 asks for a load, and a result of 0 means the request was turned down.
    // The scratch folder holds no slots, so both loads are refused at once.
    EXPECT_EQ(savestate_submit_slot(12, 0), 0);
    EXPECT_EQ(savestate_submit_slot(0, 0), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(s_toasts, (std::vector<std::string>{"No quick save exists", "Slot 0 is empty"}));
    EXPECT_EQ(err, "savestate: LOAD FAILED slot 12: missing (No quick save exists)\n"
                   "savestate: LOAD FAILED slot 0: missing (Slot 0 is empty)\n");
}

TEST_F(SavestateFrontend, F5SavesTheQuickSlotAndShiftF5LoadsIt)
{
    // F6 shows that another function key leaves the queue alone, so the request found after F5
    // comes from F5.
    savestate_frontend_key(key(SDLK_F6, 0));
    EXPECT_EQ(savestate_pending(), 0);
    savestate_frontend_key(key(SDLK_F5, 0));
    savestate_status st{};
    savestate_get_status(&st);
    EXPECT_EQ(st.pending, 1);
    EXPECT_EQ(st.last_op, 0u);
    EXPECT_EQ(st.last_slot, 12);
    // Without this the save would still be pending and would hide whether Shift+F5 queued
    // anything.
    savestate_cancel_pending();
    // The earlier save was cancelled before it wrote a file, so the load finds the quick slot
    // empty: one toast and no request.
    savestate_frontend_key(key(SDLK_F5, KMOD_LSHIFT));
    EXPECT_EQ(s_toasts, std::vector<std::string>{"No quick save exists"});
    EXPECT_EQ(savestate_pending(), 0);

    // Right Shift is Select by default: held with F5 it saves; Left Shift,
    // or a Right Shift no input is bound to, loads.
    savestate_frontend_key(key(SDLK_F5, KMOD_RSHIFT));
    savestate_get_status(&st);
    EXPECT_EQ(st.pending, 1);
    EXPECT_EQ(st.last_op, 0u);
    savestate_cancel_pending();
    // The binding is process-wide and TearDown does not touch it, so the old key is kept and put
    // back after the press.
    const int select = psx_keybinds_get_button(1, kSelect);
    psx_keybinds_set_button(1, kSelect, SDL_SCANCODE_BACKSPACE);
    savestate_frontend_key(key(SDLK_F5, KMOD_RSHIFT));
    psx_keybinds_set_button(1, kSelect, select);
    // One toast comes from Left Shift and one from the unbound Right Shift; the Right Shift press
    // that saved added none.
    EXPECT_EQ(s_toasts, (std::vector<std::string>{"No quick save exists", "No quick save exists"}));
    savestate_set_title_blocked(1);
    // A save is used because a load of this empty slot would be refused anyway, block or no block.
    EXPECT_EQ(savestate_submit_slot(12, 1), 0);
    savestate_set_title_blocked(0);
    EXPECT_EQ(s_toasts.back(), "Save states are unavailable in this game mode");
}

// The OpenGL presenter draws the open save-state menu over the picture as
// its menu image, and nothing while the menu is closed.
TEST(SavestateMenuOverOpenGL, TheOpenMenuIsTheMenuImage)
{
    // This test has no fixture, so it installs the presenter's hooks itself and takes them out at
    // the end.
    startup_configure_presenter();
    GlOsdImage image{};
    float slide = 0.0f;
    EXPECT_EQ(g_gl_present_hooks.osd_image(GL_OSD_MENU, &image, &slide), 0);
    psx_savestate_menu_set_state(1, 0);
    EXPECT_TRUE(g_gl_present_hooks.osd_needs_present());
    ASSERT_EQ(g_gl_present_hooks.osd_image(GL_OSD_MENU, &image, &slide), 1);
    EXPECT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_EQ(g_gl_present_hooks.osd_image(GL_OSD_REWIND, &image, &slide), 0) << "rewind is closed";
    // The menu's open state is global too, so it is closed before the hooks go.
    psx_savestate_menu_set_state(0, 0);
    gl_present_hooks_install(nullptr);
    present_host_hooks_install(nullptr);
}

} // namespace
