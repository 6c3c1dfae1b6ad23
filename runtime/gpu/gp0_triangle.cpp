// Per-triangle extras handed to the backend before each triangle: precise
// 16.16 positions and depth from the precision geometry, perspective
// weights for texture correction, frame-generation sources, and the
// projective path that draws a textured polygon from its recorded
// projections instead of its integer vertices.
#include "gp0_decode.h"
#include "gp0_hooks.h"
#include "gp0_prepare.h"
#include "gpu_diag.h"
#include "gpu_internal.h"
#include "gr_dispatch.h"
#include "ws_config.h"
#include "core/bus/psx_mod_memory.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;
constexpr uint16_t kDepthClamped = 0xFFFF;
// Limits for a rescued X in 16.16: strictly inside about -4096 to 4096, yet beyond the raw range,
// as 0x4000000 is 1024.0.
constexpr int32_t kRescueLow = -0x10000000;
constexpr int32_t kRescueHigh = 0x0FFFFFFF;
constexpr int32_t kRescueFar = 0x4000000;

// Indices into g_gpu_stats.texcorr, read out in this order by gpu_texture_correction_stats. A call
// ends in exactly one of the last four, so together they match kTexcorrCalls.
enum { kTexcorrCalls, kTexcorrApplied, kTexcorrOff, kTexcorrNoSource, kTexcorrNoDepth };

bool source_known()
{
    return g_gpu.gp0_cmd_source_addr != kUnknownSource;
}

uint32_t word_address(int index)
{
    // The unknown address is passed on as it is; adding an offset would wrap it to a small address
    // that looks real, such as 3 for word 1.
    return source_known() ? g_gpu.gp0_cmd_source_addr + 4u * static_cast<uint32_t>(index) : kUnknownSource;
}

bool opengl()
{
    return gr_backend() == GR_OPENGL;
}

bool native_wide_correction()
{
    return g_gpu_config.native_wide_projection_correction && ws_mode() == 2 && !gpu_ws_present_native_43();
}

// ---- Frame-generation sources ----
struct FgVertex {
    int count;
    Gp0FgSource c[2];
};

// For a vertex with two candidates, takes the one whose key is shared by a vertex with a single
// candidate. Vertices that are ambiguous themselves are no evidence and are skipped.
const Gp0FgSource *match_by_key(const FgVertex *v, int i)
{
    for (int j = 0; j < 3; ++j) {
        if (j == i || v[j].count != 1)
            continue;
        for (int k = 0; k < 2; ++k)
            if (v[i].c[k].key == v[j].c[0].key)
                return &v[i].c[k];
    }
    return nullptr;
}

// Fallback when no key matches: takes the candidate whose signed third payload word is nearer to
// that of the first other vertex with a single candidate. With 500 as the reference, 900 and 520
// lie 400 and 20 away, so the second wins; a tie keeps the first. The 64-bit arithmetic keeps the
// difference from overflowing.
const Gp0FgSource *match_by_distance(const FgVertex *v, int i)
{
    for (int j = 0; j < 3; ++j) {
        if (j == i || v[j].count != 1)
            continue;
        const int64_t ref = static_cast<int32_t>(v[j].c[0].payload[2]);
        const int64_t d0 = std::llabs(static_cast<int32_t>(v[i].c[0].payload[2]) - ref);
        const int64_t d1 = std::llabs(static_cast<int32_t>(v[i].c[1].payload[2]) - ref);
        return d1 < d0 ? &v[i].c[1] : &v[i].c[0];
    }
    return nullptr;
}

const Gp0FgSource *pick_source(const FgVertex *v, int i)
{
    if (v[i].count == 1)
        return &v[i].c[0];
    if (v[i].count != 2)
        return nullptr;
    const Gp0FgSource *s = match_by_key(v, i);
    return s ? s : match_by_distance(v, i);
}

void send_fg_sources(const int *idx, const int *xs, const int *ys)
{
    FgVertex v[3] = {};
    for (int i = 0; i < 3; ++i)
        v[i].count = g_gp0_services->fg_source_lookup(g_gpu.gp0_cmd_buf[idx[i]], v[i].c);
    // A vertex without a chosen source keeps id 0 and zero payloads; the triangle is still sent
    // with all three slots.
    uint32_t ids[3] = {}, payloads[3][3] = {}, extras[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Gp0FgSource *s = pick_source(v, i);
        if (!s)
            continue;
        ids[i] = s->id;
        std::copy(s->payload, s->payload + 3, payloads[i]);
        extras[i] = s->extra;
    }
    g_gp0_services->fg_source(ids, payloads, extras, xs, ys);
}

// Steps for the OpenGL renderer only: recovery note and sources.
void prepare_for_opengl(const int *idx, const int *xs, const int *ys)
{
    // Parsed again because xs and ys already carry the offset and transforms, while the size
    // limits apply to raw coordinates, as in gpu_triangle_rejected.
    int rx[3], ry[3];
    for (int i = 0; i < 3; ++i)
        gp0_parse_vertex(g_gpu.gp0_cmd_buf[idx[i]], &rx[i], &ry[i]);
    const bool oversize = std::max({rx[0], rx[1], rx[2]}) - std::min({rx[0], rx[1], rx[2]}) > 1023 ||
                          std::max({ry[0], ry[1], ry[2]}) - std::min({ry[0], ry[1], ry[2]}) >= 512;
    g_gp0_services->note_wide_triangle_recovery(native_wide_correction() && oversize);
    const int fg = g_gp0_services->frame_generation() != 0;
    if (fg != (g_gp0_services->fg_source_enabled() != 0))
        g_gp0_services->fg_source_set(fg);
    if (g_gp0_services->fg_source_enabled())
        send_fg_sources(idx, xs, ys);
}

// ---- Precise vertices ----
struct PreciseVertex {
    int x, y;
    int32_t px, py;
    uint16_t depth;
    // Stays 0 unless the lookup finds the vertex, and a 0 on one vertex denies depth to the whole
    // triangle.
    float z;
    uint8_t found; // the lookup's result: 2 from a shadow, 1 from the correction cache, 0 none
    bool precise;
};

// A saturated X whose true position the native-wide projection knows.
bool rescue_x(uint32_t addr, uint32_t word, PreciseVertex *v)
{
    if (!native_wide_correction() || g_gp0_ws->configured_offset() <= 0 || addr == kUnknownSource)
        return false;
    if (v->x != -1024 && v->x != 1023)
        return false;
    int32_t fx = 0, record = 0;
    uint16_t valid = 0;
    if (!g_gp0_services->precision_load_word(addr, word, &fx, &record, &valid) || !valid)
        return false;
    if (static_cast<int16_t>(record >> 16) != v->y || fx <= kRescueLow || fx >= kRescueHigh)
        return false;
    // The precise X must lie past the end at which the raw one is stuck. For raw 1023, 1280.0 is
    // taken and 1023.5 is refused. Only px changes; Y keeps what it had.
    if (v->x == -1024 ? fx >= -kRescueFar : fx < kRescueFar)
        return false;
    v->px = fx;
    ++g_gpu_stats.native_wide_projection_vertices;
    return true;
}

PreciseVertex precise_vertex(int index, bool correction)
{
    const uint32_t word = g_gpu.gp0_cmd_buf[index];
    const uint32_t addr = word_address(index);
    PreciseVertex v{};
    gp0_parse_vertex(word, &v.x, &v.y);
    v.px = v.x * 65536;
    v.py = v.y * 65536;
    if (correction)
        v.found = static_cast<uint8_t>(
            g_gp0_services->get_precise_vertex(addr, word, v.x, v.y, &v.px, &v.py, &v.depth));
    if (v.found) {
        v.precise = true;
        v.z = static_cast<float>(v.depth);
        const float unclamped = v.depth == kDepthClamped ? g_gp0_services->get_unclamped_depth(addr, word) : 0.0f;
        if (unclamped > 0.0f)
            v.z = unclamped;
    }
    // Runs after the lookup because it overwrites px; in the other order the lookup could replace
    // the rescued value.
    if (rescue_x(addr, word, &v))
        v.precise = true;
    return v;
}

void note_detail(const int *idx, const PreciseVertex *v, const int32_t *fx, const int32_t *fy)
{
    Gp0TriangleDetail d{};
    d.frame = gp0_frame_number();
    d.source = g_gpu.gp0_cmd_source_addr;
    d.opcode = static_cast<uint8_t>(g_gpu.gp0_cmd_buf[0] >> 24);
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        found += v[i].found != 0;
        d.v[i] = {v[i].found, static_cast<uint8_t>(idx[i]), static_cast<int16_t>(v[i].x),
                  static_cast<int16_t>(v[i].y), g_gpu.gp0_cmd_buf[idx[i]], fx[i], fy[i], v[i].depth};
    }
    g_gp0_services->note_triangle(found);
    g_gp0_services->note_triangle_detail(&d);
}

// ---- Texture correction ----
// Depth of a vertex for perspective weights; 0 when unusable.
float texture_depth(int index)
{
    const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr + 4u * static_cast<uint32_t>(index));
    const uint32_t word = g_gpu.gp0_cmd_buf[index];
    uint16_t depth = 0;
    if (!g_gp0_services->precision_load_word(key, word, nullptr, nullptr, &depth) || !depth)
        return 0.0f;
    const float unclamped = depth == kDepthClamped ? g_gp0_services->get_unclamped_depth(key, word) : 0.0f;
    return unclamped > 0.0f ? unclamped : static_cast<float>(depth);
}

// ---- Projective path ----
const char *const kProjectiveMiss[3] = {"vr.projective.miss0", "vr.projective.miss1", "vr.projective.miss2"};

// 1 render-pass mode (counted), 2 native-wide mode, 0 neither.
int projective_mode()
{
    const Gp0Services *s = g_gp0_services;
    if (gpu_render_projective_enabled() && opengl() &&
        s->projective_supported()) {
        if (!source_known())
            return 0;
        // Counted before the vertices are loaded. In this mode a packet then ends as one miss or
        // one draw, so the draw and miss counters add up to this one.
        s->counter_add("vr.projective.packet", 1);
        return 1;
    }
    if (s->projection_tracking() && native_wide_correction() && g_gp0_ws->configured_offset() > 0 && opengl() &&
        s->projective_supported() && source_known())
        return 2;
    return 0;
}

uint32_t vertex_colour(int vertex, int word_index)
{
    // A shaded polygon keeps its later colours in the word before each vertex; the first vertex,
    // and a flat polygon as a whole, use the command word.
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    return (w0 & (1u << 28)) && vertex > 0 ? g_gpu.gp0_cmd_buf[word_index - 1] : w0;
}

// Fills the eight values of one vertex; false when no projection exists.
// `needed` is set when the vertex is saturated or behind its weight.
bool projected_vertex(int vertex, int k, double *out, bool *needed)
{
    const uint32_t word = g_gpu.gp0_cmd_buf[k];
    float p[4] = {};
    if (!g_gp0_services->load_projection(g_gpu.gp0_cmd_source_addr + 4u * static_cast<uint32_t>(k), word, p))
        return false;
    const uint32_t uv = g_gpu.gp0_cmd_buf[k + 1];
    const uint32_t c = vertex_colour(vertex, k);
    // The first two values are scaled by the third, so the offset is scaled too: X 200 at weight 2
    // is column 100, and an offset of 10 makes it 220, column 110.
    const double values[8] = {p[0] + static_cast<double>(p[2]) * g_gpu.draw_offset_x,
                              p[1] + static_cast<double>(p[2]) * g_gpu.draw_offset_y,
                              p[2],
                              static_cast<double>(uv & 0xFFu),
                              static_cast<double>((uv >> 8) & 0xFFu),
                              (c & 0xFFu) / 255.0,
                              ((c >> 8) & 0xFFu) / 255.0,
                              ((c >> 16) & 0xFFu) / 255.0};
    std::copy(values, values + 8, out);
    int x = 0, y = 0;
    gp0_parse_vertex(word, &x, &y);
    const uint32_t raw_y = (word >> 16) & 0x7FFu;
    *needed = *needed || p[2] < p[3] || raw_y == 1023 || raw_y == 1024 || x == 1023 || x == -1024;
    return true;
}

void draw_projected(const double (*v)[8], int quad, bool counting)
{
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const int stride = 2 + static_cast<int>((w0 >> 28) & 1u);
    const uint32_t uv0 = g_gpu.gp0_cmd_buf[2], uv1 = g_gpu.gp0_cmd_buf[2 + stride];
    // The page comes from the second vertex's UV word and the palette from the first's, where an
    // upper half of 0x0041 gives X 16 and Y 1. Keep the page update ahead of the read of
    // semi_transparency, as a PlayStation page word also holds the blend mode.
    gp0_update_texpage(uv1);
    const int tpage = static_cast<int>((uv1 >> 16) & 0x1FFu);
    const int clut_x = static_cast<int>((uv0 >> 12) & 0x3F0u), clut_y = static_cast<int>((uv0 >> 22) & 0x1FFu);
    const int raw = static_cast<int>((w0 >> 24) & 1u);
    const int blend = (w0 & (1u << 25)) ? g_gpu.semi_transparency : -1;
    const int flags = counting || g_gpu_config.texture_correction_enabled ? 1 : 0;
    double tri[3][8];
    // A quad is drawn as two triangles that share the edge between vertices 1 and 2; a triangle
    // uses the first row alone.
    const int orders[2][3] = {{0, 1, 2}, {2, 1, 3}};
    for (int t = 0; t <= quad; ++t) {
        for (int i = 0; i < 3; ++i)
            std::copy(v[orders[t][i]], v[orders[t][i]] + 8, tri[i]);
        g_gp0_services->draw_projected_triangle(tri, tpage, clut_x, clut_y, raw, blend, flags);
    }
}

// Steps for a triangle whose vertices may be precise: final 16.16
// positions carry the offset and transforms of the integer vertices.
void send_precise(const int *idx, const int *xs, const int *ys, bool correction, bool depth_wanted)
{
    PreciseVertex v[3];
    int32_t fx[3], fy[3];
    bool any_precise = false, depth_usable = depth_wanted;
    for (int i = 0; i < 3; ++i) {
        v[i] = precise_vertex(idx[i], correction);
        // Keeps the fraction and moves the whole part: raw 100, precise 100.25 and final 153 give
        // 153.25.
        fx[i] = v[i].px + (xs[i] - v[i].x) * 65536;
        fy[i] = v[i].py + (ys[i] - v[i].y) * 65536;
        any_precise = any_precise || v[i].precise;
        depth_usable = depth_usable && v[i].z != 0.0f; // not-a-number counts as nonzero
    }
    // Recorded before the early return below, so triangles without a precise vertex are noted too.
    if (correction)
        note_detail(idx, v, fx, fy);
    if (!any_precise && !depth_usable) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    // One precise vertex is enough; the others go in at whole pixels. Depth needs all three.
    gr_set_precise_triangle(1, fx[0], fy[0], fx[1], fy[1], fx[2], fy[2]);
    if (depth_usable)
        gr_set_depth_triangle(1, v[0].z, v[1].z, v[2].z);
}

} // namespace

extern "C" {

void prepare_precise_triangle(int i0, int i1, int i2, const int *xs, const int *ys)
{
    const int idx[3] = {i0, i1, i2};
    const Gp0Services *s = g_gp0_services;
    if (opengl())
        prepare_for_opengl(idx, xs, ys);
    // Clears the weights of the triangle before. prepare_texture_triangle sets its own, so for the
    // same triangle it has to run after this function, not before.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool depth_wanted = s->pgxp_render_wanted() != 0;
    // send_precise only turns depth on, so it is cleared here first and no return leaves the depth
    // of an earlier triangle behind.
    if (depth_wanted)
        gr_set_depth_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool correction = s->geometry_correction_enabled() != 0;
    if (!correction && !g_gpu_config.native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    send_precise(idx, xs, ys, correction, depth_wanted);
}

void prepare_texture_triangle(int i0, int i1, int i2)
{
    // The weights are switched off first, so each early return below leaves the triangle without
    // perspective.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    ++g_gpu_stats.texcorr[kTexcorrCalls];
    if (!g_gpu_config.texture_correction_enabled) {
        ++g_gpu_stats.texcorr[kTexcorrOff];
        return;
    }
    if (!source_known()) {
        ++g_gpu_stats.texcorr[kTexcorrNoSource];
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float q[3];
    for (int i = 0; i < 3; ++i) {
        const float z = texture_depth(idx[i]);
        if (z == 0.0f) {
            ++g_gpu_stats.texcorr[kTexcorrNoDepth];
            return;
        }
        q[i] = 1.0f / z;
    }
    const float most = std::max({q[0], q[1], q[2]});
    // Three infinite depths give three zeros; the test keeps them from a division by zero below.
    if (!(most > 0.0f)) {
        ++g_gpu_stats.texcorr[kTexcorrNoDepth];
        return;
    }
    ++g_gpu_stats.texcorr[kTexcorrApplied];
    // Scaled so that the nearest vertex gets 1: depths 100, 200 and 400 become 1, 0.5 and 0.25.
    gr_set_perspective_triangle(1, q[0] / most, q[1] / most, q[2] / most);
}

int native_wide_projective_draw(void)
{
    const int mode = projective_mode();
    if (!mode)
        return 0;
    const bool counting = mode == 1;
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const int quad = static_cast<int>((w0 >> 27) & 1u);
    const int stride = 2 + static_cast<int>((w0 >> 28) & 1u);
    double v[4][8];
    // Render-pass mode draws whenever all projections exist. Native-wide mode draws only if
    // projected_vertex finds a vertex that needs it, and otherwise leaves the polygon to the
    // caller.
    bool needed = counting;
    for (int i = 0; i < 3 + quad; ++i) {
        if (projected_vertex(i, 1 + i * stride, v[i], &needed))
            continue;
        // The fourth vertex is counted with the third, as there are three miss counters.
        if (counting)
            g_gp0_services->counter_add(kProjectiveMiss[std::min(i, 2)], 1);
        // Nothing has been drawn yet, so the caller can still draw the whole polygon from its
        // integer vertices.
        return 0;
    }
    if (!needed)
        return 0;
    if (counting)
        g_gp0_services->counter_add("vr.projective.draw", 1);
    draw_projected(v, quad, counting);
    return 1;
}
}
