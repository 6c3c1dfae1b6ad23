// runtime/debug: the loopback debug server (transport, request dispatch and
// the command handlers), the boot probes and trace rings the commands read,
// the host span profiler and phase sampler, and the crash trace's rings.
//
// Loopback debug server: hooks that the core calls.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {
// The CPU context the server and the run reports read.
void debug_server_set_cpu(CPUState *cpu);
// Serves pending debug requests on the main thread at the safe point.
void debug_server_poll(void);
// Event log of context restores for tools.
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t value);
void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value);
void debug_server_trace_dispatch(uint32_t key);
void debug_server_log_thread_event(uint32_t kind, void *cpu, uint32_t a, uint32_t b, uint32_t c);
// Register-access trace (size in bytes, value masked to it).
void debug_server_trace_mmio_read(uint32_t phys, uint32_t value, uint32_t size);
void debug_server_trace_mmio_write(uint32_t phys, uint32_t value, uint32_t size);
void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
}
