/*
 * BIOS modules: backends built once from the player's own retail BIOS image
 * and loaded at run time. This build cannot build or load them; the queries
 * answer accordingly, and the known-image lookup is real.
 */
#ifndef PSX_BIOS_MODULE_H
#define PSX_BIOS_MODULE_H

#include "psx_bios.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when modules can be built and loaded beside the executable folder;
 * always 0 in this build. */
int psx_bios_module_supported(const char *exe_dir);

/* The model ("SCPH-1001", ...) of the known retail image with this CRC-32
 * and size, or null. */
const char *psx_bios_module_known_id(uint32_t crc32, uint64_t size);

/* Nonzero when a module built from the file is cached under the folder;
 * always 0 in this build. */
int psx_bios_module_is_cached(const char *bios_file, const char *exe_dir);

/* A backend for the BIOS file, or null with a message in the error buffer
 * (when one is given); this build always answers null. */
const PsxBiosBackend *psx_bios_module_acquire(const char *bios_file, const char *exe_dir, int allow_build,
                                              char *error, size_t error_size);

#ifdef __cplusplus
}
#endif

#endif /* PSX_BIOS_MODULE_H */
