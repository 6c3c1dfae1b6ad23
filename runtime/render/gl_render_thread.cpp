// The render thread as the rest of the program sees it (see
// gl_render_thread.h).
#include "gl_render_thread.h"

namespace {

int no_statistics(char *buf, size_t size)
{
    if (buf && size > 0)
        buf[0] = '\0';
    return 0;
}

} // namespace

extern "C" {

void gl_renderer_render_thread_sync(const char *) {}

int gl_renderer_render_thread_json(char *buf, size_t size)
{
    return no_statistics(buf, size);
}

int gl_renderer_frame_gen_json(char *buf, size_t size)
{
    return no_statistics(buf, size);
}
}
