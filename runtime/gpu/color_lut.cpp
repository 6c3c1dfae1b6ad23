// Screen colour tables. A screen model converts each 15-bit colour once per
// table build: decode with the screen's gamma, apply its gain, move from
// its phosphor primaries to the output primaries (both white points D65),
// lift the blacks and encode with the sRGB transfer function.
#include "color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct Chromaticity {
    double x, y;
};

struct Primaries {
    Chromaticity r, g, b;
};

using Matrix = double[3][3];

struct ScreenModel {
    const Primaries *primaries;
    double gamma_base;      // gamma at gamma_amount 0
    double default_amount;  // gamma_amount when the request is negative
    bool amount_applies;    // false: the gamma is fixed
    double gain;
    double black_lift;
};

constexpr Chromaticity kD65 = {0.3127, 0.329};
constexpr Primaries kCrtPrimaries = {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}};
constexpr Primaries kTrinitronPrimaries = {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}};
constexpr Primaries kSrgbPrimaries = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr Primaries kDisplayP3Primaries = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};
constexpr double kGammaRange = 0.4; // gamma added at gamma_amount 1

// Indexed by screen kind; raw has no model.
constexpr ScreenModel kModels[SCREEN_KIND_COUNT] = {
    {nullptr, 0, 0, false, 1, 0},
    {&kCrtPrimaries, 2.4, 0.0, true, 0.92, 0.004},
    {&kCrtPrimaries, 2.4, 0.25, true, 0.90, 0.012},
    {&kTrinitronPrimaries, 2.35, 0.0, false, 0.95, 0.002},
};

constexpr const char *kKindNames[SCREEN_KIND_COUNT] = {"raw", "crt", "composite", "trinitron"};

uint8_t expand5(uint32_t c5)
{
    return static_cast<uint8_t>((c5 << 3) | (c5 >> 2));
}

void fill_passthrough(uint8_t *table)
{
    for (uint32_t i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        uint8_t *e = table + 3 * i;
        e[0] = expand5(i & 31u);
        e[1] = expand5((i >> 5) & 31u);
        e[2] = expand5((i >> 10) & 31u);
    }
    table[COLOR_LUT_FLAG_OFFSET] = 1;
}

double determinant(const Matrix m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void invert(const Matrix m, Matrix out)
{
    const double inv = 1.0 / determinant(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cofactor of (c, r), transposed into (r, c).
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) * inv;
        }
}

void multiply(const Matrix a, const Matrix b, Matrix out)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

// RGB to XYZ: per primary the column (x / y, 1, (1 - x - y) / y), scaled so
// that RGB (1, 1, 1) gives the D65 white.
void rgb_to_xyz(const Primaries &p, Matrix out)
{
    const Chromaticity cs[3] = {p.r, p.g, p.b};
    Matrix columns;
    for (int c = 0; c < 3; ++c) {
        columns[0][c] = cs[c].x / cs[c].y;
        columns[1][c] = 1.0;
        columns[2][c] = (1.0 - cs[c].x - cs[c].y) / cs[c].y;
    }
    const double white[3] = {kD65.x / kD65.y, 1.0, (1.0 - kD65.x - kD65.y) / kD65.y};
    Matrix inverse;
    invert(columns, inverse);
    for (int c = 0; c < 3; ++c) {
        const double scale = inverse[c][0] * white[0] + inverse[c][1] * white[1] + inverse[c][2] * white[2];
        for (int r = 0; r < 3; ++r)
            out[r][c] = columns[r][c] * scale;
    }
}

double srgb_encode(double v)
{
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

uint8_t to_byte(double v)
{
    if (v < 0)
        return 0;
    return static_cast<uint8_t>(std::min(v, 1.0) * 255.0 + 0.5);
}

double model_gamma(const ScreenModel &m, double amount)
{
    if (!m.amount_applies)
        return m.gamma_base;
    const double g = amount < 0 ? m.default_amount : amount;
    return m.gamma_base + kGammaRange * std::min(g, 1.0);
}

void fill_model(uint8_t *table, const ScreenModel &m, const ColorLutParams &params)
{
    Matrix source, target, target_inverse, convert;
    rgb_to_xyz(*m.primaries, source);
    rgb_to_xyz(params.gamut == 1 ? kDisplayP3Primaries : kSrgbPrimaries, target);
    invert(target, target_inverse);
    multiply(target_inverse, source, convert);
    // The decoded level of each 5-bit value, gain applied.
    const double gamma = model_gamma(m, params.gamma_amount);
    double level[32];
    for (int c5 = 0; c5 < 32; ++c5)
        level[c5] = std::min(std::pow(c5 / 31.0, gamma) * m.gain, 1.0);
    for (uint32_t i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        const double l[3] = {level[i & 31u], level[(i >> 5) & 31u], level[(i >> 10) & 31u]};
        for (int c = 0; c < 3; ++c) {
            double v = convert[c][0] * l[0] + convert[c][1] * l[1] + convert[c][2] * l[2];
            v = std::clamp(v, 0.0, 1.0) * (1.0 - m.black_lift) + m.black_lift;
            table[3 * i + c] = to_byte(srgb_encode(v));
        }
    }
}

} // namespace

extern "C" {

int screen_kind_from_name(const char *name, int32_t *kind)
{
    if (!name || !kind)
        return 0;
    for (int32_t k = 0; k < SCREEN_KIND_COUNT; ++k)
        if (std::strcmp(name, kKindNames[k]) == 0) {
            *kind = k;
            return 1;
        }
    return 0;
}

// An unknown kind is built as the plain expansion.
uint8_t *color_lut_create(const ColorLutParams *params)
{
    auto *table = static_cast<uint8_t *>(std::calloc(COLOR_LUT_BYTES, 1));
    if (!table)
        return nullptr;
    if (!params || params->kind <= SCREEN_RAW || params->kind >= SCREEN_KIND_COUNT)
        fill_passthrough(table);
    else
        fill_model(table, kModels[params->kind], *params);
    return table;
}

void color_lut_destroy(uint8_t *table)
{
    std::free(table);
}

int color_lut_is_passthrough(const uint8_t *table)
{
    return table ? table[COLOR_LUT_FLAG_OFFSET] : 0;
}

// Without a table, the plain expansion.
void color_lut_map555(const uint8_t *table, uint32_t pixel, uint8_t *r, uint8_t *g, uint8_t *b)
{
    if (!table) {
        *r = expand5(pixel & 31u);
        *g = expand5((pixel >> 5) & 31u);
        *b = expand5((pixel >> 10) & 31u);
        return;
    }
    const uint8_t *e = table + 3 * (pixel & 0x7FFFu);
    *r = e[0];
    *g = e[1];
    *b = e[2];
}
}
