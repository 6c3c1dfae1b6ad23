// The render-thread ring under load: random record sizes (some a quarter of
// the ring), frame ends with random limits and exclusive access taken and
// given back at random, on a 1 MiB ring that wraps and fills. Every record
// must run exactly once, in order, on the render thread while it holds the
// resource, with the payload the producer wrote. Also built and run under
// ThreadSanitizer.
#include "rt_ring_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace {

using rt_test::resource;

struct Check {
    uint64_t executed = 0;
    uint32_t last_seq = 0;
    uint64_t bad_order = 0, bad_payload = 0, off_thread = 0;
};
Check s_check;

uint8_t pattern(uint32_t seq, uint32_t i)
{
    return static_cast<uint8_t>(seq * 131u + i * 7u);
}

void checking_exec(void *, const rt_record_header *h, const void *payload)
{
    Check &c = s_check;
    if (c.executed > 0 && h->seq <= c.last_seq)
        ++c.bad_order;
    c.last_seq = h->seq;
    uint32_t id = 0;
    std::memcpy(&id, payload, sizeof id);
    if (id != c.executed)
        ++c.bad_order;
    const auto *p = static_cast<const uint8_t *>(payload);
    for (uint32_t i = 4; i < h->payload_bytes; ++i)
        if (p[i] != pattern(h->seq, i)) {
            ++c.bad_payload;
            break;
        }
    if (!rt_on_render_thread() || resource().owner.load() != std::this_thread::get_id())
        ++c.off_thread;
    ++c.executed;
    if (h->payload_bytes > 100000) // a slow record now and then fills the ring
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(RtRingStress, EveryRecordRunsOnceInOrderWhateverTheProducerDoes)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 4; ++round) {
        rt_test::reset_resource();
        s_check = Check{};
        const rt_config c = rt_test::config(checking_exec, 1u << 20, 1 + static_cast<int>(rng() % 8));
        ASSERT_EQ(rt_start(&c), 1);
        uint32_t committed = 0;
        for (int step = 0; step < 6000; ++step) {
            const uint32_t r = rng() % 1000;
            if (r < 5) {
                rt_frame_end();
                continue;
            }
            if (r < 8) {
                rt_acquire("stress");
                if (rng() % 2)
                    rt_frame_end();
                rt_release();
                continue;
            }
            const uint32_t bytes = r < 60 ? 200000 + rng() % 60000 : 4 + rng() % 600;
            auto *p = static_cast<uint8_t *>(rt_cmd_begin(static_cast<uint16_t>(1 + rng() % 42), 0, bytes));
            ASSERT_NE(p, nullptr);
            const auto *h = reinterpret_cast<const rt_record_header *>(p) - 1;
            std::memcpy(p, &committed, sizeof committed);
            for (uint32_t i = 4; i < bytes; ++i)
                p[i] = pattern(h->seq, i);
            rt_cmd_commit();
            ++committed;
        }
        rt_stop();
        EXPECT_EQ(s_check.executed, committed);
        EXPECT_EQ(s_check.bad_order, 0u);
        EXPECT_EQ(s_check.bad_payload, 0u);
        EXPECT_EQ(s_check.off_thread, 0u);
        EXPECT_EQ(resource().faults.load(), 0);
        EXPECT_EQ(resource().owner.load(), std::this_thread::get_id());
        rt_stats s;
        rt_get_stats(&s);
        EXPECT_EQ(s.records, committed);
        EXPECT_EQ(s.frames_produced, s.frames_consumed);
        EXPECT_GT(s.ring_space_waits, 0u);
    }
}

} // namespace
