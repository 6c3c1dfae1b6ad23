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
// Zeroes the pages wholly inside a block of this process's private memory
// without reading or writing them: they are replaced by fresh zero pages,
// which cost no memory until written. The bytes before the first and after
// the last whole page are left to the caller, whose lengths come back in
// *head and *tail. False, the block untouched, when no whole page lies
// inside it; false too when the system refused, and then a refused fixed
// mapping may already have dropped the old pages: the block must not be used.
bool zeroed_pages_renew(void *block, size_t bytes, size_t *head, size_t *tail);
// Asks the system to back the whole pages inside a block not yet written
// with large pages where it can: a large buffer filled once then takes a
// few hundred page faults instead of one per 4 KiB. Only a hint; the
// block's contents and use do not change.
void large_pages_advise(void *block, size_t bytes);

} // namespace psx
