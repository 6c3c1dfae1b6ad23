// Below-normal priority: the calling thread's nice value rises, another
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

} // namespace
