/*
 * The BIOS services the demo calls: printf through the A0 call vector
 * (function number in $t1; the vector clobbers $t0-$t2).
 */
    .set    noreorder
    .text
    .align  2

    .globl  bios_printf
    .type   bios_printf, @function
bios_printf:
    addiu   $10, $0, 0xA0
    jr      $10
    addiu   $9, $0, 0x3F
    .size   bios_printf, . - bios_printf
