// SIO0: the serial port to the two controller ports, each with a pad and a
// memory card. The guest selects a port, sends a byte through DATA and reads
// back the byte the device shifted out at the same time; a byte takes 1,088
// guest cycles, and a device that wants the next byte pulls ACK 170 cycles
// later, which can raise interrupt line 7. Bytes go to the controller
// protocol (sio_pad.h) or the memory-card protocol, whose sectors live in
// the card image files (memcard.h). Diagnostics: sio_diag.h.
#pragma once
#include <stdint.h>

extern "C" {
// 1 while a byte shifts, one is buffered or an ACK is pending; the one value
// the scheduler's advance looks at first.
extern uint32_t g_sio_timing_active;

// Power-on state of the port, the pad protocol, the card protocol and SIO1
// (the host's pad settings and input, and the card files, stay).
void sio_init(void);

// ---- Registers 0x1F801040..0x1F80105F ----
// DATA (+0), STAT (+4), MODE (+8), CTRL (+0xA), BAUD (+0xE), and SIO1's
// MODE (+0x18), CTRL (+0x1A) and BAUD (+0x1E); others read 0.
uint32_t sio_read(uint32_t phys);
// STAT read as sio_read(0x1F801044) reads it, for the bus's direct path to
// the register the BIOS's pad read polls through every byte.
uint32_t sio_read_status(void);
// Up to `most` status reads made at once while none could change anything:
// the status is `value` and no read changes it. Counts them as accesses and
// answers how many; 0 when the next read may differ or must be made alone.
uint32_t sio_status_reads_skip(uint32_t value, uint32_t most);
void sio_write(uint32_t phys, uint32_t value);
// Register values without side effects.
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
uint32_t sio_peek_ack_visible_reads(void);

// ---- Guest time ----
// Cycles counts are signed: zero or less does nothing.
void sio_advance(uint32_t cycles); // the device scheduler's step
void sio_tick(uint32_t cycles);    // the step, then the access countdown
void sio_tick_quantum(void);       // sio_tick(64)
// Cycles to the next event that can interrupt (none unless I_MASK bit 7).
uint32_t sio_cycles_to_irq(uint32_t i_mask);

// ---- Memory-card traffic ----
// 1 while a card command is in progress or parked on either port.
int sio_card_protocol_active(void);
// Asked by the deferred presenter before a present: 1 holds it while a card
// exchange keeps making progress (up to ten frames without any).
int sio_hold_present_for_card(void);
// The memory bus's watch over guest stores; 1 when the store was recorded.
int card_data_writes_check(uint32_t phys, uint32_t value, uint32_t size);
// The watch's armed flag, true while it waits for a store; the bus reads it
// where it stands.
const bool *card_data_writes_armed_flag(void);
// Every I_MASK write, for the card hand-off recorder.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
// Bytes routed since power-on: changes whenever the port makes progress.
int sio_get_seq(void);

// ---- Save-state section 13 ----
// 549 bytes; the older layouts of 547, 545 and 537 bytes are also read.
#define SIO_SNAPSHOT_BYTES 549u
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t *buffer);
int sio_snapshot_len_ok(uint32_t length);
// 1 when sio_snapshot_read would restore the section (its length and every
// field); nothing is changed.
int sio_snapshot_validate(const uint8_t *buffer, uint32_t length);
int sio_snapshot_read(const uint8_t *buffer, uint32_t length);
// Ends of the registers, pad, cards, timing and whole section, for the
// per-part digests.
void sio_snapshot_section_ends(uint32_t out[5]);
// CRC-32 of the section.
uint32_t sio_state_digest(void);
}
