// The presenter's runtime performance diagnostics (see runtime_perf.h).
#include "runtime_perf.h"

#include "report_sources.h"
#include "core/base/psx_env.h"

#include <SDL_timer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Measures where the time of a run goes and prints it as a periodic cadence line and, if
// configured, one benchmark line. The presenter calls runtime_perf_vblank at each vblank; it reads
// the settings the first time, adds the guest time since the last vblank end and then runs the
// benchmark and periodic reports. Both reports subtract two snapshots of running totals. The add
// functions collect ticks spent elsewhere, and runtime_perf_vblank_end marks where guest time
// starts again.
RuntimePerfCounters g_runtime_perf = {};

namespace {

using ull = unsigned long long;

constexpr uint32_t kDefaultIntervalMs = 5000;
constexpr uint32_t kMinIntervalMs = 250;
constexpr uint32_t kMaxIntervalMs = 600000;

// A whole decimal number with nothing after it.
bool decimal(const char *text, const char **end_out, uint64_t *value)
{
    // strtoull would accept leading spaces and a sign, turning "-1" into a huge number, so the
    // first character must be a digit.
    if (!text || *text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    *value = std::strtoull(text, &end, 10);
    // A number too large for strtoull is refused rather than taken as the largest value.
    if (errno)
        return false;
    *end_out = end;
    // Text after the digits is left to the caller: the interval wants the end there, the window a
    // colon.
    return true;
}

double ms_of(uint64_t ticks)
{
    // Needs the frequency that configure sets when the diagnostics are on. At 10,000,000 ticks a
    // second, 25,000 ticks are 2.5 ms.
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(g_runtime_perf.frequency);
}

// Gathers this module's totals and those of the report sources at one moment. The values are
// running totals and mean something as the difference of two snapshots.
RuntimePerfSnapshot snapshot(uint64_t vblank)
{
    const RuntimePerfCounters &p = g_runtime_perf;
    const PresentReportSources &src = g_present_report_sources;
    PresentOverlayFacts o{};
    src.overlay(&o);
    PresentAudioFacts a{};
    src.audio(&a);
    PresentGlUploadFacts gl{};
    src.gl_uploads(&gl);
    RuntimePerfSnapshot s{};
    s.ticks = SDL_GetPerformanceCounter();
    s.vblanks = vblank;
    s.guest_ticks = p.guest_ticks;
    s.pacer_ticks = p.pacer_ticks;
    s.autocapture_ticks = p.autocapture_ticks;
    s.provider_ticks = p.provider_ticks;
    s.dirty_insns = o.dirty_insns;
    s.dirty_dispatches = o.dirty_dispatches;
    s.native_runs = o.native_runs;
    s.interp_runs = o.interp_runs;
    s.loads = o.loads;
    s.invalidations = o.invalidations;
    s.unregistered = o.unregistered;
    s.revalidations = o.revalidations;
    s.stale = o.stale;
    s.shadow = o.shadow;
    s.divergences = o.divergences;
    s.load_wall_ms = o.load_wall_ms;
    s.capture_triggers = o.capture_triggers;
    s.captures = o.captures;
    s.spu_frames = a.spu_frames;
    s.underruns = a.underruns;
    s.overflow_frames = a.overflow_frames;
    s.gl_calls = gl.calls;
    s.gl_rects = gl.rects;
    s.gl_pixels = gl.pixels;
    s.gl_cpu_ms = gl.cpu_ms;
    s.gl_tex_ms = gl.tex_ms;
    s.gl_draw_ms = gl.draw_ms;
    return s;
}

void configure()
{
    RuntimePerfCounters &p = g_runtime_perf;
    // Set even when the diagnostics turn out to be off, so the environment is asked once and not
    // at each vblank.
    p.initialised = true;
    p.enabled = psx_env_flag("PSX_RUNTIME_PERF_DIAG", PSX_ENV_SET_NOT_ZERO) != 0;
    p.interval_ms = kDefaultIntervalMs;
    if (!p.enabled)
        return;
    // At least 1, because ms_of and the cadence report divide by it.
    p.frequency = std::max<uint64_t>(SDL_GetPerformanceFrequency(), 1);
    if (const char *ms = psx_env_text("PSX_RUNTIME_PERF_DIAG_MS");
        ms && !runtime_perf_parse_interval(ms, &p.interval_ms))
        std::fprintf(stderr, "velmorant: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    if (const char *window = psx_env_text("PSX_BENCH_WINDOW")) {
        p.bench_configured = runtime_perf_parse_window(window, &p.bench_start, &p.bench_end);
        if (!p.bench_configured)
            std::fprintf(stderr,
                         "velmorant: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, "
                         "end > start)\n",
                         window);
    }
    std::printf("velmorant: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_configured)
        std::printf(", bench=%llu:%llu", ull(p.bench_start), ull(p.bench_end));
    std::printf("\n");
    std::fflush(stdout);
}

void print_bench(const RuntimePerfSnapshot &a, const RuntimePerfSnapshot &b)
{
    // The last dispatch delta is not part of a snapshot, so it is read here and printed as it
    // stands.
    PresentOverlayFacts o{};
    g_present_report_sources.overlay(&o);
    std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                ull(g_runtime_perf.bench_start), ull(g_runtime_perf.bench_end), ull(b.vblanks - a.vblanks),
                ms_of(b.ticks - a.ticks), ms_of(b.guest_ticks - a.guest_ticks), ms_of(b.pacer_ticks - a.pacer_ticks),
                ms_of(b.autocapture_ticks - a.autocapture_ticks), ms_of(b.provider_ticks - a.provider_ticks),
                ull(b.dirty_insns - a.dirty_insns), ull(b.dirty_dispatches - a.dirty_dispatches),
                ull(b.native_runs - a.native_runs), ull(b.interp_runs - a.interp_runs), b.loads - a.loads,
                b.invalidations - a.invalidations, b.unregistered - a.unregistered, ull(b.stale - a.stale),
                b.revalidations - a.revalidations, b.capture_triggers - a.capture_triggers, b.captures - a.captures,
                ull(o.capture_last_dispatch_delta));
    std::fflush(stdout);
}

void bench_vblank(uint64_t vblank)
{
    RuntimePerfCounters &p = g_runtime_perf;
    if (!p.bench_configured || p.bench_done)
        return;
    // The start must be met exactly: if the count is already past it, the window does not open and
    // nothing is printed. With 600:1200 the snapshots are taken at vblanks 600 and 1200, which
    // gives frames=600.
    if (vblank == p.bench_start) {
        p.bench_snapshot = snapshot(vblank);
        p.bench_started = true;
    } else if (vblank == p.bench_end && p.bench_started) {
        // The window's closing snapshot is taken before printing, so the cost of the output stays
        // out of the figures.
        print_bench(p.bench_snapshot, snapshot(vblank));
        p.bench_done = true;
    }
}

void print_cadence(const RuntimePerfSnapshot &a, const RuntimePerfSnapshot &b)
{
    const PresentReportSources &src = g_present_report_sources;
    const double s = static_cast<double>(b.ticks - a.ticks) / static_cast<double>(g_runtime_perf.frequency);
    // Turns a difference into a rate, or 0 when no time passed: 300 vblanks over 5 seconds give
    // 60.00 Hz. Times become milliseconds per second, so 250 ms/s is a quarter of the wall time.
    const auto per_s = [s](double v) { return s > 0 ? v / s : 0.0; };
    PresentAudioFacts audio{};
    // Fill and correction are current readings rather than differences. For a legacy device the
    // overflow and correction columns print 0.
    src.audio(&audio);
    PresentOverlayFacts o{};
    // Read for the values that are printed as they stand, such as the hot owner, the first
    // divergence and the longest and last load.
    src.overlay(&o);
    std::printf(
        "velmorant: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
        "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f "
        "ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f "
        "dispatch/s; overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu "
        "div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture "
        "triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
        per_s(double(b.vblanks - a.vblanks)), per_s(double(b.spu_frames - a.spu_frames)), audio.fill_ms,
        ull(b.underruns - a.underruns), ull(audio.legacy ? 0 : b.overflow_frames - a.overflow_frames),
        audio.legacy ? 0.0 : audio.correction, per_s(double(b.gl_calls - a.gl_calls)),
        per_s(double(b.gl_rects - a.gl_rects)), per_s(double(b.gl_pixels - a.gl_pixels) / 1e6),
        per_s(b.gl_cpu_ms - a.gl_cpu_ms), per_s(b.gl_tex_ms - a.gl_tex_ms), per_s(b.gl_draw_ms - a.gl_draw_ms),
        per_s(ms_of(b.guest_ticks - a.guest_ticks)), per_s(ms_of(b.pacer_ticks - a.pacer_ticks)),
        per_s(ms_of(b.autocapture_ticks - a.autocapture_ticks)), per_s(ms_of(b.provider_ticks - a.provider_ticks)),
        per_s(double(b.dirty_insns - a.dirty_insns)), per_s(double(b.dirty_dispatches - a.dirty_dispatches)),
        ull(b.native_runs - a.native_runs), ull(b.interp_runs - a.interp_runs), o.hot_native_owner,
        ull(o.hot_native_activations), ull(b.shadow - a.shadow), ull(b.divergences - a.divergences),
        o.first_divergence, b.loads - a.loads, b.revalidations - a.revalidations, b.load_wall_ms - a.load_wall_ms,
        o.load_max_ms, o.load_last_ms, b.capture_triggers - a.capture_triggers, b.captures - a.captures,
        ull(o.capture_last_dispatch_delta));
    PresentXrFacts xr{};
    src.xr(&xr);
    // These are totals so far, not changes since the last report, and the line is left out while
    // OpenXR is off.
    if (xr.enabled)
        std::printf("velmorant: VR pairs=%llu shed=%llu empty=%llu failures=%llu avg_pair_ms=%.3f last_pair_ms=%.3f "
                    "verify=%llu mismatch=%llu\n",
                    ull(xr.pairs), ull(xr.shed), ull(xr.pair_empty), ull(xr.pair_failures), xr.avg_pair_ms,
                    xr.last_pair_ms, ull(xr.verify), ull(xr.mismatch));
    std::fflush(stdout);
}

void periodic_report(uint64_t vblank)
{
    RuntimePerfCounters &p = g_runtime_perf;
    const uint64_t now = SDL_GetPerformanceCounter();
    // The first call has nothing to compare with, so it goes on to store a snapshot without
    // printing. Later a report comes at the first vblank at or past the interval, so its period
    // can be slightly longer than configured.
    if (p.have_report_snapshot &&
        ms_of(now - p.report_snapshot.ticks) < static_cast<double>(p.interval_ms))
        return;
    const RuntimePerfSnapshot s = snapshot(vblank);
    if (p.have_report_snapshot)
        print_cadence(p.report_snapshot, s);
    // The snapshot just reported becomes the next base, so successive reports join without a gap.
    p.report_snapshot = s;
    p.have_report_snapshot = true;
}

} // namespace

bool runtime_perf_parse_interval(const char *text, uint32_t *interval_ms)
{
    const char *end = nullptr;
    uint64_t v = 0;
    // Refused text still leaves a usable value: "5s" gives 5000 and false. An accepted number is
    // clamped, so "100" becomes 250 and "900000" becomes 600000.
    if (!decimal(text, &end, &v) || *end) {
        *interval_ms = kDefaultIntervalMs;
        return false;
    }
    *interval_ms = static_cast<uint32_t>(std::clamp<uint64_t>(v, kMinIntervalMs, kMaxIntervalMs));
    return true;
}

bool runtime_perf_parse_window(const char *text, uint64_t *start, uint64_t *end)
{
    const char *at = nullptr;
    uint64_t a = 0, b = 0;
    // The second call continues after the colon and must reach the end of the text. "600:1200"
    // passes; "0:10", "10:10" and "600:" are refused, and the outputs are then left unwritten.
    if (!decimal(text, &at, &a) || *at != ':' || !decimal(at + 1, &at, &b) || *at || a < 1 || b <= a)
        return false;
    *start = a;
    *end = b;
    return true;
}

void runtime_perf_vblank(uint64_t vblank)
{
    RuntimePerfCounters &p = g_runtime_perf;
    if (!p.initialised)
        configure();
    if (!p.enabled)
        return;
    const uint64_t now = SDL_GetPerformanceCounter();
    // The time from the end of one vblank's work to the start of the next counts as guest time. It
    // is added before the reports so that their snapshots include it. An end mark of 0 means no
    // vblank has ended yet, so there is no span to add.
    if (p.vblank_end_ticks && now > p.vblank_end_ticks)
        p.guest_ticks += now - p.vblank_end_ticks;
    bench_vblank(vblank);
    periodic_report(vblank);
}

void runtime_perf_add_pacer(uint64_t ticks)
{
    // enabled is false until the first vblank has read the settings, so time added earlier is
    // dropped; the other two add functions do the same.
    if (g_runtime_perf.enabled)
        g_runtime_perf.pacer_ticks += ticks;
}

void runtime_perf_add_autocapture(uint64_t ticks)
{
    if (g_runtime_perf.enabled)
        g_runtime_perf.autocapture_ticks += ticks;
}

void runtime_perf_add_provider_poll(uint64_t ticks)
{
    if (g_runtime_perf.enabled)
        g_runtime_perf.provider_ticks += ticks;
}

void runtime_perf_vblank_end(void)
{
    // From here until the next runtime_perf_vblank, time is counted as the guest's.
    if (g_runtime_perf.enabled)
        g_runtime_perf.vblank_end_ticks = SDL_GetPerformanceCounter();
}

void runtime_perf_reset(void)
{
    // Also clears initialised, so the next vblank configures again and the benchmark window can
    // run anew.
    g_runtime_perf = RuntimePerfCounters{};
}

RuntimePerfFrameScope::~RuntimePerfFrameScope()
{
    // Marking the end in a destructor covers early returns from the enclosing block; a missed mark
    // would count that vblank's own work as guest time.
    runtime_perf_vblank_end();
}
