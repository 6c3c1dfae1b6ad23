/*
 * Gives the GP0 decode tests a backend whose drawing functions write their arguments to the shared
 * operation log. The backend is a copy of the common recorder with seven entries replaced, and the
 * fixture installs it before each test. Command words then go in through the GPU port, the decode
 * calls the backend, and the log lines come back filtered by is_draw for comparison. The log, the
 * installed hooks and the GPU settings are global, so set-up and tear-down both put the neighbours
 * back to their defaults.
 */
#include "gp0_test_support.h"

namespace gp0_test {

using gpu_test::note;

namespace {
namespace rec {
void draw_gouraud_triangle(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2)
{
    // Colours are logged with four hex digits here but six in the shaded textured form, so
    // expected strings must keep each width, leading zeros included.
    note("draw_gouraud_triangle(%d,%d,%04x,%d,%d,%04x,%d,%d,%04x)", x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                   int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp)
{
    note("draw_textured_triangle(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,clut=%d:%d,tp=%03x)", x0, y0, u0, v0, x1, y1, u1,
         v1, x2, y2, u2, v2, cx, cy, tp);
}
void draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                          int c1, int x2, int y2, int u2, int v2, int c2, uint16_t cx, uint16_t cy,
                                          uint16_t tp, int raw)
{
    note("draw_shaded_textured_triangle(%d,%d,%d,%d,%06x,%d,%d,%d,%d,%06x,%d,%d,%d,%d,%06x,clut=%d:%d,tp=%03x,raw=%d)",
         x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
void draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp)
{
    note("draw_textured_rect(%d,%d,%d,%d,%d,%d,clut=%d:%d,tp=%03x)", x, y, w, h, u, v, cx, cy, tp);
}
void draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                      uint16_t cy, uint16_t tp)
{
    note("draw_textured_rect_scaled(%d,%d,%d,%d,%d,%d,%d,%d,clut=%d:%d,tp=%03x)", x, y, w, h, u0, v0, u1, v1, cx, cy,
         tp);
}
void set_depth_triangle(int v, float a, float b, float c)
{
    note("set_depth_triangle(%d,%g,%g,%g)", v, a, b, c);
}
void wide_feedback_rect(int base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw, int blend)
{
    note("wide_feedback_rect(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,raw=%d,blend=%d)", base, sx, sy, dx, dy, w, h, r, g, b, raw,
         blend);
}
} // namespace rec

GrBackend make_detail_recorder()
{
    // Copied by value, so entries not replaced below keep the common recorder's behaviour and the
    // shared table is untouched.
    GrBackend t = gpu_test::kRecorder;
    t.name = "detail-recorder";
    t.draw_gouraud_triangle = rec::draw_gouraud_triangle;
    t.draw_textured_triangle = rec::draw_textured_triangle;
    t.draw_shaded_textured_triangle = rec::draw_shaded_textured_triangle;
    t.draw_textured_rect = rec::draw_textured_rect;
    t.draw_textured_rect_scaled = rec::draw_textured_rect_scaled;
    t.set_depth_triangle = rec::set_depth_triangle;
    t.wide_feedback_rect = rec::wide_feedback_rect;
    return t;
}

} // namespace

const GrBackend kDetailRecorder = make_detail_recorder();

bool is_draw(const std::string &op)
{
    // rfind with position 0 can match only at the start, which makes it a prefix test. A
    // set_depth_triangle line is therefore logged but does not count as drawing.
    return op.rfind("draw_", 0) == 0 || op.rfind("fill_rect", 0) == 0 || op.rfind("copy_rect", 0) == 0 ||
           op.rfind("wide_", 0) == 0;
}


void Gp0Test::SetUp()
{
    RecordingGpuTest::SetUp();
    gr_install(&kDetailRecorder, GR_SOFTWARE);
    reset_neighbours();
    gp0({area_tl(0, 0), area_br(1023, 511)});
    // Comes last, so that nothing logged by the set-up commands reaches the test's expectations.
    gpu_test::oplog().clear();
}

void Gp0Test::TearDown()
{
    reset_neighbours();
    RecordingGpuTest::TearDown();
}

void Gp0Test::reset_neighbours()
{
    gp0_ws_hooks_install(nullptr);
    gp0_services_install(nullptr);
    g_gpu_config = GpuConfig{};
    ws_state_reset();
    s_frame_count = 0;
}

void Gp0Test::gp0_from(uint32_t source, std::initializer_list<uint32_t> words)
{
    gpu_set_gp0_source(source);
    gp0(words);
    // Puts back the no-address value, so that later commands are not attributed to this source.
    gpu_set_gp0_source(0xFFFFFFFFu);
}

Ops Gp0Test::draws()
{
    Ops out;
    for (const std::string &op : take())
        if (is_draw(op))
            out.push_back(op);
    return out;
}

void Gp0Test::run(const DrawCase &c)
{
    for (uint32_t w : c.words)
        gpu_write_gp0(w);
    EXPECT_EQ(draws(), c.expected) << c.name;
    // An idle decode shows that the row held exactly the words its commands take. One word too few
    // would leave a command waiting for more.
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE) << c.name;
}

} // namespace gp0_test
