// Per-vblank presenter. Only the frame counter exists so far.
#include "presenter.h"

extern "C" {
uint64_t s_frame_count = 0;
}
