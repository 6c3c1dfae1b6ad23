// The plugin registry: one ordered map from plugin id to its callbacks and
// hooks, so every listing comes out in ascending id order. Registration runs
// before any other thread exists; later readers run on the main thread.
#include "plugin_registry.h"

#include <algorithm>
#include <map>

namespace VelmorantV4 {
namespace {

// Stores what plugins register and hands it out by id, without deciding whether a plugin may run.
// Registration checks its arguments and looks for a clash first and touches the map only on
// success, so a refusal creates no empty entry. Activation later asks for copies of the hook
// lists, fetches the PCM callback and invokes the other callbacks through pointers to members of
// RegisteredPlugin. A second map holds the built-in resolvers under the same id check, and the C
// functions at the end pass plugins' calls on to the typed registration functions.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;
constexpr uint32_t kHighestGuestAddress = 0xBFFFFFFFu;
// The window lies above kRamEnd, so a guest function can never share a physical address with an
// instruction hook.
constexpr uint32_t kGuestFunctionLo = 0x0F000000u, kGuestFunctionHi = 0x0FFFFFFFu;
constexpr uint32_t kRamEnd = 0x800000u;

struct RegisteredPlugin {
    ModPluginCallback savestate = nullptr;
    ModPluginCallback activation = nullptr;
    ModPluginCallback session_reset = nullptr;
    ModPluginCallback vblank = nullptr;
    ModPcmCallback pcm = nullptr;
    std::vector<ModFunctionEntryHook> function_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    // Says only that the plugin registered function overrides; the overrides themselves are held
    // elsewhere.
    bool override_marker = false;

    // Leaves the override marker out on purpose of its two callers: mod_plugin_registered adds it,
    // mod_registered_plugin_ids does not.
    bool has_callback_or_hook() const
    {
        return savestate || activation || session_reset || vblank || pcm || !function_hooks.empty() ||
               !guest_functions.empty() || !instruction_hooks.empty();
    }
};

std::map<std::string, RegisteredPlugin> &registered_plugins()
{
    // A function-local static is built at the first call, so registering from static initialisers
    // works whatever order the source files are initialised in.
    static std::map<std::string, RegisteredPlugin> plugins;
    return plugins;
}

// Looks up without inserting, which operator[] would not do. Map nodes do not move, so the pointer
// survives later registrations.
const RegisteredPlugin *find_plugin(const std::string &id)
{
    const auto &plugins = registered_plugins();
    const auto it = plugins.find(id);
    return it == plugins.end() ? nullptr : &it->second;
}

// Stores one of the five callbacks unless the plugin has one of that kind.
template <class Callback> bool register_callback(const std::string &id, Callback callback, Callback RegisteredPlugin::*slot)
{
    if (!mod_id_valid(id) || !callback)
        return false;
    // The first callback stays: a second vblank callback for the same id is refused, while a PCM
    // callback for it is still accepted because it uses another slot.
    const RegisteredPlugin *existing = find_plugin(id);
    if (existing && existing->*slot)
        return false;
    registered_plugins()[id].*slot = callback;
    return true;
}

bool register_function_hook(const std::string &id, uint32_t address, ModEntryCallback entry, ModFilterCallback filter)
{
    if (!mod_id_valid(id) || (!entry && !filter) || address == 0)
        return false;
    if (const RegisteredPlugin *p = find_plugin(id)) {
        // Entry and filter hooks share one list, so they also exclude each other: after an entry
        // hook at 0x80012340, the same plugin cannot add a filter at 0xA0012340, as both reduce to
        // 0x00012340. Another plugin still can.
        const auto same = [&](const ModFunctionEntryHook &h) { return (h.address & kLow29) == (address & kLow29); };
        if (std::any_of(p->function_hooks.begin(), p->function_hooks.end(), same))
            return false;
    }
    // The address is stored unmasked; build_tables reduces it when it fills the active table.
    registered_plugins()[id].function_hooks.push_back({address, entry, filter});
    return true;
}

bool instruction_address_ok(uint32_t address)
{
    // The address must be word-aligned and lie below 8 MiB once its segment bits are gone:
    // 0x807FFFFC passes, 0x80800000 does not.
    return (address & 3) == 0 && address <= kHighestGuestAddress && (address & 0x1FFFFFFCu) < kRamEnd;
}

// The loads and stores the interpreter runs: LB..LWR, SB..SW, SWR, LWC2, SWC2.
bool load_or_store(uint32_t instruction)
{
    // The primary opcode is the top six bits of a MIPS word. 0x8C820004, an LW, gives 0x23 and
    // passes; 0x24820004, an ADDIU, gives 0x09 and is refused.
    const uint32_t op = instruction >> 26;
    return (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A;
}

// Returns a copy, so a caller can walk the list without depending on the registry staying
// unchanged; an unknown id gives an empty list.
template <class Hooks> Hooks hooks_of(const std::string &id, Hooks RegisteredPlugin::*list)
{
    const RegisteredPlugin *p = find_plugin(id);
    return p ? p->*list : Hooks{};
}

void invoke(const std::string &id, ModPluginCallback RegisteredPlugin::*slot)
{
    const RegisteredPlugin *p = find_plugin(id);
    // A planned plugin need not have a callback of each kind; an unknown id or an empty slot does
    // nothing.
    if (p && p->*slot)
        (p->*slot)();
}

} // namespace

bool mod_register_activation_plugin(const std::string &id, ModPluginCallback callback)
{
    return register_callback(id, callback, &RegisteredPlugin::activation);
}

bool mod_register_session_reset_plugin(const std::string &id, ModPluginCallback callback)
{
    return register_callback(id, callback, &RegisteredPlugin::session_reset);
}

bool mod_register_vblank_plugin(const std::string &id, ModPluginCallback callback)
{
    return register_callback(id, callback, &RegisteredPlugin::vblank);
}

bool mod_register_pcm_plugin(const std::string &id, ModPcmCallback callback)
{
    return register_callback(id, callback, &RegisteredPlugin::pcm);
}

bool mod_register_savestate_plugin(const std::string &id, ModPluginCallback callback)
{
    return register_callback(id, callback, &RegisteredPlugin::savestate);
}

bool mod_register_function_entry_plugin(const std::string &id, uint32_t address, ModEntryCallback callback)
{
    return register_function_hook(id, address, callback, nullptr);
}

bool mod_register_function_filter_plugin(const std::string &id, uint32_t address, ModFilterCallback callback)
{
    return register_function_hook(id, address, nullptr, callback);
}

bool mod_register_guest_function_plugin(const std::string &id, uint32_t address, ModEntryCallback callback)
{
    // The window is tested on the physical address, so 0x8F000010 is accepted and kept as
    // 0x0F000010.
    const uint32_t phys = address & kLow29;
    if (!mod_id_valid(id) || !callback || address > kHighestGuestAddress || (address & 3) != 0 ||
        phys < kGuestFunctionLo || phys > kGuestFunctionHi)
        return false;
    // Unlike the other hooks, these are checked against every plugin, so that one address leads to
    // one routine. The stored addresses are already physical and compare directly.
    for (const auto &[other, plugin] : registered_plugins())
        for (const ModFunctionEntryHook &f : plugin.guest_functions)
            if (f.address == phys)
                return false;
    registered_plugins()[id].guest_functions.push_back({phys, callback, nullptr});
    return true;
}

bool mod_register_instruction_plugin(const std::string &id, uint32_t address, uint32_t instruction,
                                     ModEntryCallback callback)
{
    if (!mod_id_valid(id) || !callback || !instruction_address_ok(address))
        return false;
    // Stored in physical form, so 0x80010004 and 0xA0010004 both become 0x00010004 and
    // build_tables can copy the value as it is.
    const uint32_t phys = address & 0x1FFFFFFCu;
    if (const RegisteredPlugin *p = find_plugin(id))
        for (const ModInstructionHook &h : p->instruction_hooks)
            if (h.address == phys)
                return false;
    registered_plugins()[id].instruction_hooks.push_back({phys, instruction, callback, nullptr});
    return true;
}

bool mod_register_memory_address_plugin(const std::string &id, uint32_t address, uint32_t instruction,
                                        ModMemoryAddressCallback callback)
{
    if (!mod_id_valid(id) || !load_or_store(instruction) || !callback || !instruction_address_ok(address))
        return false;
    const uint32_t phys = address & 0x1FFFFFFCu;
    if (const RegisteredPlugin *p = find_plugin(id))
        for (const ModInstructionHook &h : p->instruction_hooks)
            if (h.memory_address && h.address == phys && h.instruction == instruction)
                return false;
    registered_plugins()[id].instruction_hooks.push_back({phys, instruction, nullptr, callback});
    return true;
}

bool mod_register_function_override_marker(const std::string &id)
{
    if (!mod_id_valid(id))
        return false;
    // The false result on a repeat lets a caller tell the first override of a plugin from later
    // ones.
    const RegisteredPlugin *existing = find_plugin(id);
    if (existing && existing->override_marker)
        return false;
    registered_plugins()[id].override_marker = true;
    return true;
}

bool mod_plugin_registered(const std::string &id)
{
    const RegisteredPlugin *p = find_plugin(id);
    return p && (p->has_callback_or_hook() || p->override_marker);
}

// The plugin audit compares this list with the manifests, so a plugin that has only the override
// marker is not reported as undeclared.
std::vector<std::string> mod_registered_plugin_ids()
{
    std::vector<std::string> ids;
    for (const auto &[id, plugin] : registered_plugins())
        if (plugin.has_callback_or_hook())
            ids.push_back(id);
    return ids;
}

// Null for an unknown id as well as for a plugin without PCM; build_tables then adds no PCM hook.
ModPcmCallback mod_pcm_callback(const std::string &id)
{
    const RegisteredPlugin *p = find_plugin(id);
    return p ? p->pcm : nullptr;
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id)
{
    return hooks_of(id, &RegisteredPlugin::function_hooks);
}

std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id)
{
    return hooks_of(id, &RegisteredPlugin::guest_functions);
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id)
{
    return hooks_of(id, &RegisteredPlugin::instruction_hooks);
}

void mod_invoke_savestate_plugin(const std::string &id)
{
    invoke(id, &RegisteredPlugin::savestate);
}

void mod_invoke_activation_plugin(const std::string &id)
{
    invoke(id, &RegisteredPlugin::activation);
}

void mod_invoke_vblank_plugin(const std::string &id)
{
    invoke(id, &RegisteredPlugin::vblank);
}

// Covers every registered plugin, whether the plan holds it or not. The callbacks run without a
// PluginCallScope, so none of them is recorded as the current plugin. One that registers something
// does not upset the loop, since inserting into a std::map leaves its iterators valid.
void mod_reset_plugin_sessions()
{
    for (const auto &[id, plugin] : registered_plugins())
        if (plugin.session_reset)
            plugin.session_reset();
}

void mod_clear_plugins_for_tests()
{
    registered_plugins().clear();
}

// ---- Built-in resolvers: empty unless an embedding registers one ----

namespace {

std::map<std::string, ModBuiltinResolver> &builtin_resolvers()
{
    static std::map<std::string, ModBuiltinResolver> resolvers;
    return resolvers;
}

} // namespace

bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver resolver)
{
    if (!mod_id_valid(id) || !resolver)
        return false;
    // emplace leaves an existing entry alone and reports false in second, so a repeated id is
    // refused without a separate lookup.
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

// The pointer stays valid while other resolvers are added and ends with
// mod_clear_builtin_resolvers_for_tests.
const ModBuiltinResolver *mod_find_builtin_resolver(const std::string &id)
{
    const auto &resolvers = builtin_resolvers();
    const auto found = resolvers.find(id);
    return found == resolvers.end() ? nullptr : &found->second;
}

void mod_clear_builtin_resolvers_for_tests()
{
    builtin_resolvers().clear();
}

} // namespace VelmorantV4

namespace {

template <class Callback> int flat(const char *id, bool (*reg)(const std::string &, Callback), Callback callback)
{
    // The null test must come before the call, because building a std::string from a null pointer
    // is undefined. A null callback needs no test here, as the registration refuses it. The bool
    // result becomes 1 or 0.
    return id ? reg(id, callback) : 0;
}

} // namespace

extern "C" {

int psx_mod_register_vblank_plugin(const char *id, void (*callback)(void))
{
    return flat(id, VelmorantV4::mod_register_vblank_plugin, callback);
}

// The callback type must match ModPcmCallback exactly, since flat deduces one Callback type from
// both the registration function and the argument.
int psx_mod_register_pcm_plugin(const char *id, void (*callback)(short *frames, unsigned frame_count))
{
    return flat(id, VelmorantV4::mod_register_pcm_plugin, callback);
}

int psx_mod_register_activation_plugin(const char *id, void (*callback)(void))
{
    return flat(id, VelmorantV4::mod_register_activation_plugin, callback);
}

int psx_mod_register_session_reset_plugin(const char *id, void (*callback)(void))
{
    return flat(id, VelmorantV4::mod_register_session_reset_plugin, callback);
}

int psx_mod_register_savestate_plugin(const char *id, void (*callback)(void))
{
    return flat(id, VelmorantV4::mod_register_savestate_plugin, callback);
}
}
