// What the GPU ports ask of the widescreen layer. Widescreen is not built
// yet: the mode is 0 (off), no host background arena exists and no frame
// is presented specially, so every query answers "not wide".
#pragma once
#include <stdint.h>

extern "C" {
extern int32_t ws_mode;          // 0 off, 1 X-squash, 2 native-wide
extern int32_t ws_clear_reveal;  // clear wide margins when the display goes off
extern uint32_t g_bg2d_host_base; // host background packet arena
extern uint32_t g_bg2d_host_size;

// The frame is presented 4:3 although widescreen is configured.
int gpu_ws_present_native_43(void);
// The current packet is a tagged native-wide world primitive.
int ws_tagged_world_primitive(void);
}
