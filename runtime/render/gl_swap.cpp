// The end of every drawn present: the on-screen images drawn over the
// picture, requested shots (single PNG files or bursts) of the composed
// frame, and the swap with its optional histogram of gaps between swaps.
#include "gl_swap.h"

#include "gl_dynres.h"
#include "gl_fg_internal.h"
#include "gl_present_internal.h"
#include "gl_internal.h"
#include "gl_present_thread.h"
#include "gl_rth.h"
#include "core/base/png_writer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Also the size of b_flip; gl_shot_burst_length clamps to it, which keeps every frame index inside
// the array.
constexpr int kMaxBurst = 240;
constexpr int kPathCap = 512;
constexpr int kGapSlots = 64;
constexpr int kOsdBaseHeight = 480;
constexpr int kMaxOsdScale = 8;

// Shot settings (read once) and the burst in progress.
struct ShotState {
    int gen_only = -1; // only frames presented by frame generation are shot
    int burst = -1;    // burst length; 0: single shots
    // Doubles as the state of the burst: 0 is idle, 1 to burst - 1 is collecting, and burst means
    // ready to be written.
    int b_i = 0;       // frames captured of the burst in progress
    int b_w = 0, b_h = 0;
    std::vector<std::vector<uint8_t>> b_px; // bottom row first, as read
    // One letter per frame for the file name: g for a frame presented by frame generation, r for
    // the others.
    std::vector<char> b_kind;
    uint64_t b_flip[kMaxBurst] = {};
    char b_path[kPathCap] = {};
};

// swap_timing is -1 until the setting is read, and a last_tick of 0 means there is no earlier swap
// to measure from. The histogram counters are atomic and can be read while swaps are being
// counted.
struct SwapState {
    uint64_t swaps_total = 0;
    int swap_timing = -1;
    std::atomic<uint64_t> gap_ms[kGapSlots] = {};
    uint64_t last_tick = 0;
};

ShotState s_shot;
SwapState s_swap;

// Only a value starting with 1 counts as on, unlike env_set_not_zero, which takes anything not
// starting with 0: "yes" is off here and on there.
bool env_flag_on(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0] == '1';
}

bool env_set_not_zero(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

void read_shot_settings()
{
    // A burst of -1 means unread. Any other value, 0 included, keeps the environment from being
    // read again until gl_swap_reset_settings.
    if (s_shot.burst >= 0)
        return;
    s_shot.gen_only = env_set_not_zero("PSX_PRESENT_SHOT_GENERATED") ? 1 : 0;
    s_shot.burst = gl_shot_burst_length(std::getenv("PSX_PRESENT_SHOT_BURST"));
    try {
        // Reserves only empty per-frame vectors; the pixels are allocated as each frame is read.
        // If even this fails, the length becomes 0 and shots are taken singly.
        s_shot.b_px.assign(static_cast<size_t>(s_shot.burst), {});
        s_shot.b_kind.assign(static_cast<size_t>(s_shot.burst), 'r');
    } catch (const std::bad_alloc &) {
        s_shot.burst = 0;
    }
}

// The window as RGB rows, bottom row first; false when memory runs out.
bool read_window_rgb(int w, int h, std::vector<uint8_t> &out)
{
    try {
        out.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    } catch (const std::bad_alloc &) {
        return false;
    }
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The buffer holding the composed frame is not fixed, so the present thread's code is asked
    // for it.
    glReadBuffer(gl_pt_window_read_buffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

// Writes bottom-up rows as a PNG file made through the shot hooks, which
// keep it a new file inside the shots folder.
bool write_shot_file(const char *path, const std::vector<uint8_t> &bottom_up, int w, int h)
{
    std::vector<uint8_t> top_down;
    try {
        top_down.resize(bottom_up.size());
    } catch (const std::bad_alloc &) {
        return false;
    }
    // OpenGL returns the bottom row first and PNG starts at the top: with h = 480, output row 0 is
    // input row 479.
    const size_t row = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y)
        std::memcpy(&top_down[row * static_cast<size_t>(y)], &bottom_up[row * static_cast<size_t>(h - 1 - y)], row);
    // The file is created after the flip, so running out of memory leaves no empty file behind.
    FILE *file = g_gl_present_hooks.shot_create(path);
    if (!file)
        return false;
    const int ok = png_write_rgb(file, top_down.data(), static_cast<unsigned>(w), static_cast<unsigned>(h));
    // Buffered bytes may be written only at the close, so a failed fclose also makes the shot a
    // failure.
    return std::fclose(file) == 0 && ok;
}

void capture_burst_frame(int w, int h)
{
    const int i = s_shot.b_i;
    if (w != s_shot.b_w || h != s_shot.b_h || !read_window_rgb(w, h, s_shot.b_px[static_cast<size_t>(i)])) {
        // The emptied entry makes write_burst report failure, while the frames before it are still
        // written.
        s_shot.b_px[static_cast<size_t>(i)].clear();
        s_shot.b_i = s_shot.burst; // a resized window or no memory ends the burst
        return;
    }
    s_shot.b_kind[static_cast<size_t>(i)] = g_fgr.presenting ? 'g' : 'r';
    s_shot.b_flip[i] = gl_fg_planner()->flips;
    ++s_shot.b_i;
}

// Writes what was collected and reports once for the whole burst. An empty entry is a frame that
// was not captured: it is skipped and makes the result a failure.
void write_burst()
{
    bool ok = true;
    for (int i = 0; i < s_shot.burst; ++i) {
        std::vector<uint8_t> &px = s_shot.b_px[static_cast<size_t>(i)];
        if (px.empty()) {
            ok = false;
            continue;
        }
        char name[kPathCap + 64];
        const char kind = s_shot.b_kind[static_cast<size_t>(i)];
        // The index, kind and flip count keep the names apart. With path "shot", frame 3,
        // generated at flip 120, becomes shot_03_g_f120.png. The 64 spare bytes hold the suffix
        // even after a path of full length.
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_shot.b_path, i, kind,
                      static_cast<unsigned long long>(s_shot.b_flip[i]));
        // The write stands on the left of the and, so later frames are written even after one has
        // failed.
        ok = write_shot_file(name, px, s_shot.b_w, s_shot.b_h) && ok;
        // Swapping with an empty vector gives the memory back at once, where clear would keep the
        // capacity. A 1920 x 1080 frame takes 6220800 bytes, so 240 of them come to about 1.5 GB.
        std::vector<uint8_t>().swap(px);
    }
    g_gl_present_hooks.shot_done(ok ? 1 : 0);
    s_shot.b_i = 0;
}

// Advances the burst by at most one frame per present. While one is in progress shot_take is not
// called, so no second request is picked up.
void burst_shots(int w, int h)
{
    if (s_shot.b_i >= 1) {
        if (s_shot.b_i < s_shot.burst)
            capture_burst_frame(w, h);
        // Tested again because the capture may have filled or ended the burst, which is then
        // written in the same present. A burst of length 1 is written one present after its only
        // frame was read.
        if (s_shot.b_i < s_shot.burst)
            return;
        write_burst();
        return;
    }
    char path[kPathCap];
    if (!g_gl_present_hooks.shot_take(path, sizeof path))
        return;
    // The first frame fixes the size that all later frames of the burst must match.
    s_shot.b_w = w;
    s_shot.b_h = h;
    std::snprintf(s_shot.b_path, sizeof s_shot.b_path, "%s", path);
    if (w <= 0 || h <= 0 || !read_window_rgb(w, h, s_shot.b_px[0])) {
        g_gl_present_hooks.shot_done(0);
        return;
    }
    s_shot.b_kind[0] = g_fgr.presenting ? 'g' : 'r';
    s_shot.b_flip[0] = gl_fg_planner()->flips;
    s_shot.b_i = 1;
}

void single_shot(int w, int h)
{
    // Returns before the request is taken, leaving it for a frame that frame generation presents.
    if (s_shot.gen_only && !g_fgr.presenting)
        return;
    char path[kPathCap];
    // The size is tested first, so a window without pixels does not take the request.
    if (w <= 0 || h <= 0 || !g_gl_present_hooks.shot_take(path, sizeof path))
        return;
    std::vector<uint8_t> rgb;
    const bool ok = read_window_rgb(w, h, rgb) && write_shot_file(path, rgb, w, h);
    g_gl_present_hooks.shot_done(ok ? 1 : 0);
}

void take_shots(int w, int h)
{
    read_shot_settings();
    if (s_shot.burst > 0)
        burst_shots(w, h);
    else
        single_shot(w, h);
}

// True when the image of that kind was drawn.
bool draw_osd_kind(int kind, int w, int h)
{
    // The image stays owned by its source; only the pointer and size are filled in. The slide
    // matters to the rewind strip alone.
    GlOsdImage img{};
    float slide = 0.0f;
    if (!gl_rth_osd_image(kind, &img.pixels, &img.width, &img.height, &slide) || !img.pixels)
        return false;
    const GlOsdPlacement p = gl_osd_place(kind, img.width, img.height, w, h, slide);
    gl_draw_osd_image(img.pixels, img.width, img.height, p.w, p.h, p.x, p.y, w, h);
    return true;
}

// True when any on-screen image was drawn over the frame.
bool draw_osd(int w, int h)
{
    if (!g_glr.present_prog || !g_glr.ctx || w <= 0 || h <= 0)
        return false;
    bool drawn = false;
    // Later kinds cover earlier ones, which puts the menu on top of the other three. The draw call
    // stands before the or so that one drawn image does not keep the rest from being drawn.
    for (int kind : {GL_OSD_MESSAGE, GL_OSD_VOLUME, GL_OSD_REWIND, GL_OSD_MENU})
        drawn = draw_osd_kind(kind, w, h) || drawn;
    // Both hooks draw over the images above, and what they draw does not count in the result.
    g_gl_present_hooks.hud_draw(w, h);
    g_gl_present_hooks.overlay_draw(w, h);
    return drawn;
}

// Leaves the texture bound on unit 0, where the draw that follows samples it.
void upload_osd(const uint32_t *bgra, int tw, int th)
{
    GlPresent &p = g_glp;
    if (!p.osd_tex) {
        glGenTextures(1, &p.osd_tex);
        // A new texture has no storage yet; size 0 sends the first upload to glTexImage2D.
        p.osd_tw = p.osd_th = 0;
    }
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, p.osd_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // An image of the same size refills the existing storage instead of allocating it again.
    if (tw == p.osd_tw && th == p.osd_th) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        return;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    p.osd_tw = tw;
    p.osd_th = th;
}

} // namespace

// Null, text without a leading number and negative values give 0; "500" gives 240.
int gl_shot_burst_length(const char *text)
{
    const int n = text ? std::atoi(text) : 0;
    return std::clamp(n, 0, kMaxBurst);
}

GlOsdPlacement gl_osd_place(int kind, int w, int h, int win_w, int win_h, float slide)
{
    // Integer steps keep the pixels square. A 1080 line window gives k = 2 and a margin of 16, so
    // a 100 x 20 message covers 200 x 40 at (16, 16). Below 480 lines the quotient is 0 and is
    // raised to 1.
    const int k = std::clamp(win_h / kOsdBaseHeight, 1, kMaxOsdScale), m = 8 * k;
    switch (kind) {
    case GL_OSD_MESSAGE:
        return {m, m, k * w, k * h};
    case GL_OSD_VOLUME: {
        // Set against the right margin and centred in height: 40 wide in a 1920 x 1080 window
        // gives x = 1920 - 80 - 16 = 1824. An image too large for the window falls back to the
        // left or top margin.
        const int x = win_w - k * w - m;
        return {x > 0 ? x : m, win_h > k * h ? (win_h - k * h) / 2 : m, k * w, k * h};
    }
    case GL_OSD_REWIND: {
        // The strip's height follows the window without whole steps: h = 60 at 1080 lines gives
        // 64800 / 480 = 135. A product under 3840 would give less than 8 lines, so the image's own
        // height is used. The product is 64-bit to avoid overflow.
        const int64_t tall = int64_t{h} * win_h;
        const int hh = tall >= 3840 ? static_cast<int>(tall / kOsdBaseHeight) : h;
        // At slide 0 the top edge is at win_h, just out of sight; at 1 the 135 line strip starts
        // at 945 of 1080. Adding 0.5 rounds to the nearest line.
        return {0, win_h - static_cast<int>(slide * static_cast<float>(hh) + 0.5f), win_w, hh};
    }
    default:
        return {0, 0, win_w, win_h};
    }
}

uint64_t gl_swaps_total(void)
{
    return s_swap.swaps_total;
}

// Puts the settings back to -1, which makes their readers consult the environment again. The total
// of swaps is not reset.
void gl_swap_reset_settings(void)
{
    s_shot.gen_only = s_shot.burst = -1;
    s_shot.b_i = 0;
    s_shot.b_px.clear();
    s_shot.b_kind.clear();
    s_swap.swap_timing = -1;
    s_swap.last_tick = 0;
    for (auto &g : s_swap.gap_ms)
        g.store(0);
}

void gl_swap_note_gap_ms(uint64_t gap_ms)
{
    // Relaxed order is enough, since each counter stands alone and no other data depends on it.
    s_swap.gap_ms[std::min<uint64_t>(gap_ms, kGapSlots - 1)].fetch_add(1, std::memory_order_relaxed);
}

extern "C" {

void gl_swap_with_osd(void)
{
    int w = 0, h = 0;
    gl_window_pixels(&w, &h);
    // Comes before the on-screen images are drawn, so this capture is of the picture without them.
    gl_present_image_capture(w, h);
    // A frame that carried on-screen images is drawn again by the next
    // present even when the picture is unchanged, so that they can go away.
    const bool drawn = draw_osd(w, h);
    g_glp.last_had_osd = drawn || gl_rth_osd_needs_present() ? 1 : 0;
    if (!rt_on_render_thread()) // a recorded present reported it when recorded
        g_gl_present_hooks.osd_present_done();
    // Taken after the on-screen images and before the swap, so shots show the frame as composed.
    take_shots(w, h);
    if (fg_keep_real_frame(w, h))
        return; // frame generation shows it after its generated frames
    gl_swap_now();
}

// Draws one image opaquely into the window. dx and dy count from the top-left corner, and the
// position may reach past the window's edges.
void gl_draw_osd_image(const uint32_t *bgra, int tw, int th, int dw, int dh, int dx, int dy, int win_w, int win_h)
{
    if (win_w <= 0 || win_h <= 0 || tw <= 0 || th <= 0 || dw <= 0 || dh <= 0 || !bgra || !g_glr.present_prog)
        return;
    upload_osd(bgra, tw, th);
    // Nothing of the image inside the window: nothing to draw.
    const int ch = dy + dh > win_h ? win_h - dy : dh;
    const int cw = dx + dw > win_w ? win_w - dx : dw;
    if (ch <= 0 || cw <= 0) {
        // The upload left its texture bound, so this early way out unbinds it too.
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    // The renderer may have left another target or tests enabled, any of which could hide or clip
    // the image. With blending off, its pixels replace the picture.
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    g_glep.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // The whole image's rectangle: the part past the window's edge is cut
    // off by the framebuffer, not squeezed into the visible strip.
    glViewport(dx, win_h - dy - dh, dw, dh);
    const GlPresentUniforms &u = g_glu.present;
    g_glep.p_glUseProgram(g_glr.present_prog);
    g_glep.p_glUniform1i(u.u_tex, 0);
    // Neutral settings: the present program is shared with the game's picture, and its gamma,
    // filter and scanlines must not alter the image.
    g_glep.p_glUniform1f(u.u_gamma, 1.0f);
    g_glep.p_glUniform1i(u.u_sharp, 0);
    g_glep.p_glUniform1i(u.u_scanline, 0);
    g_glep.p_glUniform1i(u.u_chroma, 0);
    g_glep.p_glUniform1i(g_glp.u_widen, 0);
    g_glep.p_glUniform4f(u.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    g_glep.p_glBindVertexArray(g_glr.present_vao);
    // The vertex stage makes its triangle from gl_VertexID, so no vertex buffer is needed, but a
    // core profile still wants a vertex array bound.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g_glep.p_glBindVertexArray(0);
    g_glep.p_glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Counts and times one swap. With the present thread on, the frame is handed to it, and the time
// measured is that of the hand-over call.
void gl_swap_now(void)
{
    ++s_swap.swaps_total;
    g_gl_present_hooks.latency_mark(2);
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const bool render_thread = g_rth.on && rt_on_render_thread();
    const uint64_t t1 = render_thread ? rt_now_ns() : 0;
    if (g_glpt.on)
        gl_pt_submit_frame();
    else
        gl_window_swap();
    if (render_thread) {
        const uint64_t spent = rt_now_ns() - t1;
        __atomic_fetch_add(&g_rth.swap_ns, spent, __ATOMIC_RELAXED);
        // The nanoseconds are converted to seconds for frame generation: 2000000 becomes 0.002.
        gl_fg_note_swap(static_cast<double>(spent) * 1e-9);
    }
    g_gl_present_hooks.latency_mark(3);
    if (g_gld.on) {
        g_gld.ledger.swap_ticks += SDL_GetPerformanceCounter() - t0;
        ++g_gld.ledger.swaps;
    }
}

void gl_window_swap(void)
{
    SDL_GL_SwapWindow(g_glr.win);
    g_gl_present_hooks.telemetry_present(-1); // SDL2 reports no status of a swap
    if (s_swap.swap_timing < 0)
        s_swap.swap_timing = env_flag_on("PSX_PRESENT_TIMING") ? 1 : 0;
    if (!s_swap.swap_timing)
        return;
    const uint64_t now = SDL_GetPerformanceCounter();
    // The first swap after a reset only sets the starting tick. The division drops fractions, so a
    // gap of 16.7 ms is counted under 16.
    if (s_swap.last_tick)
        gl_swap_note_gap_ms((now - s_swap.last_tick) * 1000 / SDL_GetPerformanceFrequency());
    s_swap.last_tick = now;
}

// Writes the members of a JSON object without the enclosing braces, such as
// "measured":1,"gap_ms":[0,3 and so on. The caller supplies the braces.
void gl_renderer_swap_timing_json(char *buf, int size)
{
    if (!buf || size <= 0)
        return;
    buf[0] = '\0';
    int at = 0;
    const auto put = [&](const char *fmt, auto... args) {
        // One byte is held back for the terminator. Once the buffer is full every further piece is
        // skipped, so a short buffer yields cut but terminated text.
        if (at >= size - 1)
            return;
        const int n = std::snprintf(buf + at, static_cast<size_t>(size - at), fmt, args...);
        // snprintf returns the length it wanted, not what fitted, so the position is clamped to
        // size - 1. An error moves it to size, which stops all later output.
        at = n < 0 ? size : std::min(size - 1, at + n);
    };
    put("\"measured\":%d,\"gap_ms\":[", s_swap.swap_timing == 1 ? 1 : 0);
    for (int i = 0; i < kGapSlots; ++i)
        put("%s%llu", i ? "," : "", static_cast<unsigned long long>(s_swap.gap_ms[i].load(std::memory_order_relaxed)));
    put("%s", "]");
}
}
