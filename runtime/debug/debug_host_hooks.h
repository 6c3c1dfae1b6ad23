// What the debug commands read and switch of the host, which sits above the
// debug server: the audio output's figures, the movie-skip settings and the
// audio sink of turbo loads. Start-up fills the table (psx_console_wire);
// until then every entry answers as an absent host would (no audio device,
// no movie skip, no sink).
#pragma once

#include <stdint.h>

extern "C" {
typedef struct DebugHostHooks {
    // psx_audio_out_stats: 1 while the output has something to report; the
    // pointers keep what the caller preset when it has nothing.
    int (*audio_out_stats)(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflow_drops,
                           double *correction, int *legacy, int *host_rate);
    // The movie-skip settings and the active configuration file (null: none).
    void (*fmv_config)(int *auto_skip, int *skip_total_table, int *skip_movie_id, int *skip_no_xa_hold,
                       const char **config_path);
    // The switch that discards audio during turbo loads: the switch, whether
    // it discards now and the audio frames discarded so far.
    int (*turbo_audio_sink_enabled)(void);
    void (*turbo_audio_sink_set)(int on);
    int (*turbo_audio_sink_active)(void);
    uint64_t (*turbo_audio_sink_frames)(void);
} DebugHostHooks;

extern DebugHostHooks g_debug_host;

// Puts every non-null entry of hooks into the table; null restores the
// answers of an absent host.
void debug_host_hooks_install(const DebugHostHooks *hooks);
}
