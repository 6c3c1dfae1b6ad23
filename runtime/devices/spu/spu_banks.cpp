// Mod sample banks and private voices. A mod registers ADPCM blocks in host
// memory as banks 1-31 (the SPU keeps its own copy); a bank can be the
// source of a hardware voice's next note, or play on one of 24 private
// voices that the guest cannot see or stop. spu_init drops every bank and
// changes the epoch, so mods learn to register theirs again.
#include "spu_internal.h"

#include <cstdlib>

namespace {

constexpr uint32_t kMaxModes = 3; // bit 0 noise, bit 1 reverb

bool bank_registered(uint32_t bank)
{
    return bank > 0 && bank < kSpuBanks && g_spu.sample_banks[bank].data;
}

bool same_bank(const SpuBank &b, const uint8_t *data, uint32_t length)
{
    return b.length == length && std::memcmp(b.data, data, length) == 0;
}

void set_volume(uint32_t k, uint16_t left, uint16_t right)
{
    uint16_t *regs = spu_voice_regs(k);
    regs[SPU_V_VOL_L] = left;
    regs[SPU_V_VOL_R] = right;
    const uint16_t value[2] = {left, right};
    for (uint32_t s = 0; s < 2; ++s) {
        SpuSweepSide &side = g_spu.sweep_voice_env[k].side[s];
        if (!(value[s] & 0x8000u))
            side.level = static_cast<int16_t>(value[s] << 1);
        side.counter = 0;
    }
}

} // namespace

void spu_banks_release(void)
{
    for (SpuBank &bank : g_spu.sample_banks) {
        std::free(const_cast<uint8_t *>(bank.data));
        bank = SpuBank{};
    }
}

extern "C" {

int spu_register_sample_bank(uint32_t bank, const uint8_t *data, uint32_t length)
{
    if (bank == 0 || bank >= kSpuBanks || !data || length == 0 || length > kSpuRamBytes || length % 16)
        return 0;
    SpuBank &b = g_spu.sample_banks[bank];
    if (b.data)
        return same_bank(b, data, length) ? 1 : 0;
    auto *copy = static_cast<uint8_t *>(std::malloc(length));
    if (!copy)
        return 0;
    std::memcpy(copy, data, length);
    b.data = copy;
    b.length = length;
    return 1;
}

uint32_t spu_sample_bank_epoch(void)
{
    return g_spu.sample_bank_epoch;
}

int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank)
{
    if (voice >= kSpuHwVoices || bank >= kSpuBanks || (bank && !bank_registered(bank)))
        return 0;
    g_spu.voices[voice].next_bank = bank;
    return 1;
}

int spu_private_voice_play(uint32_t voice, uint32_t bank, const spu_private_voice_params *params, uint32_t mode)
{
    if (voice >= kSpuHwVoices || !bank_registered(bank) || mode > kMaxModes || !params)
        return 0;
    spu_catch_up();
    const uint32_t k = kSpuHwVoices + voice;
    g_spu.private_enabled = 1;
    g_spu.private_modes[voice] = static_cast<uint8_t>(mode);
    uint16_t *regs = g_spu.private_regs[voice];
    const uint16_t block[8] = {params->vol_l,   params->vol_r,   params->pitch,    params->start,
                               params->adsr_lo, params->adsr_hi, params->adsr_vol, params->repeat};
    std::memcpy(regs, block, sizeof block);
    SpuVoice &v = g_spu.voices[k];
    v = SpuVoice{}; // envelope in attack from level 0
    v.bank = bank;
    v.active = 1;
    v.cur_addr = (params->start & 0xFFFEu) * 8u;
    v.repeat_addr = (params->repeat & 0xFFFEu) * 8u;
    v.sample_idx = kSpuBlockSamples;
    set_volume(k, params->vol_l, params->vol_r);
    ++g_spu.key_on_count;
    spu_event_voice(SPU_EV_KEYON, k, v.cur_addr);
    return 1;
}

void spu_private_voice_stop(uint32_t mask)
{
    spu_catch_up();
    for (uint32_t voice = 0; voice < kSpuHwVoices; ++voice) {
        SpuVoice &v = g_spu.voices[kSpuHwVoices + voice];
        if (!(mask & (1u << voice)) || !v.active)
            continue;
        spu_event_voice(SPU_EV_KEYOFF, kSpuHwVoices + voice, v.cur_addr);
        v.env_phase = SPU_ENV_RELEASE;
        v.env_counter = 0;
    }
}

int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right)
{
    if (voice >= kSpuHwVoices)
        return 0;
    spu_catch_up();
    set_volume(kSpuHwVoices + voice, left, right);
    return 1;
}

uint32_t spu_private_voice_active(void)
{
    uint32_t mask = 0;
    for (uint32_t voice = 0; voice < kSpuHwVoices; ++voice)
        mask |= (g_spu.voices[kSpuHwVoices + voice].active ? 1u : 0u) << voice;
    return mask;
}
}
