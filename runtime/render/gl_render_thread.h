// The render thread as the rest of the program sees it: exclusive access
// to the renderer's state before reading or changing it from outside, and
// the statistics of the render thread and of the frame generation that
// runs on it. This build runs no render thread: the renderer draws on the
// thread that owns GL, so there is never anything to wait for and no
// statistics are kept.
#pragma once
#include <stddef.h>

extern "C" {
// Gives the caller a view of VRAM and renderer state that no render-thread
// work is changing; reason names the caller for diagnostics. Nothing to do
// without a render thread.
void gl_renderer_render_thread_sync(const char *reason);
// The render thread's and the frame generation's statistics as JSON
// members without braces; the length written. Without a render thread,
// and so without generated frames, neither writes anything (an empty text
// when size allows) and both return 0.
int gl_renderer_render_thread_json(char *buf, size_t size);
int gl_renderer_frame_gen_json(char *buf, size_t size);
}
