// Pass-throughs to the emulated GPU's display and widescreen layer.
#include "mod_display.h"

#include "gpu/gpu_display.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_predicates.h"
#include "gpu/widescreen/ws_tags.h"

namespace {

// Answers the two size queries from a display record fetched for each call, and hands every other
// call straight to the widescreen layer. Nothing is cached or checked here, so argument rules and
// results are those of the function called. The record is zeroed before the GPU layer fills it, so
// a field left unwritten reads as 0.
GpuDisplayInfo display()
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info;
}

} // namespace

extern "C" {

uint32_t psx_mod_display_width(void)
{
    return static_cast<uint32_t>(display().width);
}

uint32_t psx_mod_display_height(void)
{
    // Fetches its own record, so a width and a height read by two calls can belong to different
    // modes if the display changes in between.
    return static_cast<uint32_t>(display().height);
}

int psx_mod_widescreen_x_margin(void)
{
    return psx_ws_x_margin();
}

int psx_mod_widescreen_view_x_margin(void)
{
    return gpu_ws_configured_x_reveal();
}

int psx_mod_set_widescreen_view_anchor(int on, int anchor)
{
    return gpu_ws_set_manual_view_anchor(on, anchor);
}

int psx_mod_tag_hud_primitive(uint32_t packet, int value)
{
    return gpu_ws_tag_hud_primitive(packet, value);
}

int psx_mod_anchor_hud_primitive(uint32_t packet, int value)
{
    // Calls gpu_ws_tag_hud_prim, not the gpu_ws_tag_hud_primitive used for plain HUD tagging
    // above; the names differ only in their ending.
    return gpu_ws_tag_hud_prim(packet, value);
}

int psx_mod_anchor_hud_primitive_projected(uint32_t packet, int value)
{
    return gpu_ws_tag_hud_prim_projected(packet, value);
}

int psx_mod_tag_world_primitive(uint32_t packet, int value)
{
    return gpu_ws_tag_world_primitive(packet, value);
}

int psx_mod_set_gte_sxy_tracking(int on)
{
    return gpu_ws_set_gte_sxy_tracking(on);
}

int psx_mod_gte_sxy_recent(int x, int y)
{
    return gpu_ws_gte_sxy_recent(x, y);
}

int psx_mod_tag_screen_mask_quad(uint32_t packet)
{
    return gpu_ws_tag_screen_mask_quad(packet);
}

int psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float factor)
{
    return gpu_ws_tag_radial_screen_mask_quad(packet, factor);
}

int psx_mod_tag_feedback_rect(uint32_t packet)
{
    return gpu_ws_tag_feedback_rect(packet);
}

void psx_mod_set_adaptive_backdrop_preload(int on)
{
    gpu_ws_set_adaptive_backdrop_preload(on);
}
}
