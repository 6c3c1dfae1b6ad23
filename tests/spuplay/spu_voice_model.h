// A model of one SPU voice from its key-on, frame by frame, written from the
// sound processor's rules: ADPCM blocks with their filters and flags, the
// 4-point interpolation, the ADSR envelope and the pitch counter. It gives
// the voice's enveloped sample of every frame until the voice stops, which is
// what the capture buffer of voices 1 and 3 receives.
#pragma once

#include <cstdint>
#include <vector>

namespace spu_model {

struct VoiceSetup {
    const uint8_t *sound_ram; // 512 KiB
    uint32_t start;           // byte addresses
    uint32_t repeat;
    uint16_t pitch;
    uint16_t adsr_lo, adsr_hi;
    const int16_t *gauss; // the 512-entry interpolation table
};

// The enveloped samples from key-on until the voice stops (at most `limit`).
std::vector<int16_t> enveloped_samples(const VoiceSetup &setup, size_t limit);

} // namespace spu_model
