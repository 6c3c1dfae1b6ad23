# A routine entered above code it jumps back into: leaf1's `j` goes to code
# below it that no call names, so leaf1's translated function holds a block
# before its entry. A fresh call must still start at the entry (its delay
# slot sets v0), not at the lowest block.
.text
PFX_main:
addiu $sp, $sp, -16
sw $ra, 12($sp)
addiu $v0, $zero, 1
addiu $v1, $zero, 3
jal PFX_leaf1
nop
lw $ra, 12($sp)
nop
jr $ra
addiu $sp, $sp, 16
PFX_leaf0:
jr $ra
nop
PFX_leaf1:
j PFX_leaf0
sllv $v0, $v1, $v0
.section .rodata
