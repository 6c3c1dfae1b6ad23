// The plugin registry: plugins are host code compiled into the program that
// register their callbacks and hooks under a plugin id from static
// initialisers. It is a catalogue read for the whole run; it decides nothing
// about which plugins run. Also the audit that compares the registered ids
// with the ids mod manifests declare.
#pragma once
#include "mod_package.h"
#include "mod_resolver.h"
#include "psx_cpu.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VelmorantV4 {

using ModPluginCallback = void (*)();
using ModPcmCallback = void (*)(short *frames, unsigned frame_count);
using ModEntryCallback = void (*)(CPUState *cpu, uint32_t address);
using ModFilterCallback = int (*)(CPUState *cpu, uint32_t address);
using ModMemoryAddressCallback = uint32_t (*)(const CPUState *cpu, uint32_t address, uint32_t instruction,
                                              uint32_t effective_address);

// A function-entry or filter hook (address as given), or a guest function
// (physical address, its routine in `entry`).
struct ModFunctionEntryHook {
    uint32_t address;
    ModEntryCallback entry;   // null for a filter
    ModFilterCallback filter; // null unless a filter
};

// An instruction hook or a memory-address hook at a physical address.
struct ModInstructionHook {
    uint32_t address; // AND 0x1FFFFFFC
    uint32_t instruction;
    ModEntryCallback on_instruction;         // null for a memory-address hook
    ModMemoryAddressCallback memory_address; // null for an instruction hook
};

struct ModPluginAudit {
    std::vector<std::string> undeclared; // registered, declared by no manifest
    std::vector<std::string> declared;   // ascending, without repeats
    std::vector<std::string> errors;
    size_t manifests = 0; // manifests read successfully
};

// ---- Registration: true when stored; a refusal leaves the registry as it was ----
bool mod_register_activation_plugin(const std::string &id, ModPluginCallback callback);
bool mod_register_session_reset_plugin(const std::string &id, ModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string &id, ModPluginCallback callback);
bool mod_register_pcm_plugin(const std::string &id, ModPcmCallback callback);
bool mod_register_savestate_plugin(const std::string &id, ModPluginCallback callback);
// Entry and filter hooks: address nonzero, one per plugin per low 29 bits.
bool mod_register_function_entry_plugin(const std::string &id, uint32_t address, ModEntryCallback callback);
bool mod_register_function_filter_plugin(const std::string &id, uint32_t address, ModFilterCallback callback);
// A host routine at a fake guest address in the physical window
// 0x0F000000..0x0FFFFFFF, one per address over all plugins.
bool mod_register_guest_function_plugin(const std::string &id, uint32_t address, ModEntryCallback callback);
// Hooks on an instruction in main RAM; a memory-address hook's word must be
// a load or store the interpreter runs.
bool mod_register_instruction_plugin(const std::string &id, uint32_t address, uint32_t instruction,
                                     ModEntryCallback callback);
bool mod_register_memory_address_plugin(const std::string &id, uint32_t address, uint32_t instruction,
                                        ModMemoryAddressCallback callback);
// Marks a plugin that registered function overrides; true only the first time.
bool mod_register_function_override_marker(const std::string &id);

// A built-in resolver under an id of the id rule; refused for an empty
// function or an id already registered (the first stays).
bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver resolver);
// The resolver registered under id, or null.
const ModBuiltinResolver *mod_find_builtin_resolver(const std::string &id);
void mod_clear_builtin_resolvers_for_tests();

// ---- Queries ----
// Any callback or hook, or the override marker.
bool mod_plugin_registered(const std::string &id);
// Ascending ids of plugins with any callback or hook (not marker-only ones).
std::vector<std::string> mod_registered_plugin_ids();
ModPcmCallback mod_pcm_callback(const std::string &id);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id);
void mod_invoke_savestate_plugin(const std::string &id);
void mod_invoke_activation_plugin(const std::string &id);
void mod_invoke_vblank_plugin(const std::string &id);
// Every session-reset callback, in ascending id order.
void mod_reset_plugin_sessions();
void mod_clear_plugins_for_tests();

// Reads every "manifest.toml" below the roots and compares the plugin ids
// they declare with the registered ones.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path> &roots);

} // namespace VelmorantV4

extern "C" {
// The flat forms for plugins: 0 for a null id, else the registration's result.
int psx_mod_register_vblank_plugin(const char *id, void (*callback)(void));
int psx_mod_register_pcm_plugin(const char *id, void (*callback)(short *frames, unsigned frame_count));
int psx_mod_register_activation_plugin(const char *id, void (*callback)(void));
int psx_mod_register_session_reset_plugin(const char *id, void (*callback)(void));
int psx_mod_register_savestate_plugin(const char *id, void (*callback)(void));
}
