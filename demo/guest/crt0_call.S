/*
 * Startup code for guest programs that are called like a function.
 *
 * The host has copied the image to RAM, set $gp and $sp from the executable
 * header and entered here with $ra = its return address and arguments in
 * $a0 and $a1. This clears .bss, calls main(a0, a1) and returns main's value
 * in $v0 to the caller, so that a run ends when the guest returns to the
 * address the host gave.
 */

#define zero $0
#define v0   $2
#define a0   $4
#define a1   $5
#define t0   $8
#define t1   $9
#define s0   $16
#define s1   $17
#define s2   $18
#define gp   $28
#define sp   $29
#define ra   $31

    .section .text.crt0, "ax", @progbits
    .set    noreorder
    .set    noat
    .align  2
    .globl  _start
    .type   _start, @function
    .ent    _start
_start:
    /* The caller's return address and arguments survive the .bss loop in
       saved registers; the caller's own saved registers are not needed
       again, since nothing but the host follows this return. */
    move    s0, ra
    move    s1, a0
    move    s2, a1

    lui     t0, %hi(__bss_start)
    addiu   t0, t0, %lo(__bss_start)
    lui     t1, %hi(_end)
    addiu   t1, t1, %lo(_end)
    beq     t0, t1, 2f
    nop
1:
    sw      zero, 0(t0)
    addiu   t0, t0, 4
    bne     t0, t1, 1b
    nop
2:
    /* Keep $sp 8-byte aligned and leave the 16-byte argument save area. */
    li      t0, -8
    and     sp, sp, t0
    addiu   sp, sp, -24

    move    a0, s1
    jal     main
    move    a1, s2              /* branch delay slot */

    jr      s0
    addiu   sp, sp, 24          /* branch delay slot */

    .end    _start
    .size   _start, . - _start
