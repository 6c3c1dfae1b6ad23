// Loopback debug server: hooks that the core calls.
#pragma once
#include <stdint.h>

extern "C" {
void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value);
}
