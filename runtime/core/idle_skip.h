// Idle skip: recognising polling loops that wait for the next event.
#pragma once
#include <stdint.h>

extern "C" {
// Clears the detector's observation after a snapshot load; `now` is the
// restored clock.
void psx_idle_skip_resync_after_restore(uint64_t now);
}
