/*
 * The two ways crc32_update computes the CRC register, named so the tests
 * can check each one on any host; callers use crc32_update.
 */
#ifndef CRC32_INTERNAL_H
#define CRC32_INTERNAL_H

#include <stdint.h>

/* Slicing-by-16 tables, portable C. */
uint32_t crc32_update_tables(uint32_t reg, const uint8_t *p, uint64_t length);

/* Whether this CPU has the carry-less multiply crc32_update_clmul needs
 * (false on every host but x86-64). */
bool crc32_clmul_available();

/* Whether it also has VPCLMULQDQ on AVX2 registers, for
 * crc32_update_clmul256. */
bool crc32_clmul256_available();

/* Carry-less-multiply folding, 64 bytes a step (PCLMULQDQ) or 128 bytes a
 * step (VPCLMULQDQ); each only where available, and giving the same register
 * as the tables. */
uint32_t crc32_update_clmul(uint32_t reg, const uint8_t *p, uint64_t length);
uint32_t crc32_update_clmul256(uint32_t reg, const uint8_t *p, uint64_t length);

#endif /* CRC32_INTERNAL_H */
