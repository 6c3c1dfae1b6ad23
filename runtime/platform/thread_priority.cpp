// Below- and above-normal priority: Windows' own levels, elsewhere a nice
// value of the calling thread alone (Linux keeps one per thread).
#include "thread_priority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#endif

namespace psx {

#ifdef _WIN32
void thread_priority_below_normal()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

void thread_priority_above_normal()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}
#else
// Nice steps that stand for Windows' one level below and above normal.
constexpr int kBelowNormalNice = 5;
constexpr int kAboveNormalNice = -2;

// Moves the calling thread's nice value by step within -20..19; a refusal
// is ignored.
void shift_nice(int step)
{
    const id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (nice == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, thread, std::clamp(nice + step, -20, 19));
}

void thread_priority_below_normal()
{
    shift_nice(kBelowNormalNice);
}

void thread_priority_above_normal()
{
    shift_nice(kAboveNormalNice);
}
#endif

} // namespace psx
