// Whether interpreted guest code has anything to ask the layer: a mode is
// set and some site is configured or an automatic hook is on. The
// interpreter reads it when it starts interpreting, so that plain runs skip
// the per-instruction questions.
#include "ws_internal.h"
#include "ws_predicates.h"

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
            s.angle_count | s.cone.site_count) != 0;
}
