// SPU reverb: one step of the console's reverb over its delay lines in the
// work area of sound RAM (from the work area start to the end of RAM). The
// mixer runs it at half the output rate.
#include "spu_internal.h"

namespace {

// The work area of this step and the registers that configure it.
struct WorkArea {
    uint32_t base;   // work area start x 8
    int32_t size;    // bytes from the start to the end of sound RAM
    int32_t current; // the position's offset from the start (negative below it)
    const uint16_t *regs;
    bool write_enable;

    int32_t vol(uint32_t i) const { return static_cast<int16_t>(regs[i]); }
    int32_t units(uint32_t i) const { return regs[i]; }
};

// A signed 16 x 16 product shifted right by 15 (the first factor may lie
// beyond 16 bits, so the product is taken in 64 bits).
int32_t mul15(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<int64_t>(a) * b >> 15);
}

// The halfword `units` 8-byte units from the current position, `back` bytes
// earlier, wrapped into the work area (never below its start).
uint32_t address(const WorkArea &w, int32_t units, int32_t back)
{
    int32_t offset = w.current + 8 * units - back;
    if (offset < 0)
        offset += w.size;
    else if (offset >= w.size)
        offset -= w.size;
    if (offset < 0 || offset >= w.size) {
        offset %= w.size;
        if (offset < 0)
            offset += w.size;
    }
    return (w.base + static_cast<uint32_t>(offset)) & 0x7FFFEu;
}

inline int32_t read(const WorkArea &w, int32_t units, int32_t back = 0)
{
    const uint32_t a = address(w, units, back);
    spu_irq_check(a, 1);
    return spu_ram_half(a);
}

inline void write(const WorkArea &w, int32_t units, int32_t value)
{
    if (!w.write_enable)
        return;
    const uint32_t a = address(w, units, 0);
    spu_irq_check(a, 1);
    spu_ram_set_half(a, spu_clamp16(value));
}

// A reflection: the line at `line` takes the input, its own sample 2 bytes
// back and the source line through the wall volume.
void reflect(const WorkArea &w, uint32_t line, uint32_t source, int32_t in)
{
    const int32_t p = read(w, w.units(line), 2);
    const int32_t s = read(w, w.units(source));
    write(w, w.units(line), mul15(in - p + mul15(s, w.vol(SPU_REV_WALL_VOL)), w.vol(SPU_REV_REFLECT_VOL)) + p);
}

} // namespace

void reverb_step(int32_t left, int32_t right, bool write_enable)
{
    const uint32_t base = g_spu.spu_regs[SPU_REV_BASE] * 8u;
    const int32_t size = static_cast<int32_t>(kSpuRamBytes - base);
    const WorkArea w{base, size, static_cast<int32_t>(g_spu.rev_cur) - static_cast<int32_t>(base), g_spu.spu_regs,
                     write_enable};
    if (reverb_step_unheard(write_enable)) {
        reverb_step_skip();
        return;
    }
    const int32_t in[2] = {mul15(left, w.vol(SPU_REV_IN_VOL_L)), mul15(right, w.vol(SPU_REV_IN_VOL_L + 1))};

    reflect(w, SPU_REV_SAME_L, SPU_REV_SAME_SRC_L, in[0]);
    reflect(w, SPU_REV_SAME_L + 1, SPU_REV_SAME_SRC_L + 1, in[1]);
    reflect(w, SPU_REV_CROSS_L, SPU_REV_CROSS_SRC_L + 1, in[0]);
    reflect(w, SPU_REV_CROSS_L + 1, SPU_REV_CROSS_SRC_L, in[1]);

    static constexpr uint32_t kCombs[4] = {SPU_REV_COMB1, SPU_REV_COMB2, SPU_REV_COMB3, SPU_REV_COMB4};
    int32_t comb[2] = {0, 0};
    for (uint32_t s = 0; s < 2; ++s)
        for (uint32_t i = 0; i < 4; ++i)
            comb[s] += mul15(read(w, w.units(kCombs[i] + s)), w.vol(SPU_REV_COMB_VOL1 + i));

    // All-pass 1: after the write the line is read again at the same place.
    int32_t d[2], l1[2];
    for (uint32_t s = 0; s < 2; ++s) {
        const int32_t at = w.units(SPU_REV_APF1_L + s) - w.units(SPU_REV_APF1_DELAY);
        d[s] = read(w, at);
        l1[s] = spu_clamp16(comb[s] - mul15(d[s], w.vol(SPU_REV_APF1_VOL)));
        write(w, w.units(SPU_REV_APF1_L + s), l1[s]);
        d[s] = read(w, at);
    }

    // All-pass 2, likewise; its second read feeds the output.
    int32_t e[2], l2[2];
    for (uint32_t s = 0; s < 2; ++s) {
        const int32_t at = w.units(SPU_REV_APF2_L + s) - w.units(SPU_REV_APF2_DELAY);
        e[s] = read(w, at);
        l2[s] = spu_clamp16(d[s] + mul15(l1[s], w.vol(SPU_REV_APF1_VOL)) - mul15(e[s], w.vol(SPU_REV_APF2_VOL)));
        write(w, w.units(SPU_REV_APF2_L + s), l2[s]);
        e[s] = read(w, at);
    }

    const int32_t out_l = spu_clamp16(e[0] + mul15(l2[0], w.vol(SPU_REV_APF2_VOL)));
    const int32_t out_r = spu_clamp16(e[1] + mul15(l2[1], w.vol(SPU_REV_APF2_VOL)));
    g_spu.rev_out_l = mul15(out_l, w.vol(SPU_REV_OUT_VOL_L));
    g_spu.rev_out_r = mul15(out_r, w.vol(SPU_REV_OUT_VOL_R));
    reverb_advance_position();
}
