/*
 * ROM entry points: the reset vector at 0xBFC00000, the exception vector
 * used while SR.BEV is set (0xBFC00180), and the end of the boot: the
 * hand-over to a program.
 */
#include "asm.h"
#include "layout.h"

    .set    noreorder
    .set    noat

/* 0xBFC00000: kernel mode, exceptions through the ROM vector, interrupts
   off; a stack at the top of RAM; then the boot sequence in boot.c. */
    .section .text.reset, "ax", @progbits
FUNCTION(reset_vector)
    lui     t0, HI16(SR_BEV)
    mtc0    t0, $12                     /* SR */
    mtc0    zero, $13                   /* CAUSE */
    lui     sp, HI16(BOOT_SP)
    j       rom_boot
    ori     sp, sp, LO16(BOOT_SP)
END(reset_vector)

/* 0xBFC00180: an exception before the kernel's vector is installed is a
   fault of the boot itself; stop here. */
    .section .text.bev, "ax", @progbits
FUNCTION(rom_bev_exception)
1:  b       1b
    nop
END(rom_bev_exception)

    .text
    .align  2

/*
 * boot_handover: the single point where the BIOS gives the machine to a
 * program. It reads the hand-over block at 0x80000160 (see layout.h); with
 * the magic word present it enters the program at the block's pc with its
 * gp and sp (sp 0 meaning HANDOVER_DEFAULT_SP), a0 = a1 = 0 and ra =
 * rom_program_returned. Without it, it boots from the disc (disc_boot.c),
 * which enters the program through rom_enter_program or reports why it
 * cannot and idles.
 */
FUNCTION(boot_handover)
    lui     s0, 0x8000
    lw      t0, HANDOVER_BLOCK + HANDOVER_MAGIC_OFF(s0)
    lui     t1, HI16(HANDOVER_MAGIC)
    ori     t1, t1, LO16(HANDOVER_MAGIC)
    bne     t0, t1, .Lno_program
    nop
    LOAD_ADDR(a0, msg_handover)
    lw      a1, HANDOVER_BLOCK + HANDOVER_PC_OFF(s0)
    jal     rom_printf
    nop
    lw      t0, HANDOVER_BLOCK + HANDOVER_PC_OFF(s0)
    lw      gp, HANDOVER_BLOCK + HANDOVER_GP_OFF(s0)
    lw      sp, HANDOVER_BLOCK + HANDOVER_SP_OFF(s0)
    nop
    bnez    sp, 1f
    nop
    lui     sp, HI16(HANDOVER_DEFAULT_SP)
    ori     sp, sp, LO16(HANDOVER_DEFAULT_SP)
1:  LOAD_ADDR(ra, rom_program_returned)
    move    a0, zero
    move    a1, zero
    jr      t0
    nop
.Lno_program:
    j       rom_disc_boot
    nop
END(boot_handover)

/* rom_enter_program(pc, gp, sp): enters a program loaded from disc as the
   hand-over enters one, interrupts still off. */
FUNCTION(rom_enter_program)
    move    t0, a0
    move    gp, a1
    move    sp, a2
    LOAD_ADDR(ra, rom_program_returned)
    move    a0, zero
    move    a1, zero
    jr      t0
    nop
END(rom_enter_program)

/* Where a program that returns ends up: report its result and idle. */
FUNCTION(rom_program_returned)
    lui     sp, HI16(BOOT_SP)
    ori     sp, sp, LO16(BOOT_SP)
    move    a1, v0
    LOAD_ADDR(a0, msg_returned)
    jal     rom_printf
    nop
    j       rom_idle
    nop
END(rom_program_returned)

FUNCTION(rom_idle)
1:  b       1b
    nop
END(rom_idle)

/* printf through the A0 call vector, as any program calls it. */
FUNCTION(rom_printf)
    addiu   t2, zero, 0xA0
    jr      t2
    addiu   t1, zero, 0x3F
END(rom_printf)

    .section .rodata.str, "a"
msg_handover:
    .asciz  "boot: entering the program at %08x\n"
msg_returned:
    .asciz  "boot: the program returned %d; idling\n"
