// SPU register file: reads and writes of the 512-byte register window and
// the live-volume window, key-on and key-off, the transfer FIFO and the
// sound-RAM interrupt check.
#include "spu_internal.h"
#include "spu_shadow.h"
#include "spu_diag.h"

#include "core/bus/psx_memory.h"
#include "core/time/psx_irq.h"

#include <cstring>

// Turns guest accesses to the register window into changes of the voice, sweep, transfer and
// interrupt state that the mixer plays from. Guest reads and writes first run the mixer's
// catch-up, so frames already due are mixed with the old settings and reads see the state as of
// now. A write then lands in the raw register array, and a per-voice or global handler applies its
// side effects. Reads return the stored register, except where the live value is kept elsewhere,
// as with envelopes, sweep levels, end flags and status.
SpuState g_spu;

namespace {

// ---- Reads ----
uint16_t volume_read(uint16_t reg, const SpuSweepSide &side)
{
    // In sweep mode the register holds sweep settings, so the moving level is returned instead.
    return (reg & 0x8000u) ? static_cast<uint16_t>(side.level) : reg;
}

uint16_t live_level(uint16_t reg, const SpuSweepSide &side)
{
    return static_cast<uint16_t>(spu_volume_level(reg, side));
}

uint16_t spustat(void)
{
    const uint16_t cnt = g_spu.spu_regs[SPU_CNT];
    // Bits 0-5 mirror the control register, bit 6 is the interrupt flag and bit 7 repeats control
    // bit 5. Bit 11 tells which half of the 1 KiB capture buffers is being written: position 0x1FE
    // gives 0, 0x200 gives 1.
    return static_cast<uint16_t>((cnt & 0x3Fu) | (g_spu.irq_flag ? 1u << 6 : 0u) | ((cnt >> 5) & 1u) << 7 |
                                 ((g_spu.capture_pos >> 9) & 1u) << 11);
}

uint16_t voice_read(uint32_t k, uint32_t r)
{
    const uint16_t reg = g_spu.spu_regs[k * 8 + r];
    switch (r) {
    case SPU_V_VOL_L:
    case SPU_V_VOL_R:
        return volume_read(reg, g_spu.sweep_voice_env[k].side[r]);
    case SPU_V_ADSR_VOL:
        // The envelope level lives in the voice and moves with each mixed frame; the stored
        // register is not updated by it.
        return g_spu.voices[k].env;
    default:
        return reg;
    }
}

// Registers of the map with no computed read back as stored; the gaps of the
// map read 0.
bool plain_register(uint32_t i)
{
    return (i >= 0xC0u && i <= 0xCFu) || (i >= 0xD1u && i <= 0xDDu) || i >= 0xE0u;
}

uint16_t global_read(uint32_t i)
{
    const SpuSweep &main = g_spu.sweep_main_env;
    switch (i) {
    case SPU_MAIN_VOL_L:
    case SPU_MAIN_VOL_R:
        return volume_read(g_spu.spu_regs[i], main.side[i - SPU_MAIN_VOL_L]);
    case SPU_ENDX_LO:
        return static_cast<uint16_t>(g_spu.endx_latch);
    case SPU_ENDX_HI:
        return static_cast<uint16_t>((g_spu.endx_latch >> 16) & 0xFFu);
    case SPU_STAT:
        return spustat();
    case SPU_CUR_MAIN_L:
    case SPU_CUR_MAIN_R: {
        const uint32_t s = i - SPU_CUR_MAIN_L;
        return live_level(g_spu.spu_regs[SPU_MAIN_VOL_L + s], main.side[s]);
    }
    default:
        return plain_register(i) ? g_spu.spu_regs[i] : 0;
    }
}

// ---- Writes ----
// A volume register written outside sweep mode sets the level at once; in
// both modes the sweep starts counting afresh.
void volume_write(uint16_t value, SpuSweepSide &side)
{
    // The shift drops bit 15 and makes bit 14 the sign: 0x3FFF gives 32766, 0x7FFF gives -2. A
    // sweep write leaves the level alone, so the sweep starts from wherever the volume stood.
    if (!(value & 0x8000u))
        side.level = static_cast<int16_t>(value << 1);
    side.counter = 0;
}

void key_on_voice(uint32_t k)
{
    SpuVoice &v = g_spu.voices[k];
    const uint16_t *regs = &g_spu.spu_regs[k * 8];
    // Read before the wipe below, which clears it along with the rest of the voice.
    const uint32_t bank = v.next_bank;
    std::memset(&v, 0, sizeof v); // envelope in attack from level 0
    v.bank = bank;
    v.active = 1;
    // Addresses count 8-byte units, and the cleared low bit aligns them to 16-byte blocks: 0x0203
    // becomes 0x1010.
    v.cur_addr = (regs[SPU_V_START] & 0xFFFEu) * 8u;
    v.repeat_addr = (regs[SPU_V_REPEAT] & 0xFFFEu) * 8u;
    // A used-up block makes the mixer decode the first one at cur_addr before it takes a sample.
    v.sample_idx = kSpuBlockSamples;
    ++g_spu.key_on_count;
    g_spu.endx_latch &= ~(1u << k);
    spu_event_voice(SPU_EV_KEYON, k, v.cur_addr);
}

void key_off_voice(uint32_t k)
{
    SpuVoice &v = g_spu.voices[k];
    if (!v.active)
        return;
    spu_event_voice(SPU_EV_KEYOFF, k, v.cur_addr);
    // The voice stays active and fades from its current level; the mixer turns it off once the
    // release reaches 0.
    v.env_phase = SPU_ENV_RELEASE;
    v.env_counter = 0;
}

// Calls `each` for every voice whose bit is set in the 24-bit mask, in
// ascending order.
template <class F> void for_voices(uint32_t mask, F each)
{
    for (uint32_t k = 0; k < kSpuHwVoices; ++k)
        if (mask & (1u << k))
            each(k);
}

// Key-on and key-off registers: the low register holds voices 0-15, the
// high one voices 16-23 in bits 0-7.
uint32_t latch_and_mask(uint32_t &latch, bool high, uint16_t value)
{
    // The latch keeps all 16 bits written, but the mask covers only the half just written, so
    // voices of the other half are not keyed again. Writing 0x0101 to the high register yields
    // 0x10000, voice 16 alone.
    if (high) {
        latch = (latch & 0xFFFFu) | static_cast<uint32_t>(value) << 16;
        return (value & 0xFFu) << 16;
    }
    latch = (latch & 0xFFFF0000u) | value;
    return value;
}

void fifo_write(uint16_t value)
{
    const uint32_t a = g_spu.transfer_addr;
    // The check uses the address before it advances; the address then moves on by 2 and wraps to 0
    // at the end of sound RAM.
    spu_irq_check(a, 2);
    if (a + 1 <= kSpuRamMask)
        spu_ram_set_half(a, value);
    g_spu.transfer_addr = (a + 2) & kSpuRamMask;
}

void voice_write(uint32_t k, uint32_t r, uint16_t value)
{
    if (r == SPU_V_VOL_L || r == SPU_V_VOL_R)
        volume_write(value, g_spu.sweep_voice_env[k].side[r]);
    else if (r == SPU_V_REPEAT)
        g_spu.voices[k].repeat_addr = (value * 8u) & 0x7FFF0u;
}

void global_write(uint32_t i, uint16_t value)
{
    switch (i) {
    case SPU_MAIN_VOL_L:
    case SPU_MAIN_VOL_R:
        volume_write(value, g_spu.sweep_main_env.side[i - SPU_MAIN_VOL_L]);
        break;
    case SPU_KON_LO:
    case SPU_KON_HI:
        for_voices(latch_and_mask(g_spu.kon_latch, i == SPU_KON_HI, value), key_on_voice);
        break;
    case SPU_KOFF_LO:
    case SPU_KOFF_HI:
        for_voices(latch_and_mask(g_spu.koff_latch, i == SPU_KOFF_HI, value), key_off_voice);
        break;
    case SPU_REV_BASE:
        // Writing the base also restarts the reverb's current position there.
        g_spu.rev_cur = value * 8u;
        break;
    case SPU_IRQ_ADDR:
        // The new target is already stored, so it is compared at once with the present transfer
        // address.
        spu_irq_check(g_spu.transfer_addr, 2);
        break;
    case SPU_TRANSFER_ADDR:
        g_spu.transfer_addr = value * 8u;
        spu_irq_check(g_spu.transfer_addr, 2);
        break;
    case SPU_FIFO:
        fifo_write(value);
        break;
    case SPU_CNT:
        // Enabling checks the present transfer address at once; clearing the enable bit is what
        // acknowledges a raised flag.
        if (value & SPU_CNT_IRQ_ENABLE)
            spu_irq_check(g_spu.transfer_addr, 2);
        else
            g_spu.irq_flag = 0;
        break;
    default:
        break;
    }
}

// The physical address of a guest address in any segment.
uint32_t physical(uint32_t address)
{
    return address & 0x1FFFFFFFu;
}

} // namespace

void spu_irq_check_slow(uint32_t a, uint32_t n)
{
    a &= kSpuRamMask;
    const uint32_t target = g_spu.spu_regs[SPU_IRQ_ADDR];
    // Compares in 8-byte units, the register's own scale, and covers each unit the access touches:
    // 4 bytes at 0x1006 test units 0x200 and 0x201. The 16-bit mask wraps a range running past
    // unit 0xFFFF to unit 0. The first match raises the interrupt once and ends the search.
    for (uint32_t unit = a >> 3; unit <= (a + n - 1) >> 3; ++unit) {
        if ((unit & 0xFFFFu) != target)
            continue;
        g_spu.irq_flag = 1;
        psx_irq_raise(PSX_IRQ_SPU, static_cast<int>(unit << 3));
        spu_event_irq(unit << 3);
        return;
    }
}

extern "C" {

void spu_init(void)
{
    // The epoch is carried across the wipe and moves on with each reset, skipping 0 when it
    // overflows.
    const uint32_t epoch = g_spu.sample_bank_epoch + 1;
    spu_banks_release();
    memory_zero_block(&g_spu, sizeof g_spu); // its sound RAM mostly never written
    g_spu.sample_bank_epoch = epoch ? epoch : 1;
    std::memset(&g_spu_mixer, 0, sizeof g_spu_mixer); // the next catch-up restarts the clock
    spu_rings_reset();
    spu_event_reset();
    spu_shadow_reset();
}

uint32_t spu_read(uint32_t address)
{
    spu_catch_up();
    const uint32_t p = physical(address);
    if (p >= kSpuVolumeWindow && p < kSpuWindowEnd) {
        // Each voice has 4 bytes here, left then right: offset 0x0E is voice 3, right.
        const uint32_t k = (p - kSpuVolumeWindow) >> 2, s = (p >> 1) & 1u;
        return live_level(g_spu.spu_regs[k * 8 + s], g_spu.sweep_voice_env[k].side[s]);
    }
    if (p < kSpuRegBase || p >= kSpuVolumeWindow)
        return 0;
    const uint32_t i = (p - kSpuRegBase) >> 1;
    return i < kSpuHwVoices * 8 ? voice_read(i >> 3, i & 7u) : global_read(i);
}

void spu_write(uint32_t address, uint32_t value)
{
    spu_catch_up();
    const uint32_t p = physical(address);
    if (p < kSpuRegBase || p >= kSpuWindowEnd)
        return;
    audio_trace_event(AUDIO_EV_REG, address, value);
    if (p >= kSpuVolumeWindow)
        return; // the live volumes are read-only
    const uint32_t i = (p - kSpuRegBase) >> 1;
    const uint16_t v = static_cast<uint16_t>(value);
    // Stored before the handlers run, because key-on and the interrupt check read their settings
    // from this array.
    g_spu.spu_regs[i] = v;
    if (i < kSpuHwVoices * 8)
        voice_write(i >> 3, i & 7u, v);
    else
        global_write(i, v);
}

uint16_t spu_ctrl_read(void)
{
    return g_spu.spu_regs[SPU_CNT];
}
}
