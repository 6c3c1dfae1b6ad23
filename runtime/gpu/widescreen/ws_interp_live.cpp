// Whether interpreted guest code has anything to ask the layer: a mode is
// set and some site is configured or an automatic hook is on. The
// interpreter reads it when it starts interpreting, so that plain runs skip
// the per-instruction questions; and it lets the common instructions run
// without questions everywhere but at the configured sites' addresses.
#include "ws_internal.h"
#include "ws_bg2d.h"
#include "ws_predicates.h"

extern "C" {
uint32_t g_ws_interp_sites_gen = 1;
}

void ws_interp_sites_changed(void)
{
    ++g_ws_interp_sites_gen;
}

extern "C" int gpu_ws_interp_rewrites_live(void)
{
    const WsState &s = g_ws;
    if (s.mode == 0)
        return 0;
    if (s.auto_cull_on || s.auto_backdrop_on)
        return 1;
    for (const WsPcList &l : s.lists) {
        if (l.count)
            return 1;
    }
    return (s.local_viewport_width_count | s.backdrop_count | s.signed_x_bound_count | s.masked_reject_count |
            s.nclip_zero_count | s.nclip_count | s.packed_x_count | s.keep_count | s.sxy_count | s.scale_count |
            s.angle_count | s.cone.site_count | ws_bg2d_site_pcs(nullptr, 0)) != 0;
}

namespace {

// Appends pcs to out while room remains.
struct SitePcs {
    uint32_t *out;
    int cap, n;

    void add(uint32_t pc)
    {
        if (n < cap)
            out[n] = pc & kWsPhysicalMask;
        ++n;
    }
    void add_all(const uint32_t *pcs, int count)
    {
        for (int i = 0; i < count; ++i)
            add(pcs[i]);
    }
    template <typename Site> void add_sites(const Site *sites, int count)
    {
        for (int i = 0; i < count; ++i)
            add(sites[i].pc);
    }
};

} // namespace

extern "C" int gpu_ws_interp_site_pcs(uint32_t *out, int cap)
{
    const WsState &s = g_ws;
    SitePcs p{out, out ? cap : 0, 0};
    for (const WsPcList &l : s.lists)
        p.add_all(l.pcs, l.count);
    p.add_all(s.local_viewport_width_sites, s.local_viewport_width_count);
    p.add_all(s.backdrop_sites, s.backdrop_count);
    p.add_sites(s.signed_x_bound, s.signed_x_bound_count);
    p.add_sites(s.masked_reject, s.masked_reject_count);
    p.add_sites(s.nclip_zero, s.nclip_zero_count);
    p.add_sites(s.nclip, s.nclip_count);
    p.add_sites(s.packed_x, s.packed_x_count);
    p.add_sites(s.keep, s.keep_count);
    for (int i = 0; i < s.sxy_count; ++i)
        p.add_all(s.sxy[i].fold_pc, static_cast<int>(s.sxy[i].vertices));
    p.add_sites(s.scale, s.scale_count);
    p.add_sites(s.angle, s.angle_count);
    p.add_sites(s.cone.sites, s.cone.site_count);
    uint32_t bg2d[WS_BG2D_SITE_KINDS];
    p.add_all(bg2d, ws_bg2d_site_pcs(bg2d, WS_BG2D_SITE_KINDS));
    return p.n;
}
