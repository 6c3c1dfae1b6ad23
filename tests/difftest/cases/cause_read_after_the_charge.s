# CAUSE read by the first instruction of a block: the block's charge comes
# first (it may bring a root counter to its target and raise the line), then
# the read, as translated code runs it. The loop counts its passes until the
# pending line shows in CAUSE; interrupts stay disabled throughout.
.text
.type PFX_main, @function
PFX_main:
addiu $sp, $sp, -16
sw $ra, 12($sp)
lui $a1, 0x1F80
addiu $t0, $zero, 200
sh $t0, 0x1108($a1)
addiu $t0, $zero, 0x58
sh $t0, 0x1104($a1)
addiu $t0, $zero, 0x10
sw $t0, 0x1074($a1)
addiu $s0, $zero, 0
PFX_loop:
mfc0 $t1, $13
andi $t1, $t1, 0x400
bnez $t1, PFX_seen
addiu $s0, $s0, 1
b PFX_loop
nop
PFX_seen:
sw $zero, 0x1074($a1)
sh $zero, 0x1104($a1)
sw $zero, 0x1070($a1)
lw $ra, 12($sp)
nop
jr $ra
addiu $sp, $sp, 16
PFX_main_end:
.size PFX_main, .-PFX_main
.section .rodata
