// The display and the widescreen layer as plugins reach them: the current
// display size, and the widescreen functions passed through unchanged,
// each answering what the widescreen layer answers.
#pragma once
#include <stdint.h>

extern "C" {
// Display width and visible height of the current display.
uint32_t psx_mod_display_width(void);
uint32_t psx_mod_display_height(void);

// Current horizontal widening margin in screen pixels.
int psx_mod_widescreen_x_margin(void);
// Configured extra columns per side.
int psx_mod_widescreen_view_x_margin(void);
// Sets or clears a manual view anchor.
int psx_mod_set_widescreen_view_anchor(int on, int anchor);
// Marks a GPU packet as HUD, anchors a HUD packet for edge placement (the
// projected form for a position that came from a projection), marks one as
// world geometry.
int psx_mod_tag_hud_primitive(uint32_t packet, int value);
int psx_mod_anchor_hud_primitive(uint32_t packet, int value);
int psx_mod_anchor_hud_primitive_projected(uint32_t packet, int value);
int psx_mod_tag_world_primitive(uint32_t packet, int value);
// Tracking of recent GTE screen positions, and whether the GTE produced
// this one recently.
int psx_mod_set_gte_sxy_tracking(int on);
int psx_mod_gte_sxy_recent(int x, int y);
// Full-screen and radial mask quads, feedback rectangles.
int psx_mod_tag_screen_mask_quad(uint32_t packet);
int psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float factor);
int psx_mod_tag_feedback_rect(uint32_t packet);
// Switches the adaptive backdrop preload.
void psx_mod_set_adaptive_backdrop_preload(int on);
}
