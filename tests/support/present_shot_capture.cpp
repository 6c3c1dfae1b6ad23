// The presented frame's PNG in memory (see present_shot_capture.h).
#include "present_shot_capture.h"

#include <cstdio>
#include <cstdlib>

namespace test_support {

namespace {

// The request and its result; drop frees the buffer, which the memory stream allocates.
struct ShotCapture {
    bool wanted = false;
    char *bytes = nullptr;
    size_t size = 0;
};
ShotCapture s_shot;

void drop()
{
    std::free(s_shot.bytes);
    s_shot = ShotCapture{};
}

int shot_take(char *path, int size)
{
    if (!s_shot.wanted)
        return 0;
    // One request yields one shot: later presents get 0 until the next present_shot_want.
    s_shot.wanted = false;
    std::snprintf(path, static_cast<size_t>(size), "%s", "frame.png");
    return 1;
}

void shot_done(int) {}

FILE *shot_create(const char *)
{
    // The stream sets the pointer and size when it is flushed or closed, so they are read only
    // after that.
    return open_memstream(&s_shot.bytes, &s_shot.size);
}

} // namespace

void present_shot_hooks(GlPresentHooks *hooks)
{
    hooks->shot_take = shot_take;
    hooks->shot_done = shot_done;
    hooks->shot_create = shot_create;
}

void present_shot_want()
{
    drop();
    s_shot.wanted = true;
}

std::string present_shot_take()
{
    std::string png = s_shot.bytes ? std::string(s_shot.bytes, s_shot.size) : std::string();
    drop();
    return png;
}

} // namespace test_support
