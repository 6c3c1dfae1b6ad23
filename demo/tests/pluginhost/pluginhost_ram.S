/* The routine the plugin host title copies into RAM with the CPU and calls
 * there: data of the program (in .rodata), so the program's own code never
 * contains it. ph_copied(p) returns the word at p plus one. */
        .set noreorder
        .section .rodata
        .align 2
        .globl ph_routine_start
        .globl ph_routine_end
ph_routine_start:
        lw $v0, 0($a0)
        nop
        addiu $v0, $v0, 1
        jr $ra
        nop
ph_routine_end:
