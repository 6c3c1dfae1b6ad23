// Host fibers on POSIX user contexts. A fiber is a saved context and, for
// fibers made here, an mmap'd stack whose lowest page is left inaccessible
// so that running off the stack faults at once instead of corrupting memory.
// The converted thread's own fiber has no stack of ours: it keeps running on
// the thread's stack.
#include "fiber.h"
#include "core/base/fatal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

struct Fiber {
    ucontext_t context;
    void *map;      // guard page and stack; null for a converted thread
    size_t map_len;
    PsxFiberStart start;
    void *param;
    // The stack as the address sanitizer is told of it at each switch; a
    // converted thread's is learnt when the thread first switches away.
    const void *stack_bottom;
    size_t stack_size;
    void *fake_stack; // the sanitizer's saved frames while switched away
};

thread_local Fiber *t_current = nullptr;
#ifdef __SANITIZE_ADDRESS__
thread_local Fiber *t_switched_from = nullptr; // the fiber a switch left
#endif

// The address sanitizer tracks one stack per thread; these tell it of each
// switch between fiber stacks so that it checks the right one. Nothing
// outside a sanitizer build.
void sanitizer_leave(Fiber *from, const Fiber *to)
{
#ifdef __SANITIZE_ADDRESS__
    t_switched_from = from;
    __sanitizer_start_switch_fiber(&from->fake_stack, to->stack_bottom, to->stack_size);
#else
    (void)from, (void)to;
#endif
}

void sanitizer_arrive(Fiber *self)
{
#ifdef __SANITIZE_ADDRESS__
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(self ? self->fake_stack : nullptr, &bottom, &size);
    Fiber *from = t_switched_from;
    if (from && !from->stack_bottom) {
        from->stack_bottom = bottom;
        from->stack_size = size;
    }
#else
    (void)self;
#endif
}

size_t page_size()
{
    static const size_t s_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return s_page;
}

// makecontext passes int arguments only: the fiber travels in two halves.
void fiber_main(unsigned hi, unsigned lo)
{
    const uint64_t address = (static_cast<uint64_t>(hi) << 32) | lo;
    Fiber *self = reinterpret_cast<Fiber *>(static_cast<uintptr_t>(address));
    sanitizer_arrive(nullptr);
    self->start(self->param);
    psx_fatal_exit("velmorant: fiber start function returned");
}

// Reserves the stack with a guard page below it; false on failure.
bool map_stack(Fiber *f, size_t stack_bytes)
{
    const size_t page = page_size();
    if (stack_bytes > SIZE_MAX - 2 * page)
        return false;
    const size_t stack_len = (stack_bytes + page - 1) / page * page;
    f->map_len = stack_len + page;
    void *map = mmap(nullptr, f->map_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED)
        return false;
    if (mprotect(map, page, PROT_NONE) != 0) {
        munmap(map, f->map_len);
        return false;
    }
    f->map = map;
    return true;
}

} // namespace

extern "C" {

void *psx_fiber_convert_thread(void)
{
    if (t_current)
        return t_current;
    Fiber *f = new (std::nothrow) Fiber{};
    if (!f)
        return nullptr;
    t_current = f;
    return f;
}

void *psx_fiber_current(void)
{
    return t_current;
}

void *psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void *param)
{
    if (!start || stack_bytes == 0)
        return nullptr;
    Fiber *f = new (std::nothrow) Fiber{};
    if (!f)
        return nullptr;
    if (!map_stack(f, stack_bytes) || getcontext(&f->context) != 0) {
        if (f->map)
            munmap(f->map, f->map_len);
        delete f;
        return nullptr;
    }
    f->start = start;
    f->param = param;
    f->context.uc_stack.ss_sp = static_cast<char *>(f->map) + page_size();
    f->context.uc_stack.ss_size = f->map_len - page_size();
    f->stack_bottom = f->context.uc_stack.ss_sp;
    f->stack_size = f->context.uc_stack.ss_size;
    f->context.uc_link = nullptr;
    const uint64_t address = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->context, reinterpret_cast<void (*)()>(fiber_main), 2, static_cast<unsigned>(address >> 32),
                static_cast<unsigned>(address & 0xFFFFFFFFu));
    return f;
}

void psx_fiber_switch(void *fiber)
{
    Fiber *from = static_cast<Fiber *>(psx_fiber_convert_thread());
    Fiber *to = static_cast<Fiber *>(fiber);
    if (!from || !to || to == from)
        return;
    t_current = to;
    sanitizer_leave(from, to);
    swapcontext(&from->context, &to->context);
    sanitizer_arrive(from);
    t_current = from;
}

void psx_fiber_destroy(void *fiber)
{
    Fiber *f = static_cast<Fiber *>(fiber);
    if (!f || f == t_current)
        return;
    if (f->map)
        munmap(f->map, f->map_len);
    delete f;
}
}
