// The presented-image ring's freeze switch (see present_image_ring.h).
#include "present_image_ring.h"

#include <atomic>

namespace {

std::atomic<int> s_frozen{0};

} // namespace

extern "C" {
void present_image_ring_set_frozen(int frozen)
{
    s_frozen.store(frozen ? 1 : 0);
}

int present_image_ring_frozen(void)
{
    return s_frozen.load();
}
}
