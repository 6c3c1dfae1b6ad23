// Backdrops (see ws_backdrop_gate.h): the X mapping and range widening of
// the guest hooks, the ring of their decisions, and the gate that tells the
// renderers which primitives of a frame form its backdrop.
#include "ws_backdrop_gate.h"
#include "widescreen.h"
#include "ws_internal.h"
#include "ws_predicates.h"
#include "ws_tags.h"

#include "core/time/video_timing.h"
#include "gpu/gp0_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern "C" {
// Maps backdrop coordinates and loop bounds to the widened picture for the guest hooks, and
// classifies each drawing command for the renderers. The mapping and widening use the layer's
// display span and margin, and the bound decisions are logged in a ring that tools read as JSON.
// The classifier takes the current GP0 command and tries background tags, then the debug mode,
// then world tags, textured edges and the background phase; the first that applies decides. The
// source range and match counts it gathers on the way are per frame. This flag silences the ring
// note of one bound decision.
int32_t g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
}

namespace {

constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;
// Only this margin setting widens the bounds; with another value they pass through unchanged.
constexpr int32_t kAdaptiveMargin = -2;

// The ring lives for the whole run; the source range and the debug
// counters restart with each frame.
struct WsBackdropState {
    WsBdRingEntry ring[kWsBdRingSize];
    uint32_t seq;
    uint32_t src_frame;
    int32_t dbg_match_n, dbg_match_tagged;
};

WsBackdropState s_bd{};

uint32_t now()
{
    return static_cast<uint32_t>(s_frame_count);
}

bool frame_43()
{
    return gpu_ws_present_native_43() != 0;
}

bool native_wide_frame()
{
    return g_ws.mode == 2 && !frame_43();
}

// Rounds n / d half away from zero (d > 0).
int64_t div_round(int64_t n, int64_t d)
{
    // Division truncates toward zero, so half the divisor is added with the sign of n: 7 / 2 gives
    // 4 and -7 / 2 gives -4.
    return (n + (n < 0 ? -d / 2 : d / 2)) / d;
}

// The layer's display: its base X (the local viewport's) and width.
void display_span(int *base, int *width)
{
    int b = 0, half = 0;
    const bool local = ws_local_viewport_layout(&b, &half, nullptr, nullptr) != 0;
    *base = local ? b : 0;
    *width = ws_disp_w();
}

// The adaptive margin's widening over extent columns: ceil(m |extent| / W),
// at most 0x3FFF.
int32_t adaptive_widening(int32_t extent, int width)
{
    const int64_t m = psx_ws_x_margin();
    if (extent == 0 || m < 1 || width < 1)
        return 0;
    const int64_t e = std::llabs(static_cast<int64_t>(extent));
    // Margin 53 over an extent of 512 on a 320 display needs 84.8 columns and gives 85. Rounding
    // up avoids a gap at the edge.
    return static_cast<int32_t>(std::min<int64_t>((m * e + width - 1) / width, 0x3FFF));
}

bool background_tags_live()
{
    uint32_t at = 0;
    // Tags up to two frames old still count, so a frame that builds no new tags does not drop the
    // stretch at once.
    return ws_background_tags_frame(&at) && native_wide_frame() && now() - at <= 2;
}

bool textured_polygon(uint32_t w0)
{
    // The top three bits select polygons and bit 26 texturing: 0x2C matches, the untextured 0x28
    // does not.
    return (w0 & 0xE4000000u) == 0x24000000u;
}

bool textured_rect(uint32_t w0)
{
    const uint32_t op = w0 >> 24;
    // Only rectangles of variable size; the fixed-size textured sprites are not included.
    return op >= 0x64 && op <= 0x67;
}

// Whether the debug gate's mode matches the command.
bool debug_match(int mode, const uint32_t *w, int n, uint32_t source, bool tagged)
{
    const GpuWsBackdropTuning &b = g_ws.backdrop;
    // The count is tested before each word is read, so a missing command, passed with count 0, is
    // never dereferenced.
    const bool textured = n > 0 && (textured_polygon(w[0]) || textured_rect(w[0]));
    switch (mode) {
    case 1: {
        const uint32_t s = source & kWsPhysicalMask;
        return source != kUnknownSource && b.dbg_hi > b.dbg_lo && s >= b.dbg_lo && s <= b.dbg_hi;
    }
    case 2: return textured && n > 2 && (w[2] >> 16) == b.dbg_clut;
    case 3: return textured && n > 4 && ((w[4] >> 16) & 0x1FFu) == (b.dbg_clut & 0x1FFu);
    case 4: return tagged;
    case 5: return textured && !tagged;
    case 6: return textured;
    case 7: return true;
    default: return !textured; // 8
    }
}

// This frame's range of command sources.
void widen_source_range(uint32_t source)
{
    GpuWsBackdropTuning &b = g_ws.backdrop;
    // The first source of a frame restarts the range, so it never mixes two frames.
    if (s_bd.src_frame != now()) {
        s_bd.src_frame = now();
        b.src_lo = b.src_hi = source;
        return;
    }
    b.src_lo = std::min(b.src_lo, source);
    b.src_hi = std::max(b.src_hi, source);
}

} // namespace

extern "C" {

int32_t psx_ws_backdrop_x(int32_t x)
{
    // Only the low 16 bits count, as a signed coordinate.
    const int64_t v = static_cast<int16_t>(x);
    int base = 0, width = 0;
    display_span(&base, &width);
    const int64_t w = width, c = base + width / 2;
    if (g_ws.mode == 2 && !frame_43()) {
        // The span grows around the display's centre. With width 320 and 53 extra columns per
        // side, x 0 maps to -53 and x 320 to 373.
        const int64_t e = 2 * static_cast<int64_t>(ws_nw_configured_offset());
        return static_cast<int32_t>(c + div_round((w + e) * (v - c), w));
    }
    if (g_ws.xnum == g_ws.xden || frame_43() || g_ws.xden <= 0)
        return static_cast<int32_t>(v);
    // Squash mode pulls toward the centre instead: at 3:4 on a 320 display, x 0 maps to 40 and x
    // 320 to 280.
    return static_cast<int32_t>(c + div_round((v - c) * g_ws.xnum, g_ws.xden));
}

int psx_ws_backdrop_preload(void)
{
    return g_ws.auto_backdrop_on && native_wide_frame();
}

int32_t psx_ws_backdrop_value(int32_t bound, int32_t upper, int32_t extent)
{
    int32_t result = bound;
    if (psx_ws_backdrop_preload() && g_ws.backdrop.margin == kAdaptiveMargin) {
        int base = 0, width = 0;
        display_span(&base, &width);
        const int32_t h = adaptive_widening(extent, width);
        // The range opens outward: with a widening of 85 an upper bound of 400 becomes 485, while
        // a lower bound of 40 stops at 0.
        result = std::clamp(upper ? bound + h : bound - h, 0, 0x7FFF);
    }
    if (!g_ws_bd_from_interp)
        psx_ws_backdrop_ring_note(0, upper ? 2 : 1, extent < 0 ? -extent : extent, bound, result, 0, 0, 0, 0, 0);
    // The flag covers a single call, so it is cleared whether or not a note was written.
    g_ws_bd_from_interp = 0;
    return result;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int wc, int o, int fin, int ext, int cam, int cnt, uint32_t base,
                               uint32_t dl)
{
    auto u = [](int v) { return static_cast<uint32_t>(v); };
    // The sequence number counts every note since the last reset; its remainder picks the slot, so
    // a full ring overwrites its oldest entry.
    s_bd.ring[s_bd.seq % kWsBdRingSize] =
        WsBdRingEntry{now(), pc, u(o), u(fin), base, dl, u(kind), u(wc), u(ext), u(cam), u(cnt)};
    ++s_bd.seq;
}

uint32_t ws_backdrop_ring_seq(void)
{
    return s_bd.seq;
}

const WsBdRingEntry *ws_backdrop_ring_entry(uint32_t i)
{
    // Indices are sequence numbers, not slots. One that is not written yet or already overwritten
    // gives null.
    if (i >= s_bd.seq || s_bd.seq - i > static_cast<uint32_t>(kWsBdRingSize))
        return nullptr;
    return &s_bd.ring[i % kWsBdRingSize];
}

void ws_backdrop_reset(void)
{
    s_bd = WsBackdropState{};
    g_ws_bd_from_interp = 0;
    g_ws_backdrop_lo = g_ws_backdrop_hi = 0;
}

int psx_ws_backdrop_ring_json(char *buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    const uint32_t seq = s_bd.seq;
    const uint32_t n = std::min<uint32_t>(seq, kWsBdRingSize);
    char text[256];
    std::snprintf(text, sizeof text, "\"seq\":%u,\"n\":%u,\"ents\":[", seq, n);
    int len = ws_json_append(buf, size, 0, text);
    const char *sep = "";
    // Entries run from oldest to newest and stop while about 200 bytes remain, so "n" can exceed
    // the number of entries listed.
    for (uint32_t i = seq - n; i != seq && len < size - 200; ++i) {
        const WsBdRingEntry &e = s_bd.ring[i % kWsBdRingSize];
        std::snprintf(text, sizeof text,
                      "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,"
                      "\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                      sep, e.frame, e.pc, static_cast<int>(e.kind), static_cast<int>(e.wc),
                      static_cast<int16_t>(e.o), static_cast<int16_t>(e.fin), static_cast<int>(e.ext),
                      static_cast<int>(e.cam), static_cast<int>(e.cnt), e.base, e.dl);
        len = ws_json_append(buf, size, len, text);
        sep = ",";
    }
    return ws_json_append(buf, size, len, "]");
}

int psx_ws_prim_in_backdrop(void)
{
    int n = 0;
    uint32_t source = kUnknownSource;
    const uint32_t *w = gp0_current_command(&n, &source);
    // Background tags are looked up only for short commands whose source is a word-aligned address
    // in the first 2 MiB.
    if (background_tags_live() && source != kUnknownSource && n >= 1 && n <= 12 && !(source & 3u) &&
        (source & kWsPhysicalMask) < 0x200000u) {
        int side = 0, extra = 0;
        // A match answers before the source range is widened, so the range leaves these commands
        // out.
        if (ws_anchor_lookup_counted(WS_ANCHOR_BACKGROUND, &g_ws.tags[1], &side, &extra))
            return 1;
    }
    if (source != kUnknownSource)
        widen_source_range(source);
    const int mode = g_ws.backdrop.dbg_mode;
    // Modes 1 to 8 replace the normal decision entirely and count their matches; another nonzero
    // mode answers 0 for what gets this far.
    if (mode >= 1 && mode <= 8) {
        const bool tagged = psx_ws_prim_is_tagged() != 0;
        if (!debug_match(mode, w, w ? n : 0, source, tagged))
            return 0;
        ++s_bd.dbg_match_n;
        s_bd.dbg_match_tagged += tagged ? 1 : 0;
        return 1;
    }
    if (mode != 0)
        return 0;
    if (ws_tagged_world_primitive())
        return 0;
    // The result 2 sets textured polygons apart from an ordinary backdrop match, so callers must
    // not treat the answer as a plain flag.
    if (g_ws.nw_textured_edges && w && n > 0 && textured_polygon(w[0]))
        return 2;
    const uint32_t frame = now();
    if (g_ws.nw_phase_backdrop) {
        const bool fresh = gp0_bg_phase_begin(frame) != 0;
        // Everything drawn before the phase ends is backdrop, tagged or not.
        return fresh || !gp0_bg_phase_over() ? 1 : 0;
    }
    // The phase must be started for this frame before it is asked whether it is over; here only
    // tagged primitives count.
    gp0_bg_phase_begin(frame);
    return gp0_bg_phase_over() ? 0 : psx_ws_prim_is_tagged();
}

int gpu_ws_background_stretch_active(void)
{
    return background_tags_live() ? 1 : 0;
}

int gpu_ws_background_requires_full_composite(void)
{
    uint32_t at = 0;
    const bool tags = ws_background_tags_frame(&at) != 0;
    // Unlike the stretch test, this ignores the tags' age and whether the frame is shown in 4:3,
    // so the answer does not flip from frame to frame for those reasons.
    return g_ws.mode == 2 && ws_aspect_wider() && (g_ws.nw_phase_backdrop || g_ws.nw_flat_backdrop || tags);
}

void ws_bg_phase_note(uint32_t v)
{
    gp0_bg_phase_begin(now());
    // 0x30 to 0x3F are the GP0 opcodes of shaded polygons. The first one ends the frame's
    // background phase and marks the frame as 3D.
    if (v >= 48 && v <= 63) {
        gp0_bg_phase_end();
        ws_scene_note_3d(now());
    }
}

void psx_ws_dbg_gate_frame_snapshot(void)
{
    g_ws.backdrop.dbg_match_n = s_bd.dbg_match_n;
    g_ws.backdrop.dbg_match_tagged = s_bd.dbg_match_tagged;
    // Clearing after the copy starts the next count, so tools read finished totals; a second call
    // in the same frame would publish zeros.
    s_bd.dbg_match_n = s_bd.dbg_match_tagged = 0;
}
}
