/*
 * The BIOS services the demo calls: printf through the A0 call vector,
 * OpenEvent and EnableEvent through the B0 vector (function number in $t1;
 * the vectors clobber $t0-$t2), and ExitCriticalSection, the SYSCALL that
 * enables interrupts.
 */
    .set    noreorder
    .text
    .align  2

    .globl  bios_printf
    .type   bios_printf, @function
bios_printf:
    addiu   $10, $0, 0xA0
    jr      $10
    addiu   $9, $0, 0x3F
    .size   bios_printf, . - bios_printf

    .globl  bios_open_event
    .type   bios_open_event, @function
bios_open_event:
    addiu   $10, $0, 0xB0
    jr      $10
    addiu   $9, $0, 0x08
    .size   bios_open_event, . - bios_open_event

    .globl  bios_enable_event
    .type   bios_enable_event, @function
bios_enable_event:
    addiu   $10, $0, 0xB0
    jr      $10
    addiu   $9, $0, 0x0C
    .size   bios_enable_event, . - bios_enable_event

    .globl  bios_exit_critical_section
    .type   bios_exit_critical_section, @function
bios_exit_critical_section:
    addiu   $4, $0, 2
    syscall 0
    jr      $31
    nop
    .size   bios_exit_critical_section, . - bios_exit_critical_section
