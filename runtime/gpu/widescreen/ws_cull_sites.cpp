// Instruction-matched cull sites: masked reject, native-wide NCLIP, packed
// X, keep, SXY fold, scale and angle.
#include "ws_cull_sites.h"
#include "ws_internal.h"
#include "ws_predicates.h"

#include "gte/gte.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Drops the three segment bits and the two alignment bits: 0x80012344 becomes 0x00012344. The
// zero-site setter and the branch lookup must use the same mask.
constexpr uint32_t kNclipZeroPcMask = 0x1FFFFFFCu;
constexpr double kTurn = 6.283185307179586;

// The stored address was masked when it was set, so only the running pc needs masking here.
bool matches(const WsPcWord &site, uint32_t pc, uint32_t word)
{
    return site.pc == (pc & kWsPhysicalMask) && site.word == word;
}

template <typename Site>
const Site *find_site(const Site *sites, int count, uint32_t pc, uint32_t word)
{
    // The first match wins, so a later entry with the same address and word is never reached.
    for (int i = 0; i < count; ++i)
        if (sites[i].pc == (pc & kWsPhysicalMask) && sites[i].word == word)
            return &sites[i];
    return nullptr;
}

bool widening()
{
    return psx_ws_x_margin() > 0;
}

// A broken caller of the NCLIP setters: the loader and the mod runtime
// validate first, so this is never reached with sound input.
[[noreturn]] void nclip_contract_broken()
{
    std::abort();
}

bool is_blez_zero(uint32_t w)
{
    // Accepts BLEZ with any offset. The second test refuses $zero as the tested register, since
    // that branch would always be taken.
    return (w & 0xFC1F0000u) == 0x18000000u && (w & 0x03E00000u) != 0;
}

// BLTZ/BGEZ (REGIMM rt 0 or 1), or BLEZ/BGTZ with rt $zero.
bool is_nclip_branch(uint32_t w)
{
    const uint32_t op = w >> 26, rt = (w >> 16) & 31;
    return (op == 1 && rt <= 1) || ((op == 6 || op == 7) && rt == 0);
}

int outcome_of_sign(uint32_t word, int s)
{
    // Replays the branch on a corrected sign: opcode 7 is BGTZ, 6 is BLEZ, and the rest are told
    // apart by rt, 1 being BGEZ and 0 BLTZ. A sign of 0 takes BLEZ and BGEZ only.
    switch (word >> 26) {
    case 7:
        return s > 0;
    case 6:
        return s <= 0;
    default:
        return ((word >> 16) & 31) == 1 ? s >= 0 : s < 0;
    }
}

int32_t saturate(int64_t v)
{
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

bool sxy_pattern_intact(const WsSxySite &s, uint32_t slot, WsReadWord read_word)
{
    if (read_word(s.consumer_pc) != s.consumer_word)
        return false;
    // The caller has already compared the word at `slot`, so only the other folds are read. One
    // changed word disables the whole site.
    for (uint32_t k = 0; k < s.vertices; ++k)
        if (k != slot && read_word(s.fold_pc[k]) != s.fold_word[k])
            return false;
    return true;
}

} // namespace

extern "C" {

// ---- Masked reject ----
// The margin is asked at a matching site only (here and at the NCLIP
// sites): the first question of a frame makes its 4:3 decision, which the
// branches that no site claims must leave open.
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int taken)
{
    const WsMaskedSite *s = find_site(g_ws.masked_reject, g_ws.masked_reject_count, pc, word);
    return s && widening() ? (value & s->mask) != 0 : taken;
}

int psx_ws_masked_reject(uint32_t value, uint32_t mask)
{
    // At 4:3 any set bit rejects; once widened, only masked bits do. With mask 0x10, a value of
    // 0x01 rejects at 4:3 but not when widened.
    return widening() ? (value & mask) != 0 : value != 0;
}

// ---- Native-wide NCLIP ----
void psx_mod_set_native_wide_nclip_zero_sites(const uint32_t *pcs, const uint32_t *words, int n)
{
    // A null array is accepted only with n <= 0, which clears the list; anything else that breaks
    // the contract aborts.
    if (n > kWsSiteCap || (n > 0 && (!pcs || !words)))
        nclip_contract_broken();
    const int count = n > 0 ? n : 0;
    for (int i = 0; i < count; ++i) {
        if ((pcs[i] & 3) != 0 || !is_blez_zero(words[i]))
            nclip_contract_broken();
        g_ws.nclip_zero[i] = {pcs[i] & kNclipZeroPcMask, words[i]};
    }
    g_ws.nclip_zero_count = count;
    ws_interp_sites_changed();
}

void psx_mod_set_native_wide_nclip_sites(const uint32_t *pcs, const uint32_t *words, int n)
{
    if (n > kWsSiteCap || (n > 0 && (!pcs || !words)))
        nclip_contract_broken();
    const int count = n > 0 ? n : 0;
    for (int i = 0; i < count; ++i) {
        if (!is_nclip_branch(words[i]))
            nclip_contract_broken();
        g_ws.nclip[i] = {pcs[i] & kWsPhysicalMask, words[i]};
        // Every new table clears these marks, so psx_mod_set_native_wide_nclip_previous_site has
        // to be called after this setter. It aborts when the site is not in the table.
        g_ws.nclip_previous[i] = 0;
    }
    g_ws.nclip_count = count;
    g_ws.nclip_rescues = 0;
    ws_interp_sites_changed();
}

void psx_mod_set_native_wide_nclip_previous_site(uint32_t pc, uint32_t word)
{
    for (int i = 0; i < g_ws.nclip_count; ++i) {
        if (matches(g_ws.nclip[i], pc, word)) {
            g_ws.nclip_previous[i] = 1;
            return;
        }
    }
    nclip_contract_broken();
}

int psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t value, int taken)
{
    if (!g_ws.precise_nclip)
        return taken;
    // Zero sites are searched first, and a match returns at once, so an instruction in both lists
    // is decided here.
    for (int i = 0; i < g_ws.nclip_zero_count; ++i) {
        const WsPcWord &z = g_ws.nclip_zero[i];
        if (z.pc != (pc & kNclipZeroPcMask) || z.word != word)
            continue;
        if (!widening())
            return taken;
        // BLEZ would branch on a value of 0. When the GTE side reports that this zero stands for a
        // positive result, the branch is not taken.
        if (value == 0 && gte_nclip_zero_positive(0, pc)) {
            ++g_ws.nclip_rescues;
            return 0;
        }
        return taken;
    }
    for (int i = 0; i < g_ws.nclip_count; ++i) {
        if (!matches(g_ws.nclip[i], pc, word))
            continue;
        if (!widening())
            return taken;
        int sign = 0;
        const int known = g_ws.nclip_previous[i] ? gte_nclip_native_wide_previous_sign(value, &sign)
                                                 : gte_nclip_native_wide_sign(value, &sign);
        // Without a known wide sign for this value, the guest's own decision stands.
        if (!known)
            return taken;
        const int outcome = outcome_of_sign(word, sign);
        // `taken` may be any non-zero number, so it is reduced to 0 or 1 first. Only decisions
        // that really change are counted as rescues.
        if (outcome != (taken != 0)) {
            ++g_ws.nclip_rescues;
            return outcome;
        }
        return taken;
    }
    return taken;
}

uint64_t gpu_ws_native_wide_nclip_rescues(void)
{
    return g_ws.nclip_rescues;
}

int gpu_ws_precise_nclip_enabled(void)
{
    return g_ws.precise_nclip && widening();
}

// ---- Packed X ----
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int *out)
{
    if (!find_site(g_ws.packed_x, g_ws.packed_x_count, pc, word))
        return 0;
    if (!out)
        return 1;
    const int64_t m = psx_ws_x_margin();
    // Only operands with x in the upper half and an empty lower half, and a bound from 1 to 1024,
    // are widened. All others keep the plain unsigned comparison.
    const bool vanilla = m <= 0 || rt == 0 || rt > 0x0400FFFFu || (rs & 0xFFFFu) != 0 || (rt & 0xFFFFu) != 0;
    if (vanilla) {
        *out = rs < rt;
        return 1;
    }
    // With margin 53 and bound 320, x = -32 passes: 21 is at least 0 and below 426. The plain
    // unsigned comparison would see 0xFFE00000 and fail it.
    const int64_t x = static_cast<int32_t>(rs) >> 16;
    const int64_t bound = rt >> 16;
    *out = x + m >= 0 && x + m < bound + 2 * m;
    return 1;
}

// ---- Keep ----
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int vanilla, int *out)
{
    const WsKeepSite *s = find_site(g_ws.keep, g_ws.keep_count, pc, word);
    if (!s)
        return 0;
    if (out)
        *out = widening() ? static_cast<int>(s->result) : vanilla;
    return 1;
}

int psx_ws_cull_keep_result(int vanilla, int result)
{
    return widening() ? result != 0 : vanilla;
}

// ---- SXY fold ----
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, WsReadWord read_word)
{
    if (!read_word)
        return 0;
    const uint32_t at = pc & kWsPhysicalMask;
    for (int i = 0; i < g_ws.sxy_count; ++i) {
        const WsSxySite &s = g_ws.sxy[i];
        for (uint32_t j = 0; j < s.vertices; ++j) {
            // A fold counts only while its whole pattern is still in memory, so the costlier reads
            // come last. No match returns 0.
            if (s.fold_pc[j] == at && s.fold_word[j] == word && sxy_pattern_intact(s, j, read_word))
                return s.vertex_reg[j];
        }
    }
    return 0;
}

uint32_t psx_ws_cull_sxy_and(uint32_t other, uint32_t vertex)
{
    const uint32_t r = other & vertex;
    const int32_t m = psx_ws_x_margin();
    const int32_t x = static_cast<int16_t>(static_cast<uint16_t>(vertex));
    // Bit 15 survives the fold only if x is negative in every vertex. A vertex inside the margin
    // clears it, and later ANDs cannot set it again: with margin 53, x = -32 clears the bit and x
    // = -60 leaves it.
    if ((r & 0x8000u) != 0 && m > 0 && int64_t{x} >= -int64_t{m})
        return r & ~0x8000u;
    return r;
}

// ---- Scale ----
int32_t psx_ws_cull_scale(int32_t v, int32_t half_extent)
{
    const int64_t m = psx_ws_x_margin_320();
    if (half_extent <= 0 || m <= 0)
        return v;
    // Scales by the widened half extent over the old one: with 160 and margin 53, v = 100 becomes
    // 21300 / 160 = 133. The product is 64-bit and the result is clamped, so a large value cannot
    // wrap and change sign.
    return saturate(int64_t{v} * (half_extent + m) / half_extent);
}

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int *out)
{
    const WsScaleSite *s = find_site(g_ws.scale, g_ws.scale_count, pc, word);
    if (!s)
        return 0;
    // A reference to the parameter itself, so the comparison below sees the scaled operand beside
    // the untouched one.
    uint32_t &operand = s->operand == 1 ? rt : rs;
    operand = static_cast<uint32_t>(psx_ws_cull_scale(static_cast<int32_t>(operand), s->half_extent));
    // Function code 0x2A is SLT, which compares signed; other words at a site compare unsigned.
    if (out)
        *out = (word & 63) == 0x2A ? static_cast<int32_t>(rs) < static_cast<int32_t>(rt) : rs < rt;
    return 1;
}

// ---- Angle ----
int psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t *out)
{
    if (!find_site(g_ws.angle, g_ws.angle_count, pc, word))
        return 0;
    // The angle is the instruction's own 16-bit immediate, sign-extended. With a null `out` the
    // site is only recognised and no statistics change.
    if (out)
        *out = psx_ws_angle_widen(static_cast<int16_t>(static_cast<uint16_t>(word)));
    return 1;
}

int32_t psx_ws_angle_widen(int32_t angle)
{
    ++g_ws.angle_calls;
    const int32_t m = psx_ws_x_margin_320();
    if (m <= 0) {
        ++g_ws.angle_43_identity;
        return angle;
    }
    const int32_t widened = psx_ws_widen_angle_q12(angle, m);
    if (static_cast<uint32_t>(angle) > g_ws.angle_max_vanilla)
        g_ws.angle_max_vanilla = static_cast<uint32_t>(angle);
    if (static_cast<uint32_t>(widened) > g_ws.angle_max_widened)
        g_ws.angle_max_widened = static_cast<uint32_t>(widened);
    return widened;
}

// The half angle whose tangent grows with the screen: (margin + 160) / 160
// is the widened screen's width over 320.
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin)
{
    if (margin <= 0)
        return angle;
    if (angle == 0)
        return 0;
    // 4096 units make a full turn, so 1024 is a quarter turn, where the tangent has no finite
    // value. The unsigned comparison sends negative angles here as well.
    if (static_cast<uint32_t>(angle) >= 1024)
        return 1023;
    // Angle 512 is 45 degrees with tangent 1. A margin of 160 doubles that to 2, whose arctangent
    // of about 63.4 degrees rounds to 722.
    const double t = std::tan(angle * kTurn / 4096.0) * (margin + 160.0) / 160.0;
    const long q = std::lround(std::atan(t) * 4096.0 / kTurn);
    // The lower limit keeps a non-zero angle from rounding to 0, and the upper one keeps it below
    // a quarter turn.
    return static_cast<int32_t>(q < 1 ? 1 : q > 1023 ? 1023 : q);
}

void gpu_ws_angle_stats(uint64_t *calls, uint64_t *identity_43, uint32_t *max_vanilla, uint32_t *max_widened)
{
    if (calls)
        *calls = g_ws.angle_calls;
    if (identity_43)
        *identity_43 = g_ws.angle_43_identity;
    if (max_vanilla)
        *max_vanilla = g_ws.angle_max_vanilla;
    if (max_widened)
        *max_widened = g_ws.angle_max_widened;
}
}
