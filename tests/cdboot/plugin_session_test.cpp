// A built-in test plugin in the demo's session, started the way the program
// starts: with a mod package that trusts the plugin, activation runs once,
// the vblank hook runs every vblank the mod runtime counts, the PCM hook
// sees mixed blocks, an entry hook sees the demo's entry, an override of the
// entry whose guard no longer matches its code leaves the demo's own entry
// running and counts the miss, and the plugin's command answers; without the
// package none of it runs.
#include "demo.h"
#include "demo_session.h"
#include "openbios_boot.h"
#include "input_fixture.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "host/bindings/input_hooks.h"
#include "mods/func_override.h"
#include "mods/mod_commands.h"
#include "mods/mod_hooks.h"
#include "mods/plugin_activation.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_support::demo_result;

constexpr const char *kPlugin = "test.probe";
constexpr uint32_t kFramesToWatch = 30;

struct Probe {
    uint64_t activations, vblanks, vblanks_at_activation, pcm_blocks, entries, overridden;
};
Probe g_probe;

int probe_command(const char *, char *reply, unsigned capacity)
{
    std::snprintf(reply, capacity, "%llu", static_cast<unsigned long long>(g_probe.vblanks));
    return 7;
}

void on_activation()
{
    ++g_probe.activations;
    g_probe.vblanks_at_activation = g_mod_vblanks;
    psx_mod_register_command("probe.vblanks", probe_command);
}
void on_vblank()
{
    ++g_probe.vblanks;
}
void on_pcm(short *, unsigned)
{
    ++g_probe.pcm_blocks;
}
void on_entry(CPUState *, uint32_t)
{
    ++g_probe.entries;
}
int on_override(CPUState *)
{
    ++g_probe.overridden;
    return 1;
}

uint32_t exe_word(const std::vector<uint8_t> &exe, size_t at)
{
    return exe[at] | exe[at + 1] << 8 | exe[at + 2] << 16 | static_cast<uint32_t>(exe[at + 3]) << 24;
}

uint32_t demo_entry_pc()
{
    return exe_word(test_files::read_bytes(VELMORANT_DEMO_EXE), 0x10);
}

// The demo's first instruction with one bit changed: a guard the entry's
// code never matches.
uint32_t stale_entry_guard()
{
    const std::vector<uint8_t> exe = test_files::read_bytes(VELMORANT_DEMO_EXE);
    return exe_word(exe, 0x800 + demo_entry_pc() - exe_word(exe, 0x18)) ^ 1u;
}

// The entry override's listing: "calls/guard misses", or "-" when the table
// holds none.
std::string override_listing()
{
    uint64_t calls = 0, misses = 0;
    if (func_override_count() != 1 || !func_override_get_ex(0, nullptr, 0, nullptr, &calls, &misses, nullptr, nullptr))
        return "-";
    return std::to_string(calls) + "/" + std::to_string(misses);
}

// Once the demo has run a while: the probe's counts into probe.txt, then
// the child ends.
int watch()
{
    if (demo_result(DEMO_R_FRAMES) < kFramesToWatch)
        return 0;
    char reply[32] = {};
    const int result = psx_mod_run_command("probe.vblanks", "", reply, sizeof reply);
    if (FILE *f = std::fopen("probe.txt", "w")) {
        std::fprintf(f, "%llu %llu %llu %llu %llu %llu %d %s %llu %s\n",
                     static_cast<unsigned long long>(g_probe.activations),
                     static_cast<unsigned long long>(g_probe.vblanks),
                     static_cast<unsigned long long>(g_mod_vblanks - g_probe.vblanks_at_activation),
                     static_cast<unsigned long long>(g_probe.pcm_blocks),
                     static_cast<unsigned long long>(g_probe.entries),
                     static_cast<unsigned long long>(g_mod_vblanks), result, reply[0] ? reply : "-",
                     static_cast<unsigned long long>(g_probe.overridden), override_listing().c_str());
        std::fclose(f);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

[[noreturn]] void run_session(const fs::path &dir)
{
    demo_session::enter_folder(dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PSX_HEADLESS");
    psx_env_forget_all();
    input_test::reset_input_state();
    VelmorantV4::mod_register_activation_plugin(kPlugin, on_activation);
    VelmorantV4::mod_register_vblank_plugin(kPlugin, on_vblank);
    VelmorantV4::mod_register_pcm_plugin(kPlugin, on_pcm);
    VelmorantV4::mod_register_function_entry_plugin(kPlugin, demo_entry_pc(), on_entry);
    const uint32_t guard = stale_entry_guard();
    psx_mod_register_function_override("test.probe:entry", demo_entry_pc(), on_override, &guard, 1, 0);
    PadInputHooks hooks{};
    hooks.selfcheck_mash_override = [](int *) { return watch(); };
    pad_input_hooks_install(&hooks);
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(), "--renderer", "software"});
}

struct Seen {
    uint64_t activations = 0, vblanks = 0, counted = 0, pcm_blocks = 0, entries = 0, mod_vblanks = 0;
    int command = 0;
    std::string reply;
    uint64_t overridden = 0;
    std::string override_listing;
};

Seen run_demo(bool with_package)
{
    test_files::ScratchDir dir;
    demo_session::prepare_folder(dir.path(), "");
    if (with_package)
        test_files::write_text(dir / "mods" / "installed" / "probe" / "1.0.0" / "manifest.toml",
                               "format_version = 11\nid = \"probe\"\nversion = \"1.0.0\"\nname = \"probe\"\n"
                               "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"main\"\n"
                               "default_enabled = true\n[[plugin]]\nfeature = \"main\"\nid = \"test.probe\"\n");
    const int status = demo_session::run_test_in_fresh_process(dir.path(), 6000);
    const std::string out = read_text(dir / "out.txt") + read_text(dir / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    Seen s;
    std::istringstream in(read_text(dir / "probe.txt"));
    in >> s.activations >> s.vblanks >> s.counted >> s.pcm_blocks >> s.entries >> s.mod_vblanks >> s.command >>
        s.reply >> s.overridden >> s.override_listing;
    EXPECT_GT(s.mod_vblanks, 0u) << out;
    return s;
}

TEST(PluginSession, APackageThatTrustsThePluginRunsItsHooks)
{
    if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
        run_session(folder);
    const Seen s = run_demo(true);
    EXPECT_EQ(s.activations, 1u);
    EXPECT_GT(s.vblanks, 0u);
    EXPECT_EQ(s.vblanks, s.counted) << "a vblank hook for every vblank the mod runtime counted";
    EXPECT_GT(s.pcm_blocks, 0u);
    EXPECT_EQ(s.entries, 1u) << "the demo's entry, dispatched once";
    EXPECT_EQ(s.command, 7);
    EXPECT_EQ(s.reply, std::to_string(s.vblanks));
    EXPECT_EQ(s.overridden, 0u) << "a stale guard runs the demo's own entry";
    EXPECT_EQ(s.override_listing, "0/1") << "no call, one guard miss at the entry";
}

TEST(PluginSession, WithoutThePackageNothingRuns)
{
    if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
        run_session(folder);
    const Seen s = run_demo(false);
    EXPECT_EQ(s.activations, 0u);
    EXPECT_EQ(s.vblanks, 0u);
    EXPECT_EQ(s.pcm_blocks, 0u);
    EXPECT_EQ(s.entries, 0u);
    EXPECT_EQ(s.command, -1);
    EXPECT_EQ(s.override_listing, "-") << "the override stays unarmed";
}

} // namespace
