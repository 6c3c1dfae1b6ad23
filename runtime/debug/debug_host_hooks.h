// What the debug server's commands ask of the host above it: host input
// events, the netplay session's save-state requests, the host debug toggle
// keys, the in-game menu host, the presented display aspect, the audio
// output's figures, the movie-skip settings and the audio sink of turbo
// loads. Start-up fills the table; until then every entry answers as an
// absent service would (nothing queued, no session, no menu host, no aspect
// taken, no audio device, no movie skip, no sink).
#pragma once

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
} DebugHostHooks;

extern DebugHostHooks g_debug_host;

// Takes over the non-null entries of hooks over the defaults; null restores
// the defaults.
void debug_host_hooks_install(const DebugHostHooks *hooks);
}
