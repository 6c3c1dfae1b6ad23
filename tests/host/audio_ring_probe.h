// What the audio tests push into the host's resampling ring and read back
// from it.
#pragma once
#include "devices/spu/spu_internal.h"
#include "host/audio/audio_output.h"

#include <cstdint>
#include <vector>

namespace audio_probe {

// n stereo frames of one value, as the SPU hands them to the host.
inline void spu_constant(uint32_t n, int16_t value)
{
    std::vector<int16_t> f(2 * size_t(n), value);
    spu_output_push(reinterpret_cast<const int16_t(*)[2]>(f.data()), n);
}

// Frames the ring has taken in.
inline uint64_t pushed()
{
    rab_stats s;
    rab_get_stats(&s_drc, &s);
    return s.pushed;
}

// Frame `back` frames before the ring's newest (0: the newest), left side,
// as the 16-bit sample it was pushed as.
inline int32_t ring_left(uint64_t back)
{
    const uint64_t slot = (s_drc.write_pos - 1 - back) % uint64_t(s_drc.capacity);
    return static_cast<int32_t>(s_drc.ring[2 * slot] * 32768.0f);
}

} // namespace audio_probe
