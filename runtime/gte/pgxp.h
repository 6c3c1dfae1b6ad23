// Precision geometry: a precise shadow of guest values for renderers.
#pragma once
#include <stdint.h>

extern "C" {
void pgxp_invalidate_word(uint32_t phys);
}
