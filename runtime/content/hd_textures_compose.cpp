// One RGBA image for a draw that several parts of the second format cover,
// or one part covers only in part: the game's own texels scaled up to the
// replacements' resolution as the base, every decoded part painted over it,
// cached under a signature of everything that decides the pixels.
#include "hd_textures_internal.h"

#include <algorithm>
#include <cmath>

namespace {

// Limit on either side of a composed image. hd_compose answers a larger result with null, and the
// draw then gets no replacement.
constexpr uint32_t kMaxSide = 8192;
constexpr uint64_t kMaxBytes = 67108864; // 64 MiB, per image and for the cache
// make_room evicts down to 255 entries before an insertion, so the new one is at most the 256th.
constexpr size_t kMaxEntries = 256;

// Log2 of the texels in one VRAM word: depth 0 gives 2 (four 4-bit texels), depth 1 gives 1, depth
// 2 gives 0. Depth 3 would give a negative shift; build_query refuses it before a query gets here.
int shift_of(const HdTextureDrawQuery &q)
{
    return 2 - q.depth;
}

// Depth 2 holds colours directly, so its size of 0 skips both the palette read and the palette
// hash in the signature.
int palette_size(uint8_t depth)
{
    return depth == 0 ? 16 : depth == 1 ? 256 : 0;
}

// Widens 5 bits to 8 with rounding, in integers: 31 gives 7920 / 31 = 255, and 16 gives 4095 / 31
// = 132.
uint8_t channel(uint32_t five)
{
    return static_cast<uint8_t>((five * 255 + 15) / 31);
}

void put_native(uint8_t *px, uint16_t colour)
{
    px[0] = channel(colour & 31);
    px[1] = channel((colour >> 5) & 31);
    px[2] = channel((colour >> 10) & 31);
    // Only the all-zero word is transparent; black with the top bit set (0x8000) still gets alpha
    // 128. The three alpha values are the same ones pixel_class yields, so base and painted parts
    // mix in one image.
    px[3] = colour == 0 ? 0 : (colour & 0x8000) ? 128 : 255;
}

// The column c already includes u_min, while the row r is counted from v_min. At depth 0, c = 6
// reads word page_x + 1 and takes bits 8 to 11 as the palette index. Nothing wraps or is
// range-checked here: hd_compose has already refused rectangles that leave VRAM.
uint16_t native_texel(const HdTextureDrawQuery &q, const uint16_t palette[256], int c, int r)
{
    const int k = shift_of(q);
    const uint16_t w = q.vram[static_cast<size_t>(r + q.v_min + q.page_y) * 1024 + q.page_x + (c >> k)];
    if (q.depth == 0)
        return palette[(w >> ((c & 3) * 4)) & 15];
    if (q.depth == 1)
        return palette[(w >> ((c & 1) * 8)) & 255];
    return w;
}

void base_fill(HdComposition &out, const HdTextureDrawQuery &q, const uint16_t palette[256])
{
    const uint64_t tw = q.u_max - q.u_min + 1, th = q.v_max - q.v_min + 1, W = out.width, H = out.height;
    for (uint64_t y = 0; y < H; ++y) {
        // Samples at the centre of the output row, in integers. With th = 4 and H = 8, rows 0 and
        // 1 give 4/16 and 12/16, so texel 0, and row 2 gives 20/16, so texel 1. Since 2y + 1 is
        // below 2H, the result stays below th.
        const int r = static_cast<int>((th * (2 * y + 1)) / (2 * H));
        for (uint64_t x = 0; x < W; ++x) {
            const int c = static_cast<int>((tw * (2 * x + 1)) / (2 * W)) + q.u_min;
            put_native(&out.pixels[(y * W + x) * 4], native_texel(q, palette, c, r));
        }
    }
}

// The alpha class of a replacement pixel: 0 transparent, 128 or 255.
int pixel_class(const uint8_t *p, bool st)
{
    // With the marker set, black is judged by alpha: all four bytes zero is transparent, alpha 1
    // to 242 is class 128, and alpha 243 or more is transparent again. Any other colour at 243 or
    // above is opaque.
    if (st) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
            return 0;
        if (p[3] < 243)
            return 128;
        return (p[0] | p[1] | p[2]) ? 255 : 0;
    }
    return p[3] < 128 ? 0 : 255;
}

// Holds references only; hd_compose builds it for a single paint_part call, during which the match
// and the decoded pixels must stay alive.
struct PartPaint {
    const DuckTextureMatch &part;
    const DuckTexturePixels &image;
    bool linear;
};

// Clamping repeats the edge pixels, so the filter may ask for neighbours one step outside the
// image.
const uint8_t *image_at(const DuckTexturePixels &d, int64_t x, int64_t y)
{
    x = std::clamp<int64_t>(x, 0, d.width - 1);
    y = std::clamp<int64_t>(y, 0, d.height - 1);
    return d.pixels + static_cast<size_t>(y) * d.stride + static_cast<size_t>(x) * 4;
}

// Bilinear blend of the 2x2 pixels around (px, py), leaving out neighbours of another alpha class
// so that the colour of transparent pixels does not bleed into visible edges. Writes the three
// colour bytes only; paint_part has set the alpha.
void filtered_colour(const PartPaint &pp, double px, double py, int cls, const uint8_t *nearest, uint8_t *out)
{
    const bool st = pp.part.key.st_marker != 0;
    // Pixel centres lie at .5: px = 3.5 gives x0 = 3 with ax = 0, pixel 3 alone, while px = 4.0
    // gives x0 = 3 with ax = 0.5, half each of pixels 3 and 4.
    const double fx = px - 0.5, fy = py - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double ax = fx - x0, ay = fy - y0;
    double sum[3] = {0, 0, 0}, weight = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const uint8_t *n = image_at(pp.image, static_cast<int64_t>(x0) + i, static_cast<int64_t>(y0) + j);
            const bool same = st ? pixel_class(n, true) == cls : n[3] >= 128;
            if (!same)
                continue;
            const double w = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
            for (int c = 0; c < 3; ++c)
                sum[c] += w * n[c];
            weight += w;
        }
    // Dividing by the accepted weight makes up for the neighbours left out. The nearest pixel is
    // one of the four and weighs at least a quarter, so the fallback merely keeps the division
    // defined.
    for (int c = 0; c < 3; ++c)
        out[c] = weight > 0 ? static_cast<uint8_t>(std::clamp(std::floor(sum[c] / weight + 0.5), 0.0, 255.0))
                            : nearest[c];
}

void paint_part(HdComposition &out, const HdTextureDrawQuery &q, const PartPaint &pp)
{
    const DuckTextureMatch &p = pp.part;
    const DuckTexturePixels &d = pp.image;
    const double tw = q.u_max - q.u_min + 1, th = q.v_max - q.v_min + 1, W = out.width, H = out.height;
    auto clamp_to = [](double v, double hi) { return static_cast<int64_t>(std::clamp(v, 0.0, hi)); };
    // The bounds are rounded outwards and clamped to the image, since a clip may reach past the
    // draw; the centre tests in the loops then decide exactly. With 1.5 pixels per texel, u_min 0
    // and a clip of texels 3 and 4, the loop runs over pixels 4 to 7. Pixel 4 has U = 3.0 and is
    // painted, pixel 7 has U = 5.0 and is not, so parts sharing an edge never both paint a pixel.
    const int64_t x0 = clamp_to(std::floor((p.clip_x - q.u_min) * W / tw), W);
    const int64_t x1 = clamp_to(std::ceil((p.clip_x - q.u_min + p.clip_w) * W / tw), W);
    const int64_t y0 = clamp_to(std::floor((p.clip_y - q.v_min) * H / th), H);
    const int64_t y1 = clamp_to(std::ceil((p.clip_y + p.clip_h - q.v_min) * H / th), H);
    const bool st = p.key.st_marker != 0;
    for (int64_t y = y0; y < y1; ++y) {
        const double V = q.v_min + (y + 0.5) * th / H;
        if (V < p.clip_y || V >= p.clip_y + p.clip_h)
            continue;
        for (int64_t x = x0; x < x1; ++x) {
            const double U = (x + 0.5) * tw / W + q.u_min;
            if (U < p.clip_x || U >= p.clip_x + p.clip_w)
                continue;
            // The image spans the part's whole width from origin_u, even where the clip shows less
            // of it. An image 128 wide for 32 texels from origin 16 puts U = 20.5 at px = 18.
            const double px = d.width * (U - p.origin_u) / p.width, py = d.height * (V - p.origin_v) / p.height;
            const uint8_t *P = image_at(d, static_cast<int64_t>(std::floor(px)), static_cast<int64_t>(std::floor(py)));
            uint8_t *o = &out.pixels[(static_cast<size_t>(y) * out.width + static_cast<size_t>(x)) * 4];
            const int cls = pixel_class(P, st);
            // A transparent replacement pixel erases the base below it; skipping it would let the
            // game's own texel show through.
            if (cls == 0) {
                std::fill_n(o, 4, uint8_t{0});
                continue;
            }
            // The class replaces the file's alpha: 200 becomes 128 with the marker and 255
            // without.
            o[3] = static_cast<uint8_t>(cls);
            if (pp.linear)
                filtered_colour(pp, px, py, cls, P, o);
            else
                std::copy_n(P, 3, o);
        }
    }
}

// Removes least recently used entries until one of bytes more fits.
void make_room(HdSession &s, uint64_t bytes)
{
    auto &c = s.compositions;
    // Ends at the latest with an empty cache, where any image fits because hd_compose caps one at
    // kMaxBytes. Evicting drops only the cache's reference: a lease still holding the composition
    // keeps its pixels, which are then no longer counted.
    while (!c.empty() && (c.size() > kMaxEntries - 1 || s.composition_bytes + bytes > kMaxBytes)) {
        auto oldest = std::min_element(c.begin(), c.end(),
                                       [](const auto &a, const auto &b) { return a->last_use < b->last_use; });
        s.composition_bytes -= (*oldest)->pixels.size();
        c.erase(oldest);
    }
}

} // namespace

// Also fills palette, which hd_compose must get together with this signature; entries beyond the
// palette's size are zero. Texels and palette enter as hashes of their contents, so changed VRAM
// gives a new signature and the stale composition simply ages out of the cache.
std::vector<uint64_t> hd_composition_signature(const DuckTexturePack *pack, const HdTextureDrawQuery &q,
                                               const DuckTextureMatch *parts, uint64_t count, uint16_t palette[256])
{
    const int k = shift_of(q);
    std::fill_n(palette, 256, uint16_t{0});
    const int n = palette_size(q.depth);
    // Palette columns wrap at 1024 and rows at 512, unlike the texel rectangle.
    for (int i = 0; i < n; ++i)
        palette[i] = q.vram[static_cast<size_t>(q.clut_y & 511) * 1024 + ((q.clut_x + i) & 1023)];
    std::vector<uint64_t> sig;
    sig.reserve(5 + 10 * count);
    sig.push_back(uint64_t{q.depth} << 32 | (q.page_x + uint64_t{q.page_y} * 65536));
    sig.push_back(q.u_min | uint64_t{q.v_min} << 8 | uint64_t{q.u_max} << 16 | uint64_t{q.v_max} << 24);
    // The hash covers whole words, so w counts words: at depth 0, u 3 to 8 touches words 0 to 2,
    // giving 3. A change to a texel that merely shares an edge word therefore also misses the
    // cache.
    const int w = (q.u_max >> k) - (q.u_min >> k) + 1, h = q.v_max - q.v_min + 1;
    sig.push_back(duck_texture_hash_rect(q.vram, q.vram_words, static_cast<uint16_t>(q.page_x + (q.u_min >> k)),
                                         static_cast<uint16_t>(q.page_y + q.v_min), static_cast<uint16_t>(w),
                                         static_cast<uint16_t>(h)));
    sig.push_back(n ? duck_texture_hash_words_le(palette, static_cast<size_t>(n)) : 0);
    sig.push_back(duck_texture_pack_linear_filter(pack) ? 1 : 0);
    // Goes through 32 bits so that a negative origin, such as -1, becomes 0xFFFFFFFF without sign
    // extension.
    auto z = [](int32_t v) { return uint64_t{static_cast<uint32_t>(v)}; };
    for (uint64_t i = 0; i < count; ++i) {
        const DuckTextureMatch &p = parts[i];
        const uint64_t fields[10] = {p.id,       z(p.origin_u), z(p.origin_v), p.width,  p.height,
                                     z(p.clip_x), z(p.clip_y),  p.clip_w,      p.clip_h, p.key.st_marker ? 1u : 0u};
        sig.insert(sig.end(), fields, fields + 10);
    }
    return sig;
}

// The mask is part of the match, so an image built while some parts were undecoded is not returned
// to a caller asking for all of them. A hit renews the entry's age for make_room.
std::shared_ptr<HdComposition> hd_find_composition(HdSession &s, const std::vector<uint64_t> &signature,
                                                   uint64_t mask)
{
    for (const std::shared_ptr<HdComposition> &c : s.compositions)
        if (c->parts_mask == mask && c->signature == signature) {
            ++s.counters.composition_hits;
            c->last_use = ++s.use_clock;
            return c;
        }
    return {};
}

// Takes at most 64 parts, one mask bit each. Null means the rectangle leaves VRAM or the result is
// too large; otherwise the cache and the caller share the composition.
std::shared_ptr<HdComposition> hd_compose(HdSession &s, const HdTextureDrawQuery &q, const DuckTextureMatch *parts,
                                          const HdDecodedParts &decoded, uint64_t count,
                                          std::vector<uint64_t> signature, const uint16_t palette[256])
{
    const int k = shift_of(q);
    // At depth 2, page_x 960 with u_max 255 reaches word 1215 and is refused; at depth 0 the same
    // columns end at word 1023 and pass.
    if ((q.u_max >> k) + q.page_x > 1023 || q.page_y + q.v_max > 511)
        return {};
    const bool linear = duck_texture_pack_linear_filter(s.duck_pack.get()) != 0;
    double sx = 1.0, sy = 1.0;
    uint64_t mask = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const DuckTexturePixels &d = decoded.parts[i];
        // An undecoded part gets no mask bit and does not affect the scale, which is the largest
        // among the decoded parts and at least 1.
        if (!d.pixels || !parts[i].width || !parts[i].height)
            continue;
        mask |= uint64_t{1} << i;
        sx = std::max(sx, static_cast<double>(d.width) / parts[i].width);
        sy = std::max(sy, static_cast<double>(d.height) / parts[i].height);
    }
    // The caller looked only for the complete mask. This second look, with the real one, reuses a
    // partial composition from an earlier draw instead of building it again.
    if (auto hit = hd_find_composition(s, signature, mask))
        return hit;
    const uint32_t tw = q.u_max - q.u_min + 1, th = q.v_max - q.v_min + 1;
    const double Wd = std::ceil(sx * tw), Hd = std::ceil(sy * th);
    // Compared as doubles, before anything is narrowed to 32 bits. 4096 by 4096 is exactly
    // 67108864 bytes and still passes.
    if (Wd > kMaxSide || Hd > kMaxSide || Wd * Hd * 4 > static_cast<double>(kMaxBytes))
        return {};
    const uint32_t W = static_cast<uint32_t>(Wd), H = static_cast<uint32_t>(Hd);
    const uint64_t bytes = uint64_t{W} * H * 4;
    make_room(s, bytes);
    auto c = std::make_shared<HdComposition>();
    ++s.counters.composition_builds;
    s.counters.composition_pixels += uint64_t{W} * H;
    c->signature = std::move(signature);
    c->width = W;
    c->height = H;
    c->parts_mask = mask;
    c->pixels.assign(bytes, 0);
    // The base goes first, so areas without a decoded part show the game's own texels; where parts
    // overlap, the later one wins.
    base_fill(*c, q, palette);
    for (uint64_t i = 0; i < count; ++i)
        if (mask >> i & 1)
            paint_part(*c, q, PartPaint{parts[i], decoded.parts[i], linear});
    // Each build takes a new serial, so an evicted and rebuilt composition gets a new image key.
    // Serial 5 becomes 0x8000000000000005.
    c->id = ++g_hdt.composition_serial | uint64_t{1} << 63;
    c->last_use = ++s.use_clock;
    s.compositions.push_back(c);
    s.composition_bytes += bytes;
    return c;
}
