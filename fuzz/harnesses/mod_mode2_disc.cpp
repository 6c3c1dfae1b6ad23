// ISO9660 lookups and reads inside a Mode-2 donor buffer. The input is a
// path, a NUL byte and the buffer (held in memory of exactly its size, so
// that a read past its end is caught); the path, and a few fixed ones, are
// looked up and read. A file found lies inside the buffer, and a read that
// succeeds gives exactly the size found; one that fails gives nothing.
#include "fuzz_support.h"

#include "mods/mod_media.h"

#include <cstring>

namespace {

void check_path(const VelmorantV4::ModMode2Disc &disc, uint64_t buffer_size, const std::string &path)
{
    uint32_t start = 0, size = 0;
    const bool found = disc.find(path, start, size);
    if (!found) {
        FUZZ_CHECK(start == 0 && size == 0);
    } else {
        FUZZ_CHECK(size != 0);
        const uint64_t sectors = (uint64_t(size) + 2047) / 2048;
        FUZZ_CHECK((uint64_t(start) + sectors) * VelmorantV4::kModMode2SectorBytes <= buffer_size);
    }
    std::vector<uint8_t> bytes{1};
    if (disc.read(path, bytes)) {
        FUZZ_CHECK(found && bytes.size() == size);
    } else {
        FUZZ_CHECK(bytes.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t path_length = nul ? size_t(nul - data) : size;
    const std::string path(reinterpret_cast<const char *>(data), path_length);
    std::vector<uint8_t> buffer; // allocated to exactly its size
    if (nul)
        buffer.assign(nul + 1, data + size);
    const VelmorantV4::ModMode2Disc disc(buffer.empty() ? nullptr : buffer.data(), buffer.size());
    check_path(disc, buffer.size(), path);
    for (const char *fixed : {"SYSTEM.CNF", "psx.exe", "a//b\\c", "DIR/../FILE"})
        check_path(disc, buffer.size(), fixed);
    return 0;
}
