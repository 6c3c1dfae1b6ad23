// Diagnostics of the SIO0 port and the memory-card protocol for the debug
// server and the freeze reports: counters and fixed-capacity rings that
// follow pad and card traffic byte by byte. None of it affects the
// emulation or is saved. Every ring keeps a running total (or sequence)
// and stores record n at slot n modulo its capacity; getters hand out the
// ring's base (null while nothing was ever recorded: the large rings are
// allocated when first used), the next slot and the total.
#pragma once
#include <stdint.h>

extern "C" {
#define SIO_TRACE_CAPACITY 1048576u
#define SIO_IRQ_RING_CAPACITY 1048576u
#define SIO_TXN_CAPACITY 65536u
#define SIO_HANDOFF_CAPACITY 256u
#define SIO_READ_SUMMARY_CAPACITY 32u
#define SIO_DATA_WRITES_CAPACITY 4096u
#define SIO_TXN_BYTES 256u

// One routed byte (28 bytes).
typedef struct SioTraceRecord {
    uint32_t seq;
    uint8_t sent, answered;
    uint8_t card_state_before, card_state_after;
    uint8_t device_before, device_after;
    uint16_t ctrl;
    uint32_t func;         // guest function running
    uint8_t card_abort;    // a card command was aborted by this byte
    uint8_t countdown;     // access countdown, saturated at 255
    uint8_t in_exception;
    uint8_t ram_7514;      // guest RAM byte at 0x7514
    uint32_t cop0_sr;
    uint8_t parked_state[2];
} SioTraceRecord;

// One SIO interrupt raised (40 bytes).
typedef struct SioIrqRecord {
    uint32_t seq;
    uint32_t byte_seq; // of the byte that caused it
    uint32_t istat_before, istat_after;
    uint32_t card_state, active_device, ctrl, func, ram_7514;
    uint8_t source; // 1 card, 2 pad
    uint8_t port;
    uint8_t delay;
} SioIrqRecord;

// Transaction end reasons.
enum {
    SIO_TXN_COMPLETED = 1,
    SIO_TXN_ABORTED_BY_ADDRESS = 2,
    SIO_TXN_PORT_RESET = 3,
    SIO_TXN_PARKED_DROPPED = 4,
    SIO_TXN_COMMAND_REFUSED = 5,
    SIO_TXN_ENDED_EARLY = 6,
};

// One card command from its 0x81 to its end (544 bytes).
typedef struct SioCardTxn {
    uint32_t seq;
    uint32_t byte_seq_start, byte_seq_last;
    uint32_t func_start, func_end;
    uint8_t port;
    uint8_t command;
    int16_t sector; // -1 none
    uint16_t acked;
    uint8_t end_state;
    uint8_t end_reason;
    uint16_t bytes;
    uint8_t sent[SIO_TXN_BYTES];
    uint8_t answered[SIO_TXN_BYTES];
} SioCardTxn;

// Hand-off record kinds.
enum {
    SIO_HANDOFF_SHORT_READ = 1,  // a transaction ended after 0x81, 0x52 and one more byte
    SIO_HANDOFF_UNMASKED = 2,    // I_MASK line 7 enabled
    SIO_HANDOFF_MASKED = 3,      // I_MASK line 7 disabled
    SIO_HANDOFF_DATA_WRITE = 4,  // DATA written with 0x52, 0x53, 0x57 or 0x81
    SIO_HANDOFF_CARD_IRQ = 5,    // an ACK interrupt during a card exchange
};

// 32 bytes.
typedef struct SioHandoffRecord {
    uint8_t kind;
    uint8_t byte;
    uint16_t imask;
    uint32_t store_pc, func, ctrl, stat, card_state;
    uint64_t cycle;
} SioHandoffRecord;

// A completed sector read (56 bytes).
typedef struct SioCardReadSummary {
    uint64_t seq;
    uint64_t cycle;
    uint32_t func, store_pc;
    uint16_t sector;
    uint8_t port, command, checksum, data_index;
    uint32_t dest; // set afterwards by card_read_summary_set_dest
    uint8_t first[16];
} SioCardReadSummary;

// The first guest store of a card byte just read (40 bytes).
typedef struct SioCardDataWrite {
    uint64_t seq;
    uint64_t cycle;
    uint32_t address, store_pc, func, value;
    uint16_t card_state;
    uint8_t data_index, size, port;
} SioCardDataWrite;

// Synchronous-pad audit, one record per device that ended up active.
typedef struct SioArmAuditRecord {
    uint32_t count, ack_armed, no_ack, irq_disabled;
    uint16_t ctrl, stat_before, stat_after;
    uint32_t countdown;
} SioArmAuditRecord;

typedef struct SioArmAudit {
    SioArmAuditRecord card, pad, none;
} SioArmAudit;

// ---- Rings ----
uint32_t sio_get_trace(const SioTraceRecord **ring, uint32_t *index);
uint64_t sio_get_irq_ring(const SioIrqRecord **ring, uint32_t *index);
uint64_t sio_get_card_txns(const SioCardTxn **ring, uint32_t *index, int *open);
const SioCardTxn *sio_get_card_txn_live(void);
const SioHandoffRecord *sio_get_card_handoff(uint32_t *index, uint64_t *total);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
uint32_t card_read_summary_get(const SioCardReadSummary **ring);
void card_read_summary_reset(void);
void card_read_summary_set_dest(uint32_t address);
uint32_t card_data_writes_get(const SioCardDataWrite **ring, uint64_t *total, uint32_t *index);
void card_data_writes_reset(void);
// Arms the watch with a card byte the guest just read.
void card_data_writes_arm(uint8_t byte, uint8_t card_state, uint8_t data_index, uint8_t port);

// ---- Synchronous-pad audit ----
// type: 2 card, 1 pad, anything else none.
void sio_card_arm_audit_record(int type, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int ack_armed,
                               uint32_t countdown);
void sio_get_card_arm_audit(SioArmAudit *out);
uint32_t sio_get_card_arm_countdown_after(void);

// ---- Counters ----
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
// Null out-pointers are skipped.
void sio_get_freeze_diag(uint32_t *irq_pending, uint32_t *countdown, uint16_t *stat, uint16_t *ctrl,
                         int *card_busy);
// 80 bytes of zeros: no burst statistics are kept.
void sio_get_burst_stats(uint8_t out[80]);
// 1, 64, byte shifting, shift cycles left, byte buffered, ACK pending, ACK
// cycles left, owner, byte index, bytes buffered, bytes dropped while busy,
// 0, buffered bytes promoted, promoted during card exchanges, pad bytes
// during card data, 0.
void sio_get_pace_state(uint64_t out[16]);
}
