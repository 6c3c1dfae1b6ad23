// The Vulkan renderer's entry points. This build has no Vulkan renderer:
// each entry point does nothing or reports failure, so that start-up,
// shutdown, presentation, the video settings, state loads and the debug
// server call them unconditionally and fall back to another renderer.
#pragma once
#include "gpu/gr_backend.h"

#include <stdint.h>

struct SDL_Window;

extern "C" {
// No Vulkan backend table: always null.
const GrBackend *vk_backend_get(void);

// 0: no context was created.
int vk_renderer_init_context(SDL_Window *window);
void vk_renderer_shutdown(void);
// The display rectangle of VRAM with the filter and 4:3 flags; 0: nothing
// presented.
int vk_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3);
// A native-widescreen surface by its base column and lines; 0: nothing
// presented.
int vk_renderer_present_wide(int base_x, int y, int h, int smooth);
// A CPU image of width x height pixels, of which crop_w columns are shown.
void vk_renderer_present_cpu(const uint32_t *argb, int width, int height, int crop_w, int force_4_3);
void vk_renderer_present_blank(void);
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);
void vk_renderer_set_present_mode(int swap_interval);
void vk_renderer_set_display_aspect(int num, int den);
// Writes "[]" (no frames) when size leaves room for it and returns its
// length; 0 and nothing written otherwise.
int vk_perf_json(char *buf, int size, int frames);
}
