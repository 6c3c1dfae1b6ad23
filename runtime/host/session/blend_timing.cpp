// The host's side of temporal blending (see blend_timing.h).
#include "blend_timing.h"

#include "mods/openxr.h"
#include "platform/output_file.h"
#include "present/frame_schedule.h"
#include "present/host_timing.h"
#include "present/present_hooks.h"

#include <sys/stat.h>

#include <string>

namespace {

// Passed through psx::output_folder to make the folder, and put before the caller's folder name to
// form the path of each write.
constexpr const char *kDumpFolder = "dumps";

// State shared by the hooks below. They are plain function pointers with no context argument, so
// one tracker and one schedule serve the whole process.
struct BlendTiming {
    FrameInterpolationSchedule schedule{};
    FrameFlipTracker flip{0, 1, 0};
};

BlendTiming s_blend;

int vblank(int changed, int no_capture, int area_written, int origin_x, int origin_y, int prev_x, int prev_y,
           double *phase_lo, double *phase_hi)
{
    // The tracker is fed on every vertical blank, with fresh 0 when no new frame came, so it sees
    // the blanks between flips as well as the flips.
    const int fresh = frame_flip_is_new_frame(changed, no_capture, area_written, origin_x, origin_y, prev_x, prev_y);
    frame_flip_tracker_vblank(&s_blend.flip, fresh, phase_lo, phase_hi);
    return fresh;
}

int vblanks_per_flip()
{
    return static_cast<int>(s_blend.flip.per_flip);
}

int interval_begin(uint64_t now, uint64_t freq, double source_hz, double target_hz, double lo, double hi)
{
    return frame_interpolation_schedule_begin_phase(&s_blend.schedule, now, freq, source_hz, target_hz, lo, hi);
}

int slot_next(uint64_t now, uint64_t *tick, float *alpha)
{
    return frame_interpolation_schedule_next(&s_blend.schedule, now, tick, alpha);
}

int slot_due(uint64_t now, double limit, uint64_t *tick)
{
    return frame_interpolation_schedule_due(&s_blend.schedule, now, limit, tick);
}

void slot_consume()
{
    frame_interpolation_schedule_consume(&s_blend.schedule);
}

void interval_span(uint64_t *start, uint64_t *end)
{
    // The schedule keeps its start as a double. Adding 0.5 rounds to the nearest tick: 1000.6
    // becomes 1001, 1000.4 becomes 1000. Zero or less gives 0, as converting a negative double to
    // an unsigned integer is undefined.
    const double s = s_blend.schedule.start;
    *start = s > 0.0 ? static_cast<uint64_t>(s + 0.5) : 0;
    *end = frame_interpolation_schedule_end(&s_blend.schedule);
}

void latency_mark(int stage)
{
    // The receiver is looked up at each call, so it may be installed after blend_timing_hooks has
    // run.
    g_present_host.latency_mark(stage);
}

// Dumps go into a folder of a bare name inside "dumps" beside the program.
int dump_write(const char *folder, const char *name, const void *bytes, size_t size)
{
    // A null or non-bare folder name is refused before anything is created on disk.
    if (!folder || !psx::output_name_is_bare(folder))
        return 0;
    ::mkdir(psx::output_folder(kDumpFolder).c_str(), 0755);
    // The result of mkdir is not looked at, because the folder already exists after the first
    // dump. For folder "a" the write goes to "dumps/a".
    const std::string sub = std::string(kDumpFolder) + "/" + folder;
    return psx::output_file_write(sub.c_str(), name, bytes, size) ? 1 : 0;
}

} // namespace

void blend_timing_reset(void)
{
    frame_interpolation_schedule_reset(&s_blend.schedule);
    frame_flip_tracker_reset(&s_blend.flip);
}

void blend_timing_hooks(GlPresentHooks &g)
{
    g.perf_counter = host_perf_counter;
    g.perf_frequency = host_perf_frequency;
    g.wait_until = psx_host_wait_until;
    g.blend_reset = blend_timing_reset;
    g.blend_vblank = vblank;
    g.blend_vblanks_per_flip = vblanks_per_flip;
    g.blend_interval_begin = interval_begin;
    g.blend_slot_next = slot_next;
    g.blend_interval_span = interval_span;
    g.blend_slot_due = slot_due;
    g.blend_slot_consume = slot_consume;
    g.xr_session_active = psx_openxr_session_active;
    g.latency_mark = latency_mark;
    g.dump_write = dump_write;
}
