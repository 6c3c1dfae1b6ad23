// SPU diagnostics: the voice event ring and the debug records.
#include "spu_diag.h"

#include "spu_internal.h"

#include "core/base/diag_ring.h"
#include "core/time/video_timing.h"

// Collects a ring of voice and interrupt events and fills three fixed-size records from g_spu and
// g_spu_mixer on request. Emulation code reports through spu_event_voice and spu_event_irq, which
// both stamp their event in append and then add their own fields. The record functions only read
// the state and do not call spu_catch_up themselves, so they show voices as far as output has been
// mixed. Each builds its record in a zeroed local and copies it out whole, and a null destination
// is ignored.
static_assert(sizeof(SpuEvent) == 32 && sizeof(SpuDebugInfo) == 80 && sizeof(SpuGlobalState) == 72 &&
                  sizeof(SpuVoiceState) == 40,
              "the debug records keep the sizes the debug server reads");

namespace {

// At 32 bytes an event, a full ring holds 32 MiB of events.
constexpr uint32_t kEventCapacity = 1048576;

LazyDiagRing<SpuEvent, kEventCapacity> s_events;

SpuEvent *append(uint8_t kind)
{
    // Read before the append, so that the event carries the total as it stood without it.
    const uint64_t seq = s_events.total;
    SpuEvent *e = s_events.append();
    if (e) {
        e->seq = seq;
        e->frame = static_cast<uint32_t>(s_frame_count);
        e->kind = kind;
    }
    return e;
}

// Joins two 16-bit registers into one voice mask: voices 0-15 come from the halfword at lo, voices
// 16-23 from bits 0-7 of the next one.
uint32_t reg_pair(uint32_t lo)
{
    return g_spu.spu_regs[lo] | static_cast<uint32_t>(g_spu.spu_regs[lo + 1]) << 16;
}

// Covers the hardware voices only; spu_private_voice_active gives the mask of the private ones.
uint32_t active_mask()
{
    uint32_t mask = 0;
    for (uint32_t k = 0; k < kSpuHwVoices; ++k)
        mask |= (g_spu.voices[k].active ? 1u : 0u) << k;
    return mask;
}

int16_t level(uint16_t reg, const SpuSweepSide &side)
{
    return spu_volume_level(reg, side);
}

} // namespace

void spu_event_voice(uint8_t kind, uint32_t k, uint32_t address)
{
    SpuEvent *e = append(kind);
    if (!e)
        return;
    // Works for private voices too, since k from 24 up selects private_regs. The registers are
    // copied as they stand now, so a caller must write a new note's registers before it reports
    // the key-on.
    const uint16_t *regs = spu_voice_regs(k);
    e->voice = static_cast<uint8_t>(k);
    e->pitch = regs[SPU_V_PITCH];
    e->address = address;
    e->adsr_lo = regs[SPU_V_ADSR_LO];
    e->adsr_hi = regs[SPU_V_ADSR_HI];
    e->vol_l = regs[SPU_V_VOL_L];
    e->vol_r = regs[SPU_V_VOL_R];
}

void spu_event_irq(uint32_t address)
{
    if (SpuEvent *e = append(SPU_EV_IRQ)) {
        e->voice = 0xFF;
        e->address = address;
    }
}

extern "C" {

uint64_t spu_event_total(void)
{
    return s_events.total;
}

uint32_t spu_event_get(SpuEvent *destination, uint32_t n)
{
    return s_events.copy_newest(destination, n);
}

void spu_event_reset(void)
{
    s_events.clear();
}

void spu_debug_info(SpuDebugInfo *record)
{
    if (!record)
        return;
    SpuDebugInfo d{};
    d.ctrl = g_spu.spu_regs[SPU_CNT];
    d.active_mask = active_mask();
    // Halving undoes the doubling in spu_volume_level: a fixed register of 0x3FFF gives level
    // 0x7FFE and reads back as 0x3FFF, while 0x7FFF gives -2 and reads as -1.
    d.main_l = static_cast<int16_t>(level(g_spu.spu_regs[SPU_MAIN_VOL_L], g_spu.sweep_main_env.side[0]) / 2);
    d.main_r = static_cast<int16_t>(level(g_spu.spu_regs[SPU_MAIN_VOL_R], g_spu.sweep_main_env.side[1]) / 2);
    d.cd_l = static_cast<int16_t>(g_spu.spu_regs[SPU_CD_VOL_L]);
    d.cd_r = static_cast<int16_t>(g_spu.spu_regs[SPU_CD_VOL_R]);
    // Counts private key-ons as well, so it can rise while active_mask stays 0.
    d.key_on_count = g_spu.key_on_count;
    d.render_frames = g_spu_mixer.render_frames;
    d.nonzero_frames = g_spu_mixer.nonzero_frames;
    d.last_peak = g_spu_mixer.last_peak;
    d.peak = g_spu_mixer.peak;
    d.cd_frames = spu_cd_audio_buffered_frames();
    d.cd_push_frames = spu_cd_audio_pushed_frames();
    d.cd_overflow_frames = spu_cd_audio_overflow_frames();
    d.cd_underflow_frames = spu_cd_audio_underflow_frames();
    *record = d;
}

void spu_get_global_state(SpuGlobalState *record)
{
    if (!record)
        return;
    const uint16_t *r = g_spu.spu_regs;
    SpuGlobalState g{};
    g.ctrl = r[SPU_CNT];
    g.main_vol_l = r[SPU_MAIN_VOL_L];
    g.main_vol_r = r[SPU_MAIN_VOL_R];
    // Bits 24-31 belong to no voice and are dropped here, whereas pmon, non and eon below keep all
    // 32 bits as written.
    g.kon = reg_pair(SPU_KON_LO) & 0xFFFFFFu;
    g.koff = reg_pair(SPU_KOFF_LO) & 0xFFFFFFu;
    g.pmon = reg_pair(SPU_PMOD_LO);
    g.non = reg_pair(SPU_NOISE_LO);
    g.eon = reg_pair(SPU_REV_ON_LO);
    // Taken from the latch, not from the ENDX halfwords in spu_regs.
    g.endx = g_spu.endx_latch & 0xFFFFFFu;
    g.active_mask = active_mask();
    g.irq_flag = g_spu.irq_flag;
    g.reverb_on = (r[SPU_CNT] & SPU_CNT_REVERB_WRITE) ? 1 : 0;
    g.reverb_mbase = r[SPU_REV_BASE] * 8u;
    g.irq_addr = r[SPU_IRQ_ADDR] * 8u;
    g.reverb_cur = g_spu.rev_cur;
    g.capture_pos = g_spu.capture_pos;
    g.noise_lfsr = g_spu.noise_lfsr;
    for (uint32_t k = 0; k < kSpuHwVoices; ++k) {
        // Bit 15 of a volume register selects sweep mode; voice 5 with 0x8000 on the left sets bit
        // 5, or 0x20.
        g.sweep_l_mask |= ((r[k * 8 + SPU_V_VOL_L] >> 15) & 1u) << k;
        g.sweep_r_mask |= ((r[k * 8 + SPU_V_VOL_R] >> 15) & 1u) << k;
    }
    g.sweep_main = (r[SPU_MAIN_VOL_L] >> 15) | ((r[SPU_MAIN_VOL_R] >> 15) << 1);
    *record = g;
}

void spu_get_voice_state(uint32_t voice, SpuVoiceState *record)
{
    if (!record)
        return;
    SpuVoiceState s{};
    if (voice < kSpuHwVoices) {
        const SpuVoice &v = g_spu.voices[voice];
        const uint16_t *r = &g_spu.spu_regs[voice * 8];
        s.active = v.active;
        s.vol_l = r[SPU_V_VOL_L];
        s.vol_r = r[SPU_V_VOL_R];
        s.pitch = r[SPU_V_PITCH];
        s.start = r[SPU_V_START];
        s.adsr_lo = r[SPU_V_ADSR_LO];
        s.adsr_hi = r[SPU_V_ADSR_HI];
        s.loop = r[SPU_V_REPEAT];
        // A live byte address, unlike start and loop above, which are raw register values.
        s.cur_addr = v.cur_addr;
        s.repeat_addr = v.repeat_addr;
        s.flags = v.flags;
        s.sample_idx = static_cast<uint8_t>(v.sample_idx);
        // With 12 fractional bits, the low half keeps the fraction and the lowest 4 bits of the
        // whole part.
        s.phase = static_cast<uint16_t>(v.phase);
        s.env = v.env;
        s.env_phase = v.env_phase;
        s.vol_cur_l = level(r[SPU_V_VOL_L], g_spu.sweep_voice_env[voice].side[0]);
        s.vol_cur_r = level(r[SPU_V_VOL_R], g_spu.sweep_voice_env[voice].side[1]);
    }
    *record = s;
}
}
