// Depth-and-class images for reprojected generated frames: every recorded
// draw of a real frame becomes triangles of five-float vertices (position
// in the doubled image, inverse depth, class, view) drawn into an RGBA32F
// image, so that a warp knows per pixel how far away it is and whether it
// may move with the camera. Render thread only, GL context current.
#include "gl_fg_internal.h"
#include "gl_fg.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "present/fg/fg_hud_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Room for 327680 floats, which is 65536 vertices of five floats. Later growth doubles from here.
constexpr uint32_t kFirstCapacity = 0x50000; // floats
constexpr int kVertexFloats = 5;
constexpr int kVertexBytes = 20;
// A view or draw area counts as small below this share of the largest view's area. With a largest
// view of 100000, anything under 15000 is small.
constexpr float kSmallShare = 0.15f;
constexpr float kBigW = 96.0f, kBigH = 64.0f;
constexpr float kOverlayW = 160.0f, kOverlayH = 120.0f;
// Inverse depth for things treated as infinitely distant. It is above zero, so the vertex shader
// clamps it to depth 0.99999: it still passes GL_LESS against a cleared 1.0 but loses to nearer
// world triangles.
constexpr float kFarIz = 0.000001f;
constexpr float kHudTolerance = 24.0f;
// Allowed distance between predicted and real vertex position, as a share of depth plus one. At
// depth 99 the limit is 4 units.
constexpr float kMoveShare = 0.04f;
// Views that get an estimate. The estimate arrays hold four floats for each, hence their size of
// 16.
constexpr int kViews = 4;

// One newer vertex's source identity with how it was placed.
struct VmEntry {
    // Must stay the first member, because rp_vm_cmp reads the first four bytes of an entry as its
    // sort key.
    uint32_t src;
    uint8_t kind;
    int8_t view;
    uint8_t pad[2];
};
static_assert(sizeof(VmEntry) == 8);

// One colour and depth target. Width and height are zero while there is no complete image, so a
// failed creation is never mistaken for a usable one.
struct ZImage {
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
};

struct GlRp {
    int ready = 0;
    GLuint zprog = 0, vbo = 0, vao = 0;
    GLint u_size = -1;
    // Vertex array on the CPU side, shared by both image builds. Each build refills it from the
    // start, and it grows but does not shrink before rp_free.
    float *v = nullptr;
    uint32_t vcap = 0;
    // One byte per newer primitive, filled by fg_hud_match; nonzero turns a triangle that would be
    // flat into HUD class. needle_n is the count for the current frame and may be below the
    // capacity.
    uint8_t *needle = nullptr;
    uint32_t needle_cap = 0, needle_n = 0;
    float *pzr = nullptr;
    uint32_t pzr_cap = 0;
    VmEntry *vm = nullptr;
    uint32_t vmcap = 0;
    ZImage z, z2;
    uint64_t key = 0, key2 = 0; // what the images show; 0 none
    // Vertices in the most recently drawn image, whichever of the two that was.
    uint32_t zn = 0;
    float pzs_last = 1.0f;
};

GlRp s_rp;

// Window depth comes from 1/iz over 262144, so iz 0.01 gives 100/262144, about 0.0004. With w
// fixed at 1, v_iz is interpolated linearly on screen, which is correct for inverse depth on a
// plane. Class and view are flat because a blend of two numbers would name neither.
const char *kZVertex = R"(#version 330
layout(location = 0) in vec4 a;
layout(location = 1) in float av;
uniform vec2 u_size;
out float v_iz;
flat out float v_id;
flat out float v_view;
void main() {
    float d = a.z > 0.0 ? clamp((1.0 / a.z) / 262144.0, 0.0, 0.99999) : 0.0;
    gl_Position = vec4(a.x / u_size.x * 2.0 - 1.0, a.y / u_size.y * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    v_iz = a.z;
    v_id = a.w;
    v_view = av;
}
)";

// Alpha 1 marks a covered pixel; the clear leaves 0 everywhere else.
const char *kZFragment = R"(#version 330
in float v_iz;
flat in float v_id;
flat in float v_view;
out vec4 frag;
void main() { frag = vec4(v_iz, v_id, v_view, 1.0); }
)";

// Room for n more floats in the vertex array.
bool grow_vertices(uint32_t used, uint32_t more)
{
    if (used + more <= s_rp.vcap)
        return true;
    uint32_t cap = s_rp.vcap ? s_rp.vcap : kFirstCapacity;
    while (cap < used + more)
        cap *= 2;
    // The result goes to a local first: when realloc fails, the old array and its capacity stay
    // valid and owned by s_rp.
    auto *v = static_cast<float *>(std::realloc(s_rp.v, sizeof(float) * cap));
    if (!v)
        return false;
    s_rp.v = v;
    s_rp.vcap = cap;
    return true;
}

// The count is in vertices, not floats, and moves only after the vertex is written. A failure
// partway through a triangle leaves its earlier vertices counted, so callers must abandon the
// build instead of drawing.
bool push_vertex(uint32_t *n, float x, float y, float iz, int cls, int view)
{
    if (!grow_vertices(*n * kVertexFloats, kVertexFloats))
        return false;
    float *o = s_rp.v + *n * kVertexFloats;
    o[0] = x;
    o[1] = y;
    o[2] = iz;
    o[3] = static_cast<float>(cls);
    o[4] = static_cast<float>(view);
    ++*n;
    return true;
}

// A triangle of the primitive at its screen place, with one class and
// view and per-vertex inverse depths.
bool push_prim(uint32_t *n, const fg_prim &p, float ox, const float iz[3], int cls, int view)
{
    // Doubling comes after the horizontal offset, so the offset is in undoubled pixels: sx 10 with
    // ox 2 lands at 24.
    for (int k = 0; k < 3; ++k)
        if (!push_vertex(n, 2.0f * (p.sx[k] + ox), 2.0f * p.sy[k], iz[k], cls, view))
            return false;
    return true;
}

bool push_flat_prim(uint32_t *n, const fg_prim &p, float ox, int cls, int view)
{
    const float iz[3] = {0, 0, 0};
    return push_prim(n, p, ox, iz, cls, view);
}

// A decoded view of one recorded command. The words point into the record's own bytes, so a Cmd
// must not outlive the record.
struct Cmd {
    uint16_t kind;
    const int32_t *w;
    uint32_t bytes;
};

// Header layout: kind in bytes 0 and 1, size in bytes 4 to 7, payload words from byte 8. The index
// is not checked here; callers loop below e.count.
Cmd command(const GlFgRecord &e, uint32_t i)
{
    const uint8_t *at = e.bytes + e.offsets[i];
    Cmd c{};
    std::memcpy(&c.kind, at, 2);
    std::memcpy(&c.bytes, at + 4, 4);
    c.w = reinterpret_cast<const int32_t *>(at + 8);
    return c;
}

bool rect_kind(uint16_t k)
{
    return k == RTH_FLAT_RECT || k == RTH_TEX_RECT || k == RTH_TEX_RECT_SCALED;
}

// The range test depends on the triangle kinds from RTH_FLAT_TRI to RTH_SHADED_TEX_TRI staying
// contiguous in their numbering.
bool triangle_kind(uint16_t k)
{
    return (k >= RTH_FLAT_TRI && k <= RTH_SHADED_TEX_TRI) || k == RTH_PROJECTED_TRI;
}

// Finds the primitive a command produced. Null covers a missing map, a command past the map's end,
// a negative entry and an entry past the primitive list; index is written only on success.
const fg_prim *prim_of(const GlFgRecord &e, uint32_t cmd, int32_t *index)
{
    const int32_t pi = e.cmd_prim && cmd < e.cmd_prim_cap ? e.cmd_prim[cmd] : -1;
    if (pi < 0 || static_cast<uint32_t>(pi) >= e.prims.count)
        return nullptr;
    if (index)
        *index = pi;
    return &e.prims.items[pi];
}

// One vertex with an identity is enough here, while older_class needs all three before it treats a
// triangle as sourced.
bool has_source(const fg_prim &p)
{
    return p.src[0] || p.src[1] || p.src[2];
}

void box(const fg_prim &p, float *w, float *h)
{
    *w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    *h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
}

// Exceeding either limit suffices: 100 by 10 is big, exactly 96 by 64 is not.
bool big(const fg_prim &p)
{
    float w, h;
    box(p, &w, &h);
    return w > kBigW || h > kBigH;
}

float rect_area(const float r[4])
{
    // Each side is clamped before multiplying; otherwise a rectangle inverted on both axes would
    // yield a positive area from two negatives.
    return std::max(0.0f, r[2] - r[0]) * std::max(0.0f, r[3] - r[1]);
}

// The view's place in the fit and the image's rules about it.
struct Views {
    const fg_fit *fit;
    float A;
    float est[16];
    int count() const { return fit ? static_cast<int>(std::min<uint32_t>(fit->views, FG_MAX_VIEWS)) : 0; }
    bool ok(int k) const { return k >= 0 && k < count() && fit->view[k].ok; }
    // Reads the view directly, so k must already be a valid index into the fit.
    bool small(int k) const { return kSmallShare * A > rect_area(fit->view[k].rect); }
    // Limited by kViews and not by the fit's count, since est has room for just that many. The
    // fourth float of each group is 1 when the view had samples.
    bool estimated(int k) const { return k >= 0 && k < kViews && est[4 * k + 3] > 0.5f; }
    // The first usable view with this key, or -1. A result of zero or more therefore already
    // implies ok().
    int keyed(uint32_t key) const
    {
        for (int k = 0; k < count(); ++k)
            if (ok(k) && fit->view[k].key == key)
                return k;
        return -1;
    }
};

bool push_rect(uint32_t *n, const Cmd &c, const GlFgRecord &e, float ox)
{
    // Recorded positions are relative to the whole target; subtracting the record's origin brings
    // them into the image. Words 2 and 3 are width and height, not a second corner.
    const float x = static_cast<float>(c.w[0] - e.x) + ox, y = static_cast<float>(c.w[1] - e.y);
    return rp_push_quad(n, 2.0f * x, 2.0f * y, 2.0f * (x + c.w[2]), 2.0f * (y + c.w[3]));
}

// Rules 1 to 5 for one triangle of the newer frame.
bool classify_triangle(uint32_t *n, const fg_prim &p, uint32_t pi, const GlRpInputs &in, const Views &vs,
                       float scale, const GlFgRecord &e, float ox)
{
    const fg_vert *v = in.verts + 3 * pi;
    const bool moving = rp_is_car(in.fit, &e.prims, in.verts, pi) != 0;
    int view = -1, usable = 0;
    bool same = true;
    for (int k = 0; k < 3; ++k) {
        // Camera vertices count at once, object vertices only when the triangle as a whole has not
        // moved by itself. The depth floor of 1 keeps the reciprocal below at 1 or less.
        const bool use = (v[k].kind == FG_VERT_CAMERA || (v[k].kind == FG_VERT_OBJECT && !moving)) && p.pos[k][2] >= 1.0f;
        if (!use)
            continue;
        if (view < 0)
            view = v[k].view;
        same = same && v[k].view == view;
        ++usable;
    }
    // World class needs three usable vertices in one view, because the vertex format carries a
    // single view per triangle and the warp applies that view's motion to it.
    if (usable == 3 && same && view >= 0 && view < kViews && vs.estimated(view) && vs.ok(view) && !vs.small(view)) {
        const float iz[3] = {1.0f / p.pos[0][2], 1.0f / p.pos[1][2], 1.0f / p.pos[2][2]};
        return push_prim(n, p, ox, iz, RP_CLASS_WORLD, view);
    }
    const bool deep = p.depth[0] >= 1.0f && p.depth[1] >= 1.0f && p.depth[2] >= 1.0f;
    const int kv = vs.keyed(p.view_key);
    // Without identities, the recorded depth stands in for the camera-space one after scaling:
    // depth 50 with scale 2 becomes 100, so iz is 0.01. The view is then found by key.
    if (!has_source(p) && deep && kv >= 0 && vs.estimated(kv) && !vs.small(kv)) {
        float iz[3];
        for (int k = 0; k < 3; ++k)
            iz[k] = 1.0f / (p.depth[k] * scale);
        return push_prim(n, p, ox, iz, RP_CLASS_WORLD, kv);
    }
    // Sourced triangles that could not be placed as world. Big ones in an estimated view move as
    // if infinitely far; the rest are kept in place. Those whose usable view is small fall through
    // to the flat classes.
    if (has_source(p) && (view < 0 || !vs.small(view))) {
        // With no usable vertex, the first vertex that names a view decides, even if its kind or
        // depth ruled it out above.
        int u = view;
        for (int k = 0; k < 3 && u < 0; ++k)
            u = v[k].view;
        if (big(p) && vs.ok(u)) {
            if (vs.estimated(u)) {
                const float iz[3] = {kFarIz, kFarIz, kFarIz};
                return push_prim(n, p, ox, iz, RP_CLASS_FAR, u);
            }
        }
        return push_flat_prim(n, p, ox, RP_CLASS_KEEP, 0);
    }
    const bool hud = s_rp.needle && pi < s_rp.needle_n && s_rp.needle[pi];
    return push_flat_prim(n, p, ox, hud ? RP_CLASS_HUD : RP_CLASS_FLAT, 0);
}

// Small sprites, rectangles and sourceless triangles, and triangles in
// small draw areas, of one frame as class 0 on top of everything.
bool overlays(uint32_t *n, const GlFgRecord &e, float ox, float A, bool is_newer)
{
    for (uint32_t i = 0; i < e.count; ++i) {
        const Cmd c = command(e, i);
        if (rect_kind(c.kind)) {
            // Larger rectangles are skipped. For the newer frame they are already in the array
            // from the main pass; for the older frame they are not carried over.
            if (c.w[2] <= kOverlayW && c.w[3] <= kOverlayH && !push_rect(n, c, e, ox))
                return false;
            continue;
        }
        int32_t pi = -1;
        const fg_prim *p = triangle_kind(c.kind) ? prim_of(e, i, &pi) : nullptr;
        if (!p)
            continue;
        float w, h;
        box(*p, &w, &h);
        const float area = rect_area(p->area);
        const bool small_free = !has_source(*p) && w <= kOverlayW && h <= kOverlayH;
        // An area of zero means there is no draw area to judge, so it must not count as small.
        const bool small_area = area > 0.0f && area < kSmallShare * A;
        if (!small_free && !small_area)
            continue;
        // HUD triangles already have their class from the main pass, and a flat copy on top would
        // overwrite it. The flags are indexed by the newer frame's primitives, so they say nothing
        // about an older frame.
        if (is_newer && !has_source(*p) && s_rp.needle && static_cast<uint32_t>(pi) < s_rp.needle_n &&
            s_rp.needle[pi])
            continue;
        if (!push_flat_prim(n, *p, ox, RP_CLASS_FLAT, 0))
            return false;
    }
    return true;
}

bool warpable(float cls)
{
    return cls == static_cast<float>(RP_CLASS_WORLD) || cls == static_cast<float>(RP_CLASS_FAR);
}

// (Re)makes an image of w x h; false (nothing left) when incomplete.
bool ensure_image(ZImage &z, int w, int h)
{
    // An image of the right size is reused with its contents, which is what lets the key checks
    // skip a rebuild.
    if (z.fbo && z.w == w && z.h == h)
        return true;
    gl_delete_surface(&z.tex, &z.rb, &z.fbo);
    z.w = z.h = 0;
    // Old errors are cleared so that the glGetError below reports only on the allocations made
    // here.
    gl_drain_errors();
    z.tex = make_tex(GL_RGBA32F, w, h, GL_RGBA, GL_FLOAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glGenRenderbuffers(1, &z.rb);
    g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, z.rb);
    g_glep.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR || !make_fbo(&z.fbo, z.tex, z.rb)) {
        gl_drain_errors();
        gl_delete_surface(&z.tex, &z.rb, &z.fbo);
        return false;
    }
    z.w = w;
    z.h = h;
    return true;
}

// Clears the image and draws the n vertices in runs: warpable ones win by
// depth, the others always win and leave the depth alone.
void draw_vertices(const ZImage &z, uint32_t n)
{
    const GlFgSavedState saved;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, z.fbo);
    glViewport(0, 0, z.w, z.h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    // glClear obeys the colour mask, the depth mask and the scissor test, so all three must be
    // opened before it.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Stored before the early return, so an empty image reports zero vertices and stays fully
    // cleared.
    s_rp.zn = n;
    if (n == 0)
        return;
    g_glep.p_glUseProgram(s_rp.zprog);
    g_glep.p_glUniform2f(s_rp.u_size, static_cast<float>(z.w), static_cast<float>(z.h));
    g_glep.p_glBindVertexArray(s_rp.vao);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, s_rp.vbo);
    g_glep.p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * kVertexBytes, s_rp.v, GL_STREAM_DRAW);
    glEnable(GL_DEPTH_TEST);
    const uint32_t tris = n / 3;
    for (uint32_t t = 0; t < tris;) {
        // The class is float 3 of a triangle's first vertex; push_prim and rp_push_quad give all
        // three vertices the same one.
        const bool w = warpable(s_rp.v[t * 3 * kVertexFloats + 3]);
        uint32_t end = t + 1;
        while (end < tris && warpable(s_rp.v[end * 3 * kVertexFloats + 3]) == w)
            ++end;
        // Runs follow array order, so world, world, keep, world takes three draws. Since
        // unwarpable triangles write no depth, a later world triangle can still cover them; that
        // is why overlays have to be pushed last.
        glDepthFunc(w ? GL_LESS : GL_ALWAYS);
        glDepthMask(w ? GL_TRUE : GL_FALSE);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(t * 3), static_cast<GLsizei>((end - t) * 3));
        t = end;
    }
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

bool ensure_needle(uint32_t count)
{
    if (count > s_rp.needle_cap) {
        auto *b = static_cast<uint8_t *>(std::realloc(s_rp.needle, count));
        if (!b)
            return false;
        s_rp.needle = b;
        s_rp.needle_cap = count;
    }
    // Set even without a reallocation, so flags left from a longer list are out of range. The
    // bytes are not cleared here.
    s_rp.needle_n = count;
    return true;
}

Views views_of(const GlFgRecord *newer, const GlRpInputs &in, float A)
{
    Views vs{in.fit, A, {}};
    // The estimates come from the newer frame even when the older image is being classified, since
    // the fit and its vertices describe the newer one.
    rp_view_estimates(newer, &in, vs.est);
    return vs;
}

bool inputs_fit(const GlFgRecord *newer, const GlRpInputs *in)
{
    // verts_n counts triangles, with three entries in verts for each, hence the comparison with
    // the primitive count. A null verts is accepted only for an empty list.
    return newer && in && in->fit && (in->verts || newer->prims.count == 0) && in->verts_n == newer->prims.count;
}

// The newer vertices' identities, sorted; the count, or -1 when the table
// cannot grow.
int64_t gather_identities(const GlFgRecord &newer, const GlRpInputs &in)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < newer.prims.count; ++i)
        for (int k = 0; k < 3; ++k) {
            // An identity of zero means the vertex has none, so it could not be looked up.
            if (!newer.prims.items[i].src[k])
                continue;
            if (n == s_rp.vmcap) {
                const uint32_t cap = s_rp.vmcap ? 2 * s_rp.vmcap : 1024;
                auto *t = static_cast<VmEntry *>(std::realloc(s_rp.vm, sizeof(VmEntry) * cap));
                if (!t)
                    return -1;
                s_rp.vm = t;
                s_rp.vmcap = cap;
            }
            const fg_vert &v = in.verts[3 * i + k];
            s_rp.vm[n++] = VmEntry{newer.prims.items[i].src[k], v.kind, v.view, {}};
        }
    // Duplicates stay in the table. A vertex shared by several triangles appears once per use, and
    // bsearch may return any of those entries.
    if (n)
        std::qsort(s_rp.vm, n, sizeof(VmEntry), rp_vm_cmp);
    return n;
}

// One older triangle's class; iz and view are filled for classes 1 and 4.
int older_class(const fg_prim &p, const Views &vs, uint32_t n_vm, float scale, float iz[3], int *view)
{
    const int kv = vs.keyed(p.view_key);
    bool sourced = true, moving = false;
    // -2 means no vertex seen yet, -1 means no common view. Once -1 it stays so: views 0, 1, 0
    // give 0, then -1, then -1.
    int agree = -2;
    for (int k = 0; k < 3; ++k) {
        if (!p.src[k] || p.pos[k][2] < 1.0f) {
            sourced = false;
            break;
        }
        const VmEntry key{p.src[k], 0, 0, {}};
        const auto *f = n_vm ? static_cast<const VmEntry *>(
                                   std::bsearch(&key, s_rp.vm, n_vm, sizeof(VmEntry), rp_vm_cmp))
                             : nullptr;
        // The view found by key is the fallback for a vertex the newer frame does not contain; a
        // match that is not an object vertex replaces it with the newer frame's view.
        int vk = kv;
        if (f && f->kind == FG_VERT_OBJECT)
            moving = true;
        else if (f)
            vk = f->view;
        agree = agree == -2 ? vk : (agree == vk ? agree : -1);
    }
    // One object vertex is enough to treat the triangle as moving. Unlike in the newer frame,
    // rp_is_car is not consulted, so objects that stand still also end up here.
    if (sourced && moving) {
        if (big(p) && kv >= 0) {
            iz[0] = iz[1] = iz[2] = kFarIz;
            *view = kv;
            return RP_CLASS_FAR;
        }
        return RP_CLASS_KEEP;
    }
    if (sourced && vs.ok(agree) && !vs.small(agree)) {
        for (int k = 0; k < 3; ++k)
            iz[k] = 1.0f / p.pos[k][2];
        *view = agree;
        return RP_CLASS_WORLD;
    }
    const bool deep = p.depth[0] >= 1.0f && p.depth[1] >= 1.0f && p.depth[2] >= 1.0f;
    if (!has_source(p) && deep && kv >= 0 && !vs.small(kv)) {
        for (int k = 0; k < 3; ++k)
            iz[k] = 1.0f / (p.depth[k] * scale);
        *view = kv;
        return RP_CLASS_WORLD;
    }
    // Also reached by triangles with only some identities, or with a vertex nearer than 1, as they
    // fail both tests above.
    return RP_CLASS_FLAT;
}

// The generated-frame cost estimator, told the method, skips the first
// samples of a new surface or image.
void cost_cold(int n)
{
    fg_planner &p = *gl_fg_planner();
    // The estimator is set up only once; later calls keep its state and just mark the next samples
    // as cold.
    if (!p.cost_ready) {
        fg_cost_init(&p.cost, 2.0, 16.0);
        p.cost_ready = 1;
    }
    p.cost.clamp_spikes = gl_renderer_frame_generation_method();
    fg_cost_cold(&p.cost, n);
}

} // namespace

extern "C" {

// Two comparisons rather than a difference, which would truncate to 0 for 0.3 and 0.6 and make
// them look equal.
int rp_float_cmp(const void *a, const void *b)
{
    const float x = *static_cast<const float *>(a), y = *static_cast<const float *>(b);
    return (x > y) - (x < y);
}

// Compares identities only, so a search key needs no kind or view. A subtraction would wrap for
// identities far apart and break the order.
int rp_vm_cmp(const void *a, const void *b)
{
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return (x > y) - (x < y);
}

int rp_resources(void)
{
    if (s_rp.ready)
        return 1;
    cost_cold(4);
    s_rp.zprog = build_program_ex(kZVertex, kZFragment, 0);
    if (!s_rp.zprog || !g_glep.p_glUniform4fv || !rp_warp_resources()) {
        // Without its programs reprojection stays off until the method is
        // chosen again.
        if (s_rp.zprog && g_glep.p_glDeleteProgram)
            g_glep.p_glDeleteProgram(s_rp.zprog);
        s_rp.zprog = 0;
        gl_fg_reproject_off();
        return 0;
    }
    s_rp.u_size = g_glep.p_glGetUniformLocation(s_rp.zprog, "u_size");
    const GlFgSavedState saved;
    g_glep.p_glGenVertexArrays(1, &s_rp.vao);
    // The vertex array must be bound first, as it records the attribute setup, and the buffer
    // before the pointers, as each pointer captures the buffer bound at that moment.
    g_glep.p_glBindVertexArray(s_rp.vao);
    g_glep.p_glGenBuffers(1, &s_rp.vbo);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, s_rp.vbo);
    g_glep.p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kVertexBytes, nullptr);
    g_glep.p_glEnableVertexAttribArray(0);
    // The view is the fifth float, 16 bytes into the 20-byte vertex.
    g_glep.p_glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, kVertexBytes, reinterpret_cast<const void *>(16));
    g_glep.p_glEnableVertexAttribArray(1);
    s_rp.ready = 1;
    return 1;
}

void rp_free(void)
{
    rp_warp_free();
    if (!g_glr.ctx) { // the context took the objects with it
        std::free(s_rp.v);
        std::free(s_rp.needle);
        std::free(s_rp.pzr);
        std::free(s_rp.vm);
        // Resetting everything also clears ready and both keys, so the next build creates its
        // objects again and no old image counts as cached.
        s_rp = GlRp{};
        return;
    }
    gl_delete_surface(&s_rp.z.tex, &s_rp.z.rb, &s_rp.z.fbo);
    gl_delete_surface(&s_rp.z2.tex, &s_rp.z2.rb, &s_rp.z2.fbo);
    if (s_rp.vbo)
        g_glep.p_glDeleteBuffers(1, &s_rp.vbo);
    if (s_rp.vao)
        g_glep.p_glDeleteVertexArrays(1, &s_rp.vao);
    if (s_rp.zprog && g_glep.p_glDeleteProgram)
        g_glep.p_glDeleteProgram(s_rp.zprog);
    std::free(s_rp.v);
    std::free(s_rp.needle);
    std::free(s_rp.pzr);
    std::free(s_rp.vm);
    s_rp = GlRp{};
}

// Returns the factor from recorded depth to camera-space depth, as the median ratio over sourced
// vertices with both values at least 1. A few odd vertices cannot drag a median the way they would
// a mean. Failure to grow the table gives 1.
float rp_pz_scale(const GlFgRecord *e)
{
    if (!e)
        return 1.0f;
    uint32_t n = 0;
    for (uint32_t i = 0; i < e->prims.count; ++i) {
        const fg_prim &p = e->prims.items[i];
        if (!has_source(p))
            continue;
        for (int k = 0; k < 3; ++k) {
            if (p.pos[k][2] < 1.0f || p.depth[k] < 1.0f)
                continue;
            if (n == s_rp.pzr_cap) {
                const uint32_t cap = s_rp.pzr_cap ? 2 * s_rp.pzr_cap : 1024;
                auto *r = static_cast<float *>(std::realloc(s_rp.pzr, sizeof(float) * cap));
                if (!r)
                    return 1.0f;
                s_rp.pzr = r;
                s_rp.pzr_cap = cap;
            }
            s_rp.pzr[n++] = p.pos[k][2] / p.depth[k];
        }
    }
    // Fewer than 16 ratios are not trusted. With exactly 16, index 8 below picks the ninth
    // smallest.
    if (n <= 15)
        return 1.0f;
    std::qsort(s_rp.pzr, n, sizeof(float), rp_float_cmp);
    return s_rp.pzr[n / 2];
}

// Tells whether a triangle moves by itself: each vertex is carried through its view's fitted
// transform and compared with its target. All three must be object vertices with a view, but one
// that misses its target is enough. Unusable input or a missing transform gives 0.
int rp_is_car(const fg_fit *fit, const fg_prims *list, const fg_vert *verts, uint32_t prim)
{
    if (!fit || !list || !verts || prim >= list->count)
        return 0;
    const fg_prim &p = list->items[prim];
    const fg_vert *v = verts + 3 * prim;
    for (int k = 0; k < 3; ++k)
        if (v[k].kind != FG_VERT_OBJECT || v[k].view < 0)
            return 0;
    int moved = 0;
    for (int k = 0; k < 3; ++k) {
        float m[9], o[3];
        if (!fg_view_affine(fit, v[k].view, 0.0, m, o))
            return 0;
        const float *q = p.pos[k];
        float d2 = 0.0f;
        for (int r = 0; r < 3; ++r) {
            // m holds the matrix row by row and o the translation, so x is predicted minus real
            // position along one axis.
            const float x = m[3 * r] * q[0] + m[3 * r + 1] * q[1] + m[3 * r + 2] * q[2] + o[r] - v[k].target[r];
            d2 += x * x;
        }
        if (std::sqrt(d2) > kMoveShare * (std::fabs(q[2]) + 1.0f))
            moved = 1;
    }
    return moved;
}

int rp_push_quad(uint32_t *n, float x0, float y0, float x1, float y1)
{
    // Two triangles sharing the diagonal from (x1, y0) to (x0, y1).
    const float xs[6] = {x0, x1, x0, x1, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
    for (int k = 0; k < 6; ++k)
        if (!push_vertex(n, xs[k], ys[k], 0.0f, RP_CLASS_FLAT, 0))
            return 0;
    return 1;
}

// Averages each view's projection centre and scale from its camera vertices. With sx = cx + X * H
// / Z, a vertex at sx 200, X 10, H 300, Z 100 votes for cx = 170. Output per view is centre x,
// centre y, mean H and a flag; views without samples, or unusable inputs, give 0, 0, 1, 0.
void rp_view_estimates(const GlFgRecord *newer, const GlRpInputs *in, float out[16])
{
    double sum[kViews][3] = {};
    uint32_t cnt[kViews] = {};
    if (inputs_fit(newer, in))
        for (uint32_t i = 0; i < newer->prims.count; ++i) {
            const fg_prim &p = newer->prims.items[i];
            for (int k = 0; k < 3; ++k) {
                const fg_vert &v = in->verts[3 * i + k];
                const float Z = p.pos[k][2], H = p.h[k];
                if (v.kind != FG_VERT_CAMERA || v.view < 0 || v.view >= kViews || Z < 1.0f || H <= 0.0f)
                    continue;
                sum[v.view][0] += H;
                sum[v.view][1] += p.sx[k] - p.pos[k][0] * H / Z;
                sum[v.view][2] += p.sy[k] - p.pos[k][1] * H / Z;
                ++cnt[v.view];
            }
        }
    for (int k = 0; k < kViews; ++k) {
        float *o = out + 4 * k;
        if (cnt[k]) {
            o[0] = static_cast<float>(sum[k][1] / cnt[k]);
            o[1] = static_cast<float>(sum[k][2] / cnt[k]);
            o[2] = static_cast<float>(sum[k][0] / cnt[k]);
            o[3] = 1.0f;
        } else {
            o[0] = o[1] = 0.0f;
            o[2] = 1.0f;
            o[3] = 0.0f;
        }
    }
}

float rp_largest_view(const fg_fit *fit)
{
    float A = 0.0f;
    if (fit)
        for (uint32_t k = 0; k < std::min<uint32_t>(fit->views, FG_MAX_VIEWS); ++k)
            A = std::max(A, rect_area(fit->view[k].rect));
    return A;
}

int rp_newer_image(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, float ox, int zw, int zh,
                   uint64_t key)
{
    if (rp_newer_cached(key, zw, zh))
        return 1;
    // Cleared before building, because a build can fail after the image was replaced, and the old
    // key would then vouch for the wrong contents. A key of 0 never matches, so it forces a
    // rebuild on every call.
    s_rp.key = 0;
    if (!rp_build_newer(newer, older, in, ox, zw, zh))
        return 0;
    s_rp.key = key;
    return 1;
}

int rp_older_image(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, float ox, int zw, int zh,
                   float A, uint64_t key2)
{
    if (key2 && key2 == s_rp.key2 && s_rp.z2.fbo && s_rp.z2.w == zw && s_rp.z2.h == zh)
        return 1;
    s_rp.key2 = 0;
    if (!rp_build_older(newer, older, in, ox, zw, zh, A))
        return 0;
    s_rp.key2 = key2;
    return 1;
}

int rp_build_newer(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, float ox, int zw, int zh)
{
    if (!inputs_fit(newer, in) || !newer->valid || zw < 1 || zh < 1 || !rp_resources())
        return 0;
    // Compared before ensure_image, which overwrites the stored size.
    if (s_rp.z.w != zw || s_rp.z.h != zh)
        cost_cold(3);
    if (!ensure_image(s_rp.z, zw, zh) || !ensure_needle(newer->prims.count))
        return 0;
    const bool with_older = older && older->valid;
    // Must run after ensure_needle has sized the array and before any triangle is classified,
    // since both classify_triangle and overlays read the flags.
    fg_hud_match(&newer->prims, with_older ? &older->prims : nullptr, kHudTolerance, s_rp.needle);
    const float scale = rp_pz_scale(newer);
    s_rp.pzs_last = scale;
    const Views vs = views_of(newer, *in, rp_largest_view(in->fit));
    uint32_t n = 0;
    for (uint32_t i = 0; i < newer->count; ++i) {
        const Cmd c = command(*newer, i);
        bool ok = true;
        int32_t pi = -1;
        if (rect_kind(c.kind))
            ok = push_rect(&n, c, *newer, ox);
        else if (triangle_kind(c.kind))
            if (const fg_prim *p = prim_of(*newer, i, &pi))
                ok = classify_triangle(&n, *p, static_cast<uint32_t>(pi), *in, vs, scale, *newer, ox);
        if (!ok)
            return 0;
    }
    if (!overlays(&n, *newer, ox, vs.A, true))
        return 0;
    // The older frame's overlays are shifted by the difference of the two wide offsets: 40 against
    // 30 moves them 10 pixels right before doubling.
    if (with_older && !overlays(&n, *older, ox + static_cast<float>(older->wide_off - newer->wide_off), vs.A, false))
        return 0;
    draw_vertices(s_rp.z, n);
    return 1;
}

int rp_build_older(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, float ox, int zw, int zh,
                   float A)
{
    if (!older || !older->valid || !older->cmd_prim || !inputs_fit(newer, in) || !rp_resources())
        return 0;
    // The sorted table has to exist before the loop, as older_class searches it for each vertex.
    const int64_t n_vm = gather_identities(*newer, *in);
    if (n_vm < 0)
        return 0;
    if (!ensure_image(s_rp.z2, zw, zh))
        return 0;
    const float scale = rp_pz_scale(older);
    const Views vs = views_of(newer, *in, A);
    uint32_t n = 0;
    for (uint32_t i = 0; i < older->count; ++i) {
        const Cmd c = command(*older, i);
        if (rect_kind(c.kind)) {
            if (!push_rect(&n, c, *older, ox))
                return 0;
            continue;
        }
        const fg_prim *p = triangle_kind(c.kind) ? prim_of(*older, i, nullptr) : nullptr;
        if (!p)
            continue;
        float iz[3] = {0, 0, 0};
        int view = 0;
        // iz and view keep their zeros for classes that older_class does not place in a view.
        const int cls = older_class(*p, vs, static_cast<uint32_t>(n_vm), scale, iz, &view);
        if (!push_prim(&n, *p, ox, iz, cls, view))
            return 0;
    }
    draw_vertices(s_rp.z2, n);
    return 1;
}

GLuint rp_newer_fbo(void)
{
    return s_rp.z.fbo;
}

GLuint rp_older_fbo(void)
{
    return s_rp.z2.fbo;
}

uint32_t rp_last_vertices(void)
{
    return s_rp.zn;
}

GLuint rp_newer_tex(void)
{
    return s_rp.z.tex;
}

GLuint rp_older_tex(void)
{
    return s_rp.z2.tex;
}

int rp_newer_cached(uint64_t key, int zw, int zh)
{
    return key && key == s_rp.key && s_rp.z.fbo && s_rp.z.w == zw && s_rp.z.h == zh;
}

// The scale of the last newer build; rp_build_older uses its own and does not store it.
float rp_last_pz_scale(void)
{
    return s_rp.pzs_last;
}

// The pointer remains s_rp's property and is good until the array next grows or rp_free runs.
const uint8_t *rp_needle(uint32_t *count)
{
    *count = s_rp.needle ? s_rp.needle_n : 0;
    return s_rp.needle;
}
}
