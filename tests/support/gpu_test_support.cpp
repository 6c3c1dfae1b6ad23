/*
 * Provides a drawing backend whose slots mostly write their arguments down as text instead of
 * drawing, and the fixtures that put it behind the GPU. A call reaches a rec function through the
 * kRecorder table, note() formats it, and the line lands in the log that oplog() hands out, from
 * which take() moves it to a test. The log and the VRAM pointer are statics shared by the whole
 * process, so both SetUp methods end by clearing the log. Queries such as scale() and vram_read()
 * answer without logging.
 */
#include "gpu_test_support.h"

#include "gpu/widescreen/ws_internal.h"

#include <cstdarg>
#include <cstdio>

namespace gpu_test {

// The log is created on the first call, so it is usable whatever the order of static
// initialisation. Callers get the object itself and may clear or swap it.
std::vector<std::string> &oplog()
{
    static std::vector<std::string> log;
    return log;
}

// Returns a reference to the pointer, so that init can store through it. The pointer is null until
// then.
uint16_t *&recorder_vram()
{
    static uint16_t *pixels = nullptr;
    return pixels;
}

// A line is cut at 255 characters, since vsnprintf keeps the last byte of the buffer for the
// terminator.
void note(const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    oplog().push_back(line);
}

namespace {
namespace rec {
// Keeps the pointer, not a copy of the pixels, so vram_read sees whatever is written to that
// memory later.
void init(uint16_t *v)
{
    recorder_vram() = v;
    note("init");
}
void set_scale(int s) { note("set_scale(%d)", s); }
// A fixed answer, whatever set_scale was given before.
int scale() { return 3; }
void set_texture_filter(int f) { note("set_texture_filter(%d)", f); }
int texture_filter() { return 1; }
void set_semi_transparency(int e, int m) { note("set_semi_transparency(%d,%d)", e, m); }
void set_mask_bits(int s, int c) { note("set_mask_bits(%d,%d)", s, c); }
// At least five hex digits, padded with zeros: 0x1f is logged as 0001f.
void set_texture_window(uint32_t w) { note("set_texture_window(%05x)", w); }
void set_color_modulation(int r, int g, int b, int raw)
{
    note("set_color_modulation(%d,%d,%d,%d)", r, g, b, raw);
}
void set_precise_triangle(int v, int x0, int y0, int x1, int y1, int x2, int y2)
{
    note("set_precise_triangle(%d,%d,%d,%d,%d,%d,%d)", v, x0, y0, x1, y1, x2, y2);
}
// %g drops trailing zeros, so 1.0f is logged as 1 and 0.5f as 0.5; expected lines must be spelled
// that way.
void set_perspective_triangle(int v, float a, float b, float c)
{
    note("set_perspective_triangle(%d,%g,%g,%g)", v, a, b, c);
}
void set_dither(int on) { note("set_dither(%d)", on); }
void fill_rect(int x, int y, int w, int h, uint16_t c) { note("fill_rect(%d,%d,%d,%d,%04x)", x, y, w, h, c); }
void copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    note("copy_rect(%d,%d,%d,%d,%d,%d)", sx, sy, dx, dy, w, h);
}
void draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c)
{
    note("draw_flat_triangle(%d,%d,%d,%d,%d,%d,%04x)", x0, y0, x1, y1, x2, y2, c);
}
// Only the name is logged here and for the textured primitives below, so a test can check which
// primitive arrived and in what order, but not its coordinates or colours.
void draw_gouraud_triangle(int, int, int, int, int, int, int, int, int) { note("draw_gouraud_triangle"); }
void draw_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t,
                                   uint16_t)
{
    note("draw_textured_triangle");
}
void draw_shaded_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                                          uint16_t, uint16_t, uint16_t, int)
{
    note("draw_shaded_textured_triangle");
}
void draw_flat_rect(int x, int y, int w, int h, uint16_t c)
{
    note("draw_flat_rect(%d,%d,%d,%d,%04x)", x, y, w, h, c);
}
void draw_textured_rect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t)
{
    note("draw_textured_rect");
}
void draw_textured_rect_scaled(int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t)
{
    note("draw_textured_rect_scaled");
}
void draw_line(int x0, int y0, int x1, int y1, uint16_t c)
{
    note("draw_line(%d,%d,%d,%d,%04x)", x0, y0, x1, y1, c);
}
void draw_shaded_line(int x0, int y0, int c0, int x1, int y1, int c1)
{
    note("draw_shaded_line(%d,%d,%04x,%d,%d,%04x)", x0, y0, c0, x1, y1, c1);
}
// The pixel buffer stays unwritten; the result is the requested area, for example 76800 for 320 by
// 240.
int render_display(uint32_t *, int, int, int, int w, int h)
{
    note("render_display");
    return w * h;
}
int render_display_hires(uint32_t *, int, int, int, int w, int h)
{
    note("render_display_hires");
    return w * h;
}
void vram_write(int x, int y, uint16_t v) { note("vram_write(%d,%d,%04x)", x, y, v); }
// Coordinates wrap at the 1024 by 512 edges: (1025, 513) reads index 1 * 1024 + 1 = 1025. Needs
// init to have stored a pointer.
uint16_t vram_read(int x, int y) { return recorder_vram()[(y & 511) * 1024 + (x & 1023)]; }
// Logs the first source pixel as a sample of the data, so src must point to at least one halfword.
void vram_transfer_in(int x, int y, int w, int h, const uint16_t *src)
{
    note("vram_transfer_in(%d,%d,%d,%d,%04x)", x, y, w, h, src[0]);
}
// The destination buffer is left as the caller had it.
void vram_transfer_out(int x, int y, int w, int h, uint16_t *)
{
    note("vram_transfer_out(%d,%d,%d,%d)", x, y, w, h);
}
void set_draw_area(int x1, int y1, int x2, int y2) { note("set_draw_area(%d,%d,%d,%d)", x1, y1, x2, y2); }
// Reports the whole of VRAM with inclusive corners, whatever set_draw_area was given.
void get_draw_area(int *x1, int *y1, int *x2, int *y2)
{
    *x1 = *y1 = 0;
    *x2 = 1023;
    *y2 = 511;
}
void set_draw_offset(int x, int y) { note("set_draw_offset(%d,%d)", x, y); }
void wide_configure(int w, int o) { note("wide_configure(%d,%d)", w, o); }
void wide_set_view(int e, int s, int l, int r) { note("wide_set_view(%d,%d,%d,%d)", e, s, l, r); }
void wide_set_target(int b) { note("wide_set_target(%d)", b); }
void wide_disable_target() { note("wide_disable_target"); }
void wide_clear(int b, int y, int h, uint16_t c) { note("wide_clear(%d,%d,%d,%04x)", b, y, h, c); }
void wide_clear_margins(int b, int y, int h, uint16_t c, int s)
{
    note("wide_clear_margins(%d,%d,%d,%04x,%d)", b, y, h, c, s);
}
int render_wide_display(uint32_t *, int, int, int, int h)
{
    note("render_wide_display");
    return h;
}
// Writes neither the buffer nor the two int outputs; only the return value carries an answer.
int wide_dump_full(uint32_t *, int, int *, int *, int)
{
    note("wide_dump_full");
    return 7;
}
void set_depth_triangle(int v, float, float, float) { note("set_depth_triangle(%d)", v); }
void hd_texture_note(int k, int, int, int, int, int, int) { note("hd_texture_note(%d)", k); }
void vram_upload_open(int open) { note("vram_upload_open(%d)", open); }
void wide_feedback_rect(int, int, int, int, int, int, int, int, int, int, int, int)
{
    note("wide_feedback_rect");
}
} // namespace rec
} // namespace

// The initialisers are positional and must follow the member order of GrBackend. Two swapped
// entries of the same signature, such as set_draw_offset and wide_configure, would still compile
// and log under the wrong name.
const GrBackend kRecorder = {
    "recorder",
    rec::init, rec::set_scale, rec::scale, rec::set_texture_filter, rec::texture_filter,
    rec::set_semi_transparency, rec::set_mask_bits, rec::set_texture_window, rec::set_color_modulation,
    rec::set_precise_triangle, rec::set_perspective_triangle, rec::set_dither,
    rec::fill_rect, rec::copy_rect, rec::draw_flat_triangle, rec::draw_gouraud_triangle,
    rec::draw_textured_triangle, rec::draw_shaded_textured_triangle, rec::draw_flat_rect,
    rec::draw_textured_rect, rec::draw_textured_rect_scaled, rec::draw_line, rec::draw_shaded_line,
    rec::render_display, rec::render_display_hires, rec::vram_write, rec::vram_read,
    rec::vram_transfer_in, rec::vram_transfer_out, rec::set_draw_area, rec::get_draw_area,
    rec::set_draw_offset,
    rec::wide_configure, rec::wide_set_view, rec::wide_set_target, rec::wide_disable_target,
    rec::wide_clear, rec::wide_clear_margins, rec::render_wide_display, rec::wide_dump_full,
    rec::set_depth_triangle, rec::hd_texture_note, rec::vram_upload_open, rec::wide_feedback_rect,
};

// Works on a copy, so kRecorder keeps all its slots. The slots left in place go on logging to the
// same log.
GrBackend make_required_only()
{
    GrBackend t = kRecorder;
    t.name = "required-only";
    t.set_precise_triangle = nullptr;
    t.set_perspective_triangle = nullptr;
    t.set_dither = nullptr;
    t.wide_configure = nullptr;
    t.wide_set_view = nullptr;
    t.wide_set_target = nullptr;
    t.wide_disable_target = nullptr;
    t.wide_clear = nullptr;
    t.wide_clear_margins = nullptr;
    t.render_wide_display = nullptr;
    t.wide_dump_full = nullptr;
    t.set_depth_triangle = nullptr;
    t.hd_texture_note = nullptr;
    t.vram_upload_open = nullptr;
    t.wide_feedback_rect = nullptr;
    return t;
}

// The software table is installed before gpu_init() runs, and the log is cleared last, so a test
// starts with no lines from an earlier one.
void GpuTest::SetUp()
{
    ws_state_reset();
    gr_install(nullptr, GR_SOFTWARE);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    oplog().clear();
}

// Runs after a failed test too, so a recorder table or a changed video mode does not reach the
// next test. The variables are removed before psx_env_forget_all(), and unsetting one that was
// never set does no harm.
void GpuTest::TearDown()
{
    ws_state_reset();
    gr_install(nullptr, GR_SOFTWARE);
    gpu_vram_dirty_set_tracking(0);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    unsetenv("PSX_POLLHACK_VBLANK");
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
    psx_env_forget_all();
}

// The base SetUp has to come first: it installs the software table and would replace the recorder.
void RecordingGpuTest::SetUp()
{
    GpuTest::SetUp();
    gr_install(&kRecorder, GR_SOFTWARE);
    gpu_reset_state(0);
    oplog().clear();
}

// Swapping with an empty vector moves the lines out without copying them and empties the log in
// the same step; a second take straight after returns nothing.
std::vector<std::string> RecordingGpuTest::take()
{
    std::vector<std::string> out;
    out.swap(oplog());
    return out;
}

} // namespace gpu_test
