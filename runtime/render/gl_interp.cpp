// Temporal frame blending: configuration, the capture of each guest frame,
// the in-between presents of a source interval and the blended present
// (see gl_interp.h).
#include "gl_interp.h"

#include "gl_backend_state.h"
#include "gl_dynres.h"
#include "gl_internal.h"
#include "gl_present.h"
#include "gl_present_internal.h"
#include "gl_rth.h"
#include "mods/pass/render_pass_cost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Keeps the last two guest frames as textures and shows weighted mixes of them between source
// frames. interp_capture stores a frame and rotates the pair; interp_present_source_interval then
// asks the hooks for each slot's tick and weight, waits, and either lets a render pass supply the
// picture or calls interp_present_pair, which draws and swaps. Both work on s_interp, whose valid
// count tells how many textures may be drawn. A change of rates, source, suspension or OpenXR
// session goes through interp_reset_history, so frames from before and after it are not mixed.
constexpr double kMaxRateHz = 1000.0;
constexpr double kLogSeconds = 5.0;

// Fields carry the blending state's names without "s_interp_".
struct GlInterp {
    int enabled = 0, diag = 0;
    double source_hz = 0.0, target_hz = 0.0, host_hz = 0.0;
    int blend_mode = 0, hold = 0, suspended = 0, source = 0;
    // The part of the source interval the current frame covers; the whole of it, 0 to 1, unless
    // the flip-aware source sets something narrower.
    double phase_lo = 0.0, phase_hi = 1.0;
    // Frames held: 0, 1 or 2. cur and prev index g_glr.interp_tex and mean nothing while this is
    // 0.
    int valid = 0;
    uint32_t cur = 0, prev = 0;
    GLuint fbo = 0;
    // w and h are the size of the capture textures; src_w and src_h are the scaled source size,
    // which can be larger when the window is small.
    int w = 0, h = 0, src_w = 0, src_h = 0;
    int source_path = -1, origin_x = -1, origin_y = -1;
    int force_4_3 = 0, linear = 0, xr_gated = 0;
    uint64_t captures = 0, duplicates = 0, swaps = 0;
    // Running totals that interp_pass_plan_inputs hands out and sets back to zero.
    uint64_t idle_ticks = 0, present_ticks = 0;
    double present_cost = 0.0;
    // The cadence log's window.
    bool log_open = false;
    uint64_t log_tick = 0, log_swaps = 0, log_captures = 0;
};

GlInterp s_interp;

const GlPresentHooks &hooks()
{
    return g_gl_present_hooks;
}

bool env_diag()
{
    const char *v = std::getenv("PSX_GL_INTERP_DIAG");
    // Unset, empty or beginning with "0" means off, so "01" is off as well.
    return v && v[0] && v[0] != '0';
}

// An OpenXR session that starts or ends drops the history.
void xr_regate()
{
    const int xr = hooks().xr_session_active() ? 1 : 0;
    // Acts only on a change of session state, so this can be called at every entry point without
    // losing history.
    if (xr == s_interp.xr_gated)
        return;
    s_interp.xr_gated = xr;
    interp_reset_history();
}

const char *mode_text(int mode)
{
    if (mode == 2)
        return "hold, in-between frames from render passes";
    return mode == 1 ? "change-adaptive blend" : "linear blend";
}

void respecify_captures(int w, int h)
{
    // New storage leaves the contents undefined, so the caller sets valid to 0 before anything can
    // draw from these textures.
    for (int i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, g_glr.interp_tex[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The texture the next capture goes into: the free one of the two, or the
// older when both hold frames.
uint32_t capture_target()
{
    const GlInterp &s = s_interp;
    if (s.valid == 0)
        return 0;
    // With one frame held, the target is the other of indices 0 and 1. With two held, the older is
    // overwritten, so the newest frame always survives as the next prev.
    return s.valid == 1 ? 1 - s.cur : s.prev;
}

void copy_capture(GLuint src, GLuint tex, int sx, int sy, int linear)
{
    const GlInterp &s = s_interp;
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    // Equal sizes need no draw framebuffer, only a copy from the read framebuffer. A reduced
    // capture has to go through a scaling blit into a framebuffer made on first use.
    if (s.w == s.src_w && s.h == s.src_h) {
        glBindTexture(GL_TEXTURE_2D, tex);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sx, sy, s.src_w, s.src_h);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        if (!s_interp.fbo)
            g_glep.p_glGenFramebuffers(1, &s_interp.fbo);
        g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_interp.fbo);
        g_glep.p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        // The scissor would clip the blit and leave old pixels in the capture.
        glDisable(GL_SCISSOR_TEST);
        g_glep.p_glBlitFramebuffer(sx, sy, sx + s.src_w, sy + s.src_h, 0, 0, s.w, s.h, GL_COLOR_BUFFER_BIT,
                                   linear ? GL_LINEAR : GL_NEAREST);
    }
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Waits until a tick; the time waited counts as idle, and as the dynamic-
// resolution controller's pacing wait while it runs.
void wait_until(uint64_t tick, uint64_t freq, uint64_t max_span)
{
    const uint64_t waited = hooks().wait_until(tick, freq, max_span);
    s_interp.idle_ticks += waited;
    if (g_gld.on)
        g_gld.ledger.pace_wait_ticks += waited;
}

void cadence_log(uint64_t now, uint64_t freq)
{
    GlInterp &s = s_interp;
    // The first call only opens the window by recording the starting counts, since a rate needs
    // two points.
    if (!s.log_open) {
        s.log_open = true;
        s.log_tick = now;
        s.log_swaps = s.swaps;
        s.log_captures = s.captures;
        return;
    }
    // The zero-frequency test protects the division, and a tick before the window's start would
    // wrap in the unsigned subtraction.
    if (!s.diag || freq == 0 || now < s.log_tick)
        return;
    const double seconds = static_cast<double>(now - s.log_tick) / static_cast<double>(freq);
    if (seconds < kLogSeconds)
        return;
    // Rates are differences over the elapsed time: 300 captures in 5 seconds print as 60.00
    // captures/s.
    std::printf("velmorant: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                static_cast<double>(s.captures - s.log_captures) / seconds,
                static_cast<double>(s.swaps - s.log_swaps) / seconds);
    std::fflush(stdout);
    s.log_tick = now;
    s.log_swaps = s.swaps;
    s.log_captures = s.captures;
}

// Leaves the given unit active. The filter is set at every draw because it belongs to the texture
// and the linear setting can change between captures.
void bind_capture(GLenum unit, GLuint tex, GLint filter)
{
    g_glep.p_glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void set_blend_uniforms(float alpha, int blend_mode, int fit_h)
{
    const GlInterpUniforms &u = g_glu.interp;
    const GlPresentSettings &ps = g_gl_present_settings;
    g_glep.p_glUseProgram(g_glr.interp_prog);
    g_glep.p_glUniform1i(u.u_prev, 0);
    g_glep.p_glUniform1i(u.u_curr, 1);
    g_glep.p_glUniform1f(u.u_alpha, alpha);
    g_glep.p_glUniform1i(u.u_blend_mode, blend_mode);
    g_glep.p_glUniform1f(u.u_gamma, ps.present_gamma);
    g_glep.p_glUniform4f(u.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    g_glep.p_glUniform1i(u.u_widen, g_glr.settings.accurate_blend ? 1 : 0);
    // Scanlines follow the source height and not the reduced capture's, so their number does not
    // change when a small window shrinks the capture.
    const int lines = s_interp.src_h;
    const bool scan = ps.scanline_on && lines > 0 && fit_h > 0;
    g_glep.p_glUniform1i(u.u_scanline, scan ? 1 : 0);
    if (!scan)
        return;
    g_glep.p_glUniform1f(u.u_scanline_strength, ps.scanline_strength);
    g_glep.p_glUniform1f(u.u_scanline_lines, static_cast<float>(lines));
    // Output rows per source line: a picture 1080 rows high over 480 lines gives 2.25. The test
    // above guarantees that lines is not zero.
    g_glep.p_glUniform1f(u.u_scanline_scale, static_cast<float>(fit_h) / static_cast<float>(lines));
}

void draw_blend(GLuint prev, GLuint curr, float alpha, int blend_mode, const GlRect &pic)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(pic.x, pic.y, pic.w, pic.h);
    const GLint filter = s_interp.linear ? GL_LINEAR : GL_NEAREST;
    bind_capture(GL_TEXTURE0, prev, filter);
    bind_capture(GL_TEXTURE1, curr, filter);
    set_blend_uniforms(alpha, blend_mode, pic.h);
    g_glep.p_glBindVertexArray(g_glr.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g_glep.p_glBindVertexArray(0);
    g_glep.p_glUseProgram(0);
    // Unit 1 is still active here, so it is unbound first; the function then ends with unit 0
    // active and empty.
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The cost of one blended present: into the totals, and the dynamic-
// resolution ledger without the swap's own ticks.
void account_present(uint64_t cost, uint64_t swap_ticks)
{
    GlInterp &s = s_interp;
    s.present_ticks += cost;
    s.present_cost = render_pass_ema(s.present_cost, static_cast<double>(cost));
    if (!g_gld.on)
        return;
    // Clamped because the ticks are unsigned: a cost of 900 with 700 in the swap adds 200, while a
    // swap longer than the cost adds 0.
    g_gld.ledger.interp_work_ticks += cost > swap_ticks ? cost - swap_ticks : 0;
    ++g_gld.ledger.interp_presents;
}

} // namespace

// Drops the held frames without touching the textures. Zeroed sizes make the next capture count as
// changed, which gives the textures new storage and returns cur and prev to 0. The render-pass
// slots are invalidated too, since they were matched to the dropped frames.
void interp_reset_history(void)
{
    GlInterp &s = s_interp;
    s.valid = 0;
    s.w = s.h = s.src_w = s.src_h = 0;
    s.source_path = -1;
    hooks().blend_reset();
    s.origin_x = s.origin_y = -1;
    s.phase_lo = 0.0;
    s.phase_hi = 1.0;
    for (GlPassGenSlot &slot : g_pgen.slot)
        slot.valid = slot.active = 0;
    g_pgen.promote = g_pgen.cur = -1;
}

void gl_present_reset_interpolation(void)
{
    interp_reset_history();
}

void interp_capture_size(int src_w, int src_h, int win_w, int win_h, int force_4_3, int num, int den, int *out_w,
                         int *out_h)
{
    *out_w = src_w;
    *out_h = src_h;
    const GlRect fit = force_4_3 ? gl_picture_rect(win_w, win_h, 4, 3) : gl_picture_rect(win_w, win_h, num, den);
    // The fit is taken only when it has fewer pixels than the source, so a capture is never
    // enlarged. A 2560 x 1920 source with a 1440 x 1080 fit is captured at 1440 x 1080; a 640 x
    // 480 source keeps its size.
    if (fit.w >= 1 && fit.h >= 1 && int64_t{fit.w} * fit.h < int64_t{src_w} * src_h) {
        *out_w = fit.w;
        *out_h = fit.h;
    }
}

void interp_window_size(int src_w, int src_h, int force_4_3, int *out_w, int *out_h)
{
    *out_w = src_w;
    *out_h = src_h;
    // Only the high-resolution window mode reduces captures; otherwise the source size stands.
    if (!g_glr.win || !g_glr.hiw)
        return;
    int win_w = 0, win_h = 0;
    gl_window_pixels(&win_w, &win_h);
    const GlPresentSettings &ps = g_gl_present_settings;
    interp_capture_size(src_w, src_h, win_w, win_h, force_4_3, ps.aspect_num, ps.aspect_den, out_w, out_h);
}

int interp_wants_frames(void)
{
    if (!g_glr.ctx || !s_interp.enabled)
        return 0;
    xr_regate();
    return !hooks().xr_session_active() && !s_interp.suspended ? 1 : 0;
}

// Returns 0 when blending does not take the frame, 1 when it is a repeat of the one already held,
// and 2 when it was stored. The hold relies on 2 to borrow the newest capture.
int interp_capture(GLuint src, int x, int y, int w, int h, int linear, int force_4_3, int source_path, int origin_x,
                   int origin_y, int area_written)
{
    GlInterp &s = s_interp;
    if (!s.enabled)
        return 0;
    xr_regate();
    if (h <= 0 || w <= 0 || !src || hooks().xr_session_active() || s.suspended)
        return 0;
    const int scale = std::max(g_glr.out_scale, 1);
    const int src_w = w * scale, src_h = h * scale;
    int cap_w = src_w, cap_h = src_h;
    interp_window_size(src_w, src_h, force_4_3, &cap_w, &cap_h);
    // The source size is compared as well as the capture size, since two sources can be reduced to
    // the same capture. The 4:3 flags are compared as truth values because callers may pass any
    // nonzero number.
    const bool changed = cap_w != s.w || cap_h != s.h || src_w != s.src_w || src_h != s.src_h ||
                         source_path != s.source_path || (force_4_3 != 0) != (s.force_4_3 != 0);
    if (s.source == 1) {
        // The hook decides whether this vblank brought a new picture and sets the phase range. It
        // needs the previous origin, so the stored one is replaced only afterwards, for repeats
        // too.
        const int fresh = hooks().blend_vblank(changed, s.valid == 0, area_written, origin_x, origin_y, s.origin_x,
                                               s.origin_y, &s.phase_lo, &s.phase_hi);
        s.origin_x = origin_x;
        s.origin_y = origin_y;
        if (!fresh) {
            ++s.duplicates;
            return 1;
        }
        pass_gen_match(origin_x, origin_y, source_path, cap_w, cap_h);
    } else {
        s.phase_lo = 0.0;
        s.phase_hi = 1.0;
    }
    if (changed) {
        // Frames of another size or path cannot be blended with the new one, so the history starts
        // again from index 0.
        s.valid = 0;
        s.w = cap_w;
        s.h = cap_h;
        s.src_w = src_w;
        s.src_h = src_h;
        s.cur = s.prev = 0;
        respecify_captures(cap_w, cap_h);
    }
    const uint32_t target = capture_target();
    copy_capture(src, g_glr.interp_tex[target], x * scale, y * scale, linear);
    // From empty, the first frame goes to index 0 and the second to 1 with prev 0. The third
    // overwrites 0, leaving prev 1 and cur 0. prev takes the old cur before cur moves to the
    // target.
    if (s.valid > 0) {
        s.prev = s.cur;
        s.valid = 2;
    } else {
        s.valid = 1;
    }
    s.cur = target;
    s.linear = linear != 0;
    s.force_4_3 = force_4_3 != 0;
    s.source_path = source_path;
    ++s.captures;
    return 2;
}

// Presents every slot of one source interval and returns when the interval ends, so it blocks and
// sets the caller's pace. Call it after interp_capture, which supplies the frames and the phase
// range.
void interp_present_source_interval(void)
{
    GlInterp &s = s_interp;
    const GlPresentHooks &h = hooks();
    const uint64_t freq = h.perf_frequency(), now = h.perf_counter();
    if (!h.blend_interval_begin(now, freq, s.source_hz, s.target_hz, s.phase_lo, s.phase_hi))
        return;
    uint64_t start = 0, end = 0;
    h.blend_interval_span(&start, &end);
    pass_plan_note_interval();
    pass_gen_promote(start, end);
    // Guards the unsigned subtraction against an end at or before the start.
    const uint64_t span = end > start ? end - start : 0;
    uint64_t tick = 0;
    float alpha = 0.0f;
    while (h.blend_slot_next(h.perf_counter(), &tick, &alpha)) {
        wait_until(tick, freq, span);
        h.latency_mark(2);
        // A frame produced by a render pass takes the slot when one is available; otherwise the
        // captured pair is drawn. Hold mode fixes the weight at 1 instead of using the slot's own.
        if (!pass_gen_present(tick))
            interp_present_pair(g_glr.interp_tex[s.prev], g_glr.interp_tex[s.cur], s.hold ? 1.0f : alpha,
                                s.blend_mode);
        h.latency_mark(3);
    }
    // Also waits out the time after the last slot, so the next capture does not start early.
    wait_until(end, freq, span);
    cadence_log(h.perf_counter(), freq);
}

// Draws and swaps one blended frame; returns 0 without swapping when blending is off, suspended,
// gated by OpenXR or without a frame.
int interp_present_pair(GLuint prev, GLuint curr, float alpha, int blend_mode)
{
    GlInterp &s = s_interp;
    if (!g_glr.ctx || !s.enabled)
        return 0;
    xr_regate();
    if (hooks().xr_session_active() || s.suspended || s.valid == 0)
        return 0;
    const uint64_t t0 = hooks().perf_counter();
    int win_w = 0, win_h = 0;
    gl_window_pixels(&win_w, &win_h);
    const GlRect pic = gl_display_fit(s.force_4_3, win_w, win_h);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The scissor also limits glClear, so it goes off before the bars are cleared.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, win_w, win_h);
    // A picture that covers the whole window needs no clear.
    if (pic.x != 0 || pic.y != 0 || pic.w != win_w || pic.h != win_h) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    present_bezel(win_w, win_h, pic.x, pic.y, pic.w, pic.h);
    draw_blend(prev, curr, alpha, blend_mode, pic);
    pres_record(GL_PATH_INTERP, 0, 0, s.w, s.h, pic.x, pic.y, pic.w, pic.h);
    // Read before the swap so that the difference afterwards is this swap's share alone.
    const uint64_t swap_before = g_gld.ledger.swap_ticks;
    gl_swap_with_osd();
    ++s.swaps;
    const uint64_t now = hooks().perf_counter();
    account_present(now > t0 ? now - t0 : 0, g_gld.ledger.swap_ticks - swap_before);
    return 1;
}

int interp_newest_capture(GLuint *tex, int *w, int *h)
{
    const GlInterp &s = s_interp;
    *tex = s.valid > 0 ? g_glr.interp_tex[s.cur] : 0;
    *w = s.w;
    *h = s.h;
    // The size is written even when there is no capture, so callers go by the result and not by
    // the outputs.
    return s.valid > 0 && *tex ? 1 : 0;
}

int interp_texture_is_capture(GLuint tex)
{
    // Zero is refused first, because texture names not yet created are 0 and would match the
    // search below.
    if (!tex)
        return 0;
    if (std::find(std::begin(g_glr.interp_tex), std::end(g_glr.interp_tex), tex) != std::end(g_glr.interp_tex))
        return 1;
    int w = 0, h = 0;
    // A held game image counts too, since it may be the hold's own copy and not one of the three
    // textures.
    return hold_kind(&w, &h) == 2 && hold_image() == tex ? 1 : 0;
}

void interp_capture_info(int *source_path, int *w, int *h, int *hold)
{
    const GlInterp &s = s_interp;
    *source_path = s.source_path;
    *w = s.w;
    *h = s.h;
    *hold = s.hold;
}

void interp_pass_plan_inputs(GlInterpPlanInputs *out)
{
    GlInterp &s = s_interp;
    out->idle_ticks = s.idle_ticks;
    out->present_ticks = s.present_ticks;
    // Reading resets both totals, so each call reports the time since the previous one; a second
    // reader would take ticks from the first.
    s.idle_ticks = s.present_ticks = 0;
    out->present_cost = s.present_cost;
    out->source_hz = s.source_hz;
    out->target_hz = s.target_hz;
    out->width = s.w;
    out->height = s.h;
}

double interp_source_hz(void)
{
    return s_interp.source_hz;
}

int interp_blend_mode(void)
{
    return s_interp.blend_mode;
}

int interp_pass_source_ready(int *valid)
{
    const GlInterp &s = s_interp;
    *valid = s.valid;
    return s.enabled && !s.suspended && s.source == 1 && s.source_hz > 0.0 ? 1 : 0;
}

void interp_apply_suspended(int suspended)
{
    const int flag = suspended != 0;
    // Repeating the same state keeps the frames; only a real change drops them.
    if (flag != s_interp.suspended)
        interp_reset_history();
    s_interp.suspended = flag;
}

void gl_interp_reset_for_context(void)
{
    // The name died with the old context, so it is cleared and not deleted.
    s_interp.fbo = 0;
    interp_reset_history();
    gl_interp_hold_reset_for_context();
}

void gl_interp_release(void)
{
    // The delete needs a live context; the name is cleared either way. The capture textures are in
    // g_glr and are not deleted here.
    if (s_interp.fbo && g_glr.ctx)
        g_glep.p_glDeleteFramebuffers(1, &s_interp.fbo);
    s_interp.fbo = 0;
    interp_reset_history();
    gl_interp_hold_release();
}

void gl_interp_reset(void)
{
    s_interp = GlInterp{};
    g_pgen = GlPassGen{};
    // Runs after both assignments because it also sets the pass generator's indices to -1.
    interp_reset_history();
}

extern "C" {

void gl_renderer_set_interpolation(int enabled, double host_hz, double target_presents_hz, double guest_hz, int mode)
{
    GL_RTH_SYNC("gl_renderer_set_interpolation");
    GlInterp &s = s_interp;
    // A missing target falls back to the host rate, and the result is never below the guest rate:
    // guest 60 with host 144 gives 144, guest 60 with host 50 gives 60.
    const double target = std::max(guest_hz, target_presents_hz > 0.0 ? target_presents_hz : host_hz);
    // Rates outside 1 to 1000 Hz turn blending off, even when it was asked for.
    const int valid = enabled != 0 && guest_hz >= 1.0 && guest_hz <= kMaxRateHz && guest_hz <= target &&
                      target <= kMaxRateHz;
    s.diag = env_diag() ? 1 : 0;
    const double source_hz = valid ? guest_hz : 0.0, target_hz = valid ? target : 0.0;
    // Compared with the stored settings before they are overwritten, so repeating the same call
    // does not drop the frames.
    if (valid != s.enabled || source_hz != s.source_hz || target_hz != s.target_hz)
        interp_reset_history();
    s.enabled = valid;
    s.host_hz = host_hz;
    s.target_hz = target_hz;
    s.source_hz = source_hz;
    // Modes other than 1 and 2 leave both flags 0, which is the plain linear blend.
    s.blend_mode = mode == 1;
    s.hold = mode == 2;
    if (!valid)
        std::printf("velmorant: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    else
        std::printf("velmorant: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                    "render thread (%s; no motion vectors)\n",
                    target, guest_hz, mode_text(mode));
    std::fflush(stdout);
}

void gl_renderer_set_interpolation_blend(int blend)
{
    GL_RTH_SYNC("gl_renderer_set_interpolation_blend");
    // Changes only how later presents mix the pair, so the held frames stay.
    s_interp.blend_mode = blend == 1;
    s_interp.hold = blend == 2;
}

void gl_renderer_set_interpolation_source(int source)
{
    GL_RTH_SYNC("gl_renderer_set_interpolation_source");
    const int flip_aware = source == 1;
    // The two sources set the phase range differently, so frames and origins from one are not
    // carried into the other.
    if (flip_aware != s_interp.source)
        interp_reset_history();
    s_interp.source = flip_aware;
    if (flip_aware && s_interp.enabled) {
        std::printf("velmorant: GL temporal blending follows guest frame flips (flip-aware source)\n");
        std::fflush(stdout);
    }
}

void gl_renderer_set_interpolation_suspended(int suspended)
{
    const int32_t flag = suspended != 0;
    // In record mode the flag is queued as a command with a fixed-width payload, and s_interp is
    // not touched here.
    if (rth_record_mode()) {
        void *p = rt_cmd_begin(RTH_INTERP_SUSPEND, 0, sizeof flag);
        if (!p)
            return;
        std::memcpy(p, &flag, sizeof flag);
        rt_cmd_commit();
        return;
    }
    GL_RTH_SYNC("gl_renderer_set_interpolation_suspended");
    interp_apply_suspended(flag);
}

// Only while it holds a frame: a CPU-image or blank present (which drop
// the history) waits for nothing, so the presenter paces those itself.
int gl_renderer_interpolation_owns_cadence(void)
{
    if (!g_glr.ctx || !s_interp.enabled)
        return 0;
    // Must run before valid is read, because a change of session empties the history.
    xr_regate();
    return !hooks().xr_session_active() && !s_interp.suspended && s_interp.valid > 0 ? 1 : 0;
}

void gl_renderer_interpolation_diag(uint32_t *enabled, uint32_t *suspended, int32_t *history, double *host_hz,
                                    double *target_hz, uint64_t *swaps)
{
    GL_RTH_SYNC("gl_renderer_interpolation_diag");
    const GlInterp &s = s_interp;
    if (enabled)
        *enabled = static_cast<uint32_t>(s.enabled);
    if (suspended)
        *suspended = static_cast<uint32_t>(s.suspended);
    // The number of frames held, 0 to 2. Each output pointer may be null.
    if (history)
        *history = s.valid;
    if (host_hz)
        *host_hz = s.host_hz;
    if (target_hz)
        *target_hz = s.target_hz;
    if (swaps)
        *swaps = s.swaps;
}

void gl_renderer_interpolation_source_diag(int32_t *source, int32_t *flip_period, uint64_t *captures,
                                           uint64_t *duplicates)
{
    GL_RTH_SYNC("gl_renderer_interpolation_source_diag");
    const GlInterp &s = s_interp;
    if (source)
        *source = s.source;
    if (flip_period)
        *flip_period = hooks().blend_vblanks_per_flip();
    if (captures)
        *captures = s.captures;
    // Stays unchanged while the source is not flip-aware, since only that path detects repeats.
    if (duplicates)
        *duplicates = s.duplicates;
}
}
