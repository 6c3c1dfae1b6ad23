// SPU save-state section: the register file, the hardware voices with their
// envelopes and volume sweeps, the global, noise, reverb and capture state,
// in the long form the private voices too, and the frame phase (the guest
// cycles since the last mixed output frame), so that a restored state mixes
// on sample-exactly. Little-endian, no padding. A section is read in full
// and checked before anything is restored.
#include "spu_internal.h"

#include "core/base/state_visit.h"
#include "core/time/cycles.h"
#include "devices/checksum/psx_checksum.h"

namespace {

constexpr uint32_t kRegBytes = 512;
constexpr uint32_t kVoiceBytes = 114;
constexpr uint32_t kHwVoicesEnd = kRegBytes + kSpuHwVoices * kVoiceBytes; // 3,248
constexpr uint32_t kShortBytes = 3312;
constexpr uint32_t kLongBytes = 6456;
constexpr uint32_t kPhaseBytes = 4;
constexpr uint32_t kMaxBank = kSpuBanks - 1;
constexpr uint32_t kMaxMode = 3;
// The noise generator's countdown never exceeds its longest period, and the
// reverb position is a halfword address in SPU RAM.
constexpr int32_t kMaxNoiseTimer = 0x20000;
constexpr uint32_t kMaxReverbAddress = 0x7FFFEu;

// What the section carries, under the names SpuState gives the same fields,
// so that one visit describes both.
struct SpuSection {
    uint16_t spu_regs[256];
    SpuVoice voices[kSpuVoices];
    SpuSweep sweep_voice_env[kSpuVoices];
    SpuSweep sweep_main_env;
    uint16_t private_regs[kSpuHwVoices][8];
    uint8_t private_modes[kSpuHwVoices];
    uint32_t transfer_addr, key_on_count, endx_latch, kon_latch, koff_latch;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur, rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
    uint32_t capture_pos;
};

template <class V> constexpr void visit_sweep(V &v, SpuSweep &s)
{
    for (SpuSweepSide &side : s.side) {
        v.u16(side.level);
        v.u32(side.counter);
    }
}

template <class V> constexpr void visit_voice(V &v, SpuVoice &x, SpuSweep &sweep)
{
    v.u32(x.active);
    v.u32(x.cur_addr);
    v.u32(x.repeat_addr);
    v.u32(x.bank);
    v.u32(x.next_bank);
    v.template array<2>(x.samples);
    v.template array<2>(x.prev_samples);
    v.u32(x.sample_idx);
    v.u32(x.phase);
    v.u16(x.hist1);
    v.u16(x.hist2);
    v.u8(x.flags);
    v.u16(x.env);
    v.u32(x.env_counter);
    v.u8(x.env_phase);
    visit_sweep(v, sweep);
}

template <class V, class S> constexpr void visit_section(V &v, S &s, bool long_form)
{
    v.template array<2>(s.spu_regs);
    for (uint32_t k = 0; k < kSpuHwVoices; ++k)
        visit_voice(v, s.voices[k], s.sweep_voice_env[k]);
    v.u32(s.transfer_addr);
    v.u32(s.key_on_count);
    v.u32(s.endx_latch);
    v.u32(s.kon_latch);
    v.u32(s.koff_latch);
    v.u8(s.irq_flag);
    v.u16(s.noise_lfsr);
    v.u32(s.noise_timer);
    v.u32(s.rev_cur);
    v.u8(s.rev_phase);
    v.u32(s.rev_in_hold_l);
    v.u32(s.rev_in_hold_r);
    v.u32(s.rev_out_l);
    v.u32(s.rev_out_r);
    v.u32(s.capture_pos);
    visit_sweep(v, s.sweep_main_env);
    if (!long_form)
        return;
    for (uint32_t p = 0; p < kSpuHwVoices; ++p) {
        v.template array<2>(s.private_regs[p]);
        v.u8(s.private_modes[p]);
        visit_voice(v, s.voices[kSpuHwVoices + p], s.sweep_voice_env[kSpuHwVoices + p]);
    }
}

constexpr uint32_t form_bytes(bool long_form)
{
    StateSizer sizer;
    SpuSection s{};
    visit_section(sizer, s, long_form);
    return static_cast<uint32_t>(sizer.total);
}

static_assert(form_bytes(false) == kShortBytes && form_bytes(true) == kLongBytes,
              "the SPU section is 3,312 or 6,456 bytes before its frame phase");

bool voice_sane(const SpuVoice &v)
{
    return v.bank <= kMaxBank && v.next_bank <= kMaxBank && v.sample_idx <= kSpuBlockSamples && v.env <= 0x7FFFu;
}

// Only states the SPU can reach: banks and modes it knows, a block position
// inside the block, an envelope within its range, the noise countdown
// within its period, and the addresses the transfer, capture and reverb use
// within their areas.
bool section_sane(const SpuSection &s, bool long_form)
{
    const uint32_t voices = long_form ? kSpuVoices : kSpuHwVoices;
    for (uint32_t k = 0; k < voices; ++k)
        if (!voice_sane(s.voices[k]))
            return false;
    for (uint8_t mode : s.private_modes)
        if (mode > kMaxMode)
            return false;
    return s.transfer_addr <= kSpuRamMask && s.capture_pos <= 0x3FEu && !(s.capture_pos & 1u) && s.irq_flag <= 1 &&
           s.rev_phase <= 1 && s.noise_timer >= 0 && s.noise_timer <= kMaxNoiseTimer &&
           s.rev_cur <= kMaxReverbAddress && !(s.rev_cur & 1u);
}

// Decodes a whole section into `out` when it is one the SPU can be in.
bool decode(const uint8_t *source, uint32_t length, SpuSection &out, bool &long_form)
{
    if (!source || !spu_snapshot_len_ok(length))
        return false;
    long_form = length >= kLongBytes;
    StateReader reader(source, long_form ? kLongBytes : kShortBytes);
    visit_section(reader, out, long_form);
    return reader.finished() && section_sane(out, long_form);
}

void restore(const SpuSection &s, bool long_form)
{
    SpuState &d = g_spu;
    std::memcpy(d.spu_regs, s.spu_regs, sizeof d.spu_regs);
    std::memcpy(d.voices, s.voices, sizeof d.voices);
    std::memcpy(d.sweep_voice_env, s.sweep_voice_env, sizeof d.sweep_voice_env);
    d.sweep_main_env = s.sweep_main_env;
    std::memcpy(d.private_regs, s.private_regs, sizeof d.private_regs);
    std::memcpy(d.private_modes, s.private_modes, sizeof d.private_modes);
    d.private_enabled = long_form ? 1 : 0;
    d.transfer_addr = s.transfer_addr;
    d.key_on_count = s.key_on_count;
    d.endx_latch = s.endx_latch;
    d.kon_latch = s.kon_latch;
    d.koff_latch = s.koff_latch;
    d.irq_flag = s.irq_flag;
    d.noise_lfsr = s.noise_lfsr;
    d.noise_timer = s.noise_timer;
    d.rev_cur = s.rev_cur;
    d.rev_phase = s.rev_phase;
    d.rev_in_hold_l = s.rev_in_hold_l;
    d.rev_in_hold_r = s.rev_in_hold_r;
    d.rev_out_l = s.rev_out_l;
    d.rev_out_r = s.rev_out_r;
    d.capture_pos = s.capture_pos;
}

// The next output frame falls `phase` cycles after the clock's position.
void restore_clock(uint32_t phase)
{
    const uint64_t now = psx_get_cycle_count();
    g_spu_mixer.s_clock = now < phase ? now : now - phase;
    g_spu_mixer.s_clock_valid = true;
}

uint32_t get_u32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

extern "C" {

uint32_t spu_snapshot_bytes(void)
{
    return (g_spu.private_enabled ? kLongBytes : kShortBytes) + kPhaseBytes;
}

int spu_snapshot_len_ok(uint32_t length)
{
    return length == kShortBytes || length == kShortBytes + kPhaseBytes || length == kLongBytes ||
                   length == kLongBytes + kPhaseBytes
               ? 1
               : 0;
}

void spu_snapshot_write(uint8_t *destination)
{
    if (!destination)
        return;
    spu_catch_up();
    const bool long_form = g_spu.private_enabled != 0;
    StateWriter writer(destination);
    visit_section(writer, g_spu, long_form);
    const SpuMixer &m = g_spu_mixer;
    const uint64_t now = psx_get_cycle_count();
    uint32_t phase = m.s_clock_valid && now >= m.s_clock ? static_cast<uint32_t>(now - m.s_clock) : 0;
    writer.put<4>(phase);
}

int spu_snapshot_validate(const uint8_t *source, uint32_t length)
{
    SpuSection loaded{};
    bool long_form = false;
    return decode(source, length, loaded, long_form) ? 1 : 0;
}

int spu_snapshot_read(const uint8_t *source, uint32_t length)
{
    SpuSection loaded{};
    bool long_form = false;
    if (!decode(source, length, loaded, long_form))
        return 0;
    const uint32_t body = long_form ? kLongBytes : kShortBytes;
    restore(loaded, long_form);
    restore_clock(length > body ? get_u32(source + body) % kSpuFrameCycles : 0);
    spu_output_flush();
    return 1;
}

void spu_snapshot_part_digests(uint32_t out[3])
{
    if (!out)
        return;
    static uint8_t buffer[kLongBytes + kPhaseBytes];
    spu_snapshot_write(buffer);
    const uint32_t end = spu_snapshot_bytes();
    out[0] = crc32_compute(buffer, kRegBytes);
    out[1] = crc32_compute(buffer + kRegBytes, kHwVoicesEnd - kRegBytes);
    out[2] = crc32_compute(buffer + kHwVoicesEnd, end - kHwVoicesEnd);
}
}
