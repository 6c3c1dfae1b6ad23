/*
 * BIOS modules: backends built once from the player's own retail BIOS image
 * by the code-generation toolkit beside the executable, cached as shared
 * libraries and loaded at run time as additional BIOS backends.
 *
 * A module exports four C functions (looked up by name):
 *   uint32_t psx_bios_module_abi(void)            the module ABI tag
 *   uint32_t psx_bios_module_codegen_hash(void)   the code-generation hash
 *   int psx_bios_module_init(const void *overlay_callbacks,
 *                            const PsxBiosModuleCallbacks *callbacks)
 *                                                 non-zero accepts the tables
 *   const PsxBiosBackend *psx_bios_module_backend(void)
 *
 * A module lives at
 *   <exe dir>/cache/bios/<arch>/bm<ABI>_<hash>_f<flavor>/<short id>_<CRC>.so
 * and is loaded only from there, only when no folder on that path and not
 * the file can be written by other users, and only when its SHA-256 equals
 * the digest this program recorded beside it ("<module>.sha256") when the
 * toolkit built it.
 */
#ifndef PSX_BIOS_MODULE_H
#define PSX_BIOS_MODULE_H

#include "psx_bios.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BIOS_MODULE_ABI 2u
/* The hash of the code-generation configuration this program's translated
 * units were built with. BIOS modules and overlay shards are cached under
 * it, so it changes whenever the contract they are built against does (the
 * overlay runtime table's layout among it): libraries built before are then
 * never looked at. */
#define PSX_BIOS_MODULE_CODEGEN_HASH 0x3A6C9E17u
#define PSX_BIOS_MODULE_FLAVOR 0
#define PSX_BIOS_MODULE_CALLBACKS_SIZE 192u

/* What the module's trampoline reaches of the host, in this order. */
typedef struct PsxBiosModuleCallbacks {
    uint32_t size; /* PSX_BIOS_MODULE_CALLBACKS_SIZE */
    uint32_t reserved;
    void (*psx_arith_overflow)(CPUState *cpu);
    void (*psx_break)(CPUState *cpu, uint32_t code, uint32_t pc);
    void (*psx_unaligned_access)(CPUState *cpu, uint32_t address, uint32_t pc);
    void (*psx_rfe_escape_check)(CPUState *cpu);
    int (*dirty_ram_dispatch)(CPUState *cpu, uint32_t pc, uint32_t ret);
    int (*dirty_ram_is_dirty)(uint32_t guest_address);
    int (*dirty_ram_text_native_ok)(uint32_t phys);
    int (*psx_kernel_bless_dispatchable)(uint32_t kernel_ram_address);
    int (*psx_game_address_in_text)(uint32_t address);
    int (*fntrace_is_game_started)(void);
    void (*fntrace_record)(CPUState *cpu, uint32_t pc);
    void (*debug_server_trace_dispatch)(uint32_t key);
    void (*debug_server_log_probe)(void);
    void (*psx_segment_miss_record_kind)(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                         int kind);
    int (**g_psx_bios_hle_hook)(CPUState *cpu, uint32_t phys);
    int32_t *g_psx_dispatch_depth;
    uint64_t *g_dispatch_static_hits;
    uint32_t *g_debug_current_func_addr;
    uint64_t *g_psx_bail_flattened;
    uint32_t *g_psx_ram_mask;
    uint64_t *s_frame_count;
    int32_t *g_psx_mod_guest_functions;
    int (*psx_mod_dispatch_guest_function)(CPUState *cpu, uint32_t pc);
} PsxBiosModuleCallbacks;

typedef uint32_t (*PsxBiosModuleTagFn)(void);
typedef int (*PsxBiosModuleInitFn)(const void *overlay_callbacks, const PsxBiosModuleCallbacks *callbacks);
typedef const PsxBiosBackend *(*PsxBiosModuleBackendFn)(void);

/* Build progress: fraction in [0, 1], or -1 for a line without one, and a
 * text of at most 199 bytes. */
typedef void (*PsxBiosModuleProgressFn)(void *ctx, float fraction, const char *text);

/* 1 when a built-in backend exists and the toolkit beside the executable
 * folder can build modules. */
int psx_bios_module_supported(const char *exe_dir);
// The architecture tag that names this build's caches of native code
// (BIOS modules and overlay shards).
const char *psx_bios_module_arch_tag(void);

/* The model ("SCPH-1001", ...) of the known retail image with this CRC-32
 * and size, or null. */
const char *psx_bios_module_known_id(uint32_t crc32, uint64_t size);

/* Formats the cache path of the module for (short_id, crc); 1 when it fit
 * completely, 0 for a null argument, a zero capacity or truncation. */
int psx_bios_module_cache_path(const char *exe_dir, const char *short_id, uint32_t crc, char *buffer,
                               size_t capacity);

/* 1 when the BIOS file is a known 512 KiB image whose module is in the
 * cache. */
int psx_bios_module_is_cached(const char *bios_file, const char *exe_dir);

/* A backend for the BIOS file (registered, from the cache, or built now
 * when allow_build is set), or null with the reason in the error buffer. */
const PsxBiosBackend *psx_bios_module_acquire(const char *bios_file, const char *exe_dir, int allow_build,
                                              char *error, size_t error_size);

/* Loads the module at path and registers its backend, or null with the
 * reason in the error buffer. The library stays loaded for the run. */
const PsxBiosBackend *psx_bios_module_load(const char *path, char *error, size_t error_size);

/* Records the module's SHA-256 beside it: the only modules load accepts.
 * 1 on success. */
int psx_bios_module_publish(const char *path);

void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void *ctx);
/* The last message noted (512 bytes at most). */
const char *psx_bios_module_last_message(void);
/* Fills a callback table with the host's functions and globals. */
void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks *table);

#ifdef __cplusplus
}

static_assert(sizeof(PsxBiosModuleCallbacks) == PSX_BIOS_MODULE_CALLBACKS_SIZE, "the module ABI fixes the size");

namespace bios_module {

// What the toolkit beside the executable offers for building modules.
struct ToolchainProbe {
    char toolkit[1024];      // <exe dir>/overlay_toolchain
    char interpreter[1100];  // python/bin/python3
    char build_script[1100]; // bios_module_build.py
    char bios_tool[1100];    // velmorant-bios: the generator in BIOS mode
    char tcc[1100];          // tcc/tcc
    char compiler[1100];     // the first line of compiler.txt, when it names a file
    int32_t have_tcc;
    int32_t use_gcc;
};

// 1 when building is possible; fills the record.
int probe_toolchain(const char *exe_dir, ToolchainProbe *record);
// Runs the build script; 1 when it produced out_path.
int build_module(const ToolchainProbe &probe, const char *bios_path, const char *short_id, const char *out_path,
                 char *error, size_t capacity);
// Runs argv[0] with the arguments (null-terminated), its output passed on
// to standard output and to report_line; the exit code, or -1 when it could
// not start.
int run_command(const char *const *argv);
// Turns one line of the build's output into progress.
void report_line(const char *line);

} // namespace bios_module
#endif

#endif /* PSX_BIOS_MODULE_H */
