// Plugin activation at each session start: session resets, the committed
// plan's function overrides armed, the activation callbacks run and the
// sorted hook tables built; the plugin call context that every call from
// the host into plugin code records; the per-vblank, disc-request and PCM
// hooks.
#pragma once
#include "mod_resolver.h"
#include "plugin_registry.h"
#include "func_override.h"
#include "core/exec/host_hooks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VelmorantV4 {

using PlanPlugin = ModResolution::Plugin;

// The plugin call context as callers save it.
struct ModHookContext {
    int32_t function_entry_depth;
    int32_t replacement_depth;
    const PlanPlugin *current_plugin;
    CPUState *current_cpu;
    uint8_t finish;
};
static_assert(sizeof(ModHookContext) <= sizeof(PsxModFunctionEntryContext),
              "the host table's opaque context must hold the plugin call context");

// Entering plugin code: the caller's context saved, the owner and CPU set
// and the finish flag cleared; the destructor puts the context back, also
// when the plugin throws. count_entry marks a function-entry hook.
class PluginCallScope {
public:
    PluginCallScope(const PlanPlugin *owner, CPUState *cpu, bool count_entry = false);
    ~PluginCallScope();
    PluginCallScope(const PluginCallScope &) = delete;
    PluginCallScope &operator=(const PluginCallScope &) = delete;

private:
    ModHookContext saved_;
};

ModHookContext mod_hook_context_save();
void mod_hook_context_restore(const ModHookContext &context);
// The CPU the running hook was given (null for callbacks without one), and
// the finish flag a function-entry hook may set.
CPUState *mod_current_cpu();
bool mod_finish_requested();
void mod_request_finish();

// The tables activation builds, sorted by physical address.
struct ActiveFunctionEntryHook {
    uint32_t address;
    ModEntryCallback entry;
    ModFilterCallback filter;
    const PlanPlugin *owner;
};
struct ActiveInstructionHook {
    uint32_t address;
    uint32_t instruction;
    ModEntryCallback on_instruction;
    const PlanPlugin *owner;
    ModMemoryAddressCallback memory_address;
};
struct ActivePcmHook {
    ModPcmCallback callback;
    const PlanPlugin *owner;
};
const std::vector<ActiveFunctionEntryHook> &active_function_entry_hooks();
const std::vector<ActiveFunctionEntryHook> &active_guest_functions();
const std::vector<ActiveInstructionHook> &active_instruction_hooks();

// A function override a plugin registered, armed when its plugin is in the
// committed plan.
struct FunctionOverridePlugin {
    std::string name;
    std::string plugin_id; // the name up to its first colon
    uint32_t address = 0;
    FuncOverrideHandler handler = nullptr;
    uint32_t guards[kFuncOverrideGuardWords] = {};
    uint32_t guard_count = 0;
    int32_t cycle_cost = 0;
    bool armed = false;
};
std::vector<FunctionOverridePlugin> &function_override_plugins();

// Each PCM hook in plan order over the mixed block, in place.
void mix_plugin_pcm(short *frames, unsigned frame_count);
// Forgets the registered overrides, vsync notes and activation error (tests).
void plugin_activation_reset_for_tests();

} // namespace VelmorantV4

extern "C" {
// Runs an armed package override's handler as its plan plugin: 1 when the
// handler returned nonzero.
int invoke_package_override(CPUState *cpu, int (*handler)(CPUState *), const void *plan_plugin);
// Whether the game proper has started.
int psx_mod_game_started(void);
// The presenter's once-per-vblank question: the provider's answer, with
// the disc index it wants; 0 (index 0) when none may ask.
int mod_runtime_disc_request(int *disc_index);
// A plugin switched vsync off: a feature that does not declare so in its
// manifest is named once per run.
void mod_runtime_note_vsync_forced_off(void);
// Guest vblanks the mod runtime has seen.
extern uint64_t g_mod_vblanks;
// Every vblank: counts it and runs the active plugins' vblank callbacks.
void mod_runtime_on_vblank(void);
void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext *ctx);
void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext *ctx);
}
