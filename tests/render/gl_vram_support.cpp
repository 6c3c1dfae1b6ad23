// The OpenGL backend with a CPU copy of VRAM, for the VRAM tests.
#include "gl_vram_support.h"

#include "gpu/gr_backend.h"
#include "gpu/sw/sw_raster.h"
#include "render/gl_batch.h"
#include "render/gl_vram.h"

namespace gl_test {

// These helpers bring the OpenGL backend's global state to a known start for a test, fill VRAM,
// and read it back from the GPU or from a software run. SetUp resets the state, then opens the
// renderer, then flushes the queued upload. TearDown goes the other way, so the pointer lent from
// vram_ is dropped before the vector dies. The vector must keep its storage in between.
void reset_backend_state(std::vector<uint16_t> *vram)
{
    g_glc = GlCoherence{};
    g_glb = GlBackendState{};
    gl_batches_reset();
    vram->assign(1024 * 512, 0);
    glb_init(vram->data());
}

void GlBackendTest::SetUp()
{
    reset_backend_state(&vram_);
    GlRendererTest::SetUp();
    // A skip raised in the base SetUp does not end this function, so it is tested before the
    // flush.
    if (IsSkipped())
        return;
    gl_renderer_flush_cpu_uploads();
}

void GlBackendTest::TearDown()
{
    GlRendererTest::TearDown();
    forget_backend_state();
}

void forget_backend_state()
{
    g_glc = GlCoherence{};
    g_glb = GlBackendState{};
    gl_batches_reset();
    sw_renderer_rebind_vram(nullptr);
}

std::vector<uint16_t> pattern_words(size_t n, uint32_t seed)
{
    std::vector<uint16_t> out(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        // Arithmetic wraps at 32 bits, so one seed gives the same words on each run.
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<uint16_t>((x >> 16) & 0x7FFF);
        // Bits 8 and 9 of x decide the mask bit: about one word in four carries it, at scattered
        // positions.
        if ((x >> 8) % 4 == 0)
            out[i] |= 0x8000;
    }
    return out;
}

void load_vram(const std::vector<uint16_t> &words)
{
    glb_vram_transfer_in(0, 0, 1024, 512, words.data());
    gl_renderer_flush_cpu_uploads();
}

std::vector<uint16_t> gpu_words()
{
    std::vector<uint16_t> out(1024 * 512);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, out.data()), 1);
    return out;
}

void precise_flat_triangle(const int xy[6], float sz, uint16_t colour)
{
    glb_set_precise_triangle(1, xy[0] << 16, xy[1] << 16, xy[2] << 16, xy[3] << 16, xy[4] << 16, xy[5] << 16);
    glb_set_depth_triangle(1, sz, sz, sz);
    GL_BACKEND.draw_flat_triangle(xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], colour);
    gl_flush_batches(0);
}

std::vector<uint16_t> sw_copy_reference(const std::vector<uint16_t> &before, int set, int check, int sx, int sy,
                                        int dx, int dy, int w, int h, uint16_t *restore)
{
    std::vector<uint16_t> ref = before;
    sw_renderer_rebind_vram(ref.data());
    SW_BACKEND.set_mask_bits(set, check);
    SW_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
    // The rasterizer must let go of ref's storage before the caller owns it. The mask flags set
    // above stay in force.
    sw_renderer_rebind_vram(restore);
    return ref;
}

} // namespace gl_test
