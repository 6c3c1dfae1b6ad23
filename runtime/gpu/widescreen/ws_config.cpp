// The widescreen layer's configuration state and its setters.
#include "widescreen.h"
#include "ws_internal.h"
#include "ws_bg2d.h"
#include "ws_prepass.h"

#include "core/base/fatal.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gpu_diag.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace {

// Upper limit for both guard widths: a request of 300 pixels is stored as 256 and a negative one
// as 0.
constexpr int kGuardMost = 256;

// Squeezes each switch to 0 or 1, so a caller passing -5 later reads back 1 from the getter.
int flag(int on)
{
    return on != 0 ? 1 : 0;
}

// The usable length of a list argument: 0 without entries, at most `most`.
int given(const void *values, int n, int most)
{
    // The result is used directly as a loop bound, so it must never be negative: with a cap of 8,
    // ten entries give 8, while a null pointer or n = -1 gives 0.
    return values && n > 0 ? std::min(n, most) : 0;
}

// Replaces one list as a whole. ws_explicit_store masks, sorts and removes duplicates, so the
// count kept here may be smaller than n; `name` serves only its warning about too many sites.
void store_list(WsList list, const uint32_t *pcs, int n, const char *name)
{
    WsPcList &l = g_ws.lists[list];
    l.count = ws_explicit_store(l.pcs, pcs, n, name);
    // Comes after the list is stored. The interpreter checks only a generation on each step, so
    // without this call already decoded words would go on acting on the old list.
    ws_interp_sites_changed();
}

// A short list kept in order: the first `most` PCs as physical addresses.
int store_in_order(uint32_t *out, const uint32_t *pcs, int n, int most)
{
    // Unlike store_list, this neither sorts nor removes duplicates, so out[i] still belongs to
    // pcs[i]. Entries past `most` are dropped without a message.
    const int count = given(pcs, n, most);
    for (int i = 0; i < count; ++i)
        out[i] = pcs[i] & kWsPhysicalMask;
    ws_interp_sites_changed();
    return count;
}

// Needs a non-null `values` and n > 0, which gpu_ws_set_cull_imms checks first: std::min alone
// would return a negative n as the count. The values are immediates, not addresses, so they are
// not masked.
int store_imms(uint32_t *out, const uint32_t *values, int n)
{
    const int count = std::min(n, kWsImmCap);
    std::copy_n(values, count, out);
    return count;
}

// Reads an optional parallel array. A null array acts as all zeros, which gives keep sites a
// result of 0 and makes scale sites scale rs.
uint32_t at_or_zero(const uint32_t *values, int i)
{
    return values ? values[i] : 0;
}

} // namespace

namespace {

// The state before any configuration: 4:3, everything off, the built-in
// screen immediates and forward-vector offsets.
constexpr WsState ws_default_state()
{
    // The empty braces give every member a defined value, so only the fields that start
    // differently are listed below. The function has to stay constexpr for the constinit
    // definition of g_ws.
    WsState s{};
    s.cfg_num = 4;
    s.cfg_den = 3;
    // xnum / xden is the horizontal squash, and 1/1 leaves x unchanged. Neither part may become 0:
    // squashed_about divides by xden and ws_tiled_strip by xnum.
    s.xnum = s.xden = 1;
    // -1 stands for no override, which keeps 0 free as a value a caller can set.
    s.margin_override = -1;
    s.ui_prepass_rank = 0xFFFF;
    // -1 means that no shared copy is being drawn; ws_shared_ui_copies puts 0 or 1 here while it
    // dispatches each copy.
    s.shared_ui_copy = -1;
    s.ot_rank = 0xFFFF;
    s.cull_w_imms[0] = 320;
    s.cull_w_imms[1] = 321;
    // A count must match the entries filled in above it. gpu_ws_set_cull_imms replaces these
    // built-in pairs and does not add to them.
    s.cull_w_count = 2;
    s.cull_h_imms[0] = 224;
    s.cull_h_imms[1] = 241;
    s.cull_h_count = 2;
    s.clip_edge_width = 320;
    s.cone.forward_offsets[1] = 2;
    s.cone.forward_offsets[2] = 4;
    s.backdrop.stretch_on = 1;
    s.zup6_freshfix = 1;
    s.scene = ws_scene_at(0);
    s.view_frame = -1;
    return s;
}

} // namespace

// constinit fixes the value before any dynamic initialisation runs, so a setter called from
// another static constructor is not overwritten later.
constinit WsState g_ws = ws_default_state();

// Drops the prepass results. The generation is raised and not cleared, so a number remembered from
// before this call no longer matches.
void ws_ui_prepass_invalidate(void)
{
    g_ws.ui_prepass_count = 0;
    g_ws.ui_prepass_node_count = 0;
    ++g_ws.ui_prepass_generation;
    g_ws.ui_prepass_rank = 0xFFFF;
    g_ws.auto_ui_dense = 0;
}

void ws_state_reset(void)
{
    // Configuration and run-time state share this one struct, so the assignment also returns site
    // lists, predicates and counters to their start. It comes first so that the resets below run
    // against the default state.
    g_ws = ws_default_state();
    ws_interp_sites_changed();
    ws_scene_reset_history();
    ws_tags_clear_all();
    ws_ui_prepass_reset();
    ws_bg2d_reset();
}

extern "C" {

// ---- Mode and aspect ----
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode)
{
    // Each part falls back on its own: 0:9 becomes 4:9, not 4:3. Both parts are positive from here
    // on, which keeps the divisions below defined.
    g_ws.cfg_num = num <= 0 ? 4 : num;
    g_ws.cfg_den = den <= 0 ? 3 : den;
    g_ws.mode = mode;
    // Set for every mode before the test, so that leaving mode 1 does not keep the earlier squash.
    g_ws.xnum = g_ws.xden = 1;
    if (mode == 1) {
        // The squash is 4:3 divided by the configured aspect. For 16:9, a = 4 * 9 = 36 and b = 3 *
        // 16 = 48; their divisor 12 reduces this to 3/4. For 4:3 both are 12, giving 1/1. The
        // products are 64-bit because four times a large int would overflow.
        const int64_t a = 4 * int64_t{g_ws.cfg_den}, b = 3 * int64_t{g_ws.cfg_num};
        const int64_t d = std::gcd(a, b);
        g_ws.xnum = static_cast<int32_t>(a / d);
        g_ws.xden = static_cast<int32_t>(b / d);
    }
    g_ws.anchor_addr = anchor_addr;
    g_ws.hud_sprt = hud_sprt;
    // The call passes no arguments, so the new aspect and mode must already be in g_ws.
    ws_nw_sync_target();
}

int ws_mode(void)
{
    return g_ws.mode;
}

// Reports the pair after the fallbacks, so a request of 0:0 reads back as 4:3. Either pointer may
// be null.
void gpu_ws_get_aspect(int *num, int *den)
{
    if (num)
        *num = g_ws.cfg_num;
    if (den)
        *den = g_ws.cfg_den;
}

// Outside mode 1 this gives 1/1 whatever the aspect is.
void gpu_ws_get_squash(int *xnum, int *xden)
{
    if (xnum)
        *xnum = g_ws.xnum;
    if (xden)
        *xden = g_ws.xden;
}

uint32_t gpu_ws_anchor_addr(void)
{
    return g_ws.anchor_addr;
}

int gpu_ws_hud_sprt(void)
{
    return g_ws.hud_sprt;
}

int ws_aspect_wider(void)
{
    // Tests num / den > 4 / 3 by cross-multiplying, which avoids rounding: 16:9 gives 36 < 48,
    // true; 4:3 gives 12 < 12, false; 5:4 gives 16 < 15, false. The mode plays no part.
    return 4 * int64_t{g_ws.cfg_den} < 3 * int64_t{g_ws.cfg_num};
}

// ---- Switches ----
void gpu_ws_set_full_2d(int on) { g_ws.full_2d = flag(on); }
void gpu_ws_set_gte_game_mode(int on) { g_ws.gte_game_mode = flag(on); }

void gpu_ws_set_precise_nclip(int on)
{
    g_ws.precise_nclip = flag(on);
    // precise_nclip is one of the inputs to that decision, so it has to be stored before the
    // decision is made again.
    gpu_pgxp_rederive_enable();
}

void gpu_ws_set_auto_ui_squash(int on)
{
    g_ws.auto_ui_squash = flag(on);
    // Runs on every call, even when the switch keeps its value, so setting it again also discards
    // the prepass results and restarts both counters.
    ws_ui_prepass_invalidate();
    g_ws.auto_ui_candidates = 0;
    g_ws.auto_ui_transforms = 0;
}

void gpu_ws_set_auto_ui_in_place(int on) { g_ws.auto_ui_in_place = flag(on); }
void gpu_ws_set_auto_ui_proportional(int on) { g_ws.auto_ui_proportional = flag(on); }
void gpu_ws_set_clear_reveal(int on) { g_ws.clear_reveal = flag(on); }
void gpu_ws_set_nw_hud_corners(int on) { g_ws.nw_hud_corners = flag(on); }
void gpu_ws_set_nw_backdrop(int on) { g_ws.nw_backdrop = flag(on); }
void gpu_ws_set_nw_flat_backdrop(int on) { g_ws.nw_flat_backdrop = flag(on); }
void gpu_ws_set_nw_phase_backdrop(int on) { g_ws.nw_phase_backdrop = flag(on); }

void gpu_ws_set_nw_textured_edges(int on, int pct)
{
    g_ws.nw_textured_edges = flag(on);
    // The percentage is stored even when `on` is 0; the getter reports the two separately.
    g_ws.tex_edge_pct = pct;
}

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi)
{
    // Both ends are kept as physical addresses, so a packet address must be masked the same way
    // before it is compared with them.
    g_ws.nw_left_hud_packet_lo = lo & kWsPhysicalMask;
    g_ws.nw_left_hud_packet_hi = hi & kWsPhysicalMask;
}

// Returns the value now in force, not the previous one.
int gpu_ws_set_nw_hud_tag_rects(int on)
{
    g_ws.nw_hud_tag_rects = flag(on);
    return g_ws.nw_hud_tag_rects;
}

void gpu_ws_set_local_view_only(int on) { g_ws.local_view_only = flag(on); }
void gpu_ws_set_local_view_scope(int on) { g_ws.local_view_scope = flag(on); }
void gpu_ws_set_local_viewport_native_wide(int on) { g_ws.local_viewport_native = flag(on); }

void gpu_ws_set_margin_override(int v)
{
    // Folds every negative request into the single "no override" value, while 0 is stored as 0.
    g_ws.margin_override = v >= 0 ? v : -1;
}

void gpu_ws_set_cull_guard_pixels(int pixels)
{
    g_ws.cull_guard_pixels = std::clamp(pixels, 0, kGuardMost);
}

void gpu_ws_set_activation_guard_pixels(int pixels)
{
    g_ws.activation_guard_pixels = std::clamp(pixels, 0, kGuardMost);
}

void gpu_ws_set_auto_hooks(int cull, int backdrop)
{
    g_ws.auto_cull_on = flag(cull);
    g_ws.auto_backdrop_on = flag(backdrop);
    // Also what tells the interpreter's decoded words the automatic cull
    // changed (it checks only the generation on each step).
    ws_interp_sites_changed();
}

int gpu_ws_set_gte_sxy_tracking(int on)
{
    g_ws.gte_sxy_tracking = flag(on);
    return g_ws.gte_sxy_tracking;
}

void gpu_ws_set_adaptive_backdrop_preload(int on)
{
    // The switch lives in the margin field itself: on writes -2, off writes 0, and
    // gpu_ws_adaptive_backdrop_margin returns that number unchanged.
    g_ws.backdrop.margin = on ? -2 : 0;
}

int ws_clear_reveal(void) { return g_ws.clear_reveal; }
int gpu_ws_full_2d(void) { return g_ws.full_2d; }
int gpu_ws_gte_game_mode(void) { return g_ws.gte_game_mode; }
int gpu_ws_precise_nclip_configured(void) { return g_ws.precise_nclip; }
int gpu_ws_auto_ui_squash(void) { return g_ws.auto_ui_squash; }
int gpu_ws_auto_ui_in_place(void) { return g_ws.auto_ui_in_place; }
int gpu_ws_auto_ui_proportional(void) { return g_ws.auto_ui_proportional; }
int gpu_ws_nw_hud_corners(void) { return g_ws.nw_hud_corners; }
int gpu_ws_nw_backdrop(void) { return g_ws.nw_backdrop; }
int gpu_ws_nw_flat_backdrop_enabled(void) { return g_ws.nw_flat_backdrop; }
int gpu_ws_nw_phase_backdrop(void) { return g_ws.nw_phase_backdrop; }

int gpu_ws_nw_textured_edges(int *pct)
{
    if (pct)
        *pct = g_ws.tex_edge_pct;
    return g_ws.nw_textured_edges;
}

void gpu_ws_nw_left_hud_packet_range(uint32_t *lo, uint32_t *hi)
{
    if (lo)
        *lo = g_ws.nw_left_hud_packet_lo;
    if (hi)
        *hi = g_ws.nw_left_hud_packet_hi;
}

int gpu_ws_nw_hud_tag_rects(void) { return g_ws.nw_hud_tag_rects; }
int gpu_ws_local_view_only(void) { return g_ws.local_view_only; }
int gpu_ws_margin_override(void) { return g_ws.margin_override; }
int gpu_ws_cull_guard_pixels(void) { return g_ws.cull_guard_pixels; }
int gpu_ws_activation_guard_pixels(void) { return g_ws.activation_guard_pixels; }
int gpu_ws_auto_backdrop_on(void) { return g_ws.auto_backdrop_on; }
int gpu_ws_adaptive_backdrop_margin(void) { return g_ws.backdrop.margin; }

// ---- Gates ----
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, int n)
{
    // The address is stored even when no values come with it, unlike in the local viewport gate,
    // which clears its address then.
    g_ws.gameplay_state_addr = addr;
    g_ws.gameplay_state_value_count = given(values, n, kWsGateValues);
    // With null `values` the count is 0 and the array stands in as its own source, so copy_n gets
    // a valid pointer and copies nothing.
    std::copy_n(values ? values : g_ws.gameplay_state_values, g_ws.gameplay_state_value_count,
                g_ws.gameplay_state_values);
}

uint32_t gpu_ws_gameplay_state_gate(uint32_t *values_out, int capacity, int *count_out)
{
    // The copy is cut to the caller's capacity, but count_out gets the full stored count: with
    // three values stored and a capacity of 2, two are copied and 3 is reported. A negative
    // capacity copies nothing.
    if (values_out)
        std::copy_n(g_ws.gameplay_state_values, std::min(g_ws.gameplay_state_value_count, std::max(capacity, 0)),
                    values_out);
    if (count_out)
        *count_out = g_ws.gameplay_state_value_count;
    return g_ws.gameplay_state_addr;
}

void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t *values, int count)
{
    const int n = given(values, count, kWsGateValues);
    // Without values the address is cleared too, so a non-zero address here comes with at least
    // one value to compare.
    g_ws.local_viewport_state_addr = n > 0 ? address : 0;
    g_ws.local_viewport_state_value_count = n;
    std::copy_n(values ? values : g_ws.local_viewport_state_values, n, g_ws.local_viewport_state_values);
}

uint32_t gpu_ws_local_viewport_state_gate(uint32_t *values_out, int capacity, int *count_out)
{
    if (values_out)
        std::copy_n(g_ws.local_viewport_state_values,
                    std::min(g_ws.local_viewport_state_value_count, std::max(capacity, 0)), values_out);
    if (count_out)
        *count_out = g_ws.local_viewport_state_value_count;
    return g_ws.local_viewport_state_addr;
}

int gpu_ws_local_viewport_native_wide(void)
{
    return g_ws.local_viewport_native;
}

// ---- Screen immediates and site lists ----
void gpu_ws_set_cull_imms(const uint32_t *w, int wn, const uint32_t *h, int hn)
{
    // A null or empty array leaves that dimension's immediates as they were, whereas the site list
    // setters treat such input as a request to clear.
    if (w && wn > 0)
        g_ws.cull_w_count = store_imms(g_ws.cull_w_imms, w, wn);
    if (h && hn > 0)
        g_ws.cull_h_count = store_imms(g_ws.cull_h_imms, h, hn);
    ws_interp_sites_changed();
}

void gpu_ws_set_cull_screen_x_sites(const uint32_t *pcs, int n)
{
    store_list(WS_LIST_SCREEN_X, pcs, n, "screen_x_sites");
}

void gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_n, const uint32_t *slti, int slti_n,
                                    const uint32_t *range, int range_n)
{
    // All three lists are replaced together. A caller changing only one must pass the other two
    // again, since a null array empties its list.
    store_list(WS_LIST_BIAS, bias, bias_n, "bias_sites");
    store_list(WS_LIST_SLTI, slti, slti_n, "slti_sites");
    store_list(WS_LIST_RANGE, range, range_n, "range_sites");
}

void gpu_ws_set_bias_lower_cull_sites(const uint32_t *pcs, int n)
{
    store_list(WS_LIST_BIAS_LOWER, pcs, n, "bias_lower_sites");
}

void gpu_ws_set_slti_lower_cull_sites(const uint32_t *pcs, int n)
{
    store_list(WS_LIST_SLTI_LOWER, pcs, n, "slti_lower_sites");
}

void gpu_ws_set_negsub_cull_sites(const uint32_t *pcs, int n)
{
    store_list(WS_LIST_NEGSUB, pcs, n, "negsub_sites");
}

void gpu_ws_set_vxrange_cull_sites(const uint32_t *pcs, int n)
{
    store_list(WS_LIST_VXRANGE, pcs, n, "vxrange_sites");
}

void gpu_ws_set_depth_cull_sites(const uint32_t *pcs, int n)
{
    store_list(WS_LIST_DEPTH, pcs, n, "depth_sites");
}

void gpu_ws_set_plane_nx_sites(const uint32_t *pcs, int n)
{
    store_list(WS_LIST_PLANE_NX, pcs, n, "plane_nx_sites");
}

void gpu_ws_set_xclip_load_sites(const uint32_t *pcs, int n)
{
    store_list(WS_LIST_XCLIP_LOAD, pcs, n, "xclip_load_sites");
}

void gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_n, const uint32_t *bgez, int bgez_n,
                                  const uint32_t *keep, int keep_n)
{
    store_list(WS_LIST_BLTZ, bltz, bltz_n, "bltz_sites");
    store_list(WS_LIST_BGEZ, bgez, bgez_n, "bgez_sites");
    store_list(WS_LIST_BRANCH_KEEP, keep, keep_n, "branch_keep_sites");
}

void gpu_ws_set_clip_edge_x_load_sites(const uint32_t *pcs, int n, int width)
{
    store_list(WS_LIST_CLIP_EDGE_X_LOAD, pcs, n, "clip_edge_x_load_sites");
    // A width of 0 selects the built-in 320; other widths are stored as given.
    g_ws.clip_edge_width = width == 0 ? 320 : width;
}

void gpu_ws_set_sprite_tag_funcs(const uint32_t *pcs, int n)
{
    store_list(WS_LIST_SPRITE_TAG, pcs, n, "sprite_tag_funcs");
}

void gpu_ws_set_local_viewport_width_sites(const uint32_t *sites, int count)
{
    g_ws.local_viewport_width_count = store_in_order(g_ws.local_viewport_width_sites, sites, count, kWsShortCap);
}

int gpu_ws_local_viewport_width_sites(uint32_t *out, int capacity)
{
    // The return value is the full count, so a caller can pass a null `out` first to learn how
    // much room it needs.
    if (out)
        std::copy_n(g_ws.local_viewport_width_sites, std::min(g_ws.local_viewport_width_count, std::max(capacity, 0)),
                    out);
    return g_ws.local_viewport_width_count;
}

void psx_ws_set_backdrop_sites(const uint32_t *pcs, int n)
{
    // The old count is dropped before the entries are overwritten, so the notification inside
    // store_in_order cannot find the old count paired with new entries.
    g_ws.backdrop_count = 0;
    g_ws.backdrop_count = store_in_order(g_ws.backdrop_sites, pcs, n, kWsShortCap);
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t *pcs, const uint32_t *expected, int n)
{
    // The two arrays run in parallel, so if either is missing the list is emptied. Entries past
    // the cap are dropped silently.
    const int count = pcs && expected ? given(pcs, n, kWsSignedCap) : 0;
    for (int i = 0; i < count; ++i)
        g_ws.signed_x_bound[i] = {pcs[i] & kWsPhysicalMask, expected[i]};
    g_ws.signed_x_bound_count = count;
    ws_interp_sites_changed();
}

void gpu_ws_set_masked_reject_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *masks, int n)
{
    // Too many sites end the program here, where the other setters cut the list. The test comes
    // before the null checks, so it applies even when an array is missing.
    if (n > kWsSiteCap)
        psx_fatal_exit("velmorant: invalid masked reject site count %d", n);
    const int count = pcs && expected && masks ? given(pcs, n, kWsSiteCap) : 0;
    for (int i = 0; i < count; ++i)
        g_ws.masked_reject[i] = {pcs[i] & kWsPhysicalMask, expected[i], masks[i]};
    g_ws.masked_reject_count = count;
    ws_interp_sites_changed();
}

void gpu_ws_set_packed_x_sites(const uint32_t *pcs, const uint32_t *expected, int n)
{
    const int count = pcs && expected ? given(pcs, n, kWsSiteCap) : 0;
    // The expected instruction word is stored beside the address, and a site acts only when both
    // match. Other code loaded at the same address is therefore left alone.
    for (int i = 0; i < count; ++i)
        g_ws.packed_x[i] = {pcs[i] & kWsPhysicalMask, expected[i]};
    g_ws.packed_x_count = count;
    ws_interp_sites_changed();
}

void gpu_ws_set_cull_keep_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *results, int n)
{
    const int count = pcs && expected ? given(pcs, n, kWsSiteCap) : 0;
    // `results` is optional. A non-zero entry is stored as 1, and a null array makes every forced
    // result 0.
    for (int i = 0; i < count; ++i)
        g_ws.keep[i] = {pcs[i] & kWsPhysicalMask, expected[i], at_or_zero(results, i) != 0 ? 1u : 0u};
    g_ws.keep_count = count;
    ws_interp_sites_changed();
}

void gpu_ws_set_sxy_cull_sites(const uint32_t *kinds, const uint32_t *fold_pcs, const uint32_t *fold_expected,
                               const uint32_t *vertex_regs, const uint32_t *consumer_pcs,
                               const uint32_t *consumer_expected, int n)
{
    // The six arrays describe one table, so a single missing array empties the whole list.
    const bool complete = kinds && fold_pcs && fold_expected && vertex_regs && consumer_pcs && consumer_expected;
    const int inputs = complete ? given(kinds, n, kWsSxyCap) : 0;
    int count = 0;
    for (int i = 0; i < inputs; ++i) {
        // A kind is also the number of vertices. Other kinds are skipped without using a slot:
        // kinds {3, 5, 4} store two sites, the second taken from input 2.
        if (kinds[i] != 3 && kinds[i] != 4)
            continue;
        WsSxySite &s = g_ws.sxy[count++];
        s = WsSxySite{};
        s.vertices = kinds[i];
        for (uint32_t j = 0; j < s.vertices; ++j) {
            // The vertex arrays hold four entries per site even for a triangle. Input 2 with three
            // vertices reads entries 8 to 10, and entry 11 is ignored.
            const int k = 4 * i + static_cast<int>(j);
            s.fold_pc[j] = fold_pcs[k] & kWsPhysicalMask;
            s.fold_word[j] = fold_expected[k];
            // Keeps the register number within 0 to 31. Register 0 cannot be told from a failed
            // lookup, because psx_ws_sxy_cull_vertex_reg returns 0 for that.
            s.vertex_reg[j] = vertex_regs[k] & 31;
        }
        s.consumer_pc = consumer_pcs[i] & kWsPhysicalMask;
        s.consumer_word = consumer_expected[i];
    }
    g_ws.sxy_count = count;
    ws_interp_sites_changed();
}

void gpu_ws_set_cull_scale_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *operands,
                                 const int32_t *half_extents, int n)
{
    // `operands` may be null, which selects rs at every site, but the half extents are required.
    const int count = pcs && expected && half_extents ? given(pcs, n, kWsSiteCap) : 0;
    for (int i = 0; i < count; ++i)
        g_ws.scale[i] = {pcs[i] & kWsPhysicalMask, expected[i], at_or_zero(operands, i) != 0 ? 1u : 0u,
                         half_extents[i]};
    g_ws.scale_count = count;
    ws_interp_sites_changed();
}

void gpu_ws_set_angle_sites(const uint32_t *pcs, const uint32_t *expected, int n)
{
    const int count = pcs && expected ? given(pcs, n, kWsSiteCap) : 0;
    for (int i = 0; i < count; ++i)
        g_ws.angle[i] = {pcs[i] & kWsPhysicalMask, expected[i]};
    g_ws.angle_count = count;
    ws_interp_sites_changed();
}

int ws_explicit_cmp_u32(const void *a, const void *b)
{
    const uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    // Subtracting the values would wrap for unsigned input; the two comparisons give -1, 0 or 1
    // for any pair.
    return (x > y) - (x < y);
}

int ws_explicit_store(uint32_t *items, const uint32_t *values, int n, const char *name)
{
    // A null array or a negative count stores an empty list.
    if (!values || n < 0)
        n = 0;
    if (n > kWsSiteCap) {
        std::fprintf(stderr,
                     "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                     "interpreted code\n",
                     name, n, kWsSiteCap);
        // The cut comes before sorting, so the sites kept are the first ones in the caller's
        // order, not the lowest addresses.
        n = kWsSiteCap;
    }
    for (int i = 0; i < n; ++i)
        items[i] = values[i] & kWsPhysicalMask;
    // std::unique removes only neighbouring equals, so the masked addresses must be sorted first:
    // {0x30, 0x10, 0x30} becomes {0x10, 0x30, 0x30} and then a list of 2. Entries past the
    // returned count have no meaning.
    std::qsort(items, static_cast<size_t>(n), sizeof *items, ws_explicit_cmp_u32);
    return static_cast<int>(std::unique(items, items + n) - items);
}

// ---- Precision geometry ----
void gpu_pgxp_rederive_enable(void)
{
    const Gp0Services *s = g_gp0_services;
    const bool wanted = gpu_texture_correction_enabled() || s->geometry_correction_enabled() || g_ws.precise_nclip;
    // When none of the three switches asks for it, the native-wide projection correction decides.
    // Only its return value is wanted, hence the null argument.
    s->pgxp_set_enabled(wanted ? 1 : gpu_ws_native_wide_projection_correction(nullptr));
}

// ---- Mod scene predicates ----
void psx_mod_set_world_scene_predicate(int (*fn)(void))
{
    g_ws.world_scene_predicate = fn;
}

void psx_mod_set_retained_scene_predicate(int (*fn)(void))
{
    g_ws.retained_scene_predicate = fn;
    // Anything retained under the previous predicate is forgotten with it. The other two predicate
    // setters only store the pointer.
    ws_scene_forget_retained();
}

void gpu_ws_set_native_scene_predicate(int (*fn)(void))
{
    g_ws.native_scene_predicate = fn;
}
}
