/* The benchmark's guest program: the work functions, shared by the guest
 * and host builds, and the driver's commands. */
#ifndef VELMORANT_BENCH_H
#define VELMORANT_BENCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where the guest keeps the buffer and its answers. */
#define BENCH_BUFFER_ADDRESS 0x80080000u
#define BENCH_BUFFER_BYTES 0x100000u
#define BENCH_RESULT_ADDRESS 0x801F0000u
/* The bytewise CRC's table: away from the program's own pages. */
#define BENCH_TABLE_ADDRESS 0x801E0000u

/* main(command, argument) of the guest driver. */
enum {
    BENCH_FILL = 1,  /* fill the buffer from seed `argument` */
    BENCH_CRC = 2,   /* CRC-32 of the first `argument` bytes */
    BENCH_FIB = 3,   /* fib(argument) */
    BENCH_CRC_BYTEWISE = 4, /* table CRC-32 over the whole buffer, `argument` passes */
    BENCH_STORES = 5,       /* word fill and copy over the whole buffer, `argument` passes */
};

void bench_fill(uint8_t *buf, uint32_t length, uint32_t seed);
uint32_t bench_crc32(const uint8_t *buf, uint32_t length);
uint32_t bench_fib(uint32_t n);
/* Bytewise through a table of 256 words, built at `table` on every call. */
uint32_t bench_crc32_bytewise(const uint8_t *buf, uint32_t length, uint32_t passes, uint32_t *table);
/* Fills the first half of `count` words and copies it, changed, into the
 * second half, `passes` times; returns a digest of three words. */
uint32_t bench_stores(uint32_t *words, uint32_t count, uint32_t passes);

#ifdef __cplusplus
}
#endif

#endif /* VELMORANT_BENCH_H */
