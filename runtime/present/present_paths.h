// The present of one vblank: the GPU's display turned into exactly one
// presented frame by one of four roads (a blank frame while the display is
// off, a direct OpenGL present, the Vulkan presenter, or CPU composition
// handed to the OpenGL or the software presenter), the present ring the
// debug server reads, the display aspect that follows the window shape and
// the blanking of the first frames of a 24-bit movie. Main thread only.
#pragma once
#include "gpu/gpu_display.h"

#include <stdint.h>

extern "C" {
// One present, as the debug server reads it.
typedef struct PresentRingEntry {
    uint32_t frame; // low 32 bits of the presenter's vblank count
    uint16_t width;
    uint16_t rows;
    uint16_t present_width; // before scaling; wider than width when rendered wide
    uint16_t wide_offset;
    uint8_t kind; // 0 blank, 1 native43, 2 wide, 3 canonical
    uint8_t fallback; // a wide render failed and the frame fell back to canonical
    uint8_t ws_game_mode;
    uint8_t native43;
    int32_t frames_since_tag;
    uint16_t gte_verts;
    uint16_t ovh_prims;
    uint8_t backdrop;
} PresentRingEntry;

// Presents ever committed; the ring keeps the last 4,096.
uint64_t present_ring_total(void);
// Entry n (a running index) while the ring holds it: 1, else 0.
int present_ring_get(uint64_t n, PresentRingEntry *out);
}

// A blank frame was presented for the current display-off period.
extern bool s_disabled_frame_presented;
// The next vblank presents even a blank frame again (state loads, the end
// of the menu and pause loops).
extern bool s_force_present_after_load;

// Appends a ring entry (fallback 0) and returns it for correction later in
// the same vblank.
PresentRingEntry *present_ring_commit(int kind, int width, int rows, int present_width);

// The CPU composition buffer (ARGB words) and its capacity in pixels.
uint32_t *sdl_pixel_buf();
uint64_t sdl_pixel_buf_capacity();
// Grows the buffer to exactly count pixels when it is smaller; false (with a
// message, the old buffer kept) when memory runs out.
bool ensure_sdl_pixel_buf_capacity(uint64_t count);

// The 24-bit cutover: the first two staged frames of a movie that starts
// after a pause in decoding are shown black.
void depth24_cutover_tick(bool depth24);
// After a state load nothing is blanked, and a 24-bit display counts as a
// movie already playing rather than one that starts.
void depth24_cutover_after_state_load(bool depth24);
void depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, int width);

// The display aspect in force and the SDL logical width.
int present_aspect_num();
int present_aspect_den();
int present_logical_width();
// Sets the aspect in force (start-up's configured one); the logical width
// follows at the current video scale.
void present_set_display_aspect(int num, int den);
// The adaptive aspect from the window's shape (each vblank).
void present_display_aspect_vblank();

// The largest scale a composed frame has: buffers are sized for it.
constexpr int kMaxComposeScale = 4;

// The present of this vblank: exactly one road.
void present_display_frame();

// Clears the blank and forced-present flags and the cutover state.
void present_paths_session_reset();
// Starts another movie timeline epoch: the guest's time and streams
// jumped (a loaded state), so no movie frame follows the one before.
void present_paths_advance_fmv_epoch();
