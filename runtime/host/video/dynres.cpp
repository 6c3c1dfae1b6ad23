// Dynamic resolution while no controller runs (see dynres.h).
#include "dynres.h"

#include "host/common/host_settings.h"
#include "render/gl_renderer.h"

#include <cstdio>

namespace {

template <typename T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

} // namespace

extern "C" {

int psx_dynres_force(int)
{
    return -1;
}

void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling)
{
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    put(enabled, 0);
    put(level, static_cast<int>(stats.level));
    put(floor, 0);
    put(ceiling, static_cast<int>(stats.ceiling));
}

int psx_dynres_status_json(char *buf, int cap)
{
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    const int requested = g_video_dynres_env >= 0 ? (g_video_dynres_env ? 1 : 0) : (g_video_dynres ? 1 : 0);
    const int reference = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    using u64 = unsigned long long;
    return std::snprintf(
        buf, buf && cap > 0 ? static_cast<size_t>(cap) : 0,
        "\"enabled\":0,\"requested\":%d,\"ceiling\":%d,\"floor\":0,\"level\":%d,\"internal_lines\":%d,\"forced\":0,"
        "\"load\":0.000,\"late\":0,\"vblank_hz\":0.00,\"scaled_share\":0.000,\"hold\":\"\",\"hold_s\":0.00,"
        "\"last_reason\":\"\",\"downs\":0,\"ups\":0,\"undos\":0,\"relapses\":0,\"windows\":0,\"held_windows\":0,"
        "\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"last_interval_ms\":0.000,"
        "\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,"
        "\"wide_reallocs\":%llu,\"step_cost_ms\":0.000,\"down_blocked_s\":0.0,\"up_blocked\":{}",
        requested, s.ceiling, s.level, reference * s.level, u64(s.steps), u64(s.deferred), s.last_from, s.last_to,
        s.last_ms, s.last_prep_ms, s.last_seed_ms, s.last_rects_ms, s.last_wide_ms, u64(s.hr_reallocs),
        u64(s.wide_reallocs));
}
}
