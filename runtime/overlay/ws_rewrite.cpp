// Widescreen rewrites of interpreted code: per instruction kind, the
// widescreen layer's site predicates are asked in their order of precedence,
// and the first that claims the pc gives the result, the loaded value or the
// branch decision. Branch decisions are applied by handing the core a branch
// of the same kind and link that decides as the layer does, so that delay
// slots, links and calls run as for any branch.
#include "ws_rewrite.h"

#include "ws_backdrop.h"
#include "ws_scan_internal.h"
#include "core/bus/code_tracking.h"
#include "gpu/widescreen/ws_aspect_cone.h"
#include "gpu/widescreen/ws_backdrop_gate.h"
#include "gpu/widescreen/ws_bg2d.h"
#include "gpu/widescreen/ws_cull_sites.h"
#include "gpu/widescreen/ws_predicates.h"
#include "gpu/widescreen/ws_tags.h"

#include <algorithm>
#include <cstring>

extern "C" {
int32_t g_psx_ws_interp_live = 0;
uint64_t g_ws_cull_scans = 0;
WsDecodeKey g_ws_decode_key = {};
}

namespace {

using namespace ws_scan;

// ---- The automatic cull caches ----
struct CullEntry {
    uint32_t pc, gen, word;
    uint8_t filled, result;
};

struct CullCache {
    CullEntry entries[kCacheEntries];
    uint32_t words[kWindowWords];
};

CullCache s_cull, s_cull_bltz;

// The cached answer of test for pc, scanned again when the code generation
// or the word at pc changed since.
template <typename Test> int cached_scan(CullCache &c, uint32_t pc, Test test)
{
    uint32_t offset = 0;
    if (!ram_offset(pc, &offset))
        return 0;
    const uint32_t word = ram_word(offset);
    CullEntry &e = c.entries[(pc >> 2) & (kCacheEntries - 1)];
    if (e.filled && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word)
        return e.result;
    int at = 0;
    const int n = fill_window(c.words, offset, kReach, &at);
    ++g_ws_cull_scans;
    e = CullEntry{pc, g_dirty_ram_code_gen, word, 1, static_cast<uint8_t>(test(c.words, n, at) ? 1 : 0)};
    return e.result;
}

// ---- Where a rewrite can be ----
// Room for every site the layer can hold (its lists' capacities summed).
constexpr int kSitePcsCap = 8192;

// The configured sites' addresses, sorted, as of sites_gen.
struct SitePcs {
    uint32_t sites_gen;
    int n;
    uint32_t pcs[kSitePcsCap];
};

SitePcs s_site_pcs;

void take_site_pcs()
{
    SitePcs &p = s_site_pcs;
    p.n = std::min(gpu_ws_interp_site_pcs(p.pcs, kSitePcsCap), kSitePcsCap);
    std::sort(p.pcs, p.pcs + p.n);
    p.sites_gen = g_ws_interp_sites_gen;
}

bool configured_site(uint32_t pc)
{
    const SitePcs &p = s_site_pcs;
    return std::binary_search(p.pcs, p.pcs + p.n, pc & 0x1FFFFFFFu);
}

// ---- Rewrites ----
inline void set(CPUState *cpu, uint32_t reg, uint32_t v)
{
    if (reg)
        cpu->gpr[reg] = v;
}

inline bool keep_branch(uint32_t pc)
{
    return psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0;
}

bool auto_width_cull(uint32_t pc, uint32_t w)
{
    return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(f_imm(w)) && ws_cull_site(pc);
}

// The background packet cap: its compare is the layer's.
bool bg2d_cap(uint32_t pc, uint32_t s, uint32_t other, uint32_t *out)
{
    if (ws_bg2d_site_kind(pc) != WS_BG2D_CAP_SITE)
        return false;
    *out = static_cast<uint32_t>(psx_ws_bg2d_undercap(static_cast<int32_t>(s), static_cast<int32_t>(other)));
    return true;
}

// SUB, SUBU, AND, SLT, SLTU: true with *out when a site claims the word.
bool special_site(const CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *out)
{
    const uint32_t *r = cpu->gpr;
    const uint32_t s = r[f_rs(w)], t = r[f_rt(w)];
    int res = 0;
    switch (w & 63) {
    case 34: case 35: // SUB, SUBU
        if (f_rs(w) != 0 || !psx_ws_is_cull_negsub_site(pc))
            return false;
        *out = 0u - t - static_cast<uint32_t>(psx_ws_x_margin());
        return true;
    case 36: { // AND
        const uint32_t v = psx_ws_sxy_cull_vertex_reg(pc, w, sxy_fold_word);
        if (!v || (v != f_rs(w) && v != f_rt(w)))
            return false;
        *out = psx_ws_cull_sxy_and(v == f_rs(w) ? t : s, r[v]);
        return true;
    }
    case 42: { // SLT
        if (bg2d_cap(pc, s, t, out))
            return true;
        const int plain = static_cast<int32_t>(s) < static_cast<int32_t>(t);
        if (!psx_ws_cull_scale_site(pc, w, s, t, &res) && !psx_ws_aspect_cone_site(r, pc, w, plain, &res) &&
            !psx_ws_cull_keep_site(pc, w, plain, &res))
            return false;
        *out = static_cast<uint32_t>(res);
        return true;
    }
    case 43: { // SLTU
        if (bg2d_cap(pc, s, t, out))
            return true;
        const int plain = s < t;
        if (!psx_ws_cull_packed_x_site(pc, w, s, t, &res) && !psx_ws_cull_scale_site(pc, w, s, t, &res) &&
            !psx_ws_cull_keep_site(pc, w, plain, &res)) {
            if (!psx_ws_is_cull_screen_x_site(pc))
                return false;
            res = psx_ws_cull_sltu_band(s, t);
        }
        *out = static_cast<uint32_t>(res);
        return true;
    }
    default:
        return false;
    }
}

// ADDI, ADDIU: 1 with *out when a site claims the word.
bool rewrite_add_imm(uint32_t pc, uint32_t w, uint32_t s, uint32_t *out)
{
    int32_t angle = 0;
    if (psx_ws_angle_site(pc, w, &angle)) {
        *out = static_cast<uint32_t>(angle);
        return true;
    }
    if ((w >> 26) == 9 && f_rs(w) == 0 && f_rt(w) != 0 && psx_ws_is_signed_x_bound_site(pc, w)) {
        *out = static_cast<uint32_t>(psx_ws_screen_x_bound(f_simm(w)));
        return true;
    }
    // The margin is asked at a bias site only: the first question of a
    // frame makes its 4:3 decision.
    const uint32_t sum = s + static_cast<uint32_t>(f_simm(w));
    if (psx_ws_is_cull_bias_lower_site(pc)) {
        *out = sum - static_cast<uint32_t>(psx_ws_activation_margin());
        return true;
    }
    if (psx_ws_is_cull_bias_site(pc)) {
        *out = sum + static_cast<uint32_t>(psx_ws_activation_margin());
        return true;
    }
    return false;
}

bool rewrite_slti(const CPUState *cpu, uint32_t pc, uint32_t w, uint32_t s, uint32_t *out)
{
    const int32_t v = static_cast<int32_t>(s), imm = f_simm(w);
    int res = 0;
    if (psx_ws_aspect_cone_site(cpu->gpr, pc, w, v < imm, &res) || psx_ws_cull_keep_site(pc, w, v < imm, &res))
        ;
    else if (psx_ws_is_cull_depth_site(pc))
        res = v < psx_ws_depth_bound(imm);
    else if (imm == 0 && psx_ws_is_cull_screen_x_site(pc))
        res = psx_ws_cull_bltz_hi(v);
    else if (psx_ws_is_cull_slti_lower_site(pc))
        res = psx_ws_cull_slti_lower(v, w);
    else if (psx_ws_is_cull_slti_site(pc) || auto_width_cull(pc, w))
        res = psx_ws_cull_slti(v, imm);
    else
        return false;
    *out = static_cast<uint32_t>(res);
    return true;
}

bool rewrite_sltiu(uint32_t pc, uint32_t w, uint32_t s, uint32_t *out)
{
    const uint32_t imm = static_cast<uint32_t>(f_simm(w));
    int res = 0;
    if (psx_ws_cull_keep_site(pc, w, s < imm, &res))
        ;
    else if (psx_ws_is_cull_depth_site(pc))
        res = s < static_cast<uint32_t>(psx_ws_depth_bound(f_simm(w)));
    else if (psx_ws_is_cull_vxrange_site(pc))
        res = psx_ws_cull_vxrange(s, w);
    else if (psx_ws_is_cull_range_site(pc))
        res = s < imm + 2u * static_cast<uint32_t>(psx_ws_activation_margin());
    else if (psx_ws_is_cull_screen_x_site(pc) || auto_width_cull(pc, w))
        res = psx_ws_cull_sltiu(s, imm);
    else
        return false;
    *out = static_cast<uint32_t>(res);
    return true;
}

bool rewrite_lui(uint32_t pc, uint32_t w, uint32_t *out)
{
    if (psx_ws_is_signed_x_bound_site(pc, w))
        *out = static_cast<uint32_t>(psx_ws_player_x_bound(static_cast<int32_t>(f_imm(w) << 16)));
    else if (psx_ws_is_cull_screen_x_site(pc))
        *out = psx_ws_cull_lui_hi(f_imm(w));
    else
        return false;
    return true;
}

// The immediate ALU group: true with *out when a site claims the word.
bool imm_site(const CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *out)
{
    const uint32_t op = w >> 26, s = cpu->gpr[f_rs(w)];
    if ((op == 10 || op == 11) && bg2d_cap(pc, s, static_cast<uint32_t>(f_simm(w)), out))
        return true;
    switch (op) {
    case 8: case 9: return rewrite_add_imm(pc, w, s, out);
    case 10: return rewrite_slti(cpu, pc, w, s, out);
    case 11: return rewrite_sltiu(pc, w, s, out);
    case 13:
        if (f_rs(w) != 0 || f_rt(w) == 0 || !psx_ws_is_signed_x_bound_site(pc, w))
            return false;
        *out = static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int32_t>(f_imm(w))));
        return true;
    case 15: return rewrite_lui(pc, w, out);
    default: return false;
    }
}

// An ALU instruction: true with *out, the value of its destination, when a
// site claims it.
bool alu_site(const CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *out)
{
    const uint32_t op = w >> 26;
    if (op == 0)
        return special_site(cpu, pc, w, out);
    return op >= 8 && op <= 15 && imm_site(cpu, pc, w, out);
}

// The layer's decision for the REGIMM branch w at pc.
bool regimm_taken(uint32_t pc, uint32_t w, uint32_t s)
{
    const int32_t v = static_cast<int32_t>(s);
    bool taken = (f_rt(w) & 1) ? v >= 0 : v < 0;
    if (f_rt(w) == 0) { // BLTZ
        if (psx_ws_is_cull_bltz_site(pc))
            taken = psx_ws_cull_bltz(v);
        else if (psx_ws_is_cull_screen_x_site(pc))
            taken = psx_ws_cull_bltz_hi(v);
        else if (psx_ws_auto_cull_on() && ws_cull_bltz_site(pc))
            taken = psx_ws_cull_bltz(v);
    } else if (f_rt(w) == 1 && psx_ws_is_cull_bgez_site(pc)) { // BGEZ
        taken = psx_ws_cull_bgez(v) != 0;
    }
    if (taken && keep_branch(pc))
        taken = false;
    taken = psx_ws_masked_reject_site(pc, w, s, taken) != 0;
    return psx_ws_nclip_branch(pc, w, v, taken) != 0;
}

// The layer's decision for BEQ, BNE, BLEZ or BGTZ w at pc.
bool branch_taken(uint32_t pc, uint32_t w, uint32_t s, uint32_t t)
{
    const int32_t v = static_cast<int32_t>(s);
    switch (w >> 26) {
    case 4: return s == t && !keep_branch(pc);
    case 5: return psx_ws_masked_reject_site(pc, w, s, s != t && !keep_branch(pc)) != 0;
    case 6: return psx_ws_nclip_branch(pc, w, v, v <= 0 && !keep_branch(pc)) != 0;
    default: return psx_ws_nclip_branch(pc, w, v, v > 0 && !keep_branch(pc)) != 0;
    }
}

// A branch that decides `taken` whatever the registers hold, of the same
// offset (and for REGIMM the same link): BEQ/BNE of r0 with r0, or
// BGEZ(AL)/BLTZ(AL) of r0.
uint32_t fixed_branch(uint32_t w, bool taken)
{
    const uint32_t offset = w & 0xFFFFu;
    if ((w >> 26) == 1)
        return 1u << 26 | ((f_rt(w) & 0x1Eu) | (taken ? 1u : 0u)) << 16 | offset;
    return (taken ? 4u : 5u) << 26 | offset;
}

// The layer's decision for the branch w at pc (REGIMM, BEQ, BNE, BLEZ,
// BGTZ) with source values s and t.
bool branch_decision(uint32_t pc, uint32_t w, uint32_t s, uint32_t t)
{
    return (w >> 26) == 1 ? regimm_taken(pc, w, s) : branch_taken(pc, w, s, t);
}

// The register an instruction leaves its result in (0: none or r0).
uint32_t result_reg(uint32_t w)
{
    const uint32_t op = w >> 26, f = w & 63;
    if (op == 0)
        return (f <= 7 || f == 16 || f == 18 || (f >= 32 && f <= 43)) ? f_rd(w) : 0;
    return ((op >= 8 && op <= 15) || (op >= 32 && op <= 38)) ? f_rt(w) : 0;
}

// What the result v of the instruction w at pc becomes: a load's value at
// a load site, then the background layer's value at one of its sites.
uint32_t site_result(uint32_t pc, uint32_t w, uint32_t v)
{
    const uint32_t op = w >> 26;
    int32_t out = static_cast<int32_t>(v);
    if (op == 33 || op == 37)
        out = ws_clip_edge_load(pc, out);
    else if (op != 35)
        ;
    else if (psx_ws_is_local_viewport_width_site(pc))
        out = psx_ws_local_viewport_width(out);
    else if (psx_ws_is_cull_plane_nx_site(pc))
        out = psx_ws_plane_nx(out);
    else if (psx_ws_is_cull_xclip_load_site(pc))
        out = psx_ws_xclip_bound(out);
    else
        out = ws_clip_edge_load(pc, out);
    const int kind = ws_bg2d_site_kind(pc);
    if (kind != WS_BG2D_NO_SITE && kind != WS_BG2D_CAP_SITE)
        return ws_bg2d_site_value(kind, static_cast<uint32_t>(out));
    return static_cast<uint32_t>(out);
}

// ---- Backdrop loaders ----
constexpr uint32_t kS0 = 16, kS4 = 20, kS7 = 23;

bool backdrop_candidate(uint32_t w)
{
    const uint32_t op = w >> 26;
    return op == 8 || op == 9 || (op == 0 && ((w & 63) == 33 || (w & 63) == 37));
}

// At a backdrop site found by the scan, the destination takes the widened
// bound instead of the instruction's result, and the ring notes the loader's
// state: the layer's width count, the camera, the layer count byte and its
// source range.
int rewrite_backdrop(CPUState *cpu, uint32_t pc, uint32_t w)
{
    if (!backdrop_candidate(w) || !psx_ws_backdrop_preload())
        return 0;
    int16_t delta = 0;
    const int kind = ws_backdrop_site_kind(pc, &delta);
    if (kind == 0)
        return 0;
    const uint32_t *r = cpu->gpr;
    const bool imm = (w >> 26) != 0;
    const uint32_t base = imm ? r[f_rs(w)] + static_cast<uint32_t>(f_simm(w)) : r[f_rt(w) ? f_rt(w) : f_rs(w)];
    g_ws_bd_from_interp = 1;
    const int32_t value = psx_ws_backdrop_value(static_cast<int32_t>(base), kind == 2 ? 1 : 0, delta);
    set(cpu, imm ? f_rt(w) : f_rd(w), static_cast<uint32_t>(value));
    const int16_t count = static_cast<int16_t>(r[kS7]);
    const uint32_t s0 = r[kS0], s4 = r[kS4];
    const int cam = static_cast<int16_t>(cpu->read32(0x1F800174u) >> 16);
    const int layers = static_cast<int>((cpu->read32((s0 + 3) & ~3u) >> (((s0 + 3) & 3u) * 8)) & 0xFFu);
    psx_ws_backdrop_ring_note(pc, kind, delta, static_cast<int32_t>(base), value, count, cam, layers, s4, s0);
    if (static_cast<uint32_t>(count - 1) <= 255u) {
        g_ws_backdrop_lo = s4;
        g_ws_backdrop_hi = s4 + cpu->read32(s4 + 4u * static_cast<uint32_t>(count)) + 1024u;
    }
    return 1;
}

} // namespace

extern "C" {

void ws_rewrite_refresh(void)
{
    g_psx_ws_interp_live = gpu_ws_interp_rewrites_live();
}

int ws_rewrite_decode_sync(int with_preload)
{
    const WsDecodeKey &old = g_ws_decode_key;
    WsDecodeKey now{};
    if (g_psx_ws_interp_live) {
        now.live = 1;
        now.sites_gen = g_ws_interp_sites_gen;
        now.auto_cull = psx_ws_auto_cull_on() != 0;
        now.preload = with_preload ? psx_ws_backdrop_preload() != 0 : old.preload;
        if (now.auto_cull || now.preload)
            now.code_gen = g_dirty_ram_code_gen;
    }
    if (std::memcmp(&now, &old, sizeof now) == 0)
        return 0;
    if (now.live && s_site_pcs.sites_gen != now.sites_gen)
        take_site_pcs();
    g_ws_decode_key = now;
    return 1;
}

int ws_rewrite_site_possible(uint32_t pc, uint32_t w)
{
    const WsDecodeKey &k = g_ws_decode_key;
    if (!k.live)
        return 0;
    if (configured_site(pc))
        return 1;
    const uint32_t op = w >> 26;
    if (k.auto_cull && (op == 10 || op == 11) && psx_ws_is_cull_w_imm(f_imm(w)))
        return 1;
    if (k.auto_cull && op == 1 && f_rt(w) == 0 && ws_cull_bltz_site(pc))
        return 1;
    int16_t delta = 0;
    return k.preload && backdrop_candidate(w) && ws_backdrop_site_kind(pc, &delta) != 0;
}

int ws_cull_site(uint32_t pc)
{
    return cached_scan(s_cull, pc, [](const uint32_t *words, int n, int) {
        return psx_ws_func_has_screen_cull(words, n) != 0;
    });
}

int ws_cull_bltz_site(uint32_t pc)
{
    return cached_scan(s_cull_bltz, pc, [](const uint32_t *words, int n, int at) {
        return psx_ws_func_has_screen_cull(words, n) && psx_ws_cull_bltz_at(words, n, at);
    });
}

int32_t ws_clip_edge_load(uint32_t pc, int32_t value)
{
    return psx_ws_is_cull_clip_edge_x_load_site(pc) ? psx_ws_clip_edge_x(value, psx_ws_clip_edge_width()) : value;
}

uint32_t sxy_fold_word(uint32_t address)
{
    uint32_t offset = 0;
    return ram_offset(address, &offset) ? ram_word(offset) : 0xFFFFFFFFu;
}

int ws_rewrite_before(CPUState *cpu, uint32_t pc, uint32_t *w)
{
    const uint32_t word = *w, op = word >> 26;
    const uint32_t s = cpu->gpr[f_rs(word)], t = cpu->gpr[f_rt(word)];
    // The entry of a sprite builder: the packet it is handed in a0 is tagged
    // before its first instruction runs; the entry of the stage set-up
    // prepares the wide margins.
    if (psx_ws_is_sprite_tag_func(pc))
        psx_ws_sprite_tag(cpu);
    if (ws_bg2d_is_init_func(pc))
        psx_ws_zup6_bg_stage_init();
    if (rewrite_backdrop(cpu, pc, word))
        return 1;
    uint32_t out = 0;
    switch (op) {
    case 1: {
        const bool plain = (f_rt(word) & 1) ? static_cast<int32_t>(s) >= 0 : static_cast<int32_t>(s) < 0;
        const bool taken = regimm_taken(pc, word, s);
        if (taken != plain)
            *w = fixed_branch(word, taken);
        return 0;
    }
    case 4: case 5: case 6: case 7: {
        const int32_t v = static_cast<int32_t>(s);
        const bool plain = op == 4 ? s == t : op == 5 ? s != t : op == 6 ? v <= 0 : v > 0;
        const bool taken = branch_taken(pc, word, s, t);
        if (taken != plain)
            *w = fixed_branch(word, taken);
        return 0;
    }
    default:
        if (!alu_site(cpu, pc, word, &out))
            return 0;
        set(cpu, op == 0 ? f_rd(word) : f_rt(word), out);
        return 1;
    }
}

uint32_t ws_rewrite_store_half(uint32_t pc, uint32_t v)
{
    return psx_ws_is_backdrop_site(pc) ? static_cast<uint32_t>(psx_ws_backdrop_x(static_cast<int32_t>(v))) : v;
}

void ws_rewrite_after(CPUState *cpu, uint32_t pc, uint32_t w)
{
    const uint32_t rt = result_reg(w);
    if (rt)
        cpu->gpr[rt] = site_result(pc, w, cpu->gpr[rt]);
}

// ---- Translated code at configured sites ----
// The interpreter's answers, asked while the layer has anything to rewrite.
int psx_ws_site_alu(const CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *out)
{
    return gpu_ws_interp_rewrites_live() && alu_site(cpu, pc, w, out);
}

int psx_ws_site_branch(uint32_t pc, uint32_t w, uint32_t s, uint32_t t)
{
    if (gpu_ws_interp_rewrites_live())
        return branch_decision(pc, w, s, t);
    const int32_t v = static_cast<int32_t>(s);
    switch (w >> 26) {
    case 1: return (f_rt(w) & 1) ? v >= 0 : v < 0;
    case 4: return s == t;
    case 5: return s != t;
    case 6: return v <= 0;
    default: return v > 0;
    }
}

uint32_t psx_ws_site_result(uint32_t pc, uint32_t w, uint32_t v)
{
    return gpu_ws_interp_rewrites_live() ? site_result(pc, w, v) : v;
}

uint32_t psx_ws_site_store_half(uint32_t pc, uint32_t v)
{
    return gpu_ws_interp_rewrites_live() ? ws_rewrite_store_half(pc, v) : v;
}
}
