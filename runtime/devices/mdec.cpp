// MDEC. Not built yet: each of its two registers holds the last word written
// and nothing is decoded.
#include "devices/mdec.h"

namespace {
uint32_t s_mdec_regs[2];

uint32_t reg_index(uint32_t phys)
{
    return (phys & 7u) ? 1u : 0u;
}
} // namespace

extern "C" {
uint32_t mdec_read(uint32_t phys)
{
    return s_mdec_regs[reg_index(phys)];
}

void mdec_write(uint32_t phys, uint32_t value)
{
    s_mdec_regs[reg_index(phys)] = value;
}
}
