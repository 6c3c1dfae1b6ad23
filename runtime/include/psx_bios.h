/*
 * BIOS backends: the record each BIOS dispatch unit exports, its image
 * descriptor, and the active-BIOS globals.
 */
#ifndef PSX_BIOS_H
#define PSX_BIOS_H

#include "psx_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo;     /* kernel RAM window whose code may run natively */
    uint32_t kbless_ram_hi;     /* exclusive end */
    uint32_t kbless_rom_off;    /* ROM offset the window is copied from */
    uint32_t shell_entry_phys;  /* 0 when the image has no shell */
    uint32_t deliver_event_ret; /* 0 disables high-level event delivery */
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;     /* as memory_get_bios_checksum computes it */
    const char *sha256;         /* 64 lower-case hex digits */
    const char *image_id;
    uint32_t bundled;           /* 1 for the image shipped with the program */
} PsxBiosImage;

typedef struct PsxKernelBody {
    uint32_t key;
    uint32_t body_start;
    uint32_t body_end; /* exclusive */
} PsxKernelBody;

typedef struct PsxKernelPatchRange {
    uint32_t lo;
    uint32_t hi; /* exclusive */
} PsxKernelPatchRange;

typedef struct PsxBiosBackend {
    const PsxBiosImage *image;
    void (*dispatch)(CPUState *cpu, uint32_t pc);
    void (*dispatch_call)(CPUState *cpu, uint32_t pc, uint32_t ret);
    const PsxKernelBody *kernel_bodies;
    uint64_t kernel_body_count;
    const PsxKernelPatchRange *patch_ranges;
    uint64_t patch_range_count;
} PsxBiosBackend;

/* Copy of the active backend's descriptor (zero until activation). */
extern PsxBiosImage psx_bios_image;

/* CRC-32 of the retail SCPH-1001 image, whose kernel the bus guards. */
#define PSX_SCPH1001_CRC32 0x37157331u

#ifdef __cplusplus
}
#endif

#endif /* PSX_BIOS_H */
