// A bank-tagged triangle written through GP0 from a texture packet region:
// the OpenGL renderer draws the bank's pixels (read back), the software
// renderer draws nothing, and the same packet from outside every region is
// drawn from VRAM as usual.
#include "gl_vram_support.h"

#include "core/bus/psx_mod_memory.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "mods/mod_runtime.h"
#include "mods/texture_banks.h"
#include "render/gl_backend.h"
#include "render/gl_mod_hooks.h"
#include "render/gl_texture_banks.h"
#include "render/gl_vram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gl_test::GlBackendTest;
using VelmorantV4::mod_runtime_reset_for_tests;

constexpr uint32_t kBank = 0x0107; // both tag bytes in use
constexpr int kSide = 16, kX = 512, kY = 256;

// Bank words that are never the transparent 0.
std::vector<uint16_t> bank_words()
{
    std::vector<uint16_t> w(kSide * kSide);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<uint16_t>(0x8000u | (0x0421u * (i % 31)) | (i & 0x1Fu));
    return w;
}

// A shaded textured triangle at (kX, kY) over the whole bank, colours
// neutral, 15-bit texels, the bank id in the top bytes of words 3 and 6.
std::vector<uint32_t> tagged_triangle(uint32_t bank)
{
    const auto xy = [](int x, int y) { return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x); };
    const uint32_t page = 2u << 7;
    return {0x34808080u,
            xy(kX, kY),
            0u,
            (bank & 0xFFu) << 24 | 0x808080u,
            xy(kX + kSide, kY),
            page << 16 | kSide,
            (bank >> 8 & 0xFFu) << 24 | 0x808080u,
            xy(kX, kY + kSide),
            static_cast<uint32_t>(kSide) << 8};
}

void send(uint32_t source, const std::vector<uint32_t> &words)
{
    gpu_set_gp0_source(source);
    for (uint32_t w : words)
        gpu_write_gp0(w);
    gpu_set_gp0_source(0xFFFFFFFFu);
}

// The GPU ready to draw over all of VRAM with no offset.
void open_draw_area()
{
    g_gpu = gpu_power_on_state();
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u})
        gpu_write_gp0(w);
}

// The mod runtime's banks behind the GPU's services and the renderer.
class BankPackets : public GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        if (IsSkipped())
            return;
        mod_runtime_reset_for_tests();
        psx_mod_memory_reset_session();
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
        saved_hooks_ = g_gl_mod_hooks;
        GlModHooks h = g_gl_mod_hooks;
        h.texture_bank_pixels = [](uint32_t id, int32_t *w, int32_t *hh) -> const void * {
            return mod_texture_bank_pixels(id, w, hh);
        };
        gl_mod_hooks_install(&h);
        services_ = *gp0_services_default();
        services_.texture_packet_bank = mod_texture_packet_bank;
        services_.texture_packet_precision = [](uint32_t source, float weights[3], float positions[3][2]) {
            return mod_texture_packet_precision(source, weights, &positions[0][0]);
        };
        services_.select_texture_bank = [](int bank) {
            return gl_renderer_select_texture_bank(static_cast<uint32_t>(bank));
        };
        gp0_services_install(&services_);
        mod_texture_banks_set_renderer_forget(gl_renderer_forget_texture_bank_range);
        words_ = bank_words();
        ASSERT_EQ(psx_mod_define_texture_bank(kBank, kSide, kSide, words_.data()), 1);
        region_ = psx_mod_alloc_texture_packet_memory(64, 4);
        ASSERT_NE(region_, 0u);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            gl_renderer_select_texture_bank(0);
            gp0_services_install(nullptr);
            gr_install(nullptr, GR_SOFTWARE);
            mod_texture_banks_reset_session();
            mod_texture_banks_set_renderer_forget(nullptr);
            gl_mod_hooks_install(&saved_hooks_);
            g_gpu = gpu_power_on_state();
            psx_mod_memory_reset_session();
            mod_runtime_reset_for_tests();
        }
        GlBackendTest::TearDown();
    }

    // Texels of the triangle's upper-left half that differ from `want`
    // (null: from 0) in the words read back.
    int differing(const std::vector<uint16_t> &got, const std::vector<uint16_t> *want)
    {
        int n = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x + y < kSide - 2; ++x)
                n += got[y * kSide + x] != (want ? (*want)[y * kSide + x] : 0);
        return n;
    }

    std::vector<uint16_t> read_back()
    {
        std::vector<uint16_t> got(kSide * kSide);
        EXPECT_EQ(gl_renderer_fbo_peek(kX, kY, kSide, kSide, got.data()), 1);
        return got;
    }

    Gp0Services services_{};
    GlModHooks saved_hooks_{};
    std::vector<uint16_t> words_;
    uint32_t region_ = 0;
};

TEST_F(BankPackets, ATaggedTriangleFromARegionDrawsTheBanksPixels)
{
    gr_install(&GL_BACKEND, GR_OPENGL);
    open_draw_area();
    send(region_, tagged_triangle(kBank));
    EXPECT_EQ(differing(read_back(), &words_), 0);
    EXPECT_EQ(g_glbank.selected, 0u) << "the bank is deselected after the draw";
    EXPECT_NE(g_glbank.tex[kBank], 0u);
}

TEST_F(BankPackets, TheSamePacketOutsideEveryRegionSamplesVram)
{
    gr_install(&GL_BACKEND, GR_OPENGL);
    open_draw_area();
    send(0x80030000u, tagged_triangle(kBank));
    const std::vector<uint16_t> got = read_back();
    EXPECT_GT(differing(got, &words_), 0) << "not the bank's pixels";
    EXPECT_EQ(g_glbank.tex[kBank], 0u) << "the bank was never asked for";
}

TEST_F(BankPackets, TheSoftwareRendererDrawsNothing)
{
    gr_install(nullptr, GR_SOFTWARE);
    gpu_reset_state(1);
    open_draw_area();
    // Texels the triangle would show if it were drawn from VRAM.
    for (int i = 0; i < kSide; ++i)
        vram[i] = 0x7FFF;
    send(region_, tagged_triangle(kBank));
    std::vector<uint16_t> got(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            got[y * kSide + x] = vram[(kY + y) * 1024 + kX + x];
    EXPECT_EQ(differing(got, nullptr), 0) << "nothing drawn";
    send(0x80030000u, tagged_triangle(kBank));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            got[y * kSide + x] = vram[(kY + y) * 1024 + kX + x];
    EXPECT_GT(differing(got, nullptr), 0) << "an untagged packet is drawn";
}

} // namespace
