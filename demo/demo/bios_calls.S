/*
 * The BIOS services the demo calls, through the A0 and B0 call vectors
 * (function number in $t1; the vectors clobber $t0-$t2), and
 * ExitCriticalSection, the SYSCALL that enables interrupts.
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

CALL(0xA0, 0x3F, bios_printf)
CALL(0xB0, 0x08, bios_OpenEvent)
CALL(0xB0, 0x0B, bios_TestEvent)
CALL(0xB0, 0x0C, bios_EnableEvent)
CALL(0xB0, 0x12, bios_InitPad)
CALL(0xB0, 0x13, bios_StartPad)
CALL(0xB0, 0x4A, bios_InitCard)
CALL(0xB0, 0x4B, bios_StartCard)
CALL(0xB0, 0x4E, bios_card_write)
CALL(0xB0, 0x4F, bios_card_read)

    .globl  bios_exit_critical_section
    .type   bios_exit_critical_section, @function
bios_exit_critical_section:
    addiu   $4, $0, 2
    syscall 0
    jr      $31
    nop
    .size   bios_exit_critical_section, . - bios_exit_critical_section
