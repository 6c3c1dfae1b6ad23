/*
 * Builds on demo_session to run the frame-generation title under OpenGL with test plugins. The
 * parent calls prepare_folder and then run_child, which executes the test again; that process
 * calls enter, registers its plugins and calls start. Results come back through seen.json in the
 * folder, since the two processes share no memory.
 */
#include "fgscene_session.h"

#include "demo_session.h"
#include "guest_files.h"
#include "input_fixture.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "mods/host_services.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

namespace fgscene_session {

namespace fs = std::filesystem;

Title read_title()
{
    const test_support::Bytes elf = test_support::read_file(VELMORANT_FGSCENE_TITLE_ELF);
    const test_support::ExeFile exe = test_support::read_exe_file(VELMORANT_FGSCENE_TITLE_EXE);
    Title t;
    t.draw_frame = test_support::elf_symbol(elf, "draw_frame");
    t.sentinel = test_support::elf_symbol(elf, "_start");
    // Turns the guest address into an offset in the payload: a physical address of 0x10100 with a
    // load address of 0x10000 gives 0x100. first_word stays 0 when draw_frame is 0 or the word
    // would end past the payload.
    const uint32_t at = (t.draw_frame & test_support::kPhysMask) - exe.load;
    if (t.draw_frame && at + 4 <= exe.payload.size())
        t.first_word = test_support::le32(exe.payload.data() + at);
    return t;
}

void draw_again(CPUState *cpu, const Title &title, uint32_t number, uint32_t buffer_y)
{
    psx_mod_call_guest(cpu, title.draw_frame, title.sentinel, number, buffer_y, 0, 0);
}

void prepare_folder(const fs::path &dir, const std::vector<std::string> &plugins, const std::string &video)
{
    demo_session::prepare_folder(dir, "");
    // Replaces the demo's game.toml written by the call above, so the order matters. video comes
    // right after the [video] table's renderer line, so bare keys in it belong to that table.
    test_files::write_text(dir / "game.toml", std::string("[game]\nname = \"Fgscene\"\nid = \"FGSC_000.01\"\n"
                                                          "exe = '") +
                                                  VELMORANT_FGSCENE_TITLE_EXE + "'\ndiscs = ['" +
                                                  VELMORANT_FGSCENE_TITLE_CUE +
                                                  "']\n[vidazeiler]\nseeds = \"s\"\n"
                                                  "[video]\nrenderer = \"opengl\"\n" + video);
    std::string manifest = "format_version = 11\nid = \"passes\"\nversion = \"1.0.0\"\n"
                           "name = \"passes\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\n"
                           "id = \"main\"\nname = \"main\"\ndefault_enabled = true\n";
    // The ids go into the manifest unescaped, so they must hold no quotes or backslashes. An empty
    // list leaves the feature without plugins.
    for (const std::string &id : plugins)
        manifest += "[[plugin]]\nfeature = \"main\"\nid = \"" + id + "\"\n";
    test_files::write_text(dir / "mods" / "installed" / "passes" / "1.0.0" / "manifest.toml", manifest);
}

void enter(const fs::path &dir, uint32_t present_rate)
{
    demo_session::enter_folder(dir);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    setenv("PSX_RENDER_PASS_BUDGET", "100", 1);
    setenv("PSX_HOST_REFRESH_HZ", std::to_string(present_rate).c_str(), 1); // the offscreen driver tells none
    unsetenv("PSX_HEADLESS");
    // Must follow the environment changes. A caller that changes more variables after enter calls
    // it again before start.
    psx_env_forget_all();
    input_test::reset_input_state();
}

void start(const fs::path &dir)
{
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(), "--hidden-window", "--renderer", "opengl"});
}

nlohmann::json run_child(const fs::path &dir, int limit_polls, std::string &out)
{
    const int status = demo_session::run_test_in_fresh_process(dir, limit_polls);
    out = test_files::read_text(dir / "out.txt") + test_files::read_text(dir / "err.txt");
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failure
    // the caller still gets an object, so it should check for a key before reading it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    const std::string seen = test_files::read_text(dir / "seen.json");
    EXPECT_FALSE(seen.empty()) << out;
    return seen.empty() ? nlohmann::json::object() : nlohmann::json::parse(seen);
}

} // namespace fgscene_session
