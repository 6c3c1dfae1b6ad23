// The dispatch trampoline. Translated code leaves every function through
// cpu->pc; this loop finds the host function for that address and calls it
// until the guest returns where its host caller wanted control back.
#include "dispatch.h"

#include "exception.h"
#include "host_hooks.h"
#include "overlay_hooks.h"
#include "psx_game.h"
#include "core/bios/bios_hle.h"
#include "core/bios/vsync_query.h"
#include "core/bus/code_tracking.h"
#include "core/time/icache.h"
#include "core/time/load_timing.h"
#include "core/time/video_timing.h"

extern "C" {
int32_t g_psx_dispatch_depth = 0;
int32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_dispatch_static_hits = 0;
uint32_t g_debug_current_func_addr = 0;
int32_t g_psx_direct_call_depth = 0;
uint64_t g_psx_direct_call_epoch = 1;
}

namespace {

constexpr uint32_t kSp = 29, kRa = 31, kT0 = 8;
// PSX_DIRECT_CALL_DEPTH_MAX: host frames of direct calls one guest call
// chain may stack up before its calls go through the dispatcher again (fiber
// stacks hold 256 KiB or more). g_psx_direct_call_depth counts those on the
// running host stack; a fiber switch or a nested handler run keeps the count
// of the stack it leaves and puts it back on return. A long jump out of them
// (an escape to the scheduler) leaves the count high, which only sends calls
// back to the dispatcher until the outermost dispatch loop, below which no
// direct call can be, resets it.
constexpr uint32_t kScratchpadStack = 0x1F800000u;

bool on_scratchpad(uint32_t sp)
{
    return (sp & ~0x3FFu) == kScratchpadStack;
}

uint32_t sign_extend16(uint32_t w)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)));
}

void step_vector(CPUState *cpu, uint32_t pc, const uint32_t *masks, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        psx_icache_fetch(cpu, pc | (4 * i));
        psx_cyc_step(cpu, masks[i]);
    }
}

// The kernel's call vectors at 0xA0, 0xB0 and 0xC0 hold a tiny jump
// sequence; it is emulated (with its instruction timing) rather than run.
bool emulate_call_vector(CPUState *cpu, uint32_t pc, uint32_t phys)
{
    uint32_t w[4];
    for (uint32_t i = 0; i < 4; ++i)
        w[i] = cpu->read32(phys | (4 * i));
    uint32_t target;
    if ((w[0] >> 16) == 0x3C08 && (w[1] >> 16) == 0x2508 && w[2] == 0x01000008 && w[3] == 0) {
        // LUI t0,hi / ADDIU t0,t0,lo / JR t0 / NOP
        static const uint32_t kMasks[] = {0x100, 0x100, 0x101, 0x001};
        target = (w[0] << 16) + sign_extend16(w[1]);
        step_vector(cpu, pc, kMasks, 4);
    } else if ((w[0] >> 16) == 0x2408 && w[1] == 0x01000008 && w[2] == 0 && w[3] == 0) {
        // ADDIU t0,zero,imm / JR t0 / NOP
        static const uint32_t kMasks[] = {0x101, 0x101, 0x001};
        target = sign_extend16(w[0]);
        step_vector(cpu, pc, kMasks, 3);
    } else {
        return false;
    }
    cpu->gpr[kT0] = target;
    cpu->pc = target;
    return true;
}

// The mods' function-entry hooks, then the function replacements they
// leave the call to.
__attribute__((noinline)) bool run_mod_call_hooks(CPUState *cpu, uint32_t pc)
{
    if (g_psx_mod_function_entry_hooks && g_psx_host.mod_function_entry(cpu, pc))
        return true;
    return g_psx_mod_function_replacements && g_psx_host.mod_try_function_replacement(cpu, pc);
}

// Interception hooks, first taker wins.
bool run_hooks(CPUState *cpu, uint32_t pc, uint32_t phys)
{
    if (g_psx_mod_guest_functions && g_psx_host.mod_dispatch_guest_function(cpu, pc))
        return true;
    if (psx_mod_calls_hooked() && run_mod_call_hooks(cpu, pc))
        return true;
    if (g_psx_bios_hle_hook && g_psx_bios_hle_hook(cpu, phys)) {
        cpu->pc = cpu->gpr[kRa];
        return true;
    }
    if (((pc & 0x1FFFFFEFu) == 0xA0 || phys == 0xC0) && emulate_call_vector(cpu, pc, phys))
        return true;
    if (g_psx_func_override_hook && g_psx_func_override_hook(cpu, phys)) {
        cpu->pc = cpu->gpr[kRa];
        return true;
    }
    return false;
}

// Game code goes first for the shell window once the game runs, and for
// game text that is known native or known changed.
bool game_code_first(uint32_t pc, uint32_t phys, const PsxBiosUnit *unit)
{
    const bool inshell = phys - unit->shell_lo < unit->shell_len;
    if (inshell && g_psx_host.trace_game_started())
        return true;
    if (!psx_game_address_in_text(pc))
        return false;
    return (inshell && dirty_ram_text_native_ok(phys)) || dirty_ram_is_dirty(phys);
}

const PsxDispatchEntry *find_row(const PsxBiosUnit *unit, uint32_t key)
{
    int64_t lo = 0, hi = static_cast<int64_t>(unit->row_count) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const uint32_t k = unit->table[mid].key;
        if (k == key)
            return &unit->table[mid];
        if (k > key)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// The guest address a row's code normally runs at, 0 when it has none.
uint32_t canonical_address(const PsxBiosUnit *unit, uint32_t key)
{
    if (key - unit->shell_rom_phys < unit->shell_len)
        return key - unit->shell_rom_phys + 0x80000000u + unit->shell_lo;
    if ((key & 0x1FF80000u) == 0x1FC00000u)
        return key | 0xA0000000u;
    return 0;
}

// Looks the key up and runs its row; false on a miss (or a kernel row whose
// RAM no longer matches the ROM).
bool run_table_row(const PsxBiosUnit *unit, CPUState *cpu, uint32_t pc, uint32_t key)
{
    const PsxDispatchEntry *row = find_row(unit, key);
    if (!row)
        return false;
    const bool kernel = key >= unit->kernel_lo && key < unit->kernel_hi;
    if (kernel && !psx_kernel_bless_dispatchable(key))
        return false;
    g_debug_current_func_addr = key;
    g_psx_host.debug_trace_dispatch(key);
    const uint32_t canonical = kernel ? key : canonical_address(unit, key);
    if (canonical && (canonical ^ pc) >= 0x20000000u)
        g_psx_overlay.segment_miss_record(pc, canonical, cpu->gpr[kRa], cpu->gpr[kSp],
                                     static_cast<uint32_t>(s_frame_count), 1);
    row->fn(cpu);
    ++g_dispatch_static_hits;
    return true;
}

// Code below the overlay floor outside the game text lies in a page nobody
// marked: code the guest wrote itself (guest stores above the kernel area
// mark none), or the game's own image where the build translated none of
// it. Once nothing else takes such an address its page becomes changed
// code, which the interpreter runs from then on without a miss per block;
// true when a page was newly marked.
bool mark_written_code_page(uint32_t pc)
{
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if ((pc & 3) || phys >= 0x800000u)
        return false;
    const uint32_t index = dirty_ram_ram_index(pc);
    if (index < 0x10000u || psx_game_address_in_text(pc) || dirty_ram_is_dirty(pc))
        return false;
    dirty_ram_mark_executable_range(index & ~0xFFFu, 0x1000u);
    return true;
}

void dispatch_one(const PsxBiosUnit *unit, CPUState *cpu, uint32_t pc, uint32_t ret)
{
    g_psx_host.trace_function_entry(cpu, pc);
    cpu->pc = 0;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (run_hooks(cpu, pc, phys))
        return;
    if (game_code_first(pc, phys, unit) && g_psx_overlay.dispatch_ram_code(cpu, pc, ret))
        return;
    const uint32_t key = psx_dispatch_key(unit, phys);
    if (run_table_row(unit, cpu, pc, key) || g_psx_overlay.dispatch_ram_code(cpu, pc, ret))
        return;
    if (!mark_written_code_page(pc) || !g_psx_overlay.dispatch_ram_code(cpu, pc, ret))
        psx_unknown_dispatch(cpu, pc, key);
}

enum class Next { Continue, Finish, Return };

// Decides, after one dispatched function, whether this activation goes on,
// finishes its call or returns at once (unwinding a bail).
Next after_step(CPUState *cpu, uint32_t ret, uint32_t sp0, bool sp0_scratch, int32_t depth0)
{
    const uint32_t sp = cpu->gpr[kSp];
    if (g_psx_call_bail) {
        if (ret && cpu->pc == ret && sp == sp0) {
            g_psx_call_bail = 0;
            ++g_psx_bail_resolved;
            return Next::Finish;
        }
        if (depth0)
            return Next::Return;
        g_psx_call_bail = 0;
        ++g_psx_bail_flattened;
        return Next::Continue;
    }
    if (cpu->pc == 0) {
        if (!ret)
            return Next::Return;
        if (sp == sp0 && cpu->gpr[kRa] == ret)
            return Next::Finish;
        ++g_psx_bail_first;
        cpu->pc = cpu->gpr[kRa];
        if (depth0) {
            g_psx_call_bail = 1;
            return Next::Return;
        }
        ++g_psx_bail_flattened;
        return Next::Continue;
    }
    if (cpu->pc != ret)
        return Next::Continue;
    if (sp == sp0 || (on_scratchpad(sp) != sp0_scratch && cpu->gpr[kRa] == ret))
        return Next::Finish;
    return Next::Continue; // a recursive call passed through the same return address
}

} // namespace

extern "C" {

uint32_t psx_dispatch_key(const PsxBiosUnit *unit, uint32_t phys)
{
    uint32_t k = phys < 0x800000u ? phys & g_psx_ram_mask : phys;
    const uint32_t kernel_len = unit->kernel_hi - unit->kernel_lo;
    if (k - unit->kernel_rom_phys < kernel_len)
        k = k - unit->kernel_rom_phys + unit->kernel_lo;
    if (k - unit->shell_lo < unit->shell_len)
        k = k - unit->shell_lo + unit->shell_rom_phys;
    return k;
}

void psx_dispatch_impl(const PsxBiosUnit *unit, CPUState *cpu, uint32_t pc, uint32_t ret)
{
    const int32_t depth0 = g_psx_dispatch_depth++;
    const uint32_t sp0 = cpu->gpr[kSp];
    const bool sp0_scratch = on_scratchpad(sp0);
    // What changed between outermost runs (hooks, switches, state set by the
    // host) is looked at again by every call site.
    if (depth0 == 0)
        psx_direct_calls_recheck();
    for (;;) {
        if (depth0 == 0)
            g_psx_direct_call_depth = 0;
        dispatch_one(unit, cpu, pc, ret);
        psx_rfe_escape_check(cpu);
        switch (after_step(cpu, ret, sp0, sp0_scratch, depth0)) {
        case Next::Continue:
            pc = cpu->pc;
            continue;
        case Next::Return:
            --g_psx_dispatch_depth;
            if (!depth0 && !ret)
                psx_check_interrupts(cpu);
            return;
        case Next::Finish:
            cpu->pc = 0;
            --g_psx_dispatch_depth;
            if (!depth0) {
                psx_check_interrupts_at(cpu, ret);
                if (cpu->pc == ret)
                    cpu->pc = 0;
            }
            return;
        }
    }
}

// ---- Direct calls between translated functions ----

// The callee's part of a direct call's test (psx_direct_call_enter makes
// the rest inline): no interception hook, not a routine the host answers,
// its text unchanged.
int psx_direct_call_approve(uint32_t target, uint64_t *approved)
{
    if (g_psx_mod_guest_functions || psx_mod_calls_hooked() || g_psx_entry_watch || g_psx_bios_hle_hook || g_psx_func_override_hook ||
        psx_vsync_query_hle_site(target) || !psx_game_text_native_ok(target))
        return 0;
    *approved = g_psx_direct_call_epoch;
    return 1;
}

void psx_direct_calls_recheck(void)
{
    ++g_psx_direct_call_epoch;
}

int32_t psx_direct_call_depth(void)
{
    return g_psx_direct_call_depth;
}

void psx_set_direct_call_depth(int32_t depth)
{
    g_psx_direct_call_depth = depth;
}

} // extern "C"
