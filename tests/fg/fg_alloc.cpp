// The test program's operator new and delete, which fail one allocation on
// demand (fg_alloc.h) and otherwise take memory from malloc.
#include "fg_alloc.h"

#include <cstdlib>
#include <new>

namespace {

thread_local long s_fail_at = -1; // -1: nothing fails
thread_local long s_counted = 0;
thread_local bool s_failed = false;

} // namespace

void *operator new(std::size_t n)
{
    if (s_fail_at >= 0 && s_counted++ == s_fail_at) {
        s_failed = true;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace fg_test {

FailingAllocation::FailingAllocation(long index)
{
    s_counted = 0;
    s_failed = false;
    s_fail_at = index;
}

FailingAllocation::~FailingAllocation()
{
    s_fail_at = -1;
}

bool FailingAllocation::failed() const
{
    return s_failed;
}

} // namespace fg_test
