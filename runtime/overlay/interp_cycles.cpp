// Cycle charging of interpreted code: the cost of one instruction word.
#include "interp_cycles.h"

extern "C" {

uint32_t psx_interp_insn_cost(uint32_t pc, uint32_t word)
{
    return psx_interp_cost_inline(pc, word);
}

} // extern "C"
