/*
 * SHA-1 and SHA-256 (the CRC-32 is in crc32.cpp). SHA-256 compresses with
 * the CPU's SHA instructions where it has them, else in portable C.
 */
#include "psx_checksum.h"
#include "sha256_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// ---------------------------------------------------------------------------
// SHA-256
// ---------------------------------------------------------------------------

constexpr uint32_t kShaInit[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
    0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};

constexpr uint32_t kShaK[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u,
    0x923f82a4u, 0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u,
    0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u,
    0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u,
    0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u,
    0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au,
    0x5b9cca4fu, 0x682e6ff3u, 0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u,
    0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void store_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline void store_be64(uint8_t *p, uint64_t v) {
    store_be32(p, static_cast<uint32_t>(v >> 32));
    store_be32(p + 4, static_cast<uint32_t>(v));
}

// One 64-byte block into the chaining value. The block is read byte-wise, so
// it may come straight from unaligned caller memory.
void sha256_compress_one(uint32_t h[8], const uint8_t *block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    uint32_t e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = hh + S1 + ch + kShaK[i] + w[i];
        const uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = S0 + maj;
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

}  // namespace

void sha256_blocks_portable(uint32_t h[8], const uint8_t *blocks, uint64_t count) {
    for (; count > 0; --count, blocks += 64) sha256_compress_one(h, blocks);
}

#if defined(__x86_64__)

bool sha256_shani_available() {
    static const bool available = [] {
        // CPUID leaf 7, sub-leaf 0: EBX bit 29 is the SHA extensions; the
        // rounds also need SSSE3 and SSE4.1 (leaf 1, ECX bits 9 and 19).
        unsigned a, b, c, d;
        __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0u), "c"(0u));
        if (a < 7) return false;
        __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1u), "c"(0u));
        const bool sse = (c >> 9 & 1u) && (c >> 19 & 1u);
        __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7u), "c"(0u));
        return sse && (b >> 29 & 1u);
    }();
    return available;
}

// The rounds keep the state as the instructions want it, ABEF and CDGH,
// four rounds per message group; each group's words are made from the four
// before it while the rounds run.
__attribute__((target("sha,sse4.1,ssse3"))) void sha256_blocks_shani(uint32_t h[8], const uint8_t *blocks,
                                                                   uint64_t count) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0xB1);
    __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, cdab, 0xF0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abef_in = abef, cdgh_in = cdgh;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 16 * i)), byte_swap);
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            __m128i w = _mm_add_epi32(msg[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i *>(kShaK + 4 * g)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, w);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(w, 0x0E));
            if (g < 12) {
                __m128i next = _mm_sha256msg1_epu32(msg[g & 3], msg[(g + 1) & 3]);
                next = _mm_add_epi32(next, _mm_alignr_epi8(msg[(g + 3) & 3], msg[(g + 2) & 3], 4));
                msg[g & 3] = _mm_sha256msg2_epu32(next, msg[(g + 3) & 3]);
            }
        }
        abef = _mm_add_epi32(abef, abef_in);
        cdgh = _mm_add_epi32(cdgh, cdgh_in);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool sha256_shani_available() { return false; }

void sha256_blocks_shani(uint32_t h[8], const uint8_t *blocks, uint64_t count) {
    sha256_blocks_portable(h, blocks, count);
}

#endif

namespace {

using BlocksFn = void (*)(uint32_t *h, const uint8_t *blocks, uint64_t count);

void sha256_compress(uint32_t *h, const uint8_t *blocks, uint64_t count) {
    static const BlocksFn fn = sha256_shani_available() ? sha256_blocks_shani : sha256_blocks_portable;
    fn(h, blocks, count);
}

// Both digests share the Merkle-Damgard framing: 64-byte blocks, the message
// padded with 0x80, zeros and its big-endian bit length.
using CompressFn = void (*)(uint32_t *h, const uint8_t *blocks, uint64_t count);

// Pads the held bytes in a local two-block area and compresses the last one or
// two blocks into h. The buffer, count and held are left as they were.
void md_finish(uint32_t *h, const uint8_t *buf, uint64_t held_bytes, uint64_t count, CompressFn compress) {
    uint8_t tail[128];
    const size_t held = static_cast<size_t>(held_bytes);
    std::memcpy(tail, buf, held);
    tail[held] = 0x80;
    // Up to 55 held bytes leave room for 0x80 and the 8-byte length in one
    // block; 56..63 need a second block.
    const size_t total = (held <= 55) ? 64 : 128;
    std::memset(tail + held + 1, 0, total - 8 - (held + 1));
    store_be64(tail + total - 8, count * 8u);

    compress(h, tail, total / 64);
}

// Feeds bytes through a 64-byte block buffer: tops up a partial block first,
// compresses whole blocks straight from the caller's memory, keeps the rest.
void md_update(uint32_t *h, uint8_t *buf, uint64_t &held, uint64_t &count, const void *data, uint64_t length,
               CompressFn compress) {
    if (length == 0) return;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    count += length;
    if (held > 0) {
        const uint64_t room = 64u - held;
        const uint64_t take = (length < room) ? length : room;
        std::memcpy(buf + held, p, static_cast<size_t>(take));
        held += take;
        p += take;
        length -= take;
        if (held < 64) return;  // all input absorbed, block still partial
        compress(h, buf, 1);
        held = 0;
    }
    if (length >= 64) {
        compress(h, p, length / 64);
        p += length / 64 * 64;
        length %= 64;
    }
    if (length > 0) std::memcpy(buf, p, static_cast<size_t>(length));
    held = length;
}

void sha256_finish(PsxSha256Ctx *ctx, uint8_t out[32]) {
    md_finish(ctx->h, ctx->buf, ctx->held, ctx->count, sha256_compress);
    for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, ctx->h[i]);
}

// ---------------------------------------------------------------------------
// SHA-1
// ---------------------------------------------------------------------------

constexpr uint32_t kSha1Init[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void sha1_compress_one(uint32_t h[5], const uint8_t *block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
}

void sha1_compress(uint32_t *h, const uint8_t *blocks, uint64_t count) {
    for (; count > 0; --count, blocks += 64) sha1_compress_one(h, blocks);
}

void hex_of(const uint8_t *digest, int bytes, char *out) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < bytes; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    out[2 * bytes] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// Exported SHA-256
// ---------------------------------------------------------------------------

extern "C" void psx_sha256_init(PsxSha256Ctx *ctx) {
    std::memcpy(ctx->h, kShaInit, sizeof ctx->h);
    ctx->count = 0;
    std::memset(ctx->buf, 0, sizeof ctx->buf);
    ctx->held = 0;
}

extern "C" void psx_sha256_update(PsxSha256Ctx *ctx, const void *data, uint64_t length) {
    md_update(ctx->h, ctx->buf, ctx->held, ctx->count, data, length, sha256_compress);
}

extern "C" void psx_sha256_final(PsxSha256Ctx *ctx, uint8_t out[32]) {
    sha256_finish(ctx, out);
}

extern "C" void psx_sha256_compute(const void *data, uint64_t length, uint8_t out[32]) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    ctx.count = length;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    if (length >= 64) {
        sha256_compress(ctx.h, p, length / 64);
        p += length / 64 * 64;
        length %= 64;
    }
    if (length > 0) std::memcpy(ctx.buf, p, static_cast<size_t>(length));
    ctx.held = length;
    sha256_finish(&ctx, out);
}

extern "C" void psx_sha256_hex(const uint8_t digest[32], char out[65]) {
    hex_of(digest, 32, out);
}

// ---------------------------------------------------------------------------
// Exported SHA-1
// ---------------------------------------------------------------------------

extern "C" void psx_sha1_init(PsxSha1Ctx *ctx) {
    std::memcpy(ctx->h, kSha1Init, sizeof ctx->h);
    ctx->count = 0;
    std::memset(ctx->buf, 0, sizeof ctx->buf);
    ctx->held = 0;
}

extern "C" void psx_sha1_update(PsxSha1Ctx *ctx, const void *data, uint64_t length) {
    md_update(ctx->h, ctx->buf, ctx->held, ctx->count, data, length, sha1_compress);
}

extern "C" void psx_sha1_final(PsxSha1Ctx *ctx, uint8_t out[20]) {
    md_finish(ctx->h, ctx->buf, ctx->held, ctx->count, sha1_compress);
    for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, ctx->h[i]);
}

extern "C" void psx_sha1_compute(const void *data, uint64_t length, uint8_t out[20]) {
    PsxSha1Ctx ctx;
    psx_sha1_init(&ctx);
    psx_sha1_update(&ctx, data, length);
    psx_sha1_final(&ctx, out);
}

extern "C" void psx_sha1_hex(const uint8_t digest[20], char out[41]) {
    hex_of(digest, 20, out);
}

// ---------------------------------------------------------------------------
// File digest
// ---------------------------------------------------------------------------

int psx_sha256_file(const std::filesystem::path &path, uint8_t out[32]) {
    // Both the stream buffer and the read block are fixed 1 MiB heap blocks,
    // so memory use does not grow with the file size.
    constexpr size_t kBlock = size_t{1} << 20;

    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };

    // Declared before the stream so they are freed after it is closed: the
    // stream keeps using its buffer until fclose.
    std::unique_ptr<char[]> stream_buf;
    std::unique_ptr<uint8_t[]> read_buf;

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return 1;

    stream_buf.reset(new (std::nothrow) char[kBlock]);
    read_buf.reset(new (std::nothrow) uint8_t[kBlock]);
    if (!stream_buf || !read_buf) return 2;
    // A refused buffer only changes how the library buffers; reading still
    // works through its default buffer.
    (void)std::setvbuf(file.get(), stream_buf.get(), _IOFBF, kBlock);

    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (;;) {
        const size_t got = std::fread(read_buf.get(), 1, kBlock, file.get());
        if (got > 0) psx_sha256_update(&ctx, read_buf.get(), got);
        if (std::ferror(file.get())) return 2;
        if (std::feof(file.get())) break;
    }

    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    std::memcpy(out, digest, sizeof digest);
    return 0;
}
