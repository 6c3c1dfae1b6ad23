// Fast-forward, turbo loads and movie auto-skip.
#include "fast_forward.h"

#include "present_cadence.h"
#include "present_hooks.h"
#include "present_internal.h"
#include "core/base/diag_ring.h"
#include "core/base/psx_env.h"
#include "core/bios/bios_hle.h"
#include "core/bus/psx_memory.h"
#include "core/exec/host_hooks.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int32_t g_manual_turbo_latched = 0;
uint64_t g_turbo_loads_frames = 0;

namespace {

constexpr int kMessageMs = 900;
constexpr int kMaxLoadRun = 1 << 20;
constexpr int kUnlimitedDivisor = 4;
constexpr int kSkipPresentDivisor = 30; // turbo and movie skips present one vblank in 30
constexpr int kXaSkipHold = 4;
constexpr uint32_t kStartHeld = 0xFFF7; // active low: bit 3 is START
constexpr int kNetMovieDivisor = 2;
constexpr int kMaxNetMovieDivisor = 8;

struct SpeedState {
    // Edge detection and the fast-forward message.
    bool toggle_was_down;
    bool key_was_down;
    bool active_before; // fast-forward ran on the previous vblank
    int present_skip;   // fast-forward present counter
    // Turbo loads.
    int load_run;
    int release_run;
    int turbo_present_skip;
    int last_triple[3] = {-1, -1, -1}; // no vblank recorded yet
    // Movie skipping.
    uint32_t last_decodes;
    int skip_hold;
    int skip_present_skip;
    int net_movie_skip;
    // This vblank.
    bool fast_forward;
    bool turbo;
    bool movie_skipped;
    bool paced;
};

SpeedState s_speed;
DiagRing<LoadTransition, 512> s_load_transitions = {};

bool guest_speed_locked()
{
    return g_psx_host.netplay_active() || g_present_host.selfcheck_resim_active();
}

// The keyboard counts only with focus (or without a window); the pad's hold
// binding always.
bool fast_forward_key_down()
{
    const bool keyboard = !g_present_host.window_exists() || g_present_host.window_has_focus();
    return (keyboard && g_present_host.fast_forward_key_down()) ||
           g_present_host.hotkey_down(2, g_present_config.hotkey_pad_fast_forward);
}

void show_speed(const char *fixed, const char *format, double multiplier)
{
    char text[64];
    if (multiplier < 0.0)
        std::snprintf(text, sizeof text, "%s", fixed);
    else
        std::snprintf(text, sizeof text, format, multiplier);
    g_present_host.osd_message(text, kMessageMs);
}

void note_transition(int data_read, bool loading, bool turbo)
{
    const int triple[3] = {data_read, loading, turbo};
    if (std::equal(triple, triple + 3, s_speed.last_triple))
        return;
    std::copy(triple, triple + 3, s_speed.last_triple);
    s_load_transitions.append(LoadTransition{
        static_cast<uint32_t>(s_frame_count), static_cast<uint32_t>(psx_host_mono_ms()),
        static_cast<uint16_t>(std::min(s_speed.load_run, 0xFFFF)), static_cast<uint8_t>(data_read != 0),
        static_cast<uint8_t>(loading), static_cast<uint8_t>(turbo)});
}

bool load_turbo(bool loading)
{
    if (!g_present_config.turbo_loads_enabled || guest_speed_locked()) {
        s_speed.load_run = s_speed.release_run = 0;
        return false;
    }
    if (!loading) {
        s_speed.load_run = 0;
        if (s_speed.release_run <= 0)
            return false;
        --s_speed.release_run;
        return true;
    }
    const int before = s_speed.load_run;
    if (s_speed.load_run < kMaxLoadRun)
        ++s_speed.load_run;
    if (before <= 2 && s_speed.release_run <= 0)
        return false; // the first three loading vblanks
    s_speed.release_run = g_present_config.turbo_load_release_frames;
    return true;
}

// Counts the vblank round a divisor: true when its present is dropped.
bool skip_present(int *counter, int divisor)
{
    *counter = (*counter + 1) % divisor;
    return *counter != 0;
}

void wait_sped_up(double multiplier)
{
    const double period = g_frame_period_ms;
    if (multiplier < 1.0 || !(period > 0.0))
        return;
    g_present_host.report_pacer_wait(present_pacer_wait(period / multiplier));
    g_present_host.latency_mark(1);
}

// ceil(m), or 4 at an unlimited speed.
int fast_forward_divisor(double multiplier)
{
    return multiplier < 0.0 ? kUnlimitedDivisor : std::max(1, static_cast<int>(std::ceil(multiplier)));
}

bool fast_forward_drops_present()
{
    if (!s_speed.fast_forward) {
        s_speed.present_skip = 0;
        s_speed.active_before = false;
        return false;
    }
    const double m = manual_fast_forward_multiplier();
    s_presentation_fast_forward = 1;
    if (!g_manual_turbo_latched && !s_speed.active_before)
        show_speed("Fast forward: max", "Fast forward: %.1fx", m);
    s_speed.active_before = true;
    s_speed.paced = true;
    wait_sped_up(m);
    return skip_present(&s_speed.present_skip, fast_forward_divisor(m));
}

bool turbo_drops_present()
{
    if (!s_speed.turbo)
        return false;
    ++g_turbo_loads_frames;
    s_speed.paced = true;
    const int multiplier = g_present_config.turbo_load_wall_multiplier;
    if (multiplier >= 2)
        wait_sped_up(multiplier);
    return skip_present(&s_speed.turbo_present_skip, kSkipPresentDivisor);
}

// PSX_NET_FMV_PRESENT_DIV: a whole number 1..8, else 2.
int net_movie_divisor()
{
    const char *text = psx_env_text("PSX_NET_FMV_PRESENT_DIV");
    if (!text)
        return kNetMovieDivisor;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && v >= 1 && v <= kMaxNetMovieDivisor ? static_cast<int>(v) : kNetMovieDivisor;
}

bool net_movie_drops_present()
{
    if (!g_psx_host.netplay_active())
        return false;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int divisor = net_movie_divisor();
    return info.depth24 && divisor > 1 && skip_present(&s_speed.net_movie_skip, divisor);
}

} // namespace

extern "C" {

uint64_t load_transition_total(void)
{
    return s_load_transitions.total;
}

int load_transition_get(uint64_t n, LoadTransition *out)
{
    const LoadTransition *r = s_load_transitions.at(n);
    if (!r || !out)
        return 0;
    *out = *r;
    return 1;
}
}

void fast_forward_toggle_flip()
{
    if (g_manual_turbo_latched)
        g_present_host.osd_message("Fast forward: off", kMessageMs);
    else
        show_speed("Fast forward: max (locked)", "Fast forward: %.1fx (locked)", manual_fast_forward_multiplier());
    g_manual_turbo_latched = !g_manual_turbo_latched;
}

void fast_forward_toggles()
{
    const bool toggle_down = g_present_host.hotkey_down(3, g_present_config.hotkey_pad_fast_forward_toggle);
    const bool key_down = fast_forward_key_down();
    if (key_down && g_present_config.fast_forward_toggle_mode && !toggle_down && !s_speed.key_was_down)
        fast_forward_toggle_flip();
    if (toggle_down && !s_speed.toggle_was_down)
        fast_forward_toggle_flip();
    s_speed.toggle_was_down = toggle_down;
    s_speed.key_was_down = key_down;
}

void fast_forward_vblank()
{
    if (g_manual_turbo_latched)
        s_speed.fast_forward = true;
    else
        s_speed.fast_forward = !g_present_config.fast_forward_toggle_mode && fast_forward_key_down();
}

void turbo_loads_vblank()
{
    const bool loading = g_psx_host.trace_game_started() &&
                         (g_present_host.cdrom_load_in_progress() || g_present_host.cdrom_cd_wait_active());
    const bool turbo_from_load = load_turbo(loading);
    s_speed.turbo = psx_bios_hle_boot_turbo_active() || turbo_from_load;
    note_transition(g_present_host.cdrom_data_read_active(), loading, s_speed.turbo);
}

void movie_skip_vblank()
{
    s_speed.movie_skipped = false;
    if (!g_present_config.auto_skip_fmv || guest_speed_locked())
        return;
    const uint32_t decodes = g_present_host.mdec_decode_count();
    const bool fresh = decodes != s_speed.last_decodes;
    s_speed.last_decodes = decodes;
    const bool xa = g_present_host.cdrom_xa_stream_active();
    const bool allowed = xa || g_present_config.fmv_skip_no_xa;
    bool skip = false;
    if (fresh && allowed) {
        s_speed.skip_hold = xa ? kXaSkipHold : g_present_config.fmv_skip_no_xa_hold.load();
        skip = s_speed.skip_hold > 0;
    } else if (!fresh && s_speed.skip_hold > 0) {
        --s_speed.skip_hold;
        skip = s_speed.skip_hold > 0 && allowed;
    }
    if (!skip)
        return;
    s_speed.movie_skipped = true;
    if (const uint32_t table = g_present_config.fmv_skip_total_table) {
        const uint32_t movie = psx_read_byte(g_present_config.fmv_skip_movie_id);
        psx_host_write_half(table + 2 * movie, g_present_config.fmv_skip_end_total & 0xFFFFu);
    } else {
        g_present_host.set_pad_state(0, kStartHeld);
    }
}

bool fast_forward_on()
{
    return s_speed.fast_forward;
}

bool turbo_on()
{
    return s_speed.turbo;
}

int turbo_loads_enabled()
{
    return g_present_config.turbo_loads_enabled;
}

void turbo_loads_set_enabled(int on)
{
    g_present_config.turbo_loads_enabled = on ? 1 : 0;
}

bool movie_skipped()
{
    return s_speed.movie_skipped;
}

bool speed_pacing_drops_present()
{
    s_speed.paced = false;
    if (fast_forward_drops_present() || turbo_drops_present())
        return true;
    if (s_speed.movie_skipped && skip_present(&s_speed.skip_present_skip, kSkipPresentDivisor))
        return true;
    return net_movie_drops_present();
}

bool speed_pacing_ran()
{
    return s_speed.paced;
}

void fast_forward_session_reset()
{
    s_speed.turbo_present_skip = 0;
    s_speed.skip_present_skip = 0;
    s_speed.net_movie_skip = 0;
    s_speed.last_decodes = 0;
    s_speed.skip_hold = 0;
}
