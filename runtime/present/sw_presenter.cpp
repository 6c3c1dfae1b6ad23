// The software presenter on an SDL renderer and one streaming texture.
#include "sw_presenter.h"

#include "gpu_timeline.h"
#include "present_cadence.h"
#include "present_image_ring.h"
#include "present_hooks.h"
#include "present_internal.h"
#include "present_paths.h"
#include "present_shot.h"
#include "host_timing.h"
#include "core/time/video_timing.h"
#include "gpu/gr_dispatch.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Counted over the whole run, not in a row: a fast present doesn't set it back, and
// sw_presenter_shutdown leaves it as it is.
uint32_t g_present_slow_count = 0;

namespace {

constexpr int kBaseWidth = 640;
constexpr int kBaseHeight = 576;
constexpr int kLogicalHeight = 480;
constexpr uint64_t kSlowPresentMs = 250;
constexpr uint32_t kSlowPresentsBeforeVsyncOff = 2;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Everything the presenter keeps between frames. The textures belong to the current SDL renderer,
// and hold_src and hold_dst describe the picture still in texture, which lets sw_present_hold
// redraw it without the pixels.
struct SwPresenter {
    SDL_Texture *texture = nullptr;
    int texture_w = 0, texture_h = 0;
    int scale_nearest = -1; // the texture's scale mode; -1 until first set
    std::vector<uint32_t> black_pad;
    SDL_Texture *panel[2] = {};   // the save-state menu and the rewind strip
    int panel_w[2] = {}, panel_h[2] = {};
    SDL_Rect hold_src{}, hold_dst{};
    bool hold_valid = false;
    unsigned long long frames = 0;
};

SwPresenter s_sw;

SDL_Renderer *renderer()
{
    return g_present_window.renderer;
}

// The scale textures and buffers are made for: composed frames never
// exceed it.
int compose_bound()
{
    return std::clamp(g_present_config.video_scale.load(), 1, kMaxComposeScale);
}

// Unlike compose_bound this has no upper limit, so the logical area can be larger than the largest
// composed frame; the copy then stretches the picture.
int logical_scale()
{
    return std::max(1, g_present_config.video_scale.load());
}

bool create_renderer()
{
    // SDL reads the hint while creating a renderer, so it has to be set before the call below.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    // psx_sdl_create_renderer only tests for 2 or more, so 3 asks for vsync and 1 leaves it off.
    const int mode = present_effective_swap_interval() != 0 ? 3 : 1;
    SDL_Renderer *r = psx_sdl_create_renderer(g_present_window.window, mode);
    if (!r)
        r = psx_sdl_create_renderer(g_present_window.window, mode);
    if (!r) {
        std::fprintf(stderr, "velmorant: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
        return false;
    }
    g_present_window.renderer = r;
    present_set_display_aspect(present_aspect_num(), present_aspect_den());
    return true;
}

void set_scale_mode(bool nearest)
{
    // The initial -1 equals neither 0 nor 1, so the first call always reaches SDL.
    if (s_sw.scale_nearest == static_cast<int>(nearest))
        return;
    s_sw.scale_nearest = nearest;
    SDL_SetTextureScaleMode(s_sw.texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// Linear filtering at the picture's bottom edge also samples the row below it, which may hold
// remains of a taller earlier frame. An opaque black row there keeps them from showing.
void upload_black_row(int w, int row)
{
    s_sw.black_pad.assign(static_cast<size_t>(w), kOpaqueBlack);
    const SDL_Rect line = {0, row, w, 1};
    SDL_UpdateTexture(s_sw.texture, &line, s_sw.black_pad.data(), w * 4);
}

// The slow-present guard: some drivers block for a long time in vsync;
// after the third present over 250 ms vsync is turned off.
void note_present_time(uint64_t ticks)
{
    const uint64_t freq = host_perf_frequency();
    // Multiplying both sides avoids a division that would drop fractions: at 10,000,000 ticks per
    // second a present must take more than 2,500,000 ticks to count.
    if (g_present_vsync_disabled || freq == 0 || ticks * 1000 <= kSlowPresentMs * freq)
        return;
    // The flag is set only when SDL accepts the change; after a failure the next slow present
    // tries again.
    if (++g_present_slow_count > kSlowPresentsBeforeVsyncOff && SDL_RenderSetVSync(renderer(), 0) == 0)
        g_present_vsync_disabled = 1;
}

// The renderer's whole output as tightly packed RGB rows.
bool read_output(SDL_Renderer *r, std::vector<uint8_t> &rgb, int &w, int &h)
{
    if (SDL_GetRendererOutputSize(r, &w, &h) != 0 || w <= 0 || h <= 0)
        return false;
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    SDL_RenderSetLogicalSize(r, 0, 0); // the whole output, unscaled
    rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    const bool ok = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) == 0;
    // The logical size is restored even when the read failed, since later drawing depends on it. A
    // size of 0 means none was set.
    if (lw > 0 && lh > 0)
        SDL_RenderSetLogicalSize(r, lw, lh);
    return ok;
}

bool write_shot(SDL_Renderer *r, const char *path)
{
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!read_output(r, rgb, w, h))
        return false;
    FILE *file = present_shot_create(path);
    if (!file)
        return false;
    const bool ok = png_write_rgb(file, rgb.data(), w, h);
    // The file is closed first, so it doesn't stay open after a failed write, and a failed close
    // also fails the shot.
    return std::fclose(file) == 0 && ok;
}

// Uploads one overlay panel into its blended texture and draws it at dst.
void draw_panel(SDL_Renderer *r, int which, const uint32_t *pixels, int w, int h, const SDL_Rect &dst)
{
    SDL_Texture *&t = s_sw.panel[which];
    // The panel texture is drawn whole, so it must match the image size exactly; a change of size
    // makes a new one.
    if (t && (s_sw.panel_w[which] != w || s_sw.panel_h[which] != h)) {
        SDL_DestroyTexture(t);
        t = nullptr;
    }
    if (!t) {
        t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!t)
            return;
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        s_sw.panel_w[which] = w;
        s_sw.panel_h[which] = h;
    }
    SDL_UpdateTexture(t, nullptr, pixels, w * 4);
    SDL_RenderCopy(r, t, nullptr, &dst);
}

// The rewind strip across the bottom of the logical area, slid in by its
// slide fraction, and the save-state menu centred over everything; both at
// the largest scale at which a 640 x 480 panel fits the area.
void draw_overlays(SDL_Renderer *r)
{
    const int lw = present_logical_width(), lh = logical_scale() * kLogicalHeight;
    // The smaller ratio keeps the panel inside the area: a logical area of 1280 x 960 gives a fit
    // of 2.
    const double fit = std::min(lw / 640.0, lh / 480.0);
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    if (g_present_host.rewind_image(&pixels, &w, &h) && pixels && w > 0 && h > 0) {
        const int dw = static_cast<int>(w * fit), dh = static_cast<int>(h * fit);
        // The strip keeps its full height and only its top edge moves. With dh 96 and a slide of
        // 0.25, 24 rows show and the rest lies below the area.
        const int shown = static_cast<int>(dh * std::clamp(g_present_host.rewind_slide(), 0.0f, 1.0f));
        draw_panel(r, 1, pixels, w, h, SDL_Rect{(lw - dw) / 2, lh - shown, dw, dh});
    }
    // Drawn after the rewind strip so that the menu covers it where they overlap.
    if (g_present_host.savestate_menu_image(&pixels, &w, &h) && pixels && w > 0 && h > 0) {
        const int dw = static_cast<int>(w * fit), dh = static_cast<int>(h * fit);
        draw_panel(r, 0, pixels, w, h, SDL_Rect{(lw - dw) / 2, (lh - dh) / 2, dw, dh});
    }
}

} // namespace

SDL_Renderer *psx_sdl_create_renderer(SDL_Window *window, int mode)
{
    if (!window)
        return nullptr;
    SDL_Renderer *r = SDL_CreateRenderer(window, -1, 0);
    if (r && mode >= 2)
        SDL_RenderSetVSync(r, 1);
    return r;
}

int ensure_sdl_present_texture(int w, int h)
{
    if (s_sw.texture && s_sw.texture_w >= w && s_sw.texture_h >= h)
        return 0;
    // Neither side ever shrinks, so frames that alternate between wide and tall settle on one
    // texture that fits both.
    const int tw = std::max(s_sw.texture_w, w), th = std::max(s_sw.texture_h, h);
    SDL_Texture *t = SDL_CreateTexture(renderer(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, tw, th);
    if (!t) {
        std::fprintf(stderr, "velmorant: SDL_CreateTexture %dx%d failed: %s\n", tw, th, SDL_GetError());
        return -1;
    }
    const bool nearest = !g_present_config.video_aa;
    SDL_SetTextureScaleMode(t, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    // The old texture goes only once the new one exists, so a failure leaves the presenter with a
    // usable one. The old picture isn't copied over.
    if (s_sw.texture)
        SDL_DestroyTexture(s_sw.texture);
    s_sw.texture = t;
    s_sw.texture_w = tw;
    s_sw.texture_h = th;
    s_sw.scale_nearest = nearest;
    return 0;
}

int ensure_sw_sdl_present()
{
    // A window the OpenGL or Vulkan renderer presents to is theirs: an SDL
    // renderer made on it would take over the OpenGL context.
    if (g_present_config.gl_active || g_present_config.vk_active)
        return -1;
    if (!renderer() && (!g_present_window.window || !create_renderer()))
        return -1;
    // Sized for the largest frame at this scale, so ordinary frames need no regrowth: scale 2
    // gives a texture of 1280 x 1152.
    const int c = compose_bound();
    if (!s_sw.texture && ensure_sdl_present_texture(c * kBaseWidth, c * kBaseHeight) != 0) {
        std::fprintf(stderr, "velmorant: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
        return -1;
    }
    if (!sdl_pixel_buf() &&
        !ensure_sdl_pixel_buf_capacity(uint64_t(c) * uint64_t(c) * uint64_t(kBaseWidth) * kBaseHeight)) {
        std::fprintf(stderr, "velmorant: netplay SW present: staging alloc failed\n");
        return -1;
    }
    return 0;
}

void psx_sdl_render_copy(SDL_Renderer *r, SDL_Texture *texture, const SDL_Rect *src, const SDL_Rect *dst)
{
    SDL_RenderCopy(r, texture, src, dst);
}

void software_present_with_telemetry(SDL_Renderer *r)
{
    if (!r)
        return;
    char path[512];
    // The shot is read before SDL_RenderPresent because the back buffer's contents are undefined
    // afterwards. It therefore includes the overlays the caller has already drawn.
    if (present_shot_take(path, sizeof path))
        present_shot_done(write_shot(r, path));
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r, &w, &h);
    g_present_host.telemetry_compose(1, gr_scale(), 0, 0, w, h, 0, 0);
    SDL_RenderPresent(r);
    g_present_host.telemetry_present(-1); // SDL2's present reports no status
    ++s_sw.frames;
}

SwRect sw_present_destination(int rows, bool box43, int c, int logical_w)
{
    SwRect d{};
    d.w = box43 ? c * kBaseWidth : logical_w;
    d.x = (logical_w - d.w) / 2;
    d.h = c * kLogicalHeight;
    if (box43 && rows >= 1 && rows < 240) {
        // At scale 2, 224 rows become 896 high, and the 64 left of 960 are split into 32 above and
        // 32 below. The maximum keeps at least one row.
        d.h = std::max(1, rows * c * kLogicalHeight / 240);
        d.y = (c * kLogicalHeight - d.h) / 2;
    }
    return d;
}

// Pixels must be tightly packed, w to a row. An empty frame uploads nothing but still presents
// black with the overlays.
void sw_present_composed(const uint32_t *pixels, int w, int h, int rows, bool box43, bool depth24, int x, int y)
{
    if ((!renderer() || !s_sw.texture) && (ensure_sw_sdl_present() != 0 || !renderer() || !s_sw.texture))
        return;
    // May replace the texture, so it comes before the upload; the texture pointer mustn't be kept
    // across this call.
    if (ensure_sdl_present_texture(std::max(w, 1), std::max(h, 1)) != 0)
        return;
    SDL_Renderer *r = renderer();
    if (w > 0 && h > 0) {
        const SDL_Rect area = {0, 0, w, h};
        SDL_UpdateTexture(s_sw.texture, &area, pixels, w * 4);
    }
    // Packs the origin into one value, y above the low 16 bits and x in them.
    gpu_timeline_note(6, 3, y << 16 | x);
    if (w > 0 && h > 0)
        present_image_ring_push_argb(static_cast<uint32_t>(s_frame_count), pixels, w, h, w);
    // A picture as tall as the texture has no row below it to blacken.
    if (w > 0 && h > 0 && h < s_sw.texture_h)
        upload_black_row(w, h);
    const SwRect d = sw_present_destination(rows, box43, logical_scale(), present_logical_width());
    const SDL_Rect src = {0, 0, w, h};
    const SDL_Rect dst = {d.x, d.y, d.w, d.h};
    // Frames with depth24 set use nearest scaling even when smoothing is on. Set per frame, as the
    // two kinds can alternate on one texture.
    set_scale_mode(!g_present_config.video_aa || depth24);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    psx_sdl_render_copy(r, s_sw.texture, &src, &dst);
    draw_overlays(r);
    g_present_host.osd_draw_sdl(r);
    // Saved for sw_present_hold, which repeats this copy with the same rectangles.
    s_sw.hold_src = src;
    s_sw.hold_dst = dst;
    s_sw.hold_valid = true;
    g_present_host.latency_mark(2);
    // Only this path times its present; blank and held frames don't feed the slow-present guard.
    const uint64_t before = host_perf_counter();
    software_present_with_telemetry(r);
    note_present_time(host_perf_counter() - before);
    g_present_host.latency_mark(3);
}

// Leaves the texture and the hold rectangles untouched, so a later hold can still show the last
// composed frame.
void sw_present_blank()
{
    if (!renderer() && ensure_sw_sdl_present() != 0)
        return;
    SDL_Renderer *r = renderer();
    if (!r)
        return;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    draw_overlays(r);
    g_present_host.osd_draw_sdl(r);
    software_present_with_telemetry(r);
}

bool sw_present_hold()
{
    SDL_Renderer *r = renderer();
    if (!r || !s_sw.texture || !s_sw.hold_valid)
        return false;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    psx_sdl_render_copy(r, s_sw.texture, &s_sw.hold_src, &s_sw.hold_dst);
    // The overlays aren't part of the held texture; they are drawn anew, so the menu and the
    // rewind strip keep moving over a still picture.
    draw_overlays(r);
    g_present_host.osd_draw_sdl(r);
    software_present_with_telemetry(r);
    return true;
}

void sw_present_session_reset()
{
    // The texture and renderer stay for reuse; holds return false until the next composed frame.
    s_sw.hold_valid = false;
}

bool sw_presenter_init(SDL_Renderer *r, int num, int den)
{
    // Stored first because ensure_sw_sdl_present creates a renderer of its own when it finds none.
    g_present_window.renderer = r;
    present_set_display_aspect(num, den);
    return r && ensure_sw_sdl_present() == 0;
}

void sw_presenter_shutdown()
{
    // Call this while the renderer still exists: SDL_DestroyRenderer frees its textures itself,
    // which would leave these pointers dangling. The renderer isn't destroyed here.
    if (s_sw.texture)
        SDL_DestroyTexture(s_sw.texture);
    for (SDL_Texture *panel : s_sw.panel)
        if (panel)
            SDL_DestroyTexture(panel);
    // Clears the stale pointers and sizes, so the next use creates its textures afresh; the frame
    // count also returns to 0.
    s_sw = SwPresenter{};
}

void sw_presenter_frame()
{
    present_display_frame();
}

unsigned long long sw_presenter_frames()
{
    return s_sw.frames;
}
