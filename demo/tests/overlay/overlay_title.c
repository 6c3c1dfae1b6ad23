/* The overlay test program as a title the BIOS boots from its disc: it runs
 * the overlay test (copy the overlay code into RAM, call its routine on each
 * input) and leaves the result words in the result area, then the count of
 * words; calls the routine again and again, counting the calls that agree;
 * and writes the completion marker last. */
#include "overlay_test.h"

uint32_t overlay_test_main(uint32_t *out);
uint32_t overlay_test_repeat(const uint32_t *words, uint32_t calls);

int main(void)
{
    volatile uint32_t *result = OVERLAY_TITLE_RESULTS;
    uint32_t words[OVERLAY_TEST_INPUTS];
    const uint32_t count = overlay_test_main(words);
    for (uint32_t i = 0; i < OVERLAY_TEST_INPUTS; ++i)
        result[i] = words[i];
    result[OVERLAY_TITLE_COUNT] = count;
    result[OVERLAY_TITLE_AGREED] = overlay_test_repeat(words, OVERLAY_TITLE_REPEATS);
    result[OVERLAY_TITLE_DONE] = OVERLAY_TITLE_MARKER;
    return 0;
}
