// Load timing: the load-delay model.
//
// A load is charged its issue cost plus the wait of the region it reads, and
// the same amount becomes its latency. The load is "in flight" for one step;
// the next step retires it, turning the latency into a credit of the target
// register. Following instructions that do not name that register then cost
// nothing while the credit lasts (the load's latency overlaps them); naming
// the register, or starting another load, ends the overlap.
//
// Scoreboard (CPUState.load_delay): entries 0-31 credits, 32 the sink for a
// load without target, PSX_LD_CONSUME the register whose credit the next step
// uses, PSX_LD_PREV_TARGET the register the last retirement credited
// (PSX_LD_DUMMY_REG when no load was in flight, 0 when a load replaced one of
// the same register), PSX_LD_PENDING the target of the load in flight.
#include "load_timing.h"

#include "cycles.h"
#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kLastBelowKseg2 = 0xBFFFFFFFu;
constexpr uint32_t kRamWindowEnd = 0x7FFFFFu;     // main RAM and its mirrors
constexpr uint32_t kScratchpadMask = 0x1FFFFC00u;
constexpr uint32_t kScratchpadBase = 0x1F800000u;
constexpr uint32_t kIoFirst = 0x1F801000u;
constexpr uint32_t kIoLast = 0x1F802FFFu;
constexpr uint32_t kRegMask = 0x1Fu;

constexpr uint32_t kLoadIssue = 2;   // issue cost of a CPU load
constexpr uint32_t kLwc2Issue = 1;   // issue cost of a coprocessor-2 load
constexpr uint32_t kRamWait = 3;
constexpr uint32_t kRamLoadCost = kLoadIssue + kRamWait;
constexpr uint32_t kColdLoadPenalty = 2; // no load was in flight before this one
constexpr uint32_t kSpuWordWait = 36;
constexpr uint32_t kSpuHalfWait = 16;
constexpr uint32_t kCdromWaitPerByte = 6;

struct IoWindow {
    uint32_t first;
    uint32_t last;
};

// Device registers that answer after one wait cycle.
constexpr IoWindow kOneCycleIo[] = {
    {0x1F801000u, 0x1F801023u}, // memory control
    {0x1F801040u, 0x1F80105Fu}, // serial ports
    {0x1F801070u, 0x1F801077u}, // interrupt controller
    {0x1F801080u, 0x1F8010FFu}, // DMA
    {0x1F801100u, 0x1F80113Fu}, // root counters
    {0x1F801810u, 0x1F801817u}, // GPU
    {0x1F801820u, 0x1F801827u}, // MDEC
};

PsxEnvSwitch s_mmio_wait = PSX_ENV_SWITCH("PSX_MMIO_WAIT", PSX_ENV_UNLESS_ZERO);
uint32_t poll_proof_cycles()
{
    const int64_t n = psx_env_number(&g_psx_poll_proof);
    return n <= 0 ? 0 : n > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

// A target outside the scoreboard goes to the sink.
uint8_t pending_slot(uint32_t target)
{
    return static_cast<uint8_t>(target < PSX_LD_DUMMY_REG ? target : PSX_LD_DUMMY_REG);
}

// Uses one cycle of the consumed register's credit, or charges the cycle.
void consume_or_charge(CPUState *cpu)
{
    uint8_t &credit = cpu->load_delay[cpu->load_delay[PSX_LD_CONSUME]];
    if (credit)
        --credit;
    else
        psx_cyc_charge(1);
}

// Registers the instruction names lose their credit.
void clear_named(CPUState *cpu, uint32_t reg_mask)
{
    for (uint32_t m = reg_mask & ~1u; m; m &= m - 1)
        cpu->load_delay[__builtin_ctz(m)] = 0;
}

void issue(CPUState *cpu, uint32_t reg_mask)
{
    consume_or_charge(cpu);
    clear_named(cpu, reg_mask);
}

// The load in flight retires into slot k: its latency becomes k's credit.
void retire_into(CPUState *cpu, uint8_t k)
{
    uint8_t *ld = cpu->load_delay;
    ld[k] = static_cast<uint8_t>(cpu->load_latency);
    ld[PSX_LD_PREV_TARGET] = k;
    ld[PSX_LD_CONSUME] = static_cast<uint8_t>(ld[PSX_LD_CONSUME] | (k & kRegMask));
    ld[PSX_LD_PENDING] = PSX_LD_DUMMY_REG;
}

// A new load of the same register discards the old one's latency (slot 0).
void retire_replacing(CPUState *cpu, uint8_t target)
{
    const uint8_t t = cpu->load_delay[PSX_LD_PENDING];
    retire_into(cpu, t == target ? 0 : t);
}

void end_overlap(CPUState *cpu)
{
    cpu->load_delay[cpu->load_delay[PSX_LD_CONSUME]] = 0;
    cpu->load_delay[PSX_LD_CONSUME] = 0;
}

uint32_t cold_penalty(const CPUState *cpu)
{
    return (cpu->load_delay[PSX_LD_PREV_TARGET] & 0x20u) ? kColdLoadPenalty : 0;
}

uint32_t region_wait(uint32_t phys, uint32_t size)
{
    return phys <= kRamWindowEnd ? kRamWait : psx_mmio_read_wait(phys, size);
}

void charge_poll_proof()
{
    const uint32_t n = poll_proof_cycles();
    if (!n || g_ls_replay_active)
        return;
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        psx_cpu_charge(n);
        return;
    }
    const uint64_t sum = psx_cycle_count + n;
    if (!g_event_step_conservative && g_psx_cycle_fast_limit && sum >= psx_cycle_count &&
        sum <= g_psx_cycle_fast_limit) {
        psx_cycle_count = sum;
        return;
    }
    psx_advance_cycles(n);
}

// A main-RAM load's model step with the RAM cost known: the timed load with
// the overlap ended at once, charged through `charge`; false (nothing done)
// with the model off.
bool ram_timed_load(CPUState *cpu, uint32_t target, uint32_t reg_mask, void (*charge)(uint32_t))
{
    if (!psx_load_delay_enabled())
        return false;
    const uint8_t slot = pending_slot(target);
    issue(cpu, reg_mask);
    retire_replacing(cpu, slot);
    end_overlap(cpu);
    cpu->load_latency = kRamLoadCost;
    charge(kRamLoadCost + cold_penalty(cpu));
    cpu->load_delay[PSX_LD_PENDING] = slot;
    return true;
}

// The fast path's model charge for a main-RAM load.
void ram_load_timing(CPUState *cpu, uint32_t target, uint32_t reg_mask)
{
    ram_timed_load(cpu, target, reg_mask, psx_cyc_charge);
}

// The timed byte load of main RAM, as psx_cyc_load_timing charges it with the
// RAM wait known: the block charge and the polling stretch included.
void ram_byte_load_timing(CPUState *cpu, uint32_t target, uint32_t reg_mask)
{
    if (ram_timed_load(cpu, target, reg_mask, psx_cpu_charge))
        charge_poll_proof();
}

bool ram_fast_ok(uint32_t address)
{
    return address <= kLastBelowKseg2 && !g_ls_mode && !g_ds_recording && g_psx_ram &&
           (address & kPhysMask) <= kRamWindowEnd;
}

// Little-endian value of `size` bytes of RAM, kept inside the backing store.
uint32_t ram_value(uint32_t address, uint32_t size)
{
    const uint32_t offset = address & kPhysMask & g_psx_ram_mask;
    uint32_t v = 0;
    if (offset <= PSX_RAM_STORE_BYTES - size) {
        for (uint32_t i = 0; i < size; ++i)
            v |= static_cast<uint32_t>(g_psx_ram[offset + i]) << (8 * i);
        return v;
    }
    for (uint32_t i = 0; i < size; ++i)
        v |= static_cast<uint32_t>(g_psx_ram[(offset + i) & (PSX_RAM_STORE_BYTES - 1)]) << (8 * i);
    return v;
}

} // namespace

extern "C" {

PsxEnvSwitch g_psx_load_delay_switch = PSX_ENV_SWITCH("PSX_LOAD_DELAY", PSX_ENV_UNLESS_ZERO);
PsxEnvNumber g_psx_poll_proof = PSX_ENV_NUMBER("PSX_POLL_PROOF", 0);

int psx_load_delay_enabled(void)
{
    return psx_env_switch(&g_psx_load_delay_switch);
}

uint32_t psx_mmio_read_wait(uint32_t phys, uint32_t size)
{
    if (phys < kIoFirst || phys > kIoLast || !psx_env_switch(&s_mmio_wait))
        return 0;
    if ((phys & 0x1F803C00u) == 0x1F801C00u)
        return size == 4 ? kSpuWordWait : kSpuHalfWait;
    if ((phys & 0x1F803FF0u) == 0x1F801800u)
        return kCdromWaitPerByte * size;
    for (const IoWindow &w : kOneCycleIo)
        if (phys >= w.first && phys <= w.last)
            return 1;
    return 0;
}

void psx_cyc_step(CPUState *cpu, uint32_t reg_mask)
{
    issue(cpu, reg_mask);
    retire_into(cpu, cpu->load_delay[PSX_LD_PENDING]);
}

void psx_cyc_readmem(CPUState *cpu, uint32_t phys, uint32_t size, uint32_t base, uint32_t target)
{
    const uint8_t slot = pending_slot(target);
    end_overlap(cpu);
    if ((phys & kScratchpadMask) == kScratchpadBase) {
        cpu->load_latency = 0;
        cpu->load_delay[PSX_LD_PENDING] = slot;
        return;
    }
    const uint32_t cost = base + region_wait(phys, size);
    cpu->load_latency = cost;
    psx_cpu_charge(cost + cold_penalty(cpu));
    cpu->load_delay[PSX_LD_PENDING] = slot;
    if (phys <= kRamWindowEnd)
        charge_poll_proof();
}

void psx_cyc_load_timing(CPUState *cpu, uint32_t address, uint32_t size, uint32_t target, uint32_t reg_mask)
{
    if (!psx_load_delay_enabled())
        return;
    issue(cpu, reg_mask);
    retire_replacing(cpu, pending_slot(target));
    psx_cyc_readmem(cpu, address & kPhysMask, size, kLoadIssue, target);
}

void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask)
{
    psx_cyc_load_timing(cpu, address, 4, target, reg_mask);
}

uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask)
{
    psx_cyc_load_timing(cpu, address, 4, target, reg_mask);
    return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask)
{
    psx_cyc_load_timing(cpu, address, 2, target, reg_mask);
    return psx_read_half(address);
}

uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask)
{
    if (!ram_fast_ok(address))
        return psx_cyc_load_word_slow(cpu, address, target, reg_mask);
    ram_load_timing(cpu, target, reg_mask);
    return ram_value(address, 4);
}

uint32_t psx_cyc_load_half(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask)
{
    if (!ram_fast_ok(address))
        return psx_cyc_load_half_slow(cpu, address, target, reg_mask);
    ram_load_timing(cpu, target, reg_mask);
    return ram_value(address, 2);
}

// Byte and coprocessor loads read RAM directly only when no recorder, watch
// or DMA could observe the read (the span fast-path rule).
uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask)
{
    if (ram_fast_ok(address) && psx_span_fast_ok(address, 1)) {
        ram_byte_load_timing(cpu, target, reg_mask);
        return g_psx_ram[address & kPhysMask & g_psx_ram_mask & (PSX_RAM_STORE_BYTES - 1)];
    }
    psx_cyc_load_timing(cpu, address, 1, target, reg_mask);
    if (psx_span_fast_ok(address, 1))
        return g_psx_ram[address & kPhysMask & g_psx_ram_mask & (PSX_RAM_STORE_BYTES - 1)];
    return psx_read_byte(address);
}

uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t address)
{
    psx_cyc_readmem(cpu, address & kPhysMask, 4, kLwc2Issue, PSX_LD_DUMMY_REG);
    if (psx_span_fast_ok(address, 4))
        return psx_ram_le32(address & kPhysMask & g_psx_ram_mask);
    return psx_read_word(address);
}

} // extern "C"
