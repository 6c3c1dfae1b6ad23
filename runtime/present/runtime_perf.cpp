// The presenter's runtime performance diagnostics: the per-VBlank scope.
#include "runtime_perf.h"

#include <SDL_timer.h>

RuntimePerfCounters g_runtime_perf = {};

RuntimePerfFrameScope::~RuntimePerfFrameScope()
{
    if (g_runtime_perf.enabled)
        g_runtime_perf.vblank_end_ticks = SDL_GetPerformanceCounter();
}
