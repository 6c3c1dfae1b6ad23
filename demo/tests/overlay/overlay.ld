/*
 * Overlay code linked to run from 0x80100000: text only, the routines at
 * their final addresses, copied there by the program that uses them.
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(overlay_mix)

PHDRS
{
    image PT_LOAD;
}

SECTIONS
{
    . = 0x80100000;
    .text : {
        *(.text .text.*)
        . = ALIGN(4);
    } :image
    .rodata : { *(.rodata .rodata.*) } :image
    .data : { *(.data .data.*) *(.sdata .sdata.*) } :image
    .bss : { *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) } :image
    ASSERT(SIZEOF(.rodata) == 0 && SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "overlay code is text only")
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.pdr) *(.mdebug.*) *(.comment)
        *(.note .note.*) *(.gnu.attributes) *(.eh_frame .eh_frame_hdr)
    }
}
