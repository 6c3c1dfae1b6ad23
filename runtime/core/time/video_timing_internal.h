// Video timing's statistics. Nothing outside the time unit includes this
// except its tests.
#pragma once
#include <stdint.h>

struct VideoTimingStats {
    uint64_t standard_changes; // switches between NTSC and PAL timing
};

extern VideoTimingStats g_video_timing_stats;
