// The widescreen stretch of the game.toml hand-off: the widescreen layer's
// switches and site lists, record lists split into one array per field; the
// interpreter's patch-site tables receive the title's draw-distance clamps
// and mod immediates as plain records.
#include "game_config_handoff.h"
#include "mod_presentation.h"

#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_aspect_cone.h"
#include "gpu/widescreen/ws_bg2d.h"
#include "gte/gte_extras.h"
#include "host/common/host_settings.h"
#include "render/gl_backend.h"

#include <algorithm>
#include <vector>

using VelmorantV4::GameConfig;
using Words = std::vector<uint32_t>;

namespace {

// Stride of the flattened per-site arrays in handoff_sxy_sites: slot j of site i is element i * 4
// + j, so slot 1 of site 2 is element 9. The receiver is told the number of sites but not this
// stride, so both sides must agree on it.
constexpr int kSxySlots = 4;

// The receivers take int counts while containers report size_t; the narrowing is done here, and a
// count has to fit an int to survive it.
int count_of(size_t n)
{
    return static_cast<int>(n);
}

// One field of every record, in order.
template <typename Record, typename Field>
std::vector<Field> field(const std::vector<Record> &records, Field Record::*member)
{
    // The element type follows the member pointer, so a uint32_t member yields Words and an
    // int32_t member a signed vector. The caller must hold the returned vector in a named variable
    // for as long as its data() pointer is in use.
    std::vector<Field> out;
    out.reserve(records.size());
    for (const Record &r : records)
        out.push_back(r.*member);
    return out;
}

// Part of the state is written straight into globals rather than through k, so a caller that
// passes its own sinks still changes those globals. Flags go to the sinks as 1 or 0.
void handoff_switches(const GameConfig &c, const WidescreenSinks &k)
{
    g_ws_anchor_addr = c.sprite_anchor_addr;
    g_ws_hud_sprt = c.hud_sprt_squash ? 1 : 0;
    k.gpu_ws_set_auto_ui_squash(c.auto_ui_squash ? 1 : 0);
    // Only the value 1 selects in-place anchoring; any other number sends 0. The size key two
    // lines down is read the same way.
    k.gpu_ws_set_auto_ui_in_place(c.auto_ui_anchor == 1 ? 1 : 0);
    // Stored before it is sent, because the call on the next line reads the global back; that
    // keeps the stored choice and the sent one equal.
    g_ws_auto_ui_proportional_cfg = c.auto_ui_size == 1;
    k.gpu_ws_set_auto_ui_proportional(g_ws_auto_ui_proportional_cfg ? 1 : 0);
    k.gpu_ws_set_full_2d(c.full_2d ? 1 : 0);
    k.gpu_ws_set_gte_game_mode(c.gte_game_mode ? 1 : 0);
    k.gpu_ws_set_precise_nclip(c.precise_nclip ? 1 : 0);
    // An empty value list goes out as count 0, and its data() may then be null, so the count
    // decides whether the pointer can be read.
    k.gpu_ws_set_gameplay_state_gate(c.gameplay_state_addr, c.gameplay_state_values.data(),
                                     count_of(c.gameplay_state_values.size()));
    g_ws_native_wide = c.native_wide;
    k.gpu_ws_set_nw_hud_corners(c.nw_hud_corners ? 1 : 0);
    k.gpu_ws_set_nw_left_hud_packet_range(c.nw_left_hud_packet_lo, c.nw_left_hud_packet_hi);
    k.gpu_ws_set_nw_backdrop(c.nw_backdrop ? 1 : 0);
    k.gpu_ws_set_nw_flat_backdrop(c.nw_flat_backdrop ? 1 : 0);
    k.gpu_ws_set_nw_phase_backdrop(c.nw_phase_backdrop ? 1 : 0);
    k.gpu_ws_set_nw_textured_edges(c.nw_textured_edges ? 1 : 0, c.nw_textured_edge_scale);
    // The sense is inverted: a title asking for the full mirror turns the fast wide path off (0),
    // and a title without the key gets 1 if nw_full_mirror is false.
    k.gl_renderer_set_wide_fast(c.nw_full_mirror ? 0 : 1);
}

// Entry i of both arrays describes the same site, since both come from one list in one order; that
// is why a single count covers them. The arrays die when this function returns, so the pointers
// are good only until then.
void handoff_signed_bounds(const GameConfig &c, const WidescreenSinks &k)
{
    using Site = VelmorantV4::WidescreenSignedBoundSite;
    const Words pcs = field(c.signed_x_bound_sites, &Site::address);
    const Words expected = field(c.signed_x_bound_sites, &Site::expected);
    k.gpu_ws_set_signed_x_bound_sites(pcs.data(), expected.data(), count_of(pcs.size()));
}

void handoff_guards(const GameConfig &c, const WidescreenSinks &k)
{
    k.gpu_ws_set_clear_reveal(c.clear_reveal ? 1 : 0);
    k.gpu_ws_set_cull_guard_pixels(static_cast<int>(c.guard_pixels));
    k.gpu_ws_set_activation_guard_pixels(static_cast<int>(c.activation_guard_pixels));
}

// The clip edge's width: its own key, else the first screen-width
// immediate, else 320.
int clip_edge_width(const GameConfig &c)
{
    // Zero counts as "no key given" and cannot be chosen as a width. With the key at 0 and
    // screen_w_imms {368, 320} the result is 368; with the key at 400 it is 400 whatever the list
    // holds.
    if (c.clip_edge_width != 0)
        return static_cast<int>(c.clip_edge_width);
    // The emptiness test must come first, as front() on an empty vector is undefined.
    return c.screen_w_imms.empty() ? 320 : static_cast<int>(c.screen_w_imms.front());
}

// These lists are already plain address arrays, so the pointers lead directly into the config and
// nothing is copied on this side. Empty lists are sent too, with count 0.
void handoff_address_lists(const GameConfig &c, const WidescreenSinks &k)
{
    const auto n = [](const Words &v) { return count_of(v.size()); };
    // Three independent lists share this call, each followed by its own count; their lengths may
    // differ, unlike the parallel arrays built with field().
    k.gpu_ws_set_explicit_cull_sites(c.bias_sites.data(), n(c.bias_sites), c.slti_sites.data(), n(c.slti_sites),
                                     c.range_sites.data(), n(c.range_sites));
    k.gpu_ws_set_slti_lower_cull_sites(c.slti_lower_sites.data(), n(c.slti_lower_sites));
    k.gpu_ws_set_bias_lower_cull_sites(c.bias_lower_sites.data(), n(c.bias_lower_sites));
    k.gpu_ws_set_negsub_cull_sites(c.negsub_sites.data(), n(c.negsub_sites));
    k.gpu_ws_set_vxrange_cull_sites(c.vxrange_sites.data(), n(c.vxrange_sites));
    k.gpu_ws_set_depth_cull_sites(c.depth_sites.data(), n(c.depth_sites));
    k.gpu_ws_set_plane_nx_sites(c.plane_nx_sites.data(), n(c.plane_nx_sites));
    k.gpu_ws_set_xclip_load_sites(c.xclip_load_sites.data(), n(c.xclip_load_sites));
    k.gpu_ws_set_branch_cull_sites(c.bltz_sites.data(), n(c.bltz_sites), c.bgez_sites.data(), n(c.bgez_sites),
                                   c.branch_keep_sites.data(), n(c.branch_keep_sites));
    // The width travels with the sites it applies to, so both are replaced by one call.
    k.gpu_ws_set_clip_edge_x_load_sites(c.clip_edge_x_load_sites.data(), n(c.clip_edge_x_load_sites),
                                        clip_edge_width(c));
}

void handoff_keep_sites(const GameConfig &c, const WidescreenSinks &k)
{
    using Site = VelmorantV4::WidescreenCullKeepSite;
    // Address, expected word and result are three views of the same records; all must be taken
    // from cull_keep_sites so that one index and one count serve them.
    const Words pcs = field(c.cull_keep_sites, &Site::address);
    const Words expected = field(c.cull_keep_sites, &Site::expected);
    const Words results = field(c.cull_keep_sites, &Site::result);
    k.gpu_ws_set_cull_keep_sites(pcs.data(), expected.data(), results.data(), count_of(pcs.size()));
}

// Four slots per site; slots beyond the site's vertex count stay 0.
void handoff_sxy_sites(const GameConfig &c, const WidescreenSinks &k)
{
    const size_t n = c.cull_sxy_sites.size();
    Words kinds, consumers, consumer_expected;
    // These three are sized up front and zero-filled because the loop writes them by index, while
    // kinds, consumers and consumer_expected grow by one entry per site.
    Words folds(n * kSxySlots), fold_expected(n * kSxySlots), regs(n * kSxySlots);
    for (size_t i = 0; i < n; ++i) {
        const VelmorantV4::WidescreenSxyCullSite &s = c.cull_sxy_sites[i];
        kinds.push_back(s.kind);
        consumers.push_back(s.consumer_address);
        consumer_expected.push_back(s.consumer_expected);
        // Each list is checked against its own length, so a short one is never read past its end
        // and entries after the fourth are not passed on. If site 1 has two fold addresses, they
        // land in elements 4 and 5, and elements 6 and 7 become 0.
        for (size_t j = 0; j < kSxySlots; ++j) {
            folds[i * kSxySlots + j] = j < s.fold_addresses.size() ? s.fold_addresses[j] : 0;
            fold_expected[i * kSxySlots + j] = j < s.fold_expected.size() ? s.fold_expected[j] : 0;
            regs[i * kSxySlots + j] = j < s.vertex_regs.size() ? s.vertex_regs[j] : 0;
        }
    }
    // The count is in sites, not slots: for 3 sites it is 3, although folds, fold_expected and
    // regs hold 12 elements each.
    k.gpu_ws_set_sxy_cull_sites(kinds.data(), folds.data(), fold_expected.data(), regs.data(), consumers.data(),
                                consumer_expected.data(), count_of(n));
}

void handoff_packed_and_masked(const GameConfig &c, const WidescreenSinks &k)
{
    using Packed = VelmorantV4::WidescreenPackedXSite;
    const Words packed = field(c.cull_packed_x_sites, &Packed::address);
    const Words packed_expected = field(c.cull_packed_x_sites, &Packed::expected);
    k.gpu_ws_set_packed_x_sites(packed.data(), packed_expected.data(), count_of(packed.size()));
    using Masked = VelmorantV4::WidescreenMaskedRejectSite;
    // The mask belongs to the site at the same index, so the three arrays must stay in step; the
    // packed sites above are a separate list with their own count.
    const Words masked = field(c.cull_masked_reject_sites, &Masked::address);
    const Words masked_expected = field(c.cull_masked_reject_sites, &Masked::expected);
    const Words masks = field(c.cull_masked_reject_sites, &Masked::reject_mask);
    k.gpu_ws_set_masked_reject_sites(masked.data(), masked_expected.data(), masks.data(), count_of(masked.size()));
}

void handoff_scale_and_angle(const GameConfig &c, const WidescreenSinks &k)
{
    using Scale = VelmorantV4::WidescreenCullScaleSite;
    const Words scale = field(c.cull_scale_sites, &Scale::address);
    const Words scale_expected = field(c.cull_scale_sites, &Scale::expected);
    const Words operands = field(c.cull_scale_sites, &Scale::operand);
    // half_extent is signed, so its array is a vector of int32_t beside the unsigned Words, still
    // parallel to them.
    const std::vector<int32_t> extents = field(c.cull_scale_sites, &Scale::half_extent);
    k.gpu_ws_set_cull_scale_sites(scale.data(), scale_expected.data(), operands.data(), extents.data(),
                                  count_of(scale.size()));
    using Angle = VelmorantV4::WidescreenAngleSite;
    const Words angle = field(c.cull_angle_sites, &Angle::address);
    const Words angle_expected = field(c.cull_angle_sites, &Angle::expected);
    k.gpu_ws_set_angle_sites(angle.data(), angle_expected.data(), count_of(angle.size()));
}

// A site register of -1 takes the table's register of the same role.
uint32_t site_reg(int32_t reg, uint32_t table_reg)
{
    // Only -1 means "not given"; 0 passes through as register number 0. With a table register of
    // 16, a site value of -1 gives 16 and a site value of 4 gives 4.
    return reg == -1 ? table_reg : static_cast<uint32_t>(reg);
}

void handoff_aspect_cone(const GameConfig &c, const WidescreenSinks &k)
{
    const VelmorantV4::WidescreenAspectCone &t = c.aspect_cone;
    // Seven of the eight parallel arrays; thresholds below is the signed eighth. Each pass of the
    // loop must append exactly one entry to every one of them, because the receiver gets one
    // count, taken from pcs.
    Words pcs, expected, object, x, z, y, guards;
    std::vector<int32_t> thresholds;
    for (const VelmorantV4::WidescreenAspectConeSite &s : c.aspect_cone_sites) {
        pcs.push_back(s.address);
        expected.push_back(s.expected);
        thresholds.push_back(s.cosine_threshold);
        object.push_back(site_reg(s.object_reg, t.object_reg));
        x.push_back(site_reg(s.x_reg, t.x_reg));
        z.push_back(site_reg(s.z_reg, t.z_reg));
        y.push_back(site_reg(s.y_reg, t.y_reg));
        guards.push_back(s.queue_guard ? 1 : 0);
    }
    // The transform fills this array without checking its end, so forward_offsets has to hold
    // three entries. The cast keeps the bit pattern, which turns 0xFFFFFFF0 into -16.
    int32_t offsets[3];
    std::transform(t.forward_offsets.begin(), t.forward_offsets.end(), offsets,
                   [](uint32_t v) { return static_cast<int32_t>(v); });
    // Per-site arrays come first, closed by their count; the rest applies to the whole table and
    // is sent even when there are no sites. The three queue arrays carry no count, so their length
    // is an agreement with the receiver.
    k.gpu_ws_set_aspect_cone(pcs.data(), expected.data(), thresholds.data(), object.data(), x.data(), z.data(),
                             y.data(), guards.data(), count_of(pcs.size()), t.forward_addr, offsets,
                             static_cast<int32_t>(t.object_type_offset), static_cast<int32_t>(t.hysteresis_pixels),
                             t.queue_reserve, t.queue_count_addrs.data(), t.queue_capacities.data(),
                             t.queue_type_masks.data());
}

void handoff_screen_x(const GameConfig &c, const WidescreenSinks &k)
{
    k.gpu_ws_set_auto_hooks(c.auto_screen_x ? 1 : 0, c.auto_backdrop ? 1 : 0);
    k.gpu_ws_set_cull_screen_x_sites(c.screen_x_sites.data(), count_of(c.screen_x_sites.size()));
    // With both lists empty no call is made, and the receiver keeps whatever it held. If one list
    // is filled, both are sent, the other with count 0. The backdrop sites below follow the same
    // rule for their single list.
    if (!c.screen_w_imms.empty() || !c.screen_h_imms.empty())
        k.gpu_ws_set_cull_imms(c.screen_w_imms.data(), count_of(c.screen_w_imms.size()), c.screen_h_imms.data(),
                               count_of(c.screen_h_imms.size()));
    if (!c.backdrop_x_sites.empty())
        k.psx_ws_set_backdrop_sites(c.backdrop_x_sites.data(), count_of(c.backdrop_x_sites.size()));
}

void handoff_draw_distance_clamps(const GameConfig &c, const HandoffSinks &k)
{
    std::vector<PSXDrawDistanceClampSite> records;
    records.reserve(c.draw_distance_clamps.size());
    // The braces fill the record by position, so address, expected, reg, max must match the member
    // order of PSXDrawDistanceClampSite.
    for (const VelmorantV4::DrawDistanceClampSite &site : c.draw_distance_clamps)
        records.push_back({site.address, site.expected, site.reg, site.max});
    k.psx_draw_distance_set_clamp_sites(records.data(), static_cast<int>(records.size()));
}

void handoff_mod_immediates(const GameConfig &c, const HandoffSinks &k)
{
    std::vector<PSXModImmediateSite> records;
    records.reserve(c.mod_immediate_sites.size());
    for (const VelmorantV4::ModImmediateSite &site : c.mod_immediate_sites) {
        // Value-initialised so that the entries of values beyond value_count are 0 rather than
        // indeterminate.
        PSXModImmediateSite r{};
        r.address = site.address;
        r.expected = site.expected;
        r.group = site.group;
        // Caps the copy on the next line at 15 values: a site with 20 passes on its first 15, one
        // with 3 passes on 3. The count must be set before the copy, which uses it as its length.
        r.value_count = static_cast<uint32_t>(std::min<size_t>(site.values.size(), 15));
        std::copy_n(site.values.begin(), r.value_count, r.values);
        records.push_back(r);
    }
    k.psx_mod_immediate_set_sites(records.data(), static_cast<int>(records.size()));
}

} // namespace

const WidescreenSinks &widescreen_sinks_live()
{
    // Filled by position, so this order must equal the member order of WidescreenSinks. Many
    // entries share a signature, and swapping two of those would still compile. The table is built
    // once and each call returns the same object.
    static const WidescreenSinks sinks = {
        gpu_ws_set_auto_ui_squash,
        gpu_ws_set_auto_ui_in_place,
        gpu_ws_set_auto_ui_proportional,
        gpu_ws_set_full_2d,
        gpu_ws_set_gte_game_mode,
        gpu_ws_set_precise_nclip,
        gpu_ws_set_gameplay_state_gate,
        gpu_ws_set_nw_hud_corners,
        gpu_ws_set_nw_left_hud_packet_range,
        gpu_ws_set_nw_backdrop,
        gpu_ws_set_nw_flat_backdrop,
        gpu_ws_set_nw_phase_backdrop,
        gpu_ws_set_nw_textured_edges,
        gl_renderer_set_wide_fast,
        gpu_ws_set_signed_x_bound_sites,
        gpu_ws_set_clear_reveal,
        gpu_ws_set_cull_guard_pixels,
        gpu_ws_set_activation_guard_pixels,
        gpu_ws_set_explicit_cull_sites,
        gpu_ws_set_slti_lower_cull_sites,
        gpu_ws_set_bias_lower_cull_sites,
        gpu_ws_set_negsub_cull_sites,
        gpu_ws_set_vxrange_cull_sites,
        gpu_ws_set_depth_cull_sites,
        gpu_ws_set_plane_nx_sites,
        gpu_ws_set_xclip_load_sites,
        gpu_ws_set_branch_cull_sites,
        gpu_ws_set_clip_edge_x_load_sites,
        gpu_ws_set_cull_keep_sites,
        gpu_ws_set_sxy_cull_sites,
        gpu_ws_set_packed_x_sites,
        gpu_ws_set_masked_reject_sites,
        gpu_ws_set_cull_scale_sites,
        gpu_ws_set_angle_sites,
        gpu_ws_set_aspect_cone,
        gte_ws_configure_dome_sites,
        gpu_ws_set_auto_hooks,
        gpu_ws_set_cull_screen_x_sites,
        gpu_ws_set_cull_imms,
        psx_ws_set_backdrop_sites,
        gpu_ws_bg2d_configure,
        gpu_ws_bg2d_set_sites,
        gpu_ws_set_sprite_tag_funcs,
    };
    return sinks;
}

// The config is only read. Most steps need just the widescreen table k; the clamp and immediate
// steps take the whole of sinks because their receivers sit outside it.
void widescreen_handoff(const GameConfig &config, const HandoffSinks &sinks)
{
    const WidescreenSinks &k = sinks.ws;
    handoff_switches(config, k);
    handoff_signed_bounds(config, k);
    handoff_guards(config, k);
    handoff_address_lists(config, k);
    handoff_keep_sites(config, k);
    handoff_sxy_sites(config, k);
    handoff_packed_and_masked(config, k);
    handoff_scale_and_angle(config, k);
    handoff_draw_distance_clamps(config, sinks);
    handoff_mod_immediates(config, sinks);
    handoff_aspect_cone(config, k);
    k.gte_ws_configure_dome_sites(config.dome_call_sites.data(), count_of(config.dome_call_sites.size()));
    handoff_screen_x(config, k);
    const VelmorantV4::WidescreenBg2d &b = config.bg2d;
    k.gpu_ws_bg2d_configure(b.layer_base, b.ring_base, b.map_size_addr, b.layer_stride_addr, b.ring_cols,
                            b.layer_count, b.layer_struct_stride, b.packet_cap);
    // The position in this array tells the receiver which kind a site is, so entries may not be
    // reordered.
    const uint32_t bg2d_sites[] = {b.count_site,        b.startcol_site, b.startx_site, b.stream_left_site,
                                   b.stream_right_site, b.bufbase_site,  b.cap_site};
    // Seven entries against WS_BG2D_SITE_KINDS - 1, with init_func passed separately. A changed
    // number of kinds stops the build here; a wrong order does not.
    static_assert(sizeof bg2d_sites / sizeof bg2d_sites[0] == WS_BG2D_SITE_KINDS - 1, "one site per kind");
    k.gpu_ws_bg2d_set_sites(bg2d_sites, b.init_func);
    k.gpu_ws_set_sprite_tag_funcs(config.sprite_tag_funcs.data(), count_of(config.sprite_tag_funcs.size()));
}
