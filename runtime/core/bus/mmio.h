// Register decode of the I/O window 0x1F801000..0x1F803FFF (physical
// addresses), by access width, with the I_MASK write trace and the guest TTY
// capture.
#pragma once
#include <stdint.h>

extern "C" {
// One I_MASK write.
typedef struct PsxImaskTraceRecord {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func;       // g_debug_current_func_addr at the write
    uint32_t store_pc;   // g_debug_last_store_pc at the write
    uint8_t width;       // access width in bits: 32, 16 or 8
    uint8_t bit7_set;    // the write enabled line 7
    uint8_t bit7_cleared; // the write disabled line 7
    uint8_t in_exception;
} PsxImaskTraceRecord;

#define PSX_IMASK_TRACE_SIZE 4096u

// Register accesses that passed the render-pass gate.
extern uint64_t g_mmio_access_count;
// Writes that cleared a set I_STAT bit 0 (VBlank acknowledgements).
extern uint64_t g_vblank_ack_count;
// Writes that cleared any set I_STAT line: the guest answering interrupts,
// taken or polled.
extern uint64_t g_irq_ack_count;

uint32_t mmio_read32(uint32_t phys);
uint32_t mmio_read16(uint32_t phys); // value in the low 16 bits
uint32_t mmio_read8(uint32_t phys);  // value in the low 8 bits
// A halfword of SIO0's status word (phys 0x1F801044 or 0x1F801046), the
// register the BIOS's pad read polls through every byte: mmio_read16 of it,
// without the decode's search.
uint32_t mmio_read_sio0_status(uint32_t phys);
// Up to `most` reads of SIO0's status halfword made at once, each as
// mmio_read_sio0_status would make it between device events, while each
// reads `value` and changes nothing but the access counts: how many were
// made (0 when something observes the reads or the next may differ).
uint32_t mmio_sio0_status_skip_reads(uint32_t value, uint32_t most);
// 1 for the I/O registers that answer an instruction fetch as they answer a
// data read, so that the console executes the words they hold: the SPU's,
// DMA channel 0's and the DMA control registers. A fetch from any other
// register row is a bus error.
static inline int mmio_answers_fetch(uint32_t phys)
{
    return (phys >= 0x1F801C00u && phys <= 0x1F801FFFu) || (phys >= 0x1F801080u && phys <= 0x1F80108Fu) ||
           (phys >= 0x1F8010F0u && phys <= 0x1F8010FFu);
}
// The physical address of a halfword of SIO0's status word.
static inline int mmio_is_sio0_status(uint32_t phys)
{
    return (phys & ~3u) == 0x1F801044u;
}
void mmio_write32(uint32_t phys, uint32_t value);
void mmio_write16(uint32_t phys, uint32_t value);
void mmio_write8(uint32_t phys, uint32_t value);
// The same, with the width as a byte count (4, 2, else 1); inline, so that
// a caller whose width is known reaches the reader directly.
static inline uint32_t mmio_read_sized(uint32_t phys, uint32_t size)
{
    return size == 4 ? mmio_read32(phys) : size == 2 ? mmio_read16(phys) : mmio_read8(phys);
}
static inline void mmio_write_sized(uint32_t phys, uint32_t value, uint32_t size)
{
    if (size == 4)
        mmio_write32(phys, value);
    else if (size == 2)
        mmio_write16(phys, value);
    else
        mmio_write8(phys, value);
}
// The register callback of render-pass stores: forwards by size.
void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t size);

// I_MASK write: the lanes enabled in `enable` take `value`, the others keep
// the old mask; width in bits goes to the trace.
void interrupt_write_mask_masked(uint32_t value, uint32_t enable, uint32_t width);
// The source tag the next GP0 port write carries: the port address, or the
// packet key of the BIOS shell's drawing loop.
uint32_t mmio_gp0_source(void);

uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
// The trace ring; fills the next slot's index and the records written so far.
const PsxImaskTraceRecord *memory_get_imask_trace(uint32_t *index, uint32_t *count);
// Forgets the trace and its line-7 counts.
void memory_imask_trace_reset(void);

// Guest console output: a 64 KiB byte ring and a line echoed to stderr.
void psx_guest_tty_putchar(int ch);
// Copies the newest min(length, total, 65536) bytes, oldest first; returns
// that count and stores the running total when asked.
uint32_t psx_guest_tty_snapshot(char *buffer, uint32_t length, uint64_t *total);
void psx_guest_tty_reset(void);
}
