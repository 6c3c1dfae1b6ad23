// Video timing: frame and scanline lengths of NTSC and PAL. A frame is the
// 33,868,800-cycle second divided by 60 or 50; NTSC is selected at start.
#include "video_timing.h"

#include "video_timing_internal.h"

namespace {
struct VideoTiming {
    uint32_t vblank_cycles;
    uint32_t hblank_cycles;
    uint32_t lines_per_frame;
};

constexpr VideoTiming kNtscTiming = {564480, 2146, 263};
constexpr VideoTiming kPalTiming = {677376, 2157, 314};
static_assert(kPalTiming.hblank_cycles == PSX_HBLANK_CYCLES_MAX && kNtscTiming.hblank_cycles <= PSX_HBLANK_CYCLES_MAX);

struct VideoTimingState {
    int pal_selected;
    uint32_t generation; // standard changes so far
};

VideoTimingState s_video_timing; // NTSC at start
} // namespace

VideoTimingStats g_video_timing_stats;

extern "C" {
uint32_t g_psx_vblank_cycles = kNtscTiming.vblank_cycles;
uint32_t g_psx_hblank_cycles = kNtscTiming.hblank_cycles;
uint32_t g_psx_lines_per_frame = kNtscTiming.lines_per_frame;
uint64_t s_frame_count = 0;

int psx_video_timing_set_pal(int pal)
{
    const int want = pal != 0;
    if (want == s_video_timing.pal_selected)
        return 0;
    const VideoTiming &t = want ? kPalTiming : kNtscTiming;
    g_psx_vblank_cycles = t.vblank_cycles;
    g_psx_hblank_cycles = t.hblank_cycles;
    g_psx_lines_per_frame = t.lines_per_frame;
    s_video_timing.pal_selected = want;
    ++s_video_timing.generation;
    ++g_video_timing_stats.standard_changes;
    return 1;
}

int psx_video_timing_is_pal(void)
{
    return s_video_timing.pal_selected;
}

uint32_t psx_video_timing_generation(void)
{
    return s_video_timing.generation;
}
}
