/*
 * Checksums used by the runtime and the launcher: CRC-32 (the reflected
 * 0xEDB88320 form used by zlib and PNG), SHA-1 and SHA-256 (FIPS 180-4), plus
 * a file digest for C++ callers.
 *
 * Everything here is plain computation on caller memory: no global mutable
 * state, safe to call from any thread.
 */
#ifndef PSX_CHECKSUM_H
#define PSX_CHECKSUM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The CRC register after feeding `length` bytes into `reg`. No initial or
 * final complement is applied here; length 0 returns `reg` unchanged. */
uint32_t crc32_update(uint32_t reg, const void *data, uint64_t length);

/* The usual CRC-32 of a buffer: ~crc32_update(0xFFFFFFFF, data, length).
 * The empty buffer gives 0. */
uint32_t crc32_compute(const void *data, uint64_t length);

/* Streaming SHA-256 state. Plain data, no pointers: it may be copied freely. */
typedef struct PsxSha256Ctx {
    uint32_t h[8];     /* chaining value */
    uint64_t count;    /* bytes fed so far */
    uint8_t buf[64];   /* partial block */
    uint64_t held;     /* bytes currently in buf, 0..63 between calls */
} PsxSha256Ctx;

void psx_sha256_init(PsxSha256Ctx *ctx);
void psx_sha256_update(PsxSha256Ctx *ctx, const void *data, uint64_t length);
/* Writes the digest. The context is not reset: its h words hold the final
 * chaining value afterwards, and its buffer, count and held are unchanged. */
void psx_sha256_final(PsxSha256Ctx *ctx, uint8_t out[32]);
/* One-shot digest of a buffer. */
void psx_sha256_compute(const void *data, uint64_t length, uint8_t out[32]);

/* 64 lower-case hex digits plus a terminating NUL. */
void psx_sha256_hex(const uint8_t digest[32], char out[65]);

/* Streaming SHA-1 state, plain data like the SHA-256 one. SHA-1 only names
 * images the way dump catalogues do; it is no protection against forgery. */
typedef struct PsxSha1Ctx {
    uint32_t h[5];
    uint64_t count;
    uint8_t buf[64];
    uint64_t held;
} PsxSha1Ctx;

void psx_sha1_init(PsxSha1Ctx *ctx);
void psx_sha1_update(PsxSha1Ctx *ctx, const void *data, uint64_t length);
/* Writes the digest; the context is left as psx_sha256_final leaves its own. */
void psx_sha1_final(PsxSha1Ctx *ctx, uint8_t out[20]);
void psx_sha1_compute(const void *data, uint64_t length, uint8_t out[20]);

/* 40 lower-case hex digits plus a terminating NUL. */
void psx_sha1_hex(const uint8_t digest[20], char out[41]);

#ifdef __cplusplus
}

#include <filesystem>

/* SHA-256 of a file's contents.
 * Returns 0 when the digest was written, 1 when the file does not open, 2 when
 * reading or hashing failed. `out` is left untouched on 1 and 2. */
int psx_sha256_file(const std::filesystem::path &path, uint8_t out[32]);

/* A CRC-32 fed piece by piece (the sink of a state hasher); value() is the
 * usual CRC-32 of everything fed so far. */
struct Crc32Sink {
    uint32_t reg = 0xFFFFFFFFu;
    void feed(const void *bytes, uint64_t n) { reg = crc32_update(reg, bytes, n); }
    uint32_t value() const { return ~reg; }
};
#endif

#endif /* PSX_CHECKSUM_H */
