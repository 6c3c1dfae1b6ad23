// RAM-code dispatch. Of the three ways to run code the BIOS table does not
// hold, only compiled game code exists so far: it runs while its bytes are
// unchanged; native overlays and the interpreter are not built yet.
#include "overlay/dirty_ram.h"

#include "psx_game.h"

extern "C" {
int32_t g_call_unit_depth = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;
int32_t g_dirty_interp_active = 0;
int32_t g_exec_phase = 0;

void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}

int dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t)
{
    return psx_game_text_native_ok(pc) && psx_dispatch_game_compiled(cpu, pc);
}

void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) {}
}
