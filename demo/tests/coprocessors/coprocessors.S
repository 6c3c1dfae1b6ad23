/*
 * One instruction word of each coprocessor case. probe_X(marker in a0,
 * scratch word in a1) runs its word first and returns the marker; the
 * probes that move into v0 (probe_mfc0_sr, probe_mfc2) set v0 to the marker
 * and run their word after it. sr_swap(a0) puts a0 in SR and returns SR as
 * it was. gte_put_data0(a0) writes the geometry coprocessor's data
 * register 0, which the MFC2 and SWC2 probes move.
 */

#define v0   $2
#define a0   $4
#define ra   $31

    .text
    .set    noreorder
    .set    noat

    .macro  probe name, word
    .align  2
    .globl  \name
    .type   \name, @function
\name:
    .word   \word
    jr      ra
    move    v0, a0
    .size   \name, . - \name
    .endm

    .macro  probe_move name, word
    .align  2
    .globl  \name
    .type   \name, @function
\name:
    move    v0, a0
    .word   \word
    nop
    jr      ra
    nop
    .size   \name, . - \name
    .endm

    probe   probe_tlbp, 0x42000008      /* TLBP: no TLB on this CPU */
    probe   probe_tlbr, 0x42000001      /* TLBR */
    probe   probe_cop0_format, 0x40200000 /* coprocessor 0 move format 1, undefined */
    probe   probe_lwc0, 0xC0A00000      /* lwc0 $0, 0(a1) */
    probe   probe_swc0, 0xE0A00000      /* swc0 $0, 0(a1) */
    probe   probe_cop1, 0x46000000      /* a coprocessor 1 operation */
    probe   probe_lwc1, 0xC4A00000      /* lwc1 $0, 0(a1) */
    probe   probe_swc1, 0xE4A00000      /* swc1 $0, 0(a1) */
    probe   probe_cop3, 0x4E000000      /* a coprocessor 3 operation */
    probe   probe_lwc3, 0xCCA00000      /* lwc3 $0, 0(a1) */
    probe   probe_swc3, 0xECA00000      /* swc3 $0, 0(a1) */
    probe   probe_cfc2, 0x48420000      /* cfc2 v0, $0 */
    probe   probe_mtc2, 0x48850000      /* mtc2 a1, $0 */
    probe   probe_ctc2, 0x48C50000      /* ctc2 a1, $0 */
    probe   probe_lwc2, 0xC8A00000      /* lwc2 $0, 0(a1) */
    probe   probe_swc2, 0xE8A00000      /* swc2 $0, 0(a1) */
    probe   probe_nclip, 0x4A000006     /* NCLIP */
    probe_move probe_mfc0_sr, 0x40026000 /* mfc0 v0, $12 */
    probe_move probe_mfc2, 0x48020000   /* mfc2 v0, $0 */

    .align  2
    .globl  sr_swap
    .type   sr_swap, @function
sr_swap:
    mfc0    v0, $12
    nop
    mtc0    a0, $12
    jr      ra
    nop
    .size   sr_swap, . - sr_swap

    .align  2
    .globl  gte_put_data0
    .type   gte_put_data0, @function
gte_put_data0:
    mtc2    a0, $0
    nop
    jr      ra
    nop
    .size   gte_put_data0, . - gte_put_data0
