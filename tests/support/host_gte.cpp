// The host side of the coprocessor test program: the same register moves and
// commands, run directly on the runtime's geometry coprocessor.
#include "psx_cpu.h"

extern "C" void psx_hle_gte_execute(CPUState *cpu, uint32_t command);

namespace {
CPUState s_gte_cpu{};
}

extern "C" {
void host_gte_ctc2(uint32_t reg, uint32_t value)
{
    gte_write_ctrl(&s_gte_cpu, reg, value);
}

void host_gte_mtc2(uint32_t reg, uint32_t value)
{
    gte_write_data(&s_gte_cpu, reg, value);
}

uint32_t host_gte_cfc2(uint32_t reg)
{
    return gte_read_ctrl(&s_gte_cpu, reg);
}

uint32_t host_gte_mfc2(uint32_t reg)
{
    return gte_read_data(&s_gte_cpu, reg);
}

void host_gte_cmd(uint32_t command)
{
    psx_hle_gte_execute(&s_gte_cpu, command);
}
}
