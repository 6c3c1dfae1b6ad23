// The OpenGL render thread as the rest of the program sees it. While it
// runs, the emulated GPU records its operations into a ring that the
// render thread replays with the direct OpenGL code; whoever else needs
// the renderer's state first takes exclusive access, held until the next
// frame boundary at which the renderer may run on the thread again.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
// Starts the thread with 1..8 frames in flight; 1 when it runs (also when
// it already ran), 0 when the renderer cannot run on it now (nothing
// changed).
int gl_renderer_render_thread_start(int frames_in_flight);
// Stops it; the context and the VRAM copy come back to the caller.
void gl_renderer_render_thread_stop(void);
int gl_renderer_render_thread_active(void);
// Once per guest vblank after the frame's present: gives exclusive access
// back when the renderer is eligible again, takes it when not, and ends
// the frame (waiting while too many frames are queued).
void gl_renderer_render_thread_frame_boundary(void);
// Gives the caller a view of VRAM and renderer state that no render-thread
// work is changing; reason names the caller for diagnostics. Nothing
// without a render thread.
void gl_renderer_render_thread_sync(const char *reason);
// Switches the measurement of real-frame costs; the previous setting.
int gl_renderer_render_thread_measure(int on);
// Frames measured, cost ns, CPU ns, GPU ns, frames with a GPU time,
// dropped frames.
void gl_renderer_render_thread_costs(uint64_t out[6]);
// Features that need the emulation thread to own GL (netplay, an OpenXR
// session) as the host reports them: nonzero keeps the renderer off the
// render thread. Null restores the default (none).
void gl_render_thread_set_blocked_check(int (*blocked)(void));
// The render thread's statistics as JSON members without braces; the
// length written, or needed when the buffer is too small.
int gl_renderer_render_thread_json(char *buf, size_t size);
// The present thread: asked for (on, slots clamped to 2..4) for the next
// render-thread start, which starts it and moves the window swap onto it.
void gl_renderer_set_present_thread(int on, int slots);
int gl_renderer_present_thread_active(void);
// "\"present_thread\":{...}" with the active flag and the queue's
// statistics; the formatter's result.
int gl_renderer_present_thread_json(char *buf, size_t size);
}
