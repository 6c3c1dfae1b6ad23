/* The benchmark's work functions built once more for the host as scalar
 * code, like the guest's: no vector instructions and no loops turned into
 * memset or memcpy calls. The stores kernel is measured against both builds. */
#define bench_fill bench_scalar_fill
#define bench_crc32 bench_scalar_crc32
#define bench_fib bench_scalar_fib
#define bench_crc32_bytewise bench_scalar_crc32_bytewise
#define bench_stores bench_scalar_stores
#include "bench.c"
