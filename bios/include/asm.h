/*
 * Register names and helpers for the BIOS's assembly sources.
 *
 * Every assembly file is written with `.set noreorder`: each branch delay
 * slot and each load delay slot is filled by hand, so the instruction stream
 * is exactly what is written here.
 */
#ifndef BIOS_ASM_H
#define BIOS_ASM_H

#define zero $0
#define AT   $1
#define v0   $2
#define v1   $3
#define a0   $4
#define a1   $5
#define a2   $6
#define a3   $7
#define t0   $8
#define t1   $9
#define t2   $10
#define t3   $11
#define t4   $12
#define t5   $13
#define t6   $14
#define t7   $15
#define s0   $16
#define s1   $17
#define s2   $18
#define s3   $19
#define s4   $20
#define s5   $21
#define s6   $22
#define s7   $23
#define t8   $24
#define t9   $25
#define k0   $26
#define k1   $27
#define gp   $28
#define sp   $29
#define fp   $30
#define ra   $31

/* Opens a global function in the current section. */
#define FUNCTION(name)          \
    .globl  name;               \
    .type   name, @function;    \
    .ent    name;               \
name:

#define END(name)               \
    .end    name;               \
    .size   name, . - name

/* Loads a 32-bit constant or address with exactly two instructions. */
#define LOAD_ADDR(reg, sym)     \
    lui     reg, %hi(sym);      \
    addiu   reg, reg, %lo(sym)

#define HI16(x) (((x) >> 16) & 0xFFFF)
#define LO16(x) ((x) & 0xFFFF)

#endif
