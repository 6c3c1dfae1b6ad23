// Arithmetic shared by the GTE commands: command fields, FLAG bits, the 44-bit
// MAC rule, IR/colour saturation. Also the GTE-internal hooks between files.
#pragma once
#include "gte.h"
#include "gte_extras.h"

#include <stddef.h>
#include <stdlib.h>

namespace Velmorant::GTE {

// Writes value through an optional output.
template <class T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

// ---- FLAG bits ----
constexpr uint32_t kFlagSummary = 0x80000000u;
constexpr uint32_t kFlagErrorMask = 0x7F87E000u; // bits feeding bit 31
constexpr uint32_t kFlagSzOtz = 1u << 18;
constexpr uint32_t kFlagDivide = 1u << 17;
constexpr uint32_t kFlagMac0Pos = 1u << 16;
constexpr uint32_t kFlagMac0Neg = 1u << 15;
constexpr uint32_t kFlagSx2 = 1u << 14;
constexpr uint32_t kFlagSy2 = 1u << 13;
constexpr uint32_t kFlagIr0 = 1u << 12;
constexpr uint32_t kFlagWritableMask = 0x7FFFF000u;

constexpr uint32_t flag_mac_pos(int n) { return 1u << (31 - n); } // MAC1: bit 30
constexpr uint32_t flag_mac_neg(int n) { return 1u << (28 - n); } // MAC1: bit 27
constexpr uint32_t flag_ir(int n) { return 1u << (25 - n); }      // IR1: bit 24
constexpr uint32_t flag_color(int n) { return 1u << (22 - n); }   // R: bit 21

constexpr int64_t kMacMax = (int64_t{1} << 43) - 1;
constexpr int64_t kMacMin = -(int64_t{1} << 43);

// ---- Command word fields ----
inline int cmd_shift(uint32_t cmd) { return (cmd >> 19) & 1 ? 12 : 0; }
inline bool cmd_lm(uint32_t cmd) { return (cmd >> 10) & 1; }
inline uint32_t cmd_funct(uint32_t cmd) { return cmd & 0x3F; }

// ---- Register helpers ----
inline int16_t lo16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
inline int16_t hi16(uint32_t w) { return static_cast<int16_t>(w >> 16); }
inline uint32_t sext16(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(lo16(w))); }
inline uint32_t zext16(uint32_t w) { return w & 0xFFFF; }
inline uint32_t pair16(int16_t lo, int16_t hi)
{
    return static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

// Leading bits equal to bit 31 (32 for 0 and all ones).
uint32_t gte_lzcr(uint32_t lzcs);
// 15-bit colour from IR1-IR3 (each >> 7, clamped to 0..31).
uint32_t gte_orgb(int16_t ir1, int16_t ir2, int16_t ir3);

// ---- Shared arithmetic ----
inline int64_t sext44(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20; }

// Flags a MACn sum outside 44 bits and wraps it to 44 bits.
inline int64_t mac_check(GTEState *s, int n, int64_t v)
{
    if (v > kMacMax)
        s->flag |= flag_mac_pos(n);
    else if (v < kMacMin)
        s->flag |= flag_mac_neg(n);
    return sext44(v);
}

// IRn from a 32-bit MAC value: [lm ? 0 : -0x8000, 0x7FFF], flagged.
inline int16_t ir_saturate(GTEState *s, int n, int32_t v, bool lm)
{
    const int32_t lo = lm ? 0 : -0x8000;
    if (v < lo) {
        s->flag |= flag_ir(n);
        return static_cast<int16_t>(lo);
    }
    if (v > 0x7FFF) {
        s->flag |= flag_ir(n);
        return 0x7FFF;
    }
    return static_cast<int16_t>(v);
}

// MAC0 overflow flags; returns the low 32 bits.
inline int32_t mac0_check(GTEState *s, int64_t v)
{
    if (v > INT32_MAX)
        s->flag |= kFlagMac0Pos;
    else if (v < INT32_MIN)
        s->flag |= kFlagMac0Neg;
    return static_cast<int32_t>(v);
}

// MACn = v >> shift (v already within 44 bits); IRn saturated with lm.
inline void set_mac_ir_unchecked(GTEState *s, int n, int64_t v, int shift, bool lm)
{
    s->mac[n] = static_cast<int32_t>(sext44(v) >> shift);
    s->ir[n] = ir_saturate(s, n, s->mac[n], lm);
}

// Pushes {MAC1-3 >> 4 clamped to 0..255, CODE of RGBC} into the colour FIFO.
void color_push(GTEState *s);

inline uint32_t flag_finish(GTEState *s)
{
    if (s->flag & kFlagErrorMask)
        s->flag |= kFlagSummary;
    return s->flag;
}

// ---- NCLIP memory (gte_nclip.cpp) ----
void nclip_clear_zero_safe();
// Forgets the precise facts of the last two NCLIPs (a new geometry timeline).
void nclip_clear_facts();
void nclip_remember(int32_t native);
// The winding m of the three screen words, turned to the sign of their
// precise winding where geometry correction knows it and precise culling
// is on.
int32_t nclip_precise_cull(const uint32_t words[3], int32_t m);

// ---- Counters and statistics (gte_commands.cpp, gte_nclip.cpp) ----
constexpr uint32_t kNclipStatSlots = 256;

struct GteStats {
    uint64_t unassigned_commands; // commands run that have no function
    uint64_t precise_hits, precise_fallbacks, precise_disagreements;
    GteNclipSiteStat nclip_sites[kNclipStatSlots];
    GteNclipFuncStat nclip_funcs[kNclipStatSlots]; // filled by the precise comparison
    uint32_t nclip_sites_dropped, nclip_funcs_dropped;
};

extern GteStats g_gte_stats;

// ---- Heap blocks of the precision stores ----
// A zeroed block, or null when it cannot be had (calloc, unless a test put
// another allocator in place with gte_test_set_zeroed_alloc).
void *gte_zeroed_alloc(size_t bytes);

// Doubles a checkpoint log's capacity (to first when it has none); false,
// with the log as it was, when the memory cannot be had.
template <class Record> bool grow_log(Record *&log, size_t &capacity, size_t first)
{
    const size_t wanted = capacity ? capacity * 2 : first;
    void *grown = std::realloc(log, wanted * sizeof(Record));
    if (!grown)
        return false;
    log = static_cast<Record *>(grown);
    capacity = wanted;
    return true;
}

// ---- Projection extras (gte_extras.cpp), consulted by RTPS/RTPT and the
// dispatcher ----
// Projection distance after the field-of-view scale.
uint32_t proj_effective_h(uint16_t h);
// Horizontal factor IR1 * F after the widescreen or dome ratio, with the
// ratio applied (1/1 when neither); runs the far test and the dome probe.
struct ProjHorizontal {
    int64_t x64;
    int32_t num, den;
};
ProjHorizontal proj_horizontal(int64_t x64, uint16_t sz3);
// Publishes H, OFX, OFY for the post-effect presentation when it changed.
void proj_publish(uint16_t h, int32_t ofx, int32_t ofy);
// The widescreen layer's notes: a projection command, and each screen point.
void proj_note_command(uint32_t vertices);
void proj_note_sxy(int32_t sx, int32_t sy);
// The render pose; whether it rotates (set and not the identity).
const GteRenderPose &proj_render_pose();
bool proj_pose_rotates();
bool proj_render_projective();
// The layers above re-derive whether PGXP runs; returns whether it does.
int proj_pgxp_rederive();
// Texture correction through the layers above.
void proj_texture_correction_set(int on);
// Whether an overlay shadow comparison is running.
bool proj_overlay_shadow_diff_active();

// ---- Precision timeline and caches (gte_precision.cpp) ----
bool replay_sandbox_active();
bool speculation_active();
uint32_t geometry_generation();
// Drops everything tied to the previous geometry (after a state load).
void precision_timeline_invalidate();
// The unrounded 16.16 position of a projection at native (sx, sy).
void geometry_correction_record(int32_t sx, int32_t sy, int64_t x, int64_t y);
// One projected vertex for frame generation.
void fgsrc_note(const GTEState *state, uint32_t word, uint32_t site, const int16_t *vector);
// Frame-generation sources of the vertices a projection command produced.
void proj_note_sources(const GTEState *s, uint32_t funct, uint32_t site);

} // namespace Velmorant::GTE
