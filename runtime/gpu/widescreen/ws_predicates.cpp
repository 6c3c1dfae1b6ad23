// The guest-code predicates: configured-site lookups, the rewriters of
// screen-edge tests, and automatic screen-width cull detection. Results of
// two's-complement arithmetic are computed in unsigned or 64-bit form.
#include "ws_predicates.h"
#include "widescreen.h"
#include "ws_diag.h"
#include "ws_internal.h"

#include "core/bus/psx_memory.h"
#include "gpu/gpu_display.h"

#include <algorithm>

namespace {

constexpr uint8_t kSplitRecentFrames = 8;

int32_t wrap(int64_t v)
{
    // Keeps the low 32 bits as guest arithmetic does: 0x7FFFFFFF + 1 becomes the most negative
    // value.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int32_t sext16(uint32_t v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

int32_t positive(int32_t m)
{
    return m > 0 ? m : 0;
}

bool in_sorted(WsList list, uint32_t pc)
{
    const WsPcList &l = g_ws.lists[list];
    // The search needs the list sorted and stored as physical addresses, since pc is masked first;
    // an unmasked entry would not be found.
    return std::binary_search(l.pcs, l.pcs + l.count, pc & kWsPhysicalMask);
}

bool in_short(const uint32_t *pcs, int count, uint32_t pc)
{
    // A linear search, so these short lists need no order.
    return std::find(pcs, pcs + count, pc & kWsPhysicalMask) != pcs + count;
}

bool in_imms(const uint32_t *imms, int count, uint32_t v)
{
    return std::find(imms, imms + count, v) != imms + count;
}

// a / b rounded half away from zero (b > 0).
int32_t div_round_away(int64_t a, int64_t b)
{
    // Works on the magnitude and restores the sign after: -5 / 2 gives (10 + 2) / 4 = 3, so -3.
    const int64_t q = ((a < 0 ? -a : a) * 2 + b) / (2 * b);
    return wrap(a < 0 ? -q : q);
}

bool is_slti_or_sltiu(uint32_t w)
{
    return (w >> 27) == 0x05; // opcodes 0x0A and 0x0B
}

bool width_compare(uint32_t w)
{
    return is_slti_or_sltiu(w) && psx_ws_is_cull_w_imm(w & 0xFFFFu);
}

bool is_bltz(uint32_t w)
{
    // The mask covers the opcode and the rt field, which tells BLTZ from BGEZ and the linking
    // forms; the register and offset are free.
    return (w & 0xFC1F0000u) == 0x04000000u;
}

bool is_addu(uint32_t w)
{
    return (w & 0xFC00003Fu) == 0x21u;
}

bool is_subu(uint32_t w)
{
    return (w & 0xFC00003Fu) == 0x23u;
}

// The ADDU before the BLTZ feeds it, and a SUBU of the same operands within
// the next four words is followed at once (or one word later) by a
// screen-width compare.
bool bltz_by_add_sub(const uint32_t *words, int n, int i)
{
    // Reads the word before i, so i must be at least 1. The ADDU's destination must be the
    // register the branch tests.
    const uint32_t addu = words[i - 1];
    if (!is_addu(addu) || ((addu >> 11) & 31) != ((words[i] >> 21) & 31))
        return false;
    for (int k = i + 1; k <= i + 4 && k < n; ++k) {
        // The upper halves hold opcode, rs and rt, so equality means the same operands in the same
        // order.
        if (!is_subu(words[k]) || (words[k] >> 16) != (addu >> 16))
            continue;
        for (int c = k + 1; c <= k + 2 && c < n; ++c)
            if (width_compare(words[c]))
                return true;
    }
    return false;
}

} // namespace

uint32_t ws_ram_word(uint32_t addr)
{
    const uint8_t *ram = memory_get_ram_ptr();
    const uint32_t size = memory_get_ram_bytes();
    if (!ram || size < 4)
        return 0;
    // Masks to a physical address, aligns down and wraps at the RAM size, which must be a power of
    // two. With 2 MB, 0x80012346 reads at 0x12344.
    const uint32_t at = (addr & kWsPhysicalMask & ~3u) & (size - 1);
    return uint32_t{ram[at]} | uint32_t{ram[at + 1]} << 8 | uint32_t{ram[at + 2]} << 16 | uint32_t{ram[at + 3]} << 24;
}

bool ws_gate_holds(uint32_t addr, const uint32_t *values, int count)
{
    // An empty value list does not hold. Without RAM the word reads as 0, so the gate then holds
    // if 0 is listed.
    return in_imms(values, count, ws_ram_word(addr));
}

bool ws_local_viewport_gate_holds()
{
    return g_ws.local_viewport_state_addr == 0 ||
           ws_gate_holds(g_ws.local_viewport_state_addr, g_ws.local_viewport_state_values,
                         g_ws.local_viewport_state_value_count);
}

bool ws_split_halves_recent()
{
    uint8_t left = 0, right = 0;
    gpu_split_recent_ages(&left, &right);
    return left <= kSplitRecentFrames && right <= kSplitRecentFrames;
}

extern "C" {

int ws_vertical_split_active(void)
{
    return ws_split_halves_recent() && ws_local_viewport_gate_holds();
}

int gpu_last_frame_vertical_split_screen(void)
{
    return ws_vertical_split_active();
}


// ---- Site predicates ----
int psx_ws_is_cull_screen_x_site(uint32_t pc) { return in_sorted(WS_LIST_SCREEN_X, pc); }
int psx_ws_is_sprite_tag_func(uint32_t pc) { return in_sorted(WS_LIST_SPRITE_TAG, pc); }
int psx_ws_is_cull_bias_site(uint32_t pc) { return in_sorted(WS_LIST_BIAS, pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return in_sorted(WS_LIST_BIAS_LOWER, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return in_sorted(WS_LIST_SLTI, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return in_sorted(WS_LIST_SLTI_LOWER, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return in_sorted(WS_LIST_RANGE, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return in_sorted(WS_LIST_NEGSUB, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return in_sorted(WS_LIST_VXRANGE, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return in_sorted(WS_LIST_DEPTH, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return in_sorted(WS_LIST_PLANE_NX, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return in_sorted(WS_LIST_XCLIP_LOAD, pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return in_sorted(WS_LIST_BLTZ, pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return in_sorted(WS_LIST_BGEZ, pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return in_sorted(WS_LIST_BRANCH_KEEP, pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return in_sorted(WS_LIST_CLIP_EDGE_X_LOAD, pc); }

int psx_ws_is_local_viewport_width_site(uint32_t pc)
{
    return in_short(g_ws.local_viewport_width_sites, g_ws.local_viewport_width_count, pc);
}

int psx_ws_is_backdrop_site(uint32_t pc)
{
    return in_short(g_ws.backdrop_sites, g_ws.backdrop_count, pc);
}

int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word)
{
    const uint32_t at = pc & kWsPhysicalMask;
    for (int i = 0; i < g_ws.signed_x_bound_count; ++i)
        if (g_ws.signed_x_bound[i].pc == at && g_ws.signed_x_bound[i].word == word)
            return 1;
    return 0;
}

int psx_ws_is_cull_w_imm(uint32_t v)
{
    return in_imms(g_ws.cull_w_imms, g_ws.cull_w_count, v);
}

int psx_ws_auto_cull_on(void)
{
    return g_ws.auto_cull_on;
}

int psx_ws_clip_edge_width(void)
{
    return g_ws.clip_edge_width;
}

// ---- Rewriters ----
int psx_ws_cull_bltz(int32_t v)
{
    // The test v < 0 becomes v < -m: with m 53, -53 stays and -54 is cut. The 64-bit form keeps
    // the negation from overflowing.
    return int64_t{v} < -int64_t{psx_ws_x_margin()};
}

int psx_ws_cull_bgez(int32_t v)
{
    // The complement of the widened BLTZ for margins of 0 or more; a negative margin counts as 0.
    return int64_t{v} >= -int64_t{positive(psx_ws_x_margin())};
}

int psx_ws_cull_bltz_hi(int32_t v)
{
    // The coordinate sits in the upper half of v, so the margin is scaled by 65536: m 53 puts the
    // limit at -3473408.
    return int64_t{v} < -(int64_t{positive(psx_ws_x_margin())} * 65536);
}

int psx_ws_cull_slti(int32_t v, int32_t bound)
{
    // Moves the right edge out: bound 320 with m 53 becomes 373.
    return v < wrap(int64_t{bound} + psx_ws_x_margin());
}

int psx_ws_cull_slti_lower(int32_t v, uint32_t word)
{
    // The bound comes from the instruction's signed immediate and moves left: -16 with m 53
    // becomes -69.
    return v < wrap(int64_t{sext16(word)} - psx_ws_x_margin());
}

int psx_ws_cull_sltiu(uint32_t v, uint32_t bound)
{
    const uint32_t m = static_cast<uint32_t>(psx_ws_x_margin());
    // One unsigned compare tests both edges, so v is shifted by m and the band grows by 2m. With
    // bound 320 and m 53, -53 gives 0 < 426 and passes, -54 wraps to a huge value and fails, 372
    // passes and 373 fails.
    return static_cast<uint32_t>(sext16(v)) + m < bound + 2 * m;
}

int psx_ws_cull_sltu_band(uint32_t v, uint32_t bound)
{
    const int64_t m = psx_ws_x_margin();
    if (m <= 0)
        return v < bound;
    const int64_t s = sext16(v);
    // The left side opens by four margins while the right bound stays: m 53 accepts -212 up to
    // bound - 1.
    return s >= -4 * m && s < int64_t{static_cast<int32_t>(bound)};
}

int psx_ws_cull_vxrange(uint32_t v, uint32_t word)
{
    const uint32_t m = static_cast<uint32_t>(psx_ws_x_margin());
    // The sum is cut to 16 bits, so a halfword of -53 (0xFFCB) plus 53 comes out as 0 and passes.
    return ((v + m) & 0xFFFFu) < static_cast<uint32_t>(sext16(word)) + 2 * m;
}

uint32_t psx_ws_cull_lui_hi(uint32_t word)
{
    const int64_t i = sext16(word);
    const int64_t m = psx_ws_x_margin();
    // The immediate is the integer part of a 16.16 bound and moves away from zero: 320 with m 53
    // becomes 373, loaded as 0x01750000. A 0 has no side and stays.
    const int64_t hi = m <= 0 || i == 0 ? i : i > 0 ? i + m : i - m;
    return static_cast<uint32_t>(static_cast<uint64_t>(hi)) << 16;
}

int32_t psx_ws_screen_x_bound(int32_t v)
{
    const int64_t m = psx_ws_x_margin();
    return v < 0 ? wrap(v - m) : v > 0 ? wrap(v + m) : 0;
}

int32_t psx_ws_xclip_bound(int32_t v)
{
    // With a margin in force the clip bound becomes the largest signed value, so a signed compare
    // for exceeding it cannot succeed.
    return psx_ws_x_margin() > 0 ? 0x7FFFFFFF : v;
}

int32_t psx_ws_clip_edge_x(int32_t v, int32_t width)
{
    const int64_t m = psx_ws_x_margin();
    if (m <= 0)
        return v;
    // Just the two exact edges move: with width 320 and m 53, 0 becomes -53 and 320 becomes 373,
    // while 100 is returned as it is.
    if (v == 0)
        return wrap(-m);
    return v == width ? wrap(int64_t{width} + m) : v;
}

int32_t psx_ws_depth_bound(int32_t v)
{
    if (psx_ws_x_margin() <= 0 || g_ws.cfg_den <= 0)
        return v;
    // Scales by the configured aspect relative to 4:3: at 16:9, 3000 becomes 4000. cfg_den is
    // checked above because it is part of the divisor.
    return div_round_away(int64_t{v} * g_ws.cfg_num * 3, int64_t{g_ws.cfg_den} * 4);
}

// Without a local viewport in force the normal X is scaled by the inverse
// of the squash of the configured aspect.
int32_t psx_ws_plane_nx(int32_t v)
{
    const int64_t divisor = 3 * int64_t{g_ws.cfg_num};
    if (psx_ws_x_margin() <= 0 || divisor <= 0)
        return v;
    // At 16:9 a component of 4096 becomes 4096 * 36 / 48 = 3072.
    return div_round_away(int64_t{v} * 4 * g_ws.cfg_den, divisor);
}

int32_t psx_ws_player_x_bound(int32_t v)
{
    const int64_t m = psx_ws_x_margin_320();
    if (m < 1)
        return v;
    // Scales by (320 + 2m) / 320 and truncates toward zero: with m 53, 160 becomes 213.
    return wrap((2 * m + 320) * v / 320);
}

int32_t psx_ws_local_viewport_width(int32_t v)
{
    const bool split = g_ws.local_viewport_cfg && g_ws.mode == 1 && ws_vertical_split_active();
    // A width that is not exactly half the display is taken as something else and returned
    // unchanged.
    if (!split || v <= 0 || 2 * int64_t{v} != ws_disp_w())
        return v;
    const int64_t scaled = int64_t{v} * g_ws.xden;
    // Undoes the squash, rounding up so the half stays fully covered: 160 at 3/4 gives (640 + 2) /
    // 3 = 214.
    return wrap((scaled + g_ws.xnum - 1) / g_ws.xnum);
}

void gpu_vertical_split_debug(int32_t *active, int32_t *left_age, int32_t *right_age)
{
    uint8_t left = 0, right = 0;
    gpu_split_recent_ages(&left, &right);
    if (active)
        *active = ws_vertical_split_active();
    if (left_age)
        *left_age = left;
    if (right_age)
        *right_age = right;
}

// ---- Automatic cull detection ----
int psx_ws_func_has_screen_cull(const uint32_t *words, int n)
{
    // A function counts as a screen cull when it compares against both a width and a height
    // immediate; one alone could be an unrelated constant. A value in both lists counts as width.
    if (!words || n <= 0)
        return 0;
    bool width = false, height = false;
    for (int i = 0; i < n; ++i) {
        if (!is_slti_or_sltiu(words[i]))
            continue;
        const uint32_t imm = words[i] & 0xFFFFu;
        if (psx_ws_is_cull_w_imm(imm))
            width = true;
        else if (in_imms(g_ws.cull_h_imms, g_ws.cull_h_count, imm))
            height = true;
    }
    return width && height;
}

int psx_ws_cull_bltz_at(const uint32_t *words, int n, int i)
{
    if (!words || i < 0 || i >= n || !is_bltz(words[i]))
        return 0;
    // The word after the branch is its delay slot, which runs whether or not the branch is taken,
    // so a width compare there belongs to the same edge test. Otherwise the add and subtract
    // pattern is tried.
    if (i + 1 < n && width_compare(words[i + 1]))
        return 1;
    return i > 0 && bltz_by_add_sub(words, n, i);
}
}
