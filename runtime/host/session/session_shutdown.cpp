// Session shutdown in its two fixed orders.
#include "session_shutdown.h"
#include "config/game_options.h"

#include "netplay_session.h"
#include "core/base/hook_table.h"

namespace {

void nothing() {}
void nothing_int(int) {}
int answer_no()
{
    return 0;
}
int answer_no_int(int)
{
    return 0;
}
uint32_t no_time()
{
    return 0;
}

constexpr SessionHooks kDefaults = {
    .local_mouse_clear = nothing,
    .close_player = nothing_int,
    .netplay_shutdown = nothing,
    .rewind_shutdown = nothing,
    .memcard_flush_all = nothing,
    .boot_mismatch_since_ms = no_time,
    .lobby_clear_ready = nothing,
    .lobby_clear_launch_pending = nothing,
    .clear_return_to_lobby = nothing,
    .overlay_autocompile_shutdown = nothing,
    .overlay_autocapture_shutdown = nothing,
    .overlay_capture_wait_pending = nothing,
    .overlay_capture_write_json = nothing,
    .audio_device_open = answer_no,
    .audio_stream_clear = nothing,
    .audio_device_close = nothing,
    .audio_ring_ready = answer_no,
    .audio_ring_release = nothing,
    .debug_server_shutdown = nothing,
    .vk_active = answer_no,
    .vk_shutdown = nothing,
    .gl_active = answer_no,
    .gl_render_thread_stop = nothing,
    .gl_shutdown = nothing,
    .menu_provider_attached = answer_no,
    .menu_provider_release = nothing,
    .destroy_window = nothing,
    .clear_netplay_presentation = nothing,
    .gl_set_cpu_auth_dual = nothing_int,
    .sw_set_faithful_authority = answer_no_int,
};

// The audio device goes before the ring it reads from: the device's thread
// stops with its stream.
void release_audio()
{
    const SessionHooks &h = g_session_hooks;
    if (h.audio_device_open()) {
        h.audio_stream_clear();
        h.audio_device_close();
    }
    if (h.audio_ring_ready())
        h.audio_ring_release();
}

// The render thread stops before the context goes; an attached menu
// provider is released while the context still exists.
void release_renderers()
{
    const SessionHooks &h = g_session_hooks;
    if (h.vk_active())
        h.vk_shutdown();
    if (!h.gl_active())
        return;
    h.gl_render_thread_stop();
    if (h.menu_provider_attached())
        h.menu_provider_release();
    h.gl_shutdown();
}

} // namespace

SessionHooks g_session_hooks = kDefaults;

void session_hooks_install(const SessionHooks *hooks)
{
    psx_hook_table_install(g_session_hooks, kDefaults, hooks);
}

void shutdown_runtime()
{
    const SessionHooks &h = g_session_hooks;
    h.local_mouse_clear();
    h.netplay_shutdown();
    h.rewind_shutdown();
    h.memcard_flush_all();
    // Also written at exit; a relaunch (which replaces the process and runs
    // no exit handlers) must not lose the title's options either.
    game_options_save_now();
    h.overlay_autocompile_shutdown();
    h.overlay_autocapture_shutdown();
    h.overlay_capture_wait_pending();
    h.overlay_capture_write_json();
    release_audio();
    h.close_player(0);
    h.debug_server_shutdown();
}

void teardown_game_session_keep_lobby()
{
    const SessionHooks &h = g_session_hooks;
    netplay_release_vsync();
    h.netplay_shutdown();
    h.rewind_shutdown();
    h.memcard_flush_all();
    release_audio();
    h.close_player(0);
    release_renderers();
    h.destroy_window();
    h.clear_netplay_presentation();
    h.gl_set_cpu_auth_dual(0);
    h.sw_set_faithful_authority(0);
    h.lobby_clear_ready();
    h.lobby_clear_launch_pending();
    h.clear_return_to_lobby();
}
