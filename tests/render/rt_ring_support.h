// A fake resource for the render-thread ring tests: the context callback
// keeps count of its holders and fails the test when two threads hold it or
// a thread releases what it does not hold; the test's thread holds it
// before the ring starts.
#pragma once

#include "render/rt_ring.h"

#include <atomic>
#include <thread>

namespace rt_test {

struct FakeResource {
    std::atomic<int> holders{1};
    std::atomic<int> faults{0};
    std::atomic<int> calls{0};
    std::atomic<std::thread::id> owner{std::this_thread::get_id()};
};

// The resource of the running test; the callback's ctx is ignored.
FakeResource &resource();
// Resets the resource to held by the calling thread.
void reset_resource();
int fake_context(void *ctx, int acquire);

// A configuration with the fake context and the given exec callback.
rt_config config(rt_exec_fn exec, uint64_t ring_bytes = 1u << 20, int frames_ahead = 2);

} // namespace rt_test
