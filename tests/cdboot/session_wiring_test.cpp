// What start-up wires into the running session, seen from inside the demo's
// session (start-up's phases in a child process, SDL's dummy video driver,
// the memory cards and save states in the test's folder). A watch the
// presenter asks at every vertical blank drives each session and writes
// what it saw into "report.txt" as name=value lines.
#include "demo.h"
#include "demo_session.h"
#include "input_fixture.h"
#include "openbios_boot.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "core/time/cycles.h"
#include "devices/cdrom/cdrom.h"
#include "devices/cdrom/cdrom_diag.h"
#include "gpu/gpu_internal.h"
#include "host/bindings/input_hooks.h"
#include "host/title/mod_presentation.h"
#include "host/title/session_enhancements.h"
#include "mods/mod_disc_files.h"
#include "savestate/fntrace.h"
#include "savestate/savestate.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_support::demo_result;

using Report = std::map<std::string, std::string>;

// The child's watch: true once it has seen what it waits for.
bool (*s_watch)() = nullptr;
// Stays null until the first report() call, so a session that ends without reporting leaves no
// file behind and its caller finds an empty map.
std::FILE *s_report = nullptr;

// The relative name puts the file in the folder that run_session entered, which is where
// session_report looks for it. A name must not contain '=' and a value must not contain a line
// break, since the reader splits on both.
void report(const std::string &name, const std::string &value)
{
    if (!s_report)
        s_report = std::fopen("report.txt", "w");
    if (s_report)
        std::fprintf(s_report, "%s=%s\n", name.c_str(), value.c_str());
}

int watch_each_vblank()
{
    if (s_watch && s_watch()) {
        // Closing writes out the buffered lines; _exit does not flush stdio, so without this the
        // report could be lost.
        if (s_report)
            std::fclose(s_report);
        std::fflush(stdout);
        std::fflush(stderr);
        // Ends the child from inside the running session, with no destructors or atexit handlers.
        // Status 0 is what session_report takes as success.
        _exit(0);
    }
    return 0;
}

bool demo_running(uint32_t frames)
{
    // The marker is tested first: until the demo has written it, the frame word is not a frame
    // count.
    return demo_result(DEMO_R_IO_MARKER) == DEMO_IO_MARKER && demo_result(DEMO_R_FRAMES) >= frames;
}

// A save or load request: the request count when it was made.
struct Request {
    uint32_t generation = 0;
};

// Makes the request; false when it was refused.
bool ask(Request &r, int (*request)(int), int slot)
{
    savestate_status st{};
    savestate_get_status(&st);
    // Read before the request is made, so that even a request finished at once shows up as a
    // changed generation.
    r.generation = st.generation;
    return request(slot) == 1;
}

// 1 when the request is done and succeeded, 0 when it failed, -1 while it
// waits.
int outcome(const Request &r)
{
    savestate_status st{};
    savestate_get_status(&st);
    // An unchanged generation means the result on record belongs to an earlier request. Asked at
    // generation 3, this yields -1 while the count is still 3 or a request is pending, and last_ok
    // counts once it has moved on. A refused request may never move it, so callers don't poll
    // after ask() returned false.
    if (st.pending || st.generation == r.generation)
        return -1;
    return st.last_ok ? 1 : 0;
}

// Runs in the child and does not return. The environment is set before psx_env_forget_all, so that
// values read afterwards are the new ones, and the hooks go in before run_startup, which takes
// over the process.
[[noreturn]] void run_session(const fs::path &dir, bool (*watch)(), void (*before)())
{
    demo_session::enter_folder(dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Values inherited from the caller's shell must not decide how the session runs: the watch
    // depends on windowed vblanks.
    unsetenv("PSX_HEADLESS");
    unsetenv("PSX_DEV_INPUT");
    psx_env_forget_all();
    input_test::reset_input_state();
    // Runs after the resets and before start-up, so what it leaves in globals or hooks is what
    // start-up finds.
    if (before)
        before();
    s_watch = watch;
    PadInputHooks hooks{};
    // The self-check's mash is asked before every windowed vblank's pads.
    hooks.selfcheck_mash_override = [](int *) { return watch_each_vblank(); };
    pad_input_hooks_install(&hooks);
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(), "--renderer", "software",
                               "--memcard-dir", dir.string()});
}

// Runs a session in dir until its watch is satisfied; the child's report.
Report session_report(const fs::path &dir, bool (*watch)(), void (*before)() = nullptr)
{
    const int status = demo_session::run_in_child([&] { run_session(dir, watch, before); }, 6000);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A failed child still yields a map, perhaps empty, so the tests check count() before they
    // call at().
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << "\n" << read_text(dir / "out.txt") << read_text(dir / "err.txt");
    Report r;
    std::istringstream lines(read_text(dir / "report.txt"));
    // Splits at the first '=', so a value may hold more of them: "path=/a=b" gives "path" and
    // "/a=b". Lines without one are skipped, and a repeated name keeps its last value.
    for (std::string line; std::getline(lines, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            r[line.substr(0, eq)] = line.substr(eq + 1);
    return r;
}

// ---- Guest time ----

constexpr uint64_t kMinute = 60ull * 33868800; // guest cycles

// Guest time left running by an earlier boot in the same process: the
// devices would first be stepped through that minute.
void clock_left_running()
{
    // Passed as `before`, so it changes the child's counter just ahead of start-up.
    psx_cycle_count = kMinute;
}

bool note_clock_once_the_demo_runs()
{
    if (!demo_running(2))
        return false;
    report("cycles", std::to_string(psx_cycle_count));
    return true;
}

TEST(SessionWiring, GuestTimeStartsAgainWithTheBios)
{
    test_files::ScratchDir dir;
    demo_session::prepare_folder(dir.path(), "");
    const Report r = session_report(dir.path(), note_clock_once_the_demo_runs, clock_left_running);
    ASSERT_TRUE(r.count("cycles"));
    // A quarter of kMinute is 508032000 cycles, 15 guest seconds. Had the counter kept its old
    // value, it would read at least 2032128000 here.
    EXPECT_LT(std::stoull(r.at("cycles")), kMinute / 4) << "the demo runs seconds after the BIOS starts";
}

// ---- Disc speed ----

struct DiscSpeedRequest {
    // With set false the mod asks for nothing. In the cases below a budget of 0 keeps the title's
    // budget, while a divisor of 0 is a real request and replaces the title's.
    bool set = false;
    uint32_t divisor = 0, budget = 0;
};

DiscSpeedRequest s_mod_speed;

// A mod's plugin asks for its disc speed as the session's plugins start.
void mod_asks_for_disc_speed()
{
    SessionResetHooks hooks{};
    // A hook is a plain function pointer, so the lambda can't capture; the request reaches it
    // through s_mod_speed.
    hooks.mod_runtime_activate_plugins = [] {
        if (s_mod_speed.set)
            psx_mod_set_disc_speed(s_mod_speed.divisor, s_mod_speed.budget);
    };
    session_reset_hooks_install(&hooks);
}

bool note_drive_speed_at_game_start()
{
    // The speed is applied after the BIOS, so a snapshot taken earlier would not show it.
    if (!fntrace_is_game_started())
        return false;
    CdromDebugSnapshot d{};
    cdrom_debug_snapshot(&d);
    report("divisor", std::to_string(d.speed_divisor));
    report("rate", std::to_string(cdrom_get_instant_rate()));
    return true;
}

TEST(SessionWiring, AModsDiscSpeedReplacesTheTitles)
{
    struct Case {
        const char *title;
        DiscSpeedRequest mod;
        int divisor, rate;
        const char *line; // printed by start-up, empty for none
    };
    // Expected values combine both sources. The second case takes divisor 8 from the mod and keeps
    // the budget of 32 that the first case shows for a title naming none. The third replaces both
    // 4x and 12 with 0 and 40. The fourth turns instant into divisor 1 but keeps the title's 12.
    const Case cases[] = {
        {"disc_speed = \"2x\"\n", {}, 2, 32, "velmorant: disc speed divisor=2 (applied post-BIOS, instant budget 32/frame)\n"},
        {"disc_speed = \"2x\"\n", {true, 8, 0}, 8, 32, "velmorant: disc speed divisor=8 (applied post-BIOS, instant budget 32/frame)\n"},
        {"disc_speed = \"4x\"\ninstant_max_per_frame = 12\n", {true, 0, 40}, 0, 40,
         "velmorant: disc speed divisor=0 (applied post-BIOS, instant budget 40/frame)\n"},
        {"disc_speed = \"instant\"\ninstant_max_per_frame = 12\n", {true, 1, 0}, 1, 12, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.title) + " mod " + std::to_string(c.mod.divisor) + "/" +
                     std::to_string(c.mod.budget));
        test_files::ScratchDir dir;
        demo_session::prepare_folder(dir.path(), std::string("[runtime]\n") + c.title);
        // Must be set before session_report starts the child, where the plugin hook reads it.
        s_mod_speed = c.mod;
        const Report r = session_report(dir.path(), note_drive_speed_at_game_start, mod_asks_for_disc_speed);
        ASSERT_TRUE(r.count("divisor") && r.count("rate"));
        EXPECT_EQ(std::stoi(r.at("divisor")), c.divisor);
        EXPECT_EQ(std::stoi(r.at("rate")), c.rate);
        const std::string out = read_text(dir.path() / "out.txt");
        // An empty line means more than "not checked": the speed message must then be absent
        // whatever its numbers.
        if (*c.line)
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("velmorant: disc speed divisor="), std::string::npos) << out;
    }
}

// ---- Save states ----

struct StateSteps {
    // Requests finish at a later vblank, so a watch keeps its place here between calls. Tests
    // reset it before starting a session.
    int step = 0;
    Request request;
};

StateSteps s_steps;

// Disc 2 of the roster goes in, then slot 0 is saved.
bool change_disc_then_save()
{
    StateSteps &s = s_steps;
    if (s.step == 0 && demo_running(5)) {
        report("selected", std::to_string(cdrom_disc_select(2)));
        // Step 1 waits for the save; step 2 means it was refused.
        s.step = ask(s.request, savestate_request_save, 0) ? 1 : 2;
        return false;
    }
    // Returns false while waiting and true after a refusal. The session then ends without a "path"
    // line, so the test fails at its count() check instead of waiting for a save that won't come.
    if (s.step != 1 || outcome(s.request) < 0)
        return s.step == 2;
    char path[1024] = {};
    savestate_slot_path(0, path, sizeof path);
    report("saved", std::to_string(outcome(s.request)));
    report("path", path);
    return true;
}

TEST(SessionWiring, ADiscChangeNamesTheDiscInSaveStateFiles)
{
    test_files::ScratchDir dir;
    demo_session::prepare_folder(dir.path(), "");
    // Two entries under discs make disc 2 selectable. The paths stand in single quotes, TOML's
    // literal strings, so a backslash in them is not an escape.
    test_files::write_text(dir.path() / "game.toml",
                           std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") + VELMORANT_DEMO_EXE +
                               "'\ndiscs = ['" + VELMORANT_DEMO_CUE + "', '" + VELMORANT_DEMO_ISO +
                               "']\n[vidazeiler]\nseeds = \"s\"\n");
    s_steps = {};
    const Report r = session_report(dir.path(), change_disc_then_save);
    ASSERT_TRUE(r.count("path"));
    EXPECT_EQ(r.at("selected"), "1");
    EXPECT_EQ(r.at("saved"), "1");
    const fs::path slot = r.at("path");
    EXPECT_EQ(slot.parent_path(), dir.path() / "openbios" / "VLMT_000.01") << "the title's own folder";
    EXPECT_NE(slot.filename().string().find("_disc2"), std::string::npos) << slot;
    EXPECT_TRUE(fs::exists(slot)) << slot;
}

// The disc mods read files from, before and after disc 2 goes in.
bool note_mounted_disc_around_a_change()
{
    if (!demo_running(5))
        return false;
    report("number_before", std::to_string(psx_mod_mounted_disc()));
    report("path_before", VelmorantV4::mounted_disc_path(VelmorantV4::state()).string());
    // Both sides of the change are noted within one vblank, so the resolver has to follow the
    // selection at once. With a single disc the "after" lines are left out.
    if (cdrom_disc_roster_count() >= 2) {
        report("selected", std::to_string(cdrom_disc_select(2)));
        report("number_after", std::to_string(psx_mod_mounted_disc()));
        report("path_after", VelmorantV4::mounted_disc_path(VelmorantV4::state()).string());
    }
    return true;
}

TEST(SessionWiring, ModFileReadsFollowTheMountedDiscOfARoster)
{
    for (const bool two : {false, true}) {
        test_files::ScratchDir dir;
        demo_session::prepare_folder(dir.path(), "");
        test_files::write_text(dir.path() / "game.toml",
                               std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                   VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                                   (two ? std::string("', '") + VELMORANT_DEMO_ISO : std::string()) +
                                   "']\n[vidazeiler]\nseeds = \"s\"\n");
        const Report r = session_report(dir.path(), note_mounted_disc_around_a_change);
        ASSERT_TRUE(r.count("path_before")) << two;
        std::error_code ec;
        // Compares the files themselves, not the spelling of their paths. With the error_code
        // overload a missing file gives false instead of an exception.
        EXPECT_TRUE(fs::equivalent(r.at("path_before"), VELMORANT_DEMO_CUE, ec)) << r.at("path_before");
        if (!two) {
            EXPECT_EQ(r.at("number_before"), "0") << "one disc: no resolver";
            // The one-disc report has no "after" values, and at() would throw on them.
            continue;
        }
        EXPECT_EQ(r.at("number_before"), "1");
        EXPECT_EQ(r.at("selected"), "1");
        EXPECT_EQ(r.at("number_after"), "2");
        EXPECT_TRUE(fs::equivalent(r.at("path_after"), VELMORANT_DEMO_ISO, ec)) << r.at("path_after");
    }
}

constexpr int kHeld = 200; // vblanks of 24-bit present hold in the saved state

// Slot 1 is saved while a 24-bit present hold runs, then loaded.
bool save_during_a_hold_then_load()
{
    StateSteps &s = s_steps;
    switch (s.step) {
    case 0:
        if (!demo_running(5))
            return false;
        g_gpu.d24_present_hold = kHeld;
        // Step 9 falls to the default case, which ends the session. The "hold" line is then
        // missing and the test fails at its count() check.
        s.step = ask(s.request, savestate_request_save, 1) ? 1 : 9;
        return false;
    case 1:
        if (outcome(s.request) < 0)
            return false;
        report("saved", std::to_string(outcome(s.request)));
        // Noted once the save is done: a hold still high here was running when the state was
        // taken.
        report("hold_saved", std::to_string(g_gpu.d24_present_hold));
        s.step = ask(s.request, savestate_request_load, 1) ? 2 : 9;
        return false;
    case 2:
        if (outcome(s.request) < 0)
            return false;
        report("loaded", std::to_string(outcome(s.request)));
        // Read at the first vblank that sees the load finished, before any further step can touch
        // the hold.
        report("hold", std::to_string(g_gpu.d24_present_hold));
        return true;
    default:
        return true;
    }
}

TEST(SessionWiring, AStateLoadDropsThe24BitPresentHold)
{
    test_files::ScratchDir dir;
    demo_session::prepare_folder(dir.path(), "");
    s_steps = {};
    const Report r = session_report(dir.path(), save_during_a_hold_then_load);
    ASSERT_TRUE(r.count("hold"));
    EXPECT_EQ(r.at("saved"), "1");
    // Without this check, a hold that had already run out before the save would make the final 0
    // prove nothing.
    EXPECT_GT(std::stoi(r.at("hold_saved")), kHeld / 2) << "the state was taken while the hold ran";
    EXPECT_EQ(r.at("loaded"), "1");
    EXPECT_EQ(r.at("hold"), "0");
}

} // namespace
