/*
 * Memory layout of a guest program.
 *
 * The loader copies the image to 0x80010000, the first byte above the area the
 * console's kernel keeps for itself, and jumps to the entry point. Everything
 * the loader copies lives in one loadable segment so that the converter can
 * read it as a single contiguous block; .bss follows it in memory only and is
 * cleared by the startup code (the executable header records where and how
 * much).
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PHDRS
{
    image PT_LOAD;
}

SECTIONS
{
    /* A program may be linked higher by a script that sets
       __guest_image_base and includes this one. */
    . = DEFINED(__guest_image_base) ? __guest_image_base : 0x80010000;
    __image_start = .;

    .text : {
        /* The startup code comes first so that the entry point sits at the
           very start of the image. */
        KEEP(*(.text.crt0))
        *(.text.unlikely .text.unlikely.*)
        *(.text.startup .text.startup.*)
        *(.text.hot .text.hot.*)
        *(.text .text.*)
        . = ALIGN(4);
    } :image

    .rodata : {
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } :image

    .data : {
        *(.data .data.*)
        . = ALIGN(4);
    } :image

    /* Small data. Guest code is built with -G0, so nothing is actually
       reached through $gp, but _gp is still given the conventional value
       (0x7FF0 past the start of the small-data area, so that the full signed
       16-bit offset range covers it) in case hand-written assembly wants it. */
    . = ALIGN(16);
    _gp = . + 0x7FF0;
    .sdata : {
        *(.sdata .sdata.*)
        *(.lit8)
        *(.lit4)
        . = ALIGN(4);
    } :image

    __image_end = .;

    /* Zero-initialised data: occupies memory, not file space. */
    . = ALIGN(4);
    __bss_start = .;
    .sbss : {
        *(.sbss .sbss.*)
        *(.scommon)
    } :image
    .bss : {
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
    } :image
    _end = .;
    PROVIDE(end = .);

    ASSERT(_end <= 0x80200000, "guest program does not fit in 2 MiB of main RAM")

    /* Debugging information (only present when built with -g); not loaded. */
    .debug_aranges   0 : { *(.debug_aranges) }
    .debug_info      0 : { *(.debug_info .gnu.linkonce.wi.*) }
    .debug_abbrev    0 : { *(.debug_abbrev) }
    .debug_line      0 : { *(.debug_line .debug_line.* .debug_line_end) }
    .debug_frame     0 : { *(.debug_frame) }
    .debug_str       0 : { *(.debug_str) }
    .debug_line_str  0 : { *(.debug_line_str) }
    .debug_loc       0 : { *(.debug_loc) }
    .debug_loclists  0 : { *(.debug_loclists) }
    .debug_ranges    0 : { *(.debug_ranges) }
    .debug_rnglists  0 : { *(.debug_rnglists) }
    .debug_macro     0 : { *(.debug_macro) }
    .debug_addr      0 : { *(.debug_addr) }
    .debug_str_offsets 0 : { *(.debug_str_offsets) }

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
        *(.gcc_except_table .gcc_except_table.*)
    }
}
