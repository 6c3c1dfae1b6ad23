// The present thread's OpenGL side (see gl_present_thread.h): the slot
// framebuffers, the queue's three callbacks, start and end, the swap's
// hand-off and the statistics JSON. GPU ordering goes through sync
// objects only: the producer's fence orders the copy after the frame's
// drawing, the present thread's fence orders the next drawing into the
// slot after the copy.
#include "gl_present_thread.h"

#include "gl_internal.h"
#include "gl_present.h"
#include "gl_render_thread.h"
#include "pt_queue.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>

// Moves the window swap off the render thread by passing frames through slot textures that two
// contexts share. gl_pt_begin makes the shared context, parks the renderer's context on a hidden
// window and starts the queue; pt_target_fbo then supplies the slot to draw into and
// gl_pt_submit_frame queues it. On the other thread pt_cb_ctx takes the shared context and
// pt_cb_present copies and swaps. The pts_ fields are written on the render side and the ptp_
// fields on the present side, with generation counts telling the latter when a texture was
// replaced. pt_end stops the queue before it deletes anything the thread uses.
GlPresentThread g_glpt;

namespace {

// The queue carries fences as plain 64-bit numbers; 0 converts to a null sync and stands for no
// fence.
GLsync as_sync(uint64_t handle)
{
    return reinterpret_cast<GLsync>(static_cast<uintptr_t>(handle));
}

uint64_t as_handle(GLsync sync)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sync));
}

// Goes past the redirection of framebuffer 0, so 0 means the real window here and saved binding
// names are restored exactly.
void bind_raw(GLenum target, GLuint fbo)
{
    g_glep.p_glBindFramebuffer_raw(target, fbo);
}

void window_size(int *w, int *h)
{
    *w = *h = 0;
    if (g_glr.win)
        SDL_GetWindowSizeInPixels(g_glr.win, w, h);
}

// pts_gen is deliberately left alone: it has to go on counting across deletions, or a re-made
// texture could carry a number the present side has already attached. The zeroed framebuffer name
// makes pt_target_fbo build the slot again.
void delete_slot(int i)
{
    GlPresentThread &p = g_glpt;
    if (p.pts_fbo[i])
        g_glep.p_glDeleteFramebuffers(1, &p.pts_fbo[i]);
    if (p.pts_rb[i])
        g_glep.p_glDeleteRenderbuffers(1, &p.pts_rb[i]);
    if (p.pts_tex[i])
        glDeleteTextures(1, &p.pts_tex[i]);
    p.pts_fbo[i] = p.pts_rb[i] = p.pts_tex[i] = 0;
    p.pts_w[i] = p.pts_h[i] = 0;
}

// A slot's colour texture, depth-stencil renderbuffer and framebuffer at
// w x h; the bindings the caller had are kept.
void make_slot(int i, int w, int h)
{
    GlPresentThread &p = g_glpt;
    GLint tex = 0, rb = 0, draw = 0, read = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    delete_slot(i);
    glGenTextures(1, &p.pts_tex[i]);
    glBindTexture(GL_TEXTURE_2D, p.pts_tex[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(p.format), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_glep.p_glGenRenderbuffers(1, &p.pts_rb[i]);
    g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, p.pts_rb[i]);
    g_glep.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    g_glep.p_glGenFramebuffers(1, &p.pts_fbo[i]);
    bind_raw(GL_FRAMEBUFFER, p.pts_fbo[i]);
    g_glep.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.pts_tex[i], 0);
    g_glep.p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, p.pts_rb[i]);
    if (g_glep.p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::printf("velmorant: present thread: slot FBO incomplete\n");
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(rb));
    bind_raw(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    bind_raw(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    p.pts_w[i] = w;
    p.pts_h[i] = h;
    // Tells present_fbo that its attachment refers to a texture that is gone.
    ++p.pts_gen[i];
}

bool have_sync_objects()
{
    return g_glep.p_glFenceSync && g_glep.p_glWaitSync && g_glep.p_glDeleteSync;
}

// The slot format: without alpha in the window's framebuffer the slot has
// none either, so that copying it changes nothing.
GLenum slot_format()
{
    // This asks about the current context's framebuffer, so it runs while the renderer's context
    // is still on the window. A failed query counts as having alpha.
    int alpha = -1;
    if (SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alpha) == 0 && alpha == 0)
        return GL_RGB8;
    return GL_RGBA8;
}

// The hidden window the renderer's context moves to: made with the GL
// attributes the window was made with, so the context fits it.
SDL_Window *create_render_surface()
{
    return SDL_CreateWindow("velmorant render surface", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

SDL_GLContext create_shared_context()
{
    // SDL shares with whichever context is current, so the renderer's must be current here; the
    // attribute goes back to 0 so that later contexts do not share by accident. Creating a context
    // also makes it current, which gl_pt_begin undoes on each of its paths.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext c = SDL_GL_CreateContext(g_glr.win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    return c;
}

// Binds of framebuffer 0 that were made before the thread ran reached the
// window: made again, they reach the current slot.
void rebind_window_to_slot()
{
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    if (draw == 0)
        g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (read == 0)
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void apply_interval_on_present_thread()
{
    GlPresentThread &p = g_glpt;
    const uint64_t word = p.interval_word.load(std::memory_order_acquire);
    const int64_t gen = static_cast<int64_t>(word >> 32);
    // An equal count means the interval is already applied. The count comes from the high half and
    // is never negative, so the -1 set by pt_cb_ctx always differs from it.
    if (p.ptp_interval_gen == gen)
        return;
    p.ptp_interval_gen = gen;
    const int interval = static_cast<int32_t>(static_cast<uint32_t>(word));
    // A negative interval asks for adaptive sync, which a driver may refuse; ordinary sync takes
    // its place then.
    if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0)
        SDL_GL_SetSwapInterval(1);
}

// The present side's framebuffer on the slot's texture, attached again
// whenever the producer re-made the texture.
GLuint present_fbo(int slot)
{
    GlPresentThread &p = g_glpt;
    bool fresh = false;
    if (!p.ptp_fbo[slot]) {
        g_glep.p_glGenFramebuffers(1, &p.ptp_fbo[slot]);
        fresh = true;
    }
    // Both tests are needed: a new framebuffer has nothing attached whatever the generations say,
    // and an old one still refers to the former texture after make_slot replaced it.
    if (fresh || p.ptp_gen[slot] != p.pts_gen[slot]) {
        bind_raw(GL_READ_FRAMEBUFFER, p.ptp_fbo[slot]);
        g_glep.p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.pts_tex[slot], 0);
        p.ptp_gen[slot] = p.pts_gen[slot];
    }
    return p.ptp_fbo[slot];
}

// The renderer's context back on the window, the hidden one destroyed.
void release_render_surface()
{
    GlPresentThread &p = g_glpt;
    // The context leaves the hidden window before that window is destroyed.
    SDL_GL_MakeCurrent(g_glr.win, g_glr.ctx);
    if (p.render_surface)
        SDL_DestroyWindow(p.render_surface);
    p.render_surface = nullptr;
}

} // namespace

void gl_pt_publish_interval(int interval)
{
    // The count rises even for an unchanged interval. A first call with -1 stores 1 in the high
    // half and 0xFFFFFFFF in the low half; without the 32-bit cast the sign would spill into the
    // count. The load and the store are separate steps, so only one thread may publish.
    const uint64_t gen = (g_glpt.interval_word.load(std::memory_order_relaxed) >> 32) + 1;
    g_glpt.interval_word.store(gen << 32 | static_cast<uint32_t>(interval), std::memory_order_release);
}

int pt_cb_ctx(void *, int acquire)
{
    GlPresentThread &p = g_glpt;
    if (acquire) {
        if (SDL_GL_MakeCurrent(g_glr.win, p.ctx) != 0)
            return 0;
        // Makes the first present on this context apply the published interval.
        p.ptp_interval_gen = -1;
        return 1;
    }
    // Framebuffer objects belong to this context, so they are deleted while it is still current.
    // The cleared names and generations let a later start build them afresh.
    for (int i = 0; i < 4; ++i) {
        if (p.ptp_fbo[i])
            g_glep.p_glDeleteFramebuffers(1, &p.ptp_fbo[i]);
        p.ptp_fbo[i] = 0;
        p.ptp_gen[i] = 0;
    }
    // The work is finished and the context let go of by this thread, so that pt_end can delete it
    // from the render thread.
    glFinish();
    SDL_GL_MakeCurrent(g_glr.win, nullptr);
    return 1;
}

uint64_t pt_cb_present(void *, int slot, uint64_t fence)
{
    GlPresentThread &p = g_glpt;
    apply_interval_on_present_thread();
    if (fence) {
        // The wait is queued on the GPU and does not hold up this thread. Deleting the fence
        // straight after is allowed, as GL keeps it until the wait is over.
        g_glep.p_glWaitSync(as_sync(fence), 0, GL_TIMEOUT_IGNORED);
        g_glep.p_glDeleteSync(as_sync(fence));
    }
    const GLuint src = present_fbo(slot);
    const int sw = p.pts_w[slot], sh = p.pts_h[slot];
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    bind_raw(GL_READ_FRAMEBUFFER, src);
    bind_raw(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test also clips blits, and would cut off part of the copy.
    glDisable(GL_SCISSOR_TEST);
    // The sizes differ when the window was resized after the slot was drawn. A 1280x720 slot in a
    // 1920x1080 window is stretched by 1.5 for that frame; pt_target_fbo re-makes a slot at the
    // new size when it is next drawn into.
    if (sw == ww && sh == wh) {
        g_glep.p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, sw, sh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glViewport(0, 0, ww, wh);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_glep.p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // The fence sits after the copy but before the swap, so the render side waits for the slot to
    // be read and not for the swap.
    const GLsync done = g_glep.p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return as_handle(done);
}

// Frees a fence that nobody is going to wait on; the waiting paths delete their own.
void pt_cb_dispose(void *, uint64_t handle)
{
    if (handle)
        g_glep.p_glDeleteSync(as_sync(handle));
}

GLuint pt_target_fbo(void)
{
    const int s = pt_current();
    if (s < 0)
        return 0;
    int w = 0, h = 0;
    window_size(&w, &h);
    // Without a window the size is 0 by 0, which would leave the framebuffer incomplete, so a slot
    // is at least 1x1.
    w = std::max(w, 1);
    h = std::max(h, 1);
    GlPresentThread &p = g_glpt;
    if (!p.pts_fbo[s] || p.pts_w[s] != w || p.pts_h[s] != h)
        make_slot(s, w, h);
    return p.pts_fbo[s];
}

void gl_pt_begin(void)
{
    GlPresentThread &p = g_glpt;
    if (!p.want || p.on || !g_glr.win || !g_glr.ctx)
        return;
    if (!have_sync_objects()) {
        std::printf("velmorant: present thread: no sync objects; swaps stay on the render thread\n");
        return;
    }
    p.format = slot_format();
    SDL_GLContext shared = create_shared_context();
    if (!shared) {
        std::printf("velmorant: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    SDL_GetError());
        SDL_GL_MakeCurrent(g_glr.win, g_glr.ctx);
        return;
    }
    SDL_Window *surface = create_render_surface();
    // Besides parking the renderer's context, this takes the shared context off the current
    // thread; a context can be current on one thread only, and the present thread needs it next.
    if (!surface || SDL_GL_MakeCurrent(surface, g_glr.ctx) != 0) {
        std::printf("velmorant: present thread: no render surface (%s); swaps stay on the render thread\n",
                    SDL_GetError());
        SDL_GL_MakeCurrent(g_glr.win, g_glr.ctx);
        if (surface)
            SDL_DestroyWindow(surface);
        SDL_GL_DeleteContext(shared);
        return;
    }
    // pt_target_fbo compares sizes but not formats, so a leftover slot could be reused in the
    // wrong format. All four go, whatever p.slots says.
    for (int i = 0; i < 4; ++i)
        delete_slot(i);
    p.ctx = shared;
    p.render_surface = surface;
    pt_config c{};
    c.slots = p.slots;
    c.ctx_cb = pt_cb_ctx;
    c.present = pt_cb_present;
    c.dispose = pt_cb_dispose;
    if (!pt_start(&c)) {
        std::printf("velmorant: present thread: start failed; swaps stay on the render thread\n");
        SDL_GL_DeleteContext(shared);
        p.ctx = nullptr;
        release_render_surface();
        return;
    }
    p.on = true;
    // This follows the start because pt_target_fbo gives 0 as long as the queue has no current
    // slot.
    rebind_window_to_slot();
    std::printf("velmorant: present thread on (%d slots)\n", p.slots);
    std::fflush(stdout);
}

void pt_end(void)
{
    GlPresentThread &p = g_glpt;
    if (!p.on)
        return;
    glFlush();
    // The thread must have stopped before the slots go, since pt_cb_present reads their textures
    // and sizes.
    pt_stop();
    p.on = false;
    for (int i = 0; i < 4; ++i)
        delete_slot(i);
    if (p.ctx)
        SDL_GL_DeleteContext(p.ctx);
    p.ctx = nullptr;
    release_render_surface();
    // The slot framebuffers are deleted by now, so the window is bound directly.
    bind_raw(GL_FRAMEBUFFER, 0);
}

SDL_Window *gl_pt_render_window(void)
{
    return g_glpt.render_surface ? g_glpt.render_surface : g_glr.win;
}

void gl_pt_submit_frame(void)
{
    GlPresentThread &p = g_glpt;
    // Called for its side effect: the slot gets storage at the window's size even if nothing has
    // asked for it during this frame.
    pt_target_fbo();
    const GLsync frame = g_glep.p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without the flush the fence might never reach the GPU, and the other context would wait on
    // it for ever.
    glFlush();
    uint64_t handle = 0;
    pt_submit(as_handle(frame), &handle, nullptr);
    // The handle is the fence of the last copy out of the slot to be drawn next; 0 means there is
    // nothing to wait for.
    if (handle) {
        g_glep.p_glWaitSync(as_sync(handle), 0, GL_TIMEOUT_IGNORED);
        g_glep.p_glDeleteSync(as_sync(handle));
    }
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    // The bindings still name the submitted slot's framebuffer. Binding 0 through the redirected
    // call moves them to the new current slot, while framebuffers that are no slot's stay bound.
    // Slots not yet made are skipped, as their 0 would match a window binding.
    for (int i = 0; i < 4; ++i) {
        const GLint fbo = static_cast<GLint>(p.pts_fbo[i]);
        if (!fbo)
            continue;
        if (draw == fbo)
            g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (read == fbo)
            g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
}

GLenum gl_pt_window_read_buffer(void)
{
    return g_glpt.on ? GL_COLOR_ATTACHMENT0 : GL_BACK;
}

extern "C" {

void gl_renderer_set_present_thread(int on, int slots)
{
    g_glpt.want = on != 0 ? 1 : 0;
    // The upper bound is the length of the slot arrays: 1 becomes 2 and 9 becomes 4.
    g_glpt.slots = std::clamp(slots, 2, 4);
}

int gl_renderer_present_thread_active(void)
{
    return g_glpt.on ? 1 : 0;
}

// Writes one member of a larger JSON object, without outer braces. The result is snprintf's: the
// length the full text needs, so a value of size or more means it was cut short.
int gl_renderer_present_thread_json(char *buf, size_t size)
{
    pt_stats s{};
    pt_get_stats(&s);
    const auto llu = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    // Nanoseconds become milliseconds: 3 presents taking 6000000 ns in total give 2.000. Before
    // the first present the average is 0 instead of a division by zero.
    const double avg = s.presents ? static_cast<double>(s.present_ns_total) / static_cast<double>(s.presents) / 1e6 : 0.0;
    return std::snprintf(buf, size,
                         "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,"
                         "\"waits\":%llu,\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,"
                         "\"queued_high\":%d}",
                         gl_renderer_present_thread_active(), s.slots, llu(s.submits), llu(s.presents),
                         llu(s.waits), static_cast<double>(s.wait_ns) / 1e6, avg,
                         static_cast<double>(s.present_ns_max) / 1e6, s.queued_high);
}
}
