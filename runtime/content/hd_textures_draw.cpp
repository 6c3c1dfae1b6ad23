// Texture-replacement session at draw time: a textured draw made into a
// query, shown to the dumper, matched by the numeric-PNG pack when one is
// open (else by the pack of the second format) and answered with an image
// and the lease that keeps its pixels alive.
#include "hd_textures_internal.h"

#include <algorithm>
#include <new>

namespace {

// One bit per part in the 64-bit masks of composed and hd_compose, so this cannot grow without
// changing them.
constexpr uint32_t kAllParts = 64;

// The columns (or rows) lo..hi through the texture window's mask and
// offset (in units of 8 texels): the smallest and largest result.
void window_range(int lo, int hi, uint32_t mask, uint32_t offset, uint8_t *out_min, uint8_t *out_max)
{
    // Every column is tried because masking does not keep the order: mask 1 with offset 0 sends
    // both 0 and 8 to 0, yet the range 0 to 8 has its maximum at 7. The result is a bounding range
    // and may include texels the draw never reads.
    int mn = 255, mx = 0;
    const int and_not = ~static_cast<int>(mask * 8), or_in = static_cast<int>((offset & mask) * 8);
    for (int c = lo; c <= hi; ++c) {
        const int w = (c & and_not) | or_in;
        mn = std::min(mn, w);
        mx = std::max(mx, w);
    }
    *out_min = static_cast<uint8_t>(mn);
    *out_max = static_cast<uint8_t>(mx);
}

// Steps 2 to 4 of building a draw's query; false when it is refused.
bool build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect, uint32_t window,
                 HdTextureDrawQuery *q)
{
    const int depth = (texpage >> 7) & 3;
    if (!g_hdt.native_vram || !rect || depth == 3)
        return false;
    // Bounds are inclusive, so a single texel has equal minimum and maximum. They must lie in 0 to
    // 255 for the uint8_t results.
    if (rect->u_min < 0 || rect->u_min > rect->u_max || rect->u_max > 255 || rect->v_min < 0 ||
        rect->v_min > rect->v_max || rect->v_max > 255)
        return false;
    *q = HdTextureDrawQuery{};
    // The window word holds four 5-bit fields: u mask from bit 0, v mask from bit 5, u offset from
    // bit 10, v offset from bit 15.
    window_range(rect->u_min, rect->u_max, window & 31, (window >> 10) & 31, &q->u_min, &q->u_max);
    window_range(rect->v_min, rect->v_max, (window >> 5) & 31, (window >> 15) & 31, &q->v_min, &q->v_max);
    // A texpage of 0x1A gives page_x 10 * 64 = 640 and, from bit 4, page_y 256.
    q->page_x = static_cast<uint16_t>((texpage & 15) * 64);
    q->page_y = static_cast<uint16_t>(((texpage >> 4) & 1) * 256);
    q->depth = static_cast<uint8_t>(depth);
    q->clut_x = clut_x;
    q->clut_y = clut_y;
    q->vram = g_hdt.native_vram;
    q->vram_words = kHdVramWords;
    return true;
}

// The first failure sets dump_failed and keeps the message; from then on this function and the
// observer return early instead of trying again on each draw.
void dump_draw(HdSession &s, const HdTextureDrawQuery &q, int semi)
{
    if (!s.dump_enabled || s.dump_failed || g_hdt.dumps_suppressed)
        return;
    char message[256] = "";
    if (duck_texture_pack_dump_draw(s.duck_pack.get(), &q, semi, message, sizeof message) < 0) {
        s.dump_failed = true;
        s.last_error = message;
    }
}

// Releases both pixel holders although a lease uses at most one; the other is still zero from the
// lease's value-initialisation. Deleting the lease also drops its share of a composition.
void lease_free(GpuHdTextureLease *lease)
{
    if (!lease)
        return;
    hd_texture_pixels_release(&lease->hd_pixels);
    duck_texture_pixels_release(&lease->duck_pixels);
    delete lease;
}

bool numeric_image(HdSession &s, const HdTextureDrawQuery &q, GpuHdTextureLease &lease, GpuHdTextureImage *im)
{
    HdTextureMatch m{};
    if (hd_texture_pack_match(s.hd_pack.get(), &q, &m) != 1)
        return false;
    // Counted before the pixels are known to be ready, so matched_draws can run ahead of
    // ready_draws.
    ++s.counters.matched_draws;
    hd_texture_pack_request_decode(s.hd_pack.get(), m.texture_hash, m.palette_hash);
    if (hd_texture_pack_acquire_decoded(s.hd_pack.get(), m.texture_hash, m.palette_hash, &lease.hd_pixels) != 1)
        return false;
    // Texels per VRAM word (4, 2 or 1), because the match gives upload_w and src_x in words.
    const int step = 4 >> q.depth;
    im->pixels = lease.hd_pixels.pixels;
    im->width = lease.hd_pixels.width;
    im->height = lease.hd_pixels.height;
    im->stride = lease.hd_pixels.stride;
    im->texel_width = static_cast<uint32_t>(step) * m.upload_w;
    im->texel_height = m.upload_h;
    // Where the image's left edge lies in page texels, possibly negative. At depth 0 with u_min 10
    // and src_x 3, u_min rounds down to its word at 8, and 8 - 12 puts the edge at -4.
    im->u = (q.u_min & -step) - step * m.src_x;
    im->v = q.v_min - m.src_y;
    im->key = uint64_t{m.texture_hash} << 32 | m.palette_hash;
    im->kind = m.palette_hash == HD_TEXTURE_ANY_PALETTE ? 5 : 1;
    return true;
}

// The clip is half-open and the draw's bounds inclusive: a clip of 0 + 64 covers u_max 63 but not
// 64.
bool covers(const DuckTextureMatch &p, const HdTextureDrawQuery &q)
{
    return p.clip_x <= q.u_min && p.clip_y <= q.v_min && q.u_max < p.clip_x + p.clip_w &&
           q.v_max < p.clip_y + p.clip_h;
}

bool single_part_image(HdSession &s, const DuckTextureMatch &p, bool gl, GpuHdTextureLease &lease,
                       GpuHdTextureImage *im)
{
    int32_t w = 0, h = 0;
    // For a texture the renderer already holds, size and placement are enough: pixels stays null,
    // the lease stays empty and no decode is requested. Other callers need the pixels, hence the
    // gl test.
    if (gl && g_hd_textures_renderer.cached(p.id, g_hdt.generation, &w, &h) == 1) {
        im->width = static_cast<uint32_t>(w);
        im->height = static_cast<uint32_t>(h);
        im->stride = static_cast<uint32_t>(w) * 4;
    } else {
        duck_texture_pack_request_decode(s.duck_pack.get(), p.id);
        if (duck_texture_pack_acquire_decoded(s.duck_pack.get(), p.id, &lease.duck_pixels) != 1)
            return false;
        im->pixels = lease.duck_pixels.pixels;
        im->width = lease.duck_pixels.width;
        im->height = lease.duck_pixels.height;
        im->stride = lease.duck_pixels.stride;
    }
    im->texel_width = p.width;
    im->texel_height = p.height;
    im->u = p.origin_u;
    im->v = p.origin_v;
    im->key = p.id;
    im->kind = p.key.st_marker ? 3 : 2;
    return true;
}

std::shared_ptr<HdComposition> composed(HdSession &s, const HdTextureDrawQuery &q, const DuckTextureMatch *parts,
                                        uint64_t count)
{
    uint16_t palette[256];
    std::vector<uint64_t> signature = hd_composition_signature(s.duck_pack.get(), q, parts, count, palette);
    // Three parts give the mask 7. Shifting a 64-bit value by 64 is undefined, so a full set gets
    // all ones directly.
    const uint64_t all = count >= kAllParts ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    // Looked up before any decode request, so a complete cached composition costs no decoding.
    if (auto hit = hd_find_composition(s, signature, all))
        return hit;
    HdDecodedParts decoded;
    bool any = false;
    // Goes on after a part that is not ready, so one draw requests them all. A single decoded part
    // is enough to compose; the acquired pixels are released when decoded goes out of scope, after
    // hd_compose has copied from them.
    for (uint64_t i = 0; i < count; ++i) {
        duck_texture_pack_request_decode(s.duck_pack.get(), parts[i].id);
        if (duck_texture_pack_acquire_decoded(s.duck_pack.get(), parts[i].id, &decoded.parts[i]) == 1)
            any = true;
    }
    if (!any)
        return {};
    return hd_compose(s, q, parts, decoded, count, std::move(signature), palette);
}

bool duck_image(HdSession &s, const HdTextureDrawQuery &q, int semi, bool gl, GpuHdTextureLease &lease,
                GpuHdTextureImage *im)
{
    DuckTextureMatch parts[kAllParts];
    uint64_t count = 0;
    if (duck_texture_pack_match_parts(s.duck_pack.get(), &q, semi, parts, kAllParts, &count) != 1 || count == 0)
        return false;
    ++s.counters.matched_draws;
    // A lone part that covers the draw is handed out as it is. A lone part that covers only some
    // of it still needs a composition, to supply the game's texels around it.
    if (count == 1 && covers(parts[0], q))
        return single_part_image(s, parts[0], gl, lease, im);
    std::shared_ptr<HdComposition> c = composed(s, q, parts, count);
    if (!c)
        return false;
    im->pixels = c->pixels.data();
    im->width = c->width;
    im->height = c->height;
    im->stride = c->width * 4;
    im->texel_width = static_cast<uint32_t>(q.u_max - q.u_min + 1);
    im->texel_height = static_cast<uint32_t>(q.v_max - q.v_min + 1);
    im->u = q.u_min;
    im->v = q.v_min;
    im->key = c->id;
    im->kind = 4;
    // The pixels belong to the composition, so the lease must share it: a later make_room may
    // evict it while the caller still reads them. The move comes last because the lines above read
    // through c.
    lease.composition = std::move(c);
    return true;
}

int acquire(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect, uint32_t window, int semi,
            GpuHdTextureImage *image, bool gl)
{
    if (!image)
        return 0;
    *image = GpuHdTextureImage{};
    HdSession *s = g_hdt.session.get();
    if (!s)
        return 0;
    ++s->counters.draw_queries;
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, rect, window, &q))
        return 0;
    // Comes before the replacements test, so dumping also works with replacements switched off.
    dump_draw(*s, q, semi);
    if (!s->replacements_enabled)
        return 0;
    auto *lease = new (std::nothrow) GpuHdTextureLease();
    if (!lease)
        return 0;
    bool ok = false;
    try {
        // An open numeric-PNG pack decides alone: a draw it does not match is not offered to the
        // second format. The handler keeps exceptions, such as a failed allocation, from leaving
        // through the C entry points.
        ok = s->hd_pack ? numeric_image(*s, q, *lease, image) : duck_image(*s, q, semi, gl, *lease, image);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        // A failed path may have left pixels in the lease, so it is freed, and the image is zeroed
        // again to carry no pointer to them.
        lease_free(lease);
        *image = GpuHdTextureImage{};
        return 0;
    }
    image->generation = g_hdt.generation;
    // The caller now owns the lease and gives it back through gpu_hd_textures_release_image.
    image->lease = lease;
    ++s->counters.ready_draws;
    return 1;
}

} // namespace

// Runs on every way out of composed, exceptions included, so no acquired part stays held.
HdDecodedParts::~HdDecodedParts()
{
    for (DuckTexturePixels &p : parts)
        duck_texture_pixels_release(&p);
}

extern "C" {

int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                                    uint32_t texture_window, int semi, GpuHdTextureImage *image)
{
    return acquire(texpage, clut_x, clut_y, rect, texture_window, semi, image, true);
}

int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                                 uint32_t texture_window, int semi, GpuHdTextureImage *image)
{
    return acquire(texpage, clut_x, clut_y, rect, texture_window, semi, image, false);
}

void gpu_hd_textures_release_image(GpuHdTextureImage *image)
{
    if (!image)
        return;
    // The zeroing that follows clears the lease pointer, so releasing the same image twice does
    // nothing the second time.
    lease_free(image->lease);
    *image = GpuHdTextureImage{};
}

void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                                  uint32_t texture_window, int semi)
{
    HdSession *s = g_hdt.session.get();
    // Checked first so that a renderer without replacements does not build a query per draw while
    // nothing is being dumped.
    if (!s || !s->dump_enabled || s->dump_failed)
        return;
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, rect, texture_window, &q))
        return;
    ++s->counters.draw_queries;
    dump_draw(*s, q, semi);
}

} // extern "C"
