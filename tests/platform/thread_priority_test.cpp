// Thread priorities: the calling thread's nice value moves, another
// thread's stays.
#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

int thread_nice()
{
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

TEST(ThreadPriority, OnlyTheCallingThreadGoesBelowNormal)
{
    const int before = thread_nice();
    int lowered = before, after_second = before;
    std::thread worker([&] {
        const int start = thread_nice();
        psx::thread_priority_below_normal();
        lowered = thread_nice() - start;
        psx::thread_priority_below_normal();
        after_second = thread_nice();
    });
    worker.join();
    if (before < 19) {
        EXPECT_GT(lowered, 0);
    }
    EXPECT_LE(after_second, 19);
    EXPECT_EQ(thread_nice(), before) << "the caller of the thread keeps its priority";
}

// Raising needs a privilege an ordinary user lacks: the refusal leaves the
// thread where it was; a privileged run sees it rise. The caller's stays.
TEST(ThreadPriority, AboveNormalRaisesOnlyTheCallingThreadOrLeavesItWhenRefused)
{
    const int before = thread_nice();
    int start = 0, raised = 0;
    std::thread worker([&] {
        start = thread_nice();
        psx::thread_priority_above_normal();
        raised = thread_nice();
    });
    worker.join();
    EXPECT_LE(raised, start);
    EXPECT_GE(raised, -20);
    EXPECT_EQ(thread_nice(), before);
}

} // namespace
