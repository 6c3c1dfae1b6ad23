// The layer's presentation state held across a render pass (see
// widescreen.h): a copy of the tag tables and of the parts of the layer's
// state that drawing changes.
#include "widescreen.h"
#include "ws_internal.h"

#include <cstring>
#include <memory>
#include <new>

// Copies the drawing-dependent state of g_ws and the tag tables into a heap object and writes it
// back later. The tag buffer is sized once at creation and freed with the object, and a save has
// to come before the restore that relies on it.
struct WsPresentation {
    WsUiItem ui_items[kWsUiItems];
    uint32_t ui_prepass_count, ui_prepass_node_count;
    uint16_t ui_prepass_rank;
    int32_t auto_ui_dense, shared_ui_copy;
    WsScene scene;
    WsBdx bdx;
    std::unique_ptr<uint8_t[]> tags; // ws_tags_bytes()
};

extern "C" {

WsPresentation *ws_presentation_new(void)
{
    auto *p = new (std::nothrow) WsPresentation{};
    if (p)
        p->tags.reset(new (std::nothrow) uint8_t[ws_tags_bytes()]);
    // Without its tag buffer the object is useless to save and restore, so it is deleted and the
    // caller gets null, as when the first allocation fails.
    if (p && !p->tags) {
        delete p;
        return nullptr;
    }
    return p;
}

void ws_presentation_save(WsPresentation *p)
{
    std::memcpy(p->ui_items, g_ws.ui_items, sizeof p->ui_items);
    p->ui_prepass_count = g_ws.ui_prepass_count;
    p->ui_prepass_node_count = g_ws.ui_prepass_node_count;
    p->ui_prepass_rank = g_ws.ui_prepass_rank;
    p->auto_ui_dense = g_ws.auto_ui_dense;
    p->shared_ui_copy = g_ws.shared_ui_copy;
    p->scene = g_ws.scene;
    p->bdx = g_ws.bdx;
    ws_tags_save(p->tags.get());
}

void ws_presentation_restore(const WsPresentation *p, int history_only)
{
    g_ws.scene = p->scene;
    g_ws.bdx = p->bdx;
    // With history_only set, just the scene and bdx state go back; the current elements, counts
    // and tags stay as drawing left them.
    if (history_only)
        return;
    std::memcpy(g_ws.ui_items, p->ui_items, sizeof p->ui_items);
    g_ws.ui_prepass_count = p->ui_prepass_count;
    g_ws.ui_prepass_node_count = p->ui_prepass_node_count;
    g_ws.ui_prepass_rank = p->ui_prepass_rank;
    g_ws.auto_ui_dense = p->auto_ui_dense;
    g_ws.shared_ui_copy = p->shared_ui_copy;
    ws_tags_restore(p->tags.get());
}
}
