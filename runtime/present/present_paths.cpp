// The present roads, the present ring, the adaptive display aspect and the
// 24-bit cutover.
#include "present_paths.h"

#include "frame_smoothing.h"
#include "present_hooks.h"
#include "present_internal.h"
#include "sw_presenter.h"
#include "core/exec/report_hooks.h"
#include "core/time/video_timing.h"
#include "gpu/gr_dispatch.h"
#include "gpu/gpu_screen.h"
#include "gpu/ws_config.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <numeric>

// Takes the GPU's display state once per vblank and puts it on screen by one of several roads.
// present_display_frame sends an empty or disabled display to present_blank and the rest to
// present_image, which sizes the shared pixel buffer, records a ring entry and tries the direct
// OpenGL road, then Vulkan, then composition on the CPU. The cutover tick has to run before the
// frame is staged, since it arms the blank frames that staging uses up. The window aspect is
// worked out separately and reaches the renderers only when it changes. The buffer, ring, aspect
// and cutover state live in s_paths.
bool s_disabled_frame_presented = false;
// Lets one blank through present_blank even though a blank is already on screen; both present
// roads clear it.
bool s_force_present_after_load = false;

namespace {

constexpr uint64_t kRingSize = 4096;
constexpr int kMaxTrailingMargin = 64;
constexpr int kCutoverBlankFrames = 2;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

enum RingKind { kBlank = 0, kNative43 = 1, kWide = 2, kCanonical = 3 };

struct PresentPaths {
    std::array<PresentRingEntry, kRingSize> ring{};
    // Counts the entries ever committed; entry n lies at n % 4096.
    uint64_t ring_total = 0;
    uint32_t *pixels = nullptr; // never shrinks
    // Counted in pixels, not bytes.
    uint64_t capacity = 0;
    bool d24_prev_mdec = false; // the decoder was active within 3 vblanks last time
    bool d24_saw_gap = false;   // a pause in decoding since the last cutover
    int d24_cutover_blank = 0;  // staged 24-bit frames still to blank
    int aspect_num = 4, aspect_den = 3;
    int logical_w = 640;
    uint64_t fmv_epoch = 0; // the movie timeline's epoch: a loaded state starts another
};

PresentPaths s_paths;

// Clamps instead of truncating: 70000 is stored as 65535 and a negative value as 0.
uint16_t saturate16(int64_t v)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

bool mdec_recent(uint32_t frames)
{
    return g_psx_report.mdec_recently_active && g_psx_report.mdec_recently_active(frames) != 0;
}

int video_scale()
{
    return std::max(1, g_present_config.video_scale.load());
}

// What one vblank's present works with.
struct Frame {
    GpuDisplayInfo info;
    int rows;
    bool depth24;
    bool native43;
    bool wide;
    bool pillarbox;
    int present_width;
};

// Settles the shape of the picture. A 24-bit frame or an engaged widescreen layer forces native43,
// which rules out wide, so the two are not set together. The added columns count only for a wide
// frame; otherwise present_width equals the display width.
Frame describe(const GpuDisplayInfo &info)
{
    const PresentHostHooks &h = g_present_host;
    Frame f{};
    f.info = info;
    f.depth24 = info.depth24 != 0;
    // A 24-bit frame uses its frame height when that is known, so rows can differ from
    // info.height.
    f.rows = f.depth24 && info.frame_height > 0 ? info.frame_height : info.height;
    const bool engaged = h.ws_engaged() != 0;
    f.native43 = f.depth24 || engaged || gpu_ws_present_native_43();
    f.wide = !f.depth24 && !f.native43 && !engaged && h.ws_native_wide_active() && gr_wide_supported();
    f.present_width = info.width + (f.wide ? std::max(0, h.ws_native_wide_extra()) : 0);
    f.pillarbox = !engaged && h.ws_native_wide_configured();
    return f;
}

// Commits a ring entry on each blank vblank but presents only the first of a run, or one forced
// after a load. present_display_frame clears the flag on the next visible frame, so the next run
// presents a blank again.
void present_blank(const GpuDisplayInfo &info)
{
    if (smooth_60_valid())
        smooth_60_reset();
    present_ring_commit(kBlank, info.width, info.height, 0);
    if (s_disabled_frame_presented && !s_force_present_after_load)
        return;
    s_disabled_frame_presented = true;
    s_force_present_after_load = false;
    if (g_present_config.gl_active)
        g_present_host.gl_present_blank();
    else if (g_present_config.vk_active)
        g_present_host.vk_present_blank();
    else
        sw_present_blank();
}

// The direct OpenGL road; true when it presented.
bool present_gl_direct(const Frame &f)
{
    const bool aa = g_present_config.video_aa;
    if (f.wide) {
        if (g_present_host.gl_present_wide_fbo(f.info.x, f.info.y, f.info.height, aa))
            return true;
        // Returning false sends the frame on to present_cpu, which composes it from the GPU's
        // pixels, so the renderer is synced first.
        g_present_host.gl_sync_cpu();
        return false;
    }
    return g_present_host.gl_present_vram(f.info.x, f.info.y, f.present_width, f.info.height, aa,
                                          f.native43 || f.pillarbox) != 0;
}

void present_vulkan(Frame &f)
{
    const bool aa = g_present_config.video_aa;
    if (f.depth24) {
        depth24_stage_scanout(&f.info, s_paths.pixels, f.present_width);
        g_present_host.vk_present_cpu(s_paths.pixels, f.present_width, f.rows, f.native43);
        return;
    }
    if (f.wide && g_present_host.vk_present_wide(f.info.x, f.info.y, f.info.height, aa))
        return;
    g_present_host.vk_present_vram(f.info.x, f.info.y, f.present_width, f.info.height, aa, f.native43 || f.pillarbox);
}

// Tells whether a w x h frame is non-empty and within the pixel buffer; the 64-bit arguments keep
// scaled sizes from overflowing.
bool fits(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && static_cast<uint64_t>(w * h) <= s_paths.capacity;
}

// The scale the frame is composed at: the backend's own hires scale, used
// only when it is within the buffer's sizing bound and the frame fits.
int compose_scale(const Frame &f)
{
    if (g_present_config.gl_active || f.depth24 || g_present_config.video_scale < 2)
        return 1;
    const int s = gr_scale();
    if (s < 2 || s > kMaxComposeScale || !fits(int64_t(f.info.width) * s, int64_t(f.rows) * s))
        return 1;
    return s;
}

// The wide picture at the backend's scale; false (the ring entry corrected
// to canonical with fallback 1) when it cannot be rendered.
bool render_wide(Frame &f, PresentRingEntry *entry, int &s)
{
    const int gs = std::max(1, gr_scale());
    const int64_t w = int64_t(f.present_width) * gs, h = int64_t(f.info.height) * gs;
    if (fits(w, h) && gr_render_wide_display(s_paths.pixels, static_cast<int>(w * 4), f.info.x, f.info.y,
                                             f.info.height) > 0) {
        s = gs;
        return true;
    }
    // entry still points into the ring, so this rewrites the record committed before the attempt.
    entry->kind = kCanonical;
    entry->fallback = 1;
    entry->present_width = saturate16(f.info.width);
    f.present_width = f.info.width;
    f.wide = false;
    return false;
}

void compose_canonical(const Frame &f, int s)
{
    uint32_t *out = s_paths.pixels;
    if (s >= 2) {
        // The pitch is in bytes: a 320-pixel display at scale 2 has rows of 320 * 2 * 4 = 2560
        // bytes.
        gr_render_display_hires(out, f.info.width * s * 4, f.info.x, f.info.y, f.info.width, f.info.height);
    } else if (f.depth24) {
        depth24_stage_scanout(&f.info, out, f.info.width);
    } else {
        for (int r = 0; r < f.info.height; ++r)
            for (int c = 0; c < f.info.width; ++c)
                *out++ = gpu_display_pixel_argb(&f.info, static_cast<uint32_t>(c), static_cast<uint32_t>(r));
    }
}

void present_cpu(Frame &f, PresentRingEntry *entry)
{
    const PresentConfig &c = g_present_config;
    int s = compose_scale(f);
    const bool rendered_wide = f.wide && render_wide(f, entry, s);
    if (!rendered_wide)
        compose_canonical(f, s);
    const int w = f.present_width * s, h = f.rows * s;
    // A wide picture that was rendered is not boxed; after the fallback to canonical the pillarbox
    // setting applies again.
    const bool box43 = f.depth24 || f.native43 || (!rendered_wide && f.pillarbox);
    const bool cpu_only = !c.gl_active && !c.vk_active;
    // Called for each frame composed here, with the last argument telling whether it qualifies:
    // not 24-bit, not native 4:3, and with neither GPU presenter active.
    smooth_60_present(s_paths.pixels, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                      !f.depth24 && !f.native43 && cpu_only);
    // Blending is limited to unscaled, non-wide, 15-bit frames without a GPU presenter, and is
    // left out while smooth_60fps is on.
    if (frame_blend_enabled() && !rendered_wide && cpu_only && !f.depth24 && s == 1 && !c.smooth_60fps)
        frame_blend_apply(s_paths.pixels, static_cast<uint64_t>(w) * static_cast<uint64_t>(h));
    if (c.gl_active) {
        const PresentGlFrame frame = {s_paths.pixels, w, h, c.video_aa, box43, f.depth24, c.video_fmv_filter,
                                      s_frame_count, s_paths.fmv_epoch};
        g_present_host.gl_present(&frame);
        return;
    }
    sw_present_composed(s_paths.pixels, w, h, f.rows, box43, f.depth24, f.info.x, f.info.y);
}

void present_image(const GpuDisplayInfo &info)
{
    const PresentConfig &c = g_present_config;
    Frame f = describe(info);
    // Suspends interpolation for 4:3 pictures and while the movie decoder was active within the
    // last 2 vblanks.
    if (c.gl_active)
        g_present_host.gl_set_interpolation_suspended(f.native43 || mdec_recent(2));
    // Sized for the larger of the two scales, up to kMaxComposeScale, and the taller of the two
    // heights. A 320 x 240 frame at scale 2 needs 320 * 240 * 4 = 307200 pixels.
    const int64_t cap = std::clamp(std::max(gr_scale(), c.video_scale.load()), 1, kMaxComposeScale);
    // Without the buffer the vblank presents nothing and adds no ring entry.
    if (!ensure_sdl_pixel_buf_capacity(uint64_t(f.present_width) * uint64_t(std::max(f.rows, info.height)) *
                                       uint64_t(cap * cap)))
        return;
    PresentRingEntry *entry =
        present_ring_commit(f.native43 ? kNative43 : f.wide ? kWide : kCanonical, info.width, f.rows, f.present_width);
    // A 24-bit display's words are not 15-bit pixels: the renderer's VRAM
    // surface cannot show it, so it is composed on the CPU.
    if (c.gl_active && !f.depth24 && present_gl_direct(f))
        return;
    // OpenGL takes precedence when both flags are set.
    if (!c.gl_active && c.vk_active) {
        present_vulkan(f);
        return;
    }
    present_cpu(f, entry);
}

// (W, H) reduced by their greatest common divisor.
void reduced_ratio(int64_t w, int64_t h, int &num, int &den)
{
    // 1920 x 1080 has divisor 120 and gives 16:9. The lower bound of 1 keeps the divisions from
    // dividing by zero.
    int64_t g = std::gcd(w, h);
    if (g < 2)
        g = 1;
    num = static_cast<int>(w / g);
    den = static_cast<int>(h / g);
}

void set_logical_size()
{
    SDL_Renderer *renderer = g_present_window.renderer;
    // The height is 480 lines per scale step and the width follows the aspect, rounded down: 16:9
    // at scale 2 gives 16 * 2 * 480 / 9 = 1706 by 960.
    s_paths.logical_w = s_paths.aspect_num * video_scale() * 480 / s_paths.aspect_den;
    if (renderer)
        SDL_RenderSetLogicalSize(renderer, s_paths.logical_w, video_scale() * 480);
}

} // namespace

extern "C" {

uint64_t present_ring_total(void)
{
    return s_paths.ring_total;
}

int present_ring_get(uint64_t n, PresentRingEntry *out)
{
    // n is an absolute entry number. With 5000 committed, 904 to 4999 can be read; 903 has been
    // overwritten and 5000 does not exist yet.
    if (!out || n >= s_paths.ring_total || s_paths.ring_total - n > kRingSize)
        return 0;
    *out = s_paths.ring[n % kRingSize];
    return 1;
}
}

// Fills the next entry from the arguments and the widescreen layer's report. The returned pointer
// stays valid because the ring is a fixed array, but the entry is reused 4096 commits later.
PresentRingEntry *present_ring_commit(int kind, int width, int rows, int present_width)
{
    PresentWsDebug ws{};
    // Preset to "none" in case the hook leaves the report untouched.
    ws.native_wide_offset = -1;
    g_present_host.ws_debug(&ws);
    PresentRingEntry &e = s_paths.ring[s_paths.ring_total++ % kRingSize];
    e = PresentRingEntry{};
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.width = saturate16(width);
    e.rows = saturate16(rows);
    e.present_width = saturate16(present_width);
    e.wide_offset = saturate16(ws.native_wide_offset);
    e.kind = static_cast<uint8_t>(kind);
    e.ws_game_mode = static_cast<uint8_t>(ws.game_mode);
    e.native43 = static_cast<uint8_t>(ws.native43 != 0);
    const int64_t since = static_cast<int64_t>(s_frame_count) - static_cast<int64_t>(ws.last_tag_frame);
    // A distance that does not fit 32 bits, in either direction, is stored as INT32_MAX.
    e.frames_since_tag = since > INT32_MAX || since < INT32_MIN ? INT32_MAX : static_cast<int32_t>(since);
    e.gte_verts = saturate16(ws.gte_verts);
    e.ovh_prims = saturate16(ws.ovh_prims);
    e.backdrop = static_cast<uint8_t>(ws.backdrop != 0);
    return &e;
}

uint32_t *sdl_pixel_buf()
{
    return s_paths.pixels;
}

uint64_t sdl_pixel_buf_capacity()
{
    return s_paths.capacity;
}

// Grows the buffer to at least count pixels. Growing may move it, so a pointer taken from
// sdl_pixel_buf earlier must be fetched again.
bool ensure_sdl_pixel_buf_capacity(uint64_t count)
{
    if (count <= s_paths.capacity)
        return true;
    // The division guards the byte count against overflow. When growing fails, realloc leaves the
    // old block alone, and the pointer and capacity still describe it.
    void *grown = count <= SIZE_MAX / sizeof(uint32_t) ? std::realloc(s_paths.pixels, count * sizeof(uint32_t)) : nullptr;
    if (!grown) {
        std::fprintf(stderr, "velmorant: failed to allocate %zu present pixels\n", static_cast<size_t>(count));
        return false;
    }
    s_paths.pixels = static_cast<uint32_t *>(grown);
    s_paths.capacity = count;
    return true;
}

// Arms two blank frames when a movie starts in 24-bit mode. Leaving that mode, or 30 vblanks
// without decoding, counts as a gap. A pause of 10 vblanks does not: decoding stops being "now"
// but stays "recent", so its resumption blanks nothing.
void depth24_cutover_tick(bool depth24)
{
    if (!depth24) {
        s_paths.d24_prev_mdec = false;
        s_paths.d24_cutover_blank = 0;
        s_paths.d24_saw_gap = true;
        return;
    }
    const bool now = mdec_recent(3);
    const bool recent = mdec_recent(30);
    if (!recent)
        s_paths.d24_saw_gap = true;
    // Requires the decoder to have just become active, so the count is armed once per start and
    // not again on each vblank of the movie.
    if (now && !s_paths.d24_prev_mdec && (!recent || s_paths.d24_saw_gap)) {
        s_paths.d24_cutover_blank = kCutoverBlankFrames;
        s_paths.d24_saw_gap = false;
    }
    s_paths.d24_prev_mdec = now;
}

void depth24_cutover_after_state_load(bool depth24)
{
    s_paths.d24_cutover_blank = 0;
    s_paths.d24_saw_gap = false;
    // A state loaded in 24-bit mode counts as already decoding, so a movie resumed in the middle
    // is not blanked.
    s_paths.d24_prev_mdec = depth24;
}

void depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, int width)
{
    if (!pixels || width <= 0)
        return;
    const int margin = std::clamp(g_present_config.depth24_trailing_margin.load(), 0, kMaxTrailingMargin);
    const int staged = gpu_depth24_stage_scanout(info, pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(margin));
    // A blank frame is used up only when something was staged, so a vblank without picture data
    // does not shorten the cutover. The frame is staged first and then painted over in opaque
    // black.
    if (staged > 0 && width >= 8 && s_paths.d24_cutover_blank > 0) {
        --s_paths.d24_cutover_blank;
        std::fill_n(pixels, static_cast<size_t>(width) * static_cast<size_t>(std::max(0, info->frame_height)), kOpaqueBlack);
    }
}

int present_aspect_num()
{
    return s_paths.aspect_num;
}

int present_aspect_den()
{
    return s_paths.aspect_den;
}

int present_logical_width()
{
    return s_paths.logical_w;
}

// Sets the aspect and the SDL logical size only; unlike the vblank path it does not call the
// renderers' aspect hooks. A ratio with a side below 1 is ignored.
void present_set_display_aspect(int num, int den)
{
    if (num < 1 || den < 1)
        return;
    s_paths.aspect_num = num;
    s_paths.aspect_den = den;
    set_logical_size();
}

// Follows the window's shape between 4:3 and the configured maximum. With a 16:9 maximum, 1600 x
// 1000 gives 8:5, 2560 x 1080 stays at 16:9, and a window narrower than 4:3 keeps 4:3.
void present_display_aspect_vblank()
{
    const PresentHostHooks &h = g_present_host;
    const PresentConfig &c = g_present_config;
    if (!h.window_exists() || !c.ws_adaptive_view)
        return;
    int w = 0, ht = 0;
    h.window_size(&w, &ht);
    if (w <= 0 || ht <= 0)
        return;
    const int64_t W = w, H = ht;
    int num = 4, den = 3;
    // The one-pixel allowance absorbs rounding of the window size: 641 x 480 compares 1920 < 1920
    // and stays 4:3.
    if (4 * H < 3 * (W - 1)) {
        num = c.ws_adaptive_max_num;
        den = c.ws_adaptive_max_den;
        // The window's own ratio is used when it is narrower than the maximum, or when the maximum
        // is not a valid ratio.
        if (num < 1 || den < 1 || W * den < H * num)
            reduced_ratio(W, H, num, den);
    }
    // Only aspects wider than 4:3 are fitted to the wide display width; the hook may change both
    // numbers, so they are checked after it.
    if (h.ws_native_wide_configured() && 3 * num > 4 * den)
        h.gl_fit_wide_aspect(h.ws_display_width(), &num, &den);
    if (num < 1 || den < 1 || (num == s_paths.aspect_num && den == s_paths.aspect_den))
        return;
    // Stored before set_logical_size, which reads the aspect from s_paths.
    s_paths.aspect_num = num;
    s_paths.aspect_den = den;
    h.gl_set_display_aspect(num, den);
    h.vk_set_display_aspect(num, den);
    set_logical_size();
    h.widescreen_projection();
}

void present_display_frame()
{
    // Runs before the display state is read and before the flag is cleared below, so the flush
    // happens once per forced present.
    if (s_force_present_after_load && g_present_config.gl_active)
        g_present_host.gl_flush_cpu_uploads();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Runs on blank vblanks too, so a gap in decoding is noticed while the display is off.
    depth24_cutover_tick(info.depth24 != 0);
    if (info.width <= 0 || info.height <= 0 || info.disabled) {
        present_blank(info);
        return;
    }
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    present_image(info);
}

void present_paths_advance_fmv_epoch()
{
    ++s_paths.fmv_epoch;
}

// Clears the flags that carry over between vblanks. The ring, pixel buffer, aspect and movie epoch
// are kept.
void present_paths_session_reset()
{
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    s_paths.d24_prev_mdec = false;
    s_paths.d24_saw_gap = false;
    s_paths.d24_cutover_blank = 0;
}
