/*
 * CRC-32 of the reflected polynomial 0xEDB88320: slicing-by-16 tables
 * everywhere, and on x86-64 CPUs with carry-less multiply a folding path,
 * chosen once at run time: 128 bytes a step with VPCLMULQDQ on AVX2
 * registers, else 64 bytes a step with PCLMULQDQ.
 *
 * The tables and folding constants are computed at compile time, so there is
 * no initialisation step and no thread can ever observe a partly filled table.
 */
#include "crc32_internal.h"
#include "psx_checksum.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kCrcPoly = 0xEDB88320u;  // reflected 0x04C11DB7

using CrcTable = std::array<uint32_t, 256>;
using CrcTables = std::array<CrcTable, 16>;

constexpr CrcTable make_crc_table() {
    CrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1u) ? (r >> 1) ^ kCrcPoly : (r >> 1);
        t[i] = r;
    }
    return t;
}

// Table k advances a byte that is followed by k more bytes of its 16-byte
// group: one more zero byte fed than table k-1.
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    t[0] = make_crc_table();
    for (int k = 1; k < 16; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t prev = t[k - 1][i];
            t[k][i] = (prev >> 8) ^ t[0][prev & 0xFFu];
        }
    }
    return t;
}

constexpr CrcTables s_tables = make_crc_tables();

static_assert(s_tables[0][1] == 0x77073096u, "CRC table generation");
static_assert(s_tables[0][255] == 0x2D02EF8Du, "CRC table generation");

inline uint32_t load_le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The four table lookups of one 32-bit word whose last byte is followed by
// `after` more bytes of the group.
inline uint32_t crc_word(uint32_t x, int after) {
    return s_tables[after + 3][x & 0xFFu] ^ s_tables[after + 2][(x >> 8) & 0xFFu] ^
           s_tables[after + 1][(x >> 16) & 0xFFu] ^ s_tables[after][x >> 24];
}

#if defined(__x86_64__)

constexpr uint32_t reflect32(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

// x^n mod P in the reflected form the folding multiplies by, shifted up one
// bit because a carry-less product of two reflected values comes out one
// place short.
constexpr uint64_t fold_constant(int n) {
    const uint32_t poly = reflect32(kCrcPoly);
    uint32_t r = 1;
    for (int i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ poly : r << 1;
    return static_cast<uint64_t>(reflect32(r)) << 1;
}

// The pair that moves a 16-byte lane `bits` further on: its first 8 bytes
// (low half) sit 64 bits further from the end than its last 8 (high half).
struct FoldPair {
    uint64_t low, high;
};
constexpr FoldPair fold_pair(int bits) { return {fold_constant(bits + 32), fold_constant(bits - 32)}; }

constexpr FoldPair kFold128 = fold_pair(128), kFold256 = fold_pair(256), kFold512 = fold_pair(512),
                   kFold1024 = fold_pair(1024);
static_assert(kFold512.low == 0x154442BD4u && kFold128.high == 0x0CCAA009Eu, "folding constants");

#define CRC_CLMUL __attribute__((target("pclmul,sse2")))
#define CRC_CLMUL256 __attribute__((target("pclmul,avx2,vpclmulqdq")))

CRC_CLMUL inline __m128i pair128(FoldPair k) {
    return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

CRC_CLMUL inline __m128i load128(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

CRC_CLMUL inline __m128i fold(__m128i lane, __m128i next, __m128i k) {
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folds one lane over the rest's whole 16-byte lanes; the lane and the last
// 0..15 bytes then have the same CRC as the whole from a zero register.
CRC_CLMUL uint32_t finish_clmul(__m128i x, const uint8_t *p, uint64_t length) {
    const __m128i k128 = pair128(kFold128);
    for (; length >= 16; p += 16, length -= 16) x = fold(x, load128(p), k128);
    alignas(16) uint8_t lane[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(lane), x);
    return crc32_update_tables(crc32_update_tables(0, lane, 16), p, length);
}

CRC_CLMUL256 inline __m256i pair256(FoldPair k) {
    const auto low = static_cast<long long>(k.low), high = static_cast<long long>(k.high);
    return _mm256_set_epi64x(high, low, high, low);
}

CRC_CLMUL256 inline __m256i load256(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

CRC_CLMUL256 inline __m256i fold(__m256i lanes, __m256i next, __m256i k) {
    const __m256i low = _mm256_clmulepi64_epi128(lanes, k, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(lanes, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

#endif

}  // namespace

uint32_t crc32_update_tables(uint32_t reg, const uint8_t *p, uint64_t length) {
    while (length >= 16) {
        reg = crc_word(reg ^ load_le32(p), 12) ^ crc_word(load_le32(p + 4), 8) ^ crc_word(load_le32(p + 8), 4) ^
              crc_word(load_le32(p + 12), 0);
        p += 16;
        length -= 16;
    }
    for (; length > 0; --length, ++p) reg = (reg >> 8) ^ s_tables[0][(reg ^ *p) & 0xFFu];
    return reg;
}

#if defined(__x86_64__)

bool crc32_clmul_available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0;
    }();
    return available;
}

bool crc32_clmul256_available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return crc32_clmul_available() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    }();
    return available;
}

// The register goes into the first four bytes, four lanes fold 64 bytes at
// a time, then fold into one.
CRC_CLMUL uint32_t crc32_update_clmul(uint32_t reg, const uint8_t *p, uint64_t length) {
    if (length < 64) return crc32_update_tables(reg, p, length);
    const __m128i k512 = pair128(kFold512), k128 = pair128(kFold128);
    __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
    for (p += 64, length -= 64; length >= 64; p += 64, length -= 64) {
        x0 = fold(x0, load128(p), k512);
        x1 = fold(x1, load128(p + 16), k512);
        x2 = fold(x2, load128(p + 32), k512);
        x3 = fold(x3, load128(p + 48), k512);
    }
    return finish_clmul(fold(fold(fold(x0, x1, k128), x2, k128), x3, k128), p, length);
}

// The same with eight lanes in four registers, 128 bytes at a time.
CRC_CLMUL256 uint32_t crc32_update_clmul256(uint32_t reg, const uint8_t *p, uint64_t length) {
    if (length < 128) return crc32_update_clmul(reg, p, length);
    const __m256i k1024 = pair256(kFold1024), k256 = pair256(kFold256);
    __m256i y0 = _mm256_xor_si256(load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg))));
    __m256i y1 = load256(p + 32), y2 = load256(p + 64), y3 = load256(p + 96);
    for (p += 128, length -= 128; length >= 128; p += 128, length -= 128) {
        y0 = fold(y0, load256(p), k1024);
        y1 = fold(y1, load256(p + 32), k1024);
        y2 = fold(y2, load256(p + 64), k1024);
        y3 = fold(y3, load256(p + 96), k1024);
    }
    __m256i y = fold(fold(fold(y0, y1, k256), y2, k256), y3, k256);
    for (; length >= 32; p += 32, length -= 32) y = fold(y, load256(p), k256);
    const __m128i x = fold(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1), pair128(kFold128));
    return finish_clmul(x, p, length);
}

#else

bool crc32_clmul_available() { return false; }
bool crc32_clmul256_available() { return false; }

uint32_t crc32_update_clmul(uint32_t reg, const uint8_t *p, uint64_t length) {
    return crc32_update_tables(reg, p, length);
}

uint32_t crc32_update_clmul256(uint32_t reg, const uint8_t *p, uint64_t length) {
    return crc32_update_tables(reg, p, length);
}

#endif

namespace {

using CrcUpdateFn = uint32_t (*)(uint32_t reg, const uint8_t *p, uint64_t length);

CrcUpdateFn fastest_update() {
    static const CrcUpdateFn fn = crc32_clmul256_available() ? crc32_update_clmul256
                                  : crc32_clmul_available()  ? crc32_update_clmul
                                                             : crc32_update_tables;
    return fn;
}

}  // namespace

extern "C" uint32_t crc32_update(uint32_t reg, const void *data, uint64_t length) {
    if (length == 0) return reg;
    return fastest_update()(reg, static_cast<const uint8_t *>(data), length);
}

extern "C" uint32_t crc32_compute(const void *data, uint64_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}
