// Load timing. The load-delay model is not in place yet: a timed word load
// is the plain load.
#include "psx_cpu.h"

extern "C" uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t address, uint32_t, uint32_t)
{
    return psx_span_word_inline(cpu, address);
}
