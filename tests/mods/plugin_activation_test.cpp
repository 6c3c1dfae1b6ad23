// Plugin activation over an installed plan and the hooks it arms: override
// arming, plan order, the call context, vblank and PCM hooks, the function
// entry, guest function, instruction and memory-address hooks, the
// host-output scope, replacements and the game's netplay hooks.
#include "mods/guest_memory.h"
#include "mods/mod_commands.h"
#include "mods/mod_commit.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_activation.h"

#include "bus_fixture.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace VelmorantV4;

// Each test registers plugin callbacks first, then installs a hand-built plan and activates it,
// and last drives the runtime's entry points directly as the guest would. The callbacks append to
// one shared log, so a test reads both which ones ran and in what order. Registries, hooks and
// runtime state are process-wide, which is why the fixture wipes them on both sides of a test.
// Registration has to come before activation, because activation is what arms the hooks for the
// plugins in the plan.
constexpr uint32_t kFn = 0x80012000u;
// Loaded into register 31, the MIPS return address. A hook that takes over a function must leave
// pc at this value, so it differs from kFn to make the jump visible.
constexpr uint32_t kRaValue = 0x80011234u;
constexpr uint32_t kLw = 0x8C820010u; // lw v0, 16(a0)

// Written by nearly all callbacks below and compared as a whole, so a missing, extra or reordered
// call fails the same check.
std::vector<std::string> g_log;
// Vblank callbacks take no arguments, so vblank_a reaches the test's CPU through this pointer.
// SetUp points it at the fixture's cpu.
CPUState *g_seen_cpu;

void log_a_entry(CPUState *, uint32_t)
{
    g_log.push_back("a");
}
void log_b_entry(CPUState *, uint32_t)
{
    g_log.push_back("b");
}
// Logs whether the finish request was accepted, which separates a hook that took over from one
// that merely ran.
void finishing_entry(CPUState *cpu, uint32_t)
{
    g_log.push_back(psx_mod_finish_function(cpu) ? "finish" : "no-finish");
}
// Returns 0, which declines the call and leaves the guest function to run. The log entry tells a
// filter that declined from one that was not asked.
int counting_filter(CPUState *, uint32_t)
{
    g_log.push_back("filter");
    return 0;
}
void activation_a()
{
    g_log.push_back("activate-a");
}
// Asks to finish a function from a place where no function is being entered. The plain "vblank"
// entry therefore means the request was refused.
void vblank_a()
{
    g_log.push_back(psx_mod_finish_function(g_seen_cpu) ? "vblank-finish" : "vblank");
}
// Logs the id of the plugin the runtime considers current during the call, so a test can check the
// call context from inside it. Returning 1 reports the function as handled.
int override_handler(CPUState *cpu)
{
    cpu->gpr[2] = 0x1234;
    g_log.push_back(state().current_plugin ? state().current_plugin->id : "none");
    return 1;
}
void pcm_double(short *frames, unsigned count)
{
    // A frame holds two samples, so count frames are 2 * count shorts.
    for (unsigned i = 0; i < 2 * count; ++i)
        frames[i] = static_cast<short>(frames[i] * 2);
}
// Does not commute with pcm_double, so the result shows the order: 1 becomes 3 when doubled first,
// but 4 when incremented first.
void pcm_add_one(short *frames, unsigned count)
{
    for (unsigned i = 0; i < 2 * count; ++i)
        frames[i] = static_cast<short>(frames[i] + 1);
}

class PluginActivation : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        // Clears what an earlier test in the same process may have left before the runtime is
        // initialized again.
        reset();
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(scratch / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
        g_log.clear();
        g_seen_cpu = &cpu;
        cpu.gpr[31] = kRaValue;
    }
    void TearDown() override
    {
        reset();
        BusTest::TearDown();
    }
    // Static and free of fixture state, so a test can also call it halfway to start over. It drops
    // the runtime itself too, so mod_runtime_initialize must run again before the next plan.
    static void reset()
    {
        mod_runtime_reset_for_tests();
        plugin_activation_reset_for_tests();
        mod_hooks_reset_for_tests();
        mod_clear_plugins_for_tests();
        func_override_reset_for_tests();
        psx_mod_commands_reset();
    }
    // A plan of the plugins, in this order, activated.
    void activate(std::vector<std::string> ids, bool host_output = false)
    {
        ModResolution r;
        r.ok = true;
        // A stand-alone fingerprint of 64 equal characters; the tests here do not look at its
        // value.
        r.fingerprint = std::string(64, 'f');
        for (const std::string &id : ids) {
            ModResolution::Plugin p;
            p.id = id;
            p.package_id = "pkg";
            p.feature_id = "feat-" + id;
            p.netplay_host_output = host_output;
            r.plugins.push_back(p);
        }
        std::string error;
        // The plan must be in place before activation on the next line, which works from the
        // installed plan.
        ASSERT_TRUE(install_plan(r, false, false, &error)) << error;
        mod_runtime_activate_plugins();
    }

    test_files::ScratchDir scratch;
};

// The part of an override's name before the colon is its plugin id. "other" is not in the plan, so
// its override stays listed with armed false and the active count stays 0, while plugin "a"
// activates without an error.
TEST_F(PluginActivation, AnUnplannedOverrideStaysUnarmed)
{
    ASSERT_EQ(psx_mod_register_function_override("other:fn", kFn, override_handler, nullptr, 0, 0), 1);
    ASSERT_TRUE(mod_register_activation_plugin("a", activation_a));
    activate({"a"});
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
    EXPECT_EQ(func_override_count(), 0);
    EXPECT_FALSE(function_override_plugins()[0].armed);
    EXPECT_EQ(g_log, (std::vector<std::string>{"activate-a"}));
}

TEST_F(PluginActivation, APlannedOverrideRunsAsItsPlugin)
{
    ASSERT_EQ(psx_mod_register_function_override("a:fn", kFn, override_handler, nullptr, 0, 0), 1);
    activate({"a"});
    ASSERT_EQ(func_override_count(), 1);
    EXPECT_TRUE(function_override_plugins()[0].armed);
    ASSERT_NE(g_psx_func_override_hook, nullptr);
    // The hook is asked with the physical address, 0x80012000 & 0x1FFFFFFF = 0x00012000, although
    // the override was registered with the KSEG0 one.
    EXPECT_EQ(g_psx_func_override_hook(&cpu, kFn & 0x1FFFFFFFu), 1);
    EXPECT_EQ(cpu.gpr[2], 0x1234u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a"}));
    EXPECT_EQ(state().current_plugin, nullptr) << "the call context is restored";
}

// Arming fails as a whole: the plan is no longer ok, no override is active and "a" does not get
// its activation callback. Overrides are thus armed before activation callbacks run.
TEST_F(PluginActivation, OwnViewRefusesToArmAnOverride)
{
    ASSERT_EQ(psx_mod_register_function_override("a:fn", kFn, override_handler, nullptr, 0, 0), 1);
    ASSERT_TRUE(mod_register_activation_plugin("a", activation_a));
    ModResolution r;
    r.ok = true;
    r.fingerprint = std::string(64, 'f');
    r.plugins.push_back({"a", "pkg", "feat", false, false, false, false});
    std::string error;
    ASSERT_TRUE(install_plan(r, false, false, &error)) << error;
    // Set after the plan is installed and before activation, because activation is the step that
    // has to refuse.
    state().own_view = true;
    mod_runtime_activate_plugins();
    ASSERT_NE(mod_runtime_activation_error(), nullptr);
    EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override a:fn (registration error 2)");
    EXPECT_FALSE(state().plan.ok);
    EXPECT_TRUE(g_log.empty()) << "no activation callback runs";
    EXPECT_EQ(func_override_count(), 0);
}

// Two passes over one address. The first registers and plans "b" before "a" and expects that
// order, not the alphabetical one. In the second, the entry hook of "a" finishes the function, so
// the filter of "b" is not asked.
TEST_F(PluginActivation, EntryHooksRunInPlanOrderAndFinishSkipsTheFilter)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("b", kFn, log_b_entry));
    // kFn | 0x20000000 is 0xA0012000, the KSEG1 view of the same physical word, so both hooks fire
    // on one entry.
    ASSERT_TRUE(mod_register_function_entry_plugin("a", kFn | 0x20000000u, log_a_entry));
    activate({"b", "a"});
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2u);
    cpu.pc = kFn;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFn), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(cpu.pc, kFn);

    // Registrations from the first pass would otherwise still be present. The CPU is not touched,
    // so register 31 still holds kRaValue.
    reset();
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(scratch / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
    g_log.clear();
    ASSERT_TRUE(mod_register_function_entry_plugin("a", kFn, finishing_entry));
    ASSERT_TRUE(mod_register_function_filter_plugin("b", kFn, counting_filter));
    activate({"a", "b"});
    // A return of 1 tells the caller to skip the guest function, and pc already holds the return
    // address. When no hook takes over, the result is 0 and pc stays at the function.
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFn), 1);
    EXPECT_EQ(cpu.pc, kRaValue);
    EXPECT_EQ(g_log, (std::vector<std::string>{"finish"}));
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
}

TEST_F(PluginActivation, AFilterThatDeclinesLetsTheGuestRun)
{
    ASSERT_TRUE(mod_register_function_filter_plugin("a", kFn, counting_filter));
    activate({"a"});
    cpu.pc = kFn;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFn), 0);
    EXPECT_EQ(cpu.pc, kFn);
    EXPECT_EQ(g_log, (std::vector<std::string>{"filter"}));
}

// Finishing is refused both when called straight from the test and from within a vblank callback.
// In own view the callback is not run at all, so the log keeps its single entry.
TEST_F(PluginActivation, FinishOutsideAnEntryHookIsRefused)
{
    ASSERT_TRUE(mod_register_vblank_plugin("a", vblank_a));
    activate({"a"});
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0);
    const uint64_t before = g_mod_vblanks;
    mod_runtime_on_vblank();
    EXPECT_EQ(g_mod_vblanks, before + 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"vblank"}));
    state().own_view = true;
    mod_runtime_on_vblank();
    EXPECT_EQ(g_log.size(), 1u) << "no vblank callback in own-view netplay";
}

// In own view a hook works on a copy of the machine. It reads the real a0 (7), but its register
// write, both kinds of memory write and its finish request leave the real CPU and RAM as they
// were, and guest memory allocation is refused.
TEST_F(PluginActivation, OwnViewEntryHooksSeeAShadowAndCannotTakeOver)
{
    // Static because the hook is a plain function pointer, and a lambda with captures does not
    // convert to one. It is set again on each run since statics outlive the test.
    static uint32_t seen_a0;
    seen_a0 = 0;
    ASSERT_TRUE(mod_register_function_entry_plugin("a", kFn, [](CPUState *c, uint32_t) {
        seen_a0 = c->gpr[4];
        c->gpr[4] = 99;
        // Two routes to guest memory are tried, the mod API here and the CPU's own write function
        // next, since blocking just one would still let the plugin change RAM.
        psx_mod_write_word(0x80020000u, 0xDEADBEEFu);
        c->write32(0x80020004u, 0xDEADBEEFu);
        g_log.push_back(psx_mod_alloc_guest_memory(16, 4) ? "alloc" : "no-alloc");
        g_log.push_back(psx_mod_read_word(0x1F000000u) == 0 ? "peek0" : "peek?");
        psx_mod_finish_function(c);
    }));
    ASSERT_TRUE(mod_register_function_filter_plugin("b", kFn, counting_filter));
    activate({"a", "b"}, true);
    state().own_view = true;
    cpu.gpr[4] = 7;
    cpu.pc = kFn;
    EXPECT_EQ(psx_mod_function_entry(&cpu, kFn), 0);
    EXPECT_EQ(seen_a0, 7u);
    EXPECT_EQ(cpu.gpr[4], 7u);
    EXPECT_EQ(cpu.pc, kFn);
    EXPECT_EQ(psx_read_word(0x80020000u), 0u);
    EXPECT_EQ(psx_read_word(0x80020004u), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"no-alloc", "peek0"})) << "the filter is not called";
    // The scope opened around the hook must be closed again once the entry call returns.
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
}

// Matching ignores the segment: 0x8F000100 and 0xAF000100 both reduce to 0x0F000100, while
// 0xAF000104 is the next word and finds nothing. A match runs the callback and returns to the
// caller through register 31.
TEST_F(PluginActivation, GuestFunctionsAnswerTheirWindowAddress)
{
    ASSERT_TRUE(mod_register_guest_function_plugin("a", 0x8F000100u, [](CPUState *c, uint32_t) {
        c->gpr[2] = 42;
    }));
    activate({"a"});
    EXPECT_EQ(g_psx_mod_guest_functions, 1);
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0xAF000104u), 0);
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0xAF000100u), 1);
    EXPECT_EQ(cpu.gpr[2], 42u);
    EXPECT_EQ(cpu.pc, kRaValue);
    // The same registered address goes unanswered in own view.
    state().own_view = true;
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000100u), 0);
}

// A hook names both an address and the instruction word it expects there. The hook of "b" expects
// a different word and stays silent although its address matches.
TEST_F(PluginActivation, InstructionHooksFireOnlyOnTheirWord)
{
    psx_host_write_word(kFn, kLw);
    ASSERT_TRUE(mod_register_instruction_plugin("a", kFn, kLw, [](CPUState *c, uint32_t) {
        // Register 0 is hardwired to zero on MIPS, so the runtime has to undo this write after the
        // hook.
        c->gpr[0] = 5;
        g_log.push_back("insn");
    }));
    ASSERT_TRUE(mod_register_instruction_plugin("b", kFn, 0x24420001u, [](CPUState *, uint32_t) {
        g_log.push_back("stale");
    }));
    activate({"a", "b"});
    cpu.pc = kFn;
    psx_mod_instruction(&cpu, kFn, kLw);
    EXPECT_EQ(cpu.gpr[0], 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"insn"}));
    // The call after this still passes kLw as the instruction. The hook stays silent because the
    // word is also compared with what memory holds now.
    psx_host_write_word(kFn, 0);
    psx_mod_instruction(&cpu, kFn, kLw);
    EXPECT_EQ(g_log.size(), 1u) << "a word no longer in memory silences the hook";
}

// The first hook turns 0x80030000 into 0x80030101, which changes the low two bits, so its result
// is dropped and counted. The second starts from the unchanged address and gives 0x80030100; had
// the first result been kept, the sum would be 0x80030201.
TEST_F(PluginActivation, MemoryAddressHooksKeepTheAlignment)
{
    psx_host_write_word(kFn, kLw);
    ASSERT_TRUE(mod_register_memory_address_plugin("a", kFn, kLw,
                                                   [](const CPUState *, uint32_t, uint32_t, uint32_t e) {
                                                       return e + 0x101u;
                                                   }));
    ASSERT_TRUE(mod_register_memory_address_plugin("b", kFn, kLw,
                                                   [](const CPUState *, uint32_t, uint32_t, uint32_t e) {
                                                       return e + 0x100u;
                                                   }));
    activate({"a", "b"});
    EXPECT_EQ(psx_mod_memory_address(&cpu, kFn, kLw, 0x80030000u), 0x80030100u);
    const char *names[4];
    uint64_t values[4];
    ASSERT_EQ(psx_mod_counters_snapshot(names, values, nullptr, 4, nullptr), 1);
    EXPECT_STREQ(names[0], "mod.memory_address.bad_alignment");
    EXPECT_EQ(values[0], 1u);
    // With an instruction word no hook was registered for, the address comes back unchanged.
    EXPECT_EQ(psx_mod_memory_address(&cpu, kFn, 0x24420001u, 0x80030000u), 0x80030000u);
}

// Each hook works in place on the output of the one before: 1 * 2 + 1 = 3 and 4 * 2 + 1 = 9. The
// reverse order would give 4 and 10. Two frames cover all four shorts.
TEST_F(PluginActivation, PcmHooksChainInPlanOrder)
{
    ASSERT_TRUE(mod_register_pcm_plugin("a", pcm_double));
    ASSERT_TRUE(mod_register_pcm_plugin("b", pcm_add_one));
    activate({"a", "b"});
    short frames[4] = {1, 2, 3, 4};
    mix_plugin_pcm(frames, 2);
    EXPECT_EQ(frames[0], 3);
    EXPECT_EQ(frames[3], 9);
}

// The exception must reach the caller, yet the current plugin, the entry flag and the current CPU
// have to be restored on the way out, or later calls would run under a stale context.
TEST_F(PluginActivation, TheCallContextSurvivesAThrow)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("a", kFn, [](CPUState *, uint32_t) {
        throw std::runtime_error("plugin fault");
    }));
    activate({"a"});
    EXPECT_THROW(psx_mod_function_entry(&cpu, kFn), std::runtime_error);
    EXPECT_EQ(state().current_plugin, nullptr);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    EXPECT_EQ(mod_current_cpu(), nullptr);
}

// The rows run in order against one registry: the second "p:two" is refused because the row before
// it took the name. A cost of -1 is accepted and -2 is not, and five guards are too many.
// 0xA0000000 is refused, being physical address 0.
TEST_F(PluginActivation, OverrideRegistrationRules)
{
    struct Case {
        const char *name;
        uint32_t address;
        unsigned guards;
        int cost;
        int expected;
    } cases[] = {
        {"p", kFn, 0, 0, 1},        {"p:two", kFn + 4, 0, -1, 1}, {"p:two", kFn + 4, 0, 0, 0},
        {"p:", kFn + 8, 0, 0, 0},   {":x", kFn + 8, 0, 0, 0},     {"", kFn, 0, 0, 0},
        {"p:x", kFn + 2, 0, 0, 0},  {"p:x", 0xA0000000u, 0, 0, 0}, {"p:x", kFn + 8, 5, 0, 0},
        {"p:x", kFn + 8, 0, -2, 0},
    };
    // As long as the largest guard count in the table, so the pointer covers the count passed with
    // it.
    const uint32_t guards[5] = {};
    for (const Case &c : cases)
        EXPECT_EQ(psx_mod_register_function_override(c.name, c.address, override_handler, guards, c.guards, c.cost),
                  c.expected)
            << c.name;
    EXPECT_TRUE(mod_plugin_registered("p"));
    // A plugin known only through overrides counts as registered but is left out of the id list.
    EXPECT_TRUE(mod_registered_plugin_ids().empty());
}

// The table holds 64 replacements, here kFn to kFn + 0xFC. The 65th address is refused, but
// setting one already present works even when full. Address 0 and unaligned addresses are refused.
TEST_F(PluginActivation, ReplacementLimits)
{
    auto routine = [](CPUState *, uint32_t) { return 1; };
    EXPECT_EQ(psx_mod_set_function_replacement(0, routine), 0);
    EXPECT_EQ(psx_mod_set_function_replacement(kFn + 2, routine), 0);
    EXPECT_EQ(psx_mod_set_function_replacement(kFn, nullptr), 1) << "removing a missing one";
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(psx_mod_set_function_replacement(kFn + 4 * i, routine), 1) << i;
    EXPECT_EQ(psx_mod_set_function_replacement(kFn + 4 * 64, routine), 0);
    EXPECT_EQ(psx_mod_set_function_replacement(kFn, routine), 1) << "replacing keeps the size";
    // Lookup accepts the KSEG1 view of an address registered in KSEG0. The routine returns 1, so
    // pc moves to the return address.
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, kFn | 0x20000000u), 1);
    EXPECT_EQ(cpu.pc, kRaValue);
    EXPECT_EQ(psx_mod_function_replacement_depth(), 0);
    psx_mod_clear_function_replacements();
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, kFn), 0);
}

// The filter needs no plan or plugin to count as an entry hook. Offline it is consulted just when
// the environment variable is exactly "1"; "1 " and "10" do not enable it, so of the three passes
// one reaches the filter.
TEST_F(PluginActivation, GameNetplayHooksOfflineNeedTheExactProbe)
{
    static int filtered;
    filtered = 0;
    ASSERT_EQ(psx_game_register_netplay_function_filter(kFn, [](CPUState *, uint32_t) {
                  ++filtered;
                  return 1;
              }),
              1);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 1u);
    for (const char *value : {"1 ", "10", "1"}) {
        // Each pass starts from empty hooks and registers the filter again, so no pass depends on
        // the one before.
        mod_hooks_reset_for_tests();
        ASSERT_EQ(psx_game_register_netplay_function_filter(kFn, [](CPUState *, uint32_t) {
                      ++filtered;
                      return 1;
                  }),
                  1);
        setenv("PSX_GAME_FILTER_OFFLINE_PROBE", value, 1);
        const int expected = std::string(value) == "1" ? 1 : 0;
        EXPECT_EQ(psx_mod_function_entry(&cpu, kFn), expected) << '"' << value << '"';
    }
    // The environment belongs to the whole process and would carry over into later tests.
    unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
    EXPECT_EQ(filtered, 1);
}

// Without a pending request the result is 0, for a null pointer as well. A valid index is still
// overwritten, here from 5 to 0.
TEST_F(PluginActivation, ADiscRequestWaitsForTheGame)
{
    int index = 5;
    EXPECT_EQ(mod_runtime_disc_request(nullptr), 0);
    EXPECT_EQ(mod_runtime_disc_request(&index), 0);
    EXPECT_EQ(index, 0);
}

TEST_F(PluginActivation, VsyncNoteOncePerFeature)
{
    ASSERT_TRUE(mod_register_activation_plugin("a", activation_a));
    activate({"a"});
    // Stands in as the calling plugin. Its feature id is "feat", while activate() planned
    // "feat-a", so the expected text shows that the note takes its names from the current plugin.
    ModResolution::Plugin p{"a", "pkg", "feat", false, false, false, false};
    state().current_plugin = &p;
    testing::internal::CaptureStdout();
    mod_runtime_note_vsync_forced_off();
    mod_runtime_note_vsync_forced_off();
    const std::string out = testing::internal::GetCapturedStdout();
    // p lives on this test's stack, so the global pointer must be cleared before the test ends and
    // TearDown runs.
    state().current_plugin = nullptr;
    EXPECT_EQ(out, "velmorant: mod pkg/feat forces vsync off but its manifest does not declare [[feature]] vsync = "
                   "\"off\"; the launcher can show that only from now on, not before the first session\n");
}

} // namespace
