/*
 * The kernel's assembly: the vector templates, the call dispatchers, the
 * exception handler and the routines that must control every register
 * (ReturnFromException, setjmp/longjmp, the SYSCALL stub and the event
 * handler call).
 */
#include "asm.h"
#include "layout.h"

    .set    noreorder
    .set    noat

/*
 * Vector templates. kernel_init copies each 16-byte template to its place in
 * low RAM: the exception vector to 0x80, the call vectors to 0xA0, 0xB0 and
 * 0xC0. They are data here, never executed in place.
 */
    .section .rodata.vectors, "a"
    .align  2

    .globl  vector_template_exception
    .type   vector_template_exception, @object
vector_template_exception:
    lui     k0, %hi(exception_handler)
    addiu   k0, k0, %lo(exception_handler)
    jr      k0
    nop
    .size   vector_template_exception, 16

    .globl  vector_template_a0
    .type   vector_template_a0, @object
vector_template_a0:
    lui     t0, %hi(a0_dispatch)
    addiu   t0, t0, %lo(a0_dispatch)
    jr      t0
    nop
    .size   vector_template_a0, 16

    .globl  vector_template_b0
    .type   vector_template_b0, @object
vector_template_b0:
    lui     t0, %hi(b0_dispatch)
    addiu   t0, t0, %lo(b0_dispatch)
    jr      t0
    nop
    .size   vector_template_b0, 16

    .globl  vector_template_c0
    .type   vector_template_c0, @object
vector_template_c0:
    lui     t0, %hi(c0_dispatch)
    addiu   t0, t0, %lo(c0_dispatch)
    jr      t0
    nop
    .size   vector_template_c0, 16

/* The stack the exception handler runs its C code on. */
    .section .bss
    .align  3
exception_stack:
    .space  2048
exception_stack_top:

    .text
    .align  2

/*
 * Call dispatchers, reached from the vectors with the function number in
 * $t1. Each looks the function up in its table and jumps to it with the
 * caller's arguments and return address untouched; $t0 and $t2 are
 * clobbered. A number outside the table, or an empty entry, goes to
 * kernel_unknown_call, which reports it and returns 0 to the caller.
 */
FUNCTION(a0_dispatch)
    sltiu   t0, t1, A0_TABLE_ENTRIES
    beqz    t0, 1f
    sll     t0, t1, 2
    lw      t0, A0_TABLE(t0)            /* the A0 table sits at 0x200 */
    nop
    beqz    t0, 1f
    nop
    jr      t0
    nop
1:  addiu   a0, zero, 0xA0
    j       kernel_unknown_call
    move    a1, t1
END(a0_dispatch)

FUNCTION(b0_dispatch)
    sltiu   t0, t1, B0_TABLE_ENTRIES
    beqz    t0, 1f
    sll     t0, t1, 2
    lui     t2, %hi(b0_table)
    addu    t0, t0, t2
    lw      t0, %lo(b0_table)(t0)
    nop
    beqz    t0, 1f
    nop
    jr      t0
    nop
1:  addiu   a0, zero, 0xB0
    j       kernel_unknown_call
    move    a1, t1
END(b0_dispatch)

FUNCTION(c0_dispatch)
    sltiu   t0, t1, C0_TABLE_ENTRIES
    beqz    t0, 1f
    sll     t0, t1, 2
    lui     t2, %hi(c0_table)
    addu    t0, t0, t2
    lw      t0, %lo(c0_table)(t0)
    nop
    beqz    t0, 1f
    nop
    jr      t0
    nop
1:  addiu   a0, zero, 0xC0
    j       kernel_unknown_call
    move    a1, t1
END(c0_dispatch)

/*
 * The exception handler, entered from the vector at 0x80000080 with $k0
 * holding its own address.
 *
 * SYSCALL 0 (nothing), 1 (EnterCriticalSection) and 2 (ExitCriticalSection)
 * are served first, touching only $k0, $k1 and, for 1, $v0: they are often
 * made from inside interrupt handlers, whose interrupted thread must keep its
 * saved registers. At this point SR has its interrupt-enable stack pushed,
 * so IEp (bit 2) is the caller's IEc, and RFE pops it back.
 *
 * Every other exception saves the running thread's registers into its
 * thread control block, runs kernel_exception on the kernel's own stack and
 * leaves through ReturnFromException, which resumes whichever thread is
 * current by then.
 */
FUNCTION(exception_handler)
    mfc0    k0, $13                     /* CAUSE */
    nop
    andi    k0, k0, 0x7C
    addiu   k0, k0, -0x20               /* ExcCode 8: SYSCALL */
    bnez    k0, .Lsave_context
    nop
    sltiu   k1, a0, 3
    beqz    k1, .Lsave_context
    nop
    mfc0    k0, $12                     /* SR */
    addiu   k1, a0, -1
    bltz    k1, .Lsyscall_return        /* 0: nothing to do */
    nop
    bnez    k1, .Lexit_critical         /* 2 */
    nop
    /* 1, EnterCriticalSection: v0 = interrupts were enabled; they stay
       disabled after the return. */
    srl     v0, k0, 2
    andi    v0, v0, 1
    addiu   k1, zero, ~SR_IEP
    b       .Lset_sr
    and     k0, k0, k1
.Lexit_critical:
    /* 2, ExitCriticalSection: interrupts enabled after the return. */
    ori     k0, k0, SR_IM2 | SR_IEP
.Lset_sr:
    mtc0    k0, $12
.Lsyscall_return:
    mfc0    k0, $14                     /* EPC: the SYSCALL itself */
    nop
    addiu   k0, k0, 4
    jr      k0
    rfe

.Lsave_context:
    lw      k0, KW_PROCESS(zero)
    nop
    lw      k0, 0(k0)                   /* the current thread's TCB */
    nop
    sw      $1, TCB_REG(1)(k0)
    sw      $2, TCB_REG(2)(k0)
    sw      $3, TCB_REG(3)(k0)
    sw      $4, TCB_REG(4)(k0)
    sw      $5, TCB_REG(5)(k0)
    sw      $6, TCB_REG(6)(k0)
    sw      $7, TCB_REG(7)(k0)
    sw      $8, TCB_REG(8)(k0)
    sw      $9, TCB_REG(9)(k0)
    sw      $10, TCB_REG(10)(k0)
    sw      $11, TCB_REG(11)(k0)
    sw      $12, TCB_REG(12)(k0)
    sw      $13, TCB_REG(13)(k0)
    sw      $14, TCB_REG(14)(k0)
    sw      $15, TCB_REG(15)(k0)
    sw      $16, TCB_REG(16)(k0)
    sw      $17, TCB_REG(17)(k0)
    sw      $18, TCB_REG(18)(k0)
    sw      $19, TCB_REG(19)(k0)
    sw      $20, TCB_REG(20)(k0)
    sw      $21, TCB_REG(21)(k0)
    sw      $22, TCB_REG(22)(k0)
    sw      $23, TCB_REG(23)(k0)
    sw      $24, TCB_REG(24)(k0)
    sw      $25, TCB_REG(25)(k0)
    sw      $27, TCB_REG(27)(k0)
    sw      $28, TCB_REG(28)(k0)
    sw      $29, TCB_REG(29)(k0)
    sw      $30, TCB_REG(30)(k0)
    sw      $31, TCB_REG(31)(k0)
    mfhi    k1
    sw      k1, TCB_HI(k0)
    mflo    k1
    sw      k1, TCB_LO(k0)
    mfc0    k1, $14                     /* EPC */
    nop
    sw      k1, TCB_EPC(k0)
    mfc0    k1, $12                     /* SR */
    nop
    sw      k1, TCB_SR(k0)
    mfc0    k1, $13                     /* CAUSE */
    nop
    sw      k1, TCB_CAUSE(k0)
    LOAD_ADDR(sp, exception_stack_top - 16)
    jal     kernel_exception
    move    a0, k0
    j       ReturnFromException
    nop
END(exception_handler)

/*
 * B0:17 ReturnFromException: resumes the current thread from its control
 * block. The last load puts the resume address in $k0; RFE in the delay slot
 * of the jump pops the interrupt-enable stack saved in SR.
 */
FUNCTION(ReturnFromException)
    lw      k0, KW_PROCESS(zero)
    nop
    lw      k0, 0(k0)
    nop
    lw      k1, TCB_HI(k0)
    nop
    mthi    k1
    lw      k1, TCB_LO(k0)
    nop
    mtlo    k1
    lw      k1, TCB_SR(k0)
    nop
    mtc0    k1, $12
    lw      $1, TCB_REG(1)(k0)
    lw      $2, TCB_REG(2)(k0)
    lw      $3, TCB_REG(3)(k0)
    lw      $4, TCB_REG(4)(k0)
    lw      $5, TCB_REG(5)(k0)
    lw      $6, TCB_REG(6)(k0)
    lw      $7, TCB_REG(7)(k0)
    lw      $8, TCB_REG(8)(k0)
    lw      $9, TCB_REG(9)(k0)
    lw      $10, TCB_REG(10)(k0)
    lw      $11, TCB_REG(11)(k0)
    lw      $12, TCB_REG(12)(k0)
    lw      $13, TCB_REG(13)(k0)
    lw      $14, TCB_REG(14)(k0)
    lw      $15, TCB_REG(15)(k0)
    lw      $16, TCB_REG(16)(k0)
    lw      $17, TCB_REG(17)(k0)
    lw      $18, TCB_REG(18)(k0)
    lw      $19, TCB_REG(19)(k0)
    lw      $20, TCB_REG(20)(k0)
    lw      $21, TCB_REG(21)(k0)
    lw      $22, TCB_REG(22)(k0)
    lw      $23, TCB_REG(23)(k0)
    lw      $24, TCB_REG(24)(k0)
    lw      $25, TCB_REG(25)(k0)
    lw      $27, TCB_REG(27)(k0)
    lw      $28, TCB_REG(28)(k0)
    lw      $29, TCB_REG(29)(k0)
    lw      $30, TCB_REG(30)(k0)
    lw      $31, TCB_REG(31)(k0)
    lw      k0, TCB_EPC(k0)
    nop
    jr      k0
    rfe
END(ReturnFromException)

/*
 * A0:13 setjmp(buf) saves ra, sp, fp, s0-s7 and gp and returns 0.
 * A0:14 longjmp(buf, value) reloads them and returns `value` through the
 * reloaded ra. The kernel also leaves an interrupt through longjmp when a
 * program has set a custom exception exit.
 */
FUNCTION(setjmp)
    sw      ra, 0(a0)
    sw      sp, 4(a0)
    sw      fp, 8(a0)
    sw      s0, 12(a0)
    sw      s1, 16(a0)
    sw      s2, 20(a0)
    sw      s3, 24(a0)
    sw      s4, 28(a0)
    sw      s5, 32(a0)
    sw      s6, 36(a0)
    sw      s7, 40(a0)
    sw      gp, 44(a0)
    jr      ra
    move    v0, zero
END(setjmp)

FUNCTION(longjmp)
    lw      ra, 0(a0)
    lw      sp, 4(a0)
    lw      fp, 8(a0)
    lw      s0, 12(a0)
    lw      s1, 16(a0)
    lw      s2, 20(a0)
    lw      s3, 24(a0)
    lw      s4, 28(a0)
    lw      s5, 32(a0)
    lw      s6, 36(a0)
    lw      s7, 40(a0)
    lw      gp, 44(a0)
    jr      ra
    move    v0, a1
END(longjmp)

/*
 * kernel_syscall(function, argument): SYSCALL with a0 = function and
 * a1 = argument. ChangeThread uses it; a thread switched away here later
 * resumes at the instruction after the SYSCALL, which returns to the caller.
 */
FUNCTION(kernel_syscall)
    syscall
    jr      ra
    nop
END(kernel_syscall)

/*
 * kernel_call_event_handler(handler): DeliverEvent's call of an event
 * handler. deliver_event_ret is the return address of that call: the
 * address an event handler returns to.
 */
FUNCTION(kernel_call_event_handler)
    addiu   sp, sp, -24
    sw      ra, 20(sp)
    jalr    a0
    nop
    .globl  deliver_event_ret
deliver_event_ret:
    lw      ra, 20(sp)
    addiu   sp, sp, 24
    jr      ra
    nop
END(kernel_call_event_handler)
