// BIOS high-level emulation. The BIOS runs as translated code; two parts
// of its work can be taken over on the host:
//
// - Call HLE: DeliverEvent, OpenEvent, CloseEvent, TestEvent, EnableEvent
//   and DisableEvent (B0 functions 7-9 and 11-13) work directly on the
//   kernel's event control block table and charge a fixed estimate of their
//   guest cycles. WaitEvent and everything else stays with the BIOS code.
// - Boot skip: the first call of the BIOS shell returns 0 at once, so the
//   boot goes on without the intro.
//
// Each needs an address of the active image (the event callback's return
// address, the shell entry). Event handles index the table with their low
// 16 bits; an index past the table is refused (v0 = 0) and recorded, never
// followed out of the table.
#include "bios_hle.h"

#include "psx_bios.h"
#include "core/base/diag_ring.h"
#include "core/base/psx_env.h"
#include "core/base/verbose.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"

#include <cstdio>

namespace {

constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT1 = 9, kRa = 31;
constexpr uint32_t kEventTablePtr = 0xA0000120, kEventTableSize = 0xA0000124;
constexpr uint32_t kPcbPointer = 0xA0000108;
constexpr uint32_t kEntryBytes = 28, kTableMax = 28 + 0x1BFFF;
constexpr uint32_t kClass = 0x00, kStatus = 0x04, kKind = 0x08, kMode = 0x0C, kHandler = 0x10;
constexpr uint32_t kClosed = 0, kDisabled = 0x1000, kEnabled = 0x2000, kReady = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMark = 0x2000;
constexpr uint32_t kHandleBase = 0xF1000000u, kNoHandle = 0xFFFFFFFFu;
constexpr int32_t kPhaseEventCallback = 3;
constexpr uint32_t kLookBack = 8;

// What the host takes over, as configured for the active image.
struct BiosState {
    bool call_hle;
    bool boot_skip;
    bool shell_skipped; // the boot skip has been used
};

struct BiosStats {
    DiagRing<PsxHleRecord, PSX_HLE_RING_SIZE> calls; // every call seen while the hook is installed
};

BiosState s_bios;
BiosStats s_bios_stats;

// ---- The call ring ----

uint32_t current_tcb(CPUState *cpu)
{
    const uint32_t p = cpu->read32(kPcbPointer);
    if (!p || (p & 0x1FFFFFFFu) >= g_psx_ram_size)
        return 0;
    return cpu->read32((p & 0x1FFFFFFFu) | 0xA0000000u);
}

bool same_call(const PsxHleRecord &a, const PsxHleRecord &b)
{
    return a.vec == b.vec && a.fn == b.fn && a.route == b.route && a.a0 == b.a0 && a.a1 == b.a1 && a.a2 == b.a2 &&
           a.a3 == b.a3 && a.ra == b.ra && a.v0 == b.v0 && a.tcb == b.tcb && a.exc == b.exc;
}

// Folds the call into one of the newest records when it repeats one.
bool fold_repeat(const PsxHleRecord &call)
{
    for (uint64_t back = 0; back < kLookBack; ++back) {
        // newest() hands records out read-only; the ring itself is ours.
        auto *r = const_cast<PsxHleRecord *>(s_bios_stats.calls.newest(back));
        if (!r)
            return false;
        if (same_call(*r, call)) {
            ++r->repeat;
            r->cycle_last = call.cycle;
            return true;
        }
    }
    return false;
}

void hle_record(CPUState *cpu, uint32_t vec, uint32_t fn, uint8_t route, uint32_t v0)
{
    PsxHleRecord call{};
    call.cycle = call.cycle_last = psx_get_cycle_count();
    call.vec = vec;
    call.fn = fn;
    call.a0 = cpu->gpr[kA0];
    call.a1 = cpu->gpr[kA1];
    call.a2 = cpu->gpr[kA2];
    call.a3 = cpu->gpr[kA3];
    call.ra = cpu->gpr[kRa];
    call.v0 = v0;
    call.repeat = 1;
    call.tcb = current_tcb(cpu);
    call.route = route;
    call.exc = psx_get_in_exception() ? 1 : 0;
    if (fold_repeat(call))
        return;
    call.seq = s_bios_stats.calls.total;
    s_bios_stats.calls.append(call);
}

// ---- The event table ----

struct EventTable {
    uint32_t base;
    uint32_t count;
};

uint32_t entry(const EventTable &t, uint32_t index)
{
    return t.base + kEntryBytes * index;
}

// The entry a handle names, false when it lies past the table.
bool handle_entry(CPUState *cpu, const EventTable &t, uint32_t *out)
{
    const uint32_t index = cpu->gpr[kA0] & 0xFFFF;
    if (index >= t.count)
        return false;
    *out = entry(t, index);
    return true;
}

// Runs an event callback as a nested guest call returning to the image's
// callback return address.
void call_handler(CPUState *cpu, uint32_t handler)
{
    const uint32_t ret = psx_bios_image.deliver_event_ret;
    const uint32_t ra = cpu->gpr[kRa];
    const int32_t phase = g_exec_phase;
    cpu->gpr[kRa] = ret;
    g_exec_phase = kPhaseEventCallback;
    psx_dispatch_call(cpu, handler, ret);
    g_exec_phase = phase;
    cpu->gpr[kRa] = ra;
}

uint32_t deliver_event(CPUState *cpu, const EventTable &t)
{
    const uint32_t cls = cpu->gpr[kA0], kind = cpu->gpr[kA1];
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint32_t e = entry(t, i);
        if (cpu->read32(e + kStatus) != kEnabled || cpu->read32(e + kClass) != cls || cpu->read32(e + kKind) != kind)
            continue;
        const uint32_t mode = cpu->read32(e + kMode);
        const uint32_t handler = cpu->read32(e + kHandler);
        if (mode == kModeCall && handler && psx_bios_image.deliver_event_ret)
            call_handler(cpu, handler);
        else if (mode == kModeMark)
            cpu->write32(e + kStatus, kReady);
    }
    cpu->gpr[kV0] = 0;
    return 12 * t.count + 36;
}

uint32_t open_event(CPUState *cpu, const EventTable &t)
{
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint32_t e = entry(t, i);
        if (cpu->read32(e + kStatus) != kClosed)
            continue;
        cpu->write32(e + kClass, cpu->gpr[kA0]);
        cpu->write32(e + kKind, cpu->gpr[kA1]);
        cpu->write32(e + kMode, cpu->gpr[kA2]);
        cpu->write32(e + kHandler, cpu->gpr[kA3]);
        cpu->write32(e + kStatus, kDisabled);
        cpu->gpr[kV0] = kHandleBase | i;
        return 6 * (i + 1) + 40;
    }
    cpu->gpr[kV0] = kNoHandle;
    return 6 * t.count + 40;
}

// CloseEvent, TestEvent, EnableEvent and DisableEvent: one entry by handle.
uint32_t handle_call(CPUState *cpu, const EventTable &t, uint32_t fn)
{
    uint32_t e = 0;
    const uint32_t cost = fn == 9 ? 36 : 40;
    if (!handle_entry(cpu, t, &e)) {
        cpu->gpr[kV0] = 0;
        return cost;
    }
    const uint32_t status = cpu->read32(e + kStatus);
    uint32_t v0 = 1;
    if (fn == 9)
        cpu->write32(e + kStatus, kClosed);
    else if (fn == 11 && status == kReady)
        cpu->write32(e + kStatus, kEnabled);
    else if (fn == 11)
        v0 = 0;
    else if (status != kClosed)
        cpu->write32(e + kStatus, fn == 12 ? kEnabled : kDisabled);
    cpu->gpr[kV0] = v0;
    return cost;
}

uint32_t serve(CPUState *cpu, const EventTable &t, uint32_t fn)
{
    switch (fn) {
    case 7:
        return deliver_event(cpu, t);
    case 8:
        return open_event(cpu, t);
    default:
        return handle_call(cpu, t, fn);
    }
}

// A B0 call: served here when call HLE is on, the table is usable and the
// function is one of ours.
int b0_call(CPUState *cpu)
{
    const uint32_t fn = cpu->gpr[kT1];
    if (!s_bios.call_hle || fn < 7 || fn > 13 || fn == 10) {
        hle_record(cpu, 0xB0, fn, PSX_HLE_ROUTE_BIOS, 0);
        return 0;
    }
    const uint32_t base = cpu->read32(kEventTablePtr), size = cpu->read32(kEventTableSize);
    if (!base || size < kEntryBytes || size > kTableMax) {
        hle_record(cpu, 0xB0, fn, PSX_HLE_ROUTE_BIOS, 0);
        return 0;
    }
    psx_block_charge_inline(serve(cpu, EventTable{base, size / kEntryBytes}, fn));
    hle_record(cpu, 0xB0, fn, PSX_HLE_ROUTE_SERVED, cpu->gpr[kV0]);
    return 1;
}

int shell_call(CPUState *cpu, uint32_t phys)
{
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    if (phys != shell || !shell || !s_bios.boot_skip || s_bios.shell_skipped || g_psx_host.trace_game_started())
        return 0;
    s_bios.shell_skipped = true;
    cpu->gpr[kV0] = 0;
    hle_record(cpu, shell, 0, PSX_HLE_ROUTE_BOOT_SKIP, 0);
    return 1;
}

bool env_on(const char *name, uint32_t *value)
{
    const char *text = psx_env_text(name);
    if (!text)
        return false;
    *value = text[0] != '\0' && text[0] != '0';
    return true;
}

const char *image_id()
{
    return psx_bios_image.image_id ? psx_bios_image.image_id : "?";
}

} // namespace

extern "C" {

int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t phys) = nullptr;

PsxBiosHlePlan *psx_bios_hle_plan(PsxBiosHlePlan *out, const PsxBiosHleRequest *request)
{
    *out = PsxBiosHlePlan{};
    const PsxBiosHleRequest &r = *request;
    if (r.call_hle_requested) {
        out->call_hle = r.call_hle_supported != 0;
        out->call_hle_unavailable = !r.call_hle_supported;
    }
    const bool considered = (r.call_hle_requested && !r.keep_intro) || r.boot_skip_requested;
    if (considered && r.game_entry_known) {
        out->boot_skip = r.boot_skip_supported != 0;
        out->boot_skip_unavailable = !r.boot_skip_supported;
    }
    return out;
}

void psx_bios_hle_reset(void)
{
    s_bios = BiosState{};
    s_bios_stats.calls.clear();
    g_psx_bios_hle_hook = nullptr;
    psx_direct_calls_recheck();
}

void psx_bios_hle_configure(int call_hle, int boot_skip)
{
    s_bios.call_hle = call_hle && psx_bios_image.deliver_event_ret != 0;
    s_bios.boot_skip = boot_skip && psx_bios_image.shell_entry_phys != 0;
    s_bios.shell_skipped = false;
    g_psx_bios_hle_hook = s_bios.call_hle || s_bios.boot_skip ? bios_hle_dispatch : nullptr;
    psx_direct_calls_recheck();
}

int psx_bios_hle_enabled(void)
{
    return s_bios.call_hle;
}

int psx_bios_hle_boot_skip_enabled(void)
{
    return s_bios.boot_skip;
}

int psx_bios_hle_boot_turbo_active(void)
{
    return s_bios.boot_skip && !g_psx_host.trace_game_started();
}

const char *psx_bios_hle_backend_name(void)
{
    return s_bios.call_hle ? "HLE (LLE fallback)" : "LLE (vidazeiled BIOS)";
}

int bios_hle_dispatch(CPUState *cpu, uint32_t phys)
{
    if (phys == 0xA0 || phys == 0xC0) {
        hle_record(cpu, phys, cpu->gpr[kT1], PSX_HLE_ROUTE_BIOS, 0);
        return 0;
    }
    if (phys == 0xB0)
        return b0_call(cpu);
    return shell_call(cpu, phys);
}

uint64_t psx_hle_ring_seq(void)
{
    return s_bios_stats.calls.total;
}

const PsxHleRecord *psx_hle_ring_entry(uint64_t seq)
{
    return s_bios_stats.calls.at(seq);
}

void psx_bios_hle_apply_env(PsxBiosHleRequest *request)
{
    env_on("PSX_BIOS_HLE", &request->call_hle_requested);
    env_on("PSX_BIOS_HLE_KEEP_INTRO", &request->keep_intro);
}

void psx_bios_hle_start(const PsxBiosHleRequest *request)
{
    PsxBiosHlePlan plan;
    psx_bios_hle_plan(&plan, request);
    if (plan.call_hle_unavailable)
        psx_verbose_printf("velmorant: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel "
                           "calls stay LLE\n",
                           image_id());
    if (plan.boot_skip_unavailable)
        psx_verbose_printf(
            "velmorant: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", image_id());
    psx_bios_hle_configure(static_cast<int>(plan.call_hle), static_cast<int>(plan.boot_skip));
    psx_verbose_printf("velmorant: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                       s_bios.boot_skip ? "HLE (shell skipped)" : "LLE (real intro)", image_id());
}
}
