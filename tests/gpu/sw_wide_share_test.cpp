// The wide surfaces' shared middle: random frames of every kind of draw,
// state change, VRAM operation and wide-surface slot, drawn once with the
// middle shared and once drawn into every pixel, leave the same VRAM, the
// same internal-resolution picture and the same wide pictures, and read
// the same wide pictures in between.
#include "sw_test_support.h"

#include "core/base/psx_fnv.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gr_backend.h"

#include <cstring>

namespace {

using sw_test::SwTest;

constexpr int kBases[2] = {0, 320};

// The layer's backdrop answer, chosen per primitive by the frame.
bool g_backdrop = false;
int backdrop_when_chosen(int *pct)
{
    *pct = 0;
    return g_backdrop ? 1 : 0;
}

// What a frame leaves and reads.
struct FrameResult {
    std::vector<uint16_t> vram;
    std::vector<uint32_t> hires;
    std::vector<uint64_t> wide; // hashes of the pictures read during the frame, then of each base's
    int shared_draws = 0;                    // primitives drawn while the current target kept its share
};

// The rows a frame draws in.
constexpr int kRows = 360;

// The hash of a base's wide picture as the presenter reads it; 0 when it
// has none.
uint64_t read_wide(int base)
{
    static std::vector<uint32_t> out;
    out.assign(static_cast<size_t>(sw_wide_columns()) * kRows * gr_scale(), 0);
    if (SW_BACKEND.render_wide_display(out.data(), static_cast<int>(sw_wide_columns() * 4), base, 0, kRows) <= 0)
        return 0;
    uint64_t h = PSX_FNV64_START;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        h = (h ^ (uint64_t(out[i]) << 32 | out[i + 1])) * 0x100000001B3ull;
    return h;
}

bool current_shared()
{
    for (int i = 0; i < 4; ++i)
        if (g_sw.wide.surf[i] && g_sw.wide.surf[i] == g_sw.wide.cur)
            return g_sw.wide.share[i].on != 0;
    return false;
}

// One frame of random drawing: mostly primitives over a 4:3 buffer and
// past its edges, between clears of the buffer (fill and wide clear, as
// the GPU side issues them), state changes and the odd operation that
// breaks a share.
class Frame {
public:
    Frame(uint32_t seed, FrameResult *out) : rng_(seed), out_(out) {}

    void run(int episodes)
    {
        for (int i = 0; i < episodes; ++i)
            episode();
    }

private:
    std::mt19937 rng_;
    FrameResult *out_;
    int base_ = 0;
    // A primitive of the kind that breaks a share, when asked for.
    enum { kAny, kBackdrop, kOverBuffer, kPrecise };
    int force_ = kAny;

    int r(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool one_in(int n) { return r(0, n - 1) == 0; }
    int x() { return base_ + r(-100, 420); }
    int y() { return r(-20, 260); }
    int row() { return r(0, 260); }
    int colour24() { return r(0, 0xFFFFFF); }
    uint16_t colour15() { return static_cast<uint16_t>(r(0, 0xFFFF)); }

    // 15-bit at X 640, 8-bit at X 896, 4-bit at X 960 (palettes at (0, 500)
    // and (256, 501)), or, now and then, a page over a frame buffer.
    uint16_t texpage()
    {
        switch (force_ == kOverBuffer ? 0 : r(0, 29)) {
        case 0: return static_cast<uint16_t>((2 << 7) | (base_ / 64));
        case 1: return static_cast<uint16_t>((2 << 7) | 16 | 5);
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: return static_cast<uint16_t>((1 << 7) | 14);
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13: return static_cast<uint16_t>(15);
        default: return static_cast<uint16_t>((2 << 7) | 10);
        }
    }

    void clear_buffer()
    {
        const bool whole = !one_in(4);
        const int y0 = whole ? 0 : r(0, 200), h = whole ? 240 : r(1, 300);
        const uint16_t colour = one_in(3) ? 0 : colour15();
        SW_BACKEND.fill_rect(base_, y0, one_in(8) ? r(1, 319) : 320, h, colour);
        SW_BACKEND.wide_clear(base_, y0, h, one_in(8) ? colour15() : colour);
    }

    void set_state()
    {
        switch (r(0, 5)) {
        case 0: SW_BACKEND.set_semi_transparency(r(0, 1), r(0, 3)); break;
        case 1: SW_BACKEND.set_mask_bits(one_in(4), one_in(4)); break;
        case 2: SW_BACKEND.set_dither(one_in(3)); break;
        case 3: SW_BACKEND.set_texture_window(one_in(3) ? static_cast<uint32_t>(r(0, 0xFFFFF)) : 0u); break;
        case 4: SW_BACKEND.set_color_modulation(r(0, 255), r(0, 255), r(0, 255), one_in(4)); break;
        default: SW_BACKEND.set_texture_filter(one_in(4)); break;
        }
    }

    // The buffer's area, or one moved in or out on either side.
    void set_draw_area()
    {
        const auto side = [&] { return one_in(2) ? 0 : r(-20, 40); };
        const int left = side(), top = one_in(2) ? 0 : r(0, 30), right = side(), bottom = one_in(2) ? 0 : r(0, 30);
        SW_BACKEND.set_draw_area(base_ + left, top, base_ + 319 - right, 239 - bottom);
    }

    // A view shifted by a multiple of 4 or not, its pads narrowing the
    // margins or reaching into the 4:3 columns.
    void set_view()
    {
        const auto pad = [&] { return one_in(2) ? 0 : r(0, 80); };
        SW_BACKEND.wide_set_view(!one_in(4), r(-2, 2) * (one_in(2) ? 4 : 3), pad(), pad());
    }

    void triangle_extras()
    {
        if (force_ == kPrecise || one_in(20)) {
            const int f = r(0, 0xFFFF);
            SW_BACKEND.set_precise_triangle(1, x() * 65536 + f, y() * 65536, x() * 65536, y() * 65536 + f,
                                            x() * 65536, y() * 65536);
        }
        if (one_in(8))
            SW_BACKEND.set_perspective_triangle(1, 1.0f, 0.5f + r(0, 10) * 0.1f, 2.0f);
    }

    void primitive()
    {
        g_backdrop = force_ == kBackdrop || one_in(40);
        const bool shared = current_shared();
        // corners about a point anywhere over the buffer and its margins;
        // over the buffer's own page, texels two columns right of each
        // corner, which the primitive draws over after reading
        const bool own = force_ == kOverBuffer;
        const int cx = own ? base_ + r(60, 190) : x(), cy = own ? r(60, 190) : y();
        const int x0 = cx + r(-60, 60), y0 = cy + r(-60, 60), x1 = cx + r(-60, 60), y1 = cy + r(-60, 60);
        const int x2 = cx + r(-60, 60), y2 = cy + r(-60, 60);
        const auto u = [&](int px) { return own ? px - base_ + 2 : r(0, 255); };
        const auto v = [&](int py) { return own ? py : r(0, 255); };
        const int u0 = u(x0), v0 = v(y0), u1 = u(x1), v1 = v(y1), u2 = u(x2), v2 = v(y2);
        const uint16_t page = texpage(), clut_x = static_cast<uint16_t>(r(0, 1) * 256);
        const uint16_t clut_y = static_cast<uint16_t>(500 + clut_x / 256);
        static constexpr int kTextured[4] = {2, 3, 5, 6};
        switch (force_ == kPrecise ? r(0, 3) : force_ == kOverBuffer ? kTextured[r(0, 3)] : r(0, 8)) {
        case 0: triangle_extras(); SW_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour15()); break;
        case 1:
            triangle_extras();
            SW_BACKEND.draw_gouraud_triangle(x0, y0, colour15(), x1, y1, colour15(), x2, y2, colour15());
            break;
        case 2:
            triangle_extras();
            SW_BACKEND.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
            break;
        case 3:
            triangle_extras();
            SW_BACKEND.draw_shaded_textured_triangle(x0, y0, u0, v0, colour24(), x1, y1, u1, v1, colour24(), x2, y2,
                                                     u2, v2, colour24(), clut_x, clut_y, page, one_in(4));
            break;
        case 4: SW_BACKEND.draw_flat_rect(x0, y0, r(-2, 120), r(-2, 80), colour15()); break;
        case 5: SW_BACKEND.draw_textured_rect(x0, y0, r(1, 120), r(1, 80), u0, v0, clut_x, clut_y, page); break;
        case 6:
            SW_BACKEND.draw_textured_rect_scaled(x0, y0, r(1, 120), r(1, 80), u0, v0, u1, v1, clut_x, clut_y, page);
            break;
        case 7: SW_BACKEND.draw_line(x0, y0, x1, y1, colour15()); break;
        default: SW_BACKEND.draw_shaded_line(x0, y0, colour15(), x1, y1, colour15()); break;
        }
        out_->shared_draws += shared && current_shared();
    }

    void vram_operation()
    {
        switch (r(0, 4)) {
        case 0: SW_BACKEND.copy_rect(r(0, 1023), r(0, 511), x(), row(), r(1, 64), r(1, 64)); break;
        case 1: SW_BACKEND.vram_write(x(), row(), colour15()); break;
        case 2: {
            std::vector<uint16_t> pixels(16 * 8, colour15());
            SW_BACKEND.vram_transfer_in(x(), row(), 16, 8, pixels.data());
            break;
        }
        case 3: {
            // an upload: pixels land in VRAM one by one, then the commit
            const int ux = x() & 1023, uy = row();
            std::vector<uint16_t> pixels(8 * 4, colour15());
            SW_BACKEND.vram_upload_open(1);
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 8; ++j)
                    vram[((uy + i) & 511) * 1024 + ((ux + j) & 1023)] = pixels[i * 8 + j];
            SW_BACKEND.vram_transfer_in(ux, uy, 8, 4, pixels.data());
            SW_BACKEND.vram_upload_open(0);
            break;
        }
        default: SW_BACKEND.fill_rect(x(), row(), r(1, 100), r(1, 100), colour15()); break;
        }
    }

    void wide_operation()
    {
        const int other = base_ == 0 ? 320 : 0;
        switch (r(0, 4)) {
        case 0: SW_BACKEND.wide_clear_margins(base_, y(), r(1, 200), colour15(), r(1, 3)); break;
        case 1:
        case 4:
            SW_BACKEND.wide_feedback_rect(other, other + r(-60, 300), r(0, 200), x(), y(), r(1, 80), r(1, 60), 128,
                                          128, 128, r(0, 1), r(-1, 3));
            break;
        case 2: out_->wide.push_back(read_wide(r(0, 1) ? base_ : other)); break;
        default:
            // the same width keeps the surfaces
            SW_BACKEND.wide_configure(g_sw.wide.width, g_sw.wide.offset + r(-1, 1));
            break;
        }
    }

    // Mostly to the other buffer, whose share may live on meanwhile.
    void switch_target()
    {
        base_ = one_in(4) ? base_ : (base_ == 0 ? 320 : 0);
        if (one_in(6))
            SW_BACKEND.wide_disable_target();
        else
            SW_BACKEND.wide_set_target(base_);
        SW_BACKEND.set_draw_area(base_, 0, base_ + 319, 239);
    }

    void primitives(int n)
    {
        for (int i = 0; i < n; ++i)
            primitive();
    }

    // A clear, primitives, one thing of any kind, maybe a read, primitives:
    // each kind meets a share now and then.
    void episode()
    {
        if (one_in(6))
            switch_target();
        if (!one_in(6))
            clear_buffer();
        primitives(r(0, 6));
        switch (r(0, 9)) {
        case 0: set_state(); break;
        case 1: set_draw_area(); break;
        case 2: set_view(); break;
        case 3: vram_operation(); break;
        case 4:
        case 5: wide_operation(); break;
        case 6:
        case 7:
            force_ = r(kBackdrop, kPrecise);
            primitive();
            force_ = kAny;
            break;
        default: switch_target(); break;
        }
        // a read soon after shows what the thing did before later draws cover it
        if (one_in(2))
            out_->wide.push_back(read_wide(kBases[r(0, 1)]));
        primitives(r(0, 3));
    }
};

class WideShareTest : public SwTest {
protected:
    void TearDown() override
    {
        gp0_ws_hooks_install(nullptr);
        SwTest::TearDown();
    }

    struct Case {
        int scale, width, offset;
        uint32_t seed;
    };

    static FrameResult draw(const Case &c, bool sharing)
    {
        reset_rasterizer();
        sw_wide_set_sharing(sharing);
        gr_set_scale(c.scale);
        std::vector<uint16_t> start(1024 * 512);
        sw_test::fill_random(start.data(), start.size(), c.seed);
        SW_BACKEND.vram_transfer_in(0, 0, 1024, 512, start.data());
        SW_BACKEND.wide_configure(c.width, c.offset);
        for (const int base : kBases)
            SW_BACKEND.wide_set_target(base);
        SW_BACKEND.set_draw_area(0, 0, 319, 239);
        FrameResult out;
        Frame(c.seed, &out).run(120);
        out.vram.assign(vram, vram + 1024 * 512);
        out.hires = hires(0, 0, 1024, 512);
        for (const int base : kBases)
            out.wide.push_back(read_wide(base));
        return out;
    }
};

TEST_F(WideShareTest, RandomFramesDrawTheSamePicturesWithTheMiddleSharedAsWithout)
{
    Gp0WsHooks hooks = *gp0_ws_hooks_default();
    hooks.backdrop_stretch = backdrop_when_chosen;
    gp0_ws_hooks_install(&hooks);
    // 53 revealed columns shift the dither matrix, 52 keep it
    const Case shapes[] = {{1, 426, 53, 0}, {1, 424, 52, 0}, {2, 426, 53, 0}, {2, 424, 52, 0}};
    for (const Case &shape : shapes) {
        int shared_draws = 0;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            Case c = shape;
            c.seed = seed * 7919u + static_cast<uint32_t>(shape.offset * shape.scale);
            const FrameResult shared = draw(c, true), drawn = draw(c, false);
            const std::string what = "scale " + std::to_string(c.scale) + " offset " + std::to_string(c.offset) +
                                     " seed " + std::to_string(c.seed);
            shared_draws += shared.shared_draws;
            EXPECT_EQ(drawn.shared_draws, 0) << what;
            ASSERT_TRUE(shared.vram == drawn.vram) << what;
            ASSERT_TRUE(shared.hires == drawn.hires) << what;
            ASSERT_EQ(shared.wide.size(), drawn.wide.size()) << what;
            for (size_t i = 0; i < shared.wide.size(); ++i)
                ASSERT_EQ(shared.wide[i], drawn.wide[i]) << what << ": wide picture " << i << " of "
                                                         << shared.wide.size();
        }
        // a good part of the primitives kept the share
        EXPECT_GT(shared_draws, 100) << "scale " << shape.scale << " offset " << shape.offset;
    }
}

} // namespace
