// The present cadence policy. All state is written on the main thread; the
// ownership test is also asked from the render thread, so what it reads is
// atomic.
#include "present_cadence.h"

#include "present_hooks.h"
#include "present_internal.h"
#include "core/base/psx_env.h"
#include "core/base/verbose.h"
#include "core/exec/host_hooks.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The period the guest's video standard asks for. The next value is the one actually paced to,
// which may be moved slightly to fit the panel.
std::atomic<double> g_guest_frame_period_ms{kNtscFramePeriodMs};
std::atomic<double> g_frame_period_ms{kNtscFramePeriodMs};
std::atomic<double> g_host_refresh_hz{0.0};
std::atomic<double> g_host_refresh_max_hz{0.0};
std::atomic<int> g_present_vsync_disabled{0};
std::atomic<int> g_netplay_vsync_forced_off{0};
// While nonzero, changes of the guest video standard leave both periods alone.
std::atomic<int> g_mod_native_vblank_rate{0};

namespace {

constexpr double kPanelMatch = 0.02;       // the panel runs within 2 % of the guest
constexpr double kSwapKeepsUp = 0.98;      // a slower panel would halve the rate with vsync
constexpr double kRefreshJitterHz = 0.05;  // smaller changes of the panel rate are ignored
constexpr uint64_t kProbeIntervalMs = 1000;
constexpr int kSwapTimingBytes = 2048;
constexpr double kMinFastForward = 1.0, kMaxFastForward = 16.0;
constexpr double kMinPreference = 1.0, kMaxPreference = 5.0, kDefaultPreference = 4.0;

// The panel probe and the video-standard generation acted on.
struct CadenceProbe {
    int display;            // the display the refresh rate was read from
    uint64_t last_probe_ms; // 0: never probed
    // Starts at 0, so a generation of 0 counts as already handled.
    uint32_t generation_seen;
};

CadenceProbe s_probe = {};

PsxEnvSwitch s_trust_driver_vsync = PSX_ENV_SWITCH("PSX_TRUST_DRIVER_VSYNC", PSX_ENV_SET_NOT_ZERO);

bool vsync_requested()
{
    // The values 1 and -1 both ask for vsync, and the chosen one is later handed to the driver
    // unchanged; any other value means off.
    const int v = g_present_config.video_vsync.load(std::memory_order_relaxed);
    return v == 1 || v == -1;
}

bool netplay_keeps_vsync_off()
{
    return g_netplay_vsync_forced_off.load(std::memory_order_relaxed) || g_psx_host.netplay_active();
}

// The one configuration whose driver vsync does not pace: OpenGL presenting
// from its render thread on NVIDIA's driver in a composed window.
bool driver_vsync_distrusted()
{
    // The plain settings are tested first, so the host hooks are called only when those already
    // match.
    const PresentConfig &c = g_present_config;
    return !psx_env_switch(&s_trust_driver_vsync) && c.video_renderer.load(std::memory_order_relaxed) == 1 &&
           c.gl_active.load(std::memory_order_relaxed) && c.fullscreen.load(std::memory_order_relaxed) != 2 &&
           g_present_host.gl_render_thread_active() && g_present_host.gl_vendor_is_nvidia();
}

// The share is relative to the target: 2 % of 59.94 Hz is about 1.2 Hz, so a 60 Hz panel matches
// and a 75 Hz one does not.
bool within(double hz, double target_hz, double share)
{
    return std::fabs(hz - target_hz) <= share * target_hz;
}

// A period of zero or less means no cap and becomes rate 0, which callers treat as no usable rate.
double rate_of(double period_ms)
{
    return period_ms > 0.0 ? 1000.0 / period_ms : 0.0;
}

double tenths(double value)
{
    return std::floor(value * 10.0 + 0.5) / 10.0;
}

// A positive number making up the whole text, else 0.
double positive_number(const char *text)
{
    if (!text || !*text)
        return 0.0;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // The end check refuses trailing text such as "60Hz", and isfinite refuses "inf" and "nan",
    // which strtod accepts.
    return *end == '\0' && std::isfinite(v) && v > 0.0 ? v : 0.0;
}

// -2 when the environment does not choose a speed.
double parse_fast_forward(const char *text)
{
    if (!text || !*text)
        return -2.0;
    // These spellings give -1, which is distinct from -2 and so still overrides the configured
    // preference.
    if (!std::strcmp(text, "max") || !std::strcmp(text, "MAX") || !std::strcmp(text, "0"))
        return -1.0;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // Out-of-range speeds are refused, not clamped: "20" falls back to the preference instead of
    // becoming 16.
    if (*end != '\0' || !std::isfinite(v) || v < kMinFastForward || v > kMaxFastForward)
        return -2.0;
    return tenths(v);
}

// PSX_FAST_FORWARD_SPEED is text, not one of the shared parse rules: the
// shared cache record serves only to know when the environment must be
// read again, so the speed asked at every frame is parsed once.
PsxEnvSwitch s_fast_forward_read = PSX_ENV_SWITCH("PSX_FAST_FORWARD_SPEED", PSX_ENV_SET_NOT_ZERO);
double s_fast_forward_from_env = -2.0;

double environment_fast_forward()
{
    // A negative state marks the record as unread. The switch call is made for its effect on that
    // record, and its result is dropped.
    if (s_fast_forward_read.state < 0) {
        psx_env_switch(&s_fast_forward_read);
        s_fast_forward_from_env = parse_fast_forward(psx_env_text("PSX_FAST_FORWARD_SPEED"));
    }
    return s_fast_forward_from_env;
}

// Both rates start at 0, so a hook that reports nothing leaves the panel unknown. The ceiling is
// finally raised to at least the current rate.
void probe_panel(int display, double *hz, double *max_hz)
{
    *hz = 0.0;
    *max_hz = 0.0;
    g_present_host.display_refresh(display, hz, max_hz);
    // The environment replaces the host's answer only with a positive number; an absent or
    // malformed value changes nothing.
    if (const double v = positive_number(psx_env_text("PSX_HOST_REFRESH_HZ")))
        *hz = v;
    if (const double v = positive_number(psx_env_text("PSX_HOST_REFRESH_MAX_HZ")))
        *max_hz = v;
    *max_hz = std::max(*hz, *max_hz);
}

// Also sets the pacer period, not just the log text. Only the matching branch writes it, so the
// caller must first restore the guest period.
void print_pacing_choice(double panel_hz)
{
    const double guest_hz = rate_of(g_guest_frame_period_ms.load());
    if (panel_hz > 0.0 && guest_hz > 0.0 && within(panel_hz, guest_hz, kPanelMatch)) {
        // Pacing to the panel itself avoids slow drift between two nearly equal clocks: a 60 Hz
        // panel gives 16.6667 ms.
        g_frame_period_ms = 1000.0 / panel_hz;
        psx_verbose_printf("velmorant: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", panel_hz,
                           g_frame_period_ms.load());
    } else if (panel_hz > 0.0) {
        psx_verbose_printf("velmorant: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                           panel_hz, guest_hz);
    } else {
        psx_verbose_printf("velmorant: host refresh unknown; keeping %.2f Hz pacing\n", guest_hz);
    }
}

// Each backend hears of the interval only while it is active, whereas the latency hook is always
// told. The renderer takes a plain on or off, so -1 counts as on there.
void send_swap_interval(int interval)
{
    if (g_present_config.gl_active)
        g_present_host.gl_set_swap_interval(interval);
    if (g_present_config.vk_active)
        g_present_host.vk_set_present_mode(interval);
    if (g_present_host.renderer_exists())
        g_present_host.set_render_vsync(interval != 0);
    g_present_host.latency_set_present_mode(interval);
}

} // namespace

void present_cadence_reset()
{
    g_guest_frame_period_ms = kNtscFramePeriodMs;
    g_frame_period_ms = kNtscFramePeriodMs;
    g_host_refresh_hz = 0.0;
    g_host_refresh_max_hz = 0.0;
    g_present_vsync_disabled = 0;
    g_netplay_vsync_forced_off = 0;
    g_mod_native_vblank_rate = 0;
    // The zeroed probe time makes the next refresh query the display without waiting for the
    // interval.
    s_probe = {};
}

// True only when vsync alone can time the guest. This is stricter than a nonzero swap interval: a
// 144 Hz panel may synchronize swaps, but the wall clock must still pace the frames.
bool present_vsync_owns_cadence()
{
    if (!vsync_requested() || g_present_vsync_disabled.load(std::memory_order_relaxed) || driver_vsync_distrusted())
        return false;
    // Written as a negated comparison so that a NaN period is refused along with zero and negative
    // ones.
    if (!(g_frame_period_ms.load(std::memory_order_relaxed) > 0.0) ||
        g_present_config.frame_interpolation.load(std::memory_order_relaxed) || netplay_keeps_vsync_off())
        return false;
    const double panel_hz = g_host_refresh_hz.load(std::memory_order_relaxed);
    const double guest_period = g_guest_frame_period_ms.load(std::memory_order_relaxed);
    if (!(panel_hz > 0.0) || !(guest_period > 0.0))
        return false;
    // Compares with the guest period, not the pacer's: the pacer may have been set from this same
    // panel and would then match trivially.
    return within(panel_hz, 1000.0 / guest_period, kPanelMatch);
}

int present_effective_swap_interval()
{
    if (netplay_keeps_vsync_off() || g_present_config.frame_interpolation || g_present_vsync_disabled)
        return 0;
    if (driver_vsync_distrusted() || !vsync_requested())
        return 0;
    const double pacer_hz = rate_of(g_frame_period_ms.load());
    const double panel_hz = g_host_refresh_hz.load();
    if (panel_hz <= 0.0 || pacer_hz <= 0.0)
        return 0;
    // A 60 Hz panel passes against 59.94 Hz, as the threshold is about 58.74; a 50 Hz panel fails
    // and gets interval 0.
    return panel_hz >= kSwapKeepsUp * pacer_hz ? g_present_config.video_vsync.load() : 0;
}

// Uses the rates already stored, without querying the display, so it suits a change of settings.
void apply_present_cadence()
{
    send_swap_interval(present_effective_swap_interval());
}

void log_present_cadence()
{
    const double period = g_frame_period_ms.load();
    const double panel_hz = g_host_refresh_hz.load();
    // The branches run in order of precedence, and each text relies on the earlier tests having
    // failed; moving one can make the log name the wrong reason.
    if (present_vsync_owns_cadence())
        std::printf("velmorant: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                    panel_hz, period);
    else if (period <= 0.0)
        std::printf("velmorant: present cadence: uncapped (no pacer, no vsync)\n");
    else if (g_present_config.video_vsync == 0 || g_present_config.frame_interpolation || g_netplay_vsync_forced_off)
        std::printf("velmorant: present cadence: wall-clock pacer (%.4f ms/frame)\n", period);
    else if (driver_vsync_distrusted())
        std::printf("velmorant: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n", period,
                    "Windows GL, NVIDIA render thread: DWM composes");
    else if (present_effective_swap_interval() != 0)
        std::printf("velmorant: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz "
                    "panel\n",
                    period, panel_hz);
    else if (panel_hz > 0.0)
        std::printf("velmorant: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    period, panel_hz);
    else
        std::printf("velmorant: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                    "unknown)\n",
                    period);
    std::fflush(stdout);
}

double manual_fast_forward_multiplier()
{
    const double from_env = environment_fast_forward();
    // The -1 for "max" passes this test too, so callers must handle a negative result as well as a
    // multiplier.
    if (from_env > -2.0)
        return from_env;
    const double preference = g_present_config.fast_forward_preference;
    if (!std::isfinite(preference))
        return kDefaultPreference;
    // The preference is clamped, to a narrower range than the environment allows: 7 becomes 5.0,
    // and 2.26 is rounded to 2.3.
    return tenths(std::clamp(preference, kMinPreference, kMaxPreference));
}

void sync_guest_cadence_to_video_standard()
{
    const uint32_t generation = psx_video_timing_generation();
    // Makes the call cheap when repeated, since nothing is done until the generation changes.
    if (generation == s_probe.generation_seen)
        return;
    s_probe.generation_seen = generation;
    if (g_mod_native_vblank_rate)
        return;
    const bool pal = psx_video_timing_is_pal();
    const double period = pal ? kPalFramePeriodMs : kNtscFramePeriodMs;
    // A new generation with the same standard keeps the current pacing, including any adjustment
    // to the panel.
    if (period == g_guest_frame_period_ms)
        return;
    g_guest_frame_period_ms = period;
    // Set here as well because the refresh below does nothing without a window.
    g_frame_period_ms = period;
    std::printf("velmorant: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
    std::fflush(stdout);
    if (g_present_host.window_exists()) {
        // Both flags are set so that neither the probe interval nor an unchanged panel rate can
        // skip re-pacing to the new standard.
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
    // Comes after the refresh, which may have moved the pacer period and the panel rate that are
    // passed on here.
    if (g_present_config.frame_interpolation && g_present_config.gl_active)
        g_present_host.gl_set_interpolation(1, g_host_refresh_hz, g_present_config.frame_interpolation_fps,
                                            rate_of(g_frame_period_ms), g_present_config.frame_blend_mode);
}

// The two flags lift different limits: reprobe ignores the time since the last query, while force
// applies the result even if the panel rate is unchanged. Without a window neither has an effect.
void refresh_host_display_cadence(int force, int reprobe)
{
    if (!g_present_host.window_exists())
        return;
    const uint64_t now = psx_host_mono_ms();
    const int display = g_present_host.window_display();
    // Moving the window to another display skips the wait, so its rate is picked up at the next
    // call.
    if (!reprobe && display == s_probe.display && s_probe.last_probe_ms != 0 &&
        now - s_probe.last_probe_ms < kProbeIntervalMs)
        return;
    // A clock reading of 0 is stored as 1, because 0 stands for never probed.
    s_probe.last_probe_ms = now ? now : 1;
    double panel_hz = 0.0, ceiling_hz = 0.0;
    probe_panel(display, &panel_hz, &ceiling_hz);
    g_host_refresh_max_hz = ceiling_hz;
    // The stored rate is kept on small differences, so measuring noise does not reset the swap
    // interval every second.
    if (!force && display == s_probe.display && std::fabs(panel_hz - g_host_refresh_hz) <= kRefreshJitterHz)
        return;
    s_probe.display = display;
    g_host_refresh_hz = panel_hz;
    // Undoes the previous panel's adjustment. Without it, moving from a 60 Hz panel to a 144 Hz
    // one would keep the 60 Hz period.
    g_frame_period_ms = g_guest_frame_period_ms.load();
    print_pacing_choice(panel_hz);
    std::fflush(stdout);
    // Must come last, since the interval is derived from the panel rate and pacer period just
    // stored.
    send_swap_interval(present_effective_swap_interval());
}

extern "C" {

int psx_present_vsync_owns_cadence(void)
{
    return present_vsync_owns_cadence() ? 1 : 0;
}

int psx_presentation_fast_forward(void)
{
    return s_presentation_fast_forward.load(std::memory_order_relaxed);
}

// Writes the members without enclosing braces, for the caller to wrap. The result is snprintf's:
// the full length needed, so a value of cap or more means the text was cut. A null buf only
// measures.
int psx_display_timing_json(char *buf, int cap)
{
    char swaps[kSwapTimingBytes] = "";
    g_present_host.gl_swap_timing_json(swaps, kSwapTimingBytes);
    // Ends the text even if the hook filled the whole buffer; a hook that writes nothing yields an
    // empty swaps object.
    swaps[kSwapTimingBytes - 1] = '\0';
    PresentSpuHqInfo hq{};
    g_present_host.spu_hq_info(&hq);
    const bool pal = psx_video_timing_is_pal();
    return std::snprintf(
        buf, buf ? static_cast<size_t>(std::max(cap, 0)) : 0,
        "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,"
        "\"swap_requested\":%d,\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,"
        "\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,"
        "\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
        pal ? 1 : 0, pal ? 50.0 : 59.94, rate_of(g_frame_period_ms), g_host_refresh_hz.load(),
        g_present_config.video_vsync.load(), present_effective_swap_interval(), psx_present_vsync_owns_cadence(),
        psx_presentation_fast_forward(), hq.enabled, hq.proven, hq.reverts, hq.correlation, hq.level_ratio, hq.gain,
        manual_fast_forward_multiplier(), g_present_config.fast_forward_toggle_mode ? 1 : 0, swaps);
}
}
