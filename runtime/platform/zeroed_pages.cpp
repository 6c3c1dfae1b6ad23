// Zero-filled blocks as anonymous private mappings.
#include "zeroed_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace psx {

// Gets zero-filled memory from anonymous private mmap, returns it with munmap, and clears a used
// block by mapping fresh pages over it. Nothing is stored beside a block, so the caller keeps its
// length for the later calls.
void *zeroed_pages_alloc(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void *block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void zeroed_pages_free(void *block, size_t bytes)
{
    if (block)
        ::munmap(block, bytes);
}

bool zeroed_pages_renew(void *block, size_t bytes, size_t *head, size_t *tail)
{
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t lo = reinterpret_cast<uintptr_t>(block);
    const uintptr_t hi = lo + bytes;
    // Rounds the start up and the end down to page borders, so neighbours on the edge pages stay
    // mapped: with 4096-byte pages, 0x1010 to 0x3800 shrinks to 0x2000 to 0x3000.
    const uintptr_t first = (lo + page - 1) & ~(page - 1);
    const uintptr_t last = hi & ~(page - 1);
    if (first >= last)
        return false;
    void *at = reinterpret_cast<void *>(first);
    if (::mmap(at, last - first, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != at)
        return false;
    *head = first - lo;
    *tail = hi - last;
    return true;
}

void large_pages_advise(void *block, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start; the same inward rounding keeps neighbours out of the
    // hint.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    if (first < last)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace psx
