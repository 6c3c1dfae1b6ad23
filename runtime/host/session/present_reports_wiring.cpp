// The presenter's reports wired to the host (see present_reports_wiring.h).
#include "present_reports_wiring.h"

#include "host/audio/audio_output.h"
#include "mods/openxr.h"
#include "overlay/capture/code_provider.h"
#include "overlay/dirty_ram.h"
#include "present/frame_reports.h"
#include "present/present_diag.h"
#include "present/readiness_receipt.h"
#include "present/report_sources.h"
#include "present/runtime_perf.h"
#include "render/gl_fg.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "savestate/savestate.h"

#include <SDL_timer.h>

namespace {

// Feeds the presenter's diagnostics from the host through two tables: hooks the presenter calls as
// it runs, and sources the reports query for facts. The small adapters between them copy counters
// from audio, overlay, renderer, save-state and OpenXR code into the presenter's own structs. The
// hooks go into a table the caller is still filling, whereas the sources are installed here
// directly.
void pacer_wait(uint64_t ticks)
{
    runtime_perf_add_pacer(ticks);
}

// The overlay tick (autocapture and the code provider's poll), timed for
// the performance diagnostics.
void timed_overlay_tick()
{
    // The difference is in raw performance-counter ticks, not milliseconds, and covers the whole
    // tick.
    const uint64_t start = SDL_GetPerformanceCounter();
    overlay_frame_tick();
    runtime_perf_add_autocapture(SDL_GetPerformanceCounter() - start);
}

int dynres_level()
{
    // Zeroed first, so the level reads 0 if the renderer leaves the struct untouched.
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    return s.level;
}

void audio_facts(PresentAudioFacts *out)
{
    *out = PresentAudioFacts{};
    // The locals start at zero because they are copied out whatever the call returns; readers tell
    // by the ready field whether the audio output had figures.
    double fill = 0, target = 0, corr = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, rate = 0;
    out->ready = psx_audio_out_stats(&fill, &target, &underruns, &overflows, &corr, &legacy, &rate);
    out->legacy = legacy;
    out->configured_target_ms = psx_audio_sync_target(180);
    out->fill_ms = fill;
    out->target_ms = target;
    out->correction = corr;
    out->underruns = underruns;
    out->overflow_frames = overflows;
    out->stream_clears = audio_stream_clears;
    out->bridge_initializations = audio_bridge_inits;
}

void overlay_facts(PresentOverlayFacts *out)
{
    *out = PresentOverlayFacts{};
    // The same running total that stamps each frame in the host profiler, copied without being
    // reset.
    out->dirty_insns = g_dirty_ram_insns_run;
    out->dirty_dispatches = g_dirty_window_dispatches;
}

void xr_facts(PresentXrFacts *out)
{
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    *out = PresentXrFacts{};
    out->enabled = static_cast<int32_t>(s.enabled);
    out->running = static_cast<int32_t>(s.running);
    out->tracking = static_cast<int32_t>(s.tracking);
    out->submitted = s.submitted;
    out->empty = s.empty;
    out->failures = s.failures;
    out->session_generation = s.session_generation;
    out->submitted_session_generation = s.submitted_session_generation;
}

// The facts are built by position, so the five values must keep the order in which
// PresentSavestateFacts declares its fields; reordering either side would put, say, the slot where
// the operation belongs.
void savestate_facts(PresentSavestateFacts *out)
{
    savestate_status st{};
    savestate_get_status(&st);
    *out = PresentSavestateFacts{st.generation, st.pending, st.last_ok, st.last_op, st.last_slot};
}

int savestate_json(char *buf, size_t size)
{
    return savestate_status_json(buf, size);
}

void probe_facts(PresentProbeFacts *out)
{
    *out = PresentProbeFacts{};
    int force = 0;
    // Skips, swaps and dirty marks are written straight into the result, so clearing it has to
    // come before this call; only the force value passes through a local.
    gl_renderer_present_probe_take(&out->skips, &out->swaps, &out->dirty_marks, &force);
    out->force = force;
    out->dirty_insns = g_dirty_ram_insns_run;
    out->dirty_blocks = g_dirty_ram_blocks_run;
}

} // namespace

void install_present_report_services(PresentHostHooks &h)
{
    h.readiness_tick = readiness_receipt_tick;
    h.frame_reports = present_frame_reports;
    h.vblank_end = present_vblank_end_reports;
    h.report_pacer_wait = pacer_wait;
    // Replaces the plain overlay tick that present_services put in the table earlier. This
    // function must therefore run after that assignment, or the tick would go untimed.
    h.overlay_tick = timed_overlay_tick;
    // Captureless lambdas convert to plain function pointers, which lets these two calls fit the
    // hook signatures.
    h.latency_frame_begin = [] { latency_ring_frame_begin(); };
    h.latency_mark = [](int k) { latency_ring_mark(k); };
    h.latency_restamp_input = latency_ring_restamp_input;
    h.latency_set_present_mode = latency_ring_set_present_mode;
}

void startup_install_report_sources()
{
    // Zeroed so that a source left unassigned is null rather than garbage.
    PresentReportSources s = {};
    s.dynres_level = dynres_level;
    s.audio = audio_facts;
    s.audio_diagnostics = psx_audio_sync_diagnostics;
    s.overlay = overlay_facts;
    s.xr = xr_facts;
    s.savestate = savestate_facts;
    s.savestate_json = savestate_json;
    s.probe = probe_facts;
    s.frame_gen_counts = gl_renderer_frame_gen_counts;
    present_report_sources_install(&s);
    // Goes up by one on each call, once the sources are in place.
    ++g_openxr_ready_execution_generation;
}
