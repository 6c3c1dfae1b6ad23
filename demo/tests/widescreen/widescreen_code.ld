/*
 * The widescreen test program's RAM code linked where it runs (widescreen.h):
 * text only, as the program copies it there.
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(ws_code_begin)

PHDRS
{
    image PT_LOAD;
}

SECTIONS
{
    . = 0x801E0000;
    .text : {
        *(.text .text.*)
        . = ALIGN(4);
    } :image
    .rodata : { *(.rodata .rodata.*) } :image
    .data : { *(.data .data.*) *(.sdata .sdata.*) } :image
    .bss : { *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) } :image
    ASSERT(SIZEOF(.rodata) == 0 && SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "the RAM code is text only")
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.pdr) *(.mdebug.*) *(.comment)
        *(.note .note.*) *(.gnu.attributes) *(.eh_frame .eh_frame_hdr)
    }
}
