// The renderer started on the shared GL test window for each test, and
// drawing with its programs: VRAM words put into the raw texture, textured
// and untextured vertices drawn into the internal-resolution surface,
// pixels and packed words read back.
#pragma once

#include "gl_fixture.h"
#include "render/gl_internal.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gl_test {

// One textured vertex in the layout of the textured vertex array.
struct TexVertex {
    float pos[2] = {};
    float uv[2] = {};
    float col[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float tpage[2] = {};
    float clut[2] = {};
    float depth = 2.0f; // 15-bit texels
    float raw = 1.0f;
    float limits[4] = {0.0f, 0.0f, 255.0f, 255.0f};
    float semi = 0.0f;
    float q = 0.0f;
    float twin = 0.0f;
    float hd_source[4] = {};
    float hd_mode = 0.0f;
    float filter = 0.0f;
};
static_assert(sizeof(TexVertex) == kGlTexVertexBytes);

// One untextured vertex: position, colour and the alpha code.
struct GeoVertex {
    float x, y, r, g, b, a;
};
static_assert(sizeof(GeoVertex) == kGlGeoVertexBytes);

// Two triangles covering (x, y)-(x + w, y + h) in VRAM pixels with texel
// coordinates from (u, v) to (u + w, v + h); the other attributes from base.
std::vector<TexVertex> tex_quad(const TexVertex &base, float x, float y, float w, float h, float u, float v);
std::vector<GeoVertex> geo_quad(float x, float y, float w, float h, const float rgba[4]);

// The renderer running on the shared window at scale() for each test.
class GlRendererTest : public test_support::GlTest {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual int scale() const { return 1; }
    // What initialisation printed: standard output, then standard error.
    std::string init_output_;
};

// Words into the raw VRAM texture, row by row.
void put_vram(int x, int y, int w, int h, const uint16_t *words);
// RGBA bytes into the internal-resolution surface (internal pixels).
void put_hr(int x, int y, int w, int h, const uint8_t *rgba);
void clear_hr(float r, float g, float b, float a);

struct TexDraw {
    int semipass = 0, semimode = 0, maskset = 0, bcls = 0;
    bool dual_source_blend = false; // the one-pass blend of the semi-transparency modes
};
void draw_tex(const std::vector<TexVertex> &vertices, const TexDraw &state = {});
void draw_geo(const std::vector<GeoVertex> &vertices);
// The same with another program over the untextured vertex layout.
void draw_geo_with(GLuint program, const std::vector<GeoVertex> &vertices);

// An internal-resolution pixel.
std::array<int, 4> hr_pixel(int x, int y);
// Packs the internal-resolution surface into the raw texture and reads the
// words of a VRAM rectangle back, row by row.
std::vector<uint16_t> pack_rect(int x, int y, int w, int h);

// The framebuffer of the real frame's widescreen surface (slot base 0), 0
// when none is made.
GLuint real_wide_fbo();

// The whole window's RGBA pixels (rows from the bottom) and its size.
std::vector<uint8_t> whole_window(int *w, int *h);

} // namespace gl_test
