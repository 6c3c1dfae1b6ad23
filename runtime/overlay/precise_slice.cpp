// Precise slices are not built yet: every translated block runs compiled.
#include "precise_slice.h"

extern "C" {
int32_t g_precise_mode = 0;

int psx_slice_block_impl(CPUState *, uint32_t, uint32_t, int)
{
    return 0;
}
}
