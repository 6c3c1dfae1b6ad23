// Debug server. The server is not built yet: its RAM read watch is never
// armed and its traces record nothing.
#include "debug_server.h"
#include "psx_cpu.h"
#include "core/exec/exec_state.h"

extern "C" {
void debug_server_set_cpu(CPUState *cpu)
{
    debug_cpu_ptr = cpu;
}

void debug_server_poll(void) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_thread_event(uint32_t, void *, uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
}
