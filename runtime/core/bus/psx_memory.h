/*
 * The guest memory bus: backing stores of RAM, scratchpad and BIOS ROM, the
 * address decode, guest and host stores, and side-effect-free peeks.
 */
#ifndef PSX_MEMORY_H
#define PSX_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_STORE_BYTES 0x800000u   /* 8 MiB backing store */
#define PSX_RAM_2MB 0x200000u
#define PSX_SCRATCHPAD_BYTES 0x400u
#define PSX_BIOS_BYTES 0x80000u         /* 524,288 */
#define PSX_CACHE_CTRL_ADDR 0xFFFE0130u

/* Slot functions (installed into CPUState; also used by host code). */
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

/* Raw forms: the address map without the recording hooks. */
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);

/* Host stores: like guest stores, but cache isolation does not apply and the
 * precise-geometry value of a written RAM or scratchpad word is dropped. */
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint32_t value);
void psx_host_write_byte(uint32_t address, uint32_t value);

uint32_t psx_peek_word_untraced(uint32_t address);
/* Side-effect-free word read of RAM, scratchpad or BIOS ROM: 1 on success. */
int psx_peek_word(uint32_t address, uint32_t *out);

uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

/* Resets the memory state and loads the BIOS image; exits on a bad file. */
void memory_init(const char *bios_path);

/* Zeroes a large block of this process's memory without touching most of
 * it: its whole pages become fresh zero pages, which cost no memory until
 * written, and the bytes at its ends are cleared where written. The system
 * refusing the pages ends the run (the refused mapping may have dropped
 * them). Blocks under 128 KiB are cleared where written. */
void memory_zero_block(void *block, size_t bytes);

uint8_t *memory_get_ram_ptr(void);
uint8_t *memory_get_scratchpad_ptr(void);
const uint8_t *memory_get_bios_ptr(void);
uint32_t memory_get_ram_bytes(void);
uint32_t memory_get_bios_checksum(void);
int psx_ram_8mb_active(void);
int psx_mod_set_main_ram_8mb(int on);
void psx_ram_reset_size_request(void);
uint32_t psx_ram_apply_size_request(void);
void memory_set_sr_ptr(uint32_t *sr);
uint32_t memory_get_sr(void);
void memory_clear_low_boot_scratch(void);
// The store fast path (g_psx_store_page_plain): every page back to the full
// store path, or one page of the RAM window (by its 4 KiB page number).
void memory_store_pages_watch_all(void);
void memory_store_page_watch(uint32_t page);

/* Registers kept by the bus; their guest-visible decode is the register
 * decode's. */
extern uint32_t mem_ctrl[16];
extern uint32_t i_stat;
extern uint32_t i_mask;

extern uint32_t g_psx_ram_size;
extern uint64_t g_guest_store_count;
extern int32_t g_psx_track_last_store;
extern uint32_t g_guest_last_store_addr;
extern uint32_t g_guest_last_store_val;
extern int32_t g_host_store_depth;
extern void (*g_overlay_flush_pending_cycles)(void);

/* Watch of the guest word at physical 0x00079D44. */
#define PSX_D44_WATCH_ADDR 0x00079D44u
#define PSX_D44_RING_SIZE 32u
typedef struct PsxD44Record {
    uint64_t seq;
    uint32_t new_value;
    uint32_t old_value;
    uint32_t store_pc;
    int32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
} PsxD44Record;
extern uint64_t g_d44_seq;
extern PsxD44Record g_d44_ring[PSX_D44_RING_SIZE];

#ifdef __cplusplus
}
#endif

#endif /* PSX_MEMORY_H */
