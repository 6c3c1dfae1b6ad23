// The fake resource of the render-thread ring tests.
#include "rt_ring_support.h"

namespace rt_test {

// A function-local static, built on first use with the calling thread as owner.
FakeResource &resource()
{
    static FakeResource r;
    return r;
}

void reset_resource()
{
    FakeResource &r = resource();
    r.holders = 1;
    r.faults = 0;
    r.calls = 0;
    r.owner = std::this_thread::get_id();
}

int fake_context(void *, int acquire)
{
    FakeResource &r = resource();
    ++r.calls;
    if (acquire) {
        // Counts before it compares: a second holder makes it 2, which is recorded as a fault
        // while the call still succeeds.
        if (++r.holders != 1)
            ++r.faults;
        r.owner = std::this_thread::get_id();
    } else {
        if (r.owner.load() != std::this_thread::get_id())
            ++r.faults;
        // An empty id equals no running thread's id, so a second release in a row is a fault too.
        r.owner = std::thread::id{};
        if (--r.holders != 0)
            ++r.faults;
    }
    return 1;
}

rt_config config(rt_exec_fn exec, uint64_t ring_bytes, int frames_ahead)
{
    rt_config c{};
    c.ring_bytes = ring_bytes;
    c.frames_ahead = frames_ahead;
    c.exec = exec;
    c.context = fake_context;
    return c;
}

} // namespace rt_test
