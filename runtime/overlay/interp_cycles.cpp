// Cycle charging of interpreted code: the register-role tables behind the
// issue step's dependency mask (bit 0 rs, bit 1 rt, bit 2 rd, bit 3 ra).
#include "interp_cycles.h"

extern "C" {

const uint8_t psx_interp_op_roles[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, // SPECIAL, REGIMM, J, JAL, BEQ, BNE, BLEZ, BGTZ
    3, 3, 3, 3, 3, 3, 3, 2, // ADDI .. XORI, LUI
    0, 0, 0, 0, 0, 0, 0, 0, // coprocessors
    0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 0, // LB, LH, LWL, LW, LBU, LHU, LWR
    3, 3, 3, 3, 0, 0, 3, 0, // SB, SH, SWL, SW, SWR
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
};

const uint8_t psx_interp_special_roles[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, // shifts
    5, 5, 0, 0, 0, 0, 0, 0, // JR, JALR
    4, 1, 4, 1, 0, 0, 0, 0, // MFHI, MTHI, MFLO, MTLO
    3, 3, 3, 3, 0, 0, 0, 0, // MULT, MULTU, DIV, DIVU
    7, 7, 7, 7, 7, 7, 7, 7, // ADD .. NOR
    0, 0, 7, 7, 0, 0, 0, 0, // SLT, SLTU
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
};

uint32_t psx_cyc_dep_res_mask(uint32_t word)
{
    return psx_interp_role_mask(word);
}

void psx_interp_issue(CPUState *cpu, uint32_t word)
{
    psx_interp_issue_inline(cpu, word);
}

} // extern "C"
