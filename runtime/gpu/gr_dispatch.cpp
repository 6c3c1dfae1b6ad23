// The gr_* layer. Every effect the GPU has on pixels goes through the active
// table; besides forwarding, the layer reports changed VRAM areas (and, while
// dumping, drawn textures) to the texture-replacement session.
#include "gr_dispatch.h"

#include "gpu_host_hooks.h"
#include "gpu_internal.h"
#include "core/base/verbose.h"

#include <algorithm>
#include <cstdio>

// Routes state, drawing and VRAM calls through the function table in g_gr, which starts as the
// software one, so calls made before a backend is chosen already have a target. Choosing a backend
// swaps the table together with its number. A textured draw observes its texture first, then runs
// the table's slot, then reports the box it may have changed; fills, copies and uploads report
// their areas without clipping. The setters for semi-transparency, texture window and perspective
// leave copies in g_gr that the observing step reads, so they must be called before the draw they
// apply to.
GrDispatchState g_gr = {&SW_BACKEND, GR_SOFTWARE, {}, 0, 0, 0};

namespace {

// Null covers two cases, no provider registered and a provider whose renderer cannot draw now;
// callers treat both alike. There is no range check on n, so pass only GR_OPENGL or GR_VULKAN.
const GrBackend *provided_table(int n)
{
    return g_gr.providers[n] ? g_gr.providers[n]() : nullptr;
}

// Replacement note kinds.
enum { kNoteInvalidate = 0, kNoteTrackUpload = 1, kNoteBeginUpload = 2, kNoteBeginCopy = 3, kNoteEndCopy = 4 };

// ---- Reports to the replacement session ----
// A table that records for another thread carries the report in its own
// stream so the session sees it in draw order.
void hd_report(int kind, int a, int b, int c, int d, int e, int f)
{
    if (g_gr.table->hd_texture_note)
        g_gr.table->hd_texture_note(kind, a, b, c, d, e, f);
    else
        gr_hd_note_run(kind, a, b, c, d, e, f);
}

void hd_report_rect(int kind, int x, int y, int w, int h)
{
    // With no active session nothing is sent, not even into a recording table's stream. The last
    // two arguments are zero because only a begin-copy note uses them.
    if (g_gpu_host.hd_active())
        hd_report(kind, x, y, w, h, 0, 0);
}

// The drawn box clipped to the drawing area, inclusive corners.
void hd_invalidate_draw(int x_min, int y_min, int x_max, int y_max)
{
    if (!g_gpu_host.hd_active())
        return;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The area is asked from the table instead of being remembered here, because a table may
    // adjust it: the software one clamps the corners to VRAM.
    g_gr.table->get_draw_area(&x1, &y1, &x2, &y2);
    const int left = std::max(x1, x_min), right = std::min(x2, x_max);
    const int top = std::max(y1, y_min), bottom = std::min(y2, y_max);
    // Corners are inclusive, so equal edges still mean one column or row. With an area of 0..319
    // and a box of 300..340, left is 300, right is 319 and the reported width is 20. A box wholly
    // outside the area gives right < left and is not reported.
    if (right >= left && bottom >= top)
        hd_report(kNoteInvalidate, left, top, right - left + 1, bottom - top + 1, 0, 0);
}

// Reports the triangle's bounding box, so the area may include pixels the triangle does not cover.
void hd_invalidate_triangle(int x0, int y0, int x1, int y1, int x2, int y2)
{
    hd_invalidate_draw(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}),
                       std::max({y0, y1, y2}));
}

void hd_invalidate_box(int x, int y, int w, int h)
{
    // Empty or negative sizes stop here; otherwise x + w - 1 would form a reversed box. A box at x
    // = 10 with w = 4 becomes columns 10..13.
    if (w > 0 && h > 0)
        hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

bool hd_observing()
{
    return g_gr.effective != GR_OPENGL && g_gpu_host.hd_dump_enabled();
}

void hd_observe(const GpuHdUvRect &rect, uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    // Texture window and semi-transparency come from the remembered state, not from the draw's
    // arguments, so they are the values last set through this layer.
    g_gpu_host.hd_observe_draw(texpage, clut_x, clut_y, &rect, g_gr.hd_texture_window, g_gr.hd_semi);
}

void hd_observe_triangle(const int x[3], const int y[3], const int u[3], const int v[3], uint16_t clut_x,
                         uint16_t clut_y, uint16_t texpage)
{
    if (!hd_observing())
        return;
    GpuHdUvRect rect{};
    // Each texture axis is worked out separately against the same screen positions. The
    // perspective flag must still be the one set for this triangle, so this has to run before the
    // draw function clears it.
    gr_uv_extent_triangle(u[0], u[1], u[2], x, y, g_gr.hd_perspective, &rect.u_min, &rect.u_max);
    gr_uv_extent_triangle(v[0], v[1], v[2], x, y, g_gr.hd_perspective, &rect.v_min, &rect.v_max);
    hd_observe(rect, clut_x, clut_y, texpage);
}

void hd_observe_rect(int a_u, int a_v, int b_u, int b_v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    if (!hd_observing())
        return;
    GpuHdUvRect rect{};
    gr_uv_extent_rect(a_u, b_u, &rect.u_min, &rect.u_max);
    gr_uv_extent_rect(a_v, b_v, &rect.v_min, &rect.v_max);
    hd_observe(rect, clut_x, clut_y, texpage);
}

// An extent whose ends differ in a bit at 256 or above spans the page.
void uv_wrap_to_page(int lo, int hi, int *out_lo, int *out_hi)
{
    // For non-negative ends, the XOR reaches 256 exactly when they lie in different 256-texel
    // pages. 250 and 260 give 510, so the extent becomes 0..255; 256 and 300 give 44, so it
    // becomes 0..44.
    if ((lo ^ hi) >= 256) {
        *out_lo = 0;
        *out_hi = 255;
    } else {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    }
}

// Sign of the texel gradient when it runs along one screen axis only (0 for
// a degenerate triangle or a diagonal gradient), oriented by the winding.
long long uv_slope_sign(int c0, int c1, int c2, const int x[3], const int y[3])
{
    // Twice the signed area of the triangle; its sign tells the winding. The products are taken in
    // 64 bits so that large coordinates do not overflow int.
    const long long area = static_cast<long long>(x[1] - x[0]) * (y[2] - y[0]) -
                           static_cast<long long>(x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0)
        return 0;
    // gx and gy are the texel's change per pixel along x and y, each multiplied by the area above.
    // Only their signs and zeroes matter, so the division is left out.
    const long long gx = static_cast<long long>(c0) * (y[1] - y[2]) + static_cast<long long>(c1) * (y[2] - y[0]) +
                         static_cast<long long>(c2) * (y[0] - y[1]);
    const long long gy = static_cast<long long>(c0) * (x[2] - x[1]) + static_cast<long long>(c1) * (x[0] - x[2]) +
                         static_cast<long long>(c2) * (x[1] - x[0]);
    long long s = 0;
    // When both are nonzero the gradient is diagonal and s stays 0; when both are zero the texel
    // is constant and s is 0 too.
    if (gx == 0)
        s = gy;
    else if (gy == 0)
        s = gx;
    // The gradients carry the area as a factor, so a negative area flips their sign. Undoing that
    // makes the result positive when the texel grows to the right or downwards, whichever way the
    // triangle is wound.
    return area < 0 ? -s : s;
}

void select_table(const GrBackend *table, int effective)
{
    g_gr.table = table;
    g_gr.effective = effective;
}

void select_provider(int n, const GrBackend *table, const char *label)
{
    // On failure the recorded number becomes GR_SOFTWARE, not n, so gr_backend() names the table
    // that really draws. Success goes to the verbose log, while the fallback is always printed.
    if (table) {
        select_table(table, n);
        psx_verbose_printf("velmorant: renderer = %s (%s)\n", label, table->name);
    } else {
        select_table(&SW_BACKEND, GR_SOFTWARE);
        std::printf("velmorant: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n",
                    label);
    }
    std::fflush(stdout);
}

} // namespace

extern "C" {

// ---- Choice and lifetime ----
void gr_set_backend(int n)
{
    // The table is fetched once, at the moment of choosing. If the OpenGL provider later hands out
    // another table, gr_refresh_backend has to be called to pick it up.
    if (n == GR_OPENGL)
        select_provider(n, provided_table(GR_OPENGL), "opengl");
    else if (n == GR_VULKAN)
        select_provider(n, provided_table(GR_VULKAN), "vulkan");
    else
        select_table(&SW_BACKEND, GR_SOFTWARE);
}

// The number test keeps the index inside the two accepted entries. Registering or forgetting a
// provider does not touch the active table; it takes effect at the next selection or refresh.
void gr_register_provider(int n, GrBackendProvider provider)
{
    if (n == GR_OPENGL || n == GR_VULKAN)
        g_gr.providers[n] = provider;
}

// Gives the backend in use, not the one asked for: after a failed OpenGL request this is 0.
int gr_backend(void)
{
    return g_gr.effective;
}

void gr_refresh_backend(void)
{
    if (g_gr.effective != GR_OPENGL)
        return;
    // A null from the provider leaves the current table and number in place; unlike
    // gr_set_backend, this does not fall back to software.
    if (const GrBackend *table = provided_table(GR_OPENGL))
        g_gr.table = table;
}

void gr_install(const GrBackend *table, int effective)
{
    // A null table also ignores the `effective` argument, so the number cannot name another
    // backend while software draws.
    if (table)
        select_table(table, effective);
    else
        select_table(&SW_BACKEND, GR_SOFTWARE);
}

const GrBackend *gr_active_table(void)
{
    return g_gr.table;
}

void gr_init(uint16_t *vram)
{
    // The table takes the renderer (from its render thread too) first, so
    // that the session starts over on VRAM no other thread is using.
    g_gr.table->init(vram);
    g_gpu_host.hd_set_vram(vram);
    // The remembered copies restart with the renderer; otherwise the first observed draw could be
    // described with a texture window or flags from before the init.
    g_gr.hd_texture_window = 0;
    g_gr.hd_perspective = 0;
    g_gr.hd_semi = 0;
}

int gr_wide_supported(void)
{
    // Both slots are needed, one to draw into a wide surface and one to show it. The remaining
    // wide slots are tested in their own forwards.
    return g_gr.table->wide_set_target != nullptr && g_gr.table->render_wide_display != nullptr;
}

// ---- Plain forwards ----
void gr_set_scale(int scale)
{
    // The forwards that call a slot without testing it rely on every table filling that slot.
    g_gr.table->set_scale(scale);
}

int gr_scale(void)
{
    return g_gr.table->scale();
}

void gr_set_texture_filter(int filter)
{
    g_gr.table->set_texture_filter(filter);
}

int gr_texture_filter(void)
{
    return g_gr.table->texture_filter();
}

void gr_set_mask_bits(int set_on_draw, int check_before_draw)
{
    g_gr.table->set_mask_bits(set_on_draw, check_before_draw);
}

void gr_set_color_modulation(int r, int g, int b, int raw)
{
    g_gr.table->set_color_modulation(r, g, b, raw);
}

int gr_render_display(uint32_t *out, int stride, int x, int y, int w, int h)
{
    return g_gr.table->render_display(out, stride, x, y, w, h);
}

int gr_render_display_hires(uint32_t *out, int stride, int x, int y, int w, int h)
{
    return g_gr.table->render_display_hires(out, stride, x, y, w, h);
}

uint16_t gr_vram_read(int x, int y)
{
    return g_gr.table->vram_read(x, y);
}

void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst)
{
    g_gr.table->vram_transfer_out(x, y, w, h, dst);
}

void gr_set_draw_area(int x1, int y1, int x2, int y2)
{
    g_gr.table->set_draw_area(x1, y1, x2, y2);
}

void gr_get_draw_area(int *x1, int *y1, int *x2, int *y2)
{
    g_gr.table->get_draw_area(x1, y1, x2, y2);
}

void gr_set_draw_offset(int x, int y)
{
    // The software table ignores the offset, as vertices arrive with it already added. The draws
    // below therefore compare their coordinates with the drawing area directly.
    g_gr.table->set_draw_offset(x, y);
}

void gr_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2)
{
    // Optional slot: with a table that leaves it null the call does nothing. The other forwards
    // that test their slot work the same way.
    if (g_gr.table->set_precise_triangle)
        g_gr.table->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void gr_set_dither(int on)
{
    if (g_gr.table->set_dither)
        g_gr.table->set_dither(on);
}

void gr_set_depth_triangle(int valid, float z0, float z1, float z2)
{
    // The software table has no depth and leaves this slot null, so the values are dropped there.
    if (g_gr.table->set_depth_triangle)
        g_gr.table->set_depth_triangle(valid, z0, z1, z2);
}

void gr_wide_configure(int width, int offset)
{
    if (g_gr.table->wide_configure)
        g_gr.table->wide_configure(width, offset);
}

void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right)
{
    if (g_gr.table->wide_set_view)
        g_gr.table->wide_set_view(enabled, shift, pad_left, pad_right);
}

void gr_wide_set_target(int base)
{
    if (g_gr.table->wide_set_target)
        g_gr.table->wide_set_target(base);
}

void gr_wide_disable_target(void)
{
    if (g_gr.table->wide_disable_target)
        g_gr.table->wide_disable_target();
}

void gr_wide_clear(int base, int y, int h, uint16_t colour)
{
    if (g_gr.table->wide_clear)
        g_gr.table->wide_clear(base, y, h, colour);
}

void gr_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides)
{
    if (g_gr.table->wide_clear_margins)
        g_gr.table->wide_clear_margins(base, y, h, colour, sides);
}

void gr_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int semi_mode)
{
    if (g_gr.table->wide_feedback_rect)
        g_gr.table->wide_feedback_rect(src_base, sx, sy, dx, dy, w, h, r, g, b, raw, semi_mode);
}

int gr_render_wide_display(uint32_t *out, int stride, int base, int y, int h)
{
    // Without the slot the result is 0 and `out` is not written.
    return g_gr.table->render_wide_display ? g_gr.table->render_wide_display(out, stride, base, y, h) : 0;
}

int gr_wide_dump_full(uint32_t *out, int capacity, int *width, int *height, int base)
{
    return g_gr.table->wide_dump_full ? g_gr.table->wide_dump_full(out, capacity, width, height, base) : 0;
}

// ---- Forwards that remember state ----
void gr_set_semi_transparency(int enabled, int mode)
{
    g_gr.table->set_semi_transparency(enabled, mode);
    // Only the enable flag is kept; the blend mode goes to the table alone.
    g_gr.hd_semi = enabled;
}

void gr_set_texture_window(uint32_t word)
{
    g_gr.table->set_texture_window(word);
    g_gr.hd_texture_window = word;
}

void gr_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    // The valid flag is not enough: all three weights must be positive, so q = 1, 0, 1 counts as
    // no perspective. The flag is remembered even when the table has no such slot, since the
    // texture extent depends on it.
    g_gr.hd_perspective = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    if (g_gr.table->set_perspective_triangle)
        g_gr.table->set_perspective_triangle(valid, q0, q1, q2);
}

// ---- Drawing ----
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour)
{
    g_gr.table->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    // The perspective flag lasts for one triangle. Untextured triangles clear it too, so weights
    // set for one triangle never widen the extent of a later one.
    g_gr.hd_perspective = 0;
}

void gr_draw_gouraud_triangle(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2)
{
    g_gr.table->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_gr.hd_perspective = 0;
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    // Observed before drawing, while the perspective flag is still set and before this triangle
    // can write over VRAM that holds its own texture.
    hd_observe_triangle(xs, ys, us, vs, clut_x, clut_y, texpage);
    g_gr.table->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_gr.hd_perspective = 0;
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw)
{
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    hd_observe_triangle(xs, ys, us, vs, clut_x, clut_y, texpage);
    g_gr.table->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                              clut_y, texpage, raw);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_gr.hd_perspective = 0;
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour)
{
    g_gr.table->draw_flat_rect(x, y, w, h, colour);
    // Rectangles neither read nor clear the perspective flag.
    hd_invalidate_box(x, y, w, h);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage)
{
    // At 1:1 the end is start plus size and is exclusive: u = 16 with w = 8 passes 16 and 24,
    // which becomes texels 16..23.
    hd_observe_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
    g_gr.table->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    hd_invalidate_box(x, y, w, h);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage)
{
    // The ends come from the caller and may run backwards for a mirrored rectangle;
    // gr_uv_extent_rect handles both directions.
    hd_observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
    g_gr.table->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    hd_invalidate_box(x, y, w, h);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour)
{
    g_gr.table->draw_line(x0, y0, x1, y1, colour);
    // Both end points are drawn, so they are passed as inclusive corners. A diagonal line reports
    // its whole bounding box.
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gr_draw_shaded_line(int x0, int y0, int c0, int x1, int y1, int c1)
{
    g_gr.table->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// ---- VRAM changes ----
void gr_hd_note_run(int kind, int a, int b, int c, int d, int e, int f)
{
    // Runs a note at once, whether it comes straight from hd_report or is replayed from a table's
    // stream. Unlisted kinds, kNoteInvalidate among them, end in the default branch.
    switch (kind) {
    case kNoteTrackUpload:
        return g_gpu_host.hd_track_upload(a, b, c, d);
    case kNoteBeginUpload:
        return g_gpu_host.hd_begin_upload(a, b, c, d);
    case kNoteBeginCopy:
        return g_gpu_host.hd_begin_copy(e, f, a, b, c, d);
    // The note keeps the destination in a..d, like the other rectangle notes, and the source in e
    // and f. The session takes the source first, so the order changes here to sx, sy, dx, dy, w,
    // h.
    case kNoteEndCopy:
        return g_gpu_host.hd_end_copy();
    default:
        return g_gpu_host.hd_invalidate(a, b, c, d);
    }
}

void gr_fill_rect(int x, int y, int w, int h, uint16_t colour)
{
    g_gr.table->fill_rect(x, y, w, h, colour);
    // A fill ignores the drawing area, so the rectangle is reported as given and not through
    // hd_invalidate_draw, which would clip it.
    hd_report_rect(kNoteInvalidate, x, y, w, h);
}

void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    // Read once, so that a begin note is always followed by its end note even if the session's
    // state changes during the copy.
    const bool tracked = g_gpu_host.hd_active() != 0;
    if (tracked)
        hd_report(kNoteBeginCopy, dx, dy, w, h, sx, sy);
    g_gr.table->copy_rect(sx, sy, dx, dy, w, h);
    if (tracked)
        hd_report(kNoteEndCopy, 0, 0, 0, 0, 0, 0);
}

void gr_vram_upload_begin(int x, int y, int w, int h)
{
    // Opening comes first because upload pixels reach VRAM as they arrive: the software table uses
    // this call to settle its wide surfaces while VRAM still holds the old contents.
    if (g_gr.table->vram_upload_open)
        g_gr.table->vram_upload_open(1);
    hd_report_rect(kNoteBeginUpload, x, y, w, h);
}

void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t *src)
{
    // The transfer also sends the track-upload note, so that note goes out before the upload is
    // closed. Closing makes the software table drop its cached palette.
    gr_vram_transfer_in(x, y, w, h, src);
    if (g_gr.table->vram_upload_open)
        g_gr.table->vram_upload_open(0);
}

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src)
{
    // Also usable on its own, without a begin or a commit; the note follows the transfer.
    g_gr.table->vram_transfer_in(x, y, w, h, src);
    hd_report_rect(kNoteTrackUpload, x, y, w, h);
}

void gr_vram_upload_set_open(int open)
{
    // Any nonzero value is passed on as 1. Closing this way moves no pixels and sends no note,
    // which suits an upload abandoned before its commit.
    if (g_gr.table->vram_upload_open)
        g_gr.table->vram_upload_open(open != 0);
}

// GP0(01h) clears the texture cache, the palette cache with it: the next
// palette-textured primitive reloads its palette from VRAM. The backends
// drop their palette cache whenever an upload is closed, and no upload is
// open while a command runs, so closing it again does the clear.
void gr_clear_texture_cache(void)
{
    gr_vram_upload_set_open(0);
}

void gr_vram_write(int x, int y, uint16_t value)
{
    g_gr.table->vram_write(x, y, value);
    // A single write is not clipped to the drawing area either; it reports a 1 x 1 box.
    hd_report_rect(kNoteInvalidate, x, y, 1, 1);
}

// ---- Texture extents ----
void gr_uv_extent_triangle(int c0, int c1, int c2, const int x[3], const int y[3], int perspective, int *lo, int *hi)
{
    int l = std::min({c0, c1, c2});
    int h = std::max({c0, c1, c2});
    // Pixels stop one step short of the end the texel runs towards, so that end is trimmed. Texels
    // 0, 16, 0 at (0,0), (16,0), (0,16) give a positive slope and 0..15; texels 16, 0, 16 give a
    // negative slope and 1..16. With perspective, a diagonal gradient or a degenerate triangle the
    // full range is kept, and h > l keeps a single-texel extent from turning inside out.
    if (!perspective) {
        const long long s = uv_slope_sign(c0, c1, c2, x, y);
        if (s > 0 && h > l)
            --h;
        if (s < 0 && h > l)
            ++l;
    }
    // Wrapping comes after trimming: 240..256 trimmed to 240..255 stays as it is, whereas wrapping
    // first would widen it to the whole page.
    uv_wrap_to_page(l, h, lo, hi);
}

void gr_uv_extent_rect(int a, int b, int *lo, int *hi)
{
    // Forwards, the end is exclusive and drops off. With a == b nothing is trimmed, and the extent
    // is that one texel.
    const int h = b > a ? std::max(a, b) - 1 : std::max(a, b);
    int l = std::min(a, b);
    // Backwards, the start is the high end and the low end is the exclusive one: a = 24, b = 16
    // gives 17..24, eight texels as in the forward case.
    if (b < a && h > l)
        ++l;
    uv_wrap_to_page(l, h, lo, hi);
}
}
