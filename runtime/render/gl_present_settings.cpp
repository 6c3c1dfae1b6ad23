// Presentation settings: aspect, scanlines, gamma, the movie filter and
// chroma smoothing, the 24-bit display flag, invalidation of the present
// history, the probe counters and the fit of a widescreen aspect into what
// the surfaces can hold. Every setter takes effect at the next present.
#include "gl_present_internal.h"
#include "gl_render_pass.h"

#include "gl_coherence.h"
#include "gl_internal.h"
#include "gl_interp.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <numeric>

// Setters check or normalise their input and keep it in one settings object, while the history of
// what was last shown sits in g_glp and g_glc. The scanline and gamma setters also force presents,
// because the picture then looks different although no tile of VRAM has changed. Gamma and
// invalidation forget the history outright, whereas scanlines keep the last present known. The
// remaining functions report state, or work out how wide an aspect the surfaces can hold.
GlPresentSettings g_gl_present_settings;

namespace {

constexpr float kGammaMin = 0.5f, kGammaMax = 3.0f, kGammaSnap = 0.005f;
constexpr int kInvalidateForce = 8, kGammaForce = 2;
constexpr int kMaxFmvFilter = 3;

// Every tile dirty, no last path, the next `force` presents drawn.
void forget_present_history(int force)
{
    // All tiles are marked, not just those on screen, so whichever rectangle the next present
    // looks at counts as changed.
    std::fill(std::begin(g_glc.present_dirty), std::end(g_glc.present_dirty), ~uint64_t{0});
    g_glp.last_present_path = GL_PATH_NONE;
    g_glp.force_present_remaining = force;
}

} // namespace

extern "C" {

int gl_renderer_set_display_aspect(int num, int den)
{
    GlPresentSettings &s = g_gl_present_settings;
    const bool valid = num > 0 && den > 0;
    s.aspect_num = valid ? num : 4;
    s.aspect_den = valid ? den : 3;
    return s.aspect_num;
}

int gl_renderer_fit_wide_aspect(unsigned base_w, int *num, int *den)
{
    const GlRenderer &r = g_glr;
    if (r.gl_max_dim <= 0 || !r.raster_ok)
        return 0;
    const int64_t s = std::max({r.out_scale, r.alloc_scale, 1});
    // The widest surface in unscaled pixels: a limit of 5120 at scale 8 gives 640. Where not even
    // 512 pixels fit at this scale the cap drops to 1, which sends every base width above 1 to the
    // 4:3 branch below.
    const int64_t cap = 512 * s > r.gl_max_dim ? 1 : std::max<int64_t>(1, r.gl_max_dim / s);
    if (base_w == 0 || static_cast<int>(base_w) < 0 || !num || !den)
        return 0;
    const int64_t bw = base_w;
    int64_t needed = bw;
    if (*num > 0 && *den > 0 && int64_t{3} * *num > int64_t{4} * *den) {
        const int64_t n = *num, d = *den;
        // Adds the same margin on both sides, rounded to nearest by the 4 * d, half the divisor.
        // For a base of 512 at 16:9 the margin is (512 * 12 + 36) / 72 = 85, so 682 columns are
        // needed.
        needed = bw + 2 * ((bw * (3 * n - 4 * d) + 4 * d) / (8 * d));
    }
    if (needed <= cap)
        return 0;
    // One column is held back because rounding the margins can add one. With a cap of 640 and a
    // base of 512, c is 639 and the aspect 2556:1536 reduces to 213:128; the formula above then
    // needs 512 + 2 * 64 = 640, exactly the cap.
    const int64_t c = cap - 1;
    if (c <= bw) {
        *num = 4;
        *den = 3;
        return 1;
    }
    const int64_t wn = 4 * c, wd = 3 * bw, g = std::gcd(wn, wd);
    *num = static_cast<int>(wn / g);
    *den = static_cast<int>(wd / g);
    return 1;
}

int gl_renderer_set_scanlines(int on, float strength)
{
    GlPresentSettings &s = g_gl_present_settings;
    const int was_on = s.scanline_on;
    const float was_strength = s.scanline_strength;
    s.scanline_on = on != 0;
    // std::clamp would let a NaN through, so it is turned into 0 first.
    s.scanline_strength = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
    // The picture looks different: the next present draws even when VRAM
    // did not change. The last present stays known, so that a paused
    // session's frozen frame is shown again with the new lines.
    if (s.scanline_on != was_on || (s.scanline_on && s.scanline_strength != was_strength))
        g_glp.force_present_remaining = std::max(g_glp.force_present_remaining, 1);
    return s.scanline_on;
}

int gl_renderer_get_scanlines(float *strength)
{
    if (strength)
        *strength = g_gl_present_settings.scanline_strength;
    return g_gl_present_settings.scanline_on;
}

void gl_renderer_set_post_gamma(float gamma)
{
    float g = std::isfinite(gamma) ? std::clamp(gamma, kGammaMin, kGammaMax) : 1.0f;
    // Values this close to 1 become exactly 1, so 1.004 is stored as 1.0. Setting the stored gamma
    // again returns early and forces nothing.
    if (std::fabs(g - 1.0f) < kGammaSnap)
        g = 1.0f;
    if (g == g_gl_present_settings.present_gamma)
        return;
    g_gl_present_settings.present_gamma = g;
    forget_present_history(kGammaForce);
    hold_forget();
}

float gl_renderer_get_post_gamma(void)
{
    return g_gl_present_settings.present_gamma;
}

void gl_renderer_set_fmv_filter(unsigned f)
{
    // An out-of-range value leaves the earlier filter in place; a negative number converted to
    // unsigned is refused here too.
    if (f <= kMaxFmvFilter)
        g_gl_present_settings.fmv_filter_cfg = static_cast<int>(f);
}

int gl_renderer_set_fmv_chroma_smoothing(int on)
{
    return g_gl_present_settings.fmv_chroma = on != 0;
}

int gl_renderer_fmv_chroma_smoothing(void)
{
    return g_gl_present_settings.fmv_chroma;
}

uint64_t gl_renderer_fmv_chroma_frames(void)
{
    return g_gl_present_settings.fmv_chroma_frames;
}

int gl_renderer_note_present_depth24(int on)
{
    return g_gl_present_settings.present_d24 = on != 0;
}

void gl_renderer_invalidate_present(void)
{
    stereo_forget_pairs();
    forget_present_history(kInvalidateForce);
    gl_present_reset_interpolation();
    hold_forget();
}

void gl_renderer_present_probe_reset(void)
{
    g_glp.probe_skip = g_glp.probe_swap = 0;
    g_glc.probe_dirty_marks = 0;
}

// Each counter is cleared only when its pointer is given, so one left out keeps counting. The
// forced-present count is read without being cleared, since it still governs coming presents.
void gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *dirty_marks, int *force_remaining)
{
    if (skips) {
        *skips = g_glp.probe_skip;
        g_glp.probe_skip = 0;
    }
    if (swaps) {
        *swaps = g_glp.probe_swap;
        g_glp.probe_swap = 0;
    }
    if (dirty_marks) {
        *dirty_marks = g_glc.probe_dirty_marks;
        g_glc.probe_dirty_marks = 0;
    }
    if (force_remaining)
        *force_remaining = g_glp.force_present_remaining;
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h)
{
    if (!g_glr.raster_ok)
        return 0;
    return present_tiles_dirty(x, y, w, h) ? 1 : 0;
}
}
