// Overlay capture. Not built yet: blocks are not kept and no evidence is
// preserved.
#include "overlay_capture.h"

extern "C" {
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t *) {}
uint64_t overlay_capture_write_json(void)
{
    return 0;
}
int overlay_capture_count(void)
{
    return 0;
}
}
