// Change bits between two live video settings records.
#include "host_video_settings.h"

namespace {

// Both the live and the backend restart comparison ask this, so a resolution change means the same
// two fields in each.
bool resolution_differs(const PsxHostVideoSettings &a, const PsxHostVideoSettings &b)
{
    return a.internal_resolution != b.internal_resolution || a.supersample_milli != b.supersample_milli;
}

} // namespace

// Differences add up: fullscreen 0 to 1 with vsync 0 to 1 gives 0x101. A result of 0 does not mean
// equal records, since renderer, window scale and thread changes are not reported here.
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings *current, const PsxHostVideoSettings *requested)
{
    if (!current || !requested)
        return 0;
    uint32_t bits = 0;
    if (current->fullscreen != requested->fullscreen)
        bits |= PSX_VIDEO_LIVE_FULLSCREEN;
    if (current->frame_generation != requested->frame_generation)
        bits |= PSX_VIDEO_LIVE_FRAME_GENERATION;
    if (resolution_differs(*current, *requested))
        bits |= PSX_VIDEO_LIVE_RESOLUTION;
    if (current->vsync != requested->vsync)
        bits |= PSX_VIDEO_LIVE_VSYNC;
    return bits;
}

// Only inequality counts, so swapping a and b gives the same bits. A resolution change alone gives
// 0.
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings *a, const PsxHostVideoSettings *b)
{
    if (!a || !b)
        return 0;
    uint32_t bits = 0;
    if (a->renderer != b->renderer)
        bits |= PSX_VIDEO_RESTART_RENDERER;
    if (a->window_scale != b->window_scale)
        bits |= PSX_VIDEO_RESTART_WINDOW;
    if (a->render_thread != b->render_thread || a->present_thread != b->present_thread)
        bits |= PSX_VIDEO_RESTART_THREADS;
    return bits;
}

uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings *current,
                                             const PsxHostVideoSettings *requested, int ignore_resolution)
{
    if (!current || !requested)
        return 0;
    uint32_t bits = psx_host_video_restart_bits(current, requested);
    // A window scale change may have set this bit already; the OR leaves one window restart for
    // both causes.
    if (!ignore_resolution && resolution_differs(*current, *requested))
        bits |= PSX_VIDEO_RESTART_WINDOW;
    return bits;
}
