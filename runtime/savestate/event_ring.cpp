// Device event ring and device trace. Not built yet: nothing is recorded.
#include "event_ring.h"

extern "C" {
void event_ring_record(int, int) {}
void event_ring_record_aux(int, int, int) {}
void device_trace_note(int, int) {}
}
