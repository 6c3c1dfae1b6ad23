/*
 * The kernel's services as a program reaches them: the A0, B0 and C0 call
 * vectors with the function number in $t1 (the vector clobbers $t0-$t2),
 * and SYSCALL with the function number in $a0.
 */
    .set    noreorder
    .text
    .align  2

#define CALL(vector, number, name)      \
    .globl  name;                       \
    .type   name, @function;            \
name:                                   \
    addiu   $10, $0, vector;            \
    jr      $10;                        \
    addiu   $9, $0, number;             \
    .size   name, . - name

CALL(0xA0, 0x13, k_setjmp)
CALL(0xA0, 0x14, k_longjmp)
CALL(0xA0, 0x17, k_strcmp)
CALL(0xA0, 0x1B, k_strlen)
CALL(0xA0, 0x1E, k_strchr)
CALL(0xA0, 0x25, k_toupper)
CALL(0xA0, 0x2A, k_memcpy)
CALL(0xA0, 0x2B, k_memset)
CALL(0xA0, 0x2D, k_memcmp)
CALL(0xA0, 0x3F, k_printf)
CALL(0xA0, 0x72, k_CdRemove)

CALL(0xB0, 0x07, k_DeliverEvent)
CALL(0xB0, 0x08, k_OpenEvent)
CALL(0xB0, 0x09, k_CloseEvent)
CALL(0xB0, 0x0A, k_WaitEvent)
CALL(0xB0, 0x0B, k_TestEvent)
CALL(0xB0, 0x0C, k_EnableEvent)
CALL(0xB0, 0x0D, k_DisableEvent)
CALL(0xB0, 0x0E, k_OpenThread)
CALL(0xB0, 0x0F, k_CloseThread)
CALL(0xB0, 0x10, k_ChangeThread)
CALL(0xB0, 0x12, k_InitPad)
CALL(0xB0, 0x13, k_StartPad)
CALL(0xB0, 0x14, k_StopPad)
CALL(0xB0, 0x15, k_OutdatedPadInitAndStart)
CALL(0xB0, 0x16, k_OutdatedPadGetButtons)
CALL(0xB0, 0x17, k_ReturnFromException)
CALL(0xB0, 0x18, k_SetDefaultExitFromException)
CALL(0xB0, 0x19, k_SetCustomExitFromException)
CALL(0xB0, 0x20, k_UnDeliverEvent)
CALL(0xB0, 0x4A, k_InitCard)
CALL(0xB0, 0x4B, k_StartCard)
CALL(0xB0, 0x4E, k_card_write)
CALL(0xB0, 0x4F, k_card_read)
CALL(0xB0, 0x50, k_new_card)
CALL(0xB0, 0x57, k_GetB0Table)
CALL(0xB0, 0x5B, k_ChangeClearPad)
CALL(0xB0, 0x5C, k_card_status)

CALL(0xA0, 0xAB, k_card_info)

CALL(0xC0, 0x02, k_SysEnqIntRP)
CALL(0xC0, 0x03, k_SysDeqIntRP)
CALL(0xC0, 0x0A, k_ChangeClearRCnt)

/* SYSCALL 1: returns whether interrupts were enabled, and disables them. */
    .globl  k_EnterCriticalSection
    .type   k_EnterCriticalSection, @function
k_EnterCriticalSection:
    addiu   $4, $0, 1
    syscall
    jr      $31
    nop
    .size   k_EnterCriticalSection, . - k_EnterCriticalSection

/* SYSCALL 2: enables interrupts. */
    .globl  k_ExitCriticalSection
    .type   k_ExitCriticalSection, @function
k_ExitCriticalSection:
    addiu   $4, $0, 2
    syscall
    jr      $31
    nop
    .size   k_ExitCriticalSection, . - k_ExitCriticalSection

/* The stack pointer, for the thread test. */
    .globl  current_sp
    .type   current_sp, @function
current_sp:
    jr      $31
    move    $2, $29
    .size   current_sp, . - current_sp

/*
 * Instructions the kernel does not serve, each at FAULT_OFFSET (boot.c) in
 * its routine: v0 becomes 1 only when execution goes on after it.
 * fault_fetch jumps to the I/O registers at 0x1F801000, which the CPU
 * cannot fetch from, and fault_jump to the misaligned address in a0; the
 * hook resumes their caller with v0 = 1.
 */
#define FAULT(name, ...)                 \
    .globl  name;                       \
    .type   name, @function;            \
name:                                   \
    move    $2, $0;                     \
    __VA_ARGS__;                        \
    addiu   $2, $0, 1;                  \
    jr      $31;                        \
    nop;                                \
    .size   name, . - name

FAULT(fault_cop3, .word 0x4E000000)     /* coprocessor 3, which SR does not mark usable */
FAULT(fault_opcode, .word 0x7C000000)   /* primary opcode 0x1F */

    .globl  fault_fetch
    .type   fault_fetch, @function
fault_fetch:
    lui     $8, 0x1F80
    ori     $8, $8, 0x1000
    jr      $8
    move    $2, $0
    .size   fault_fetch, . - fault_fetch

    .globl  fault_jump
    .type   fault_jump, @function
fault_jump:
    jr      $4
    move    $2, $0
    .size   fault_jump, . - fault_jump
