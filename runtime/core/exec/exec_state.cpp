// Execution state: the part shared with the RAM-code path (exec_state.h)
// and the unit's own (exec_internal.h).
#include "exec_state.h"

#include "exec_internal.h"

ExecState g_exec = exec_power_on_state();
ExecStats g_exec_stats;

extern "C" {
CPUState *debug_cpu_ptr = nullptr;

int32_t g_call_unit_depth = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;
int32_t g_dirty_interp_active = 0;
int32_t g_exec_phase = 0;
int32_t g_ls_suppress_record = 0;

uint64_t g_sentinel_reach_dirty = 0, g_sentinel_reach_traps = 0, g_async_rfe_fire_count = 0;
uint32_t g_sentinel_reach_async = 0;

void psx_exec_stats_reset(void)
{
    g_exec_stats = ExecStats{};
}
}
