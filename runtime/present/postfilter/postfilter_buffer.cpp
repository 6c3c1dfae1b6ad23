// The frame copy both post-filters keep (see postfilter_buffer.h).
#include "postfilter_buffer.h"

#include <cstdlib>

bool postfilter_frame_ok(const uint32_t *pixels, int width, int height, int pitch)
{
    // Widened to 64 bits so that width * 4 cannot overflow; a negative pitch fails too.
    return pixels && width > 0 && height > 0 && static_cast<int64_t>(pitch) >= int64_t{width} * 4;
}

bool postfilter_buffer_fit(uint32_t **buffer, uint64_t *capacity, int width, int height)
{
    const uint64_t need = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
    if (*buffer && *capacity >= need)
        return true;
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated, and the caller still owns it.
    auto *grown = static_cast<uint32_t *>(std::realloc(*buffer, need * sizeof(uint32_t)));
    if (!grown)
        return false;
    *buffer = grown;
    *capacity = need;
    return true;
}
