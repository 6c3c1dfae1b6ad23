// Projection replay end to end on a booted bus with the software renderer:
// render code that projects a turning textured quad with RTPT and draws it
// through GP0 is captured in two real frames, then re-run inside a render
// pass transaction, where the replayed projections give an in-between
// image that differs from both real frames and lies between them.
#include "bus_fixture.h"

#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "gte/gte.h"
#include "mods/projection.h"
#include "mods/render_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kRtpt = 0x00280030u;
constexpr uint32_t kSite = 0x80011230u;
constexpr int kW = 320, kH = 240, kRow = 120;
constexpr double kTurnA = 0.0, kTurnB = 0.6;

uint32_t xy(int x, int y)
{
    return static_cast<uint32_t>(y & 0xFFFF) << 16 | static_cast<uint32_t>(x & 0xFFFF);
}

// The render code: the quad turned about the vertical axis, 1,000 units in
// front of the camera, projected two triangles at a time and drawn with a
// 64 x 64 checker texture at VRAM column 512.
void draw_scene(CPUState *cpu, double turn)
{
    const auto q = [](double v) { return static_cast<uint32_t>(std::lround(v * 4096.0)) & 0xFFFFu; };
    const double c = std::cos(turn), s = std::sin(turn);
    cpu->gte_ctrl[0] = q(c);                // R11 c, R12 0
    cpu->gte_ctrl[1] = q(s);                // R13 s, R21 0
    cpu->gte_ctrl[2] = 0x1000u;             // R22 1, R23 0
    cpu->gte_ctrl[3] = q(-s);               // R31 -s, R32 0
    cpu->gte_ctrl[4] = static_cast<uint32_t>(static_cast<int16_t>(q(c))); // R33 c
    cpu->gte_ctrl[5] = cpu->gte_ctrl[6] = 0;
    cpu->gte_ctrl[7] = 1000;
    cpu->gte_ctrl[24] = uint32_t(kW / 2) << 16;
    cpu->gte_ctrl[25] = uint32_t(kH / 2) << 16;
    cpu->gte_ctrl[26] = 300;
    cpu->gpr[31] = kSite;
    gpu_write_gp0(0x02000000u);
    gpu_write_gp0(xy(0, 0));
    gpu_write_gp0(xy(kW, kH));
    const int corner[4][2] = {{-200, -150}, {200, -150}, {-200, 150}, {200, 150}};
    const uint32_t uv[4] = {0x0000u, 0x003Fu, 0x3F00u, 0x3F3Fu};
    const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
    for (const auto &t : tris) {
        for (int v = 0; v < 3; ++v) {
            cpu->gte_data[2 * v] = xy(corner[t[v]][0], corner[t[v]][1]);
            cpu->gte_data[2 * v + 1] = 0;
        }
        psx_hle_gte_execute(cpu, kRtpt);
        gpu_write_gp0(0x24808080u);
        gpu_write_gp0(cpu->gte_data[12]);
        gpu_write_gp0(uv[t[0]]);
        gpu_write_gp0(cpu->gte_data[13]);
        gpu_write_gp0(0x108u << 16 | uv[t[1]]);
        gpu_write_gp0(cpu->gte_data[14]);
        gpu_write_gp0(uv[t[2]]);
    }
}

// The drawn span of the middle row: first and last lit column.
struct Span {
    int left = -1, right = -1;
};

Span middle_span()
{
    Span s;
    for (int x = 0; x < kW; ++x)
        if (vram[kRow * 1024 + x]) {
            if (s.left < 0)
                s.left = x;
            s.right = x;
        }
    return s;
}

std::vector<uint16_t> frame_image()
{
    std::vector<uint16_t> img(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            img[y * kW + x] = vram[y * 1024 + x];
    return img;
}

bool strictly_between(int v, int a, int b)
{
    return (a < v && v < b) || (b < v && v < a);
}

class ProjectionReplay : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        psx_projection_reset_session();
        gr_install(nullptr, GR_SOFTWARE);
        gpu_init();
        for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u})
            gpu_write_gp0(w);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                vram[y * 1024 + 512 + x] = ((x >> 3) ^ (y >> 3)) & 1 ? 0x7FFF : 0x001F;
        PsxRenderPassHost h{};
        h.pass_unavailable = [] { return 0; };
        h.pass_begin = [](int, int, int, int, int, int, int) { return 1; };
        h.pass_end = [](uint32_t, int) {};
        psx_render_pass_host_install(&h);
        render_pass_reset_session();
        session = psx_projection_create(64);
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override
    {
        psx_projection_destroy(session);
        psx_projection_reset_session();
        psx_render_pass_host_install(nullptr);
        render_pass_reset_session();
        gpu_init();
        BusTest::TearDown();
    }

    // One real frame, captured.
    std::vector<uint16_t> real_frame(double turn, Span *span)
    {
        psx_projection_capture_begin(session);
        draw_scene(&cpu, turn);
        psx_projection_capture_end(session, 1, 1e6);
        *span = middle_span();
        return frame_image();
    }

public:
    PSXProjectionSession *session = nullptr;
    std::vector<uint16_t> between;
    Span between_span;
};

// Inside the pass: the current frame's render code again, replayed at the
// pass's phase; the image is kept before the transaction rolls back.
int replayed_frame(CPUState *cpu, void *user, uint32_t phase)
{
    auto *t = static_cast<ProjectionReplay *>(user);
    psx_projection_replay_begin(t->session, phase);
    draw_scene(cpu, kTurnB);
    psx_projection_replay_end(t->session);
    t->between_span = middle_span();
    t->between = frame_image();
    return 1;
}

TEST_F(ProjectionReplay, AReplayedPassDrawsAFrameBetweenTheRealOnes)
{
    Span a, b;
    const std::vector<uint16_t> image_a = real_frame(kTurnA, &a);
    const std::vector<uint16_t> image_b = real_frame(kTurnB, &b);
    PSXProjectionStats st{};
    psx_projection_stats(session, &st);
    ASSERT_EQ(st.matched, 2u);
    ASSERT_EQ(st.changed, 2u);
    ASSERT_GE(a.left, 0);
    ASSERT_GE(b.left, 0);
    ASSERT_NE(a.right - a.left, b.right - b.left) << "the turn changes the drawn width";
    const PSXModRenderRect rect{16, 0x8000, 0, 0, kW, kH};
    ASSERT_EQ(psx_mod_render_pass(&cpu, &rect, replayed_frame, this), 1);
    psx_projection_stats(session, &st);
    EXPECT_EQ(st.replay_hits, 2u);
    EXPECT_NE(between, image_a);
    EXPECT_NE(between, image_b);
    EXPECT_TRUE(strictly_between(between_span.right - between_span.left, a.right - a.left, b.right - b.left))
        << a.left << ".." << a.right << " | " << between_span.left << ".." << between_span.right << " | "
        << b.left << ".." << b.right;
    EXPECT_TRUE(strictly_between(between_span.left, a.left, b.left) ||
                strictly_between(between_span.right, a.right, b.right));
    EXPECT_EQ(g_psx_projection_command, nullptr) << "the session let go of the hook";
}

TEST_F(ProjectionReplay, OutsideAPassTheSameCodeDrawsTheCurrentFrame)
{
    Span a, b;
    real_frame(kTurnA, &a);
    const std::vector<uint16_t> image_b = real_frame(kTurnB, &b);
    psx_projection_replay_begin(session, 0x8000); // refused outside a pass
    draw_scene(&cpu, kTurnB);
    EXPECT_EQ(frame_image(), image_b);
}

} // namespace
