// The OpenGL backend on the shared test window with a CPU copy of VRAM lent
// to it, its coherence and drawing state fresh for each test, and a
// reference run of the software rasterizer on a separate copy.
#pragma once

#include "gl_render_support.h"
#include "render/gl_backend.h"
#include "render/gl_backend_state.h"
#include "render/gl_coherence.h"

#include <cstdint>
#include <vector>

namespace gl_test {

// Fresh coherence and drawing state and a zeroed CPU copy of VRAM.
void reset_backend_state(std::vector<uint16_t> *vram);
// Fresh state again, and no VRAM lent to the software rasterizer.
void forget_backend_state();

// GL_BACKEND at scale() with the CPU copy vram_ lent to it; the initial
// upload of the whole copy is flushed.
class GlBackendTest : public GlRendererTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<uint16_t> vram_;
};

// Pseudo-random words, every fourth with the mask bit.
std::vector<uint16_t> pattern_words(size_t n, uint32_t seed);

// The CPU copy made equal to words on the GPU too (queued and flushed).
void load_vram(const std::vector<uint16_t> &words);

// What the GPU surface holds for all of VRAM, packed into words.
std::vector<uint16_t> gpu_words();

// A flat triangle with precise coordinates (the integer vertices xy) and
// one SZ for its three vertices, drawn and flushed in a batch of its own
// (a batch's colour pass tests against the depth of the batches before
// it).
void precise_flat_triangle(const int xy[6], float sz, uint16_t colour);

// The software rasterizer's result of a copy on a copy of `before` with the
// given mask flags; the rasterizer is pointed back at `restore` afterwards.
std::vector<uint16_t> sw_copy_reference(const std::vector<uint16_t> &before, int set, int check, int sx, int sy,
                                        int dx, int dy, int w, int h, uint16_t *restore);

} // namespace gl_test
