// What the debug server's commands ask of the host above it: host input
// events, the netplay session's save-state requests, the host debug toggle
// keys, the in-game menu host, the presented display aspect, the audio
// output's figures, the movie-skip settings, the audio sink of turbo loads,
// the live video settings with the window and the scanlines, and dynamic
// resolution. Start-up fills the table; until then every entry answers as
// an absent service would (nothing queued, no session, no menu host, no
// aspect taken, no audio device, no movie skip, no sink, zeroed video
// settings that nothing applies, no window, dynamic resolution off).
#pragma once

#include "core/base/host_video_settings.h"

#include <stdint.h>

extern "C" {
// The netplay session as "netplay_status" reports it.
typedef struct DebugNetplayStatus {
    int active, host, rollback;
    char architecture[32];
    int max_players, players;
    uint32_t tick;
    uint32_t resolved_through;
    char stall[64];
    int remote_lead;
    int desync;
    uint32_t desync_tick, local_hash, remote_hash;
} DebugNetplayStatus;

typedef struct DebugHostHooks {
    // ---- Host input events: 1 when queued ----
    int (*push_host_key)(const char *name, int down, uint16_t mod);
    int (*push_host_button)(const char *name, int down);
    int (*push_host_mouse)(float x, float y, int wheel);

    // ---- Netplay (this build has no session) ----
    int (*netplay_is_host)(void);
    int (*netplay_request_save)(int slot);
    int (*netplay_request_load)(int slot);
    // Fills the session's state (the record comes zeroed).
    void (*netplay_status)(DebugNetplayStatus *out);

    // ---- Host debug tools and the menu host ----
    // Toggles debug tool key; its state text into state (size bytes); the
    // result.
    int (*debug_toggle_key)(int key, char *state, int size);
    // The menu host's state as JSON members without braces; the length.
    int (*menu_host_json)(char *buf, int size);

    // ---- The presented display aspect ----
    // psx_debug_display_aspect: 1 when num:den (or, adaptive, its widest
    // limit) was taken, 0 when refused.
    int (*display_aspect)(uint32_t num, uint32_t den, int adaptive);
    // psx_ws_set_native_wide and psx_ws_get_native_wide: native-wide
    // rendering preferred over the X-squash for a wide aspect (absent: off,
    // and setting it does nothing).
    void (*ws_set_native_wide)(int on);
    int (*ws_get_native_wide)(void);

    // ---- Audio output, movie skip and turbo loads ----
    // psx_audio_out_stats: 1 while the output has something to report; the
    // pointers keep what the caller preset when it has nothing.
    int (*audio_out_stats)(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflow_drops,
                           double *correction, int *legacy, int *host_rate);
    // The movie-skip settings and the active configuration file (null: none).
    void (*fmv_config)(int *auto_skip, int *skip_total_table, int *skip_movie_id, int *skip_no_xa_hold,
                       const char **config_path);
    // The switch that discards audio during turbo loads, whether it discards
    // now and the audio frames discarded so far.
    int (*turbo_audio_sink_enabled)(void);
    void (*turbo_audio_sink_set)(int on);
    int (*turbo_audio_sink_active)(void);
    uint64_t (*turbo_audio_sink_frames)(void);

    // ---- Live video settings, the window and the scanlines ----
    // psx_video_current, psx_video_apply_live (the restart bits),
    // psx_video_resolution_applied and psx_video_resolution_info.
    void (*video_current)(PsxHostVideoSettings *out);
    unsigned (*video_apply_live)(const PsxHostVideoSettings *want);
    void (*video_resolution_applied)(int *ir, int *ss, int *live_capable, int *restart_pending);
    void (*video_resolution_info)(int *ir_request, int *reference_lines, int *requested_scale, int *hidpi_window,
                                  int *window_w, int *window_h, int *drawable_w, int *drawable_h);
    // psx_debug_window_size: 1 when the window took the size.
    int (*window_size)(int w, int h);
    // psx_video_get_scanlines (the switch; the strength 0..1 through the
    // pointer) and psx_video_set_scanlines.
    int (*get_scanlines)(float *strength);
    void (*set_scanlines)(int on, float strength);

    // ---- Dynamic resolution ----
    // psx_dynres_summary, psx_dynres_status_json (JSON members without
    // braces; the length) and psx_dynres_force (negative while it is off).
    void (*dynres_summary)(int *enabled, int *level, int *floor, int *ceiling);
    int (*dynres_status_json)(char *buf, int size);
    int (*dynres_force)(int level);
} DebugHostHooks;

extern DebugHostHooks g_debug_host;

// Takes over the non-null entries of hooks over the defaults; null restores
// the defaults.
void debug_host_hooks_install(const DebugHostHooks *hooks);
}
