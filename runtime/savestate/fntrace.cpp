// Function-entry trace and game-start detection.
#include "fntrace.h"

#include "boot_state.h"
#include "parity_trace_record.h"
#include "savestate_hooks.h"
#include "core/base/psx_env.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "devices/cdrom/cdrom.h"
#include "psx_game.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Runs on each dispatch and turns the CPU state at that moment into several histories, while
// watching for the point where the game takes over from the boot code. fntrace_record drives it
// all: it calls the host hooks, fills the dispatch-tail and stack-domain rings, feeds the parity
// trace, checks for game start and last of all applies the arm filter before trace_entry stores a
// full record. Arming calls and the environment variable only change that filter. Each ring has a
// running count that names the next slot, so readers work back from the count.
PsxDispTailRecord g_disp_tail[FNTRACE_DISP_TAIL_RECORDS];
uint64_t g_disp_tail_seq = 0;
PsxSpdomRecord g_spdom_ring[FNTRACE_SPDOM_RECORDS];
uint64_t g_spdom_seq = 0;
PsxFntraceEntry *g_fntrace_ring = nullptr;
uint64_t g_fntrace_seq = 0;

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRecordAll = 0xFFFFFFFFu;

struct FntraceState {
    uint32_t game_entry_phys = 0; // 0: detection off
    uint32_t game_started = 0;
    // Stack pointer at the last domain change; 0 until one has been seen.
    uint32_t spdom_prev_sp = 0;
    // Value of g_psx_bail_flattened at the last check, so several bails between two dispatches
    // yield one record.
    uint64_t bail_seen = 0;
    uint32_t arm_targets[FNTRACE_ARM_MAX] = {};
    uint32_t arm_count = 0;
    uint8_t arm_record_all = 0;
};

FntraceState s;
PsxEnvSwitch s_trace_all = PSX_ENV_SWITCH("PSX_FNTRACE_ALL", PSX_ENV_SET_NOT_ZERO);

uint32_t read_guest_word(CPUState *cpu, uint32_t address)
{
    return cpu->read32(address);
}

void note_stack_domain(const CPUState *cpu, uint32_t target, uint64_t cycle)
{
    const uint32_t sp = cpu->gpr[29];
    // Equal upper halves mean the same 64 KB stack region, so ordinary pushes are ignored:
    // 0x801FFF00 to 0x801FFE00 differs by 0x100 and returns, while 0x801FFF00 to 0x80200010 gives
    // 0x3FFF10 and is recorded.
    if ((sp ^ s.spdom_prev_sp) < 0x10000u)
        return;
    // The first stack pointer has nothing to be compared with, so it is remembered but makes no
    // record.
    if (s.spdom_prev_sp != 0) {
        const uint32_t process = psx_read_word(0x108);
        PsxSpdomRecord &r = g_spdom_ring[g_spdom_seq % FNTRACE_SPDOM_RECORDS];
        r = {g_spdom_seq, cycle, s.spdom_prev_sp, sp, target, cpu->gpr[31],
             process ? psx_read_word(process) : 0, static_cast<uint32_t>(s_frame_count)};
        ++g_spdom_seq;
    }
    s.spdom_prev_sp = sp;
}

bool armed_for(uint32_t target)
{
    if (psx_env_switch(&s_trace_all) || s.arm_record_all)
        return true;
    // Addresses are compared whole, with no segment masking: arming 0x80010000 does not match a
    // dispatch to 0x00010000.
    for (uint32_t i = 0; i < s.arm_count; ++i)
        if (s.arm_targets[i] == target)
            return true;
    return false;
}

// The filtered ring, allocated once the trace is armed (about 150 MB).
bool ring_ready()
{
    // A failed allocation leaves the pointer null, so the entry is dropped and the next armed one
    // tries again.
    if (!g_fntrace_ring)
        g_fntrace_ring = static_cast<PsxFntraceEntry *>(std::calloc(FNTRACE_RING_RECORDS, sizeof(PsxFntraceEntry)));
    return g_fntrace_ring != nullptr;
}

void trace_entry(const CPUState *cpu, uint32_t target)
{
    if (!ring_ready())
        return;
    const uint32_t *r = cpu->gpr;
    // The mask works as a modulo only because the capacity is a power of two. The word order is
    // fixed by fntrace_record_at, which reads sp from w[8].
    g_fntrace_ring[g_fntrace_seq & (FNTRACE_RING_RECORDS - 1)] = {
        {static_cast<uint32_t>(s_frame_count), target, r[31], r[4], r[5], r[6], r[7], r[19], r[29]}};
    ++g_fntrace_seq;
}

void start_actions(CPUState *cpu)
{
    // Set before the calls below, so whatever they run already sees the game as started.
    s.game_started = 1;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    boot_state_trigger_capture(cpu);
}

bool is_separator(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}

// "ALL" in any case followed by a separator or the end.
bool word_all(const char *p)
{
    // The tests stop at the first mismatch, so a string shorter than three characters is never
    // read past its terminator.
    return std::toupper(static_cast<unsigned char>(p[0])) == 'A' &&
           std::toupper(static_cast<unsigned char>(p[1])) == 'L' &&
           std::toupper(static_cast<unsigned char>(p[2])) == 'L' && (p[3] == 0 || is_separator(p[3]));
}

} // namespace

extern "C" {

void fntrace_record(CPUState *cpu, uint32_t target)
{
    g_savestate_host.mod_on_dispatch(target);
    const uint64_t cycle = psx_get_cycle_count();
    g_disp_tail[g_disp_tail_seq % FNTRACE_DISP_TAIL_RECORDS] = {cycle, target, cpu->gpr[31], cpu->gpr[29]};
    ++g_disp_tail_seq;
    note_stack_domain(cpu, target, cycle);
    g_savestate_host.text_on_dispatch(cpu, target);
    if (parity_trace_is_armed())
        parity_trace_record(0, target, cpu->gpr[31], cpu->gpr[29], target, read_guest_word, cpu);
    if (g_psx_bail_flattened != s.bail_seen) {
        s.bail_seen = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, cpu->gpr[29], target, cpu->gpr[31]);
    }
    if (!s.game_started && s.game_entry_phys)
        fntrace_maybe_mark_game_started(cpu, target);
    // Sampled before the test below, so the entry that causes the freeze is still traced and only
    // later ones are dropped.
    const bool was_frozen = g_savestate_host.insn_log_frozen() != 0;
    // True for physical addresses below 0x40 in any segment: 0x80000000 freezes the log,
    // 0x80000080 does not.
    if ((target & 0x1FFFFFC0u) == 0)
        g_savestate_host.insn_log_set_frozen(1);
    if (!armed_for(target) || was_frozen)
        return;
    trace_entry(cpu, target);
}

void fntrace_set_game_range(uint32_t entry, uint64_t)
{
    // Only the physical part is kept, so 0x80010000 and 0xA0010000 name the same entry.
    s.game_entry_phys = entry & kPhysMask;
    s.game_started = 0;
}

int fntrace_is_game_started(void)
{
    return static_cast<int>(s.game_started);
}

int fntrace_restore_game_started(int flag)
{
    // Restoring 0 while an entry is set lets the next matching dispatch run the start actions
    // again.
    s.game_started = flag ? 1 : 0;
    return static_cast<int>(s.game_started);
}

void fntrace_mark_game_started(CPUState *cpu)
{
    if (!s.game_started)
        start_actions(cpu);
}

void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t target)
{
    if (s.game_started || !s.game_entry_phys)
        return;
    const bool at_entry = (target & kPhysMask) == s.game_entry_phys;
    const bool in_clean_text =
        dirty_ram_text_image_registered() && psx_game_address_in_text(target) && psx_game_text_native_ok(target);
    if (at_entry || in_clean_text)
        start_actions(cpu);
}

void fntrace_arm(uint32_t addr)
{
    if (addr == kRecordAll) {
        s.arm_record_all = 1;
        return;
    }
    if (addr == 0) {
        fntrace_arm_clear();
        return;
    }
    for (uint32_t i = 0; i < s.arm_count; ++i)
        if (s.arm_targets[i] == addr)
            return;
    // Once 32 addresses are held, further ones are ignored without notice.
    if (s.arm_count < FNTRACE_ARM_MAX)
        s.arm_targets[s.arm_count++] = addr;
}

void fntrace_arm_clear(void)
{
    s.arm_count = 0;
    s.arm_record_all = 0;
}

uint32_t fntrace_arm_count(void)
{
    return s.arm_count;
}

uint32_t fntrace_arm_get(uint32_t index)
{
    // 0 can mean "no such index" because fntrace_arm never stores it.
    return index < s.arm_count ? s.arm_targets[index] : 0;
}

void fntrace_arm_from_env(const char *name)
{
    const char *p = name ? std::getenv(name) : nullptr;
    if (!p)
        return;
    while (*p) {
        if (is_separator(*p)) {
            ++p;
            continue;
        }
        if (word_all(p)) {
            s.arm_record_all = 1;
            p += 3;
            continue;
        }
        char *end = nullptr;
        // Base 0 takes the radix from the prefix: 0x10 is 16, 010 is 8 and 10 is ten. A listed 0
        // clears what was armed before it.
        const unsigned long value = std::strtoul(p, &end, 0);
        if (end == p) {
            while (*p && !is_separator(*p))
                ++p;
            continue;
        }
        fntrace_arm(static_cast<uint32_t>(value));
        p = end;
    }
}

void fntrace_clear(void)
{
    g_fntrace_seq = 0;
}

uint64_t fntrace_sequence(void)
{
    return g_fntrace_seq;
}

int fntrace_record_at(uint64_t seq, PsxFntraceRecord *out)
{
    // With 4,194,305 entries recorded, seq 0 has been overwritten and is refused, while seq 1 is
    // the oldest still held.
    if (!out || !g_fntrace_ring || seq >= g_fntrace_seq || g_fntrace_seq - seq > FNTRACE_RING_RECORDS)
        return 0;
    const uint32_t *w = g_fntrace_ring[seq & (FNTRACE_RING_RECORDS - 1)].w;
    *out = {seq, w[0], w[1], w[2], w[8], w[3], w[4]};
    return 1;
}
}
