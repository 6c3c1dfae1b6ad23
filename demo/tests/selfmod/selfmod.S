/*
 * Routines whose instructions the selfmod programs rewrite, and the
 * instruction-cache flush that must follow such a write on the console.
 */
#define zero $0
#define v0   $2
#define a0   $4
#define t0   $8
#define t1   $9
#define t2   $10
#define t3   $11
#define t4   $12
#define t5   $13
#define ra   $31

    .text
    .set    noreorder
    .set    noat

/* smc_add returns a0 + 1 until its delay-slot instruction (smc_add_op) is
   rewritten. */
    .align  2
    .globl  smc_add
    .type   smc_add, @function
smc_add:
    jr      ra
    .globl  smc_add_op
smc_add_op:
    addiu   v0, a0, 1
    .size   smc_add, . - smc_add

/* smc_scale returns a0 * 2 + 3 until its first instruction (smc_scale_op)
   is rewritten. */
    .align  2
    .globl  smc_scale
    .type   smc_scale, @function
smc_scale:
    .globl  smc_scale_op
smc_scale_op:
    sll     v0, a0, 1
    jr      ra
    addiu   v0, v0, 3
    .size   smc_scale, . - smc_scale

/* replaceable returns a0 + 5; the host may write up to eight words of new
   code over it. */
    .align  2
    .globl  replaceable
    .type   replaceable, @function
replaceable:
    addiu   v0, a0, 5
    jr      ra
    nop
    nop
    nop
    nop
    nop
    nop
    .size   replaceable, . - replaceable

/* Invalidates every line of the instruction cache: with the cache control
   register in invalidate mode and the cache isolated from memory (interrupts
   off), a store to each line's address clears its tag and leaves RAM alone.
   SR and the cache control register are put back. */
    .align  2
    .globl  icache_flush
    .type   icache_flush, @function
icache_flush:
    lui     t4, 0xFFFE
    lw      t5, 0x130(t4)       /* cache control */
    mfc0    t0, $12             /* SR */
    li      t1, 0x804           /* code cache on, invalidate mode */
    sw      t1, 0x130(t4)
    lui     t1, 0x0001          /* isolate the cache, interrupts off */
    mtc0    t1, $12
    nop
    move    t2, zero
    li      t3, 0x1000
1:
    sw      zero, 0(t2)
    addiu   t2, t2, 16
    bne     t2, t3, 1b
    nop
    mtc0    t0, $12
    nop
    jr      ra
    sw      t5, 0x130(t4)       /* branch delay slot */
    .size   icache_flush, . - icache_flush
