/*
 * Builds a table of widescreen receivers that turn their arguments into one line of text and add
 * it to a shared log, so that a test can compare a whole hand-off with a list of strings. Arrays
 * are read while the receiver runs and only their text is kept, so the caller's arrays need not
 * outlive the call. Every table built here writes to the same log, which grows until someone
 * clears it; a test therefore clears it before the hand-off it wants to see.
 */
#include "widescreen_sinks_recorder.h"

#include "gpu/widescreen/ws_bg2d.h"

#include <fmt/format.h>

namespace {

// The argument types are part of the format's type, which lets fmt compare the braces with the
// arguments while compiling, where the language mode allows it.
template <typename... A>
void note(fmt::format_string<A...> f, A &&...args)
{
    widescreen_calls().push_back(fmt::format(f, std::forward<A>(args)...));
}

// Prints entries in upper-case hex without a prefix: {0x140, 0x141} becomes "[140,141]". Signed
// values go through uint32_t, so -1 would read FFFFFFFF. With n of 0 the result is "[]" and v is
// never read.
template <typename T>
std::string list(const T *v, int n)
{
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += fmt::format("{}{:X}", i ? "," : "", static_cast<uint32_t>(v[i]));
    return s + "]";
}

} // namespace

std::vector<std::string> &widescreen_calls()
{
    // Built on the first call, so it is ready whatever the order in which other globals are set
    // up. Callers get the log itself, not a copy, and can clear it.
    static std::vector<std::string> calls;
    return calls;
}

WidescreenSinks recording_widescreen_sinks()
{
    // The table starts out value-initialised, so a receiver not filled in below is not left with a
    // stray value. The lambdas capture nothing; the shared log is their only state.
    WidescreenSinks k{};
    k.gpu_ws_set_auto_ui_squash = [](int on) { note("auto_ui_squash {}", on); };
    k.gpu_ws_set_auto_ui_in_place = [](int on) { note("auto_ui_in_place {}", on); };
    k.gpu_ws_set_auto_ui_proportional = [](int on) { note("auto_ui_proportional {}", on); };
    k.gpu_ws_set_full_2d = [](int on) { note("full_2d {}", on); };
    k.gpu_ws_set_gte_game_mode = [](int on) { note("gte_game_mode {}", on); };
    k.gpu_ws_set_precise_nclip = [](int on) { note("precise_nclip {}", on); };
    k.gpu_ws_set_gameplay_state_gate = [](uint32_t a, const uint32_t *v, int n) {
        note("gameplay_gate {:X} {}", a, list(v, n));
    };
    k.gpu_ws_set_nw_hud_corners = [](int on) { note("nw_hud_corners {}", on); };
    k.gpu_ws_set_nw_left_hud_packet_range = [](uint32_t lo, uint32_t hi) { note("nw_left_hud {:X} {:X}", lo, hi); };
    k.gpu_ws_set_nw_backdrop = [](int on) { note("nw_backdrop {}", on); };
    k.gpu_ws_set_nw_flat_backdrop = [](int on) { note("nw_flat_backdrop {}", on); };
    k.gpu_ws_set_nw_phase_backdrop = [](int on) { note("nw_phase_backdrop {}", on); };
    k.gpu_ws_set_nw_textured_edges = [](int on, int pct) { note("nw_textured_edges {} {}", on, pct); };
    // This receiver also returns a value; it answers with the requested one, as if the switch had
    // been accepted.
    k.gl_renderer_set_wide_fast = [](int on) {
        note("wide_fast {}", on);
        return on;
    };
    // Parallel arrays under one count: entry i of both belongs to the same site. The other
    // receivers with several arrays and a single n work the same way.
    k.gpu_ws_set_signed_x_bound_sites = [](const uint32_t *p, const uint32_t *e, int n) {
        note("signed_x_bound {} {}", list(p, n), list(e, n));
    };
    k.gpu_ws_set_clear_reveal = [](int on) { note("clear_reveal {}", on); };
    k.gpu_ws_set_cull_guard_pixels = [](int p) { note("guard_pixels {}", p); };
    k.gpu_ws_set_activation_guard_pixels = [](int p) { note("activation_guard_pixels {}", p); };
    // Three independent lists, each with its own count, so their lengths may differ.
    k.gpu_ws_set_explicit_cull_sites = [](const uint32_t *b, int bn, const uint32_t *s, int sn, const uint32_t *r,
                                          int rn) { note("explicit {} {} {}", list(b, bn), list(s, sn), list(r, rn)); };
    k.gpu_ws_set_slti_lower_cull_sites = [](const uint32_t *p, int n) { note("slti_lower {}", list(p, n)); };
    k.gpu_ws_set_bias_lower_cull_sites = [](const uint32_t *p, int n) { note("bias_lower {}", list(p, n)); };
    k.gpu_ws_set_negsub_cull_sites = [](const uint32_t *p, int n) { note("negsub {}", list(p, n)); };
    k.gpu_ws_set_vxrange_cull_sites = [](const uint32_t *p, int n) { note("vxrange {}", list(p, n)); };
    k.gpu_ws_set_depth_cull_sites = [](const uint32_t *p, int n) { note("depth {}", list(p, n)); };
    k.gpu_ws_set_plane_nx_sites = [](const uint32_t *p, int n) { note("plane_nx {}", list(p, n)); };
    k.gpu_ws_set_xclip_load_sites = [](const uint32_t *p, int n) { note("xclip_load {}", list(p, n)); };
    k.gpu_ws_set_branch_cull_sites = [](const uint32_t *a, int an, const uint32_t *b, int bn, const uint32_t *c,
                                        int cn) { note("branch {} {} {}", list(a, an), list(b, bn), list(c, cn)); };
    // The width is printed in hex, unlike most plain numbers here: 256 reads 100.
    k.gpu_ws_set_clip_edge_x_load_sites = [](const uint32_t *p, int n, int w) {
        note("clip_edge {} {:X}", list(p, n), w);
    };
    k.gpu_ws_set_cull_keep_sites = [](const uint32_t *p, const uint32_t *e, const uint32_t *r, int n) {
        note("keep {} {} {}", list(p, n), list(e, n), list(r, n));
    };
    // n counts records, not entries. Three of the arrays hold four slots per record, so record i
    // begins at 4 * i and 4 * n entries are read from them; the other three hold one per record.
    k.gpu_ws_set_sxy_cull_sites = [](const uint32_t *k, const uint32_t *f, const uint32_t *fe, const uint32_t *v,
                                     const uint32_t *c, const uint32_t *ce, int n) {
        note("sxy {} {} {} {} {} {}", list(k, n), list(f, 4 * n), list(fe, 4 * n), list(v, 4 * n), list(c, n),
             list(ce, n));
    };
    k.gpu_ws_set_packed_x_sites = [](const uint32_t *p, const uint32_t *e, int n) {
        note("packed_x {} {}", list(p, n), list(e, n));
    };
    k.gpu_ws_set_masked_reject_sites = [](const uint32_t *p, const uint32_t *e, const uint32_t *m, int n) {
        note("masked_reject {} {} {}", list(p, n), list(e, n), list(m, n));
    };
    // The last array is signed but still prints in hex, so 160 reads A0.
    k.gpu_ws_set_cull_scale_sites = [](const uint32_t *p, const uint32_t *e, const uint32_t *o, const int32_t *h,
                                       int n) { note("scale {} {} {} {}", list(p, n), list(e, n), list(o, n), list(h, n)); };
    k.gpu_ws_set_angle_sites = [](const uint32_t *p, const uint32_t *e, int n) {
        note("angle {} {}", list(p, n), list(e, n));
    };
    // The first eight arrays have n entries, one per site. The offsets and the three queue arrays
    // belong to the cone as a whole and have three entries whatever n is. The address fa is in
    // hex, while to, hy and re are in decimal.
    k.gpu_ws_set_aspect_cone = [](const uint32_t *p, const uint32_t *e, const int32_t *t, const uint32_t *o,
                                  const uint32_t *x, const uint32_t *z, const uint32_t *y, const uint32_t *g, int n,
                                  uint32_t fa, const int32_t *fo, int32_t to, int32_t hy, uint32_t re,
                                  const uint32_t *qa, const uint32_t *qc, const uint32_t *qm) {
        note("aspect_cone {} {} {} {} {} {} {} {} {:X} {} {:X} {} {} {} {} {}", list(p, n), list(e, n), list(t, n),
             list(o, n), list(x, n), list(z, n), list(y, n), list(g, n), fa, list(fo, 3), to, hy, re, list(qa, 3),
             list(qc, 3), list(qm, 3));
    };
    k.gte_ws_configure_dome_sites = [](const uint32_t *s, int n) { note("dome_sites {}", list(s, n)); };
    k.gpu_ws_set_auto_hooks = [](int c, int b) { note("auto_hooks {} {}", c, b); };
    k.gpu_ws_set_cull_screen_x_sites = [](const uint32_t *p, int n) { note("screen_x {}", list(p, n)); };
    k.gpu_ws_set_cull_imms = [](const uint32_t *w, int wn, const uint32_t *h, int hn) {
        note("imms {} {}", list(w, wn), list(h, hn));
    };
    k.psx_ws_set_backdrop_sites = [](const uint32_t *p, int n) { note("backdrop {}", list(p, n)); };
    // The first four values are printed in hex and the last four in decimal, so an expected line
    // mixes both: a stride of 96 stays 96.
    k.gpu_ws_bg2d_configure = [](uint32_t lb, uint32_t rb, uint32_t ms, uint32_t ls, uint32_t rc, uint32_t lc,
                                 uint32_t st, uint32_t cap) {
        note("bg2d {:X} {:X} {:X} {:X} {} {} {} {}", lb, rb, ms, ls, rc, lc, st, cap);
    };
    // The array comes without a count: both sides must agree on WS_BG2D_SITE_KINDS - 1 entries,
    // and a shorter array would be read past its end. The init function arrives separately, after
    // the sites.
    k.gpu_ws_bg2d_set_sites = [](const uint32_t *s, uint32_t init) {
        note("bg2d_sites {} {:X}", list(s, WS_BG2D_SITE_KINDS - 1), init);
    };
    k.gpu_ws_set_sprite_tag_funcs = [](const uint32_t *p, int n) { note("sprite_tag {}", list(p, n)); };
    return k;
}
