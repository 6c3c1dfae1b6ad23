// Save states at start-up: the slot folder per BIOS kind, and the save-state
// front end, the on-screen display and the key map wired into save states
// and the OpenGL presenter; the parity and device traces armed from the
// environment.
#include "scoped_env.h"
#include "scratch_files.h"
#include "psx_bios.h"
#include "host/session/present_handoff.h"
#include "host/session/savestate_setup.h"
#include "menu/host_keymap.h"
#include "menu/host_osd.h"
#include "present/present_hooks.h"
#include "render/gl_present.h"
#include "savestate/event_ring.h"
#include "savestate/parity_trace.h"
#include "savestate/parity_trace_record.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SavestateSetup : public ::testing::Test {
protected:
    test_files::ScratchDir dir;

    void SetUp() override
    {
        // The display keeps its toast between tests, so each one starts and ends with a reset.
        host_osd_reset();
        StartupSession session;
        session.entry_pc = 0x80010000u;
        session.memcard_dir = dir.path();
        // Start-up also wires the save-state hook table here, which is why the tests can call
        // g_savestate_host directly without installing fakes.
        startup_configure_save_states(session);
    }

    void TearDown() override
    {
        savestate_cancel_pending();
        savestate_configure("", 0, 0, nullptr, 0);
        savestate_host_hooks_install(nullptr);
        // The key-map test loads bindings from a file; this keeps them from reaching later tests
        // even if it stops halfway.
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

// A title's slots are in a folder of its own inside the BIOS kind's.
TEST_F(SavestateSetup, ATitlesSlotsAreInAFolderOfItsOwn)
{
    // SetUp has already configured the same session without a title. This second call replaces
    // that folder with the deeper one.
    StartupSession session;
    session.entry_pc = 0x80010000u;
    session.memcard_dir = dir.path();
    session.title_id = "VLMT_000.02";
    startup_configure_save_states(session);
    const char *kind = psx_bios_image.bundled ? "openbios" : "scph1001";
    EXPECT_EQ(savestate_dir(), (dir.path() / kind / "VLMT_000.02").string());
}

TEST_F(SavestateSetup, ResultsAndRefusalsBecomeToasts)
{
    // host_osd_toast returns the toast now showing, so each call below must replace the text of
    // the one before it.
    g_savestate_host.on_notify(0, 12, 1);
    EXPECT_STREQ(host_osd_toast(), "Quick saved");
    g_savestate_host.on_refused(1, 3, "Save states are not available yet");
    EXPECT_STREQ(host_osd_toast(), "Save states are not available yet");
    // Text pushed through osd_push lands in the same toast as results and refusals.
    g_savestate_host.osd_push("Rewind is off in this mode", 1500);
    EXPECT_STREQ(host_osd_toast(), "Rewind is off in this mode");
}

TEST_F(SavestateSetup, TheOverlaysNameTheMenuKeysOfTheKeyMap)
{
    const auto config = dir / "config.ini";
    // One key gets a binding with a modifier and the other is unbound with None, so both kinds of
    // label can be read back.
    test_files::write_text(config, "[KeyMap]\nSaveStateMenu = Ctrl+F2\nRewind = None\n");
    host_keymap_load(config.string().c_str());
    // Label 6 follows the SaveStateMenu line of the file and label 5 the Rewind line.
    EXPECT_STREQ(g_savestate_host.key_label(6), "Ctrl+F2");
    // An unbound key has an empty label, whereas an index without a key gives null, as with 13
    // below. Callers have to tell the two apart.
    EXPECT_STREQ(g_savestate_host.key_label(5), "");
    // A null path brings the default keys back, so label 5 goes from empty to F8.
    host_keymap_load(nullptr);
    EXPECT_STREQ(g_savestate_host.key_label(5), "F8");
    EXPECT_EQ(g_savestate_host.key_label(13), nullptr);
}

// The OpenGL presenter draws the open save-state menu over the picture as
// its menu image, and the toasts as its message image.
TEST(SavestateMenuOverOpenGL, TheOpenMenuAndTheToastsAreItsImages)
{
    // A toast left showing would make osd_needs_present and the message image answer 1 before the
    // test has raised one.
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
    // The message image is still absent after the menu was open, so the 1 below is owed to the
    // toast alone.
    EXPECT_EQ(g_gl_present_hooks.osd_image(GL_OSD_MESSAGE, &image, &slide), 0);
    g_present_host.osd_message("Quick saved", 0);
    ASSERT_EQ(g_gl_present_hooks.osd_image(GL_OSD_MESSAGE, &image, &slide), 1);
    // The image is as wide as its text: "Quick saved" has 11 characters, so 16 * 11 + 8 = 184.
    // Changing the toast's wording changes this number.
    EXPECT_EQ(image.width, 16 * 11 + 8);
    EXPECT_EQ(g_gl_present_hooks.osd_image(GL_OSD_VOLUME, &image, &slide), 0);
    gl_present_hooks_install(nullptr);
    present_host_hooks_install(nullptr);
    host_osd_reset();
}

// A guest whose kernel word names the thread record `current` and whose
// other words hold their own addresses, so a record shows the watches.
uint32_t g_current = 0;
// The recorder reaches the thread record in two steps: address 0x108 yields 0x1000, and 0x1000
// yields g_current. Other addresses return themselves, so a recorded value tells which address was
// read. A watch in the cases must therefore not be 0x108 or 0x1000.
uint32_t read_self(CPUState *, uint32_t address)
{
    if (address == 0x108u)
        return 0x1000u;
    return address == 0x1000u ? g_current : address;
}

// Arming, configuration and recorded entries are global and outlast a case, so the test calls this
// before each case and once after the last.
void disarm_traces()
{
    parity_trace_arm(0);
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
    parity_trace_reset();
    device_trace_arm(0);
    device_trace_reset();
}

// Each environment's traces: the parity trace records only on its thread,
// shows its watches and its EPC offset, and freezes at its trigger.
TEST(TracesAtStartUp, TheEnvironmentArmsTheParityAndDeviceTraces)
{
    // env is the input and the rest is what start-up must make of it. tcb and trigger also drive
    // the records fed in below, and out doubles as the label of a failed check.
    struct Case {
        std::vector<std::pair<const char *, const char *>> env;
        bool parity, device;
        uint32_t tcb, trigger;
        std::vector<uint32_t> watches;
        const char *out;
    };
    // The watches used when PSX_PARITY_WATCH is not set.
    const std::vector<uint32_t> defaults = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                            0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    // "0" leaves the parity trace off, while "1" and "yes" arm it and the device trace with it. An
    // empty PSX_PARITY_TCB counts as unset. In the long watch list the empty entry is skipped, 010
    // is octal 8, and the seventh number, 7, is dropped because six is the limit. The trigger 4096
    // is printed as 0x00001000.
    const std::vector<Case> cases = {
        {{}, false, false, 0, 0, {}, ""},
        {{{"PSX_PARITY_TRACE", "0"}}, false, false, 0, 0, {}, ""},
        {{{"PSX_DEVTRACE", "1"}}, false, true, 0, 0, {}, "velmorant: device-event trace ARMED\n"},
        {{{"PSX_PARITY_TRACE", "1"}},
         true,
         true,
         0xA000E35Cu,
         0x800CD3F8u,
         defaults,
         "velmorant: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n"
         "velmorant: device-event trace ARMED\n"},
        {{{"PSX_PARITY_TRACE", "yes"},
          {"PSX_PARITY_TCB", "0x80001000"},
          {"PSX_PARITY_TRIGGER", "4096"},
          {"PSX_PARITY_WATCH", "0x80020000,,010,0x3,4,5,6,7"}},
         true,
         true,
         0x80001000u,
         4096u,
         {0x80020000u, 8u, 3u, 4u, 5u, 6u},
         "velmorant: parity trace ARMED tcb=0x80001000 trigger=0x00001000 (6 watch)\n"
         "velmorant: device-event trace ARMED\n"},
        {{{"PSX_PARITY_TRACE", "1"}, {"PSX_PARITY_TCB", ""}, {"PSX_PARITY_WATCH", "0x80030000"}},
         true,
         true,
         0xA000E35Cu,
         0x800CD3F8u,
         {0x80030000u},
         "velmorant: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (1 watch)\n"
         "velmorant: device-event trace ARMED\n"},
    };
    for (const Case &c : cases) {
        disarm_traces();
        test_support::ScopedEnv env;
        // All five variables are cleared first, so one set in the shell that runs the tests cannot
        // change a case.
        for (const char *name : {"PSX_PARITY_TRACE", "PSX_PARITY_TCB", "PSX_PARITY_TRIGGER", "PSX_PARITY_WATCH",
                                 "PSX_DEVTRACE"})
            env.set(name, nullptr);
        for (const auto &[name, value] : c.env)
            env.set(name, value);
        testing::internal::CaptureStdout();
        startup_arm_traces();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.out) << c.out;
        EXPECT_EQ(parity_trace_is_armed(), c.parity) << c.out;
        EXPECT_EQ(device_trace_is_armed(), c.device) << c.out;
        // Unarmed cases have no thread or trigger to test, so they end here.
        if (!c.parity)
            continue;
        // Four bytes off the configured thread record stands for another thread; the record must
        // be dropped and the total stay 0.
        g_current = c.tcb + 4;
        parity_trace_record(0, 0x80010000u, 0, 0, 0x80010000u, read_self, nullptr);
        EXPECT_EQ(parity_trace_total(), 0u) << "another thread: " << c.out;
        g_current = c.tcb;
        parity_trace_record(0, 0x80010000u, 0, 0, 0x80010000u, read_self, nullptr);
        // Only the fifth argument differs from the call before: it is the trigger address. This
        // record is still stored and then freezes the trace, so the next call adds nothing.
        parity_trace_record(0, 0x80010000u, 0, 0, c.trigger, read_self, nullptr);
        parity_trace_record(0, 0x80010000u, 0, 0, 0x80010000u, read_self, nullptr);
        ParityRecord r[4];
        // Room for four is offered and two must come back, the ordinary record and the trigger's.
        ASSERT_EQ(parity_trace_get(r, 4), 2u) << "frozen at the trigger: " << c.out;
        // The saved EPC is read 136 bytes into the thread record. With tcb 0x80001000, read_self
        // returns the address itself, 0x80001088.
        EXPECT_EQ(r[0].epc, c.tcb + 136) << c.out;
        EXPECT_EQ(r[0].state, c.tcb) << c.out;
        // Watch slots beyond the configured ones must read zero. In the last case w[0] is
        // 0x80030000 and the other slots are 0.
        for (size_t i = 0; i < PARITY_TRACE_WATCHES; i++)
            EXPECT_EQ(r[0].w[i], i < c.watches.size() ? c.watches[i] : 0u) << i << " " << c.out;
        // The trigger's record is marked with kind 6, although its call passed the same first
        // argument as its neighbours.
        EXPECT_EQ(r[1].kind, 6u) << c.out;
    }
    disarm_traces();
}

} // namespace
