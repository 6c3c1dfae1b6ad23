// A built-in test plugin in the demo's session, started the way the program
// starts: with a mod package that trusts the plugin, activation runs once,
// the vblank hook runs every vblank the mod runtime counts, the PCM hook
// adds a known signal to every mixed block and the SPU's output ring holds
// the changed frames, an entry hook sees the demo's entry, an override of
// the entry whose guard no longer matches its code leaves the demo's own
// entry running and counts the miss, and the debug server's mod_cmd and
// mod_counters answer with the plugin's command and counter; without the
// package none of it runs.
#include "demo.h"
#include "demo_session.h"
#include "openbios_boot.h"
#include "debug_command_runner.h"
#include "input_fixture.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "devices/spu/spu.h"
#include "host/bindings/input_hooks.h"
#include "mods/func_override.h"
#include "mods/mod_commands.h"
#include "mods/mod_hooks.h"
#include "mods/plugin_activation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_support::demo_result;

constexpr const char *kPlugin = "test.probe";
constexpr const char *kCounter = "probe.vblank";
constexpr uint32_t kFramesToWatch = 30;
constexpr uint32_t kHeardFrames = 16384; // as many as the SPU's output ring holds

struct Probe {
    uint64_t activations, vblanks, vblanks_at_activation, pcm_blocks, entries, overridden;
    uint64_t last_vblank; // g_mod_vblanks at the latest vblank hook
};
Probe g_probe;

// The newest mixed frames the PCM hook was handed, before it changed them,
// by their number modulo the capacity; `total` counts them all.
struct Heard {
    int16_t frames[kHeardFrames][2];
    uint64_t total;
};
Heard g_heard;

// The signal the PCM hook adds to frame number k: a square wave of 64
// frames, on the right channel inverted.
int probe_signal(uint64_t k)
{
    return (k >> 5) & 1 ? 1500 : -1500;
}

int16_t saturated(int v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

int probe_command(const char *argument, char *reply, unsigned capacity)
{
    std::snprintf(reply, capacity, "%s:%llu", argument, static_cast<unsigned long long>(g_probe.vblanks));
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
    g_probe.last_vblank = g_mod_vblanks;
    psx_mod_counter_add(kCounter, 1);
}
void on_pcm(short *frames, unsigned frame_count)
{
    ++g_probe.pcm_blocks;
    for (unsigned i = 0; i < frame_count; ++i, ++g_heard.total) {
        int16_t *heard = g_heard.frames[g_heard.total % kHeardFrames];
        heard[0] = frames[2 * i];
        heard[1] = frames[2 * i + 1];
        const int signal = probe_signal(g_heard.total);
        frames[2 * i] = saturated(heard[0] + signal);
        frames[2 * i + 1] = saturated(heard[1] - signal);
    }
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

// What the SPU's output ring holds, read as the host audio pump reads it
// (the output due so far mixed first): its frames, those that are not the
// hook's mixed frame plus the signal, and those the hook changed.
struct RingCheck {
    uint32_t frames = 0, mismatches = 0, changed = 0;
};

RingCheck check_output_ring()
{
    spu_catch_up();
    RingCheck c;
    std::vector<int16_t> ring(2 * size_t(spu_output_available()));
    c.frames = spu_output_pop(ring.data(), static_cast<uint32_t>(ring.size() / 2));
    if (c.frames > g_heard.total) {
        c.mismatches = c.frames;
        return c;
    }
    const uint64_t first = g_heard.total - c.frames; // the ring holds the newest frames
    for (uint32_t j = 0; j < c.frames; ++j) {
        const uint64_t k = first + j;
        const int16_t *heard = g_heard.frames[k % kHeardFrames];
        const int16_t *out = &ring[2 * size_t(j)];
        const int signal = probe_signal(k);
        c.mismatches += out[0] != saturated(heard[0] + signal) || out[1] != saturated(heard[1] - signal);
        c.changed += out[0] != heard[0] || out[1] != heard[1];
    }
    return c;
}

// The debug server's answers to the plugin's command and the counter list.
void write_debug_answers()
{
    const nlohmann::json answers = {
        {"mod_cmd",
         test_debug::ask_json("{\"cmd\":\"mod_cmd\",\"id\":4,\"name\":\"probe.vblanks\",\"args\":\"asked\"}")},
        {"mod_counters", test_debug::ask_json("{\"cmd\":\"mod_counters\",\"id\":5}")},
    };
    std::ofstream("debug.json") << answers.dump();
}

// Once the demo has run a while: the probe's counts into probe.txt and the
// debug answers into debug.json, then the child ends.
int watch()
{
    if (demo_result(DEMO_R_FRAMES) < kFramesToWatch)
        return 0;
    const RingCheck ring = check_output_ring();
    write_debug_answers();
    if (FILE *f = std::fopen("probe.txt", "w")) {
        std::fprintf(f, "%llu %llu %llu %llu %llu %llu %llu %s %u %u %u %llu\n",
                     static_cast<unsigned long long>(g_probe.activations),
                     static_cast<unsigned long long>(g_probe.vblanks),
                     static_cast<unsigned long long>(g_mod_vblanks - g_probe.vblanks_at_activation),
                     static_cast<unsigned long long>(g_probe.pcm_blocks),
                     static_cast<unsigned long long>(g_probe.entries),
                     static_cast<unsigned long long>(g_mod_vblanks),
                     static_cast<unsigned long long>(g_probe.overridden), override_listing().c_str(), ring.frames,
                     ring.mismatches, ring.changed, static_cast<unsigned long long>(g_probe.last_vblank));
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
    uint64_t overridden = 0;
    std::string override_listing;
    uint32_t ring_frames = 0, ring_mismatches = 0, ring_changed = 0;
    uint64_t last_vblank = 0;
    nlohmann::json command, counters;
};

// The entry of the counter list named name, or null.
nlohmann::json counter_named(const nlohmann::json &counters, const std::string &name)
{
    for (const nlohmann::json &c : counters["counters"])
        if (c["name"] == name)
            return c;
    return nullptr;
}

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
    in >> s.activations >> s.vblanks >> s.counted >> s.pcm_blocks >> s.entries >> s.mod_vblanks >> s.overridden >>
        s.override_listing >> s.ring_frames >> s.ring_mismatches >> s.ring_changed >> s.last_vblank;
    EXPECT_GT(s.mod_vblanks, 0u) << out;
    const nlohmann::json answers = nlohmann::json::parse(read_text(dir / "debug.json"), nullptr, false);
    if (answers.is_object()) {
        s.command = answers["mod_cmd"];
        s.counters = answers["mod_counters"];
    }
    EXPECT_TRUE(answers.is_object()) << read_text(dir / "debug.json");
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
    EXPECT_GT(s.ring_frames, 0u);
    EXPECT_EQ(s.ring_mismatches, 0u) << "every frame in the output ring is the mixed frame plus the signal";
    EXPECT_GT(s.ring_changed, 0u);
    EXPECT_EQ(s.entries, 1u) << "the demo's entry, dispatched once";
    EXPECT_EQ(s.command, nlohmann::json({{"id", 4}, {"ok", true}, {"result", 7},
                                         {"reply", "asked:" + std::to_string(s.vblanks)}}));
    EXPECT_EQ(s.counters["overflow"], 0);
    EXPECT_EQ(counter_named(s.counters, kCounter),
              nlohmann::json({{"name", kCounter}, {"count", s.vblanks}, {"last_frame", s.last_vblank}}))
        << s.counters;
    EXPECT_EQ(s.last_vblank, s.mod_vblanks) << "the latest vblank the runtime counted stamped the counter";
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
    EXPECT_EQ(s.command, nlohmann::json({{"id", 4}, {"ok", false}, {"error", "unknown mod command"}}));
    EXPECT_TRUE(s.counters["counters"].is_array()) << s.counters;
    EXPECT_EQ(counter_named(s.counters, kCounter), nullptr);
    EXPECT_EQ(s.override_listing, "-") << "the override stays unarmed";
}

} // namespace
