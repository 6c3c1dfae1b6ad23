/*
 * Memory layout of the open BIOS ROM (see include/layout.h).
 *
 * Three parts, picked by the folder their objects are built in:
 *   rom/     linked and loaded at 0xBFC00000, runs from ROM;
 *   kernel/  linked at RAM 0x500, carried in ROM at offset 0x10000;
 *   shell/   linked at RAM 0x80030000, carried in ROM at offset 0x20000.
 * Load addresses (LMA) are ROM addresses; the flat image is the ROM from
 * 0xBFC00000 to 0xBFC80000. Each part keeps its code and its data in
 * separate output sections so that only code is ever disassembled.
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(reset_vector)

ROM_BASE = 0xBFC00000;
ROM_END = 0xBFC80000;
KERNEL_RAM_LO = 0x00000500;
KERNEL_RAM_HI = 0x00004BA0;
KERNEL_ROM = 0xBFC10000;
SHELL_RAM = 0x80030000;
SHELL_WINDOW_END = 0x80043D44;
SHELL_ROM = 0xBFC20000;

SECTIONS
{
    .rom_text ROM_BASE : AT(ROM_BASE) {
        KEEP(*(.text.reset))
        . = 0x180;                  /* exception vector while SR.BEV is set */
        KEEP(*(.text.bev))
        *obj/rom/*(.text .text.*)
        . = ALIGN(16);
    }
    .rom_rodata : AT(LOADADDR(.rom_text) + SIZEOF(.rom_text)) {
        *obj/rom/*(.rodata .rodata.*)
        . = ALIGN(4);
        /* The ROM cannot be written: its code keeps no variables. */
        . = ALIGN(16);
        __rom_writable_start = .;
        *obj/rom/*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON)
        __rom_writable_end = .;
    }
    ASSERT(__rom_writable_end == __rom_writable_start, "ROM code must not keep variables")
    ASSERT(LOADADDR(.rom_rodata) + SIZEOF(.rom_rodata) <= KERNEL_ROM, "ROM code overlaps the kernel image")

    .kernel_text KERNEL_RAM_LO : AT(KERNEL_ROM) {
        __kernel_ram = .;
        *obj/kernel/*(.text .text.*)
        . = ALIGN(16);
    }
    .kernel_data : AT(LOADADDR(.kernel_text) + SIZEOF(.kernel_text)) {
        *obj/kernel/*(.rodata .rodata.*)
        *obj/kernel/*(.data .data.* .sdata .sdata.*)
        /* Zero-filled in the image: copying the window clears them. */
        *obj/kernel/*(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(4);
        __kernel_end = .;
    }
    __kernel_rom = LOADADDR(.kernel_text);
    ASSERT(ADDR(.kernel_data) == ADDR(.kernel_text) + SIZEOF(.kernel_text), "kernel data must follow its code")
    ASSERT(__kernel_end <= KERNEL_RAM_HI, "the kernel does not fit its window [0x500, 0x4BA0)")

    .shell_text SHELL_RAM : AT(SHELL_ROM) {
        __shell_ram = .;
        KEEP(*(.text.shell_entry))  /* the entry is the shell's first byte */
        *obj/shell/*(.text .text.*)
        . = ALIGN(16);
    }
    .shell_data : AT(LOADADDR(.shell_text) + SIZEOF(.shell_text)) {
        *obj/shell/*(.rodata .rodata.* .data .data.* .sdata .sdata.*)
        *obj/shell/*(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(4);
        __shell_end = .;
    }
    __shell_rom = LOADADDR(.shell_text);
    __shell_size = __shell_end - __shell_ram;
    ASSERT(ADDR(.shell_data) == ADDR(.shell_text) + SIZEOF(.shell_text), "shell data must follow its code")
    ASSERT(__shell_end <= SHELL_WINDOW_END, "the shell does not fit its window")
    ASSERT(__shell_rom + __shell_size <= ROM_END, "the ROM is larger than 512 KiB")

    /* A static image needs no run-time relocation. */
    .rel.dyn : { *(.rel.dyn) }
    ASSERT(SIZEOF(.rel.dyn) == 0, "the image must not need dynamic relocations")

    /* Host-ABI bookkeeping that means nothing to the console. */
    /DISCARD/ : {
        *(.MIPS.abiflags)
        *(.MIPS.options)
        *(.reginfo)
        *(.pdr)
        *(.mdebug.*)
        *(.comment)
        *(.note .note.*)
        *(.gnu.attributes)
        *(.eh_frame .eh_frame_hdr)
    }
}
