/*
 * Decodes MDEC halfword streams into pixel bytes in plain, slow steps, and builds the streams and
 * tables that the tests feed to the device. In both decoders dequantize turns halfwords into 64
 * coefficients and idct turns those into signed pixels; colour output then goes through rgb and,
 * at 15 bits, pixel15. The read position is handed from one dequantize call to the next, so blocks
 * must be taken strictly in stream order. The builders rely on the same rules: encode_block writes
 * the runs that dequantize undoes, and quadrant_macroblock is meant to be decoded under
 * halving_tables.
 */
#include "mdec_reference.h"

#include <algorithm>
#include <cmath>

namespace mdec_ref {

std::array<int, 64> zigzag()
{
    std::array<int, 64> order{};
    int k = 0;
    for (int s = 0; s < 15; ++s) {
        for (int i = 0; i <= s; ++i) {
            // Even diagonals start at their lowest row and climb, odd ones start at row 0 and
            // descend, so the order begins 0, 1, 8, 16, 9, 2.
            const int r = (s % 2 == 0) ? s - i : i;
            const int c = s - r;
            // From s = 8 on, a diagonal runs partly outside the 8 x 8 square; k advances only for
            // cells inside it, so it ends at exactly 64.
            if (r < 8 && c < 8)
                order[k++] = r * 8 + c;
        }
    }
    return order;
}

namespace {

// The IDCT matrix games upload: entry [f][x] = 32768 * a(f) * cos((2x+1) f pi / 16),
// a(0) = 1/sqrt(2), else 1 (0x5A82, 0x7D8A, ...).
std::array<int16_t, 64> standard_scale()
{
    std::array<int16_t, 64> t{};
    const double pi = std::acos(-1.0);
    for (int f = 0; f < 8; ++f)
        for (int x = 0; x < 8; ++x) {
            const double a = f == 0 ? std::sqrt(0.5) : 1.0;
            const double v = std::round(32768.0 * a * std::cos((2 * x + 1) * f * pi / 16.0));
            t[f * 8 + x] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
    return t;
}

int32_t sext10(uint16_t h)
{
    // The upper six bits hold a scale or a run and must go first. 0x1FF stays 511, 0x200 becomes
    // -512 and 0x3FF becomes -1.
    int32_t v = h & 0x3FF;
    return v >= 512 ? v - 1024 : v;
}

int32_t clamp_coef(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, -1024, 1023));
}

// (p + 4) / 8 with the quotient's fraction dropped toward zero, spelled out
// on the magnitude.
int64_t eighths_toward_zero(int64_t p)
{
    // For p = -13, t is -9 and the result -1, where an arithmetic shift would give -2.
    const int64_t t = p + 4;
    return t < 0 ? -((-t) / 8) : t / 8;
}

} // namespace

bool dequantize(const std::vector<uint16_t> &in, size_t &pos, const uint8_t q[64], Block &c)
{
    static const std::array<int, 64> zz = zigzag();
    c.fill(0);
    if (pos >= in.size())
        return false;
    // End codes before a block are padding. Skipping them here lets word_aligned add one after a
    // block, and also absorbs the end code left unread after coefficient 63.
    while (pos < in.size() && in[pos] == 0xFE00)
        ++pos;
    if (pos >= in.size())
        return false;
    const uint16_t dc = in[pos++];
    const int32_t qs = dc >> 10;
    const int32_t v0 = sext10(dc);
    // Scale 0: raw values, v * 2, raster order. DC: v times the first
    // table entry.
    const bool raw = qs == 0;
    c[0] = clamp_coef(raw ? int64_t{v0} * 2 : int64_t{v0} * q[0]);
    int k = 0;
    while (pos < in.size() && k < 63) {
        const uint16_t h = in[pos++];
        if (h == 0xFE00)
            break;
        // The upper six bits count the zero coefficients skipped, so a run of 0 moves to the very
        // next position.
        k += (h >> 10) + 1;
        if (k > 63)
            break;
        const int32_t v = sext10(h);
        // The quantiser table is indexed by zigzag position k, while the result is stored at its
        // natural index. With v = 100, q = 16 and scale 1 this gives 1604 / 8 = 200.
        const int64_t val = raw ? int64_t{v} * 2 : eighths_toward_zero(int64_t{v} * q[k] * qs);
        c[raw ? k : zz[k]] = clamp_coef(val);
    }
    return true;
}

namespace {

// floor(n / 2^32) for any sign.
int64_t floor_div32(int64_t n)
{
    const int64_t d = int64_t{1} << 32;
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// The low 9 bits of n as a signed value.
int32_t signed9(int64_t n)
{
    // The remainder of a negative n is negative, hence the second step into 0..511. Values beyond
    // nine bits wrap: 300 becomes -212, which idct then clamps to -128, not 127.
    const int64_t m = ((n % 512) + 512) % 512;
    return static_cast<int32_t>(m >= 256 ? m - 512 : m);
}

} // namespace

Block idct(const Block &c, const std::array<int16_t, 64> &upload)
{
    // Every product of the two passes at once: the exact sum over both
    // frequencies, rounded once.
    Block out{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Coefficients stay within 1024 in magnitude and table entries within 2^15, so 64
            // products reach at most 2^46 and cannot overflow.
            int64_t sum = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u)
                    sum += int64_t{c[v * 8 + u]} * upload[v * 8 + y] * upload[u * 8 + x];
            const int64_t rounded = floor_div32(sum + (int64_t{1} << 31));
            out[y * 8 + x] = std::clamp(signed9(rounded), -128, 127);
        }
    return out;
}

double float_pixel(const Block &c, int y, int x)
{
    const double pi = std::acos(-1.0);
    double sum = 0;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            const double au = u == 0 ? std::sqrt(0.5) : 1.0;
            const double av = v == 0 ? std::sqrt(0.5) : 1.0;
            sum += au * av * c[u * 8 + v] * std::cos((2 * y + 1) * u * pi / 16) * std::cos((2 * x + 1) * v * pi / 16);
        }
    // The integer path scales each table entry by 2^15 and divides by 2^32, which leaves this
    // factor of 1/4. Nothing is rounded, wrapped or clamped here.
    return sum / 4.0;
}

namespace {

// One component's byte (0..255) from Y and its chroma sum, saturated.
int component(int y, int64_t chroma_sum)
{
    // The factors in rgb are in 256ths, and the 128 added there rounds the shift. Y -60 with Cr
    // 100 gives red -60 + (36028 >> 8) = 80, so 208.
    return std::clamp(y + static_cast<int>(chroma_sum >> 8), -128, 127) + 128;
}

} // namespace

std::array<int, 3> rgb(int y, int cb, int cr)
{
    // Only the Cb part of green loses its low five bits, before Cr is added; negative products
    // move down, so Cb 1 gives -96 instead of -88.
    const int64_t g_cb = (int64_t{cb} * -88) & ~int64_t{0x1F};
    return {component(y, int64_t{cr} * 359 + 128), component(y, g_cb + int64_t{cr} * -183 + 128),
            component(y, int64_t{cb} * 454 + 128)};
}

uint16_t pixel15(const std::array<int, 3> &c, bool is_signed, bool bit15)
{
    // 208 gives 212 >> 3 = 26; 255 gives 256 >> 3 = 32, which would spill into the next field
    // without the limit of 31.
    auto five = [](int u) { return std::min(((u & 0xFC) + 4) >> 3, 31); };
    uint16_t p = static_cast<uint16_t>(five(c[0]) | five(c[1]) << 5 | five(c[2]) << 10);
    // Flips the top bit of each five-bit field, as the 24-bit path does with 0x80 on each byte.
    if (is_signed)
        p ^= 0x4210;
    if (bit15)
        p |= 0x8000;
    return p;
}

std::vector<uint8_t> decode_colour(const std::vector<uint16_t> &in, const Tables &t, bool depth24,
                                          bool is_signed, bool bit15)
{
    std::vector<uint8_t> out;
    size_t pos = 0;
    while (pos < in.size()) {
        Block blk[6];
        bool complete = true;
        for (int b = 0; b < 6 && complete; ++b) {
            Block c;
            complete = dequantize(in, pos, b < 2 ? t.qc : t.qy, c);
            if (complete)
                blk[b] = idct(c, t.scale);
        }
        // A macroblock cut short by the end of the data adds no pixels, even if some of its blocks
        // were decoded.
        if (!complete)
            break;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Pixel x = 9, y = 3 comes from blk[3], the upper right Y block, and takes chroma
                // index 1 * 8 + 4 = 12, shared by a 2 x 2 group.
                const Block &yb = blk[2 + (y / 8) * 2 + x / 8];
                const int cidx = (y / 2) * 8 + x / 2;
                const std::array<int, 3> c = rgb(yb[(y % 8) * 8 + x % 8], blk[1][cidx], blk[0][cidx]);
                if (depth24) {
                    for (int k = 0; k < 3; ++k)
                        out.push_back(static_cast<uint8_t>(c[k] ^ (is_signed ? 0x80 : 0)));
                } else {
                    const uint16_t p = pixel15(c, is_signed, bit15);
                    out.push_back(static_cast<uint8_t>(p));
                    out.push_back(static_cast<uint8_t>(p >> 8));
                }
            }
    }
    return out;
}

std::vector<uint8_t> decode_mono(const std::vector<uint16_t> &in, const Tables &t, bool four_bit,
                                        bool is_signed)
{
    std::vector<uint8_t> out;
    size_t pos = 0;
    Block c;
    while (dequantize(in, pos, t.qy, c)) {
        const Block px = idct(c, t.scale);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 64; ++i)
            bytes.push_back(static_cast<uint8_t>(px[i] + (is_signed ? 0 : 128)));
        if (!four_bit) {
            out.insert(out.end(), bytes.begin(), bytes.end());
            continue;
        }
        // Each pixel rounded to the nearest sixteenth, at most 7.
        auto nibble = [&px, is_signed](int i) { return ((std::min(px[i] + 8, 127) >> 4) & 0xF) ^ (is_signed ? 0 : 8); };
        // A pixel of 100 gives 108 >> 4 = 6, or 14 when unsigned; -128 gives 8, or 0 when
        // unsigned.
        for (int i = 0; i < 64; i += 2)
            out.push_back(static_cast<uint8_t>(nibble(i) | nibble(i + 1) << 4));
    }
    return out;
}

void encode_block(std::vector<uint16_t> &out, int q_scale, int dc,
                         const std::vector<std::pair<int, int>> &ac)
{
    out.push_back(static_cast<uint16_t>(q_scale << 10 | (dc & 0x3FF)));
    int prev = 0;
    for (const auto &[k, v] : ac) {
        // Indices must start at 1 or more and strictly increase, or the run goes negative. Indices
        // 1 and 4 give runs 0 and 2.
        out.push_back(static_cast<uint16_t>((k - prev - 1) << 10 | (v & 0x3FF)));
        prev = k;
    }
    out.push_back(0xFE00);
}

void random_block(std::vector<uint16_t> &out, Lcg &rng, int n)
{
    std::vector<std::pair<int, int>> ac;
    int k = 0;
    for (int i = 0; i < n && k < 63; ++i) {
        k = std::min(63, k + rng.range(1, 6));
        ac.emplace_back(k, rng.range(-200, 200));
        if (k == 63)
            break;
    }
    // A scale of at least 1 keeps these blocks out of raw mode, and one of at most 40 keeps the
    // first halfword from matching 0xFE00.
    encode_block(out, rng.range(1, 40), rng.range(-512, 511), ac);
}

Tables standard_tables()
{
    // Listed in zigzag order, as dequantize reads it.
    static const uint8_t kLuma[64] = {2,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                      19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                      22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                      26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
    Tables t{};
    for (int i = 0; i < 64; ++i) {
        t.qy[i] = kLuma[i];
        t.qc[i] = static_cast<uint8_t>(kLuma[i] + 3);
    }
    t.scale = standard_scale();
    return t;
}

std::vector<uint32_t> table_commands(const Tables &t)
{
    std::vector<uint32_t> words{0x40000001u};
    auto at = [&t](int n) -> uint32_t { return n < 64 ? t.qy[n] : t.qc[n - 64]; };
    for (int i = 0; i < 128; i += 4)
        words.push_back(at(i) | at(i + 1) << 8 | at(i + 2) << 16 | at(i + 3) << 24);
    words.push_back(0x60000000u);
    // The casts to uint16_t stop a negative entry's sign bits from overwriting its neighbour in
    // the upper half.
    for (int i = 0; i < 64; i += 2)
        words.push_back(static_cast<uint16_t>(t.scale[i]) |
                        static_cast<uint32_t>(static_cast<uint16_t>(t.scale[i + 1])) << 16);
    return words;
}

std::vector<uint16_t> word_aligned(const std::vector<std::vector<uint16_t>> &blocks)
{
    std::vector<uint16_t> out;
    for (const std::vector<uint16_t> &b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
        if (out.size() % 2)
            out.push_back(0xFE00);
    }
    return out;
}

Tables halving_tables()
{
    Tables t{};
    std::fill(std::begin(t.qy), std::end(t.qy), uint8_t{16});
    t.qy[0] = 2;
    std::copy(std::begin(t.qy), std::end(t.qy), std::begin(t.qc));
    // Rows 2 to 7 stay zero, so higher frequencies add nothing. A DC of 200 becomes 400, and 400 *
    // 0x7FF8 * 0x7FF8 / 2^32 rounds to 100.
    for (int x = 0; x < 8; ++x) {
        t.scale[x] = 0x7FF8;
        t.scale[8 + x] = x < 4 ? 0x7FF8 : -0x7FF8;
    }
    return t;
}

std::vector<uint16_t> quadrant_macroblock()
{
    auto dc = [](int d) { return static_cast<uint16_t>(0x0400 | (d & 0x3FF)); };
    // The AC run picks the direction: run 0 lands on natural index 1 and splits columns, run 1 on
    // index 8 and splits rows.
    return {dc(100),  0x0064, 0xFE00,              // Cr: AC step across, 100 | 0
            dc(-100), 0x0400 | (-100 & 0x3FF), 0xFE00, // Cb: AC step down, -100 / 0
            dc(-120), 0xFE00, dc(0), 0xFE00, dc(80), 0xFE00, dc(200), 0xFE00};
}

std::vector<uint8_t> in_block_order(const std::vector<uint8_t> &rows)
{
    std::vector<uint8_t> out;
    // A macroblock is 16 rows of 32 bytes, and eight pixels take 16 bytes. Block 3 starts at 8 *
    // 32 + 16 = 272; a trailing partial macroblock is dropped.
    for (size_t m = 0; m + 512 <= rows.size(); m += 512)
        for (int b = 0; b < 4; ++b)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    out.push_back(rows[m + ((b >> 1) * 8 + y) * 32 + (b & 1) * 16 + x]);
    return out;
}

} // namespace mdec_ref
