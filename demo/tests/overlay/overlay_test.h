/* The overlay test program: it copies the overlay code into RAM, calls its
 * CPU-bound routine on these inputs, and leaves one result word per input. */
#ifndef OVERLAY_TEST_H
#define OVERLAY_TEST_H

#include <stdint.h>

#define OVERLAY_TEST_INPUTS 3u

static const uint32_t overlay_test_seeds[OVERLAY_TEST_INPUTS] = {1u, 0x12345678u, 0xDEADBEEFu};
static const uint32_t overlay_test_rounds[OVERLAY_TEST_INPUTS] = {0u, 40u, 300u};

/* The title's result area: the result words, then their count and the
 * completion marker, then how many of its repeated calls gave the word of
 * their input's first call. */
#define OVERLAY_TITLE_RESULTS ((volatile uint32_t *)0x801F0000u)
#define OVERLAY_TITLE_COUNT OVERLAY_TEST_INPUTS
#define OVERLAY_TITLE_DONE (OVERLAY_TEST_INPUTS + 1u)
#define OVERLAY_TITLE_AGREED (OVERLAY_TEST_INPUTS + 2u)
#define OVERLAY_TITLE_MARKER 0x600DC0DEu
/* After the test the title calls the routine this many times more, the
 * inputs in turn: enough calls of one routine for every check the loader
 * makes of a shard function before it runs it natively. */
#define OVERLAY_TITLE_REPEATS 48u

#endif
