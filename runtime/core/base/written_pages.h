// Zeroing large blocks that may never have been written: page by page,
// only the pages that hold something are written. Reading a page of a
// zero-initialised block that was never written costs no memory, where
// writing zeros into it would make the process take and clear the page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

inline void psx_clear_written_pages(void *block, size_t bytes)
{
    constexpr size_t kPage = 4096;
    uint8_t *bytes_of = static_cast<uint8_t *>(block);
    for (size_t at = 0; at < bytes; at += kPage) {
        uint8_t *page = bytes_of + at;
        const size_t n = bytes - at < kPage ? bytes - at : kPage;
        if (page[0] != 0 || std::memcmp(page, page + 1, n - 1) != 0)
            std::memset(page, 0, n);
    }
}
