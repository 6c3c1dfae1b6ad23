/* The overlay test program: it copies the overlay code into RAM, calls its
 * CPU-bound routine on these inputs, and leaves one result word per input. */
#ifndef OVERLAY_TEST_H
#define OVERLAY_TEST_H

#include <stdint.h>

#define OVERLAY_TEST_INPUTS 3u

static const uint32_t overlay_test_seeds[OVERLAY_TEST_INPUTS] = {1u, 0x12345678u, 0xDEADBEEFu};
static const uint32_t overlay_test_rounds[OVERLAY_TEST_INPUTS] = {0u, 40u, 300u};

#endif
