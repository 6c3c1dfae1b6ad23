// The debug server's host services and the answers of an absent host.
#include "debug_host_hooks.h"

#include "core/base/hook_table.h"
#include "core/exec/host_hooks.h"
#include "gpu/gr_dispatch.h"
#include "mods/mod_runtime.h"

#include <cstdio>

namespace {

// The parameters stay unnamed because the event is dropped; 0 tells the caller that nothing was
// queued.
int no_key(const char *, int, uint16_t)
{
    return 0;
}
int no_button(const char *, int)
{
    return 0;
}
int no_mouse(float, float, int)
{
    return 0;
}
int no_session()
{
    return 0;
}
// Stands for both the save and the load request, since the two entries share a signature and the
// same refusal.
int no_request(int)
{
    return 0;
}

// Writes just the two texts and relies on the caller having zeroed the record; otherwise the
// counters and hashes would hold leftovers.
void no_netplay_status(DebugNetplayStatus *out)
{
    std::snprintf(out->architecture, sizeof out->architecture, "off");
    std::snprintf(out->stall, sizeof out->stall, "off");
}

int no_debug_tools(int, char *state, int size)
{
    // The text is optional: a null buffer or a size of 0 skips it, and the result is 0 either way.
    if (state && size > 0)
        std::snprintf(state, static_cast<size_t>(size), "unavailable (debug tools not built)");
    return 0;
}

// No in-game menu provider is attached: what the host itself knows.
int no_menu_host(char *buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    const int depth = psx_host_pause_depth();
    // snprintf returns the length the whole text needs, so with a small buffer the result can
    // exceed size - 1 and a caller must compare it with size.
    const int n = std::snprintf(buf, static_cast<size_t>(size),
                                "\"provider\":\"\",\"attached\":0,\"default_selection\":0,\"open\":0,\"paused\":%d,"
                                "\"pause_depth\":%d,\"ui_capture\":0,\"netplay\":%d,\"internal_resolution\":%d,"
                                "\"fullscreen\":0,\"render_thread\":0,\"frame_generation\":0,\"disc_count\":0,"
                                "\"disc_mounted\":0",
                                depth > 0 ? 1 : 0, depth, g_psx_host.netplay_active() ? 1 : 0, gr_scale());
    return n < 0 ? 0 : n;
}

int no_aspect(uint32_t, uint32_t, int)
{
    return 0;
}

int no_native_wide()
{
    return 0;
}

// Touches none of the outputs, so the caller must preset them before the call.
int no_audio_out(double *, double *, uint64_t *, uint64_t *, double *, int *, int *)
{
    return 0;
}

// Unlike the audio figures, all five outputs are written without a null check, so each pointer
// must be valid.
void no_fmv_config(int *auto_skip, int *skip_total_table, int *skip_movie_id, int *skip_no_xa_hold,
                   const char **config_path)
{
    *auto_skip = 0;
    *skip_total_table = 0;
    *skip_movie_id = 0;
    *skip_no_xa_hold = 0;
    *config_path = nullptr;
}

int no_sink()
{
    return 0;
}

// Serves both the native-wide and the audio sink switch; reading either back after setting it
// still gives 0.
void ignore_switch(int) {}

uint64_t no_frames()
{
    return 0;
}

void no_video(PsxHostVideoSettings *out)
{
    *out = PsxHostVideoSettings{};
}

// No restart bits, because nothing was applied.
unsigned no_video_change(const PsxHostVideoSettings *)
{
    return 0;
}

void no_resolution(int *ir, int *ss, int *live_capable, int *restart_pending)
{
    *ir = *ss = *live_capable = *restart_pending = 0;
}

void no_resolution_info(int *ir_request, int *reference_lines, int *requested_scale, int *hidpi_window,
                        int *window_w, int *window_h, int *drawable_w, int *drawable_h)
{
    *ir_request = *reference_lines = *requested_scale = *hidpi_window = 0;
    *window_w = *window_h = *drawable_w = *drawable_h = 0;
}

int no_window(int, int)
{
    return 0;
}

// The switch is the result; the strength is optional and a null pointer skips it.
int no_scanlines(float *strength)
{
    if (strength)
        *strength = 0.0f;
    return 0;
}

void ignore_scanlines(int, float) {}

void no_dynres(int *enabled, int *level, int *floor, int *ceiling)
{
    *enabled = *level = *floor = *ceiling = 0;
}

int no_dynres_status(char *buf, int size)
{
    // A size of 0 or less becomes 0, with which snprintf writes nothing and still returns the
    // needed length, here 11.
    const int n = std::snprintf(buf, size > 0 ? static_cast<size_t>(size) : 0, "\"enabled\":0");
    return n < 0 ? 0 : n;
}

// Negative means off, since 0 could pass for an accepted level.
int no_dynres_force(int)
{
    return -1;
}

// Fill each entry when the table grows: commands call through g_debug_host, and an entry left out
// here would be null there.
constexpr DebugHostHooks kAbsent = {
    .push_host_key = no_key,
    .push_host_button = no_button,
    .push_host_mouse = no_mouse,
    .netplay_is_host = no_session,
    .netplay_request_save = no_request,
    .netplay_request_load = no_request,
    .netplay_status = no_netplay_status,
    .debug_toggle_key = no_debug_tools,
    .menu_host_json = no_menu_host,
    .display_aspect = no_aspect,
    .ws_set_native_wide = ignore_switch,
    .ws_get_native_wide = no_native_wide,
    .audio_out_stats = no_audio_out,
    .fmv_config = no_fmv_config,
    .turbo_audio_sink_enabled = no_sink,
    .turbo_audio_sink_set = ignore_switch,
    .turbo_audio_sink_active = no_sink,
    .turbo_audio_sink_frames = no_frames,
    .video_current = no_video,
    .video_apply_live = no_video_change,
    .video_resolution_applied = no_resolution,
    .video_resolution_info = no_resolution_info,
    .window_size = no_window,
    .get_scanlines = no_scanlines,
    .set_scanlines = ignore_scanlines,
    .dynres_summary = no_dynres,
    .dynres_status_json = no_dynres_status,
    .dynres_force = no_dynres_force,
};

} // namespace

extern "C" {
// kAbsent is a constant expression, so the table is filled before any constructor of a global runs
// and can be called from the start.
DebugHostHooks g_debug_host = kAbsent;

// A host may fill in just part of the table; entries it leaves null get their kAbsent answer.
void debug_host_hooks_install(const DebugHostHooks *hooks)
{
    psx_hook_table_install(g_debug_host, kAbsent, hooks);
}
}
