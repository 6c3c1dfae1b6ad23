// The inert Vulkan renderer: fixed answers, no state.
#include "vk_backend.h"

#include <cstring>

extern "C" {

// Answers the renderer calls with null, 0 or no action, and keeps nothing between calls, so no
// order of calls matters.
const GrBackend *vk_backend_get(void)
{
    return nullptr;
}

int vk_renderer_init_context(SDL_Window *)
{
    return 0;
}

void vk_renderer_shutdown(void) {}

int vk_renderer_present_vram(int, int, int, int, int, int)
{
    return 0;
}

int vk_renderer_present_wide(int, int, int, int)
{
    return 0;
}

void vk_renderer_present_cpu(const uint32_t *, int, int, int, int) {}

void vk_renderer_present_blank(void) {}

void vk_renderer_sync_cpu(void) {}

void vk_renderer_restage_vram_after_savestate(void) {}

void vk_renderer_set_present_mode(int) {}

void vk_renderer_set_display_aspect(int, int) {}

int vk_perf_json(char *buf, int size, int)
{
    static const char kNoFrames[] = "[]";
    // sizeof counts the terminator, so kLength is 2 and size must be at least 3; with size 2 the
    // buffer stays untouched and the result is 0.
    constexpr int kLength = sizeof kNoFrames - 1;
    if (!buf || size < kLength + 1)
        return 0;
    std::memcpy(buf, kNoFrames, sizeof kNoFrames);
    return kLength;
}
}
