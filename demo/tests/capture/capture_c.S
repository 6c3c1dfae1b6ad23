/* Overlay C: position-independent code the program copies into RAM with the
 * CPU and calls there. It is data of the program (in .rodata), so the
 * program's own code never contains it. capture_c(x) returns x plus
 * 1 + 2 + ... + 7. */
        .set noreorder
        .section .rodata
        .align 2
        .globl capture_c_start
        .globl capture_c_end
capture_c_start:
        addiu $t0, $zero, 7
1:      addu $a0, $a0, $t0
        addiu $t0, $t0, -1
        bne $t0, $zero, 1b
        nop
        jr $ra
        move $v0, $a0
capture_c_end:
