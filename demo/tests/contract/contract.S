/*
 * Hand-written routines for the edge cases of translated code: a routine
 * entered at two addresses, a function that runs off its end into the next
 * one, writes to r0, unaligned word pairs, a straight-line block pair
 * whose cycle cost is counted by hand, tail transfers that pass their
 * argument in the delay slot, traps the console delivers to the guest's
 * exception vector (BREAK, a jump to a misaligned address, an undefined
 * word, a coprocessor SR does not mark usable), and a loop that never ends.
 */

#define zero $0
#define v0   $2
#define v1   $3
#define a0   $4
#define a1   $5
#define a2   $6
#define a3   $7
#define t0   $8
#define t1   $9
#define t2   $10
#define t3   $11
#define t4   $12
#define ra   $31

    .text
    .set    noreorder
    .set    noat

/* Two entries in one routine: alias_routine returns (a0 + 100) * 2,
   alias_second (a plain label inside it) returns a0 * 2. */
    .align  2
    .globl  alias_routine
    .type   alias_routine, @function
alias_routine:
    addiu   a0, a0, 100
    .globl  alias_second
alias_second:
    jr      ra
    sll     v0, a0, 1
    .size   alias_routine, . - alias_routine

/* ft_first adds 1 to a0 and runs on into ft_second, which returns a0 * 4.
   Its LWR is charged through the load-delay model's batch, which only the
   exit of the outermost function settles when the call into ft_second is
   refused. */
    .align  2
    .globl  ft_first
    .type   ft_first, @function
ft_first:
    lwr     t2, 0($29)
    addiu   a0, a0, 1
    .size   ft_first, . - ft_first
    .globl  ft_second
    .type   ft_second, @function
ft_second:
    jr      ra
    sll     v0, a0, 2
    .size   ft_second, . - ft_second

/* Writes r0 every way an instruction can; returns r0 in v0 (and v1) and
   stores it at a0[0]. a0[2] keeps the return address across the call. */
    .align  2
    .globl  r0_probe
    .type   r0_probe, @function
r0_probe:
    sw      ra, 8(a0)
    addiu   zero, zero, 5
    lui     zero, 0x1234
    lw      zero, 4(a0)
    ori     zero, zero, 0xFFFF
    addu    v0, zero, zero
    sw      zero, 0(a0)
    jal     r0_leaf
    nop
    lw      ra, 8(a0)
    nop
    jr      ra
    or      v1, zero, zero
    .size   r0_probe, . - r0_probe

/* A plain label, no function symbol: the generator finds it as a call target. */
r0_leaf:
    sltiu   zero, a0, 1
    jr      ra
    nop

/* The little-endian word at any address, by an LWR/LWL pair. */
    .align  2
    .globl  unaligned_load
    .type   unaligned_load, @function
unaligned_load:
    lwr     v0, 0(a0)
    lwl     v0, 3(a0)
    jr      ra
    nop
    .size   unaligned_load, . - unaligned_load

/* Stores a1 at any address, by an SWR/SWL pair. */
    .align  2
    .globl  unaligned_store
    .type   unaligned_store, @function
unaligned_store:
    swr     a1, 0(a0)
    swl     a1, 3(a0)
    jr      ra
    nop
    .size   unaligned_store, . - unaligned_store

/* Delay slots. slot_branch returns 1: the branch tests a0 before its delay
   slot changes it. slot_jr returns 1: it jumps through t0 to its
   label 2 although the delay slot sets t0 to the return address. slot_link returns in v0 the return
   address its JAL wrote, as the delay slot saw it (slot_link + 12), and in
   v1 the one BGEZAL wrote (slot_link + 24). */
    .align  2
    .globl  slot_branch
    .type   slot_branch, @function
slot_branch:
    beq     a0, zero, 1f
    addiu   a0, a0, 1
    jr      ra
    addiu   v0, zero, 2
1:
    jr      ra
    addiu   v0, zero, 1
    .size   slot_branch, . - slot_branch

    .align  2
    .globl  slot_jr
    .type   slot_jr, @function
slot_jr:
    lui     t0, %hi(2f)
    addiu   t0, t0, %lo(2f)
    jr      t0
    move    t0, ra
    jr      ra
    addiu   v0, zero, 3
2:
    jr      ra
    addiu   v0, zero, 1
    .size   slot_jr, . - slot_jr

    .align  2
    .globl  slot_link
    .type   slot_link, @function
slot_link:
    move    t1, ra
    jal     slot_leaf
    move    v0, ra
    nop
    bgezal  zero, slot_leaf
    move    v1, ra
    jr      t1
    nop
    .size   slot_link, . - slot_link

    .align  2
    .type   slot_leaf, @function
slot_leaf:
    jr      ra
    nop
    .size   slot_leaf, . - slot_leaf

/* Tail transfers whose delay slot sets the argument register a1 = a0 (the
   a1 they are called with is dropped) before the routine they go on in:
   tail_triple, which returns a1 * 3, or the label inside tail_plus_triple
   past its own a1 + 1. tail_j jumps to tail_triple's entry, tail_b
   branches there, tail_j_inner jumps to the label; tail_jr jumps through
   a2 and tail_jalr calls through a2 with its link in a3 (the routine
   returns to their caller), tail_lui through t0 after a LUI/ADDIU pair.
   Each begins with its transfer, so that it is all a jump stub. */
    .align  2
    .globl  tail_j
    .type   tail_j, @function
tail_j:
    j       tail_triple
    move    a1, a0
    .size   tail_j, . - tail_j

    .align  2
    .globl  tail_b
    .type   tail_b, @function
tail_b:
    b       tail_triple
    move    a1, a0
    .size   tail_b, . - tail_b

    .align  2
    .globl  tail_j_inner
    .type   tail_j_inner, @function
tail_j_inner:
    j       tail_inner
    move    a1, a0
    .size   tail_j_inner, . - tail_j_inner

    .align  2
    .globl  tail_jr
    .type   tail_jr, @function
tail_jr:
    jr      a2
    move    a1, a0
    .size   tail_jr, . - tail_jr

    .align  2
    .globl  tail_jalr
    .type   tail_jalr, @function
tail_jalr:
    jalr    a3, a2
    move    a1, a0
    .size   tail_jalr, . - tail_jalr

    .align  2
    .globl  tail_lui
    .type   tail_lui, @function
tail_lui:
    lui     t0, %hi(tail_triple)
    addiu   t0, t0, %lo(tail_triple)
    jr      t0
    move    a1, a0
    .size   tail_lui, . - tail_lui

    .align  2
    .globl  tail_triple
    .type   tail_triple, @function
tail_triple:
    sll     v0, a1, 1
    jr      ra
    addu    v0, v0, a1
    .size   tail_triple, . - tail_triple

    .align  2
    .globl  tail_plus_triple
    .type   tail_plus_triple, @function
tail_plus_triple:
    addiu   a1, a1, 1
tail_inner:
    sll     v0, a1, 1
    jr      ra
    addu    v0, v0, a1
    .size   tail_plus_triple, . - tail_plus_triple

/* Two blocks counted by hand. With a0 pointing at words {5, 9, ...}:
     block 1: lw, addiu, lbu, sw, addu, beq, nop      7 instructions, 2 loads: 11 cycles
     block 2: lh, sw, jr, nop                         4 instructions, 1 load:   6 cycles
   The branch is not taken (t3 = 6 + 9 != 0): 17 cycles in all. */
    .align  2
    .globl  cost_probe
    .type   cost_probe, @function
cost_probe:
    lw      t0, 0(a0)
    addiu   t1, t0, 1
    lbu     t2, 4(a0)
    sw      t1, 8(a0)
    addu    t3, t1, t2
    beq     t3, zero, 1f
    nop
    lh      t4, 12(a0)
    sw      t4, 16(a0)
    jr      ra
    nop
1:
    jr      ra
    nop
    .size   cost_probe, . - cost_probe

/* trap_divide returns a0 / a1 the way gcc checks the divisor: a zero
   divisor reaches BREAK 7, and a handler that returns past the BREAK lets
   the quotient the CPU left (-1 or 1) come back. */
    .align  2
    .globl  trap_divide
    .type   trap_divide, @function
trap_divide:
    bnez    a1, 1f
    div     zero, a0, a1
    break   7
1:
    mflo    v0
    jr      ra
    nop
    .size   trap_divide, . - trap_divide

/* trap_jump jumps to a0: a misaligned a0 faults at the fetch. */
    .align  2
    .globl  trap_jump
    .type   trap_jump, @function
trap_jump:
    jr      a0
    nop
    .size   trap_jump, . - trap_jump

/* trap_opcode begins with a word the CPU does not define (primary opcode
   0x1F): a handler that returns past it lets v0 = 1 come back. trap_cop0
   begins with TLBP, a TLB operation of a CPU without a TLB, which does
   nothing. No routine is translated from such a word; the interpreter
   meets it. */
    .align  2
    .globl  trap_opcode
    .type   trap_opcode, @function
trap_opcode:
    .word   0x7C000000
    jr      ra
    addiu   v0, zero, 1
    .size   trap_opcode, . - trap_opcode

    .align  2
    .globl  trap_cop0
    .type   trap_cop0, @function
trap_cop0:
    .word   0x42000008
    jr      ra
    addiu   v0, zero, 1
    .size   trap_cop0, . - trap_cop0

/* trap_cop2_slot moves a geometry coprocessor register in the delay slot
   of its branch: without CU2 in SR the coprocessor-unusable exception names
   the branch. */
    .align  2
    .globl  trap_cop2_slot
    .type   trap_cop2_slot, @function
trap_cop2_slot:
    b       1f
    mfc2    v0, $0
    nop
1:
    jr      ra
    nop
    .size   trap_cop2_slot, . - trap_cop2_slot

/* spin_forever never returns, stores nothing and calls nothing. */
    .align  2
    .globl  spin_forever
    .type   spin_forever, @function
spin_forever:
1:
    b       1b
    nop
    .size   spin_forever, . - spin_forever

/* poll_vblank_forever never returns: with interrupts off it polls I_STAT
   for the vertical blank and acknowledges each one. */
    .align  2
    .globl  poll_vblank_forever
    .type   poll_vblank_forever, @function
poll_vblank_forever:
    lui     t0, 0x1F80
    addiu   t2, zero, -2        /* every line but the vertical blank's */
1:
    lw      t1, 0x1070(t0)
    nop
    andi    t1, t1, 1
    beqz    t1, 1b
    nop
    sw      t2, 0x1070(t0)
    b       1b
    nop
    .size   poll_vblank_forever, . - poll_vblank_forever
