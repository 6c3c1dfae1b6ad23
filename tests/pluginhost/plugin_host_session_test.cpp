// The plugin host title in a session started the way the program starts,
// with a built-in test plugin: with a mod package that trusts the plugin,
// activation runs once, an override whose guard matches the translated
// function's code changes what the title reports (read back with read_ram)
// and func_override counts its calls, one whose guard is stale leaves the
// title's own function running, the entry hook sees every call of its
// translated function, and in the routine the title copied into RAM and
// the interpreter runs, the instruction hook sees its word run and the
// memory-address hook points its load at another word; without the package
// none of it runs.
#include "demo_session.h"
#include "pluginhost.h"

#include "debug_command_runner.h"
#include "guest_files.h"
#include "input_fixture.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "host/bindings/input_hooks.h"
#include "mods/mod_hooks.h"
#include "mods/plugin_registry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_files::read_text;

constexpr const char *kPlugin = "test.host";
constexpr uint32_t kPassesToWatch = 20;
constexpr uint32_t kOverriddenValue = 0x4242u;
// The routine's load (lw $v0, 0($a0)) and the add after it (addiu $v0, $v0, 1).
constexpr uint32_t kRoutineLoad = 0x8C820000u;
constexpr uint32_t kRoutineAdd = 0x24420001u;

struct Probe {
    uint64_t activations, entries, overridden, instructions, loads, redirected;
};
Probe g_probe;

void on_activation()
{
    ++g_probe.activations;
}
void on_entry(CPUState *, uint32_t)
{
    ++g_probe.entries;
}
int on_override(CPUState *cpu)
{
    ++g_probe.overridden;
    cpu->gpr[2] = kOverriddenValue;
    return 1;
}
void on_instruction(CPUState *, uint32_t)
{
    ++g_probe.instructions;
}
uint32_t on_load(const CPUState *, uint32_t, uint32_t, uint32_t effective)
{
    ++g_probe.loads;
    if (effective != PH_SOURCE_ADDRESS)
        return effective;
    ++g_probe.redirected;
    return PH_OTHER_ADDRESS;
}

uint32_t symbol(const char *name)
{
    return test_support::elf_symbol(test_support::read_file(VELMORANT_PLUGINHOST_ELF), name);
}

// The first word of the title's code at address, as its program holds it.
uint32_t code_word(uint32_t address)
{
    const test_support::ExeFile exe = test_support::read_exe_file(VELMORANT_PLUGINHOST_EXE);
    return test_support::le32(exe.payload.data() + ((address & test_support::kPhysMask) - exe.load));
}

uint32_t result_word(const std::vector<uint8_t> &bytes, uint32_t index)
{
    return bytes.size() < 4 * (index + 1) ? 0 : test_support::le32(bytes.data() + 4 * index);
}

// Once the title has run its passes a while: the results (read_ram), the
// override listing (func_override) and the probe's counts into seen.json,
// then the child ends.
int watch()
{
    const std::vector<uint8_t> results = test_debug::read_ram_bytes(PH_RESULT_ADDRESS, 4 * (PH_R_COUNTED + 1));
    if (result_word(results, PH_R_PASSES) < kPassesToWatch)
        return 0;
    Json seen;
    for (uint32_t i = 0; i <= PH_R_COUNTED; ++i)
        seen["results"].push_back(result_word(results, i));
    seen["overrides"] = test_debug::ask_json("{\"cmd\":\"func_override\"}");
    seen["activations"] = g_probe.activations;
    seen["entries"] = g_probe.entries;
    seen["overridden"] = g_probe.overridden;
    seen["instructions"] = g_probe.instructions;
    seen["loads"] = g_probe.loads;
    seen["redirected"] = g_probe.redirected;
    test_files::write_text(fs::current_path() / "seen.json", seen.dump());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

void register_plugin()
{
    using namespace VelmorantV4;
    mod_register_activation_plugin(kPlugin, on_activation);
    mod_register_function_entry_plugin(kPlugin, symbol("ph_counted"), on_entry);
    psx_mod_register_instruction_plugin(kPlugin, PH_RAM_ROUTINE_ADDRESS + PH_ROUTINE_ADD_OFFSET, kRoutineAdd,
                                        on_instruction);
    psx_mod_register_memory_address_plugin(kPlugin, PH_RAM_ROUTINE_ADDRESS + PH_ROUTINE_LOAD_OFFSET, kRoutineLoad,
                                           on_load);
    const uint32_t guarded = symbol("ph_guarded"), stale = symbol("ph_stale");
    const uint32_t guard = code_word(guarded), stale_guard = code_word(stale) ^ 1u;
    psx_mod_register_function_override("test.host:guarded", guarded, on_override, &guard, 1, 0);
    psx_mod_register_function_override("test.host:stale", stale, on_override, &stale_guard, 1, 0);
}

[[noreturn]] void run_session(const fs::path &dir)
{
    demo_session::enter_folder(dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PSX_HEADLESS");
    psx_env_forget_all();
    input_test::reset_input_state();
    register_plugin();
    PadInputHooks hooks{};
    hooks.selfcheck_mash_override = [](int *) { return watch(); };
    pad_input_hooks_install(&hooks);
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(), "--renderer", "software"});
}

void prepare_folder(const fs::path &dir, bool with_package)
{
    fs::create_directories(dir / "bios");
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
    test_files::write_text(dir / "game.toml", std::string("[game]\nname = \"Plugin host\"\nid = \"PLUG_000.01\"\n"
                                                          "exe = '") +
                                                  VELMORANT_PLUGINHOST_EXE + "'\ndiscs = ['" +
                                                  VELMORANT_PLUGINHOST_CUE + "']\n[vidazeiler]\nseeds = \"s\"\n");
    if (with_package)
        test_files::write_text(dir / "mods" / "installed" / "host" / "1.0.0" / "manifest.toml",
                               "format_version = 11\nid = \"host\"\nversion = "
                               "\"1.0.0\"\nname = \"host\"\n"
                               "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = "
                               "\"main\"\nname = \"main\"\n"
                               "default_enabled = true\n[[plugin]]\nfeature = "
                               "\"main\"\nid = \"test.host\"\n");
}

Json run_title(bool with_package)
{
    test_files::ScratchDir dir;
    prepare_folder(dir.path(), with_package);
    const int status = demo_session::run_test_in_fresh_process(dir.path(), 6000);
    const std::string out = read_text(dir / "out.txt") + read_text(dir / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    const std::string seen = read_text(dir / "seen.json");
    EXPECT_FALSE(seen.empty()) << out;
    return seen.empty() ? Json::object() : Json::parse(seen);
}

// An override's listing by name, empty when the table holds none by it.
Json listing(const Json &seen, const std::string &name)
{
    for (const Json &o : seen["overrides"].value("overrides", Json::array()))
        if (o.value("id", "") == name)
            return o;
    return Json();
}

// Whether a count seen at a vblank is that of the passes finished then: the
// pass under way may have counted already.
bool per_pass(const Json &count, uint64_t passes)
{
    const uint64_t n = count.is_number() ? count.get<uint64_t>() : 0;
    return n == passes || n == passes + 1;
}

uint64_t result(const Json &seen, uint32_t index)
{
    return seen["results"][index].get<uint64_t>();
}

TEST(PluginHostSession, ThePluginsHooksAndOverridesReachTheTitle)
{
    if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
        run_session(folder);
    const Json seen = run_title(true);
    ASSERT_TRUE(seen.contains("results")) << seen.dump();
    const uint64_t passes = result(seen, PH_R_PASSES), counted = result(seen, PH_R_COUNTED);
    EXPECT_EQ(seen["activations"], 1u);
    EXPECT_EQ(result(seen, PH_R_GUARDED), kOverriddenValue) << "the override ran in place of the function";
    EXPECT_EQ(result(seen, PH_R_STALE), PH_STALE_VALUE) << "a stale guard runs the title's own function";
    EXPECT_TRUE(per_pass(seen["overridden"], passes)) << seen.dump();
    const Json guarded = listing(seen, "test.host:guarded"), stale = listing(seen, "test.host:stale");
    EXPECT_EQ(guarded["calls"], seen["overridden"]) << "only the guarded override's handler ran";
    EXPECT_EQ(guarded["guard_misses"], 0u);
    EXPECT_EQ(stale["calls"], 0u);
    EXPECT_TRUE(per_pass(stale["guard_misses"], passes)) << stale.dump();
    EXPECT_TRUE(per_pass(seen["entries"], counted)) << "the entry hook sees every call of its function";
    EXPECT_EQ(result(seen, PH_R_COPIED), PH_OTHER_VALUE + 1) << "the memory-address hook moved the routine's load";
    EXPECT_TRUE(per_pass(seen["redirected"], passes)) << seen.dump();
    EXPECT_EQ(seen["loads"], seen["redirected"]) << "the hook sees only its own load";
    EXPECT_TRUE(per_pass(seen["instructions"], passes)) << "the instruction hook sees its word run";
}

TEST(PluginHostSession, WithoutThePackageNothingRuns)
{
    if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
        run_session(folder);
    const Json seen = run_title(false);
    ASSERT_TRUE(seen.contains("results")) << seen.dump();
    EXPECT_EQ(seen["activations"], 0u);
    EXPECT_EQ(result(seen, PH_R_GUARDED), PH_GUARDED_VALUE);
    EXPECT_EQ(result(seen, PH_R_STALE), PH_STALE_VALUE);
    EXPECT_EQ(result(seen, PH_R_COPIED), PH_SOURCE_VALUE + 1);
    EXPECT_EQ(seen["entries"], 0u);
    EXPECT_EQ(seen["overridden"], 0u);
    EXPECT_EQ(seen["instructions"], 0u);
    EXPECT_EQ(seen["loads"], 0u);
    EXPECT_TRUE(listing(seen, "test.host:guarded").is_null()) << "the overrides stay unarmed";
}

} // namespace
