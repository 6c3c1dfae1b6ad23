/* The capture program that goes on: after its run it calls overlay B and
 * overlay C again and again, leaving the same result words each pass and the
 * number of passes after the completion marker, so that code compiled while
 * it runs is called afterwards. */
#define main capture_run
#include "capture.c"
#undef main

int main(void)
{
    volatile uint32_t *results = (volatile uint32_t *)CAPTURE_RESULT_ADDRESS;
    capture_run();
    if (results[CAPTURE_RESULT_WORDS] != CAPTURE_DONE)
        return 0;
    const OverlayFn b = (OverlayFn)header[EXE_PC / 4];
    for (uint32_t pass = 1;; pass++) {
        results[1] = b(7u, 30u);
        uint32_t x = 0;
        for (uint32_t i = 0; i < CAPTURE_C_CALLS; i++)
            x = ((OverlayFn)CAPTURE_C_ADDRESS)(x, 0);
        results[2] = x;
        results[CAPTURE_RESULT_WORDS + 1] = pass;
    }
}
