/*
 * A vertical-blank query routine in the shape the runtime's fast path
 * mirrors: it saves r31, r17 and r16 on a 32-byte frame, reads the GPU status
 * and root counter 1 through pointers in its data area at 0x80091000, and for
 * a query (a0 < 0) returns the vertical-blank counter in v0 with the cached
 * counter value in v1. The data words are set by the test that calls it:
 *   0x80091000 the counter, 0x80091004 the GPU status register's address,
 *   0x80091008 root counter 1's address, 0x8009100C the cached value.
 * The part between the query path and the epilogue stands for the waiting
 * path of the real routine and is never reached.
 */

    .text
    .set    noreorder
    .set    noat

    .align  2
    .globl  vsync_query_routine
    .type   vsync_query_routine, @function
vsync_query_routine:
    lui     $2, 0x8009
    lw      $2, 0x1004($2)
    lui     $3, 0x8009
    lw      $3, 0x1008($3)
    addiu   $29, $29, -32
    sw      $31, 24($29)
    sw      $17, 20($29)
    sw      $16, 16($29)
    lw      $16, 0($2)
    lw      $2, 0($3)
    lui     $3, 0x8009
    lw      $3, 0x100C($3)
    nop
    subu    $2, $2, $3
    bltz    $4, 1f
    andi    $17, $2, 0xFFFF
1:  lui     $2, 0x8009
    lw      $2, 0x1000($2)
    j       2f
    nop
    .fill   56, 4, 0
2:  lw      $31, 24($29)
    lw      $17, 20($29)
    lw      $16, 16($29)
    addiu   $29, $29, 32
    jr      $31
    nop
    .size   vsync_query_routine, . - vsync_query_routine
