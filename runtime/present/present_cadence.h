// The present cadence policy: whether the display's vsync or the wall-clock
// pacer sets the rate at which guest frames reach the panel, the swap
// interval the renderers use, the pacing period that follows the guest's
// video standard and the host panel, and the manual fast-forward speed.
#pragma once
#include <atomic>

// Frame periods of the two video standards, in milliseconds.
constexpr double kNtscFramePeriodMs = 1000.0 / 59.94;
constexpr double kPalFramePeriodMs = 20.0;

// The guest's frame period (the video standard's, or a mod's native vblank
// rate) and the wall-clock pacing period; a pacing period of 0 or less
// means no pacer. Both start at NTSC's.
extern std::atomic<double> g_guest_frame_period_ms;
extern std::atomic<double> g_frame_period_ms;
// The host panel's refresh rate and the highest rate its display offers at
// the same size; 0 when the display reports none.
extern std::atomic<double> g_host_refresh_hz;
extern std::atomic<double> g_host_refresh_max_hz;
// The presenter turned vsync off for the current situation.
extern std::atomic<int> g_present_vsync_disabled;
// Netplay forced vsync off (never without a session).
extern std::atomic<int> g_netplay_vsync_forced_off;
// A mod fixed the guest's vblank rate; the video standard no longer moves
// the period.
extern std::atomic<int> g_mod_native_vblank_rate;

// The periods at NTSC's, no panel probed, nothing forcing vsync off, no
// mod vblank rate.
void present_cadence_reset();
bool present_vsync_owns_cadence();
// 0, or the vsync request (1 or -1) when the panel keeps up with the pacer.
int present_effective_swap_interval();
// Sends the effective swap interval to the presenting backend and the
// latency ring.
void apply_present_cadence();
// Prints which cadence is in force.
void log_present_cadence();
// The fast-forward speed factor, or -1.0 for uncapped.
double manual_fast_forward_multiplier();
// Re-times pacing when the guest changed its video standard.
void sync_guest_cadence_to_video_standard();
// Probes the window's display (at most once a second per display unless
// reprobe) and paces to the panel when it runs within 2 % of the guest.
void refresh_host_display_cadence(int force, int reprobe);

extern "C" {
// present_vsync_owns_cadence for the OpenGL present paths, on any thread.
int psx_present_vsync_owns_cadence(void);
// The display-timing fragment of the debug server (no braces); the length
// the format needs, as snprintf.
int psx_display_timing_json(char *buf, int cap);
int psx_presentation_fast_forward(void);
}
