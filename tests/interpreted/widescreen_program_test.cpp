// The widescreen test program, run by the interpreter on the software
// renderer with the widescreen layer configured as a player's 4:3 or 16:9
// native-wide choice would configure it: the pictures its title, game and
// 24-bit frames leave, against references drawn from the program's known
// geometry (widescreen.h).
#include "interpreted_fixture.h"

#include "widescreen.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"
#include "gte/gte_extras.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kReveal16x9 = 53; // columns revealed on each side at 16:9

uint32_t argb5(uint16_t p)
{
    auto c8 = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return 0xFF000000u | c8(p & 31u) << 16 | c8((p >> 5) & 31u) << 8 | c8((p >> 10) & 31u);
}

// A GP0 colour as the 15-bit pixel a flat draw leaves.
uint16_t pixel_of(uint32_t colour)
{
    return static_cast<uint16_t>(((colour >> 3) & 31u) | ((colour >> 11) & 31u) << 5 | ((colour >> 19) & 31u) << 10);
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// What the presenter shows: the native-wide picture while the frame is
// native-wide, else the display's 4:3 picture.
Picture presented()
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    Picture p;
    p.height = info.height;
    const int extra = ws_native_wide_active() ? ws_nw_extra() : 0;
    p.width = info.width + extra;
    p.argb.assign(static_cast<size_t>(p.width) * p.height, 0);
    if (extra > 0)
        EXPECT_GT(gr_render_wide_display(p.argb.data(), p.width * 4, info.x, info.y, info.height), 0);
    else
        gr_render_display(p.argb.data(), p.width * 4, info.x, info.y, info.width, info.height);
    return p;
}

// The reference of the game frame at screen column x (0 the 4:3 picture's
// left edge) and row y, the HUD rows left out (-1).
int64_t game_reference(int x, int y)
{
    if (y >= WS_HUD_Y && y < WS_HUD_Y + WS_HUD_H)
        return -1;
    if (y >= WS_SCREEN_Y(WS_QUAD_Y0) && y < WS_SCREEN_Y(WS_QUAD_Y1))
        for (int q = 0; q < WS_QUADS; ++q)
            if (x >= WS_SCREEN_X(WS_QUAD_X0(q)) && x < WS_SCREEN_X(WS_QUAD_X1(q)))
                return argb5(WS_TEXEL(q));
    return argb5(pixel_of(WS_SKY));
}

int64_t title_reference(int x, int y)
{
    const bool banner = x >= 60 && x < 260 && y >= 90 && y < 150;
    return argb5(pixel_of(banner ? WS_TITLE_BANNER : WS_TITLE_BACKGROUND));
}

// Pixels of the picture (margin columns on each side) that differ from the
// reference; the first one's place goes to *first.
template <class Reference>
int differences(const Picture &p, int margin, Reference &&reference, std::string *first)
{
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int c = 0; c < p.width; ++c) {
            const int64_t want = reference(c - margin, y);
            if (want >= 0 && p.at(c, y) != static_cast<uint32_t>(want) && n++ == 0)
                *first = std::to_string(c) + "," + std::to_string(y);
        }
    return n;
}

// The widths of the HUD-coloured runs on a HUD row.
std::vector<int> hud_runs(const Picture &p)
{
    std::vector<int> runs;
    const uint32_t hud = argb5(pixel_of(WS_HUD));
    int run = 0;
    for (int c = 0; c <= p.width; ++c) {
        if (c < p.width && p.at(c, WS_HUD_Y + 4) == hud) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    return runs;
}

class WidescreenProgramTest : public interpreted::InterpretedProgramTest {
protected:
    void SetUp() override
    {
        InterpretedProgramTest::SetUp();
        gr_set_backend(GR_SOFTWARE);
        ws_state_reset();
        gpu_init();
        // The GTE tells the layer of its projections, as start-up wires it.
        GteHostHooks hooks{};
        hooks.ws_note_gte_project = [](uint32_t n) { psx_ws_note_gte_project(static_cast<int>(n)); };
        gte_host_hooks_install(&hooks);
        gpu_ws_set_gte_game_mode(1);
        load(VELMORANT_WIDESCREEN_EXE);
        s_frame_count = 5000;
    }
    void TearDown() override
    {
        gte_host_hooks_install(nullptr);
        ws_state_reset();
        gr_wide_configure(0, 0);
        gpu_init();
        s_frame_count = 0;
        InterpretedProgramTest::TearDown();
    }

    // The next frame: the program draws it and finishes.
    void draw(int frame)
    {
        ++s_frame_count;
        ASSERT_TRUE(run(static_cast<uint32_t>(frame))) << "frame " << frame << " did not finish";
        ASSERT_EQ(guest_word(WS_RESULT_ADDRESS + 4 * WS_R_DONE), WS_DONE);
        ASSERT_EQ(guest_word(WS_RESULT_ADDRESS + 4 * WS_R_FRAME), static_cast<uint32_t>(frame));
    }
};

// At 4:3 every frame is the 320-column picture; at 16:9 native-wide the
// title and the 24-bit frame stay 4:3, and the game frame shows the quads
// past both old edges in the revealed columns, its HUD sprites as wide as
// drawn.
TEST_F(WidescreenProgramTest, TheGameFrameRevealsTheQuadsPastTheEdgesAndTheRestStays43)
{
    struct Case {
        int num, den, mode;
        int margin; // of the game frame
    };
    const Case cases[] = {{4, 3, 0, 0}, {16, 9, 2, kReveal16x9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
        s_frame_count += 100; // the last case's projections are long past
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        std::string first;

        draw(WS_FRAME_TITLE);
        EXPECT_EQ(gpu_ws_present_native_43(), c.mode ? 1 : 0) << "no projections: a title";
        const Picture title = presented();
        ASSERT_EQ(title.width, WS_WIDTH);
        EXPECT_EQ(differences(title, 0, title_reference, &first), 0) << first;

        draw(WS_FRAME_GAME);
        EXPECT_EQ(guest_word(WS_RESULT_ADDRESS + 4 * WS_R_PROJECTED), 4u * WS_QUADS);
        EXPECT_EQ(gpu_ws_present_native_43(), 0);
        const Picture game = presented();
        ASSERT_EQ(game.width, WS_WIDTH + 2 * c.margin);
        ASSERT_EQ(game.height, WS_HEIGHT);
        EXPECT_EQ(differences(game, c.margin, game_reference, &first), 0) << first;
        if (c.margin > 0) { // quad 0 ends at column -21 and quad 9 starts at 336: revealed
            const int row = WS_SCREEN_Y(0);
            EXPECT_EQ(game.at(c.margin + WS_SCREEN_X(WS_QUAD_X1(0)) - 1, row), argb5(WS_TEXEL(0)));
            EXPECT_EQ(game.at(c.margin + WS_SCREEN_X(WS_QUAD_X0(9)), row), argb5(WS_TEXEL(9)));
        }
        EXPECT_EQ(hud_runs(game), std::vector<int>(WS_HUDS, WS_HUD_W));

        draw(WS_FRAME_DEPTH24);
        EXPECT_EQ(gpu_ws_present_native_43(), c.mode ? 1 : 0) << "a 24-bit frame is 4:3";
        EXPECT_EQ(ws_native_wide_active(), 0);
    }
}

} // namespace
