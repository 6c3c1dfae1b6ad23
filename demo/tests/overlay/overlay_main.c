/* Copies the overlay code into RAM at its load address, as a game loads an
 * overlay, and calls its routine through a pointer: out[i] =
 * overlay_mix(seed i, rounds i). Returns the number of words written.
 * overlay_test_repeat calls it again on the inputs in turn and counts the
 * calls that gave the same words. */
#include "overlay_blob.h"
#include "overlay_test.h"

typedef uint32_t (*OverlayMixFn)(uint32_t seed, uint32_t rounds);

uint32_t overlay_test_main(uint32_t *out)
{
    volatile uint32_t *code = (volatile uint32_t *)OVERLAY_LOAD;
    for (uint32_t i = 0; i < OVERLAY_WORDS; ++i)
        code[i] = overlay_blob[i];
    const OverlayMixFn mix = (OverlayMixFn)OVERLAY_ENTRY_overlay_mix;
    for (uint32_t i = 0; i < OVERLAY_TEST_INPUTS; ++i)
        out[i] = mix(overlay_test_seeds[i], overlay_test_rounds[i]);
    return OVERLAY_TEST_INPUTS;
}

uint32_t overlay_test_repeat(const uint32_t *words, uint32_t calls)
{
    const OverlayMixFn mix = (OverlayMixFn)OVERLAY_ENTRY_overlay_mix;
    uint32_t agreed = 0;
    for (uint32_t n = 0; n < calls; ++n) {
        const uint32_t i = n % OVERLAY_TEST_INPUTS;
        agreed += mix(overlay_test_seeds[i], overlay_test_rounds[i]) == words[i];
    }
    return agreed;
}
