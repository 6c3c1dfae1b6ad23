// A ROM patch as the launcher applies it to the picked image: rom_patch_apply
// (IPS, IPS32 or BPS by its header). The input is a source image, its length
// in the first two bytes (little-endian, cut to what follows), then the
// patch. An output is never larger than the limit; a refused patch leaves
// the outputs as they were; a BPS output is the target the patch names
// (its size and CRC-32 as the patch's footer records them).
#include "fuzz_support.h"

#include "devices/checksum/psx_checksum.h"
#include "rom_patch.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    size_t source_size = data[0] | data[1] << 8;
    if (source_size > size - 2)
        source_size = size - 2;
    const uint8_t *source = data + 2;
    const uint8_t *patch = source + source_size;
    const size_t patch_size = size - 2 - source_size;
    uint8_t sentinel = 0;
    uint8_t *out = &sentinel;
    size_t out_size = 12345;
    if (!rom_patch_apply(source, source_size, patch, patch_size, &out, &out_size)) {
        FUZZ_CHECK(out == &sentinel && out_size == 12345);
        return 0;
    }
    FUZZ_CHECK(out_size <= ROM_PATCH_TARGET_LIMIT);
    FUZZ_CHECK(out != nullptr || out_size == 0);
    if (ips_detect_format(patch, patch_size) == ROM_PATCH_BPS) {
        FUZZ_CHECK(patch_size >= 12);
        FUZZ_CHECK(crc32_compute(out, out_size) == le32(patch + patch_size - 8));
    }
    std::free(out);
    return 0;
}
