// The save-state container "BXSP": one byte stream holding the whole
// machine in sections (CPU, RAM, scratchpad, devices, VRAM, SPU RAM, mod
// arenas, plugin state), written to a file or memory and checked in full
// before any of it is applied. Slot files are zlib-compressed; rewind, the
// load rollback and the self-check use the raw in-memory form.
#pragma once
#include "core/time/cycles.h"
#include "psx_cpu.h"

#include <stdint.h>
#include <stdio.h>

extern "C" {
// ---- Format ----
#define BOOT_STATE_MAGIC 0x50535842u // "BXSP"
#define BOOT_STATE_VERSION 9u        // 10 when a mod_state section follows
#define BOOT_STATE_VERSION_MOD_STATE 10u
#define BOOT_STATE_MIN_VERSION 7u
#define BOOT_STATE_MAX_BYTES 67108864u // 64 MiB: files, sections and inflated payloads
#define BOOT_STATE_MAX_SECTIONS 256u

extern const uint32_t kBootStateCodegenHash;
extern const uint32_t kBootStateAbiTag;
extern const uint32_t kBootStateCodegenVer;
extern const uint32_t kBootStateRam8MbTag;
extern const uint32_t kBootStateCookieSalt;

typedef struct boot_state_header {
    uint32_t magic;
    uint32_t version;
    uint32_t bios;
    uint32_t entry;
    uint32_t codegen_hash;
    uint32_t abi_tag;
    uint32_t codegen_ver;
    uint32_t count; // sections that follow
    uint32_t layout_cookie;
} boot_state_header;

typedef struct boot_state_section_header {
    uint32_t id;
    uint32_t encoding; // 0 stored, 1 zlib (u32 raw length, then the stream)
    uint64_t length;   // payload bytes that follow
} boot_state_section_header;

typedef enum boot_state_section_id {
    BOOT_STATE_SEC_CPU = 1,
    BOOT_STATE_SEC_RAM = 2,
    BOOT_STATE_SEC_SCRATCHPAD = 3,
    BOOT_STATE_SEC_IRQ = 4,
    BOOT_STATE_SEC_TIMERS = 5,
    BOOT_STATE_SEC_CYCLES = 6,
    BOOT_STATE_SEC_GPU = 7,
    BOOT_STATE_SEC_VRAM = 8,
    BOOT_STATE_SEC_SPU = 9,
    BOOT_STATE_SEC_SPU_RAM = 10,
    BOOT_STATE_SEC_CDROM = 11,
    BOOT_STATE_SEC_DMA = 12,
    BOOT_STATE_SEC_SIO = 13,
    BOOT_STATE_SEC_DIRTY = 14,
    BOOT_STATE_SEC_MDEC = 15,
    BOOT_STATE_SEC_ICACHE = 16,
    BOOT_STATE_SEC_MOD_MEMORY = 17,
    BOOT_STATE_SEC_GAME_STARTED = 18,
    BOOT_STATE_SEC_CYCLE_SCALE = 19,
    BOOT_STATE_SEC_CPU_TIMING = 20,
    BOOT_STATE_SEC_CD_AUDIO = 21,
    BOOT_STATE_SEC_MOD_STATE = 22,
    BOOT_STATE_SEC_TITLE = 23, // the title's identity (its game.toml id), when the run has one
} boot_state_section_id;

// The title states are written for and loaded into: a state naming another
// title is refused before anything is applied. Empty (the default): states
// carry no title and any title's loads.
void boot_state_set_title(const char *title);
const char *boot_state_title(void);
// The payload of section id in a container, inflated, into *out (malloc'd,
// the caller frees it); 0 when the container or the section cannot be read.
int boot_state_section_payload(const uint8_t *data, size_t len, uint32_t id, uint8_t **out, size_t *out_len);

// The writer's sink: a file, or memory (raw or compressed).
typedef struct boot_state_stream {
    FILE *file;
    uint8_t *data;
    uint64_t size;
    uint64_t capacity;
    uint32_t raw;
} boot_state_stream;

// ---- Writing (1 success, 0 failure) ----
int boot_state_save_to(boot_state_stream *stream, CPUState *cpu, uint32_t bios, uint32_t entry);
int boot_state_save(CPUState *cpu, uint32_t bios, uint32_t entry, const char *path);
int boot_state_save_buffer(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out_data, size_t *out_len);
int boot_state_save_buffer_raw(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out_data, size_t *out_len);
// Raw capture into a caller-owned buffer that is reused between captures;
// the (possibly grown) buffer and capacity come back even on failure.
int boot_state_capture_raw(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **io_data, size_t *io_capacity,
                           size_t *out_len);
// One-shot capture file, written when the game starts.
int boot_state_set_capture(const char *path, uint32_t bios, uint32_t entry);
void boot_state_trigger_capture(CPUState *cpu);
double boot_state_mono_ms(void);

// ---- VRAM mirror of raw captures ----
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

// Why the last save or load failed, in a few words: "missing", "truncated
// (12 bytes)", "wrong BIOS (bios=...)", "section spu: values the machine
// cannot hold", "disk error: No space left on device". Empty after a save
// or load that succeeded.
const char *boot_state_last_error(void);

// ---- Checking and loading ----
typedef int (*boot_state_pc_validator)(uint32_t pc);
int boot_state_check_buffer(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, char *reason,
                            size_t reason_size);
int boot_state_load_buffer(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, CPUState *cpu);
int boot_state_load_buffer_checked(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, CPUState *cpu,
                                   boot_state_pc_validator validator);
// The rollback path: no validator, the mod runtime is not told.
int boot_state_load_buffer_quiet(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, CPUState *cpu);
int boot_state_load_checked(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu,
                            boot_state_pc_validator validator);
int boot_state_load(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu);
}
