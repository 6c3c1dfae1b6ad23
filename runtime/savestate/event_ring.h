// Device event ring and device trace: records of interrupt raises and
// scheduled device events for save-state and determinism diagnostics.
#pragma once
#include <stdint.h>

extern "C" {
// Appends {kind, code, value} to the device event ring (kind 16 bits, code
// 8 bits, value 32 bits; a PsxEventKind and its source). The console
// records through its trace_event hook, which start-up points at
// event_ring_record_aux; event_ring_record is the same with value 0.
void event_ring_record(int kind, int code);
void event_ring_record_aux(int kind, int code, int value);
// Records an interrupt raise while the device trace is armed.
void device_trace_note(int line, int source);
}
