/*
 * BIOS backends: the record each BIOS dispatch unit exports, its image
 * descriptor, the dispatch table and trampoline the unit is built on, and
 * the active-BIOS globals.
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

/* One row of a BIOS unit's dispatch table, sorted by key. */
typedef struct PsxDispatchEntry {
    uint32_t key; /* kernel RAM address or ROM physical address */
    PsxTranslatedFn fn;
} PsxDispatchEntry;

/* What the trampoline needs to know of a BIOS unit. */
typedef struct PsxBiosUnit {
    const PsxDispatchEntry *table;
    uint32_t row_count;
    uint32_t kernel_lo;       /* kernel window in RAM: [kernel_lo, kernel_hi) */
    uint32_t kernel_hi;
    uint32_t kernel_rom_phys; /* where the ROM carries the kernel's code */
    uint32_t shell_lo;        /* shell window in RAM: [shell_lo, shell_lo + shell_len) */
    uint32_t shell_len;
    uint32_t shell_rom_phys;  /* where the ROM carries the shell's code */
} PsxBiosUnit;

/* The trampoline every BIOS unit's backend forwards to: runs guest code from
 * pc until it comes back to pc 0 (ret 0), or until it returns to ret with
 * the entry stack. */
void psx_dispatch_impl(const PsxBiosUnit *unit, CPUState *cpu, uint32_t pc, uint32_t ret);

/* The unit's table key for a physical address: RAM mirrors folded, the ROM's
 * kernel copy mapped onto kernel keys and the shell in RAM onto ROM keys. */
uint32_t psx_dispatch_key(const PsxBiosUnit *unit, uint32_t phys);

/* One of the known 512 KiB retail BIOS images. */
typedef struct PsxKnownBiosImage {
    const char *short_id;
    const char *model;
    uint32_t crc32;
    uint32_t size;
} PsxKnownBiosImage;

extern const PsxKnownBiosImage psx_known_bios_images[4];
#define PSX_KNOWN_BIOS_IMAGE_COUNT 4u

/* Backends compiled into the program (generated data). */
extern const PsxBiosBackend *const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;

#define PSX_BIOS_REGISTRY_MAX 8u
extern const PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
extern uint32_t psx_bios_registry_count;

/* The active backend and copies of what it carries. */
extern const PsxBiosBackend *psx_bios_active;
extern PsxBiosImage psx_bios_image; /* zero until activation */
extern const PsxKernelBody *psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxKernelPatchRange *psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

uint32_t psx_bios_registry_seeded_count(void);
int psx_bios_register(const PsxBiosBackend *backend);
const PsxBiosBackend *psx_bios_find(const char *image_id);
const PsxBiosBackend *psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const PsxBiosBackend *backend);
/* Forgets the active backend (tests, and a start-up that re-selects). */
void psx_bios_deactivate(void);
/* The registry back to the backends compiled into the program: those
 * registered since (BIOS modules) are dropped. */
void psx_bios_registry_reset(void);

/* Runs guest code from pc until it returns to pc 0, through the active
 * backend; does nothing when no backend is active. */
void psx_dispatch(CPUState *cpu, uint32_t pc);
/* Runs one guest call from pc until it returns to ret. */
void psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t ret);

/* CRC-32 of the retail SCPH-1001 image, whose kernel the bus guards. */
#define PSX_SCPH1001_CRC32 0x37157331u

#ifdef __cplusplus
}
#endif

#endif /* PSX_BIOS_H */
