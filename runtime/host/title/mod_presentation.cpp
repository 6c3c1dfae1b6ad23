// The mod presentation setters and the widescreen projection.
#include "mod_presentation.h"

#include "session_enhancements.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/video/video_hooks.h"
#include "present/present_cadence.h"
#include "present/vblank_presenter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <system_error>

// Range-checks requests from mods and the debug server, keeps the accepted ones in host globals,
// and turns the display aspect into a GTE and GPU projection. Some setters only leave a value for
// a later step, such as the end of session start, while others also call a g_video_host hook at
// once. Per vblank, widescreen_projection_vblank leads to refresh_widescreen_projection, which
// holds 4:3 until the game starts and then derives a mode and an aspect. The g_ws_projection
// values remember what was last sent, so an equal result is not sent again; setting the mode to -1
// forces the next send.
bool g_ws_native_wide = false;
int g_ws_projection_mode = -1;
int g_ws_projection_num = 4;
int g_ws_projection_den = 3;

namespace fs = std::filesystem;

namespace {

// 1..99 each and not narrower than 4:3.
bool aspect_valid(uint32_t num, uint32_t den)
{
    // Cross-multiplying compares the ratios without division: 4:3 gives 12 >= 12 and passes, while
    // 5:4 gives 15 >= 16 and is refused.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && 3ull * num >= 4ull * den;
}

bool rate_valid(uint32_t fps)
{
    // 0 is accepted as a special request, which the callers read differently: uncapped pacing for
    // the guest rate, display refresh for blending. 1 to 59 is refused.
    return fps == 0 || (fps >= 60 && fps <= 1000);
}

void force_vsync_off()
{
    // The global and the note to the host go together, so both vblank pacing and blending switch
    // vsync off through this one helper.
    g_video_vsync = 0;
    g_video_host.note_vsync_forced_off();
}

// The presenter keeps its own copy of the display aspect and the adaptive
// view, which every later reconfiguration starts from: a change made during
// the session goes there too, or the next one would undo it.
void sync_presenter_aspect()
{
    // Starts from the presenter's current settings and replaces only the five aspect fields, so
    // the rest go back unchanged.
    PresentSettings s = present_settings();
    s.video_aspect_num = g_video_aspect_num;
    s.video_aspect_den = g_video_aspect_den;
    s.ws_adaptive_view = g_ws_adaptive_view;
    s.ws_adaptive_max_num = g_ws_adaptive_max_num;
    s.ws_adaptive_max_den = g_ws_adaptive_max_den;
    present_configure(s);
}

void store_aspect(uint32_t num, uint32_t den)
{
    g_video_aspect_num = static_cast<int>(num);
    g_video_aspect_den = static_cast<int>(den);
    // A fixed aspect ends the adaptive view, so of a fixed and an adaptive request the later one
    // wins. The adaptive limits stay stored but unused by this choice.
    g_ws_adaptive_view = false;
}

// The path inside the mod's folder it names, or an empty path when it
// leaves the folder or there is no folder to confine it to.
fs::path confined_bezel_path(const char *path)
{
    std::error_code ec;
    // A path the host recognises as the plugin's own resource is accepted wherever it lies, so
    // this test has to come before the folder check that would refuse it.
    if (g_video_host.mod_resource_path(path)) {
        const fs::path bound = fs::weakly_canonical(fs::path(path), ec);
        return ec ? fs::path() : bound;
    }
    const char *folder = g_video_host.mod_folder();
    if (!folder || !*folder)
        return {};
    const fs::path root = fs::weakly_canonical(fs::path(folder), ec);
    if (ec)
        return {};
    // Canonicalising resolves ".." and existing symbolic links before the comparison. An absolute
    // path replaces root in the join, so it too is judged by where it really ends up.
    const fs::path full = fs::weakly_canonical(root / fs::path(path), ec);
    if (ec)
        return {};
    const fs::path inside = full.lexically_relative(root);
    // With root /m/a, the path ../b/x.png becomes /m/b/x.png, whose relative form starts with ".."
    // and is refused. "." is the folder itself, and an empty result means that no relative path
    // exists, as between two drives. Comparing the first component rather than leading characters
    // still allows a file named "..x.png".
    if (inside.empty() || inside == "." || *inside.begin() == "..")
        return {};
    return full;
}

// Why a bezel file may not be used, or null.
const char *bezel_refusal(const fs::path &file)
{
    // confined_bezel_path returns an empty path for a failed lookup as well as for an escape, so
    // this one reason covers both.
    if (file.empty())
        return "outside the mod's folder";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return "not a file";
    // The error code has to be tested along with the size, because a failed query gives no usable
    // size. A file of exactly kBezelMaxBytes is still accepted.
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kBezelMaxBytes)
        return "too large";
    return nullptr;
}

// Step 4 of the projection: whether native-wide is wanted now.
bool native_flag()
{
    // The order of the tests matters: a local viewport with its own projection rules native-wide
    // out, even when the user prefers it.
    if (g_netplay_local_viewport == 1 && g_netplay_local_viewport_projection)
        return false;
    // In netplay with a local viewport, the last frame decides instead of the preference:
    // native-wide is on only while the screen is split vertically. The answer can therefore change
    // from one vblank to the next.
    if (g_netplay_local_viewport == 1 && g_video_host.netplay_active())
        return g_video_host.gpu_last_frame_vertical_split_screen() != 0;
    return g_ws_native_wide;
}

// Each of two views stacked one above the other has half the height.
void split_screen_aspect(int &num, int &den)
{
    const VideoHostHooks &h = g_video_host;
    if (!h.netplay_active() || !h.gpu_last_frame_vertical_split_screen() || !h.gpu_display_16bit_valid())
        return;
    // Half the height doubles the ratio: 16:9 becomes 32:9, and 21:9 becomes 42:9, which the
    // divisor 3 reduces to 14:3.
    num *= 2;
    const int g = std::gcd(num, den);
    num /= g;
    den /= g;
}

// Picks the mode and, for mode 1 only, may rewrite num and den for a split screen. 16:9 compares
// 48 with 36 and counts as wider; 12:9 compares 36 with 36 and gives mode 0 like 4:3. An aspect
// narrower than 4:3 skips both wide tests and ends in mode 1.
int projection_mode(int &num, int &den)
{
    if (3 * num == 4 * den)
        return 0;
    const bool wider = 3 * num > 4 * den;
    if (wider && native_flag())
        return 2;
    if (wider && g_video_host.gpu_ws_local_view_only())
        return 0;
    split_screen_aspect(num, den);
    return 1;
}

void apply_fov_scale()
{
    // Zero, negative and NaN values fail the first test and so count as no scaling, the same as
    // 1.0.
    const double f = g_fov_scale;
    if (f > 0.0 && f != 1.0) {
        // The factor becomes a whole number of thousandths, rounded to nearest: 0.75 gives 750,
        // sent as 1000 and 750. A tiny factor such as 0.0004 rounds to 0 and is raised to 1, so
        // zero is never passed on.
        int a = static_cast<int>(f * 1000.0 + 0.5);
        if (a < 2)
            a = std::max(a, 1);
        g_video_host.gte_set_fov_scale(1000, a);
        return;
    }
    // The neutral pair is sent explicitly, since otherwise an earlier scale would stay in the GTE.
    g_video_host.gte_set_fov_scale(1, 1);
}

void engage_pre_game_hold()
{
    const VideoHostHooks &h = g_video_host;
    g_ws_engaged = true;
    // With the stored mode undecided, the first refresh after the hold cannot match the old values
    // and must send the real projection.
    g_ws_projection_mode = -1;
    h.gte_set_display_aspect(4, 3);
    h.gpu_ws_configure(4, 3, h.ws_anchor_address(), 0, 0);
}

const char *blend_name(uint32_t mode)
{
    static const char *const kNames[] = {"linear crossfade", "motion-adaptive clarity",
                                         "hold (render passes supply in-between frames)"};
    // The index is not checked here; the caller has to refuse modes above 2 first.
    return kNames[mode];
}

} // namespace

extern "C" {

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den)
{
    if (!aspect_valid(num, den)) {
        std::fprintf(stderr, "velmorant: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    // Only the stored aspect changes here. The presenter and the renderers are not told, which
    // psx_debug_display_aspect does itself for a change in a running session.
    store_aspect(num, den);
    std::printf("velmorant: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den)
{
    // Only 0:0 means no upper limit; a single zero, such as 16:0, goes through aspect_valid and is
    // refused.
    const bool unlimited = max_num == 0 && max_den == 0;
    if (!unlimited && !aspect_valid(max_num, max_den)) {
        std::fprintf(stderr, "velmorant: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    // The current fixed aspect is left alone, as it serves as the initial shape of the adaptive
    // view.
    g_ws_adaptive_view = true;
    g_ws_adaptive_max_num = static_cast<int>(max_num);
    g_ws_adaptive_max_den = static_cast<int>(max_den);
    sync_presenter_aspect();
    if (unlimited)
        std::printf("velmorant: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n",
                    g_video_aspect_num, g_video_aspect_den);
    else
        std::printf("velmorant: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                    g_video_aspect_num, g_video_aspect_den, max_num, max_den);
    return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps)
{
    if (!rate_valid(fps)) {
        std::fprintf(stderr, "velmorant: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    // 120 FPS gives 8.3333 ms. 0 gives a period of 0.0, which stands for uncapped and also avoids
    // dividing by zero.
    const double period = fps > 0 ? 1000.0 / fps : 0.0;
    g_mod_native_vblank_rate = 1;
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    // At exactly 60 the user's vsync choice stays; a faster or uncapped rate switches it off,
    // since waiting for a slower display would hold the pace down.
    if (fps == 0 || fps > 60)
        force_vsync_off();
    if (fps > 0)
        std::printf("velmorant: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
    else
        std::printf("velmorant: mod selected uncapped native guest VBlank pacing\n");
    return 1;
}

int psx_mod_set_frame_interpolation(uint32_t fps)
{
    if (!rate_valid(fps)) {
        std::fprintf(stderr, "velmorant: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    // Renderer 1 is selected along with blending, and no frame period is touched, so the guest
    // keeps its own speed.
    g_video_renderer = 1;
    force_vsync_off();
    g_frame_interpolation = true;
    g_frame_interpolation_fps = static_cast<int>(fps);
    if (fps > 0)
        std::printf("velmorant: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                    "remains stock (no motion vectors)\n",
                    fps);
    else
        std::printf("velmorant: mod selected display-refresh presentation-only temporal blending; guest timing "
                    "remains stock (no motion vectors)\n");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t mode)
{
    if (mode > 2) {
        std::fprintf(stderr, "velmorant: mod rejected invalid frame-interpolation blend %u\n", mode);
        return 0;
    }
    g_frame_interpolation_blend = static_cast<int>(mode);
    // The blend mode reaches the renderer at once, unlike the source below, which is only stored.
    g_video_host.gl_set_interpolation_blend(static_cast<int>(mode));
    std::printf("velmorant: frame-interpolation blend = %s\n", blend_name(mode));
    return 1;
}

int psx_mod_set_frame_interpolation_source(uint32_t source)
{
    if (source > 1) {
        std::fprintf(stderr, "velmorant: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    g_frame_interpolation_source = static_cast<int>(source);
    std::printf("velmorant: frame-interpolation source = %s\n",
                source == 0 ? "every guest VBlank" : "guest frame flips");
    return 1;
}

int psx_mod_set_auto_skip_fmv(int on)
{
    if (on != 0 && on != 1) {
        std::fprintf(stderr, "velmorant: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_auto_skip_fmv = on != 0;
    std::printf("velmorant: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_bezel_artwork(const char *path)
{
    if (!path || !*path) {
        std::fprintf(stderr, "velmorant: mod rejected empty bezel artwork path\n");
        return 0;
    }
    const fs::path file = confined_bezel_path(path);
    if (const char *why = bezel_refusal(file)) {
        std::fprintf(stderr, "velmorant: mod rejected bezel artwork %s (%s)\n", path, why);
        return 0;
    }
    // The resolved path is kept, not the text the mod passed, so the file used later is the one
    // that was checked.
    g_bezel_path = file.string();
    g_video_renderer = 1;
    std::printf("velmorant: mod selected bezel artwork %s\n", g_bezel_path.c_str());
    return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames)
{
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "velmorant: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     multiplier, release_frames);
        return 0;
    }
    // The values wait here until apply_load_acceleration runs after plugin activation. A
    // multiplier of 0 is a real request, meaning uncapped; -1 means that no mod asked.
    g_mod_load_wall_multiplier = static_cast<int>(multiplier);
    g_mod_load_release_frames = static_cast<int>(release_frames);
    return 1;
}

int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget)
{
    // A divisor from 1 to 1024 wins and the budget is then ignored, whatever its value. Divisor 0
    // needs a budget of 1 to 256, so 0 with 0 is refused. For example, 4 with 8 stores 4 and -1,
    // while 0 with 8 stores 0 and 8.
    const bool by_divisor = divisor >= 1 && divisor <= 1024;
    const bool instant = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
    if (!by_divisor && !instant) {
        std::fprintf(stderr, "velmorant: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                     instant_budget);
        return 0;
    }
    g_mod_disc_speed_divisor = static_cast<int>(divisor);
    g_mod_disc_instant_rate = by_divisor ? -1 : static_cast<int>(instant_budget);
    return 1;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode)
{
    if (player != 0 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "velmorant: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    // begin_session_enhancements copies this into the first player's pad mode once the plugins
    // have run.
    g_mod_controller_mode_override[0] = static_cast<int>(mode);
    return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player, PsxControllerPolicyFn callback,
                                               uint32_t initial_mode, uint32_t flag)
{
    if (player != 0 || !callback || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "velmorant: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    g_mod_controller_policy[0] = {callback, static_cast<int>(initial_mode), flag != 0 ? 1 : 0};
    return 1;
}

int psx_mod_allow_direct_shortcut(uint32_t index)
{
    if (index > 3)
        return 0;
    // Permissions add up over calls: indexes 0 and 3 together give 0x9. They are cleared together
    // at the next session start.
    g_direct_shortcut_allowed |= 1u << index;
    return 1;
}

int psx_mod_set_host_rumble(uint32_t player, uint32_t on, uint32_t strength)
{
    if (player != 0)
        return 0;
    const VideoHostHooks &h = g_video_host;
    // In netplay a resimulated frame, or a machine whose local port is not 0, gets no rumble. The
    // call still returns 1, so the mod sees success in either case.
    if (h.netplay_active() && (h.netplay_resimulating() || h.netplay_local_port() != 0))
        return 1;
    // The strength is limited before narrowing; 300 cast straight to eight bits would become 44
    // instead of 255.
    g_mod_rumble = {static_cast<uint8_t>(on != 0), static_cast<uint8_t>(std::min<uint32_t>(strength, 255)), 1,
                    g_rumble_vblank};
    return 1;
}

void psx_mod_set_texture_filter(int filter)
{
    if (filter < 0 || filter > 2)
        return;
    g_mod_texfilter = filter;
    g_video_host.gr_set_texture_filter(filter);
}

int psx_mod_set_widescreen_hud_size(uint32_t size)
{
    if (size > 1)
        return 0;
    g_video_host.gpu_ws_set_auto_ui_proportional(static_cast<int>(size));
    return 1;
}

int psx_mod_set_savestate_blocked(int blocked)
{
    // Goes through the session table rather than g_video_host, so a hook installed there also
    // serves mods, and its result is the return value.
    return g_session_reset.savestate_set_title_blocked(blocked);
}

int psx_mod_set_rewind_blocked(int blocked)
{
    return g_session_reset.psx_rewind_set_title_blocked(blocked);
}

void psx_ws_set_native_wide(int on)
{
    g_ws_native_wide = on != 0;
    // Forces a fresh send even if the new preference leads to the same mode and aspect.
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void)
{
    return g_ws_native_wide ? 1 : 0;
}

int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive)
{
    if (adaptive)
        return psx_mod_set_adaptive_display_aspect(num, den);
    if (!psx_mod_set_fixed_display_aspect(num, den))
        return 0;
    // Both renderer hooks are told, then the presenter's copy, and the projection comes last
    // because it reads the aspect just stored.
    g_video_host.gl_set_display_aspect(static_cast<int>(num), static_cast<int>(den));
    g_video_host.vk_set_display_aspect(static_cast<int>(num), static_cast<int>(den));
    sync_presenter_aspect();
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    return 1;
}

void debug_get_fmv_config(int *auto_skip, int *skip_total_table, int *skip_movie_id, int *skip_no_xa_hold,
                          const char **config_path)
{
    if (auto_skip)
        *auto_skip = g_auto_skip_fmv ? 1 : 0;
    if (skip_total_table)
        *skip_total_table = g_fmv_skip_total_table;
    if (skip_movie_id)
        *skip_movie_id = g_fmv_skip_movie_id;
    if (skip_no_xa_hold)
        *skip_no_xa_hold = g_fmv_skip_no_xa_hold;
    // The pointer is borrowed from the global string and holds only until that string changes. An
    // empty path is reported as the text "(null)", not as a null pointer.
    if (config_path)
        *config_path = g_active_config_path.empty() ? "(null)" : g_active_config_path.c_str();
}

void refresh_widescreen_projection(void)
{
    const VideoHostHooks &h = g_video_host;
    // The hold begins on the first refresh before the game starts. Only
    // widescreen_projection_vblank ends it, so a refresh from elsewhere cannot release it early.
    if (!g_ws_engaged && !h.game_started())
        engage_pre_game_hold();
    // Runs before the early returns, so a changed field of view takes effect during the hold and
    // when the aspect has not changed.
    apply_fov_scale();
    if (g_ws_engaged)
        return;
    int num = g_video_aspect_num, den = g_video_aspect_den;
    const int mode = projection_mode(num, den);
    // The anchor address and HUD sprites are not compared, so a change in those alone sends
    // nothing unless the mode is first set to -1.
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den)
        return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    // Only mode 1 gives the GTE the wide aspect. In native-wide the GTE stays at 4:3 while the GPU
    // call below still receives the full aspect, for example 16:9.
    if (mode == 1)
        h.gte_set_display_aspect(num, den);
    else
        h.gte_set_display_aspect(4, 3);
    h.gpu_ws_configure(num, den, h.ws_anchor_address(), h.ws_hud_sprites(), mode);
}

} // extern "C"

void widescreen_projection_vblank()
{
    if (g_ws_engaged) {
        if (!g_video_host.game_started())
            return;
        // Cleared before the refresh below, which would otherwise return early and lose a vblank
        // at 4:3.
        g_ws_engaged = false;
        g_ws_projection_mode = -1;
    }
    refresh_widescreen_projection();
}
