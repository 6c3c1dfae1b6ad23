// The override table: a fixed array filled without gaps, found through a
// direct-mapped index by address (a scan in index order where two
// addresses share a slot). An entry without guards or credit is dispatched
// on a short path that keeps one register across the handler's call. An
// entry is written whole before the count grows, and the hook is installed
// only after registration, so dispatch never sees half an entry.
#include "func_override.h"

#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/time/cycles.h"
#include "psx_bios.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kLow29 = 0x1FFFFFFFu;
constexpr int kRa = 31;

// The fields a dispatch reads come first, in one cache line.
struct FuncOverrideEntry {
    uint32_t phys;
    int32_t guard_count;
    int32_t credit;
    uint32_t package;
    uint32_t checked; // guard words or a credit: the dispatch's full path
    FuncOverrideHandler handler;
    FuncOverrideScope scope; // call_handler for a plain entry
    const void *scope_ctx;
    uint64_t calls;
    uint64_t guard_misses;
    uint32_t guard_words[kFuncOverrideGuardWords];
    char name[64];
};

// A direct-mapped index over the entries: slot[hash(phys)] holds the byte
// offset of the first entry with that hash plus 1 (0: none), so a dispatch
// finds its entry with one addition and without scanning unless two
// addresses share a slot.
constexpr uint32_t kIndexSlots = 512;

uint32_t index_slot(uint32_t phys)
{
    return (phys >> 2) & (kIndexSlots - 1);
}

struct FuncOverrideTable {
    FuncOverrideEntry entries[kFuncOverrideSlots];
    uint16_t index[kIndexSlots];
    int count;
    uint32_t active_phys; // the innermost running override
    uint32_t bypass_phys; // the next dispatch of it runs the guest function
};

FuncOverrideTable s_fo;

static_assert(kFuncOverrideSlots * sizeof(FuncOverrideEntry) < 0xFFFF, "entry offsets fit the index");

uint16_t slot_of_entry(int i)
{
    return static_cast<uint16_t>(i * sizeof(FuncOverrideEntry) + 1);
}

FuncOverrideEntry &entry_in_slot(uint16_t slot)
{
    return *reinterpret_cast<FuncOverrideEntry *>(reinterpret_cast<char *>(s_fo.entries) + (slot - 1));
}

// The scope of an entry registered without one.
int call_handler(CPUState *cpu, FuncOverrideHandler handler, const void *)
{
    return handler(cpu);
}

int add_entry(const char *name, uint32_t address, FuncOverrideHandler handler, const uint32_t *guards,
              int guard_count, int32_t credit, uint32_t package, FuncOverrideScope scope, const void *scope_ctx)
{
    if (s_fo.count >= kFuncOverrideSlots)
        return FUNC_OVERRIDE_FULL;
    const uint32_t phys = address & kLow29;
    if (phys == 0)
        return FUNC_OVERRIDE_BAD_ARGUMENT;
    for (int i = 0; i < s_fo.count; ++i)
        if (s_fo.entries[i].phys == phys)
            return FUNC_OVERRIDE_DUPLICATE;
    FuncOverrideEntry e = {};
    if (name)
        std::strncpy(e.name, name, sizeof e.name - 1);
    e.phys = phys;
    e.handler = handler;
    e.scope = scope ? scope : call_handler;
    e.scope_ctx = scope_ctx;
    for (int j = 0; j < guard_count; ++j)
        e.guard_words[j] = guards[j];
    e.guard_count = guard_count;
    e.package = package;
    e.credit = credit;
    e.checked = guard_count > 0 || credit > 0;
    s_fo.entries[s_fo.count] = e;
    uint16_t &slot = s_fo.index[index_slot(phys)];
    if (slot == 0)
        slot = slot_of_entry(s_fo.count);
    ++s_fo.count;
    return FUNC_OVERRIDE_OK;
}

bool package_arguments_ok(FuncOverrideHandler handler, const uint32_t *guards, int guard_count, int32_t credit)
{
    return handler && credit >= -1 && guard_count >= 0 && guard_count <= kFuncOverrideGuardWords &&
           (guards || guard_count == 0);
}

// The entry for phys, null when none: the first with it in index order.
FuncOverrideEntry *find(uint32_t phys)
{
    const uint16_t slot = s_fo.index[index_slot(phys)];
    if (slot == 0)
        return nullptr;
    if (entry_in_slot(slot).phys == phys)
        return &entry_in_slot(slot);
    for (int i = 0; i < s_fo.count; ++i)
        if (s_fo.entries[i].phys == phys)
            return &s_fo.entries[i];
    return nullptr;
}

bool guards_hold(FuncOverrideEntry &e)
{
    for (int j = 0; j < e.guard_count; ++j)
        if (psx_peek_word_untraced((e.phys | 0x80000000u) + 4u * j) != e.guard_words[j]) {
            ++e.guard_misses;
            return false;
        }
    return true;
}

// Runs the entry's handler in its scope as the innermost running override,
// counted: the handler's result.
inline int run_handler(CPUState *cpu, FuncOverrideEntry &e, uint32_t phys)
{
    ++e.calls;
    const uint32_t saved = s_fo.active_phys;
    s_fo.active_phys = phys;
    struct Restore {
        uint32_t saved;
        ~Restore() { s_fo.active_phys = saved; }
    } restore{saved};
    return e.scope(cpu, e.handler, e.scope_ctx);
}

// A dispatch the plain path leaves: two addresses share the index slot, the
// address is let through once, guard words are to be checked or a credit
// charged (as translated code charges a block; 0 and -1: nothing).
__attribute__((noinline)) int dispatch_checked(CPUState *cpu, uint32_t phys)
{
    FuncOverrideEntry *e = find(phys);
    if (!e)
        return 0;
    if (phys == s_fo.bypass_phys) {
        s_fo.bypass_phys = 0;
        return 0;
    }
    if (e->guard_count && !guards_hold(*e))
        return 0;
    const int32_t credit = e->credit;
    if (!run_handler(cpu, *e, phys))
        return 0;
    if (credit > 0)
        psx_cpu_charge(static_cast<uint32_t>(credit));
    return 1;
}

} // namespace

extern "C" {

int func_override_add(const char *name, uint32_t address, FuncOverrideHandler handler, int32_t credit)
{
    if (!handler || credit < -1)
        return FUNC_OVERRIDE_BAD_ARGUMENT;
    return add_entry(name, address, handler, nullptr, 0, credit, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char *name, uint32_t address, FuncOverrideHandler handler,
                              const uint32_t *guards, int guard_count, int32_t credit)
{
    if (guard_count < 1 || guard_count > kFuncOverrideGuardWords || !handler || !guards || credit < -1)
        return FUNC_OVERRIDE_BAD_ARGUMENT;
    return add_entry(name, address, handler, guards, guard_count, credit, 0, nullptr, nullptr);
}

int func_override_add_package(const char *name, uint32_t address, FuncOverrideHandler handler,
                              const uint32_t *guards, int guard_count, int32_t credit)
{
    if (!package_arguments_ok(handler, guards, guard_count, credit))
        return FUNC_OVERRIDE_BAD_ARGUMENT;
    return add_entry(name, address, handler, guards, guard_count, credit, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char *name, uint32_t address, FuncOverrideHandler handler,
                                     const uint32_t *guards, int guard_count, int32_t credit,
                                     FuncOverrideScope scope, const void *scope_ctx)
{
    if (!package_arguments_ok(handler, guards, guard_count, credit) || !scope || !scope_ctx)
        return FUNC_OVERRIDE_BAD_ARGUMENT;
    return add_entry(name, address, handler, guards, guard_count, credit, 1, scope, scope_ctx);
}

void func_override_install(void)
{
    auto *const hook = s_fo.count > 0 ? &func_override_dispatch : nullptr;
    if (g_psx_func_override_hook == hook)
        return;
    g_psx_func_override_hook = hook;
    psx_direct_calls_recheck();
}

int func_override_reset_package_armed(void)
{
    int kept = 0;
    for (int i = 0; i < s_fo.count; ++i)
        if (!s_fo.entries[i].package)
            s_fo.entries[kept++] = s_fo.entries[i];
    const int removed = s_fo.count - kept;
    s_fo.count = kept;
    std::memset(s_fo.index, 0, sizeof s_fo.index);
    for (int i = kept - 1; i >= 0; --i)
        s_fo.index[index_slot(s_fo.entries[i].phys)] = slot_of_entry(i);
    if (removed > 0) {
        s_fo.active_phys = 0;
        s_fo.bypass_phys = 0;
        func_override_install();
    }
    return removed;
}

int func_override_active(void)
{
    return s_fo.active_phys != 0 ? 1 : 0;
}

void func_override_call_original(CPUState *cpu)
{
    if (!cpu || s_fo.active_phys == 0)
        return;
    const uint32_t saved_bypass = s_fo.bypass_phys;
    const uint32_t ra = cpu->gpr[kRa];
    s_fo.bypass_phys = s_fo.active_phys;
    psx_dispatch_call(cpu, s_fo.active_phys | 0x80000000u, ra);
    cpu->gpr[kRa] = ra;
    s_fo.bypass_phys = saved_bypass;
}

void func_override_guest_call(CPUState *cpu, uint32_t target, uint32_t return_address)
{
    if (!cpu)
        return;
    const uint32_t ra = cpu->gpr[kRa];
    cpu->gpr[kRa] = return_address;
    psx_dispatch_call(cpu, target, return_address);
    cpu->gpr[kRa] = ra;
}

int func_override_count(void)
{
    return s_fo.count;
}

int func_override_get(int index, char *name, size_t capacity, uint32_t *phys, uint64_t *calls)
{
    return func_override_get_ex(index, name, capacity, phys, calls, nullptr, nullptr, nullptr);
}

int func_override_get_ex(int index, char *name, size_t capacity, uint32_t *phys, uint64_t *calls,
                         uint64_t *guard_misses, int32_t *guard_count, int32_t *credit)
{
    if (index < 0 || index >= s_fo.count)
        return 0;
    const FuncOverrideEntry &e = s_fo.entries[index];
    if (name && capacity > 0) {
        const size_t n = std::min(std::strlen(e.name), capacity - 1);
        std::memcpy(name, e.name, n);
        name[n] = '\0';
    }
    if (phys)
        *phys = e.phys;
    if (calls)
        *calls = e.calls;
    if (guard_misses)
        *guard_misses = e.guard_misses;
    if (guard_count)
        *guard_count = e.guard_count;
    if (credit)
        *credit = e.credit;
    return 1;
}

int func_override_dispatch(CPUState *cpu, uint32_t phys)
{
    const uint16_t slot = s_fo.index[index_slot(phys)];
    if (slot == 0)
        return 0;
    FuncOverrideEntry &e = entry_in_slot(slot);
    // Entries' phys are never 0, so an unset bypass matches none.
    if (__builtin_expect(e.phys != phys || phys == s_fo.bypass_phys || e.checked, 0))
        return dispatch_checked(cpu, phys);
    return run_handler(cpu, e, phys) != 0;
}

void func_override_reset_for_tests(void)
{
    s_fo = FuncOverrideTable{};
    func_override_install();
}
}
