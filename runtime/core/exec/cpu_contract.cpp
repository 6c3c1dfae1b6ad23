// The runtime side of the translated-code contract: the context's initial
// state, the globals translated code touches, the span loads and the
// unaligned word helpers.
#include "psx_cpu.h"

#include "core/bus/psx_memory.h"
#include "core/time/icache.h"

#include <cstring>

extern "C" {
int32_t g_psx_cyc_bb_defer = 0;
uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;
int32_t g_psx_precise_slice = 0;
int32_t g_psx_cps_mode = 0;

// Load fast-path state: set by the lockstep verifier, the data-shard
// recorder, the debug server's RAM read watch and the DMA controller.
int32_t g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ds_recording = 0;
int32_t g_ram_read_watch_active = 0;
int32_t g_dma_exec_depth = 0;

void psx_cpu_init_state(CPUState *cpu)
{
    std::memset(cpu, 0, sizeof *cpu);
    cpu->load_delay[PSX_LD_PENDING] = PSX_LD_DUMMY_REG;
    cpu->read32 = psx_read_word;
    cpu->write32 = psx_write_word;
    cpu->read16 = psx_read_half;
    cpu->write16 = psx_write_half;
    cpu->read8 = psx_read_byte;
    cpu->write8 = psx_write_byte;
    cpu->pc = PSX_RESET_VECTOR;
    cpu->cop0[PSX_COP0_SR] = PSX_SR_BEV;
    // LZCR always holds the leading-bit count of LZCS: 32 for LZCS 0. A
    // state load derives it again, so a zero here would differ after one.
    cpu->gte_data[31] = 32;
    psx_icache_reset();
}

uint32_t psx_native_span_word(CPUState *cpu, uint32_t address)
{
    return psx_span_word_inline(cpu, address);
}

uint32_t psx_native_span_half(CPUState *cpu, uint32_t address)
{
    return psx_span_half_inline(cpu, address);
}

uint32_t psx_native_span_byte(CPUState *cpu, uint32_t address)
{
    return psx_span_byte_inline(cpu, address);
}

// LWL/LWR merge the aligned word w into rt's old value; with little-endian
// memory, LWR at a followed by LWL at a + 3 loads the word that begins at a.
uint32_t psx_lwl(CPUState *cpu, uint32_t address, uint32_t old, uint32_t rt, uint32_t reg_mask)
{
    const uint32_t w = psx_cyc_load_word(cpu, address & ~3u, rt, reg_mask);
    const uint32_t shift = 8 * (3 - (address & 3));
    return shift ? (w << shift) | (old & (0xFFFFFFFFu >> (32 - shift))) : w;
}

uint32_t psx_lwr(CPUState *cpu, uint32_t address, uint32_t old, uint32_t rt, uint32_t reg_mask)
{
    const uint32_t w = psx_cyc_load_word(cpu, address & ~3u, rt, reg_mask);
    const uint32_t shift = 8 * (address & 3);
    return shift ? (w >> shift) | (old & (0xFFFFFFFFu << (32 - shift))) : w;
}

// SWL/SWR read-modify-write the aligned word m through the slots.
void psx_swl(CPUState *cpu, uint32_t address, uint32_t value)
{
    const uint32_t aligned = address & ~3u;
    const uint32_t shift = 8 * (3 - (address & 3));
    const uint32_t m = cpu->read32(aligned);
    cpu->write32(aligned, shift ? (m & (0xFFFFFFFFu << (32 - shift))) | (value >> shift) : value);
}

void psx_swr(CPUState *cpu, uint32_t address, uint32_t value)
{
    const uint32_t aligned = address & ~3u;
    const uint32_t shift = 8 * (address & 3);
    const uint32_t m = cpu->read32(aligned);
    cpu->write32(aligned, shift ? (m & (0xFFFFFFFFu >> (32 - shift))) | (value << shift) : value);
}
}
