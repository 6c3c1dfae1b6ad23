// The OpenGL render thread: start and stop, the per-frame decision whether
// the renderer keeps running on it, the hand-over of the GL context and the
// VRAM copies, the executor of the ring's records and the statistics (see
// gl_render_thread.h).
#include "gl_render_thread.h"

#include "gl_backend.h"
#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_dynres.h"
#include "gl_fg.h"
#include "gl_fg_internal.h"
#include "gl_hd_cache.h"
#include "gl_internal.h"
#include "gl_interp.h"
#include "gl_present.h"
#include "gl_present_thread.h"
#include "gl_renderer.h"
#include "gl_rth.h"
#include "gl_vram.h"
#include "gl_wide.h"
#include "gpu/gpu_screen.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "gpu/sw/sw_raster.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Runs the renderer on its own thread by replaying records from a ring. Starting flushes pending
// work, gives the renderer a private VRAM copy and starts the ring with gl_rth_exec as executor
// and gl_rth_ctx as context hand-over. At each frame boundary eligible() decides whether the
// thread keeps the renderer or the caller holds it, and VRAM is copied back to the private side
// before a release. The executor also times real frames, from the first measured record to a
// marker, and adds them to g_rth.costs. Stopping publishes the private VRAM, unless the renderer
// was held, and rebinds the public one.
constexpr uint64_t kRingBytes = 32u << 20;

int never_blocked()
{
    return 0;
}
// Never null, so eligible() can call it without a check; setting a null check puts never_blocked
// back.
int (*s_blocked)(void) = never_blocked;

// The renderer may run on the render thread now. Under HD-native authority
// an upload took access when it opened ("hd_upload") and keeps it until it
// closes.
bool eligible()
{
    const GlCoherence &c = g_glc;
    const bool skip24 = __atomic_load_n(&c.depth24_skip_up, __ATOMIC_RELAXED) != 0; // the render thread sets it
    return g_glr.raster_ok && g_glr.ctx && !c.cpu_auth_dual && !skip24 &&
           !(c.hd_native_authority && g_rth.upload_open) && !gpu_display_is_depth24() && !c.pass_active &&
           !s_blocked() && gr_backend() == GR_OPENGL;
}

// ---- Execution ----
const GrBackend &gl()
{
    return GL_BACKEND;
}

// Copies the bits of the word instead of converting its value: a word of 0x3F800000 gives 1.0f.
float fword(const int32_t *w, int i)
{
    float f;
    std::memcpy(&f, w + i, sizeof f);
    return f;
}

uint16_t u16(int32_t v)
{
    return static_cast<uint16_t>(v & 0xFFFF);
}

void run_draw(uint16_t op, const int32_t *w)
{
    switch (op) {
    case RTH_FLAT_TRI:
        return gl().draw_flat_triangle(w[0], w[1], w[2], w[3], w[4], w[5], u16(w[6]));
    case RTH_GOURAUD_TRI:
        return gl().draw_gouraud_triangle(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]);
    case RTH_TEX_TRI:
        return gl().draw_textured_triangle(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11],
                                           u16(w[12]), u16(w[13]), u16(w[14]));
    case RTH_SHADED_TEX_TRI:
        return gl().draw_shaded_textured_triangle(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                                                  w[11], w[12], w[13], w[14], u16(w[15]), u16(w[16]), u16(w[17]),
                                                  w[18]);
    case RTH_FLAT_RECT:
        return gl().draw_flat_rect(w[0], w[1], w[2], w[3], u16(w[4]));
    case RTH_TEX_RECT:
        return gl().draw_textured_rect(w[0], w[1], w[2], w[3], w[4], w[5], u16(w[6]), u16(w[7]), u16(w[8]));
    case RTH_TEX_RECT_SCALED:
        return gl().draw_textured_rect_scaled(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], u16(w[8]), u16(w[9]),
                                              u16(w[10]));
    case RTH_LINE:
        return gl().draw_line(w[0], w[1], w[2], w[3], u16(w[4]));
    case RTH_SHADED_LINE:
        return gl().draw_shaded_line(w[0], w[1], w[2], w[3], w[4], w[5]);
    default:
        return;
    }
}

// Drops a present when more than one frame is queued, but never two in a row. With a lasting
// backlog every second present is still shown, so the picture keeps moving while the thread
// catches up.
void run_present(const rt_record_header *h, const void *payload)
{
    GlRth &t = g_rth;
    if (!t.skipped_last && rt_frames_ahead() > 1) {
        t.skipped_last = true;
        __atomic_fetch_add(&t.presents_stale, uint64_t{1}, __ATOMIC_RELAXED);
        return;
    }
    t.skipped_last = false;
    rth_present_payload(h->opcode, payload);
}

// The payload is read as 32-bit words whose order must match what the recording side wrote for the
// opcode. Opcodes not listed here go on to run_draw, which ignores those it does not know.
void run_record(const rt_record_header *h, const void *payload)
{
    const auto *w = static_cast<const int32_t *>(payload);
    switch (h->opcode) {
    case RTH_SEMI:
        return gl().set_semi_transparency(w[0], w[1]);
    case RTH_MASK:
        return gl().set_mask_bits(w[0], w[1]);
    case RTH_TEXWIN:
        return gl().set_texture_window(static_cast<uint32_t>(w[0]));
    case RTH_MODULATION:
        return gl().set_color_modulation(w[0], w[1], w[2], w[3]);
    case RTH_PRECISE:
        return gl().set_precise_triangle(w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
    case RTH_PERSPECTIVE:
        return gl().set_perspective_triangle(w[0], fword(w, 1), fword(w, 2), fword(w, 3));
    case RTH_FILL:
        return gl().fill_rect(w[0], w[1], w[2], w[3], u16(w[4]));
    case RTH_COPY:
        return gl().copy_rect(w[0], w[1], w[2], w[3], w[4], w[5]);
    case RTH_VRAM_WRITE:
        return gl().vram_write(w[0], w[1], u16(w[2]));
    case RTH_TRANSFER_IN:
        // Four words of rectangle come first; the 16-bit pixels follow directly after them.
        return gl().vram_transfer_in(w[0], w[1], w[2], w[3], reinterpret_cast<const uint16_t *>(w + 4));
    case RTH_DRAW_AREA:
        return gl().set_draw_area(w[0], w[1], w[2], w[3]);
    case RTH_DRAW_OFFSET:
        return gl().set_draw_offset(w[0], w[1]);
    case RTH_WIDE_CONFIGURE:
        return gl().wide_configure(w[0], w[1]);
    case RTH_WIDE_VIEW:
        return gl().wide_set_view(w[0], w[1], w[2], w[3]);
    case RTH_WIDE_TARGET:
        return gl().wide_set_target(w[0]);
    case RTH_WIDE_DISABLE:
        return gl().wide_disable_target();
    case RTH_WIDE_CLEAR:
        return gl().wide_clear(w[0], w[1], w[2], u16(w[3]));
    case RTH_WIDE_CLEAR_MARGINS:
        return gl().wide_clear_margins(w[0], w[1], w[2], u16(w[3]), w[4]);
    case RTH_WIDE_RECOVERY:
        return gl_renderer_note_wide_triangle_recovery(w[0]);
    case RTH_INTERP_SUSPEND:
        return interp_apply_suspended(w[0]);
    case RTH_PRESENT_VRAM:
    case RTH_PRESENT_WIDE:
        return run_present(h, payload);
    case RTH_WS_STATE:
        g_rth.s_flat_bd = w[0];
        g_rth.s_vp_w = w[1];
        g_rth.s_bg_full = w[2];
        return;
    case RTH_DEPTH_TRI:
        return gl().set_depth_triangle(w[0], fword(w, 1), fword(w, 2), fword(w, 3));
    case RTH_DITHER:
        return gl().set_dither(w[0] != 0);
    case RTH_WIDE_FEEDBACK:
        return gl().wide_feedback_rect(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
    case RTH_PEEK_DEFERRED: {
        // The destination pointer travels as two words, low half first. The casts to uint32_t stop
        // a low half with its top bit set from being sign-extended over the high half. The
        // caller's buffer must stay alive until this record has run.
        const uint64_t at = static_cast<uint32_t>(w[4]) | uint64_t{static_cast<uint32_t>(w[5])} << 32;
        gl_renderer_fbo_peek(w[0], w[1], w[2], w[3], reinterpret_cast<uint16_t *>(static_cast<uintptr_t>(at)));
        return;
    }
    case RTH_UPLOAD_OPEN:
        return gl().vram_upload_open(w[0]);
    case RTH_HD_NOTE:
        return gr_hd_note_run(w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
    case RTH_DYNRES_STEP:
        return dyn_run_recorded_step(w);
    case RTH_PROJECTED_TRI: {
        double v[24];
        std::memcpy(v, payload, sizeof v);
        // The 24 doubles take 192 bytes, which is 48 words, so the integer arguments start at
        // w[48]. The doubles are copied out because the payload is only addressed as words here.
        const int32_t *a = w + sizeof v / 4;
        return gl_renderer_draw_projected_triangle(v, u16(a[0]), u16(a[1]), u16(a[2]), a[3], a[4], a[5]);
    }
    default:
        return run_draw(h->opcode, w);
    }
}

// ---- Real-frame cost ----
// CPU time on the render thread, and GPU time through a queue of 8 frames
// of time-elapsed queries, read only once their results are there.
constexpr int kTimerSlots = 8;

// A queue of queries over a fixed array. head and tail only count up, and a count modulo
// kTimerSlots picks the slot: with head 10 and tail 7, slots 7, 0 and 1 are waiting for results.
struct GpuTimer {
    int ok = -1; // -1 undecided, 0 off, 1 on
    GLuint queries[kTimerSlots] = {};
    uint64_t head = 0, tail = 0; // slots begun, slots collected
    uint64_t cpu_ns[kTimerSlots] = {};
    bool frame_slot = false; // the open frame has a slot
};

GpuTimer s_timer;

// Sums by index: 0 measured frames, 1 the larger of CPU and GPU time, 2 CPU time, 3 GPU time, 4
// frames with a GPU time, 5 frames dropped because they were cut. Times are in nanoseconds. The
// adds are atomic because gl_renderer_render_thread_costs may read them from another thread.
void cost_add(int i, uint64_t v)
{
    __atomic_fetch_add(&g_rth.costs[i], v, __ATOMIC_RELAXED);
}

void timer_decide()
{
    GpuTimer &g = s_timer;
    // Decided once per thread start; timer_release sets ok back to -1.
    if (g.ok >= 0)
        return;
    const bool entry_points = g_glep.p_glGenQueries && g_glep.p_glBeginQuery && g_glep.p_glEndQuery &&
                              g_glep.p_glGetQueryObjectui64v && g_glep.p_glGetQueryObjectiv;
    const char *env = std::getenv("PSX_DYNRES_GPU_TIMER");
    // Only a value that starts with 0 turns the GPU timer off; an unset or empty variable leaves
    // it on if the entry points exist.
    g.ok = entry_points && !(env && env[0] == '0') ? 1 : 0;
    if (g.ok)
        g_glep.p_glGenQueries(kTimerSlots, g.queries);
}

void timer_collect()
{
    GpuTimer &g = s_timer;
    while (g.tail < g.head) {
        const GLuint q = g.queries[g.tail % kTimerSlots];
        GLint available = 0;
        g_glep.p_glGetQueryObjectiv(q, GL_QUERY_RESULT_AVAILABLE, &available);
        // Results are taken oldest first, and the loop stops at the first one not ready, so the
        // render thread does not stall waiting for the GPU.
        if (!available)
            return;
        GLuint64 gpu = 0;
        g_glep.p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
        const uint64_t cpu = g.cpu_ns[g.tail % kTimerSlots];
        cost_add(0, 1);
        // CPU and GPU work overlap, so the longer of the two stands for the frame's cost: 6 ms of
        // CPU and 9 ms of GPU add 9 ms, not 15.
        cost_add(1, std::max<uint64_t>(cpu, gpu));
        cost_add(2, cpu);
        cost_add(3, gpu);
        cost_add(4, 1);
        gl_fg_note_real(static_cast<double>(cpu) * 1e-9, static_cast<double>(gpu) * 1e-9);
        ++g.tail;
    }
}

// Real frames are measured while dynamic resolution asks for it or frame
// generation runs (its planner reads their smoothed cost). Their GPU time
// is queried only for dynamic resolution, so that generated frames, drawn
// inside a real frame, keep their own GPU timing otherwise.
bool measure_wanted()
{
    return __atomic_load_n(&g_rth.measure_want, __ATOMIC_RELAXED) || gl_renderer_frame_generation();
}

void measure_open()
{
    GlRth &t = g_rth;
    timer_decide();
    t.f_open = true;
    t.f_taint = false;
    t.f_start = rt_now_ns();
    t.f_idle = rt_render_idle_ns();
    GpuTimer &g = s_timer;
    // With all eight slots waiting, the frame gets no query and is measured by CPU time alone.
    // Beginning a query on a slot still in the queue would discard its result.
    g.frame_slot = g.ok == 1 && __atomic_load_n(&t.measure_want, __ATOMIC_RELAXED) && g.head - g.tail < kTimerSlots;
    if (g.frame_slot)
        g_glep.p_glBeginQuery(GL_TIME_ELAPSED, g.queries[g.head % kTimerSlots]);
}

void measure_close()
{
    GlRth &t = g_rth;
    if (!t.f_open)
        return;
    t.f_open = false;
    GpuTimer &g = s_timer;
    // Ended before the taint check, because a query left active would make the next glBeginQuery
    // on this target fail.
    if (g.frame_slot)
        g_glep.p_glEndQuery(GL_TIME_ELAPSED);
    if (t.f_taint) {
        g.tail = g.head; // the pending slots are of frames that were cut too
        cost_add(5, 1);
        return;
    }
    const uint64_t wall = rt_now_ns() - t.f_start, idle = rt_render_idle_ns() - t.f_idle;
    // Time the thread spent waiting for records is not rendering cost: 16 ms of wall time with 10
    // ms idle counts as 6 ms. The comparison keeps the unsigned subtraction from wrapping when
    // idle is the larger.
    const uint64_t cpu = wall > idle ? wall - idle : 0;
    if (g.frame_slot) {
        // The CPU time waits in the slot until the GPU result arrives, and timer_collect then adds
        // both together. Only now does the slot join the queue; a cut frame returns earlier and
        // leaves head where it was.
        g.cpu_ns[g.head % kTimerSlots] = cpu;
        ++g.head;
    } else {
        cost_add(0, 1);
        cost_add(1, cpu);
        cost_add(2, cpu);
        gl_fg_note_real(static_cast<double>(cpu) * 1e-9, 0.0);
    }
    // Also run for frames without a slot, since a full queue would otherwise never empty and no
    // later frame could be queried.
    if (g.ok == 1)
        timer_collect();
}

// The queries go with the thread; the next start decides again.
void timer_release()
{
    GpuTimer &g = s_timer;
    if (g.ok == 1 && g_glr.ctx)
        g_glep.p_glDeleteQueries(kTimerSlots, g.queries);
    g = GpuTimer{};
}

double ms(uint64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

// snprintf returns the length it wanted to write, so the new position can pass the end of the
// buffer; callers compare it with size before writing on. A negative result leaves the position
// unchanged.
int append(int at, int n)
{
    return n < 0 ? at : at + n;
}

} // namespace

extern "C" {

void gl_rth_exec(void *, const rt_record_header *h, const void *payload)
{
    GlRth &t = g_rth;
    // These colours belong to the record that follows. Returning here skips the clearing at the
    // end of the function, which drops them once that next record has run.
    if (h->opcode == RTH_PRIM_COLOURS) {
        const auto *w = static_cast<const int32_t *>(payload);
        g_gpu_prim_colours = GpuPrimColours{w[0], {static_cast<uint32_t>(w[1]), static_cast<uint32_t>(w[2]),
                                                   static_cast<uint32_t>(w[3])}};
        return;
    }
    if (h->opcode == RTH_FG_MARKER) {
        measure_close();
        return;
    }
    if (gl_fg_exec_note(h->opcode, h->flags, h->payload_bytes, payload))
        return;
    // Bit 0 is x_prim, bit 1 x_tagged and bits 2 and 3 x_backdrop: flags of 13 give 1, 0 and 3.
    t.x_prim = h->flags & 1;
    t.x_tagged = (h->flags >> 1) & 1;
    t.x_backdrop = (h->flags >> 2) & 3;
    // Opened before the record runs, so that the first record of a frame is part of its measured
    // time.
    if (!t.f_open && measure_wanted())
        measure_open();
    run_record(h, payload);
    if (h->opcode == RTH_PRESENT_VRAM || h->opcode == RTH_PRESENT_WIDE)
        fg_after_present();
    t.x_prim = 0;
    g_gpu_prim_colours.count = 0;
}

// With acquire, makes the context current on the calling thread and returns 1 on success.
// Otherwise it flushes, so that queued GL commands are submitted before another thread takes the
// context, and detaches it. If the render thread gives the context up while a frame is being
// measured, that frame is marked as cut and measure_close leaves its times out.
int gl_rth_ctx(void *, int acquire)
{
    if (acquire)
        return SDL_GL_MakeCurrent(gl_pt_render_window(), g_glr.ctx) == 0 ? 1 : 0;
    glFlush();
    SDL_GL_MakeCurrent(g_glr.win, nullptr);
    if (rt_on_render_thread() && g_rth.f_open)
        g_rth.f_taint = true;
    return 1;
}

// Runs one record directly, without the ring. It goes straight to run_record, so frame generation
// hooks, record flags and frame timing are not touched.
void gl_rth_run(uint16_t opcode, const void *payload, uint32_t bytes)
{
    const rt_record_header h{16, opcode, 0, bytes, 0};
    run_record(&h, payload);
}

int gl_rth_measure_pause(int pause)
{
    GlRth &t = g_rth;
    if (pause) {
        t.f_paused = rt_now_ns();
        // Returns 1 while the frame's GL_TIME_ELAPSED query is active. GL allows one active query
        // per target, so the caller cannot start another of that kind then.
        return t.f_open && s_timer.frame_slot ? 1 : 0;
    }
    if (t.f_open && t.f_paused)
        t.f_start += rt_now_ns() - t.f_paused; // the paused time is not the real frame's
    t.f_paused = 0;
    return 0;
}

void gl_render_thread_set_blocked_check(int (*blocked)(void))
{
    s_blocked = blocked ? blocked : never_blocked;
}

// Returns 1 when the thread runs, also when it already did, in which case frames_in_flight is
// ignored. On 0 the renderer stays on the public VRAM.
int gl_renderer_render_thread_start(int frames_in_flight)
{
    GlRth &t = g_rth;
    if (t.on)
        return 1;
    if (!eligible() || !g_glb.vram)
        return 0;
    auto *priv = static_cast<uint16_t *>(std::malloc(GPU_VRAM_BYTES));
    if (!priv)
        return 0;
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    // Pending batches and CPU uploads are finished before the VRAM is copied, while this thread
    // still has the context; from here on the ring carries the work.
    gl_flush_batches(GL_FLUSH_SITE_STATE);
    flush_cpu_upload();
    std::memcpy(priv, g_glb.vram, GPU_VRAM_BYTES);
    t.vram_pub = g_glb.vram;
    t.vram_priv = priv;
    t.e_flat_bd = t.e_vp_w = t.e_bg_full = -1;
    // Counted per start, as the ring's own statistics are.
    t.skipped_last = false;
    t.presents = t.presents_stale = t.swap_ns = 0;
    t.f_open = t.f_taint = false;
    std::fill(std::begin(t.costs), std::end(t.costs), uint64_t{0});
    // A request outside 1 to 8 is pulled to the nearer end: 0 becomes 1 and 20 becomes 8.
    t.frames = std::clamp(frames_in_flight, 1, 8);
    gl_rth_take_mirrors();
    gl_rth_bind_vram(priv);
    t.on = 1;
    gl_pt_begin();
    rt_config c{};
    c.ring_bytes = kRingBytes;
    c.frames_ahead = t.frames;
    c.exec = gl_rth_exec;
    c.context = gl_rth_ctx;
    c.tick = fg_tick;
    if (!rt_start(&c)) {
        // Undoes the steps above. The public VRAM must be bound again before the private copy is
        // freed, or the renderer would keep a dangling pointer.
        pt_end();
        t.on = 0;
        gl_rth_bind_vram(t.vram_pub);
        std::free(priv);
        t.vram_priv = nullptr;
        return 0;
    }
    gr_refresh_backend();
    return 1;
}

void gl_renderer_render_thread_stop(void)
{
    GlRth &t = g_rth;
    if (!t.on)
        return;
    // Read before rt_stop, which ends the state it describes. While held, the public VRAM is the
    // live copy, and copying the private one over it would undo the writes made since the acquire.
    const bool held = rt_held() != 0;
    rt_stop();
    pt_end();
    if (!held) // the private copy has every replayed write
        std::memcpy(t.vram_pub, t.vram_priv, GPU_VRAM_BYTES);
    timer_release();
    t.on = 0;
    t.upload_open = 0; // the direct table closes the upload unseen
    gl_rth_bind_vram(t.vram_pub);
    std::free(t.vram_priv);
    t.vram_priv = nullptr;
    gr_refresh_backend();
    // A switch to HD-native authority that waited for that upload's close
    // would wait for ever: it is made now, as without the render thread.
    gl_hd_note_upload_open(0);
}

int gl_renderer_render_thread_active(void)
{
    return g_rth.on;
}

// Called once per frame by the recording side. A held renderer goes back to the thread once
// eligible() is true; a running one is taken back when it is false. Otherwise the state stays as
// it is.
void gl_renderer_render_thread_frame_boundary(void)
{
    GlRth &t = g_rth;
    if (!t.on)
        return;
    const bool ok = eligible();
    if (rt_held() && ok) {
        // Writes made while the renderer was held are only in the public copy, so the private one
        // and the mirrored state are renewed before rt_release lets the thread run again.
        std::memcpy(t.vram_priv, t.vram_pub, GPU_VRAM_BYTES);
        gl_rth_bind_vram(t.vram_priv);
        gl_rth_take_mirrors();
        rt_release();
    }
    if (!rt_held() && !ok)
        gl_rth_acquire("ineligible");
    gl_fg_pace_note();
    if (!rt_held() && measure_wanted()) {
        // The marker makes the executor close the frame's measurement. If the ring gives no space
        // for it, the measurement simply runs on to the next marker.
        if (void *p = rt_cmd_begin(RTH_FG_MARKER, 0, 4)) {
            std::memset(p, 0, 4);
            rt_cmd_commit();
        }
    }
    // Reached whether the renderer is held or not, so the ring's frame count goes on in both
    // states.
    rt_frame_end();
}

void gl_renderer_render_thread_sync(const char *reason)
{
    GL_RTH_SYNC(reason);
}

// Returns the previous setting, so that a caller can put it back afterwards.
int gl_renderer_render_thread_measure(int on)
{
    const int was = g_rth.measure_want;
    __atomic_store_n(&g_rth.measure_want, on != 0 ? 1 : 0, __ATOMIC_RELAXED);
    return was;
}

void gl_renderer_render_thread_costs(uint64_t out[6])
{
    if (!out)
        return;
    // Each sum is loaded on its own, so the six values may be from slightly different moments
    // while the thread runs.
    for (int i = 0; i < 6; ++i)
        out[i] = __atomic_load_n(&g_rth.costs[i], __ATOMIC_RELAXED);
}

// Writes JSON members without the enclosing braces, for the caller to wrap. The result follows
// snprintf: a value of size or more means the text was cut, and 0 means the first formatting
// failed.
int gl_renderer_render_thread_json(char *buf, size_t size)
{
    rt_stats s;
    rt_get_stats(&s);
    const auto llu = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    const int head = std::snprintf(
        buf, size,
        "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
        "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
        "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
        "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
        "\"ring_high_water\":%llu,\"recent_acquires\":[",
        g_rth.on, s.held, s.frames_ahead_limit, llu(s.records), llu(s.bytes), llu(s.frames_produced),
        llu(s.frames_consumed), llu(g_rth.presents), llu(__atomic_load_n(&g_rth.presents_stale, __ATOMIC_RELAXED)),
        llu(s.acquires), llu(s.releases), llu(s.refused), llu(s.frames_ahead_waits), ms(s.frames_ahead_wait_ns),
        llu(s.ring_space_waits), ms(s.ring_space_wait_ns), ms(s.acquire_wait_ns), ms(s.consumer_busy_ns),
        ms(s.consumer_idle_ns), llu(s.peak_queued_bytes));
    if (head < 0)
        return 0;
    // Returning at once keeps buf + at inside the buffer and the remaining size from wrapping
    // below zero.
    if (static_cast<size_t>(head) >= size)
        return head;
    int at = head;
    rt_acquire_event e[16];
    const int n = rt_acquire_events(e, 16);
    for (int i = 0; i < n; ++i) {
        const size_t left = static_cast<size_t>(at) < size ? size - static_cast<size_t>(at) : 0;
        at = append(at,
                    std::snprintf(buf + at, left, "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}",
                                  i ? "," : "", llu(e[i].frame), static_cast<double>(e[i].wait_ns) / 1e3,
                                  e[i].reason));
        if (static_cast<size_t>(at) >= size)
            return at;
    }
    at = append(at, std::snprintf(buf + at, size - static_cast<size_t>(at), "],"));
    if (static_cast<size_t>(at) >= size)
        return at;
    return append(at, gl_renderer_present_thread_json(buf + at, size - static_cast<size_t>(at)));
}

}
