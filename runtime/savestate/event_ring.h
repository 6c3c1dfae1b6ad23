// Device event ring and device trace: an always-on flight recorder of the
// machine's interrupt and scheduling events (raises, gates, deliveries, DMA,
// scheduled and fired device events), kept in a fixed ring of 65,536
// records and written out as JSON for inspection after a hang or a
// desynchronisation. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

extern "C" {
#define EVENT_RING_CAPACITY 65536u
// The smallest buffer event_ring_dump_json writes into.
#define EVENT_RING_JSON_MIN 600u

// Appends {kind, code, value} to the device event ring (kind 16 bits, code
// 8 bits, value 32 bits; a PsxEventKind and its source). The console
// records through its trace_event hook, which start-up points at
// event_ring_record_aux; event_ring_record is the same with value 0.
void event_ring_record(int kind, int code);
void event_ring_record_aux(int kind, int code, int value);
// Forgets every record.
void event_ring_clear(void);
// Records ever appended (not capped by the ring).
uint64_t event_ring_total(void);
// Writes the ring, oldest first, as a JSON array to an open stream; the
// records written.
int event_ring_write_json(FILE *file);
// Writes the ring, oldest first, as a JSON array to path ("event_ring.json"
// in the working folder when null), replacing the old file whole; the
// records written, or -1 when the file cannot be written (the old one stays).
int event_ring_dump_file(const char *path);
// The newest n records (256 when n <= 0, at most the ring) as the fragment
// {"total":..,"events":[..]} in buffer; its length. A buffer smaller than
// EVENT_RING_JSON_MIN gets nothing (0).
int event_ring_dump_json(char *buffer, size_t size, int n);

// Device trace: a ring of 1,048,576 interrupt raises {seq, cycle, frame,
// source (the interrupt line), value}, recorded only while armed.
#define DEVICE_TRACE_CAPACITY 1048576u
typedef struct DeviceTraceRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t value;
} DeviceTraceRecord;
// Records an interrupt raise while the device trace is armed.
void device_trace_note(int line, int source);
void device_trace_arm(int flag);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
// Count to 0, ring cleared; the armed flag stays.
void device_trace_reset(void);
// Copies the newest min(n, total, capacity) records, oldest first; the
// number copied.
uint32_t device_trace_get(DeviceTraceRecord *out, uint32_t n);
// The interrupt line's name ("vblank", "gpu", "cdrom", ... "pio"), "?"
// for others.
const char *device_source_str(uint32_t source);
}
