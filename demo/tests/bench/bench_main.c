/* Driver of the benchmark's guest program: one command per call, the answer
 * in the first result word. */
#include "bench.h"

/* State passes between calls only in the buffer at its fixed address, so BENCH_FILL has to run
   before a CRC command can give a repeatable answer. */
int main(int command, int argument)
{
    volatile uint32_t *result = (volatile uint32_t *)BENCH_RESULT_ADDRESS;
    uint8_t *buf = (uint8_t *)BENCH_BUFFER_ADDRESS;
    uint32_t answer = 0;

    switch (command) {
    case BENCH_FILL: bench_fill(buf, BENCH_BUFFER_BYTES, (uint32_t)argument); break;
    case BENCH_CRC: answer = bench_crc32(buf, (uint32_t)argument); break;
    case BENCH_FIB: answer = bench_fib((uint32_t)argument); break;
    /* One pass gives the same answer as BENCH_CRC with argument 0x100000. */
    case BENCH_CRC_BYTEWISE: answer = bench_crc32_bytewise(buf, BENCH_BUFFER_BYTES, (uint32_t)argument,
                                                                  (uint32_t *)BENCH_TABLE_ADDRESS); break;
    /* Overwrites the seeded bytes, so fill again before the next CRC; 0x100000 bytes make 0x40000
       words. */
    case BENCH_STORES: answer = bench_stores((uint32_t *)buf, BENCH_BUFFER_BYTES / 4, (uint32_t)argument); break;
    default: answer = 0xFFFFFFFFu; break;
    }
    result[0] = answer;
    return (int)answer;
}
