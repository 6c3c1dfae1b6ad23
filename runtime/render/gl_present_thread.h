// The present thread's OpenGL side: while the render thread runs, every
// frame is drawn into one of 2 to 4 slot framebuffers (binds of
// framebuffer 0 are redirected to the current slot), fenced and queued;
// the present thread, on a second context shared with the renderer's,
// waits for the fence on the GPU, copies the slot to the window, swaps
// and fences again for the render thread's next use of the slot. Nothing
// outside the render unit includes this except its tests.
#pragma once
#include "gl_api.h"

#include <SDL2/SDL_video.h>

#include <stdint.h>

#include <atomic>

struct GlPresentThread {
    int want = 0;  // the request, taken at the next render-thread start
    int slots = 3; // 2..4
    bool on = false;
    SDL_GLContext ctx = nullptr; // the present thread's shared context
    // A hidden 1x1 window the renderer's context is current on while the
    // thread runs: the driver re-makes a window's buffers on a resize
    // without a lock, so the window must be current on the present thread
    // alone (framebuffer 0 stands for the slot on the render side anyway).
    SDL_Window *render_surface = nullptr;
    GLenum format = GL_RGBA8;    // GL_RGB8 when the window has no alpha

    // Producer side (the renderer's context).
    GLuint pts_tex[4] = {}, pts_rb[4] = {}, pts_fbo[4] = {};
    int pts_w[4] = {}, pts_h[4] = {};
    uint32_t pts_gen[4] = {};

    // Present side (framebuffer objects are not shared between contexts).
    GLuint ptp_fbo[4] = {};
    uint32_t ptp_gen[4] = {};
    int64_t ptp_interval_gen = -1; // the swap-interval generation applied; -1 forces one

    // The swap interval the present thread applies, in the low half, and the
    // count of changes, in the high half: one word, so the emulation thread
    // writes it while the present thread reads without a lock.
    std::atomic<uint64_t> interval_word{1};
};

extern GlPresentThread g_glpt;

// Starts the present thread when it was asked for and can run (inside the
// render-thread start, the renderer's context current); every failure
// prints its reason and leaves the swap on the render thread.
void gl_pt_begin(void);
// Stops the thread and deletes the slot objects and the shared context;
// framebuffer 0 is the window again. Nothing when not on.
void pt_end(void);
// The current slot's framebuffer at the window size, made or re-made as
// needed; 0 when the queue does not run.
GLuint pt_target_fbo(void);
// The present-thread branch of the swap: the frame in the current slot is
// fenced and queued, and the GPU waits before drawing into the next slot
// until the present thread has copied out of it.
void gl_pt_submit_frame(void);
// The window the renderer's context is made current on: the hidden
// render surface while the present thread runs, else the window.
SDL_Window *gl_pt_render_window(void);
// The colour buffer that stands for the window when framebuffer 0 is
// bound for reading: the slot's attachment while the present thread runs.
GLenum gl_pt_window_read_buffer(void);

// Hands a new swap interval to the present thread, which applies it
// before its next swap.
void gl_pt_publish_interval(int interval);

// The queue's callbacks of the GL binding.
int pt_cb_ctx(void *ctx, int acquire);
uint64_t pt_cb_present(void *ctx, int slot, uint64_t fence);
void pt_cb_dispose(void *ctx, uint64_t handle);
