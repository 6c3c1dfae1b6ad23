// A small MIPS I encoder for the tests: one function per
// instruction, operands in assembler order (destination first).
#pragma once

#include <cstdint>

namespace mips {

// The order gives the hardware numbers, so it must not change: t8 and t9 are 24 and 25, after s7,
// and ra is 31. The enum is unscoped so that a register converts to uint32_t by itself; the other
// way needs a cast.
enum Reg : uint32_t {
    zero = 0, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
    s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra,
};

// The opcode field is 0. Fields are not masked, so registers and sa must stay below 32 and funct
// below 64, or they spill into their neighbours. addu(v0, a0, a1) gives 0x00851021.
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct)
{
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}

// The mask keeps the sign bits of a negative immediate out of the register and opcode fields:
// addiu(sp, sp, -8) gives 0x27BDFFF8. Values beyond 16 bits are cut silently.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm)
{
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}

// ---- SPECIAL ----
constexpr uint32_t nop() { return 0; }
constexpr uint32_t sll(Reg d, Reg t, uint32_t sa) { return r_type(0, t, d, sa, 0); }
constexpr uint32_t srl(Reg d, Reg t, uint32_t sa) { return r_type(0, t, d, sa, 2); }
constexpr uint32_t sra(Reg d, Reg t, uint32_t sa) { return r_type(0, t, d, sa, 3); }
// The register with the shift amount comes last in the call but goes into the rs field.
constexpr uint32_t sllv(Reg d, Reg t, Reg s) { return r_type(s, t, d, 0, 4); }
constexpr uint32_t srlv(Reg d, Reg t, Reg s) { return r_type(s, t, d, 0, 6); }
constexpr uint32_t srav(Reg d, Reg t, Reg s) { return r_type(s, t, d, 0, 7); }
constexpr uint32_t jr(Reg s) { return r_type(s, 0, 0, 0, 8); }
constexpr uint32_t jalr(Reg d, Reg s) { return r_type(s, 0, d, 0, 9); }
// The 20-bit code sits above the function number, in bits 6 to 25.
constexpr uint32_t syscall(uint32_t code = 0) { return (code & 0xFFFFF) << 6 | 12; }
// Named brk because break is a C++ keyword; and_, or_ and xor_ below carry an underscore for the
// same reason.
constexpr uint32_t brk(uint32_t code = 0) { return (code & 0xFFFFF) << 6 | 13; }
constexpr uint32_t mfhi(Reg d) { return r_type(0, 0, d, 0, 16); }
constexpr uint32_t mthi(Reg s) { return r_type(s, 0, 0, 0, 17); }
constexpr uint32_t mflo(Reg d) { return r_type(0, 0, d, 0, 18); }
constexpr uint32_t mtlo(Reg s) { return r_type(s, 0, 0, 0, 19); }
// Multiply and divide take no destination: their results go to HI and LO, to be fetched with mfhi
// and mflo.
constexpr uint32_t mult(Reg s, Reg t) { return r_type(s, t, 0, 0, 24); }
constexpr uint32_t multu(Reg s, Reg t) { return r_type(s, t, 0, 0, 25); }
constexpr uint32_t div(Reg s, Reg t) { return r_type(s, t, 0, 0, 26); }
constexpr uint32_t divu(Reg s, Reg t) { return r_type(s, t, 0, 0, 27); }
// add, sub and addi raise an exception on signed overflow; the forms ending in u wrap.
constexpr uint32_t add(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 32); }
constexpr uint32_t addu(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 33); }
constexpr uint32_t sub(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 34); }
constexpr uint32_t subu(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 35); }
constexpr uint32_t and_(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 36); }
constexpr uint32_t or_(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 37); }
constexpr uint32_t xor_(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 38); }
constexpr uint32_t nor(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 39); }
constexpr uint32_t slt(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 42); }
constexpr uint32_t sltu(Reg d, Reg s, Reg t) { return r_type(s, t, d, 0, 43); }
constexpr uint32_t move(Reg d, Reg s) { return addu(d, s, zero); }

// ---- REGIMM and branches (offset in instructions from the delay slot) ----
constexpr uint32_t bltz(Reg s, int32_t off) { return i_type(1, s, 0, off); }
// The four branches of this opcode are told apart by the number in the rt field; 16 and 17 also
// write the return address to ra.
constexpr uint32_t bgez(Reg s, int32_t off) { return i_type(1, s, 1, off); }
constexpr uint32_t bltzal(Reg s, int32_t off) { return i_type(1, s, 16, off); }
constexpr uint32_t bgezal(Reg s, int32_t off) { return i_type(1, s, 17, off); }
// With the branch at 0x1000, an offset of 3 goes to 0x1004 + 12 = 0x1010, and an offset of -1
// branches to itself.
constexpr uint32_t beq(Reg s, Reg t, int32_t off) { return i_type(4, s, t, off); }
constexpr uint32_t bne(Reg s, Reg t, int32_t off) { return i_type(5, s, t, off); }
constexpr uint32_t blez(Reg s, int32_t off) { return i_type(6, s, 0, off); }
constexpr uint32_t bgtz(Reg s, int32_t off) { return i_type(7, s, 0, off); }
constexpr uint32_t b(int32_t off) { return beq(zero, zero, off); }
// Takes a byte address, not an offset: j(0x80010000) gives 0x08004000. The top four address bits
// are dropped, and the CPU takes them from the delay slot's address, so the target must lie in the
// same 256 MiB region.
constexpr uint32_t j(uint32_t target) { return 2u << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return 3u << 26 | ((target >> 2) & 0x03FFFFFF); }

// ---- Immediate ALU ----
constexpr uint32_t addi(Reg t, Reg s, int32_t imm) { return i_type(8, s, t, imm); }
constexpr uint32_t addiu(Reg t, Reg s, int32_t imm) { return i_type(9, s, t, imm); }
constexpr uint32_t slti(Reg t, Reg s, int32_t imm) { return i_type(10, s, t, imm); }
// The CPU sign-extends the immediate and then compares unsigned, so -1 stands for 0xFFFFFFFF.
constexpr uint32_t sltiu(Reg t, Reg s, int32_t imm) { return i_type(11, s, t, imm); }
// andi, ori and xori zero-extend their immediate, hence the unsigned parameter.
constexpr uint32_t andi(Reg t, Reg s, uint32_t imm) { return i_type(12, s, t, static_cast<int32_t>(imm)); }
constexpr uint32_t ori(Reg t, Reg s, uint32_t imm) { return i_type(13, s, t, static_cast<int32_t>(imm)); }
constexpr uint32_t xori(Reg t, Reg s, uint32_t imm) { return i_type(14, s, t, static_cast<int32_t>(imm)); }
// imm is the upper half itself, not a full address: lui(k0, 0xBFC0) gives 0x3C1ABFC0.
constexpr uint32_t lui(Reg t, uint32_t imm) { return i_type(15, 0, t, static_cast<int32_t>(imm)); }
// One instruction, so only -32768 to 32767 load as written; 0x8000 would arrive as 0xFFFF8000.
constexpr uint32_t li(Reg t, int32_t imm) { return addiu(t, zero, imm); }

// ---- Coprocessors ----
constexpr uint32_t mfc0(Reg t, uint32_t rd) { return 16u << 26 | 0u << 21 | t << 16 | rd << 11; }
// For the moves to a coprocessor the first operand is the source, not the destination.
constexpr uint32_t mtc0(Reg t, uint32_t rd) { return 16u << 26 | 4u << 21 | t << 16 | rd << 11; }
constexpr uint32_t rfe() { return 0x42000010; }
constexpr uint32_t mfc2(Reg t, uint32_t rd) { return 18u << 26 | 0u << 21 | t << 16 | rd << 11; }
// cfc2 and ctc2 reach the control registers, mfc2 and mtc2 the data registers.
constexpr uint32_t cfc2(Reg t, uint32_t rd) { return 18u << 26 | 2u << 21 | t << 16 | rd << 11; }
constexpr uint32_t mtc2(Reg t, uint32_t rd) { return 18u << 26 | 4u << 21 | t << 16 | rd << 11; }
constexpr uint32_t ctc2(Reg t, uint32_t rd) { return 18u << 26 | 6u << 21 | t << 16 | rd << 11; }
// Bit 25 marks a coprocessor command rather than a register move; the low 25 bits carry it.
constexpr uint32_t cop2(uint32_t command) { return 18u << 26 | 1u << 25 | (command & 0x1FFFFFF); }

// ---- Loads and stores ----
constexpr uint32_t lb(Reg t, int32_t off, Reg s) { return i_type(32, s, t, off); }
constexpr uint32_t lh(Reg t, int32_t off, Reg s) { return i_type(33, s, t, off); }
// For an unaligned word on a little-endian CPU, lwr takes the address and lwl the address plus 3.
constexpr uint32_t lwl(Reg t, int32_t off, Reg s) { return i_type(34, s, t, off); }
constexpr uint32_t lw(Reg t, int32_t off, Reg s) { return i_type(35, s, t, off); }
constexpr uint32_t lbu(Reg t, int32_t off, Reg s) { return i_type(36, s, t, off); }
constexpr uint32_t lhu(Reg t, int32_t off, Reg s) { return i_type(37, s, t, off); }
constexpr uint32_t lwr(Reg t, int32_t off, Reg s) { return i_type(38, s, t, off); }
// Stores keep the operand order of loads, so t is the value written.
constexpr uint32_t sb(Reg t, int32_t off, Reg s) { return i_type(40, s, t, off); }
constexpr uint32_t sh(Reg t, int32_t off, Reg s) { return i_type(41, s, t, off); }
constexpr uint32_t swl(Reg t, int32_t off, Reg s) { return i_type(42, s, t, off); }
constexpr uint32_t sw(Reg t, int32_t off, Reg s) { return i_type(43, s, t, off); }
constexpr uint32_t swr(Reg t, int32_t off, Reg s) { return i_type(46, s, t, off); }
// rt is a plain number here because it names a coprocessor data register, not a Reg.
constexpr uint32_t lwc2(uint32_t rt, int32_t off, Reg s) { return i_type(50, s, rt, off); }
constexpr uint32_t swc2(uint32_t rt, int32_t off, Reg s) { return i_type(58, s, rt, off); }

} // namespace mips
