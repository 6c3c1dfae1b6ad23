// Internal resolution, supersampling and the host look: the text forms of
// internal-resolution and supersampling values, the rule that turns a
// request into the renderer's integer scale, the session's resolution and
// look from the title, the enhancement requests and the environment, and
// the live changes of both.
//
// An internal-resolution value: 0 no request, 1 native, -101..-132 fixed
// scales 1x..32x, 2..8640 a target line count, -1 match the display's
// pixel height, -2 automatic (match the display, dynamic resolution on).
#pragma once
#include <stdint.h>
#include <string>

struct SDL_Window;

struct PsxIrPreset {
    const char *name;  // what the parsers accept (lower case)
    const char *label; // what menus and logs show
    int32_t value;
};
constexpr int kPsxIrPresetCount = 41;
extern const PsxIrPreset k_psx_ir_presets[kPsxIrPresetCount];

// A session value the other modules read.
extern bool g_video_mod_supersample_chosen; // an enhancement request named a supersampling factor

extern "C" {
// 1 with the value in out, or 0 (out untouched).
int psx_ir_parse(const char *text, int *out);
// The label of a table value, or null for any other value.
const char *psx_ir_label_for(int value);
// Supersampling text ("1.5x", "2") in thousandths 1000..4000, or 0.
int psx_ss_parse_milli(const char *text);
// The integer render scale for a request (see the rule in the source).
int psx_host_enh_render_scale(int request, int reference_lines, int display_px_h, int max_scale, int ss_milli,
                              int match_max_lines, int title_scale, int mod_ss_chosen);

void psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float *strength);
}

// The request every reader uses: the environment override, else the mods'
// request, else the session value.
int effective_internal_resolution();
// The display's pixel height capped by the match-display cap.
int match_display_px_h(SDL_Window *window);
// The supersampling in force for the window's display.
int display_supersample(SDL_Window *window);
// The largest scale of the chosen renderer: 32 with OpenGL, 4 otherwise.
int internal_resolution_max_scale();

void session_internal_resolution();
void apply_internal_resolution(int display_px_h);
// 1 when the renderer took the new scale live, else 0 (a relaunch is due).
int video_resolution_apply_live(int value, int dynres, int ss_milli);
int host_resolution_apply_live();

void session_host_look();
void host_look_apply_live();

// Start-up, once the session's resolution is set and the environment laid
// over it (the video record's override): the scale for the primary display
// within the renderer's maximum, and the host look.
void startup_internal_resolution();
// Start-up, once the window exists and before the OpenGL renderer starts:
// the scale again for the window's own display when it depends on the
// display; then the scale goes to the renderer.
void startup_window_resolution(SDL_Window *window);
