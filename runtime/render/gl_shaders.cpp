// GLSL sources of the core programs. Pieces that several stages share are
// joined to the stage's own text at compile time.
#include "gl_shaders.h"

#include <array>
#include <cstddef>

namespace {

// The pieces of one source joined into one constant string.
template <std::size_t... N>
constexpr auto join(const char (&...parts)[N])
{
    // Each N counts its literal's terminator, so the sum drops one per part and adds one for the
    // whole. Joining "ab" and "c" gives 3 + 2 - 2 + 1 = 4 characters, the last of them the zero
    // that the empty initialiser provides.
    std::array<char, (N + ...) - sizeof...(N) + 1> text{};
    std::size_t at = 0;
    auto append = [&](const char *part, std::size_t size) {
        // Stops before the part's own terminator. A zero copied into the middle would end the
        // source there for a driver that reads it as a C string.
        for (std::size_t i = 0; i + 1 < size; ++i)
            text[at++] = part[i];
    };
    (append(parts, N), ...);
    // Returned by value, so the pieces need not outlive the call. The results are kept in
    // namespace-scope constants, which is what lets the pointers at the end of the file stay valid
    // for the whole run.
    return text;
}

// Has to be the first piece of every joined source, because GLSL accepts nothing but white space
// and comments before the version directive. Any define or shared piece goes after it.
constexpr char kVersion[] = "#version 330 core\n";

// ---- Shared pieces ----

// Scanlines and gamma of the present and interpolation stages. Scanlines
// fade in between scale 1 and 2 and do nothing at scale 1 and below.
constexpr char kPostEffects[] = R"GLSL(
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
uniform float u_gamma;

vec3 apply_scanlines(vec3 c, float y)
{
    if (u_scanline == 0)
        return c;
    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
    if (gate <= 0.0)
        return c;
    float p = fract(y * u_scanline_lines);
    return c * (1.0 - u_scanline_strength * gate * (1.0 - sin(3.14159265 * p)));
}

vec3 apply_gamma(vec3 c)
{
    if (u_gamma > 0.0 && u_gamma != 1.0)
        return pow(max(c, vec3(0.0)), vec3(1.0 / u_gamma));
    return c;
}
)GLSL";

// Placement of native VRAM positions on the target surface, the widescreen
// stretch, PGXP depth and the far code of large depths.
constexpr char kVramPosition[] = R"GLSL(
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_zbias;

// A positive scale stretches around the centre; a negative one stretches
// only outside the centre window (backdrops).
float stretch_x(float x)
{
    if (u_xscale >= 0.0)
        return (x - u_xcenter) * u_xscale + u_xcenter;
    float s = -u_xscale;
    float h = u_xhalf / s;
    float l = u_xcenter - h;
    float r = u_xcenter + h;
    if (x < l)
        return l + (x - l) * s;
    if (x > r)
        return r + (x - r) * s;
    return x;
}

// Window depth of a GTE screen depth; 0 without one.
float pgxp_depth(float sz)
{
    if (sz <= 0.0)
        return 0.0;
    float b = u_zbias > 0.0 ? 48.0 : 0.0;
    return 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - b, 1.0) + 256.0);
}

// A far code: the float's word holds the mask bit, the perspective-colour
// flag and the dither flag in its low three bits, and depth + 2 above them.
void far_code(float a, out float m, out float cp, out float dither, out float sz)
{
    uint bits = floatBitsToUint(a);
    m = float(bits & 1u);
    cp = float((bits >> 1) & 1u);
    dither = float((bits >> 2) & 1u);
    sz = uintBitsToFloat(bits & ~7u) - 2.0;
}

// Vertices sit so that each target pixel samples the top-left corner of its
// area: integer edges then cover pixels as the console does (left and top
// inclusive). u_shift leaves a 1/64 pixel margin that the fragment stage
// applies to attributes instead (sample_bias).
const float kCornerBias = 1.0 / 64.0;

vec4 place(vec2 pos, float zn, float w)
{
    float shift = u_shift + kCornerBias;
    vec2 clip = vec2((stretch_x(pos.x) + shift + u_xoff) / u_xhalf - 1.0, (pos.y + shift) / 256.0 - 1.0);
    return vec4(clip * w, (zn * 2.0 - 1.0) * w, w);
}
)GLSL";

// The colour basis and the console's 4 x 4 dither.
constexpr char kVramColour[] = R"GLSL(
uniform int u_dither;
uniform int u_accurate;

const float kDitherMatrix[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                          -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);

vec3 to_basis(vec3 k)
{
    return u_accurate != 0 ? k * (8.0 / 255.0) : k / 31.0;
}

// An attribute moved from the pixel's corner 1/64 native pixel right and
// down, where the console's stepping lands, so that texel lookups floor to
// the console's texel.
vec2 sample_bias(vec2 a, vec2 native_pos)
{
    vec2 step = vec2(dFdx(native_pos.x), dFdy(native_pos.y));
    vec2 f = vec2(step.x != 0.0 ? (1.0 / 64.0) / step.x : 0.0, step.y != 0.0 ? (1.0 / 64.0) / step.y : 0.0);
    return a + dFdx(a) * f.x + dFdy(a) * f.y;
}

// 5-bit channel values of a colour in the basis; exact values stay whole.
vec3 from_basis(vec3 c)
{
    vec3 k = u_accurate != 0 ? c * (255.0 / 8.0) : c * 31.0;
    return floor(k * 64.0 + 0.5) / 64.0;
}

// The matrix entry of a pixel: mode 2 dithers by output pixel, mode 1 by
// native VRAM pixel.
float dither_offset(vec2 native_pos)
{
    ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(native_pos + 1.0 / 64.0))) & 3;
    return kDitherMatrix[p.y * 4 + p.x];
}

// 8-bit channels with a dither offset, clamped and cut to 5 bits, as the
// console writes a pixel.
vec3 cut_colour(vec3 c8, float offset)
{
    return to_basis(floor(clamp(c8 + offset, 0.0, 255.0) / 8.0));
}

// A quarter of a colour in the basis, truncated per 5-bit channel.
vec3 quarter(vec3 c)
{
    return to_basis(floor(from_basis(c) / 4.0));
}
)GLSL";

// Corner i of the full-screen triangle: ((i << 1) & 2, i & 2).
constexpr char kCorner[] = "vec2 corner() { return vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)); }\n";

// ---- Present and interpolation ----

constexpr auto kPresentVsText = join(kVersion, kCorner, R"GLSL(
uniform vec4 u_uv_rect;
out vec2 v_uv;

void main()
{
    vec2 p = corner();
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL");

// Order matters: sample, widen, smooth the chroma, then scanlines and gamma. Widening turns 5-bit
// 16, stored as 128, into 128 + 4 = 132, and 31, stored as 248, into 255. Sharp bilinear at scale
// 4 has a band of 0.375, so a sample leaves the texel centre only in the outer eighth beside a
// border; at scale 1 the band is 0 and it is plain bilinear. The area filter at scale 0.25 covers
// 4 texels with 2 x 2 taps. Taking min and max of the rectangle's corners keeps the clamps valid
// when the rectangle is flipped.
constexpr auto kPresentFsText = join(kVersion, kPostEffects, R"GLSL(
in vec2 v_uv;
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform float u_sharp_scale;
uniform int u_sharp;
uniform int u_chroma;
uniform int u_widen;
out vec4 frag;

vec2 clamp_rect(vec2 uv)
{
    return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));
}

// The rectangle's outer edges meet the viewport's, so the outermost output
// pixels sample less than half a texel from the edge; held half a texel
// inside, a filtered sample never takes in the texels beside the picture.
vec2 inside_rect(vec2 uv)
{
    vec2 half_texel = 0.5 / vec2(textureSize(u_tex, 0));
    vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw) + half_texel;
    vec2 hi = max(u_uv_rect.xy, u_uv_rect.zw) - half_texel;
    return clamp(uv, lo, max(lo, hi));
}

// Catmull-Rom in nine bilinear taps.
vec4 bicubic(vec2 uv)
{
    vec2 sp = uv * u_tex_size;
    vec2 t1 = floor(sp - 0.5) + 0.5;
    vec2 f = sp - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p[3] = vec2[3]((t1 - 1.0) / u_tex_size, (t1 + w2 / w12) / u_tex_size, (t1 + 2.0) / u_tex_size);
    vec2 w[3] = vec2[3](w0, w12, w3);
    vec4 c = vec4(0.0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            c += texture(u_tex, vec2(p[i].x, p[j].y)) * w[i].x * w[j].y;
    return c;
}

// The plain mean over the output pixel's footprint in the source.
vec4 area(vec2 uv)
{
    float fp = 1.0 / max(u_sharp_scale, 1e-6);
    int n = clamp(int(ceil(fp / 2.0)), 1, 8);
    float step = fp / float(n);
    vec2 start = uv * u_tex_size - fp / 2.0 + step / 2.0;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            sum += texture(u_tex, clamp_rect((start + vec2(i, j) * step) / u_tex_size));
    return sum / float(n * n);
}

// Bilinear only within the band between source texels.
vec4 sharp_bilinear(vec2 uv)
{
    float scale = max(u_sharp_scale, 1.0);
    vec2 t = uv * u_tex_size;
    vec2 tf = floor(t);
    vec2 cd = fract(t) - 0.5;
    float band = 0.5 - 0.5 / scale;
    vec2 sp = tf + (cd - clamp(cd, -band, band)) * scale + 0.5;
    return texture(u_tex, clamp_rect(sp / u_tex_size));
}

// Full-range BT.601.
vec3 rgb_to_ycc(vec3 c)
{
    return vec3(dot(c, vec3(0.299, 0.587, 0.114)), dot(c, vec3(-0.168736, -0.331264, 0.5)),
                dot(c, vec3(0.5, -0.418688, -0.081312)));
}

vec3 ycc_to_rgb(vec3 y)
{
    return clamp(vec3(y.x + 1.402 * y.z, y.x - 0.344136 * y.y - 0.714136 * y.z, y.x + 1.772 * y.y), 0.0, 1.0);
}

// Keeps the luma, replaces the chroma by a 3 x 3 tent of the neighbouring
// texel centres.
vec3 smooth_chroma(vec3 c, vec2 uv)
{
    vec2 centre = floor(uv * u_tex_size) + 0.5;
    vec2 chroma = vec2(0.0);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            float w = float((2 - abs(i)) * (2 - abs(j)));
            vec3 s = texture(u_tex, clamp_rect((centre + vec2(i, j)) / u_tex_size)).rgb;
            chroma += w * rgb_to_ycc(s).yz;
        }
    return ycc_to_rgb(vec3(rgb_to_ycc(c).x, chroma / 16.0));
}

void main()
{
    vec4 c;
    if (u_sharp == 2)
        c = bicubic(v_uv);
    else if (u_sharp == 3)
        c = area(v_uv);
    else if (u_sharp == 1)
        c = sharp_bilinear(v_uv);
    else
        c = texture(u_tex, inside_rect(v_uv));
    vec3 rgb = c.rgb;
    // VRAM surfaces hold 5-bit channels as k * 8 / 255; the display widens
    // them to the full range as (k << 3) | (k >> 2).
    if (u_widen != 0) {
        vec3 v = floor(rgb * 255.0 + 0.5);
        rgb = (v + floor(v / 32.0)) / 255.0;
    }
    if (u_chroma != 0)
        rgb = smooth_chroma(rgb, v_uv);
    frag = vec4(apply_gamma(apply_scanlines(rgb, v_uv.y)), c.a);
}
)GLSL");

// An alpha of 0 shows u_prev and 1 shows u_curr. Both captures are widened before they are
// compared and mixed, because the widening expects stored multiples of 8 and a blend no longer
// holds them. In blend mode 1 a change up to 0.08 keeps the plain mix and one from 0.20 up takes a
// single frame, with u_alpha 0.5 already choosing the current one. Between them the two are
// weighted: a change of 0.14 at u_alpha 0.25 gives half of each, an alpha of 0.125.
constexpr auto kInterpFsText = join(kVersion, kPostEffects, R"GLSL(
in vec2 v_uv;
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
uniform int u_widen;
out vec4 frag;

// Captures of VRAM surfaces hold 5-bit channels as k * 8 / 255, widened as
// the present widens them.
vec4 widened(vec4 c)
{
    if (u_widen == 0)
        return c;
    vec3 v = floor(c.rgb * 255.0 + 0.5);
    return vec4((v + floor(v / 32.0)) / 255.0, c.a);
}

void main()
{
    vec4 prev = widened(texture(u_prev, v_uv));
    vec4 curr = widened(texture(u_curr, v_uv));
    float alpha = u_alpha;
    if (u_blend_mode == 1) {
        // Strongly changed pixels snap to the nearer frame instead of ghosting.
        vec3 d = abs(curr.rgb - prev.rgb);
        float change = max(d.r, max(d.g, d.b));
        alpha = mix(step(0.5, u_alpha), u_alpha, 1.0 - smoothstep(0.08, 0.20, change));
    }
    vec4 c = mix(prev, curr, alpha);
    frag = vec4(apply_gamma(apply_scanlines(c.rgb, v_uv.y)), c.a);
}
)GLSL");

// ---- Untextured primitives ----

constexpr auto kGeoVsText = join(kVersion, kVramPosition, R"GLSL(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
noperspective out vec3 v_col_affine;
smooth out vec3 v_col_persp;
flat out float v_cp;
flat out float v_mask;
flat out float v_dither;
noperspective out float v_3d;
noperspective out vec2 v_native;

void main()
{
    // Alpha: m + 2 * (sz + 65536 cp + 131072 dither), a far code below -1.5,
    // or a depth-clear vertex on the far plane in between.
    float a = a_col.a;
    float m = 0.0, cp = 0.0, dither = 0.0, sz = 0.0, zn = 1.0;
    if (a >= 0.0) {
        float code = floor(a / 2.0);
        m = a - 2.0 * code;
        if (code >= 131072.0) {
            dither = 1.0;
            code -= 131072.0;
        }
        if (code >= 65536.0) {
            cp = 1.0;
            code -= 65536.0;
        }
        sz = code;
        zn = pgxp_depth(sz);
    } else if (a < -1.5) {
        far_code(-a, m, cp, dither, sz);
        zn = pgxp_depth(sz);
    }
    float w = (cp > 0.5 && sz > 0.0) ? sz / 1024.0 : 1.0;
    gl_Position = place(a_pos, zn, w);
    v_col_affine = a_col.rgb;
    v_col_persp = a_col.rgb;
    v_cp = cp;
    v_mask = m;
    v_dither = dither;
    v_3d = sz > 0.0 ? 1.0 : 0.0;
    v_native = a_pos;
}
)GLSL");

// Colours return to 8-bit values before dithering. The added 1/8192 keeps a channel that
// interpolates to a hair below a whole number from losing a step in floor. With a channel of 103,
// a dither offset of 3 gives 106 and 5-bit 13, while -4 gives 99 and 12. The quarter of mode 3 is
// taken after this cut, so 13 becomes 3 rather than 3.25. Output alpha carries the mask bit, which
// the blit, pack and stencil stages read back with a threshold of one half.
constexpr auto kGeoFsText = join(kVersion, kVramColour, R"GLSL(
noperspective in vec3 v_col_affine;
smooth in vec3 v_col_persp;
flat in float v_cp;
flat in float v_mask;
flat in float v_dither;
noperspective in float v_3d;
noperspective in vec2 v_native;
uniform int u_bcls;
uniform int u_semimode;
out vec4 frag;

void main()
{
    // The bloom source clear pass writes 0; the mark pass has a program of
    // its own, so this stage never discards and depth-tested colour passes
    // can reject hidden fragments before shading them.
    if (u_bcls != 0) {
        frag = vec4(0.0);
        return;
    }
    vec3 c8 = floor((v_cp > 0.5 ? v_col_persp : v_col_affine) * 255.0 + 1.0 / 8192.0);
    float offset = (u_dither != 0 && v_dither > 0.5) ? dither_offset(v_native) : 0.0;
    vec3 c = cut_colour(c8, offset);
    // Mode 3 adds a quarter of the colour, truncated before the blend.
    if (u_semimode == 3)
        c = quarter(c);
    frag = vec4(c, v_mask >= 0.5 ? 1.0 : 0.0);
}
)GLSL");

// ---- Textured primitives ----

constexpr auto kTexVsText = join(kVersion, kVramPosition, R"GLSL(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_tpage;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
layout(location = 10) in float a_twin;
layout(location = 11) in vec4 a_hd_source;
layout(location = 12) in float a_hd_mode;
layout(location = 13) in float a_filter;
noperspective out vec2 v_uv_affine;
smooth out vec2 v_uv_persp;
flat out int v_persp;
noperspective out vec3 v_col_affine;
smooth out vec3 v_col_persp;
flat out int v_cp;
flat out ivec2 v_tpage;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out ivec4 v_limits;
flat out int v_semi;
flat out int v_twin;
flat out vec4 v_hd_source;
flat out int v_hd_mode;
flat out int v_filter;
noperspective out float v_3d;
noperspective out vec2 v_native;

int as_int(float v)
{
    return int(floor(v + 0.5));
}

ivec2 as_int(vec2 v)
{
    return ivec2(floor(v + 0.5));
}

void main()
{
    // Alpha: 1 normally, -(sz + 65536 cp) for a PGXP depth, a far code above 1.5.
    float a = a_col.a;
    float cp = 0.0, sz = 0.0;
    if (a < 0.0) {
        sz = -a;
        if (sz >= 65536.0) {
            cp = 1.0;
            sz -= 65536.0;
        }
    } else if (a > 1.5) {
        float m, dither;
        far_code(a, m, cp, dither, sz);
    }
    // A perspective weight q makes w = 1 / q; without one, perspective-correct
    // colour interpolates over the depth.
    float w = 1.0;
    if (a_q > 0.0)
        w = 1.0 / a_q;
    else if (cp > 0.5 && sz > 0.0)
        w = sz / 1024.0;
    gl_Position = place(a_pos, pgxp_depth(sz), w);
    v_uv_affine = a_uv;
    v_uv_persp = a_uv;
    v_persp = a_q > 0.0 ? 1 : 0;
    v_col_affine = a_col.rgb;
    v_col_persp = a_col.rgb;
    v_cp = cp > 0.5 ? 1 : 0;
    v_tpage = as_int(a_tpage);
    v_clut = as_int(a_clut);
    v_depth = as_int(a_depth);
    v_raw = as_int(a_raw);
    v_limits = ivec4(as_int(a_limits.xy), as_int(a_limits.zw));
    v_semi = as_int(a_semi);
    v_twin = as_int(a_twin);
    v_hd_source = a_hd_source;
    v_hd_mode = as_int(a_hd_mode);
    v_filter = as_int(a_filter);
    v_3d = sz > 0.0 ? 1.0 : 0.0;
    v_native = a_pos;
}
)GLSL");

// Has no version line and calls to_basis, from_basis, quarter, sample_bias and dither_offset, so
// it has to follow kVersion and kVramColour in a join. A texel word of 0 is transparent, while a
// black texel with its mask bit set is drawn. At 4 bits, page column 5 reads word 1 and shifts by
// 4. v_twin packs four 5-bit fields, the masks below the offsets, in units of 8 texels. In main
// the derivatives are taken before any branch or discard, since GLSL leaves them undefined in
// non-uniform control flow, and passed down.
constexpr char kTexFsBody[] = R"GLSL(
noperspective in vec2 v_uv_affine;
smooth in vec2 v_uv_persp;
flat in int v_persp;
noperspective in vec3 v_col_affine;
smooth in vec3 v_col_persp;
flat in int v_cp;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in ivec4 v_limits;
flat in int v_semi;
flat in int v_twin;
flat in vec4 v_hd_source;
flat in int v_hd_mode;
flat in int v_filter;
noperspective in float v_3d;
noperspective in vec2 v_native;
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_aniso;
uniform int u_bcls;
uniform float u_shift;
out vec4 frag;
out vec4 blend_factor;

// ---- Texels ----

// A 16-bit word of a VRAM-shaped texture; 0 outside the bound texture.
uint vram_word(usampler2D t, ivec2 p)
{
    p &= ivec2(1023, 511);
    ivec2 size = textureSize(t, 0);
    if (p.x >= size.x || p.y >= size.y)
        return 0u;
    return texelFetch(t, p, 0).r;
}

bool has_window()
{
    return (v_twin & 0x3FF) != 0;
}

// Texel coordinates wrapped to the page, then put through the texture
// window, or clamped to the primitive's limits without one.
ivec2 window_or_clamp(ivec2 t)
{
    t &= 255;
    if (has_window()) {
        ivec2 mask = ivec2(v_twin & 31, (v_twin >> 5) & 31) * 8;
        ivec2 offset = ivec2((v_twin >> 10) & 31, (v_twin >> 15) & 31) * 8;
        return (t & ~mask) | (offset & mask);
    }
    return clamp(t, v_limits.xy, v_limits.zw);
}

// The 15-bit texel at page coordinates t, through the palette at 4 and
// 8 bits.
uint texel_at(ivec2 t)
{
    if (v_depth == 0) {
        uint w = vram_word(u_vram, v_tpage + ivec2(t.x >> 2, t.y));
        int index = int((w >> uint((t.x & 3) * 4)) & 15u);
        return vram_word(u_palette, v_clut + ivec2(index, 0));
    }
    if (v_depth == 1) {
        uint w = vram_word(u_vram, v_tpage + ivec2(t.x >> 1, t.y));
        int index = int((w >> uint((t.x & 1) * 8)) & 255u);
        return vram_word(u_palette, v_clut + ivec2(index, 0));
    }
    return vram_word(u_vram, v_tpage + t);
}

uint fetch(vec2 p)
{
    return texel_at(window_or_clamp(ivec2(floor(p))));
}

vec3 word_rgb(uint w)
{
    return to_basis(vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)));
}

float word_mask(uint w)
{
    return float(w >> 15);
}

// ---- Filters ----

// One bilinear tap over texel centres that counts only non-zero texels (and
// with only_mask >= 0 only those whose mask bit equals it); sum.a collects
// the weights.
void bilinear_tap(vec2 p, float only_mask, inout vec4 sum, inout float mask_sum)
{
    vec2 q = p - 0.5;
    vec2 f = fract(q);
    vec2 first = floor(q) + 0.5;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            uint w = fetch(first + vec2(i, j));
            if (w == 0u || (only_mask >= 0.0 && word_mask(w) != only_mask))
                continue;
            float weight = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y);
            sum += vec4(word_rgb(w) * weight, weight);
            mask_sum += word_mask(w) * weight;
        }
}

// Colour distance in YUV, with a large step between a transparent and an
// opaque texel.
float colour_distance(uint a, uint b)
{
    vec3 d = word_rgb(a) - word_rgb(b);
    float y = dot(d, vec3(0.299, 0.587, 0.114));
    float u = dot(d, vec3(-0.169, -0.331, 0.5));
    float v = dot(d, vec3(0.5, -0.419, -0.081));
    return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + ((a == 0u) != (b == 0u) ? 64.0 : 0.0);
}

// An xBR-style 2x blend of the nearest texel t00 with one neighbour, only
// at magnifications of 2 and more.
void edge_directed(vec2 uv, vec2 dx, vec2 dy, uint t00, inout vec3 rgb)
{
    vec2 footprint = abs(dx) + abs(dy);
    if (footprint.x >= 0.5 || footprint.y >= 0.5)
        return;
    vec2 cd = fract(uv) - 0.5;
    vec2 towards = vec2(cd.x < 0.0 ? -1.0 : 1.0, cd.y < 0.0 ? -1.0 : 1.0);
    vec2 centre = floor(uv) + 0.5;
#define T(x, y) fetch(centre + vec2(x, y) * towards)
    uint t10 = T(1.0, 0.0);
    uint t01 = T(0.0, 1.0);
    if (t00 == t10 || t00 == t01)
        return;
    uint t11 = T(1.0, 1.0);
    float along = colour_distance(t00, T(1.0, -1.0)) + colour_distance(t00, T(-1.0, 1.0)) +
                  colour_distance(t11, T(0.0, 2.0)) + colour_distance(t11, T(2.0, 0.0)) +
                  4.0 * colour_distance(t01, t10);
    float across = colour_distance(t01, T(-1.0, 0.0)) + colour_distance(t01, T(1.0, 2.0)) +
                   colour_distance(t10, T(2.0, 1.0)) + colour_distance(t10, T(0.0, -1.0)) +
                   4.0 * colour_distance(t00, t11);
#undef T
    if (along >= across)
        return;
    uint partner = colour_distance(t00, t10) <= colour_distance(t00, t01) ? t10 : t01;
    if (partner == 0u)
        return;
    vec2 l = 0.5 + abs(cd);
    float k = clamp((l.x + l.y - 1.5) / max(footprint.x + footprint.y, 0.001) + 0.5, 0.0, 1.0);
    rgb = mix(rgb, word_rgb(partner), k);
}

// Native sampling by filter mode: 0 nearest, 1 bilinear, 2 stable, 3
// edge-directed. False when the fragment is transparent.
bool sample_native(int mode, vec2 uv, vec2 dx, vec2 dy, out vec3 rgb, out float mask)
{
    vec2 p = (mode == 1 || mode == 2) ? uv + u_shift : uv;
    uint base = fetch(p);
    rgb = word_rgb(base);
    mask = word_mask(base);
    if (base == 0u)
        return false;
    vec4 sum = vec4(0.0);
    float mask_sum = 0.0;
    if (mode == 1) {
        bilinear_tap(p, -1.0, sum, mask_sum);
        if (sum.a > 0.0) {
            rgb = sum.rgb / sum.a;
            mask = mask_sum / sum.a >= 0.5 ? 1.0 : 0.0;
        }
    } else if (mode == 2) {
        vec2 fx = length(dx) > 8.0 ? dx * (8.0 / length(dx)) : dx;
        vec2 fy = length(dy) > 8.0 ? dy * (8.0 / length(dy)) : dy;
        int nx = clamp(int(ceil(length(fx))), 1, 4);
        int ny = clamp(int(ceil(length(fy))), 1, 4);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                vec2 o = fx * ((float(i) + 0.5) / float(nx) - 0.5) + fy * ((float(j) + 0.5) / float(ny) - 0.5);
                bilinear_tap(p + o, mask, sum, mask_sum);
            }
        if (sum.a > 0.0)
            rgb = sum.rgb / sum.a;
    } else if (mode == 3) {
        edge_directed(uv, dx, dy, base, rgb);
    }
    return true;
}

// Averages opaque texels with the base's mask bit over the footprint, up to
// u_aniso probes along its major axis and 64 taps in all.
void level_of_detail(vec2 uv, vec2 dx, vec2 dy, float base_mask, inout vec3 rgb)
{
    float lx = length(dx), ly = length(dy);
    float major = max(lx, ly);
    float minor = max(min(lx, ly), 1.0);
    if (major <= 1.0)
        return;
    vec2 axis = lx >= ly ? dx : dy;
    int n = clamp(int(ceil(major / minor)), 1, max(u_aniso, 1));
    float box = max(minor, major / float(n));
    int k = clamp(int(ceil(box)), 1, 8);
    while (k > 1 && n * k * k > 64)
        --k;
    vec3 sum = vec3(0.0);
    float count = 0.0;
    for (int i = 0; i < n; ++i) {
        vec2 probe = uv + axis * ((float(i) + 0.5) / float(n) - 0.5);
        for (int b = 0; b < k; ++b)
            for (int a = 0; a < k; ++a) {
                uint w = fetch(probe + ((vec2(a, b) + 0.5) / float(k) - 0.5) * box);
                if (w != 0u && word_mask(w) == base_mask) {
                    sum += word_rgb(w);
                    count += 1.0;
                }
            }
    }
    if (count > 0.0)
        rgb = sum / count;
}

// ---- Replacement images ----

vec4 hd_point(vec2 img, vec2 size)
{
    return texelFetch(u_hd_texture, clamp(ivec2(floor(img * size)), ivec2(0), ivec2(size) - 1), 0);
}

// Indexed replacement: red is a CLUT index resolved through the draw's
// live palette over n x n nearest taps of the footprint.
bool hd_indexed(vec2 img, vec2 size, vec2 dx, vec2 dy, vec2 extent, out vec3 rgb, out float mask)
{
    rgb = vec3(0.0);
    mask = 0.0;
    vec2 fp = (abs(dx) + abs(dy)) / extent * size;
    int n = clamp(int(ceil(max(fp.x, fp.y))), 1, 4);
    vec2 at = img * size;
    vec3 sum = vec3(0.0);
    int opaque = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            vec2 s = at + ((vec2(i, j) + 0.5) / float(n) - 0.5) * fp;
            vec4 tap = texelFetch(u_hd_texture, clamp(ivec2(floor(s)), ivec2(0), ivec2(size) - 1), 0);
            if (tap.a < 0.5)
                continue;
            uint w = vram_word(u_palette, v_clut + ivec2(int(tap.r * 255.0 + 0.5), 0));
            if (w == 0u)
                continue;
            if (opaque == 0)
                mask = word_mask(w);
            sum += word_rgb(w);
            ++opaque;
        }
    if (opaque * 2 < n * n)
        return false;
    rgb = sum / float(opaque);
    return true;
}

// The replacement texel for the native texel position; false when the
// fragment is transparent. Modes: 1 native transparency and mask, 2 cut-out,
// 3 mask below alpha 243/255, 4 mask when translucent, 5 indexed.
bool sample_hd(vec2 uv, vec2 dx, vec2 dy, out vec3 rgb, out float mask)
{
    rgb = vec3(0.0);
    mask = 0.0;
    ivec2 t = ivec2(floor(uv)) & 255;
    vec2 f = fract(uv);
    ivec2 p = window_or_clamp(t);
    if (!has_window()) {
        f = mix(f, vec2(0.0), lessThan(t, v_limits.xy));
        f = mix(f, vec2(0.999), greaterThan(t, v_limits.zw));
    }
    vec2 extent = max(v_hd_source.zw, vec2(1.0));
    vec2 img = (vec2(p) + f - v_hd_source.xy) / extent;
    vec2 size = vec2(textureSize(u_hd_texture, 0));
    if (v_hd_mode == 5)
        return hd_indexed(img, size, dx, dy, extent, rgb, mask);
    vec4 c;
    bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(256.0)));
    if ((v_filter & 15) != 0 && !has_window() && inside) {
        vec2 q = clamp(uv, vec2(v_limits.xy) + 0.5, vec2(v_limits.zw) + 0.5);
        c = textureGrad(u_hd_texture, (q - v_hd_source.xy) / extent, dx / extent, dy / extent);
    } else {
        c = hd_point(img, size);
    }
    rgb = c.rgb;
    // Alpha thresholds are compared on the 8-bit value: the driver's
    // conversion of a stored byte need not equal the constant's quotient.
    float alpha8 = floor(c.a * 255.0 + 0.5);
    if (v_hd_mode == 1) {
        uint native_texel = texel_at(p);
        mask = word_mask(native_texel);
        return c.a > 0.0 && native_texel != 0u;
    }
    if (v_hd_mode == 2)
        return alpha8 >= 128.0;
    if (v_hd_mode == 3) {
        mask = alpha8 <= 242.0 ? 1.0 : 0.0;
        return c != vec4(0.0) && !(c.rgb == vec3(0.0) && c.a >= 1.0);
    }
    mask = c.a < 1.0 ? 1.0 : 0.0;
    return c.a > 0.0;
}

// ---- Fragment ----

void main()
{
    // Coordinates on the console's planes are floored as they are (half a
    // plane step up against rounding); others move to the console's
    // sampling point.
    vec2 uv_in = v_persp != 0 ? v_uv_persp : v_uv_affine;
    vec2 biased = sample_bias(uv_in, v_native);
    vec2 uv = (v_filter & 32) != 0 ? uv_in + 1.0 / 8192.0 : biased;
    vec2 dx = dFdx(uv);
    vec2 dy = dFdy(uv);
    vec3 rgb;
    float mask;
#ifdef VRAM_NEAREST_ONLY
    uint base = fetch(uv);
    if (base == 0u)
        discard;
    rgb = word_rgb(base);
    mask = word_mask(base);
#else
    if (v_hd_mode != 0) {
        if (!sample_hd(uv, dx, dy, rgb, mask))
            discard;
    } else {
        if (!sample_native(v_filter & 15, uv, dx, dy, rgb, mask))
            discard;
        if ((v_filter & 16) != 0)
            level_of_detail(uv, dx, dy, mask, rgb);
    }
#endif
    // v_semi: 0 opaque, else the blend mode + 1.
    int semi = v_semi & 7;
    bool semi_texel = semi != 0 && mask >= 0.5;
    if (u_bcls != 0) {
        // 1 marks PGXP 3D and additive texels; 2 keeps what semi-transparent
        // texels would show through.
        bool additive = semi_texel && (semi == 2 || semi == 4);
        if ((u_bcls == 1 && !(v_3d > 0.999 || additive)) || (u_bcls == 2 && semi_texel))
            discard;
        frag = vec4(0.0);
        blend_factor = vec4(0.0);
        return;
    }
    if ((u_semipass == 1 && mask >= 0.5) || (u_semipass == 2 && mask < 0.5))
        discard;
    // Modulation in 8 bits per channel: (texel * colour) >> 4, dithered,
    // then cut to 5 bits; 128 leaves the texel as it is.
    if (v_raw == 0) {
        vec3 c8 = floor((v_cp != 0 ? v_col_persp : v_col_affine) * 255.0 + 1.0 / 8192.0);
        vec3 m8 = floor(from_basis(rgb) * c8 / 16.0 + 0.001);
        float offset = (u_dither != 0 && (v_semi & 8) != 0) ? dither_offset(v_native) : 0.0;
        rgb = cut_colour(m8, offset);
    }
    // One dual-source pass: the destination keeps factor times itself.
    float factor = 0.0;
    if (u_semimode == 4 && semi_texel) {
        factor = semi == 1 ? 0.5 : 1.0;
        if (semi == 1)
            rgb *= 0.5;
        else if (semi == 4)
            rgb = quarter(rgb);
    }
    // Mode 3 drawn in its own pass adds a quarter, truncated before the blend.
    if (u_semimode == 3 && u_semipass == 2)
        rgb = quarter(rgb);
    frag = vec4(rgb, (mask >= 0.5 || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(factor);
}
)GLSL";

// Filters weigh opaque texels alone and divide by the weight collected: with one of four equal
// neighbours transparent, the sum is divided by 0.75, so no dark fringe appears. The nearest texel
// decides transparency first, so filtering does not grow the shape. Level of detail limits its
// cost: 16 probes with k = 3 would need 144 taps, so k drops to 2 and uses 64. Low bits of
// v_filter choose the filter, 16 adds level of detail and 32 marks coordinates on the console's
// planes. Modulating 31 by 128 gives 248, which is cut back to 31.
constexpr auto kTexFsText = join(kVersion, kVramColour, kTexFsBody);

// The same program for batches that sample nearest VRAM texels only: the
// filters and replacement images are compiled out, which matters where the
// driver steps through every branch (software rasterizers).
constexpr char kNearestOnly[] = "#define VRAM_NEAREST_ONLY 1\n";
// The define stands after the version line, as GLSL demands, and before the body that tests it.
// This variant ignores v_hd_mode and every v_filter bit except 32, so a batch that needs a filter,
// level of detail or a replacement image would be drawn with plain texels. Semi-transparency,
// modulation, dithering and the bloom classes are shared with the full program and have to give
// the same result. A uniform used only by the removed code may have no location here.
constexpr auto kTexFsNearestText = join(kVersion, kNearestOnly, kVramColour, kTexFsBody);

// ---- Blits, pack and stencil ----

constexpr auto kBlitVsText = join(kVersion, R"GLSL(
layout(location = 0) in vec2 a_pos;
uniform float u_shift;

void main()
{
    gl_Position = vec4((a_pos + u_shift) / vec2(512.0, 256.0) - 1.0, 0.0, 1.0);
}
)GLSL");

// The same mapping as kBlitVsText, but with the horizontal origin and half-width taken from
// uniforms, for targets that are not 1024 native pixels wide. With u_xoff 0 and u_xhalf 512 the
// two agree. With u_xoff -100 and u_xhalf 200, native column 300 lands at the centre, clip 0, when
// the shift is 0. Height stays the 512 lines of VRAM. Unlike place(), it applies no stretch and no
// corner bias. A u_xhalf of 0 would divide by zero.
constexpr auto kBlitHiVsText = join(kVersion, R"GLSL(
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;

void main()
{
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)GLSL");

// The source texel follows from the fragment's own position, so the viewport and the drawn
// rectangle decide what is copied. With u_src_div 4, fragments 8 to 11 all read texel 2 plus the
// offset; the max keeps an unset divisor of 0 from dividing by zero. Pass 1 keeps texels with the
// mask bit clear and pass 2 those with it set, so the two passes together cover each texel once.
// That test reads the source's alpha; u_maskset affects only the alpha written.
constexpr auto kBlitFsText = join(kVersion, R"GLSL(
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;

void main()
{
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) / max(u_src_div, 1) + u_src_off, 0);
    if ((u_stp_pass == 1 && c.a >= 0.5) || (u_stp_pass == 2 && c.a < 0.5))
        discard;
    frag = vec4(c.rgb, (c.a >= 0.5 || u_maskset != 0) ? 1.0 : 0.0);
}
)GLSL");

// One triangle that covers the whole viewport, built from the vertex number without any
// attributes, so the draw needs exactly three vertices. It has no outputs, which suits fragment
// stages that work from gl_FragCoord alone. The viewport therefore sets the area processed.
constexpr auto kFullscreenVsText = join(kVersion, kCorner, R"GLSL(
void main()
{
    gl_Position = vec4(corner() * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL");

// Both colour bases pack to the same word. For 5-bit 16 the accurate basis stores 128 and the
// other about 132, and both shift down to 16; 31 is stored as 248 or 255 and gives 31. White with
// the mask bit packs to 0xFFFF, black without it to 0, the transparent word. The output is an
// unsigned integer, so the target needs an unsigned integer format, and u_scale has to equal the
// scale of the surface bound as u_hr.
constexpr auto kPackFsText = join(kVersion, R"GLSL(
uniform sampler2D u_hr;
uniform int u_scale;
out uint o_pix;

void main()
{
    // The top-left internal pixel of the block stands for the VRAM pixel.
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 k = uvec3(floor(c.rgb * 255.0 + 0.5)) >> 3u;
    o_pix = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)GLSL");

// The empty body leaves depth to the rasterizer. No colour is written, so the colour result is
// undefined and colour writes have to be masked off during such a draw. Without a discard or a
// depth output, the driver can test depth early.
constexpr auto kDepthOnlyFsText = join(kVersion, R"GLSL(
void main()
{
}
)GLSL");

// The bloom source mark pass of untextured batches: only fragments of PGXP
// 3D primitives, or of any batch that blends additively, reach the stencil.
constexpr auto kGeoMarkFsText = join(kVersion, R"GLSL(
noperspective in float v_3d;
uniform int u_badd;
out vec4 frag;

void main()
{
    if (v_3d <= 0.999 && u_badd == 0)
        discard;
    frag = vec4(0.0);
}
)GLSL");

// A discarded fragment leaves the stencil buffer untouched, so only pixels whose mask bit is set
// in u_src reach the stencil operation. The colour value is a filler; the draw's effect comes from
// the GL stencil state. u_off is subtracted because it is where the source's origin sits on the
// target: with an offset of 100, fragment 130 reads texel 30. The drawn area has to stay within
// the source, as texelFetch outside it is undefined.
constexpr auto kStencilFsText = join(kVersion, R"GLSL(
uniform sampler2D u_src;
uniform ivec2 u_off;
out vec4 frag;

void main()
{
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5)
        discard;
    frag = vec4(0.0);
}
)GLSL");

// ---- Native-wide feedback and scale steps ----

constexpr auto kWideFeedbackVsText = join(kVersion, R"GLSL(
uniform vec4 u_rect;
uniform vec2 u_size;

void main()
{
    vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(mix(u_rect.xy, u_rect.zw, c) / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL");

// The fragment position goes to native pixels, is moved by u_src_delta and then scaled to the
// source, so the two surfaces may differ in scale. At a target scale of 4, fragment centre 10.5 is
// native 2.625, and a source 1024 high has scale 2, so texel 5 is read. The source scale is the
// height divided by 512 as integers, so the height has to be a multiple of 512. Black with the
// mask bit set is still drawn, and the result always carries the mask bit. A modulation of 128
// multiplies by about 1.004, close to unchanged.
constexpr auto kWideFeedbackFsText = join(kVersion, R"GLSL(
uniform sampler2D u_src;
uniform float u_dst_scale;
uniform vec2 u_src_delta;
uniform vec3 u_mod;
uniform int u_raw;
uniform int u_accurate;
out vec4 frag;

void main()
{
    vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;
    float ss = float(textureSize(u_src, 0).y / 512);
    vec4 c = texelFetch(u_src, ivec2(floor(n * ss)), 0);
    vec3 k = floor(floor(c.rgb * 255.0 + 0.5) / 8.0);
    if (c.a < 0.5 && k == vec3(0.0))
        discard; // the transparent word 0x0000
    vec3 rgb = u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
    if (u_raw == 0)
        rgb = clamp(rgb * u_mod / 255.0 * 2.0, 0.0, 1.0);
    frag = vec4(rgb, 1.0);
}
)GLSL");

// Takes the top-left texel of each u_s x u_s block, the same choice kPackFsText makes, but keeps
// colour and alpha as stored. At u_s 4, fragment (3, 2) reads texel (12, 8). Nothing is averaged,
// because a mean would invent colours and mask values that VRAM does not hold.
constexpr auto kDynTopLeftFsText = join(kVersion, R"GLSL(
uniform sampler2D u_hr;
uniform int u_s;
out vec4 frag;

void main()
{
    frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0);
}
)GLSL");

// The reverse of kDynTopLeftFsText: every texel fills a block of u_s x u_s pixels. At u_s 4,
// fragments 12 to 15 read texel 3. Taking the top-left pixels of the result at the same scale
// returns the source exactly. u_s has to be at least 1, since it divides.
constexpr auto kDynSeedFsText = join(kVersion, R"GLSL(
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;

void main()
{
    frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0);
}
)GLSL");

// Works block by block so that native pixel borders stay aligned. b is the native pixel and r the
// position inside its block, which is scaled separately. Going from scale 2 to 3, fragment 7 is
// pixel 2, position 1, and reads texel 4; fragment 8 is position 2 and reads texel 5. Position 0
// maps to the old block's top-left texel, so a pack after the change yields the same VRAM words.
// Scaling the whole coordinate at once would lose the block structure for uneven ratios. Fragments
// have to lie at or beyond u_off, because integer division rounds towards zero.
constexpr auto kDynRescaleFsText = join(kVersion, R"GLSL(
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
out vec4 frag;

void main()
{
    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
}
)GLSL");

} // namespace

// Vertices 0, 1 and 2 give clip positions (-1, -1), (3, -1) and (-1, 3), so one triangle fills the
// viewport and the excess is clipped. The vertical texture coordinate is turned over: the
// viewport's top edge receives u_uv_rect.y and the bottom edge u_uv_rect.w. Swapping those two
// components flips the picture without another program.
const char *const kGlPresentVs = kPresentVsText.data();
const char *const kGlPresentFs = kPresentFsText.data();
// Reads v_uv, so it has to be linked with a vertex stage that writes it, as kGlPresentVs does.
const char *const kGlInterpFs = kInterpFsText.data();
// Colour alpha carries several values. For depth 300 with all flags set it is 1 + 2 * (300 + 65536
// + 131072) = 393817, still exact in a float. The dither flag has to be removed before the
// perspective flag is tested, or its 131072 would pass as both. Alphas from -1.5 up to 0 keep
// depth 1, the far plane, while a code of 0 has no depth and lands at 0. With u_zbias 0, depth
// 1792 becomes 1 - 512 / 2048 = 0.75. Colour is sent out both affine and perspective, and the flat
// v_cp picks one.
const char *const kGlGeoVs = kGeoVsText.data();
const char *const kGlGeoFs = kGeoFsText.data();
// Declares no inputs, so it links with any of the vertex stages here; their unused outputs are
// simply dropped.
const char *const kGlDepthOnlyFs = kDepthOnlyFsText.data();
// v_3d is 1 at vertices with a depth and 0 at the others. The threshold of 0.999 allows for
// interpolation error while rejecting nearly all of a triangle with a vertex that lacks depth.
const char *const kGlGeoMarkFs = kGeoMarkFsText.data();
// An alpha of 1 means no depth; -(1024 + 65536) means depth 1024 with perspective colour, which
// gives w = 1. A positive a_q takes precedence, so 0.5 gives w = 2 and the smooth colour follows
// it too. The noperspective outputs ignore w, which is why both kinds are sent and the flat flags
// choose. Whole-number attributes arrive as floats and are rounded before they become flat
// integers, since truncation could drop a value by one. The attribute locations are fixed here and
// have to match the vertex array setup.
const char *const kGlTexVs = kTexVsText.data();
// Neither output has a layout qualifier, so the linking code has to bind blend_factor to colour 0,
// index 1 for dual-source blending. The shader scales the source itself and the factor applies to
// the destination: average gives half of each, the quarter mode adds a quarter to the full
// destination, and an opaque texel has factor 0 and replaces it. One draw can thus mix opaque and
// semi-transparent texels.
const char *const kGlTexFs = kTexFsText.data();
const char *const kGlTexFsNearest = kTexFsNearestText.data();
const char *const kGlBlitVs = kBlitVsText.data();
const char *const kGlBlitHiVs = kBlitHiVsText.data();
// Uses no interpolated inputs, so it links with kGlBlitVs as well as kGlBlitHiVs.
const char *const kGlBlitFs = kBlitFsText.data();
const char *const kGlFullscreenVs = kFullscreenVsText.data();
const char *const kGlPackFs = kPackFsText.data();
const char *const kGlStencilFs = kStencilFsText.data();
// Builds a rectangle from vertex numbers 0 to 3 in the order (0, 0), (1, 0), (0, 1), (1, 1), which
// is triangle strip order. u_rect and u_size have to share a unit: a rectangle from 0 to 320 on a
// size of 640 covers clip -1 to 0.
const char *const kGlWideFeedbackVs = kWideFeedbackVsText.data();
const char *const kGlWideFeedbackFs = kWideFeedbackFsText.data();
const char *const kGlDynTopLeftFs = kDynTopLeftFsText.data();
const char *const kGlDynSeedFs = kDynSeedFsText.data();
const char *const kGlDynRescaleFs = kDynRescaleFsText.data();
