// A built-in test plugin using the plugin services in the demo's session,
// started the way the program starts: its snapshot record survives a save
// and load made through the debug server's commands (and a record of
// another layout refuses the load), its controller source presses a button
// the demo reads, and a live CRT option change made the in-game menu's way
// is applied at once by the host's look path.
#include "demo.h"
#include "demo_session.h"
#include "openbios_boot.h"
#include "debug_command_runner.h"
#include "input_fixture.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "host/bindings/input_hooks.h"
#include "host/video/internal_resolution.h"
#include "mods/live_options.h"
#include "mods/mod_snapshot.h"
#include "mods/pad_ext.h"
#include "mods/plugin_activation.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_support::demo_result;

// Both hooks are registered under this id, and the services manifest's plugin table names the same
// id; the two strings have to match for the package to select these hooks.
constexpr const char *kPlugin = "test.services";
// 0xFFFF with bit 13 (0x2000) cleared is 0xDFFF, so Circle reads as held and the other fifteen
// buttons as released.
constexpr uint16_t kCircleHeld = 0xDFFF; // active low: bit 13
constexpr uint32_t kSaved = 0x5AFE5AFE, kChanged = 0xBADBAD00;

uint32_t g_plugin_word = 0;
// Goes into the snapshot provider as its layout tag: 1 in the first run, 2 in the second. It has
// to be set before start-up, because on_activation reads it.
uint32_t g_tag = 1;

uint32_t record_size()
{
    return sizeof g_plugin_word;
}
// Copies size bytes out of a four-byte word, so size must not exceed what record_size reports.
int record_save(void *dst, uint32_t size)
{
    std::memcpy(dst, &g_plugin_word, size);
    return 1;
}
// Looks at the size alone. Both runs use a four-byte record, so the second run's refusal has to
// come from the differing tag, not from here.
int record_check(const void *, uint32_t size)
{
    return size == sizeof g_plugin_word;
}
// Overwrites the live word with a fixed four bytes whatever size is passed, relying on
// record_check having accepted the size.
void record_restore(const void *src, uint32_t)
{
    std::memcpy(&g_plugin_word, src, sizeof g_plugin_word);
}

int hold_circle(PSXModControllerState *state)
{
    state->buttons = kCircleHeld;
    return 1;
}

void on_activation()
{
    const PsxModSnapshotProvider provider{g_tag, record_size, record_save, record_check, record_restore, nullptr};
    psx_mod_register_snapshot_provider("services", &provider);
    psx_mod_set_controller_source(0, hold_circle);
}

// What the script saw, written out at its end.
struct Seen {
    uint32_t pad = 0;
    // The negative defaults mark steps that never ran: the second run skips the save, so its saved
    // stays -1.
    int live = -2, scanlines_before = -1, scanlines_after = -1;
    int saved = -1, loaded = -1;
    uint32_t word_after_load = 0;
};
Seen g_seen;

// True once nothing is pending and the generation has moved on from before. With before at 4, an
// idle status still showing 4 means the request has not completed yet. Until then ok is left
// untouched.
bool request_done(unsigned before, int &ok)
{
    const nlohmann::json st = test_debug::ask_json("{\"cmd\":\"savestate_status\"}");
    if (st["pending"] != 0 || st["generation"].get<unsigned>() == before)
        return false;
    ok = st["last_ok"].get<int>();
    return true;
}

// Take this before issuing a save or load; read afterwards, it could already include that request,
// and request_done would wait forever.
unsigned generation()
{
    return test_debug::ask_json("{\"cmd\":\"savestate_status\"}")["generation"].get<unsigned>();
}

void finish()
{
    if (FILE *f = std::fopen("seen.txt", "w")) {
        std::fprintf(f, "%08x %d %d %d %d %d %08x\n", g_seen.pad, g_seen.live, g_seen.scanlines_before,
                     g_seen.scanlines_after, g_seen.saved, g_seen.loaded, g_seen.word_after_load);
        std::fclose(f);
    }
    // _exit skips the flushing of stdio buffers, so whatever the parent is to find in the captured
    // output must be pushed out first.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// Each vblank once the demo runs: with save (the first run) the live CRT
// change, a save, a changed word and a load; without (the second run, whose
// record has another tag) only the load.
bool g_first_run = true;
int g_step = 0;
unsigned g_before = 0;

void on_vblank()
{
    if (demo_result(DEMO_R_FRAMES) < 20)
        return;
    // At most one step per vblank. The first run goes 0, 1, 2, 3 and the second 0, 2, 3; a step
    // whose request is unfinished leaves g_step alone and asks again at the next vblank.
    switch (g_step) {
    case 0: {
        g_seen.pad = demo_result(DEMO_R_PAD);
        g_seen.scanlines_before = psx_video_get_scanlines(nullptr);
        g_seen.live =
            psx_mod_set_option_live("psx.enhancement.crt-filter", "crt-filter", "scanlines", "on");
        // Read within the same hook call as the change, so a value applied only at a later vblank
        // would still show as the old one.
        g_seen.scanlines_after = psx_video_get_scanlines(nullptr);
        g_plugin_word = kSaved;
        g_before = generation();
        if (g_first_run)
            test_debug::run_command("{\"cmd\":\"savestate\",\"op\":\"save\",\"slot\":3}");
        g_step = g_first_run ? 1 : 2;
        break;
    }
    case 1:
        if (request_done(g_before, g_seen.saved)) {
            // Differs from the saved word, so finding 0x5AFE5AFE after the load shows that the
            // record was restored.
            g_plugin_word = kChanged;
            g_step = 2;
        }
        break;
    case 2:
        g_before = generation();
        test_debug::run_command("{\"cmd\":\"savestate\",\"op\":\"load\",\"slot\":3}");
        g_step = 3;
        break;
    case 3:
        if (request_done(g_before, g_seen.loaded)) {
            g_seen.word_after_load = g_plugin_word;
            finish();
        }
        break;
    }
}

[[noreturn]] void run_session(const fs::path &dir)
{
    demo_session::enter_folder(dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PSX_HEADLESS");
    psx_env_forget_all();
    input_test::reset_input_state();
    // The marker file is the only thing that tells the child which run it is, since both runs
    // start the same test in the same folder.
    g_first_run = !fs::exists(dir / "first-run-done");
    g_tag = g_first_run ? 1 : 2;
    // Registration comes before run_startup, which does not return here.
    VelmorantV4::mod_register_activation_plugin(kPlugin, on_activation);
    VelmorantV4::mod_register_vblank_plugin(kPlugin, on_vblank);
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(), "--renderer", "software"});
}

Seen run_demo(const fs::path &dir)
{
    const int status = demo_session::run_test_in_fresh_process(dir, 6000);
    const std::string out = read_text(dir / "out.txt") + read_text(dir / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    Seen s;
    // The fields and their bases mirror the fprintf in finish. std::hex stays in force until
    // std::dec, so both switches are needed. If the file is absent the defaults remain, and loaded
    // at -1 fails either run's check.
    std::istringstream in(read_text(dir / "seen.txt"));
    in >> std::hex >> s.pad >> std::dec >> s.live >> s.scanlines_before >> s.scanlines_after >> s.saved >>
        s.loaded >> std::hex >> s.word_after_load;
    return s;
}

TEST(PluginServicesSession, SnapshotRecordsControllerSourceAndLiveOptions)
{
    // The child executes this same test body; a non-empty folder identifies it, and run_session
    // never returns to the parent's part below.
    if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
        run_session(folder);
    test_files::ScratchDir dir;
    demo_session::prepare_folder(dir.path(), "");
    test_files::write_text(dir / "mods" / "installed" / "services" / "1.0.0" / "manifest.toml",
                           "format_version = 11\nid = \"services\"\nversion = \"1.0.0\"\nname = \"services\"\n"
                           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"main\"\n"
                           "default_enabled = true\n[[plugin]]\nfeature = \"main\"\nid = \"test.services\"\n");
    // Scanlines default to off, so the live switch to on is a visible change from 0 to 1.
    test_files::write_text(dir / "mods" / "installed" / "psx.enhancement.crt-filter" / "1.0.0" / "manifest.toml",
                           "format_version = 11\nid = \"psx.enhancement.crt-filter\"\nversion = \"1.0.0\"\n"
                           "name = \"CRT Filter\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"crt-filter\"\n"
                           "name = \"CRT Filter\"\ndefault_enabled = true\n[[plugin]]\nfeature = \"crt-filter\"\n"
                           "id = \"psx.crt-filter\"\n[[option]]\nfeature = \"crt-filter\"\nid = \"scanlines\"\n"
                           "label = \"Scanlines\"\ntype = \"choice\"\ndefault = \"off\"\n"
                           "[[option.choice]]\nvalue = \"on\"\nlabel = \"On\"\n"
                           "[[option.choice]]\nvalue = \"off\"\nlabel = \"Off\"\n");
    const Seen first = run_demo(dir.path());
    EXPECT_EQ(first.pad >> 16, kCircleHeld) << std::hex << first.pad;
    EXPECT_EQ(first.scanlines_before, 0) << "the package's scanlines are off";
    EXPECT_EQ(first.live, 1) << "the CRT plugin applied the value";
    EXPECT_EQ(first.scanlines_after, 1) << "the host's look path ran at once";
    EXPECT_EQ(first.saved, 1);
    EXPECT_EQ(first.loaded, 1);
    EXPECT_EQ(first.word_after_load, kSaved) << "the plugin's record came back with the state";

    test_files::write_text(dir / "first-run-done", "");
    // Without this, a second child that ended before finish would leave the first run's results to
    // be read as its own.
    fs::remove(dir / "seen.txt");
    // Uses the same folder, so the load of slot 3 meets the state saved under tag 1.
    const Seen second = run_demo(dir.path());
    EXPECT_EQ(second.loaded, 0) << "a record of another layout refuses the load";
    EXPECT_EQ(second.word_after_load, kSaved) << "its own word stays";
}

} // namespace
