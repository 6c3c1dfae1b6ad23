// The translated dmadraw program (demo/tests/dmadraw) on the booted bus with
// the test BIOS, the DMA controller on the guest time line and the software
// GPU: the ordering table channel 6 cleared, the channel registers after the
// waits, and the picture the linked list drew, compared pixel by pixel with
// one painted here from the scene's description; and a numeric-PNG pack
// fed the dispatcher's notes of the run, which follows its upload and
// matches its textured draw.
#include "gl_fixture.h"
#include "guest_program.h"
#include "present_shot_capture.h"

#include "dmadraw.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exec_internal.h"
#include "core/time/cycles.h"
#include "devices/dma/dma.h"
#include "content/hd_texture_pack.h"
#include "gpu/gpu_host_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "overlay/dirty_ram.h"
#include "render/gl_backend.h"
#include "render/gl_present.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"
#include "scratch_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kW = GPU_VRAM_WIDTH;
constexpr int kH = GPU_VRAM_HEIGHT;
constexpr uint64_t kBudget = 50000000;

// ---- The run's device table: the DMA controller and a runaway guard ----
uint64_t s_budget_left = 0;
bool s_budget_hit = false;

uint32_t budget_horizon()
{
    if (s_budget_left > 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    return s_budget_left ? static_cast<uint32_t>(s_budget_left) : 1;
}

void budget_advance(uint32_t cycles)
{
    s_budget_left = cycles >= s_budget_left ? 0 : s_budget_left - cycles;
    if (s_budget_left != 0 || s_budget_hit)
        return;
    s_budget_hit = true;
    g_exec.scheduler.escape.kind = PSX_SCHED_RUN_OVER;
    psx_scheduler_escape();
}

const PsxDeviceService kDevices[] = {
    {"dma", dma_cycles_to_internal_event, dma_cycles_to_deliverable_irq, dma_advance},
    {"budget", budget_horizon, nullptr, budget_advance},
};
const PsxDeviceTable kDeviceTable = {nullptr, kDevices, 2};

// ---- The reference picture ----
struct Point {
    int x, y;
};

uint16_t rgb15(uint32_t bgr)
{
    const uint32_t r = bgr & 0xFFu, g = (bgr >> 8) & 0xFFu, b = (bgr >> 16) & 0xFFu;
    return static_cast<uint16_t>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10);
}

int channel(uint16_t pixel, int index)
{
    return (pixel >> (5 * index)) & 31;
}

Point screen(int x, int y)
{
    return {x + DMADRAW_OFFSET_X, y + DMADRAW_OFFSET_Y};
}

bool in_area(int x, int y)
{
    return x >= DMADRAW_AREA_LEFT && x <= DMADRAW_AREA_RIGHT && y >= DMADRAW_AREA_TOP && y <= DMADRAW_AREA_BOTTOM;
}

// Pixel (px, py) is drawn when its corner point lies inside the triangle,
// the rows from the top vertex to, not including, the bottom one, and a
// point exactly on an edge belongs to the triangle only when the triangle
// lies to its right (the edge bounds it on the left).
bool triangle_covers(const Point v[3], int px, int py)
{
    const long long cross = static_cast<long long>(v[1].x - v[0].x) * (v[2].y - v[0].y) -
                            static_cast<long long>(v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (cross == 0)
        return false;
    const int top = std::min({v[0].y, v[1].y, v[2].y});
    const int bottom = std::max({v[0].y, v[1].y, v[2].y});
    if (py < top || py >= bottom)
        return false;
    const long long turn = cross > 0 ? 1 : -1;
    for (int i = 0; i < 3; ++i) {
        const Point a = v[i], b = v[(i + 1) % 3];
        if (a.y == b.y)
            continue; // horizontal edges: the row range decides
        // Positive inside, whatever the winding.
        const long long side = turn * (static_cast<long long>(b.x - a.x) * (py - a.y) -
                                       static_cast<long long>(b.y - a.y) * (px - a.x));
        const bool bounds_left = turn * -(b.y - a.y) > 0; // stepping right goes inwards
        if (side < 0 || (side == 0 && !bounds_left))
            return false;
    }
    return true;
}

struct Reference {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kW * kH, 0);
    // Pixels the Gouraud triangle covers, checked by their own rule.
    std::vector<uint8_t> shaded = std::vector<uint8_t>(kW * kH, 0);

    uint16_t &at(int x, int y) { return pixels[y * kW + x]; }

    void fill(int x, int y, int w, int h, uint16_t colour)
    {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                at(i, j) = colour;
    }

    void rect(int x, int y, int w, int h, uint16_t colour)
    {
        const Point p = screen(x, y);
        for (int j = p.y; j < p.y + h; ++j)
            for (int i = p.x; i < p.x + w; ++i)
                if (in_area(i, j))
                    at(i, j) = colour;
    }

    void triangle(const Point v[3], uint16_t colour)
    {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (in_area(x, y) && triangle_covers(v, x, y))
                    at(x, y) = colour;
    }
};

uint16_t texel(int u, int v)
{
    return static_cast<uint16_t>(DMADRAW_TEXEL(u, v));
}

Point tri_a(int i)
{
    const Point v[3] = {screen(DMADRAW_TRI_A_X0, DMADRAW_TRI_A_Y0), screen(DMADRAW_TRI_A_X1, DMADRAW_TRI_A_Y1),
                        screen(DMADRAW_TRI_A_X2, DMADRAW_TRI_A_Y2)};
    return v[i];
}

Point tri_b(int i)
{
    const Point v[3] = {screen(DMADRAW_TRI_B_X0, DMADRAW_TRI_B_Y0), screen(DMADRAW_TRI_B_X1, DMADRAW_TRI_B_Y1),
                        screen(DMADRAW_TRI_B_X2, DMADRAW_TRI_B_Y2)};
    return v[i];
}

Point gouraud(int i)
{
    const Point v[3] = {screen(DMADRAW_GOURAUD_X0, DMADRAW_GOURAUD_Y0),
                        screen(DMADRAW_GOURAUD_X1, DMADRAW_GOURAUD_Y1),
                        screen(DMADRAW_GOURAUD_X2, DMADRAW_GOURAUD_Y2)};
    return v[i];
}

// The scene in the order the list sends it: entry 7 down to entry 0, and
// within an entry the packet linked last first.
Reference paint_scene()
{
    Reference ref;
    ref.fill(0, 0, DMADRAW_SCREEN_W, DMADRAW_SCREEN_H, rgb15(DMADRAW_FILL_RGB)); // ignores area and offset
    for (int v = 0; v < DMADRAW_TEX_H; ++v)
        for (int u = 0; u < DMADRAW_TEX_W; ++u)
            ref.at(DMADRAW_TEX_X + u, DMADRAW_TEX_Y + v) = texel(u, v);
    const Point b[3] = {tri_b(0), tri_b(1), tri_b(2)};
    ref.triangle(b, rgb15(DMADRAW_TRI_B_RGB));
    const Point a[3] = {tri_a(0), tri_a(1), tri_a(2)};
    ref.triangle(a, rgb15(DMADRAW_TRI_A_RGB));
    const Point g[3] = {gouraud(0), gouraud(1), gouraud(2)};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (in_area(x, y) && triangle_covers(g, x, y))
                ref.shaded[y * kW + x] = 1;
    ref.rect(DMADRAW_RECT_X, DMADRAW_RECT_Y, DMADRAW_RECT_W, DMADRAW_RECT_H, rgb15(DMADRAW_RECT_RGB));
    ref.rect(DMADRAW_CLIPPED_X, DMADRAW_CLIPPED_Y, DMADRAW_CLIPPED_W, DMADRAW_CLIPPED_H,
             rgb15(DMADRAW_CLIPPED_RGB));
    const Point t = screen(DMADRAW_TEXRECT_X, DMADRAW_TEXRECT_Y);
    for (int v = 0; v < DMADRAW_TEX_H; ++v)
        for (int u = 0; u < DMADRAW_TEX_W; ++u)
            ref.at(t.x + u, t.y + v) = texel(u, v);
    return ref;
}

// The Gouraud triangle's 5-bit channel at (x, y) from plain linear
// interpolation over its right angle at vertex 0.
double ideal_channel(int x, int y, int index)
{
    const Point v0 = gouraud(0), v1 = gouraud(1), v2 = gouraud(2);
    const double s = static_cast<double>(x - v0.x) / (v1.x - v0.x);
    const double t = static_cast<double>(y - v0.y) / (v2.y - v0.y);
    const auto c8 = [index](uint32_t bgr) { return static_cast<double>((bgr >> (8 * index)) & 0xFFu); };
    const double value = c8(DMADRAW_GOURAUD_C0) + s * (c8(DMADRAW_GOURAUD_C1) - c8(DMADRAW_GOURAUD_C0)) +
                         t * (c8(DMADRAW_GOURAUD_C2) - c8(DMADRAW_GOURAUD_C0));
    return value / 8.0;
}

std::string where(int x, int y)
{
    std::ostringstream out;
    out << "(" << x << ", " << y << ")";
    return out.str();
}

// The pack a test feeds the dispatcher's notes to.
HdTexturePack *s_pack = nullptr;

class DmaDrawTest : public test_support::GuestProgramTest {
protected:
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        start_gpu_and_dma();
        psx_devices_install(&kDeviceTable);
        s_budget_left = ~0ull;
        s_budget_hit = false;

        ASSERT_TRUE(load_program(VELMORANT_DMADRAW_EXE));
        keep_translated_text();
    }

    void TearDown() override
    {
        gpu_host_hooks_install(nullptr);
        hd_texture_pack_destroy(s_pack);
        s_pack = nullptr;
        stop_gpu_and_dma();
        GuestProgramTest::TearDown();
    }

    // Runs the program to its return; false when it ran away.
    bool run_program()
    {
        s_budget_left = kBudget;
        s_budget_hit = false;
        const uint64_t interpreted = g_dirty_ram_insns_run;
        run(0);
        s_budget_left = ~0ull;
        interpreted_ = g_dirty_ram_insns_run - interpreted;
        return !s_budget_hit;
    }

    static uint32_t result(uint32_t index) { return guest_word(DMADRAW_RESULT_ADDRESS + 4 * index); }

    uint64_t interpreted_ = 0;

};

TEST_F(DmaDrawTest, ProgramRunsTranslatedToTheEnd)
{
    ASSERT_TRUE(run_program()) << "the program did not finish within " << kBudget << " cycles";
    EXPECT_EQ(result(DMADRAW_R_MAGIC), DMADRAW_MAGIC);
    EXPECT_EQ(result(DMADRAW_R_DONE), DMADRAW_DONE);
    EXPECT_EQ(result(DMADRAW_R_TIMEOUTS), 0u) << "a wait for a channel never ended";
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[2], 0u) << "main's return value";
    EXPECT_EQ(interpreted_, 0u) << "every instruction ran in translated code";
}

TEST_F(DmaDrawTest, OrderingTableClearChainsEveryEntryDownToTheEndMarker)
{
    ASSERT_TRUE(run_program());
    ASSERT_EQ(result(DMADRAW_R_OT_COUNT), static_cast<uint32_t>(DMADRAW_OT_ENTRIES));
    const uint32_t base = result(DMADRAW_R_OT_BASE);
    ASSERT_EQ(base & 3u, 0u);
    ASSERT_GE(base, 0x80010000u);
    ASSERT_LT(base, 0x801F0000u);
    EXPECT_EQ(result(DMADRAW_R_OT_COPY), 0x00FFFFFFu) << "entry 0 ends the list";
    for (uint32_t i = 1; i < DMADRAW_OT_ENTRIES; ++i)
        EXPECT_EQ(result(DMADRAW_R_OT_COPY + i), (base + 4 * (i - 1)) & 0x00FFFFFFu) << "entry " << i;
    // Following the copy from the last entry visits every entry once.
    uint32_t link = (base + 4 * (DMADRAW_OT_ENTRIES - 1)) & 0x00FFFFFFu;
    uint32_t visited = 0;
    while (link != 0x00FFFFFFu && visited <= DMADRAW_OT_ENTRIES) {
        const uint32_t index = (link - (base & 0x00FFFFFFu)) / 4;
        ASSERT_LT(index, static_cast<uint32_t>(DMADRAW_OT_ENTRIES));
        link = result(DMADRAW_R_OT_COPY + index) & 0x00FFFFFFu;
        ++visited;
    }
    EXPECT_EQ(visited, static_cast<uint32_t>(DMADRAW_OT_ENTRIES));
    EXPECT_EQ(result(DMADRAW_R_CHCR6) & 0x11000000u, 0u) << "start and trigger bits cleared";
    EXPECT_EQ(result(DMADRAW_R_CHCR6) & 2u, 2u) << "the backward bit as written";
}

TEST_F(DmaDrawTest, LinkedListTransferEndsAtTheMarkerWithTheChannelIdle)
{
    ASSERT_TRUE(run_program());
    EXPECT_EQ(result(DMADRAW_R_CHCR2) & 0x01000000u, 0u);
    EXPECT_EQ(result(DMADRAW_R_CHCR2) & 0x601u, 0x401u) << "linked-list mode, from RAM";
    EXPECT_EQ(result(DMADRAW_R_MADR2), 0x00FFFFFFu);
    EXPECT_EQ(result(DMADRAW_R_DPCR) & 0x08000800u, 0x08000800u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    const uint32_t stat = result(DMADRAW_R_GPUSTAT);
    EXPECT_EQ((stat >> 29) & 3u, 2u) << "DMA direction CPU to GP0";
    EXPECT_EQ((stat >> 17) & 3u, 1u) << "320 pixels wide";
    EXPECT_EQ(stat & 0x7FFu, 0x508u) << "the draw mode the list set: page 8, 15-bit, no dither";
    int32_t area[6] = {};
    gpu_get_draw_area(area);
    EXPECT_EQ(area[0], DMADRAW_AREA_LEFT);
    EXPECT_EQ(area[1], DMADRAW_AREA_TOP);
    EXPECT_EQ(area[2], DMADRAW_AREA_RIGHT);
    EXPECT_EQ(area[3], DMADRAW_AREA_BOTTOM);
    EXPECT_EQ(area[4], DMADRAW_OFFSET_X);
    EXPECT_EQ(area[5], DMADRAW_OFFSET_Y);
}

TEST_F(DmaDrawTest, PictureMatchesTheReferencePixelByPixel)
{
    ASSERT_TRUE(run_program());
    ASSERT_EQ(result(DMADRAW_R_DONE), DMADRAW_DONE);
    const Reference ref = paint_scene();
    const uint16_t *vram_pixels = reinterpret_cast<const uint16_t *>(gpu_get_vram());
    int wrong = 0;
    int shaded = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const uint16_t got = gpu_vram_peek(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            EXPECT_EQ(vram_pixels[y * kW + x], got) << "VRAM and the backend disagree at " << where(x, y);
            if (ref.shaded[y * kW + x]) {
                ++shaded;
                // Blue is the same at every vertex; red and green stay
                // within one step of the linear blend, however it rounds.
                bool ok = channel(got, 2) == static_cast<int>((DMADRAW_GOURAUD_C0 >> 16 & 0xFFu) >> 3) &&
                          !(got & 0x8000u);
                for (int c = 0; c < 2 && ok; ++c) {
                    const double ideal = ideal_channel(x, y, c);
                    ok = channel(got, c) >= std::floor(ideal) - 1 && channel(got, c) <= std::ceil(ideal) + 1;
                }
                if (!ok && ++wrong <= 20)
                    ADD_FAILURE() << "shaded pixel " << where(x, y) << " is " << std::hex << got;
                continue;
            }
            const uint16_t want = ref.pixels[y * kW + x];
            if (got != want && ++wrong <= 20)
                ADD_FAILURE() << "pixel " << where(x, y) << ": got " << std::hex << got << ", want " << want;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ (the first 20 listed)";
    EXPECT_GT(shaded, 3000);

    // Across the Gouraud triangle red only falls, rightwards and downwards,
    // and green only rises rightwards.
    int unordered = 0;
    for (int y = 0; y + 1 < kH; ++y) {
        for (int x = 0; x + 1 < kW; ++x) {
            if (!ref.shaded[y * kW + x])
                continue;
            const uint16_t here = vram_pixels[y * kW + x];
            if (ref.shaded[y * kW + x + 1]) {
                const uint16_t right = vram_pixels[y * kW + x + 1];
                unordered += channel(right, 0) > channel(here, 0) || channel(right, 1) < channel(here, 1);
            }
            if (ref.shaded[(y + 1) * kW + x])
                unordered += channel(vram_pixels[(y + 1) * kW + x], 0) > channel(here, 0);
        }
    }
    EXPECT_EQ(unordered, 0);
}

TEST_F(DmaDrawTest, EdgesFollowTheTopLeftRule)
{
    ASSERT_TRUE(run_program());
    const uint16_t fill = rgb15(DMADRAW_FILL_RGB);
    const uint16_t a = rgb15(DMADRAW_TRI_A_RGB);
    const auto px = [](Point p) { return gpu_vram_peek(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)); };
    // Triangle A: the row of its top vertex is empty, the left edge taking
    // the vertex and the right edge leaving it out. One row down the left
    // edge is at x + 1/4 and the right edge at x + 4 exactly; four rows down
    // the left edge is at x + 1 exactly. The bottom vertex's row is left out.
    const Point top = tri_a(0);
    EXPECT_EQ(px(top), fill) << "top vertex";
    EXPECT_EQ(px({top.x, top.y + 1}), fill) << "left of the left edge";
    EXPECT_EQ(px({top.x + 1, top.y + 1}), a) << "first pixel right of the left edge";
    EXPECT_EQ(px({top.x + 3, top.y + 1}), a) << "last pixel left of the right edge";
    EXPECT_EQ(px({top.x + 4, top.y + 1}), fill) << "on the right edge";
    EXPECT_EQ(px({top.x, top.y + 4}), fill);
    EXPECT_EQ(px({top.x + 1, top.y + 4}), a) << "on the left edge";
    EXPECT_EQ(px(tri_a(2)), fill) << "bottom vertex (last row left out)";
    EXPECT_EQ(px({tri_a(2).x, tri_a(2).y - 1}), a) << "the row above it";
    EXPECT_EQ(px(tri_a(1)), fill) << "right vertex (right edges left out)";
    // The Gouraud triangle: the right-angle corner is drawn in vertex 0's
    // colour; the far end of the top edge and the bottom vertex are not.
    const Point g0 = gouraud(0), g1 = gouraud(1), g2 = gouraud(2);
    EXPECT_EQ(px(g0), rgb15(DMADRAW_GOURAUD_C0)) << "vertex 0 keeps its own colour";
    EXPECT_NE(px({g1.x - 1, g1.y}), fill) << "top row up to the right end";
    EXPECT_EQ(px(g1), fill) << "right end of the top edge";
    EXPECT_NE(px({g2.x, g2.y - 1}), fill) << "left column down to the last row";
    EXPECT_EQ(px(g2), fill) << "bottom vertex";
    // Rectangles cover [x, x + w) x [y, y + h).
    const Point r = screen(DMADRAW_RECT_X, DMADRAW_RECT_Y);
    const uint16_t rc = rgb15(DMADRAW_RECT_RGB);
    EXPECT_EQ(px(r), rc);
    EXPECT_EQ(px({r.x + DMADRAW_RECT_W - 1, r.y + DMADRAW_RECT_H - 1}), rc);
    EXPECT_NE(px({r.x + DMADRAW_RECT_W, r.y}), rc);
    EXPECT_NE(px({r.x, r.y + DMADRAW_RECT_H}), rc);
    // The clipped rectangle stops at the area's right and bottom edges; the
    // fill, which ignores the area, is left beyond them.
    const uint16_t cc = rgb15(DMADRAW_CLIPPED_RGB);
    EXPECT_EQ(px({DMADRAW_AREA_RIGHT, DMADRAW_AREA_BOTTOM}), cc);
    EXPECT_EQ(px({DMADRAW_AREA_RIGHT + 1, DMADRAW_AREA_BOTTOM}), fill);
    EXPECT_EQ(px({DMADRAW_AREA_RIGHT, DMADRAW_AREA_BOTTOM + 1}), fill);
    // Triangle B reaches past the area's top-left corner; the corner pixel
    // is drawn and the rows and columns outside stay filled.
    const uint16_t b = rgb15(DMADRAW_TRI_B_RGB);
    EXPECT_EQ(px({DMADRAW_AREA_LEFT, DMADRAW_AREA_TOP}), b);
    EXPECT_EQ(px({DMADRAW_AREA_LEFT - 1, DMADRAW_AREA_TOP}), fill);
    EXPECT_EQ(px({DMADRAW_AREA_LEFT, DMADRAW_AREA_TOP - 1}), fill);
    // Outside the fill nothing was written but the texture.
    EXPECT_EQ(px({DMADRAW_SCREEN_W, 0}), 0u);
    EXPECT_EQ(px({0, DMADRAW_SCREEN_H}), 0u);
    EXPECT_EQ(px({DMADRAW_TEX_X + DMADRAW_TEX_W - 1, DMADRAW_TEX_Y + DMADRAW_TEX_H - 1}),
              texel(DMADRAW_TEX_W - 1, DMADRAW_TEX_H - 1));
    EXPECT_EQ(px({DMADRAW_TEX_X + DMADRAW_TEX_W, DMADRAW_TEX_Y}), 0u);
}

// ---- A numeric-PNG pack fed the dispatcher's notes ----

struct ObservedDraw {
    uint16_t texpage, clut_x, clut_y;
    GpuHdUvRect rect;
};
std::vector<ObservedDraw> s_draws;

const uint16_t *native_vram()
{
    return reinterpret_cast<const uint16_t *>(gpu_get_vram());
}

int pack_active()
{
    return 1;
}

void pack_invalidate(int x, int y, int w, int h)
{
    hd_texture_pack_invalidate(s_pack, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
}

// The upload's words as they landed in VRAM, row by row.
void pack_track_upload(int x, int y, int w, int h)
{
    std::vector<uint16_t> words;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            words.push_back(native_vram()[((y + row) & (kH - 1)) * kW + ((x + col) & (kW - 1))]);
    hd_texture_pack_track_upload(s_pack, x, y, uint32_t(w), uint32_t(h), words.data(), words.size(), nullptr);
}

void pack_begin_copy(int, int, int dx, int dy, int w, int h)
{
    pack_invalidate(dx, dy, w, h);
}

void pack_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect, uint32_t, int)
{
    s_draws.push_back({texpage, clut_x, clut_y, *rect});
}

// The pack sees every VRAM change as the session would, and every textured
// draw as the dump observer does.
GpuHostHooks pack_hooks()
{
    GpuHostHooks hooks{};
    hooks.hd_active = pack_active;
    hooks.hd_dump_enabled = pack_active;
    hooks.hd_invalidate = pack_invalidate;
    hooks.hd_begin_upload = pack_invalidate;
    hooks.hd_track_upload = pack_track_upload;
    hooks.hd_begin_copy = pack_begin_copy;
    hooks.hd_observe_draw = pack_observe_draw;
    return hooks;
}

// The texture as the guest makes it, its CRC-32 naming the pack's one file.
TEST_F(DmaDrawTest, ATexturePackFollowsTheUploadAndMatchesTheTexturedDraw)
{
    std::vector<uint16_t> texture;
    for (int v = 0; v < DMADRAW_TEX_H; ++v)
        for (int u = 0; u < DMADRAW_TEX_W; ++u)
            texture.push_back(texel(u, v));
    const uint32_t hash = hd_texture_crc32_words_le(texture.data(), texture.size());
    test_files::ScratchDir dir;
    char name[32];
    std::snprintf(name, sizeof name, "%08x-00000000.png", hash);
    std::ofstream(dir / name).put('\0');
    std::snprintf(name, sizeof name, "%08x-index.png", hash);
    std::ofstream(dir / name).put('\0');
    char error[128] = "";
    ASSERT_EQ(hd_texture_pack_create(dir.path().c_str(), &s_pack, error, sizeof error), 1) << error;
    s_draws.clear();
    const GpuHostHooks hooks = pack_hooks();
    gpu_host_hooks_install(&hooks);
    const bool finished = run_program();
    gpu_host_hooks_install(nullptr);
    ASSERT_TRUE(finished);

    ASSERT_EQ(hd_texture_pack_tracking_upload_count(s_pack), 1u);
    char listed[256];
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(s_pack, DMADRAW_TEX_X, DMADRAW_TEX_Y, listed, sizeof listed), 1);
    char want[256];
    std::snprintf(want, sizeof want,
                  "{\"serial\":1,\"hash\":\"%08x\",\"w\":%d,\"h\":%d,\"rect\":[%d,%d,%d,%d],\"src\":[0,0],"
                  "\"in_pack\":1}",
                  hash, DMADRAW_TEX_W, DMADRAW_TEX_H, DMADRAW_TEX_X, DMADRAW_TEX_Y, DMADRAW_TEX_W, DMADRAW_TEX_H);
    EXPECT_STREQ(listed, want) << "the upload whole, as the guest made it";

    ASSERT_EQ(s_draws.size(), 1u) << "the one textured draw";
    const ObservedDraw &d = s_draws[0];
    HdTextureMatch m{};
    ASSERT_EQ(hd_texture_pack_match_draw(s_pack, d.texpage, d.clut_x, d.clut_y, uint32_t(d.rect.u_min),
                                         uint32_t(d.rect.u_max), uint32_t(d.rect.v_min), uint32_t(d.rect.v_max),
                                         native_vram(), uint64_t(kW) * kH, &m),
              1);
    std::snprintf(name, sizeof name, "%08x-00000000.png", hash);
    EXPECT_EQ(std::filesystem::path(m.path), dir / name) << "direct colour: palette 0, never the any-palette file";
    EXPECT_EQ(m.serial, 1u);
    EXPECT_EQ(m.src_x, 0u);
    EXPECT_EQ(m.src_y, 0u);
}

} // namespace

namespace {

// The picture drawn through OpenGL on the hidden context, by the renderer
// on this thread, then on the render thread, then on the render thread
// with the swaps on the present thread: the presented frame (its PNG) and
// the GPU surface are the same bytes.
TEST_F(DmaDrawTest, OnTheRenderThreadThePresentedFrameIsByteForByteTheOneDrawnDirectly)
{
    const test_support::SharedWindowDriver two_threads;
    const test_support::GlTestWindow gl_window;
    SDL_Window *window = gl_window.get();
    if (!window)
        GTEST_SKIP() << gl_window.why_not();
    GlPresentHooks hooks{};
    test_support::present_shot_hooks(&hooks);
    std::string shown[3];
    std::vector<uint16_t> surface[3];
    for (int threaded = 0; threaded < 3; ++threaded) {
        ASSERT_EQ(gl_renderer_init_context(window), 1);
        gl_present_hooks_install(&hooks);
        gr_install(&GL_BACKEND, GR_OPENGL);
        gpu_init();
        gl_renderer_set_present_thread(threaded == 2, 3);
        if (threaded) {
            ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
            if (threaded == 2 && !gl_renderer_present_thread_active())
                std::printf("  no present thread on this window: its swaps stay on the render thread\n");
            gr_install(gl_backend_get(), GR_OPENGL);
        }
        ASSERT_TRUE(load_program(VELMORANT_DMADRAW_EXE));
        ASSERT_TRUE(run_program());
        ASSERT_EQ(result(DMADRAW_R_DONE), DMADRAW_DONE);
        test_support::present_shot_want();
        ASSERT_EQ(gl_renderer_present_vram(0, 0, DMADRAW_SCREEN_W, DMADRAW_SCREEN_H, 0, 0), 1);
        if (threaded) {
            EXPECT_EQ(gl_renderer_render_thread_active(), 1);
            gl_renderer_render_thread_frame_boundary();
            gl_renderer_render_thread_sync("test");
        }
        shown[threaded] = test_support::present_shot_take();
        ASSERT_FALSE(shown[threaded].empty()) << "the present took the shot";
        surface[threaded].resize(GPU_VRAM_PIXELS);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, surface[threaded].data()), 1);
        gl_renderer_render_thread_stop();
        gl_renderer_set_present_thread(0, 3);
        gr_install(nullptr, GR_SOFTWARE);
        gl_present_hooks_install(nullptr);
        gl_renderer_shutdown();
        gpu_init();
    }
    EXPECT_GT(shown[0].size(), 100u);
    for (int threaded = 1; threaded < 3; ++threaded) {
        EXPECT_TRUE(shown[0] == shown[threaded]) << "the presented frames differ, mode " << threaded;
        EXPECT_TRUE(surface[0] == surface[threaded]) << "the GPU surfaces differ, mode " << threaded;
    }
}

} // namespace
