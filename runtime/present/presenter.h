// Per-vblank presenter.
#pragma once
#include <stdint.h>

extern "C" {
// Host frame counter: advanced once per vblank by the presenter.
extern uint64_t s_frame_count;
}
