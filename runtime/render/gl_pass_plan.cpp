// Planning render passes: how many passes of the next guest interval fit
// into the time the last interval left spare, at which phases, and the
// per-pass cost estimate that limits them (see gl_render_pass.h).
#include "gl_render_pass_internal.h"

#include "gl_dynres.h"
#include "gl_interp.h"
#include "gl_present.h"
#include "gl_rth.h"
#include "core/time/video_timing.h"
#include "mods/pass/render_pass_cost.h"
#include "mods/pass/render_pass_plan.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Turns the measured time of the last interval into a number of passes and presents generation
// images that fall due meanwhile. gl_renderer_pass_note_cost feeds s_plan with the ticks of
// finished passes and pass_plan_note_interval counts guest intervals; gl_renderer_pass_plan uses
// up both and hands a budget and a cost estimate to render_pass_plan_phases.
// gl_renderer_pass_service_presents must be called outside a pass. Times are ticks of the present
// hooks' performance counter until the diagnostics convert them.
constexpr int kDefaultBudgetPercent = 80;

// pass_ticks_accum gathers until the next plan, which moves it to pass_ticks_last. cost_w and
// cost_h are the capture size the estimator learned at. A budget_pct of -1 means the environment
// has not been read.
struct GlPassPlan {
    uint64_t pass_ticks_accum = 0, pass_ticks_last = 0;
    uint64_t idle_ticks_last = 0, present_ticks_last = 0;
    uint32_t intervals_since_plan = 0;
    RenderPassCostEstimator cost{};
    int cost_w = 0, cost_h = 0;
    uint64_t cost_rewarms = 0;
    int budget_pct = -1;
    GlPassPlanDiag diag{};
};

GlPassPlan s_plan;

double to_ms(double ticks, double freq)
{
    return freq > 0.0 ? ticks * 1000.0 / freq : 0.0;
}

} // namespace

// The share is read once and kept until the reset. Text that is no number and values outside 5 to
// 100 give the default: 3 becomes 80, while 50 stays 50.
int pass_budget_percent(void)
{
    if (s_plan.budget_pct < 0) {
        const char *v = std::getenv("PSX_RENDER_PASS_BUDGET");
        const int pct = v && *v ? std::atoi(v) : 0;
        s_plan.budget_pct = pct >= 5 && pct <= 100 ? pct : kDefaultBudgetPercent;
    }
    return s_plan.budget_pct;
}

void pass_plan_note_interval(void)
{
    ++s_plan.intervals_since_plan;
}

void gl_pass_plan_reset(void)
{
    s_plan = GlPassPlan{};
}

extern "C" {

uint32_t gl_renderer_pass_plan(uint32_t window, uint32_t offset, uint32_t *phases, uint32_t capacity,
                               uint32_t *requested)
{
    GL_RTH_SYNC("pass_plan");
    GlPassPlan &p = s_plan;
    if (requested)
        *requested = 0;
    GlInterpPlanInputs in{};
    interp_pass_plan_inputs(&in);
    p.idle_ticks_last = in.idle_ticks;
    p.present_ticks_last = in.present_ticks;
    // The counters roll over before the refusals below, so a refused plan still starts a new
    // measuring period.
    p.pass_ticks_last = p.pass_ticks_accum;
    p.pass_ticks_accum = 0;
    const uint32_t intervals = p.intervals_since_plan;
    p.intervals_since_plan = 0;
    const GlPresentHooks &h = g_gl_present_hooks;
    uint64_t start = 0, end = 0;
    h.blend_interval_span(&start, &end);
    const double freq = static_cast<double>(h.perf_frequency());
    // Zero intervals means no guest interval was noted since the last plan, so planning again
    // within one interval yields nothing.
    if (!capacity || !phases || gl_renderer_pass_unavailable() != 0 || intervals == 0 || in.target_hz <= 0.0 ||
        end == 0 || freq <= 0.0)
        return 0;
    const double pct = pass_budget_percent();
    const int images = pass_image_budget(in.width, in.height);
    // The base image takes one place, so fewer than two leave no room for a pass.
    if (images < 2)
        return 0;
    // Ticks of one guest frame. At 1000000 ticks a second and a 50 Hz source this is 20000; a
    // window of 2 at offset 1 then starts 20000 after end and is 40000 long, and a 200 Hz target
    // spaces passes 5000 apart.
    const double t = freq / in.source_hz;
    RenderPassPlanRequest req{};
    req.anchor = static_cast<double>(end);
    req.pass_interval = freq / in.target_hz;
    req.window_start = static_cast<double>(end) + offset * t;
    req.window_length = window * t;
    const bool sized = p.cost_w == in.width && p.cost_h == in.height;
    // An estimate learned at another capture size says nothing about this one, so 0 stands for
    // unknown.
    req.cost_estimate = sized ? render_pass_cost_estimate(&p.cost) : 0.0;
    // Two presents are held back: 6000 idle and 3000 present ticks at a present cost of 1000 leave
    // 7000. The floor of 0 covers an interval shorter than the reserve.
    const double spare = std::max(0.0, static_cast<double>(p.idle_ticks_last + p.present_ticks_last) -
                                           2.0 * in.present_cost);
    req.budget = render_pass_budget(spare, static_cast<double>(p.pass_ticks_last), req.window_length, pct / 100.0);
    req.max_passes = std::min<uint32_t>(capacity, static_cast<uint32_t>(images - 1));
    uint32_t wanted = 0;
    uint32_t n = render_pass_plan_phases(&req, phases, &wanted);
    // When the estimator asks for a re-warm, the phases are planned again without a cost, so that
    // passes can run and bring new measurements.
    if (wanted && sized && render_pass_cost_note_plan(&p.cost)) {
        ++p.cost_rewarms;
        req.cost_estimate = 0.0;
        n = render_pass_plan_phases(&req, phases, &wanted);
    }
    if (requested)
        *requested = wanted;
    GlPassPlanDiag &d = p.diag;
    ++d.plans;
    d.frame = s_frame_count;
    if (wanted && !n && req.budget <= 0.0)
        ++d.zero_credit_refusals;
    d.idle_ms = to_ms(static_cast<double>(p.idle_ticks_last), freq);
    d.present_ms = to_ms(static_cast<double>(p.present_ticks_last), freq);
    d.prior_pass_ms = to_ms(static_cast<double>(p.pass_ticks_last), freq);
    d.present_reserve_ms = to_ms(2.0 * in.present_cost, freq);
    d.spare_ms = to_ms(spare, freq);
    d.frame_ms = to_ms(req.window_length, freq);
    d.cost_ms = to_ms(req.cost_estimate, freq);
    d.budget_ms = to_ms(req.budget, freq);
    d.wanted = wanted;
    d.planned = n;
    return n;
}

// Shows generation images whose present slots fall due while the guest is still being run ahead.
// It refuses during a pass, when the surfaces hold the pass's drawing.
int gl_renderer_pass_service_presents(void)
{
    GL_RTH_SYNC("pass_service_presents");
    if (gl_renderer_pass_unavailable() != 0 || pass_is_active())
        return 0;
    const GlPresentHooks &h = g_gl_present_hooks;
    const double source_hz = interp_source_hz();
    const double freq = static_cast<double>(h.perf_frequency());
    uint64_t start = 0, end = 0;
    h.blend_interval_span(&start, &end);
    if (source_hz <= 0.0 || freq <= 0.0)
        return 0;
    const double limit = static_cast<double>(end) + freq / source_hz; // one guest frame past the next
    int last = 0;
    uint64_t tick = 0;
    while (h.blend_slot_due(h.perf_counter(), limit, &tick)) {
        h.latency_mark(2);
        last = pass_gen_present(tick);
        h.latency_mark(3);
        // The slot is consumed only after a successful present; one that failed is left
        // unconsumed.
        if (!last)
            break;
        h.blend_slot_consume();
        ++g_pgen.early;
    }
    return last;
}

void gl_renderer_pass_plan_diag(GlPassPlanDiag *out)
{
    if (out)
        *out = s_plan.diag;
}

void gl_renderer_pass_note_cost(uint64_t ticks)
{
    GL_RTH_SYNC("pass_note_cost");
    GlPassPlan &p = s_plan;
    int path = 0, w = 0, h = 0, hold = 0;
    interp_capture_info(&path, &w, &h, &hold);
    // A new capture size makes the old samples worthless, so the estimator starts afresh.
    if (p.cost_w != w || p.cost_h != h) {
        p.cost = RenderPassCostEstimator{};
        p.cost_w = w, p.cost_h = h;
    }
    // The last argument tells the estimator that the pass allocated surfaces or textures, seen by
    // the count having moved since the begin.
    render_pass_cost_add(&p.cost, static_cast<double>(ticks), g_gpass.allocs != g_gpass.allocs_begin);
    p.pass_ticks_accum += ticks;
    if (g_gld.on)
        g_gld.ledger.pass_ticks += ticks;
}
}

// The estimate in microseconds and its re-warms, for the pass diagnostics.
void pass_plan_cost_diag(uint64_t *cost_us, uint64_t *rewarms)
{
    const GlPresentHooks &h = g_gl_present_hooks;
    const double freq = static_cast<double>(h.perf_frequency());
    const double est = render_pass_cost_estimate(&s_plan.cost);
    *cost_us = freq > 0.0 ? static_cast<uint64_t>(est * 1e6 / freq) : 0;
    *rewarms = s_plan.cost_rewarms;
}
