// Multiply/divide and GTE timing. Results are computed at issue; only the
// time until they may be read is modelled, as ready cycles in the context.
#include "latency.h"

#include "cycles.h"

extern "C" {

// Multiply latency by the leading zeros of the operand's magnitude:
// 7 cycles below 0x800, 10 below 0x100000, else 14.
const uint8_t PSX_MULT_TAB24[32] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 10, 10, 10, 10,
                                    10, 10, 10, 10, 10, 7,  7,  7,  0,  0,  0,  0,  0,  0,  0,  0};

// Cycles until the GTE is free again, by command function (bits 0-5).
const uint8_t PSX_GTE_LAT_M1[64] = {
    /* 0x00 */ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /* 0x10 */ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /* 0x20 */ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /* 0x30 */ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

uint32_t psx_mult_latency_u(uint32_t operand)
{
    return psx_mult_latency_u_inline(operand);
}

uint32_t psx_mult_latency_s(int32_t operand)
{
    return psx_mult_latency_s_inline(operand);
}

uint64_t psx_muldiv_set(CPUState *cpu, uint32_t latency)
{
    psx_cyc_batch_flush();
    cpu->muldiv_ready_cycle = psx_cycle_count + psx_gcs_scale_inline(latency);
    return cpu->muldiv_ready_cycle;
}

void psx_muldiv_stall(CPUState *cpu)
{
    psx_cyc_batch_flush();
    if (const uint32_t wait = psx_muldiv_wait(cpu, psx_cycle_count))
        psx_advance_cycles(wait);
}

uint32_t psx_gte_cmd_latency(uint32_t command)
{
    return PSX_GTE_LAT_M1[command & 0x3Fu];
}

void psx_gte_stall(CPUState *cpu)
{
    psx_cyc_batch_flush();
    if (cpu->gte_ready_cycle > psx_cycle_count)
        psx_advance_cycles(static_cast<uint32_t>(cpu->gte_ready_cycle - psx_cycle_count));
}

uint64_t psx_gte_set(CPUState *cpu, uint32_t latency)
{
    psx_gte_stall(cpu);
    cpu->gte_ready_cycle = psx_cycle_count + psx_gcs_scale_inline(latency);
    return cpu->gte_ready_cycle;
}

void psx_gte_read(CPUState *cpu, uint32_t dest_reg)
{
    psx_cyc_batch_flush();
    uint32_t wait = 0;
    if (cpu->gte_ready_cycle > psx_cycle_count)
        wait = static_cast<uint32_t>(cpu->gte_ready_cycle - psx_cycle_count);
    cpu->load_latency = wait;
    if (wait)
        psx_advance_cycles(wait);
    cpu->load_delay[PSX_LD_PENDING] = static_cast<uint8_t>(dest_reg);
}
}
