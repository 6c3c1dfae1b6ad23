// The launcher's digests: the runtime's checksum unit under the launcher
// library's names.
#include "launcher_model.h"

#include "devices/checksum/psx_checksum.h"

uint32_t kestalui_crc32_compute(const void *data, size_t length)
{
    return data ? crc32_compute(data, length) : 0;
}

void kestalui_sha1_compute(const void *data, size_t length, uint8_t digest[20])
{
    psx_sha1_compute(data, data ? length : 0, digest);
}

void kestalui_sha1_hex(const uint8_t digest[20], char text[41])
{
    psx_sha1_hex(digest, text);
}

void kestalui_sha256_compute(const void *data, size_t length, uint8_t digest[32])
{
    psx_sha256_compute(data, data ? length : 0, digest);
}
