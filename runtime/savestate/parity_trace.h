// Parity trace: a ring of guest thread events (dispatches, thread switches)
// with the current guest thread, a watched thread's saved EPC and state, up
// to six watched words and who last wrote each of them; a trigger tag
// freezes the ring. Diagnostics only; main thread only.
#pragma once
#include <stdint.h>

extern "C" {
#define PARITY_TRACE_CAPACITY 131072u
#define PARITY_TRACE_WATCHES 6u

typedef struct ParityRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t cur_tcb, pc, ra, sp, epc, state, target;
    uint32_t w[PARITY_TRACE_WATCHES];
    uint32_t wwpc[PARITY_TRACE_WATCHES];
    uint64_t wwcy[PARITY_TRACE_WATCHES];
    uint32_t wwf[PARITY_TRACE_WATCHES];
    uint32_t wwt[PARITY_TRACE_WATCHES];
} ParityRecord;

// Watched thread record (0: every thread), trigger tag (0: none), offsets
// of the EPC and state words in the watched record, and up to six watched
// guest words. Keeps the ring, its count and the frozen flag; empties the
// read ring.
void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int32_t epc_off, int32_t state_off,
                         const uint32_t *watches, int32_t count);
void parity_trace_arm(int flag);
int parity_trace_is_frozen(void);
// Records ever appended.
uint64_t parity_trace_total(void);
// Read records ever appended.
uint64_t parity_trace_reads_total(void);
// Clears both rings, their counts, the freeze and the last writers; keeps
// the configuration and the armed flag.
void parity_trace_reset(void);
// Copies the newest min(n, total, capacity) records, oldest first; the
// number copied.
uint32_t parity_trace_get(ParityRecord *out, uint32_t n);
// The same for the read ring.
uint32_t parity_trace_reads_get(ParityRecord *out, uint32_t n);
// "dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"
// for kinds 0-6, "?" otherwise.
const char *parity_kind_str(uint32_t kind);
// A guest store of size bytes at a physical address by pc: updates the last
// writer of every watched word it overlaps.
void parity_trace_note_write(uint32_t phys, uint32_t size, uint32_t pc);
// A guest read of value at a physical address by pc: while armed and not
// frozen, a read of a watched word (the first watch it overlaps) appends a
// read record. No read path of the bus calls it.
void parity_trace_note_read(uint32_t phys, uint32_t value, uint32_t pc);
}
