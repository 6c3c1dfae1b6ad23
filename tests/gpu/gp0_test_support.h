// GP0 decode tests: the recorder with every drawing argument written out,
// a fixture that resets the decode's neighbours and switches around each
// test, and helpers that build command words.
#pragma once

#include "gpu_test_support.h"
#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gp0_prepare.h"
#include "gpu/ws_config.h"

#include <cstring>
#include <string>
#include <vector>

namespace gp0_test {

using gpu_test::note;
using Ops = std::vector<std::string>;

namespace rec {
inline void draw_gouraud_triangle(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2)
{
    note("draw_gouraud_triangle(%d,%d,%04x,%d,%d,%04x,%d,%d,%04x)", x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
inline void draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                   int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp)
{
    note("draw_textured_triangle(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,clut=%d:%d,tp=%03x)", x0, y0, u0, v0, x1, y1, u1,
         v1, x2, y2, u2, v2, cx, cy, tp);
}
inline void draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                          int c1, int x2, int y2, int u2, int v2, int c2, uint16_t cx, uint16_t cy,
                                          uint16_t tp, int raw)
{
    note("draw_shaded_textured_triangle(%d,%d,%d,%d,%06x,%d,%d,%d,%d,%06x,%d,%d,%d,%d,%06x,clut=%d:%d,tp=%03x,raw=%d)",
         x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
inline void draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp)
{
    note("draw_textured_rect(%d,%d,%d,%d,%d,%d,clut=%d:%d,tp=%03x)", x, y, w, h, u, v, cx, cy, tp);
}
inline void draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                      uint16_t cy, uint16_t tp)
{
    note("draw_textured_rect_scaled(%d,%d,%d,%d,%d,%d,%d,%d,clut=%d:%d,tp=%03x)", x, y, w, h, u0, v0, u1, v1, cx, cy,
         tp);
}
inline void set_depth_triangle(int v, float a, float b, float c)
{
    note("set_depth_triangle(%d,%g,%g,%g)", v, a, b, c);
}
} // namespace rec

// The recorder of gpu_test_support.h with the drawing arguments spelled out.
inline GrBackend make_detail_recorder()
{
    GrBackend t = gpu_test::kRecorder;
    t.name = "detail-recorder";
    t.draw_gouraud_triangle = rec::draw_gouraud_triangle;
    t.draw_textured_triangle = rec::draw_textured_triangle;
    t.draw_shaded_textured_triangle = rec::draw_shaded_textured_triangle;
    t.draw_textured_rect = rec::draw_textured_rect;
    t.draw_textured_rect_scaled = rec::draw_textured_rect_scaled;
    t.set_depth_triangle = rec::set_depth_triangle;
    return t;
}

inline const GrBackend kDetailRecorder = make_detail_recorder();

// ---- Words ----
inline uint32_t vtx(int x, int y)
{
    return (static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu);
}
inline uint32_t cmd(uint32_t opcode, uint32_t colour = 0) { return opcode << 24 | (colour & 0xFFFFFFu); }
inline uint32_t uv(int u, int v, uint32_t high = 0) { return high << 16 | static_cast<uint32_t>(v) << 8 | u; }
inline uint32_t clut(int x, int y) { return static_cast<uint32_t>(y) << 6 | static_cast<uint32_t>(x) >> 4; }
inline uint32_t size(int w, int h) { return static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w); }
// E3 / E4 / E5 words.
inline uint32_t area_tl(int x, int y) { return 0xE3000000u | static_cast<uint32_t>(y) << 10 | x; }
inline uint32_t area_br(int x, int y) { return 0xE4000000u | static_cast<uint32_t>(y) << 10 | x; }
inline uint32_t offset(int x, int y)
{
    return 0xE5000000u | (static_cast<uint32_t>(y) & 0x7FFu) << 11 | (static_cast<uint32_t>(x) & 0x7FFu);
}

inline bool is_draw(const std::string &op)
{
    return op.rfind("draw_", 0) == 0 || op.rfind("fill_rect", 0) == 0 || op.rfind("copy_rect", 0) == 0 ||
           op.rfind("wide_", 0) == 0;
}

// One row of a table of commands: the words sent to the port one at a time
// and the drawing operations they give.
struct DrawCase {
    const char *name;
    std::vector<uint32_t> words;
    Ops expected; // drawing operations only
};

// A GPU behind the detail recorder with the whole VRAM as draw area, no
// widescreen, no precision services and every decode switch off.
class Gp0Test : public gpu_test::RecordingGpuTest {
protected:
    void SetUp() override
    {
        RecordingGpuTest::SetUp();
        gr_install(&kDetailRecorder, GR_SOFTWARE);
        reset_neighbours();
        gp0({area_tl(0, 0), area_br(1023, 511)});
        gpu_test::oplog().clear();
    }

    void TearDown() override
    {
        reset_neighbours();
        RecordingGpuTest::TearDown();
    }

    static void reset_neighbours()
    {
        gp0_ws_hooks_install(nullptr);
        gp0_services_install(nullptr);
        ws_mode = 0;
        g_bg2d_host_base = 0;
        g_bg2d_host_size = 0;
        ws_fb_n = 0;
        std::memset(ws_fb_base, 0, sizeof ws_fb_base);
        s_frame_count = 0;
        s_native_wide_projection_correction = 0;
        s_texture_correction_enabled = 0;
        s_render_projective = 0;
        s_render_scope = 0;
        ws_census_on = 0;
        sq_cap_armed = 0;
        sq_cap_count = 0;
        s_bg_phase_frame = s_bg_phase_over = ws_last_3d_stamp = 0;
        ws_ovh_frame = ws_ovh_count = ws_ovh_prev = ws_last_ovh_stamp = ws_sust_ovh_stamp = 0;
    }

    // Sends a command whose word 0 comes from guest address `source`.
    static void gp0_from(uint32_t source, std::initializer_list<uint32_t> words)
    {
        gpu_set_gp0_source(source);
        gp0(words);
        gpu_set_gp0_source(0xFFFFFFFFu);
    }

    // Only the operations that change pixels.
    static Ops draws()
    {
        Ops out;
        for (const std::string &op : take())
            if (is_draw(op))
                out.push_back(op);
        return out;
    }

    static void use_opengl() { gr_install(&kDetailRecorder, GR_OPENGL); }

    // Sends a row's words and expects its drawing operations, with the
    // command decode idle after them.
    static void run(const DrawCase &c)
    {
        for (uint32_t w : c.words)
            gpu_write_gp0(w);
        EXPECT_EQ(draws(), c.expected) << c.name;
        EXPECT_EQ(gp0_state, GP0_IDLE) << c.name;
    }
};

} // namespace gp0_test
