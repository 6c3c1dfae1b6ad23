/*
 * The live video settings and what a change between two of them needs: bits
 * the running session can apply live, and bits that need a restart of the
 * renderer or the window.
 */
#ifndef PSX_HOST_VIDEO_SETTINGS_H
#define PSX_HOST_VIDEO_SETTINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxHostVideoSettings {
    int32_t fullscreen; /* 0 windowed, 1 borderless, 2 exclusive */
    int32_t frame_generation;
    int32_t renderer;
    int32_t internal_resolution; /* -2: follow the display */
    int32_t window_scale;
    int32_t render_thread;
    int32_t present_thread;
    int32_t supersample_milli; /* thousandths, 1000..4000 */
    int32_t vsync;
} PsxHostVideoSettings;

/* Live changes. */
#define PSX_VIDEO_LIVE_FULLSCREEN 0x001u
#define PSX_VIDEO_LIVE_FRAME_GENERATION 0x040u
#define PSX_VIDEO_LIVE_RESOLUTION 0x080u /* internal resolution or supersampling */
#define PSX_VIDEO_LIVE_VSYNC 0x100u

/* Restarts. */
#define PSX_VIDEO_RESTART_RENDERER 0x1u
#define PSX_VIDEO_RESTART_WINDOW 0x2u
#define PSX_VIDEO_RESTART_THREADS 0x4u /* render thread or present thread */

/* Each gives 0 when either record is null. */
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings *current, const PsxHostVideoSettings *requested);
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings *a, const PsxHostVideoSettings *b);
/* As psx_host_video_restart_bits, and a changed internal resolution or
 * supersampling needs the window restart too unless ignore_resolution is set. */
uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings *current,
                                             const PsxHostVideoSettings *requested, int ignore_resolution);

#ifdef __cplusplus
}
#endif

#endif /* PSX_HOST_VIDEO_SETTINGS_H */
