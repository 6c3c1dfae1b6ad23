/*
 * The two ways the SHA-256 compresses its blocks, named so the tests can
 * check each one on any host; callers use psx_sha256_*.
 */
#ifndef SHA256_INTERNAL_H
#define SHA256_INTERNAL_H

#include <stdint.h>

/* Portable C, one block after another. */
void sha256_blocks_portable(uint32_t h[8], const uint8_t *blocks, uint64_t count);

/* Whether this CPU has the SHA extensions sha256_blocks_shani needs (false
 * on every host but x86-64). */
bool sha256_shani_available();

/* The CPU's SHA-256 rounds; only where available, giving the same chaining
 * value as the portable blocks. */
void sha256_blocks_shani(uint32_t h[8], const uint8_t *blocks, uint64_t count);

#endif /* SHA256_INTERNAL_H */
