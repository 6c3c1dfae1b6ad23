// Precise slices: the switch start-up sets. The slice runner is not built
// yet, so the gate never fires and every translated block runs compiled.
#include "precise_slice.h"

#include "core/base/psx_env.h"

extern "C" {
int32_t g_precise_mode = 0;
uint64_t g_slice_fired = 0, g_slice_irq_taken = 0;
uint32_t g_slice_exit_pc = 0, g_slice_exit_reason = 0, g_slice_exit_iter = 0, g_slice_exit_dispatchable = 0,
         g_slice_exit_dirty = 0, g_slice_exit_in_text = 0, g_slice_exit_want = 0;

const char *psx_precise_slice_init_from_env(void)
{
    const char *text = psx_env_text("PSX_PRECISE_SLICE");
    g_psx_precise_slice = text && text[0] == '1';
    return text;
}

int psx_slice_block_impl(CPUState *, uint32_t, uint32_t, int)
{
    return 0;
}
}
