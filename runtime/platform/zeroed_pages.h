// Large zero-filled blocks taken straight from the system: their pages cost
// no memory until they are first written, whatever the allocator did with
// earlier blocks.
#pragma once

#include <cstddef>

namespace psx {

// bytes of zeroed memory, or null when the system has none.
void *zeroed_pages_alloc(size_t bytes);
// Returns a block zeroed_pages_alloc gave (null does nothing).
void zeroed_pages_free(void *block, size_t bytes);

} // namespace psx
