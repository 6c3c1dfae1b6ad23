// A netplay start of the demo's session (start-up's phases in a child
// process, SDL's dummy video driver) with a title netplay profile
// registered before start-up, as a title plugin would: the netplay mod
// commit becomes the title commit, and a profile that needs retained
// textures refuses the software renderer before the renderer starts, while
// one that does not lets the start go on to the netplay start, which this
// build refuses.
#include "demo_session.h"
#include "input_fixture.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;

constexpr const char *kRendererRefusal =
    "velmorant: this title's netplay profile requires OpenGL retained textures; select the OpenGL renderer\n";

void no_callback() {}

[[noreturn]] void run_netplay_start(const fs::path &dir, bool texture_banks)
{
    demo_session::enter_folder(dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PSX_HEADLESS");
    psx_env_forget_all();
    input_test::reset_input_state();
    static PSXModNetplayProfile profile = {};
    profile.simulation_plugin = "test.sim";
    profile.profile_id = "title-1";
    profile.requires_texture_banks = texture_banks ? 1 : 0;
    VelmorantV4::mod_register_activation_plugin("test.sim", no_callback);
    psx_mod_register_netplay_profile(&profile);
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(),
                               "--renderer", "software", "--netplay", "--net-bind", "127.0.0.1:7777"});
}

struct Case {
    bool texture_banks;
    bool refused;
};

class NetplayProfileSession : public ::testing::TestWithParam<Case> {};

TEST_P(NetplayProfileSession, TheTitleCommitRunsAndTheRendererIsCheckedBeforeItStarts)
{
    const Case c = GetParam();
    if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
        run_netplay_start(folder, c.texture_banks);
    test_files::ScratchDir dir;
    demo_session::prepare_folder(dir.path(), "");
    const int status = demo_session::run_test_in_fresh_process(dir.path(), 6000);
    const std::string out = read_text(dir / "out.txt"), err = read_text(dir / "err.txt");
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << out << err;
    EXPECT_EQ(WEXITSTATUS(status), 4) << "a phase of start-up refused the run; " << out << err;
    EXPECT_NE(out.find("velmorant: title netplay profile title-1 (test.sim)\n"), std::string::npos) << out;
    EXPECT_EQ(err.find(kRendererRefusal) != std::string::npos, c.refused) << err;
    EXPECT_EQ(err.find("velmorant: netplay start failed") != std::string::npos, !c.refused)
        << "past the renderer the start goes on to the netplay start; " << err;
    EXPECT_EQ(out.find("tty: ") == std::string::npos && err.find("tty: ") == std::string::npos, true)
        << "the guest never runs under netplay in this build; " << out << err;
}

INSTANTIATE_TEST_SUITE_P(Profiles, NetplayProfileSession,
                         testing::Values(Case{true, true}, Case{false, false}));

} // namespace
