// Parity trace. The watch cannot be armed yet, so stores are not recorded.
#include "parity_trace.h"

extern "C" void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
