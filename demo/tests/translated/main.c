/* Driver of the translated test programs: main(which) runs one program and
 * leaves its words in the result area (count, completion marker, words). */
#include "guest_test.h"

int main(int which, char **unused)
{
    volatile uint32_t *result = (volatile uint32_t *)GUEST_RESULT_ADDRESS;
    uint32_t *out = (uint32_t *)GUEST_RESULT_ADDRESS + 2;
    uint32_t n;

    (void)unused;
    result[1] = 0;
    switch (which) {
    case GUEST_PROG_LOOPS: n = prog_loops(out); break;
    case GUEST_PROG_RECURSION: n = prog_recursion(out); break;
    case GUEST_PROG_FNPTR: n = prog_fnptr(out); break;
    case GUEST_PROG_SWITCH: n = prog_switch(out); break;
    case GUEST_PROG_UNALIGNED: n = prog_unaligned(out); break;
    case GUEST_PROG_INT64: n = prog_int64(out); break;
    case GUEST_PROG_MULDIV: n = prog_muldiv(out); break;
    case GUEST_PROG_COP0: n = prog_cop0(out); break;
    case GUEST_PROG_CONTRACT: n = prog_contract(out); break;
    case GUEST_PROG_COP2: n = prog_cop2(out); break;
    case GUEST_PROG_COPROCESSORS: n = prog_coprocessors(out); break;
    case GUEST_PROG_IOCODE: n = prog_iocode(out); break;
    default: n = 0xFFFFFFFFu; break;
    }
    result[0] = n;
    result[1] = GUEST_RESULT_DONE;
    return (int)n;
}
