// Below-normal priority: Windows' own level, elsewhere a higher nice value
// of the calling thread alone (Linux keeps one per thread).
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
#else
// Nice steps that stand for Windows' one level below normal.
constexpr int kBelowNormalNice = 5;

void thread_priority_below_normal()
{
    const id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (nice == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, thread, std::min(nice + kBelowNormalNice, 19));
}
#endif

} // namespace psx
