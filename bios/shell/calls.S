/*
 * The shell reaches the kernel like any program: through the A0 call
 * vector with the function number in $t1.
 */
#include "asm.h"

    .set    noreorder
    .text
    .align  2

/* A0:3F printf */
FUNCTION(shell_printf)
    addiu   t2, zero, 0xA0
    jr      t2
    addiu   t1, zero, 0x3F
END(shell_printf)
