// The presenter's periodic reports (see frame_reports.h).
#include "frame_reports.h"

#include "post_load_probe.h"
#include "present_diag.h"
#include "report_sources.h"
#include "runtime_perf.h"
#include "vblank_presenter.h"
#include "core/base/psx_env.h"
#include "core/time/video_timing.h"

#include <SDL_timer.h>

#include <cstdio>
#include <cstdlib>

namespace {

using ull = unsigned long long;

// Once per vblank, totals kept elsewhere become text: a rate line on standard output and an audio
// line on standard error, with calls to the performance diagnostics and a stack sample between and
// after them. The rates are differences: take_baselines stores the running totals,
// print_frame_report subtracts them from fresh readings and then stores new ones. Two file-level
// records hold this state without a lock, so the calls belong on one thread. A second entry point
// closes the vblank for the diagnostics and the post-load probe.
constexpr uint64_t kAudioLineMs = 1000;

struct FrameReport {
    // Set at the first vblank, so the environment is parsed once and a report that is off costs
    // two tests per vblank.
    bool read;
    int interval_ms; // below 1: off
    // These two stay fixed after the first baselines: elapsed_ms and avg_fps cover the whole
    // reporting time, while the other rates cover one interval.
    uint64_t first_wall_ms, first_frames;
    uint64_t wall_ms, frames, ticks;
    uint64_t wait_ticks;
    PresentRenderFacts render;
    uint64_t generated, real_presents;
};

struct AudioLine {
    uint64_t last_ms;
    // Lets the first line out at once, whatever last_ms holds.
    bool printed;
};

FrameReport s_report = {};
AudioLine s_audio = {};

void take_baselines(FrameReport &r)
{
    r.wall_ms = SDL_GetTicks64();
    r.frames = s_frame_count;
    r.ticks = SDL_GetPerformanceCounter();
    r.wait_ticks = g_frame_report_wait_ticks.load();
    g_present_report_sources.render(&r.render);
    g_present_report_sources.frame_gen_counts(&r.generated, &r.real_presents);
}

void print_frame_report(FrameReport &r, uint64_t now_ms)
{
    const PresentReportSources &src = g_present_report_sources;
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    const uint64_t ticks = SDL_GetPerformanceCounter();
    const double el = freq > 0 ? static_cast<double>(ticks - r.ticks) / freq : 0.0;
    PresentRenderFacts render{};
    src.render(&render);
    uint64_t generated = 0, real_presents = 0;
    src.frame_gen_counts(&generated, &real_presents);
    const uint64_t wait = g_frame_report_wait_ticks.load() - r.wait_ticks;
    double emu_busy = 0, render_busy = 0, gen_fps = 0, real_fps = 0;
    if (el > 0) {
        // Stall time comes in nanoseconds and wait time in counter ticks, so both become seconds
        // first. Over 2 s, 0.3 s stalled and 0.2 s waited leave emu_busy at 75%.
        const double waited = static_cast<double>(render.stall_ns - r.render.stall_ns) * 1e-9 +
                              (freq > 0 ? static_cast<double>(wait) / freq : 0.0);
        emu_busy = (1.0 - waited / el) * 100.0;
        render_busy = render.running ? static_cast<double>(render.busy_ns - r.render.busy_ns) * 100.0 * 1e-9 / el : 0;
        gen_fps = static_cast<double>(generated - r.generated) / el;
        real_fps = static_cast<double>(real_presents - r.real_presents) / el;
    }
    const uint64_t frames = s_frame_count;
    const double wall_s = static_cast<double>(now_ms - r.wall_ms) / 1000.0;
    const double total_s = static_cast<double>(now_ms - r.first_wall_ms) / 1000.0;
    const double fps = wall_s > 0 ? static_cast<double>(frames - r.frames) / wall_s : 0.0;
    const double avg_fps = total_s > 0 ? static_cast<double>(frames - r.first_frames) / total_s : 0.0;
    std::printf("velmorant: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
                "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
                ull(frames), ull(now_ms - r.first_wall_ms), fps, avg_fps, emu_busy, render_busy, src.dynres_level(),
                src.render_load(), gen_fps, real_fps);
    std::fflush(stdout);
    // Taken after the flush, so the time spent writing the line is outside the next interval.
    take_baselines(r);
}

void frame_report_vblank()
{
    FrameReport &r = s_report;
    if (!r.read) {
        r.read = true;
        const char *text = psx_env_text("PSX_FRAME_REPORT_MS");
        // Text that does not start with a number gives 0 and leaves the report off.
        r.interval_ms = text ? std::atoi(text) : 0;
        if (r.interval_ms < 1)
            return;
        std::printf("velmorant: frame report every %d ms\n", r.interval_ms);
        std::fflush(stdout);
        take_baselines(r);
        r.first_wall_ms = r.wall_ms;
        r.first_frames = r.frames;
        return;
    }
    if (r.interval_ms < 1)
        return;
    const uint64_t now = SDL_GetTicks64();
    // Checked at vblanks, so the real interval can run somewhat past the requested one; the rates
    // divide by the measured time for that reason.
    if (now - r.wall_ms >= static_cast<uint64_t>(r.interval_ms))
        print_frame_report(r, now);
}

void audio_line_vblank()
{
    if (!g_present_report_sources.audio_diagnostics())
        return;
    const uint64_t now = SDL_GetTicks64();
    if (s_audio.printed && now - s_audio.last_ms < kAudioLineMs)
        return;
    PresentAudioFacts a{};
    g_present_report_sources.audio(&a);
    // Leaves before the time stamp is set, so the next vblank tries again instead of waiting a
    // second.
    if (!a.ready)
        return;
    s_audio.printed = true;
    s_audio.last_ms = now;
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    std::fprintf(stderr,
                 "audio-buffer time_ms=%.1f configured_target_ms=%d active_target_ms=%.1f fill_ms=%.2f "
                 "underruns=%llu overflow_frames=%llu device_closes=%llu stream_clears=%llu "
                 "bridge_initializations=%llu\n",
                 freq > 0 ? static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 / freq : 0.0,
                 a.configured_target_ms, a.target_ms, a.fill_ms, ull(a.underruns), ull(a.overflow_frames),
                 ull(a.device_closes), ull(a.stream_clears), ull(a.bridge_initializations));
}

} // namespace

void present_frame_reports(void)
{
    frame_report_vblank();
    runtime_perf_vblank(s_frame_count);
    audio_line_vblank();
    // The address of this local stands for the current stack position; its value is not used.
    int here = 0;
    stack_profile_sample(static_cast<uint32_t>(s_frame_count), reinterpret_cast<uintptr_t>(&here));
}

void present_vblank_end_reports(int turbo, int reached)
{
    runtime_perf_vblank_end();
    post_load_probe_vblank(turbo, reached, present_post_load_probe_left()); // counted down after this step
}

void frame_reports_reset(void)
{
    // Clearing read makes the next vblank parse the variable again and take new first baselines.
    s_report = FrameReport{};
    s_audio = AudioLine{};
}
