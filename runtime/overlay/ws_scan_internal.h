// What the widescreen rewrites and the backdrop site scan share: the word
// fields, RAM words by their offset, and the window of words around a pc
// that their scans read.
#pragma once
#include "core/bus/psx_memory.h"

#include <algorithm>
#include <stdint.h>

namespace ws_scan {

constexpr uint32_t kCacheEntries = 8192;
constexpr uint32_t kWindowWords = 257;
constexpr uint32_t kReach = 512; // bytes below the pc a window starts at

inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t f_sa(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t f_imm(uint32_t w) { return w & 0xFFFF; }
inline int32_t f_simm(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

// The RAM offset of address (the 2 MiB store mirrored over the 8 MiB
// window); false outside the window.
inline bool ram_offset(uint32_t address, uint32_t *offset)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys >= 0x800000u)
        return false;
    *offset = phys & (PSX_RAM_2MB - 1) & ~3u;
    return true;
}

inline uint32_t ram_word(uint32_t offset)
{
    const uint8_t *b = memory_get_ram_ptr() + offset;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// The words from kReach bytes below offset (not below 0) up to reach_up
// bytes above it (not past RAM), at most kWindowWords: their count, with
// the index of offset in *at and the offset of the first in *base.
inline int fill_window(uint32_t *words, uint32_t offset, uint32_t reach_up, int *at, uint32_t *base = nullptr)
{
    const uint32_t lo = offset > kReach ? offset - kReach : 0;
    const uint32_t hi = std::min(offset + reach_up, PSX_RAM_2MB);
    int n = 0;
    for (uint32_t a = lo; a < hi && n < static_cast<int>(kWindowWords); a += 4)
        words[n++] = ram_word(a);
    *at = static_cast<int>((offset - lo) / 4);
    if (base)
        *base = lo;
    return n;
}

} // namespace ws_scan
