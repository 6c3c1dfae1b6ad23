// Idle skip. The detector does not observe anything yet.
#include "core/idle_skip.h"

extern "C" void psx_idle_skip_resync_after_restore(uint64_t) {}
