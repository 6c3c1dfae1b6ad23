// GPU timeline: the ring and its readers come with the presentation
// diagnostics; until then a note is dropped, and the freeze switch is a
// plain flag.
#include "gpu_timeline.h"

#include <atomic>

namespace {

std::atomic<int> s_frozen{0};

} // namespace

extern "C" {
void gpu_timeline_note(int, int, int) {}

void gpu_timeline_set_frozen(int frozen)
{
    s_frozen.store(frozen ? 1 : 0);
}

int gpu_timeline_frozen(void)
{
    return s_frozen.load();
}
}
