// The presenter's services with the answers of absent subsystems, and the
// window entries on SDL.
#include "present_hooks.h"

#include "frame_smoothing.h"
#include "present_internal.h"
#include "present_paths.h"
#include "core/base/hook_table.h"

#include <SDL.h>

namespace {

// These do nothing and differ only in their parameters, because a hook's function pointer must
// match its signature exactly.
void nothing() {}
void nothing_int(int) {}
void nothing_ticks(uint64_t) {}
void nothing_u32(uint32_t) {}
void nothing_two_ints(int, int) {}
void nothing_rates(double, double) {}
// The answer for most queries: the subsystem is absent, so it is not active, not open and not
// connected.
int answer_no()
{
    return 0;
}
int answer_no_int(int)
{
    return 0;
}
int answer_no_two_ints(int, int)
{
    return 0;
}
// Used for drain_events alone, whose neutral answer is 1 where the other yes-or-no hooks say 0.
int answer_yes()
{
    return 1;
}
// -1 rather than 0 means that nothing overrides the input.
int no_override(int)
{
    return -1;
}
// Leaves the mask behind the pointer untouched, so a caller has to go by the returned 0 before
// using it.
int no_buttons(int *)
{
    return 0;
}
// No disc is requested; the index is still set to 0 so that a caller who reads it finds a defined
// value.
int no_disc(int *index)
{
    if (index)
        *index = 0;
    return 0;
}
int no_facts(const PresentPadFacts *)
{
    return 0;
}
// Constant, so two readings never differ and no decoding is ever seen.
uint32_t no_decodes()
{
    return 0;
}
void no_message(const char *, int) {}
void no_status(const char *) {}
// Unlike no_json or no_disc this writes without a null test: all three pointers must be valid.
void no_cadence(int, double *fps, uint32_t *hitches, uint32_t *max_us)
{
    *fps = 0.0;
    *hitches = *max_us = 0;
}
void no_interpolation(int, double, double, double, int) {}
// An empty string, so that the caller can append or print the buffer as it is; with no capacity
// nothing is written.
void no_json(char *buf, int cap)
{
    if (buf && cap > 0)
        buf[0] = '\0';
}
void no_spu_info(PresentSpuHqInfo *out)
{
    if (out)
        *out = PresentSpuHqInfo{};
}
void no_audio(int, int, int) {}
// 0 tells the caller that no picture was presented. The OpenGL and the Vulkan wide present share
// this function.
int no_present(int, int, int, int)
{
    return 0;
}
int no_present_vram(int, int, int, int, int, int)
{
    return 0;
}
// The Vulkan VRAM present returns nothing while its OpenGL counterpart returns an int, hence a
// second function with the same parameters.
void no_present_vram_void(int, int, int, int, int, int) {}
void no_gl_frame(const PresentGlFrame *) {}
// Both outputs keep what the caller put there, so the size goes through unfitted.
void no_fit(int, int *, int *) {}
void no_cpu_frame(const uint32_t *, int, int, int) {}
// Sets only the offset, to -1; the other fields stay as the caller left them.
void no_ws_debug(PresentWsDebug *out)
{
    if (out)
        out->native_wide_offset = -1;
}
void no_osd(SDL_Renderer *) {}

// The outputs are cleared without a null test, so all three pointers are required.
int no_image(const uint32_t **pixels, int *width, int *height)
{
    *pixels = nullptr;
    *width = *height = 0;
    return 0;
}

float no_slide()
{
    return 0.0f;
}
void no_compose(int, int, int, int, int, int, int, int) {}

// ---- The window on SDL ----
int window_attached()
{
    return g_present_window.window != nullptr;
}

int window_focused()
{
    // The window test comes first because this may run before a window is attached.
    return g_present_window.window && (SDL_GetWindowFlags(g_present_window.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// The window's display, the primary one when it has none.
int window_display_index()
{
    const int index = g_present_window.window ? SDL_GetWindowDisplayIndex(g_present_window.window) : 0;
    // SDL returns a negative index on failure; display 0 is the primary one.
    return index < 0 ? 0 : index;
}

// The current mode's refresh rate, and the highest among the display's modes
// of the same size.
void display_modes_refresh(int display, double *hz, double *max_hz)
{
    *hz = *max_hz = 0.0;
    SDL_DisplayMode current{};
    // SDL reports a refresh rate of 0 when it is unspecified. Both results then stay 0.0, the
    // value that stands for an unknown rate.
    if (SDL_GetCurrentDisplayMode(display, &current) != 0 || current.refresh_rate <= 0)
        return;
    *hz = *max_hz = current.refresh_rate;
    const int modes = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < modes; ++i) {
        SDL_DisplayMode mode{};
        // The maximum starts at the current rate, so it is never lower. With 1920x1080 at 60 Hz in
        // use, a 1920x1080 mode at 120 Hz raises it to 120, while 2560x1440 at 144 Hz is passed
        // over for its size.
        if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w == current.w && mode.h == current.h &&
            mode.refresh_rate > *max_hz)
            *max_hz = mode.refresh_rate;
    }
}

int renderer_attached()
{
    return g_present_window.renderer != nullptr;
}

void renderer_vsync(int on)
{
    if (g_present_window.renderer)
        SDL_RenderSetVSync(g_present_window.renderer, on);
}

void window_size_of(int *w, int *h)
{
    *w = *h = 0;
    // Without a window the size stays 0 by 0, as set above.
    if (g_present_window.window)
        SDL_GetWindowSize(g_present_window.window, w, h);
}

void controllers_update()
{
    // Refreshes the state of the open controllers without handling any queued event.
    SDL_GameControllerUpdate();
}

void events_pump()
{
    // Gathers input into SDL's queue and removes nothing from it. SDL allows this only on the
    // thread that initialised video.
    SDL_PumpEvents();
}

// Gives every hook listed a callable function, so the presenter can call it without a null test.
// Designated initialisers must follow the declaration order of PresentHostHooks, and a hook left
// out here would be a null pointer, so a new member needs its line at the matching place. Most
// entries answer for an absent subsystem; the window entries, the controller and event pumps,
// mod_frame_hooks, display_aspect and present_frame do real work.
constexpr PresentHostHooks kDefaults = {
    .resimulating = answer_no,
    .selfcheck_resim_active = answer_no,
    .selfcheck_input_locked = answer_no,
    .selfcheck_replay_input = answer_no,
    .selfcheck_mash_override = no_buttons,
    .render_pass_active = answer_no,
    .savestate_input_guard = answer_no,
    .host_ui_capture = answer_no,
    .input_override = no_override,
    .frame_stamp = nothing_u32,
    .readiness_tick = nothing,
    .frame_reports = nothing,
    .report_pacer_wait = nothing_ticks,
    .vblank_end = nothing_two_ints,
    .overlay_tick = nothing,
    .disc_request = no_disc,
    .disc_tray_poll = answer_no_two_ints,
    .pad_ext_live = no_facts,
    .local_mouse_installed = answer_no,
    .local_mouse_live = answer_no_int,
    .local_mouse_begin = nothing_int,
    .shortcut_claims = nothing,
    .drain_events = answer_yes,
    .update_gamepads = controllers_update,
    .pump_events = events_pump,
    .pause_service = nothing,
    .pad_toggles = nothing,
    .hotkey_down = answer_no_two_ints,
    .fast_forward_key_down = answer_no,
    .rewind_frame = nothing_u32,
    .runtime_menu_open = answer_no,
    .runtime_menu_loop = nothing,
    .savestate_menu_open = answer_no,
    .savestate_menu_loop = nothing,
    .rewind_open = answer_no,
    .rewind_loop = nothing,
    .pause_depth = answer_no,
    .pause_loop = nothing,
    .osd_message = no_message,
    .osd_status = no_status,
    .netplay_finish_frame = nothing,
    .controller_source_begin = nothing,
    .sample_pads = nothing_int,
    .apply_override = nothing_int,
    .set_pad_state = nothing_two_ints,
    .pad_connected = answer_no_int,
    .pad_connect_digital = nothing_int,
    .env_pad_hold = nothing,
    .selfcheck_finish_frame = nothing,
    .rumble = nothing,
    .latency_frame_begin = nothing,
    .latency_mark = nothing_int,
    .latency_restamp_input = nothing,
    .latency_set_present_mode = nothing_int,
    .cdrom_boost_vblank = nothing,
    .cdrom_load_in_progress = answer_no,
    .cdrom_cd_wait_active = answer_no,
    .cdrom_data_read_active = answer_no,
    .cdrom_xa_stream_active = answer_no,
    .mdec_decode_count = no_decodes,
    .audio_handoff = no_audio,
    .audio_session_reset = nothing,
    .mod_frame_hooks = mod_frame_hooks_run,
    .display_aspect = present_display_aspect_vblank,
    .widescreen_projection = nothing,
    .spu_hq_info = no_spu_info,
    .dynres_enabled = answer_no,
    .dynres_add_wait = nothing_ticks,
    .dynres_sample = nothing,
    .selfcheck_flush_load = nothing,
    .netplay_admit = nothing_int,
    .netplay_tail_held = answer_no,
    .netplay_catch_up = answer_no,
    .gl_set_present_thread = nothing_two_ints,
    .gl_render_thread_start = answer_no_int,
    .gl_render_thread_active = answer_no,
    .gl_vendor_is_nvidia = answer_no,
    .gl_set_swap_interval = nothing_int,
    .vk_set_present_mode = nothing_int,
    .gl_set_frame_generation_method = nothing_int,
    .gl_set_frame_generation = nothing_int,
    .gl_frame_gen_configure = nothing_rates,
    .gl_frame_boundary = nothing,
    .gl_interpolation_owns_cadence = answer_no,
    .gl_set_interpolation = no_interpolation,
    .gl_swap_timing_json = no_json,
    .window_exists = window_attached,
    .window_has_focus = window_focused,
    .window_display = window_display_index,
    .display_refresh = display_modes_refresh,
    .renderer_exists = renderer_attached,
    .set_render_vsync = renderer_vsync,
    .present_frame = present_display_frame,
    .window_size = window_size_of,
    .gl_flush_cpu_uploads = nothing,
    .gl_present_blank = nothing,
    .gl_set_interpolation_suspended = nothing_int,
    .gl_present_wide_fbo = no_present,
    .gl_sync_cpu = nothing,
    .gl_present_vram = no_present_vram,
    .gl_present = no_gl_frame,
    .gl_set_display_aspect = nothing_two_ints,
    .gl_fit_wide_aspect = no_fit,
    .vk_present_blank = nothing,
    .vk_present_cpu = no_cpu_frame,
    .vk_present_wide = no_present,
    .vk_present_vram = no_present_vram_void,
    .vk_set_display_aspect = nothing_two_ints,
    .ws_engaged = answer_no,
    .ws_native_wide_configured = answer_no,
    .ws_native_wide_active = answer_no,
    .ws_native_wide_extra = answer_no,
    .ws_display_width = answer_no,
    .ws_debug = no_ws_debug,
    .osd_draw_sdl = no_osd,
    .savestate_menu_image = no_image,
    .rewind_image = no_image,
    .rewind_slide = no_slide,
    .telemetry_compose = no_compose,
    .telemetry_present = nothing_int,
    .present_cadence = no_cadence,
};

} // namespace

// Starts as a copy of the defaults, so calls through it work before anything is installed.
PresentHostHooks g_present_host = kDefaults;

void present_host_hooks_install(const PresentHostHooks *hooks)
{
    // Changes the live table only; kDefaults is constant and remains available as the fallback for
    // later installs.
    psx_hook_table_install(g_present_host, kDefaults, hooks);
}
