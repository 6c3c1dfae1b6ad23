/*
 * A bare-metal program written by hand the way small console test programs
 * are: one text segment in which code, literal pools, jump tables, padding,
 * a table of routine pointers, a message and a font follow each other, with
 * no function symbols for a translator to go by. Its main path leaves the
 * result words of mixedtext.h, sets the completion marker last and spins on
 * `b self`; the message and the font come right after that.
 *
 * The shapes it holds:
 * - strings and a font after the final `b self`;
 * - a literal pool and invalid padding words between two routines;
 * - a jump table with its own range check, placed right after its JR;
 * - a jump table without a range check, right before its cases (LUI/ORI);
 * - routines reached only through a table of pointers in the data;
 * - a routine whose address is built with LUI/ADDIU long before the call
 *   through the register;
 * - a jump to an address built with LUI/ADDIU;
 * - a call to a routine that never returns, followed by data.
 */
#include "mixedtext.h"

#define zero $0
#define at   $1
#define v0   $2
#define v1   $3
#define a0   $4
#define a1   $5
#define t0   $8
#define t1   $9
#define t2   $10
#define s0   $16
#define s1   $17
#define s7   $23
#define t9   $25
#define sp   $29
#define ra   $31

#define RESULT(n) ((n) * 4)(s7)

    .section .text.crt0, "ax", @progbits
    .set    noreorder
    .set    noat
    .align  2

    .globl  _start
_start:
    lui     s7, %hi(MIXED_RESULT_ADDRESS)
    addiu   s7, s7, %lo(MIXED_RESULT_ADDRESS)
    lui     sp, %hi(MIXED_STACK)
    addiu   sp, sp, %lo(MIXED_STACK)
    sw      zero, RESULT(MIXED_R_DONE)

    /* The routine scale3 is reached only through s0, loaded here. */
    lui     s0, %hi(scale3)
    addiu   s0, s0, %lo(scale3)

    /* The message that follows the final `b self`. */
    lui     a0, %hi(message)
    jal     strlen
    addiu   a0, a0, %lo(message)
    sw      v0, RESULT(MIXED_R_STRLEN)

    /* A length other than the expected one stops the program in halt,
       which never returns: the words after its call are data. */
    li      t0, MIXED_MESSAGE_LENGTH
    beq     v0, t0, 1f
    nop
    jal     halt
    nop
    .word   0xFFFFFFFF, 0x52444441
1:
    /* The font, a table of words after the message. */
    lui     a0, %hi(font)
    addiu   a0, a0, %lo(font)
    jal     sum_words
    li      a1, 8
    sw      v0, RESULT(MIXED_R_FONT_SUM)

    jal     pooled_sum
    nop
    sw      v0, RESULT(MIXED_R_POOL)

    /* The checked table for 0..4 (4 is out of its range). */
    move    s1, zero
2:
    jal     classify
    move    a0, s1
    sll     t0, s1, 2
    addu    t0, t0, s7
    sw      v0, (MIXED_R_CLASSIFY * 4)(t0)
    addiu   s1, s1, 1
    sltiu   at, s1, 5
    bne     at, zero, 2b
    nop

    /* The unchecked table for 0..2. */
    move    s1, zero
3:
    li      a1, MIXED_STEP_INPUT
    jal     step
    move    a0, s1
    sll     t0, s1, 2
    addu    t0, t0, s7
    sw      v0, (MIXED_R_STEP * 4)(t0)
    addiu   s1, s1, 1
    sltiu   at, s1, 3
    bne     at, zero, 3b
    nop

    /* Routines only a table in the data points at. */
    lui     t0, %hi(handlers)
    lw      t9, %lo(handlers)(t0)
    nop
    jalr    t9
    li      a0, 7
    sw      v0, RESULT(MIXED_R_FNPTR)
    lui     t0, %hi(handlers)
    lw      t9, %lo(handlers + 4)(t0)
    nop
    jalr    t9
    li      a0, 9
    sw      v0, RESULT(MIXED_R_FNPTR + 1)

    /* scale3 through the register loaded at the start, calls ago. */
    lw      a0, RESULT(MIXED_R_STRLEN)
    jalr    s0
    nop
    sw      v0, RESULT(MIXED_R_SCALED)

    /* On through a jump to a constant address. */
    lui     t0, %hi(tail)
    addiu   t0, t0, %lo(tail)
    jr      t0
    nop
    .word   0xFFFFFFFF
tail:
    li      t0, MIXED_TAIL
    sw      t0, RESULT(MIXED_R_TAIL)

    li      t0, MIXED_DONE
    sw      t0, RESULT(MIXED_R_DONE)
self:
    b       self
    nop

    .globl  message
message:
    .asciz  "ADDR=0x80012F00 is data, not code\n"
    .align  2
    .globl  font
font:
    .byte   0x00, 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66
    .byte   0x00, 0x7C, 0x66, 0x7C, 0x66, 0x66, 0x7C, 0x00
    .byte   0x00, 0x3C, 0x66, 0x60, 0x60, 0x66, 0x3C, 0x00
    .byte   0xFF, 0x81, 0xBD, 0xA5, 0xA5, 0xBD, 0x81, 0xFF
    .globl  handlers
handlers:
    .word   double_it, square_it

/* strlen(a0) -> v0 */
    .globl  strlen
strlen:
    move    v0, zero
1:
    addu    t0, a0, v0
    lbu     t1, 0(t0)
    nop
    bne     t1, zero, 1b
    addiu   v0, v0, 1
    jr      ra
    addiu   v0, v0, -1

/* sum_words(a0 = words, a1 = count) -> v0 */
    .globl  sum_words
sum_words:
    move    v0, zero
1:
    lw      t0, 0(a0)
    addiu   a1, a1, -1
    addu    v0, v0, t0
    bne     a1, zero, 1b
    addiu   a0, a0, 4
    jr      ra
    nop

/* pooled_sum() -> the sum of the two words of its literal pool. */
    .globl  pooled_sum
pooled_sum:
    lui     t0, %hi(pool)
    lw      v0, %lo(pool)(t0)
    lw      t1, %lo(pool + 4)(t0)
    nop
    jr      ra
    addu    v0, v0, t1
pool:
    .word   0xDEADBEEF, 0x0BADF00D
    /* Padding up to the next routine: words no CPU runs. */
    .word   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF

/* classify(a0): 11, 22, 33, 44 for 0..3, 99 otherwise. */
    .globl  classify
classify:
    sltiu   at, a0, 4
    beq     at, zero, 9f
    sll     t0, a0, 2
    lui     t1, %hi(classify_table)
    addiu   t1, t1, %lo(classify_table)
    addu    t0, t0, t1
    lw      t0, 0(t0)
    nop
    jr      t0
    nop
classify_table:
    .word   1f, 2f, 3f, 4f
1:  jr      ra
    li      v0, 11
2:  jr      ra
    li      v0, 22
3:  b       5f
    li      v0, 30
4:  jr      ra
    li      v0, 44
5:  jr      ra
    addiu   v0, v0, 3
9:  jr      ra
    li      v0, 99

/* step(a0 = 0..2, a1): a1 * 2, a1 + 100, -a1; the table has no check. Its
   address is built with LUI/ORI, which holds while it lies in the first
   32 KiB of a 64 KiB page (no carry from the low half). */
    .globl  step
step:
    sll     t0, a0, 2
    lui     t1, %hi(step_table)
    ori     t1, t1, %lo(step_table)
    addu    t1, t1, t0
    lw      t1, 0(t1)
    nop
    jr      t1
    nop
step_table:
    .word   1f, 2f, 3f
1:  jr      ra
    sll     v0, a1, 1
2:  jr      ra
    addiu   v0, a1, 100
3:  jr      ra
    subu    v0, zero, a1

/* Reached only through `handlers`. */
    .globl  double_it
double_it:
    jr      ra
    sll     v0, a0, 1
    .globl  square_it
square_it:
    mult    a0, a0
    mflo    v0
    jr      ra
    nop

/* Reached only through s0. */
    .globl  scale3
scale3:
    sll     v0, a0, 1
    jr      ra
    addu    v0, v0, a0

/* Never returns. */
    .globl  halt
halt:
    b       halt
    nop
