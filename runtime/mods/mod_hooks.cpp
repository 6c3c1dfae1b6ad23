// The plugin hooks at guest addresses. Every lookup is a binary search over
// a table sorted by physical address; every hook point is behind a plain
// count, so a session without hooks pays one comparison.
#include "mod_hooks.h"

#include "guest_memory.h"
#include "mod_commands.h"
#include "mod_runtime.h"

#include "core/exec/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VelmorantV4 {
namespace {

// Drops the segment bits, so 0x80012340, 0xA0012340 and 0x00012340 all become the table key
// 0x00012340.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;
// Addresses above this are turned away before masking, since the mask would fold them onto
// unrelated physical addresses: 0xC0012340 would also become 0x00012340.
constexpr uint32_t kHighestGuestAddress = 0xBFFFFFFFu;
constexpr int kRa = 31;
constexpr int kReplacementSlots = 64;

struct Replacement {
    uint32_t address; // AND 0x1FFFFFFC
    int (*routine)(CPUState *, uint32_t);
};

// Only the first replacement_count slots are live; what lies behind them is stale. game_netplay
// stays sorted by physical address, as at_address needs.
struct GuestHooks {
    std::vector<ActiveFunctionEntryHook> game_netplay; // null owners
    // -1 means the environment has not been read yet; afterwards it is 0 or 1.
    int offline_probe = -1;
    Replacement replacements[kReplacementSlots] = {};
    int replacement_count = 0;
    int32_t replacement_depth = 0;
};

GuestHooks &hooks()
{
    // Built on first use, so a registration made during static initialization already finds a
    // constructed table.
    static GuestHooks h;
    return h;
}

// Own-view netplay outside a local-view pass (this build runs none): hooks
// must not change guest execution.
bool guest_shared()
{
    return state().own_view;
}

template <class Hook> std::pair<typename std::vector<Hook>::const_iterator, typename std::vector<Hook>::const_iterator>
at_address(const std::vector<Hook> &table, uint32_t phys)
{
    // The table must be sorted by address. For addresses 0x100, 0x200, 0x200, 0x300 and a lookup
    // of 0x200 the range covers the two middle entries; an address without hooks gives first ==
    // last.
    const auto first = std::lower_bound(table.begin(), table.end(), phys,
                                        [](const Hook &h, uint32_t a) { return h.address < a; });
    const auto last = std::upper_bound(first, table.end(), phys,
                                       [](uint32_t a, const Hook &h) { return a < h.address; });
    return {first, last};
}

bool run_entry_hook(CPUState *cpu, uint32_t address, const ActiveFunctionEntryHook &hook)
{
    PluginCallScope call(hook.owner, cpu, true);
    bool taken = false;
    if (hook.entry) {
        hook.entry(cpu, address);
        // The finish request is read while the call scope is still open. Once the entry hook has
        // asked to finish, the same record's filter is not consulted.
        taken = mod_finish_requested();
    }
    if (!taken && hook.filter)
        taken = hook.filter(cpu, address) != 0;
    return taken;
}

// A host-output plugin's entry hook on a shadow of the CPU whose memory
// slots read without side effects and drop stores.
void run_host_output_hook(CPUState *cpu, uint32_t address, const ActiveFunctionEntryHook &hook)
{
    // Register changes made by the hook land in this copy and vanish with it. The memory slots
    // must be swapped before the hook runs, or its stores would go through the ones copied from
    // the real CPU.
    CPUState shadow = *cpu;
    mod_host_output_shadow(shadow);
    HostOutputScope scope;
    PluginCallScope call(hook.owner, &shadow);
    hook.entry(&shadow, address);
}

bool offline_probe()
{
    int &probe = hooks().offline_probe;
    if (probe < 0) {
        const char *v = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        probe = v && std::strcmp(v, "1") == 0 ? 1 : 0;
    }
    return probe == 1;
}

int run_game_netplay_hooks(CPUState *cpu, uint32_t phys)
{
    const auto &table = hooks().game_netplay;
    if (table.empty() || (!g_psx_host.netplay_active() && !offline_probe()))
        return 0;
    const auto [first, last] = at_address(table, phys);
    for (auto it = first; it != last; ++it) {
        if (it->entry)
            it->entry(cpu, phys);
        // The first filter to return non-zero ends the walk, so later hooks at this address do not
        // run, and pc moves to the return address as if the function had returned.
        if (it->filter && it->filter(cpu, phys)) {
            cpu->pc = cpu->gpr[kRa];
            return 1;
        }
    }
    return 0;
}

int register_game_netplay_hook(uint32_t address, ModEntryCallback entry, ModFilterCallback filter)
{
    if (address == 0 || (!entry && !filter))
        return 0;
    const uint32_t phys = address & kLow29;
    auto &table = hooks().game_netplay;
    // Registering the same address, entry and filter again succeeds without a second record, so
    // the hook still runs once per call.
    for (const ActiveFunctionEntryHook &h : table)
        if (h.address == phys && h.entry == entry && h.filter == filter)
            return 1;
    table.push_back({phys, entry, filter, nullptr});
    // Stable sorting keeps hooks that share an address in registration order, which is the order
    // they run in.
    std::stable_sort(table.begin(), table.end(),
                     [](const ActiveFunctionEntryHook &a, const ActiveFunctionEntryHook &b) {
                         return a.address < b.address;
                     });
    update_function_entry_count();
    return 1;
}

// Whether the word at the hook's address is still the one it was written for.
bool code_in_place(uint32_t address, uint32_t instruction, uint32_t hook_word)
{
    // Two comparisons are needed: the word the caller is executing and the word now in guest RAM
    // must both be the expected one. If the game has loaded other code at this address, the hook
    // is skipped.
    return hook_word == instruction && psx_mod_read_word(address) == instruction;
}

// Publishes the table's size to the dispatcher, which asks replacements
// while it is nonzero; calls made around the dispatcher are looked at again.
void set_replacement_count(int count)
{
    hooks().replacement_count = count;
    // Rechecking direct calls is skipped when the published count is unchanged, as when a routine
    // is merely swapped for another at the same address.
    if (g_psx_mod_function_replacements == count)
        return;
    g_psx_mod_function_replacements = count;
    psx_direct_calls_recheck();
}

Replacement *find_replacement(uint32_t address)
{
    GuestHooks &h = hooks();
    // A linear scan, because removal moves entries about and leaves the slots unsorted. The
    // pointer is good only until the table next changes.
    for (int i = 0; i < h.replacement_count; ++i)
        if (h.replacements[i].address == address)
            return &h.replacements[i];
    return nullptr;
}

} // namespace

size_t mod_game_netplay_hook_count()
{
    return hooks().game_netplay.size();
}

void mod_hooks_reset_for_tests()
{
    // This clears only the local table; the two calls after it bring the counts read by the
    // dispatch paths into line.
    hooks() = GuestHooks{};
    set_replacement_count(0);
    update_function_entry_count();
}

} // namespace VelmorantV4

using namespace VelmorantV4;

extern "C" {

int psx_mod_register_function_entry_plugin(const char *id, uint32_t address, void (*entry)(CPUState *, uint32_t))
{
    return id && entry && address ? mod_register_function_entry_plugin(id, address, entry) : 0;
}

int psx_mod_register_function_filter_plugin(const char *id, uint32_t address, int (*filter)(CPUState *, uint32_t))
{
    return id && filter && address ? mod_register_function_filter_plugin(id, address, filter) : 0;
}

int psx_mod_register_guest_function_plugin(const char *id, uint32_t address, void (*routine)(CPUState *, uint32_t))
{
    return id ? mod_register_guest_function_plugin(id, address, routine) : 0;
}

int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t instruction,
                                        void (*hook)(CPUState *, uint32_t))
{
    return id ? mod_register_instruction_plugin(id, address, instruction, hook) : 0;
}

int psx_mod_register_memory_address_plugin(const char *id, uint32_t address, uint32_t instruction,
                                           uint32_t (*hook)(const CPUState *, uint32_t, uint32_t, uint32_t))
{
    return id ? mod_register_memory_address_plugin(id, address, instruction, hook) : 0;
}

int psx_mod_register_function_override(const char *name, uint32_t address, int (*handler)(CPUState *),
                                       const uint32_t *guards, unsigned guard_count, int cycle_cost)
{
    // The address must be word-aligned and not physical zero. A null guards pointer is accepted
    // only with a count of zero, and -1 is the lowest cycle cost allowed.
    if (!name || !*name || (address & kLow29) == 0 || (address & 3) != 0 || guard_count > 4 || !handler ||
        cycle_cost < -1 || (guard_count && !guards))
        return 0;
    const std::string full = name;
    // The first colon splits the name: "pack:fast" belongs to plugin "pack", and "pack" alone is
    // its own id. ":fast" and "pack:" are refused for an empty half.
    const size_t colon = full.find(':');
    const std::string plugin_id = full.substr(0, colon);
    if (plugin_id.empty() || (colon != std::string::npos && colon + 1 == full.size()))
        return 0;
    auto &records = function_override_plugins();
    // Only the pair of name and address must be unique, so one name may be registered at several
    // addresses.
    for (const FunctionOverridePlugin &o : records)
        if (o.name == full && o.address == address)
            return 0;
    FunctionOverridePlugin record;
    record.name = full;
    record.plugin_id = plugin_id;
    record.address = address;
    record.handler = handler;
    for (unsigned j = 0; j < guard_count; ++j)
        record.guards[j] = guards[j];
    record.guard_count = guard_count;
    record.cycle_cost = cycle_cost;
    records.push_back(record);
    mod_register_function_override_marker(plugin_id);
    return 1;
}

int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState *, uint32_t))
{
    return entry ? register_game_netplay_hook(address, entry, nullptr) : 0;
}

int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState *, uint32_t))
{
    return filter ? register_game_netplay_hook(address, nullptr, filter) : 0;
}

int psx_mod_function_entry(CPUState *cpu, uint32_t address)
{
    // Plugin hooks go first, and one that takes the call over also keeps the game's own netplay
    // hooks from running. With an own view, only host-output entry hooks run, on a shadow CPU, and
    // they cannot take the call over. Plugin hooks receive the address as called, the game's hooks
    // the physical one.
    if (!cpu || g_psx_mod_function_entry_hooks == 0)
        return 0;
    const uint32_t phys = address & kLow29;
    const auto [first, last] = at_address(active_function_entry_hooks(), phys);
    if (!guest_shared()) {
        for (auto it = first; it != last; ++it)
            if (run_entry_hook(cpu, address, *it)) {
                // ra is read after the hook has run, so a hook that changes ra decides where the
                // guest continues.
                cpu->pc = cpu->gpr[kRa];
                return 1;
            }
    } else {
        for (auto it = first; it != last; ++it)
            if (it->entry && it->owner && it->owner->netplay_host_output)
                run_host_output_hook(cpu, address, *it);
    }
    return run_game_netplay_hooks(cpu, phys);
}

int psx_mod_finish_function(CPUState *cpu)
{
    // A finish request counts only from within a plugin call and for that call's own CPU; a
    // host-output hook working on a shadow is refused.
    if (psx_mod_host_output_scope() || !cpu || cpu != mod_current_cpu() || !state().current_plugin)
        return 0;
    mod_request_finish();
    return 1;
}

int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address)
{
    if (address > kHighestGuestAddress || !cpu || g_psx_mod_guest_functions == 0 || guest_shared())
        return 0;
    const auto [first, last] = at_address(active_guest_functions(), address & kLow29);
    if (first == last)
        return 0;
    {
        // Only the first routine registered at the address runs. The scope closes before pc is set
        // from ra, which the routine may have changed.
        PluginCallScope call(first->owner, cpu);
        first->entry(cpu, address);
    }
    cpu->pc = cpu->gpr[kRa];
    return 1;
}

void psx_mod_instruction(CPUState *cpu, uint32_t address, uint32_t instruction)
{
    if (address >= 0xC0000000u || !cpu || g_psx_mod_instruction_hooks == 0 || guest_shared())
        return;
    const auto [first, last] = at_address(active_instruction_hooks(), address & kLow29);
    for (auto it = first; it != last; ++it) {
        // One table holds both instruction and memory-address hooks, and the null callback tells
        // them apart. The code word is checked again for each hook, since an earlier one may have
        // altered guest RAM.
        if (!it->on_instruction || !code_in_place(address, instruction, it->instruction))
            continue;
        const uint32_t pc = cpu->pc;
        {
            PluginCallScope call(it->owner, nullptr);
            it->on_instruction(cpu, address);
        }
        // Register 0 reads as zero on MIPS, so whatever the hook stored there is wiped before the
        // guest resumes.
        cpu->gpr[0] = 0;
        // An instruction hook runs in the middle of a function and may not redirect it; a changed
        // pc stops the process at once.
        if (cpu->pc != pc) {
            std::fprintf(stderr, "velmorant: plugin %s changed pc in its instruction hook at 0x%08X\n",
                         it->owner ? it->owner->id.c_str() : "?", address);
            std::abort();
        }
    }
}

uint32_t psx_mod_memory_address(CPUState *cpu, uint32_t address, uint32_t instruction, uint32_t effective)
{
    if (address > kHighestGuestAddress || !cpu || g_psx_mod_instruction_hooks == 0 || guest_shared())
        return effective;
    const auto [first, last] = at_address(active_instruction_hooks(), address & kLow29);
    for (auto it = first; it != last; ++it) {
        if (!it->memory_address || !code_in_place(address, instruction, it->instruction))
            continue;
        uint32_t moved;
        {
            PluginCallScope call(it->owner, nullptr);
            moved = it->memory_address(cpu, address, instruction, effective);
        }
        // Hooks chain, each receiving the address the one before it left. The low two bits must
        // survive: from 0x80100006, 0x80200002 is taken, while 0x80200001 is counted and dropped,
        // and the next hook still sees 0x80100006.
        if ((moved & 3) == (effective & 3))
            effective = moved;
        else
            psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
    }
    return effective;
}

int psx_mod_set_function_replacement(uint32_t address, int (*routine)(CPUState *, uint32_t))
{
    if (address == 0 || (address & 3) != 0)
        return 0;
    GuestHooks &h = hooks();
    const uint32_t key = address & 0x1FFFFFFCu;
    if (Replacement *r = find_replacement(key)) {
        // A null routine removes the entry by copying the last one over it. Removing slot 0 of
        // three puts slot 2 there and leaves a count of two.
        if (routine) {
            r->routine = routine;
        } else {
            *r = h.replacements[h.replacement_count - 1];
            set_replacement_count(h.replacement_count - 1);
        }
        return 1;
    }
    if (!routine)
        return 1;
    // The limit applies to new addresses only; with all 64 slots taken, an existing entry can
    // still be changed or removed.
    if (h.replacement_count >= kReplacementSlots)
        return 0;
    h.replacements[h.replacement_count] = {key, routine};
    set_replacement_count(h.replacement_count + 1);
    return 1;
}

int psx_mod_try_function_replacement(CPUState *cpu, uint32_t address)
{
    GuestHooks &h = hooks();
    if (h.replacement_count == 0 || !cpu)
        return 0;
    const Replacement *r = find_replacement(address & kLow29);
    if (!r)
        return 0;
    // The return address is saved before the routine runs, so its own use of ra cannot change
    // where the guest resumes.
    const uint32_t ra = cpu->gpr[kRa];
    const int32_t depth = h.replacement_depth++;
    // The destructor puts back the saved depth instead of subtracting one, so the value is right
    // on both returns and when an exception unwinds, even if the routine changed it.
    struct Restore {
        int32_t &depth;
        int32_t saved;
        ~Restore() { depth = saved; }
    } restore{h.replacement_depth, depth};
    // Zero means the routine declined: pc is not set here and the caller carries on as if there
    // were no replacement.
    if (!r->routine(cpu, address))
        return 0;
    cpu->pc = ra;
    return 1;
}

void psx_mod_clear_function_replacements(void)
{
    // The slots keep their contents, but with a count of zero no lookup reaches them.
    set_replacement_count(0);
}

int psx_mod_function_replacement_depth(void)
{
    return hooks().replacement_depth;
}

void psx_mod_function_replacement_restore_depth(int depth)
{
    // A replacement still running sets its own saved depth when it returns, which overrides the
    // value given here.
    hooks().replacement_depth = depth;
}
}
