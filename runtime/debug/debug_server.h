// Loopback debug server: hooks that the core calls.
#pragma once
#include <stdint.h>

extern "C" {
void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value);
void debug_server_trace_dispatch(uint32_t key);
void debug_server_log_thread_event(uint32_t kind, void *cpu, uint32_t a, uint32_t b, uint32_t c);
void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
}
