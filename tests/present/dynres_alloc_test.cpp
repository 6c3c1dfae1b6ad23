// The dynamic-resolution controllers and sampler allocate nothing per
// sample: this program's operator new counts every allocation.
#include "present/dynres_ctl.h"
#include "present/dynres_sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Replaces the program's plain global operator new and delete so that allocations through them are
// counted, then runs both controllers and the whole sampler for 10000 simulated VBlanks. The
// counter is read after set-up and again before the other checks, so the difference belongs to the
// loop alone. The load swings between heavy and light, and the window and step counts are checked
// too, because a loop that judged nothing would also allocate nothing.
std::atomic<uint64_t> s_allocations{0};
}

void *operator new(std::size_t n)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be thrown as a failure here, so an empty request asks
    // for one byte.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

TEST(DynresAlloc, NoAllocationPerSample)
{
    DynresState s;
    DynrtState rt;
    dynres_init(&s, nullptr, 1, 8, 8);
    dynrt_init(&rt, nullptr, 1, 8, 8);
    std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
    dynres_init(&g_dynres.ctl, nullptr, 1, 8, 8);
    dynrt_init(&g_dynres.rt, nullptr, 1, 8, 8);
    DynresReadings r{};
    r.freq = 1000000;
    r.period_ms = 16.667;
    r.level = 8;
    DynresConditions c{1, 0, 0, 0, 0, 640, 480};
    g_dynres.prev_started = true;
    const uint64_t before = s_allocations.load();
    double t = 0;
    for (int i = 0; i < 10000; ++i) {
        t += 1.0 / 60;
        // Ten seconds at 1.1 of the period, then ten at 0.3: i / 600 is 0 up to i = 599 and 1 from
        // 600.
        const double load = (i / 600) % 2 ? 0.3 : 1.1;
        const DynresSample a{1.0 / 60, i % 10 ? 1.0 / 60 : 1.3 / 60, load / 60, 0};
        dynres_sample(&s, t, &a);
        const DynrtSample b{1.0 / 60, 1.0 / 60, 1, load / 60, 0.0, 0, 0.0};
        dynrt_sample(&rt, t, &b);
        r.now += 16667;
        r.rt_active = (i / 3000) % 2;
        r.rt_costs[0] += 1;
        r.rt_costs[1] += uint64_t(load * 16.667e6);
        r.rt_costs[4] += 1;
        dynres_sampler_run(&r, &c);
    }
    EXPECT_EQ(s_allocations.load() - before, 0u);
    EXPECT_GT(s.windows, 0u);
    EXPECT_GT(rt.windows, 0u);
    EXPECT_GT(s.downs + rt.downs, 0u);
    std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
}

} // namespace
