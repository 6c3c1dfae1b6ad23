// BIOS modules: the known retail images, and the refusals of a build that
// cannot make modules.
#include "bios_module.h"

#include <cstdio>

extern "C" {

int psx_bios_module_supported(const char *)
{
    return 0;
}

const char *psx_bios_module_known_id(uint32_t crc32, uint64_t size)
{
    for (const PsxKnownBiosImage &known : psx_known_bios_images)
        if (known.crc32 == crc32 && known.size == size)
            return known.model;
    return nullptr;
}

int psx_bios_module_is_cached(const char *, const char *)
{
    return 0;
}

const PsxBiosBackend *psx_bios_module_acquire(const char *, const char *, int, char *error, size_t error_size)
{
    if (error && error_size > 0)
        std::snprintf(error, error_size, "%s", "BIOS modules are not available in this build");
    return nullptr;
}
}
