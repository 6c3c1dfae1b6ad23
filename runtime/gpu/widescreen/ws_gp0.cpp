// The widescreen layer's answers to the GP0 decode (gp0_hooks.h): the
// native-wide target and geometry, and the packet tags. The vertex and primitive transforms are
// still the identity of the default table.
#include "widescreen.h"
#include "ws_tags.h"

#include "gpu/gp0_hooks.h"

namespace {

// Widescreen off leaves the renderer's wide target alone, so the decode
// sends exactly what it sends without the layer.
void sync_after_draw_area()
{
    if (ws_mode() != 0)
        ws_nw_sync_target();
}

int local_viewport(int *x, int *w)
{
    return ws_local_viewport_layout(x, w, nullptr, nullptr);
}

Gp0WsHooks layer_table()
{
    Gp0WsHooks t = *gp0_ws_hooks_default();
    t.sync_target = sync_after_draw_area;
    t.configured_offset = ws_nw_configured_offset;
    t.local_viewport = local_viewport;
    t.prim_is_tagged = psx_ws_prim_is_tagged;
    return t;
}

const Gp0WsHooks kLayer = layer_table();

} // namespace

extern "C" const Gp0WsHooks *gpu_ws_gp0_hooks(void)
{
    return &kLayer;
}
