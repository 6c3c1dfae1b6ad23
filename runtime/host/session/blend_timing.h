// What the OpenGL renderer's temporal blending needs of the host: the
// performance counter and precise waits of host timing, one guest-frame
// flip tracker and one present schedule, the OpenXR session state, the
// latency marks and the dump folder writer.
#pragma once
#include "render/gl_present.h"

// Fills the blending entries of hooks.
void blend_timing_hooks(GlPresentHooks &hooks);
// The tracker and the schedule back to their start.
void blend_timing_reset(void);
