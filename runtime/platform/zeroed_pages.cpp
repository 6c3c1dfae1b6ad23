// Zero-filled blocks as anonymous private mappings.
#include "zeroed_pages.h"

#include <sys/mman.h>

namespace psx {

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

} // namespace psx
