// Raw CD-ROM data sectors: header, EDC and parity.
#include "cd_sector.h"

#include <array>
#include <cstring>

namespace PS1 {
namespace {

constexpr std::array<uint32_t, 256> make_edc_table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0u);
        t[i] = r;
    }
    return t;
}
constexpr auto kEdcTable = make_edc_table();

// The parity is a product code over the 2,064 bytes from the header on (the
// header counts as zeros in Mode 2), seen as 24 rows of 86 bytes: P holds
// two check bytes for each of the 86 columns, Q two for each of the 52
// diagonals through the 26 rows of data and P. Bytes at even and odd offsets
// form separate codes.
//
// Each code word is computed by Horner's rule in GF(2^8) with the polynomial
// x^8 + x^4 + x^3 + x^2 + 1: for every byte v, a = 2 * (a ^ v) and b ^= v.
// The words are worked on side by side, a row of lanes at a time, which the
// compiler turns into vector code.
constexpr int kEccArea = 2064;       // bytes 12..2075
constexpr int kPWords = 86, kPRows = 24;
constexpr int kQWords = 52, kQRows = 43;
constexpr int kQArea = kQWords * kQRows; // the area and P: 2,236 bytes
constexpr int kPLanes = 96, kQLanes = 64; // whole vectors; extra lanes unused

// 1 / (1 + alpha) times each value: turns the Horner sums into the check
// bytes.
constexpr std::array<uint8_t, 256> make_ecc_finish()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const int v = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t[uint8_t(i ^ v)] = uint8_t(i);
    }
    return t;
}
constexpr auto kEccFinish = make_ecc_finish();

inline uint8_t times_alpha(uint8_t x)
{
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1D : 0));
}

template <int Lanes>
inline void horner_row(uint8_t (&a)[Lanes], uint8_t (&b)[Lanes], const uint8_t *row)
{
    for (int m = 0; m < Lanes; ++m) {
        const uint8_t v = row[m];
        a[m] = times_alpha(uint8_t(a[m] ^ v));
        b[m] ^= v;
    }
}

// Check bytes of `words` code words: the first half at `out`, the second at
// out + words.
inline void finish_words(const uint8_t *a, const uint8_t *b, int words, uint8_t *out)
{
    for (int m = 0; m < words; ++m) {
        const uint8_t first = kEccFinish[times_alpha(a[m]) ^ b[m]];
        out[m] = first;
        out[words + m] = uint8_t(first ^ b[m]);
    }
}

} // namespace

void cd_put_msf(uint8_t *out, uint32_t frames)
{
    out[0] = cd_bcd(frames / 4500);
    out[1] = cd_bcd((frames / 75) % 60);
    out[2] = cd_bcd(frames % 75);
}

uint32_t cd_edc(const uint8_t *data, size_t length)
{
    uint32_t edc = 0;
    for (size_t i = 0; i < length; ++i)
        edc = (edc >> 8) ^ kEdcTable[(edc ^ data[i]) & 0xFF];
    return edc;
}

void cd_ecc_generate(uint8_t *sector)
{
    // The area, then P; the tail keeps the last P row's spare lanes in
    // bounds.
    alignas(64) uint8_t area[kQArea + kPLanes] = {};
    std::memcpy(area, sector + 12, kEccArea);
    if (sector[15] == 2)
        std::memset(area, 0, 4);

    alignas(64) uint8_t a[kPLanes] = {}, b[kPLanes] = {};
    for (int k = 0; k < kPRows; ++k)
        horner_row(a, b, area + k * kPWords);
    finish_words(a, b, kPWords, area + kEccArea);
    std::memcpy(sector + 2076, area + kEccArea, 2 * kPWords);

    // Seen as 26 rows of 86 bytes, the area and P hold diagonal pair j's
    // k-th byte pair at row (j + k) % 26, columns 2k and 2k + 1. The pairs
    // are all gathered first so the vector loads do not wait on the small
    // stores.
    alignas(64) uint8_t rows[kQRows][kQLanes];
    constexpr int kRows = kQArea / kPWords;
    for (int k = 0; k < kQRows; ++k) {
        const int first = k % kRows;  // row of pair 0
        const int before_wrap = kRows - first;
        uint8_t *out = rows[k];
        const uint8_t *in = area + first * kPWords + 2 * k;
        for (int j = 0; j < before_wrap; ++j, in += kPWords, out += 2)
            std::memcpy(out, in, 2);
        in = area + 2 * k;
        for (int j = before_wrap; j < kRows; ++j, in += kPWords, out += 2)
            std::memcpy(out, in, 2);
        std::memset(&rows[k][kQWords], 0, kQLanes - kQWords);
    }
    alignas(64) uint8_t qa[kQLanes] = {}, qb[kQLanes] = {};
    for (int k = 0; k < kQRows; ++k)
        horner_row(qa, qb, rows[k]);
    finish_words(qa, qb, kQWords, sector + 2076 + 2 * kPWords);
}

void cd_write_mode2_form1(uint8_t *sector, uint32_t lba, const uint8_t *user, uint8_t submode)
{
    std::memcpy(sector, kCdSync, sizeof(kCdSync));
    cd_put_msf(sector + 12, lba + kCdFramesBeforeLba0);
    sector[15] = 2;
    const uint8_t sub[4] = {0, 0, submode, 0};
    std::memcpy(sector + 16, sub, 4);
    std::memcpy(sector + 20, sub, 4);
    std::memcpy(sector + 24, user, kSectorUserBytes);
    const uint32_t edc = cd_edc(sector + 16, 8 + kSectorUserBytes);
    for (int i = 0; i < 4; ++i)
        sector[2072 + i] = uint8_t(edc >> (8 * i));
    cd_ecc_generate(sector);
}

std::vector<uint8_t> cd_mode2_form1_track(const uint8_t *image, size_t bytes)
{
    const size_t sectors = (bytes + kSectorUserBytes - 1) / kSectorUserBytes;
    std::vector<uint8_t> out(sectors * kSectorRawBytes);
    uint8_t last[kSectorUserBytes];
    for (size_t i = 0; i < sectors; ++i) {
        const uint8_t *user = image + i * kSectorUserBytes;
        const size_t left = bytes - i * kSectorUserBytes;
        if (left < kSectorUserBytes) {
            std::memset(last, 0, sizeof(last));
            std::memcpy(last, user, left);
            user = last;
        }
        cd_write_mode2_form1(&out[i * kSectorRawBytes], uint32_t(i), user);
    }
    return out;
}

} // namespace PS1
