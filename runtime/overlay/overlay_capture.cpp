// Overlay capture. Not built yet: blocks are not kept and no evidence is
// preserved.
#include "overlay_capture.h"

extern "C" {
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t *) {}
}
