/*
 * Memory layout of the open BIOS, shared by its C and assembly sources.
 *
 * Low RAM, physical addresses:
 *
 *   0x0080  exception vector      LUI k0 / ADDIU k0 / JR k0 / NOP
 *   0x00A0  A0 call vector        LUI t0 / ADDIU t0 / JR t0 / NOP
 *   0x00B0  B0 call vector        (same shape)
 *   0x00C0  C0 call vector        (same shape)
 *   0x0100  kernel words          pointers to the kernel's tables (below)
 *   0x0160  hand-over block       filled by a test harness (below)
 *   0x0170  boot report           why the disc boot stopped (below)
 *   0x0200  A0 function table     0xC0 words
 *   0x0500  kernel window         code, data and stack, copied from ROM
 *   0x4BA0  end of the kernel window
 *   0x30000 shell, copied from ROM, entered at 0x80030000
 *
 * ROM, offsets from 0xBFC00000:
 *
 *   0x00000 reset code (0x180: exception vector while SR.BEV is set)
 *   0x10000 image of the kernel window, 0x46A0 bytes
 *   0x20000 image of the shell (room for 0x13D44 bytes)
 *   0x80000 end of the ROM
 */
#ifndef BIOS_LAYOUT_H
#define BIOS_LAYOUT_H

/* The kernel window: RAM [0x500, 0x4BA0), a copy of the ROM's bytes at
   KERNEL_ROM_OFFSET. Everything the kernel keeps lives inside it. */
#define KERNEL_RAM_LO       0x00000500
#define KERNEL_RAM_HI       0x00004BA0
#define KERNEL_WINDOW_SIZE  (KERNEL_RAM_HI - KERNEL_RAM_LO)
#define KERNEL_ROM_OFFSET   0x00010000

/* The shell: linked at 0x80030000, its window reaches up to 0x43D44. */
#define SHELL_RAM           0x80030000
#define SHELL_WINDOW_END    0x80043D44
#define SHELL_ROM_OFFSET    0x00020000

#define ROM_BASE            0xBFC00000
#define ROM_SIZE            0x00080000

/* Kernel words in low RAM. Each table pointer is followed by the table's
   size in bytes. */
#define KW_INTR_CHAINS      0x100   /* interrupt hook chains, 4 priorities */
#define KW_INTR_CHAINS_SIZE 0x104
#define KW_PROCESS          0x108   /* process block: first word = current TCB */
#define KW_PROCESS_SIZE     0x10C
#define KW_THREADS          0x110   /* thread control blocks */
#define KW_THREADS_SIZE     0x114
#define KW_EVENTS           0x120   /* event control blocks */
#define KW_EVENTS_SIZE      0x124

/* The A0 function table. The B0 and C0 tables live in the kernel window;
   B0:57 and B0:56 return their addresses. */
#define A0_TABLE            0x200
#define A0_TABLE_ENTRIES    0xC0
#define B0_TABLE_ENTRIES    0x60
#define C0_TABLE_ENTRIES    0x20

/*
 * Hand-over block: how a test harness gives the BIOS a program to run
 * instead of the one on the disc. The harness writes the program into RAM
 * and fills the block; at the end of its boot the BIOS (boot_handover, in
 * ROM) reads it and, when the magic word is present, enters the program with
 * these registers; otherwise it boots from the disc. The block is read,
 * never changed.
 */
#define HANDOVER_BLOCK      0x160
#define HANDOVER_MAGIC_OFF  0x0     /* HANDOVER_MAGIC                       */
#define HANDOVER_PC_OFF     0x4     /* entry address                        */
#define HANDOVER_GP_OFF     0x8     /* $gp                                  */
#define HANDOVER_SP_OFF     0xC     /* $sp; 0 = HANDOVER_DEFAULT_SP         */
#define HANDOVER_MAGIC      0x43455845  /* the bytes "EXEC" */
#define HANDOVER_DEFAULT_SP 0x801FFFF0

/*
 * Boot report: when booting from the disc stops, the ROM leaves why in this
 * block before it idles, so that a host watching the machine can tell a
 * disc that will never start from a program that is still loading. The code
 * is written first, the magic word last; nothing else writes the block.
 */
#define BOOT_REPORT          0x170
#define BOOT_REPORT_MAGIC_OFF 0x0   /* BOOT_REPORT_MAGIC once the boot stopped */
#define BOOT_REPORT_CODE_OFF  0x4   /* one of BOOT_STOP_* */
#define BOOT_REPORT_MAGIC    0x504F5453  /* the bytes "STOP" */

#define BOOT_STOP_NO_DRIVE      1   /* the drive does not answer */
#define BOOT_STOP_NO_DISC       2   /* the lid is open or no disc is in */
#define BOOT_STOP_NO_VOLUME     3   /* no ISO 9660 volume descriptor */
#define BOOT_STOP_NO_CONFIG     4   /* no SYSTEM.CNF */
#define BOOT_STOP_NO_BOOT_LINE  5   /* SYSTEM.CNF names no BOOT program */
#define BOOT_STOP_NO_PROGRAM    6   /* the BOOT program is not on the disc */
#define BOOT_STOP_NOT_EXE       7   /* the BOOT program is not a PS-X EXE */
#define BOOT_STOP_NO_ROOM       8   /* it does not fit in RAM */
#define BOOT_STOP_SHORT         9   /* it is shorter than its header says */
#define BOOT_STOP_READ_FAILED   10  /* the drive refused a read */
#define BOOT_STOP_DRIVE_QUIET   11  /* the drive stopped answering */

/* Stack of the boot code in ROM (and of the shell it calls). */
#define BOOT_SP             0x801FFF00

/* Thread control block: 192 bytes. */
#define TCB_SIZE            0xC0
#define TCB_STATUS          0x00
#define TCB_REG(i)          (0x08 + 4 * (i))
#define TCB_EPC             0x88
#define TCB_HI              0x8C
#define TCB_LO              0x90
#define TCB_SR              0x94
#define TCB_CAUSE           0x98
#define TCB_IN_USE          0x4000
#define TCB_FREE            0x1000

/* Coprocessor 0 register numbers. */
#define C0_SR               12
#define C0_CAUSE            13
#define C0_EPC              14

/* Status register values. */
#define SR_BEV              0x00400000  /* exception vectors in ROM        */
#define SR_CU2              0x40000000  /* geometry coprocessor usable     */
#define SR_IM2              0x00000400  /* hardware interrupt line enabled */
#define SR_IEC              0x00000001  /* interrupts enabled              */
#define SR_IEP              0x00000004  /* IEc after the next RFE          */

/* Interrupt controller. */
#define I_STAT              0xBF801070
#define I_MASK              0xBF801074

/*
 * Console output: every character is stored as one byte into the transmit
 * register of channel A of the expansion-region-2 serial port.
 */
#define TTY_PORT            0xBF802023

/* Kernel table sizes. */
#define KERNEL_THREADS      4
#define KERNEL_EVENTS       16

/*
 * CD-ROM controller: four byte ports. Writing port 0 selects which register
 * ports 1-3 reach (the index); reading it gives the status bits below.
 *
 *   index  port 1 write    port 2 write       port 3 write        port 3 read
 *   0      command         parameter FIFO     request (0x80 data) -
 *   1      -               interrupt enable   acknowledge         interrupt flag
 *
 * Port 1 reads the response FIFO, port 2 the data FIFO.
 */
#define CD_INDEX            0xBF801800
#define CD_PORT1            0xBF801801
#define CD_PORT2            0xBF801802
#define CD_PORT3            0xBF801803
#define CD_STATUS_RESPONSE  0x20    /* response FIFO not empty          */
#define CD_STATUS_BUSY      0x80    /* a command is still being taken   */
#define CD_REQUEST_DATA     0x80    /* index 0, port 3: fill the data FIFO */
#define CD_ACK_ALL          0x1F    /* index 1, port 3: clear the flags */
#define IRQ_CDROM           0x0004  /* interrupt controller line 2      */

/* Drive status byte: the first response byte of most commands. */
#define CD_STAT_ERROR       0x01
#define CD_STAT_SHELL_OPEN  0x10

/* DMA channel 3 (CD-ROM to RAM) and the channel control register. */
#define DMA_DPCR            0xBF8010F0
#define DMA3_MADR           0xBF8010B0
#define DMA3_BCR            0xBF8010B4
#define DMA3_CHCR           0xBF8010B8
#define DPCR_CH3_ENABLE     0x00008000
#define CHCR_TO_RAM_START   0x11000000  /* start and trigger, one block */
#define CHCR_BUSY           0x01000000

/*
 * PS-X EXE header: the first 2,048 bytes of a program file. The image
 * that follows is copied to the load address.
 */
#define EXE_HEADER_SIZE     0x800
#define EXE_PC              0x10
#define EXE_GP              0x14
#define EXE_LOAD_ADDR       0x18
#define EXE_LOAD_SIZE       0x1C
#define EXE_BSS_ADDR        0x28
#define EXE_BSS_SIZE        0x2C
#define EXE_STACK_ADDR      0x30
#define EXE_STACK_SIZE      0x34

/* A program loaded from disc must end below this physical address: the
   boot code's stack and sector buffer live above it. */
#define DISC_LOAD_LIMIT     0x001FC000

#endif
