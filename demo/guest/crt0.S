/*
 * Startup code for guest programs.
 *
 * The loader has copied the image to RAM, set $gp and $sp from the executable
 * header and jumped here. This clears .bss (the loader does not), calls
 * main(0, 0) and then parks the CPU in an endless loop: a guest program has
 * nowhere to return to.
 */

#define zero $0
#define a0   $4
#define a1   $5
#define t0   $8
#define t1   $9
#define gp   $28
#define sp   $29

    .section .text.crt0, "ax", @progbits
    .set    noreorder
    .set    noat
    .align  2
    .globl  _start
    .type   _start, @function
    .ent    _start
_start:
    /* Fall back to the top of RAM should the loader have left $sp at zero. */
    bnez    sp, 1f
    nop
    lui     sp, 0x801F
    ori     sp, sp, 0xFFF0
1:
    lui     gp, %hi(_gp)
    addiu   gp, gp, %lo(_gp)

    /* Clear .bss a word at a time; the linker script keeps both ends
       word-aligned. */
    lui     t0, %hi(__bss_start)
    addiu   t0, t0, %lo(__bss_start)
    lui     t1, %hi(_end)
    addiu   t1, t1, %lo(_end)
    beq     t0, t1, 3f
    nop
2:
    sw      zero, 0(t0)
    addiu   t0, t0, 4
    bne     t0, t1, 2b
    nop
3:
    /* Keep $sp 8-byte aligned and leave the 16-byte argument save area the
       calling convention gives every callee. */
    li      t0, -8
    and     sp, sp, t0
    addiu   sp, sp, -24

    move    a0, zero
    jal     main
    move    a1, zero            /* branch delay slot */

4:
    b       4b
    nop

    .end    _start
    .size   _start, . - _start
