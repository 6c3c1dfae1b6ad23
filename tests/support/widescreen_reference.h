// The widescreen test program's pictures (demo/tests/widescreen) as its
// known geometry draws them: the title screen, and the game frame at 4:3,
// squashed or with revealed columns, in 24-bit ARGB; for the tests that run
// it in the interpreter and through the program itself.
#pragma once

#include "widescreen.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace widescreen_reference {

inline uint32_t argb5(uint16_t p)
{
    auto c8 = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return 0xFF000000u | c8(p & 31u) << 16 | c8((p >> 5) & 31u) << 8 | c8((p >> 10) & 31u);
}

// A GP0 colour as the 15-bit pixel a flat draw leaves.
inline uint16_t pixel_of(uint32_t colour)
{
    return static_cast<uint16_t>(((colour >> 3) & 31u) | ((colour >> 11) & 31u) << 5 | ((colour >> 19) & 31u) << 10);
}

// How the game frame is widened: the reveal on each side, a squash of 3/4
// about the centre (the GTE's and the HUD's), and whether the cull lets
// the quads past the 4:3 edges through.
struct Widening {
    int margin;
    bool squash;
    bool edge_quads;
};

// A screen column of the 4:3 picture as the squash moves it: 3/4 of its
// distance to the centre, rounded half away from zero.
inline int squashed(int x, int centre)
{
    const int d = 3 * (x - centre);
    return centre + (d < 0 ? -((-d + 2) / 4) : (d + 2) / 4);
}

inline int quad_left(int q, const Widening &w)
{
    const int x = WS_SCREEN_X(WS_QUAD_X0(q));
    return w.squash ? squashed(x, 160) : x;
}

inline int quad_right(int q, const Widening &w)
{
    const int x = WS_SCREEN_X(WS_QUAD_X1(q));
    return w.squash ? squashed(x, 160) : x;
}

inline bool quad_drawn(int q, const Widening &w)
{
    return w.edge_quads || (WS_SCREEN_X(WS_QUAD_X1(q)) > 0 && WS_SCREEN_X(WS_QUAD_X0(q)) < WS_WIDTH);
}

// The reference of the game frame at screen column x (0 the 4:3 picture's
// left edge) and row y, the HUD rows left out (-1).
inline int64_t game_reference(const Widening &w, int x, int y)
{
    if (y >= WS_HUD_Y && y < WS_HUD_Y + WS_HUD_H)
        return -1;
    if (y >= WS_SCREEN_Y(WS_QUAD_Y0) && y < WS_SCREEN_Y(WS_QUAD_Y1))
        for (int q = 0; q < WS_QUADS; ++q)
            if (quad_drawn(q, w) && x >= quad_left(q, w) && x < quad_right(q, w))
                return argb5(WS_TEXEL(q));
    return argb5(pixel_of(WS_SKY));
}

// Where each HUD sprite is drawn, {left, width}: squashed towards its edge
// anchor with its width by 3/4, so that the stretched picture shows it as
// drawn.
inline std::vector<std::pair<int, int>> hud_reference(const Widening &w)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < WS_HUDS; ++i)
        out.emplace_back(w.margin + (w.squash ? squashed(WS_HUD_X(i), WS_HUD_ANCHOR(i)) : WS_HUD_X(i)),
                         w.squash ? (3 * WS_HUD_W + 2) / 4 : WS_HUD_W);
    return out;
}

inline int64_t title_reference(int x, int y)
{
    const bool banner = x >= 60 && x < 260 && y >= 90 && y < 150;
    return argb5(pixel_of(banner ? WS_TITLE_BANNER : WS_TITLE_BACKGROUND));
}


// Whether two colours' red, green and blue differ by at most tolerance.
inline bool near_colour(uint32_t have, uint32_t want, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((have >> shift) & 0xFFu) - static_cast<int>((want >> shift) & 0xFFu);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

// Pixels of the picture (margin columns on each side) that differ from the
// reference by more than tolerance; the first one's place goes to *first.
template <class Picture, class Reference>
int differences(const Picture &p, int margin, Reference &&reference, std::string *first, int tolerance = 0)
{
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int c = 0; c < p.width; ++c) {
            const int64_t want = reference(c - margin, y);
            if (want >= 0 && !near_colour(p.at(c, y), static_cast<uint32_t>(want), tolerance) && n++ == 0)
                *first = std::to_string(c) + "," + std::to_string(y);
        }
    return n;
}

// The HUD-coloured runs on a HUD row, {left, width}.
template <class Picture>
std::vector<std::pair<int, int>> hud_runs(const Picture &p, int tolerance = 0)
{
    std::vector<std::pair<int, int>> runs;
    int run = 0;
    for (int c = 0; c <= p.width; ++c) {
        if (c < p.width && near_colour(p.at(c, WS_HUD_Y + 4), argb5(WS_HUD_TEXEL), tolerance)) {
            ++run;
        } else if (run > 0) {
            runs.emplace_back(c - run, run);
            run = 0;
        }
    }
    return runs;
}

} // namespace widescreen_reference
