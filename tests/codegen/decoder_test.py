"""The R3000 instruction decoder (velmorant/codegen/mips.py): every
instruction class with its fields and the register it writes, immediates,
branch and jump targets, SYSCALL/BREAK codes, and the refusal of words that
are no R3000 instruction."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mips_words import (  # noqa: E402
    A0, A1, A2, AT, RA, SP, T0, T1, T9, V0, V1, ZERO, JR_RA, RFE, branch, break_, cfc2, cop,
    ctc2, gte_command, i_type, j_type, mfc0, mfc2, mtc0, mtc2, r_type, regimm, syscall)
from codegen import errors, mips  # noqa: E402

ADDR = 0x80010000

# (assembly as Insn.text() writes it, word, class, register written).
# The mnemonic is the text's first word. Branch targets are relative to ADDR.
INSTRUCTIONS = [
    # Register ALU and shifts.
    ("nop", 0x00000000, mips.ALU, ZERO),
    ("sll t0,t1,4", r_type(0x00, rt=T1, rd=T0, sa=4), mips.ALU, T0),
    ("srl t0,t1,31", r_type(0x02, rt=T1, rd=T0, sa=31), mips.ALU, T0),
    ("sra v0,a0,1", r_type(0x03, rt=A0, rd=V0, sa=1), mips.ALU, V0),
    ("sllv v0,a0,a1", r_type(0x04, rs=A1, rt=A0, rd=V0), mips.ALU, V0),
    ("srlv v0,a0,a1", r_type(0x06, rs=A1, rt=A0, rd=V0), mips.ALU, V0),
    ("srav v0,a0,a1", r_type(0x07, rs=A1, rt=A0, rd=V0), mips.ALU, V0),
    ("add v0,a0,a1", r_type(0x20, rs=A0, rt=A1, rd=V0), mips.ALU, V0),
    ("addu v0,a0,a1", r_type(0x21, rs=A0, rt=A1, rd=V0), mips.ALU, V0),
    ("sub v1,a0,a1", r_type(0x22, rs=A0, rt=A1, rd=V1), mips.ALU, V1),
    ("subu v1,a0,a1", r_type(0x23, rs=A0, rt=A1, rd=V1), mips.ALU, V1),
    ("and t0,a0,a1", r_type(0x24, rs=A0, rt=A1, rd=T0), mips.ALU, T0),
    ("or t0,a0,zero", r_type(0x25, rs=A0, rt=ZERO, rd=T0), mips.ALU, T0),
    ("xor t0,a0,a1", r_type(0x26, rs=A0, rt=A1, rd=T0), mips.ALU, T0),
    ("nor t0,a0,zero", r_type(0x27, rs=A0, rt=ZERO, rd=T0), mips.ALU, T0),
    ("slt t1,a0,a1", r_type(0x2A, rs=A0, rt=A1, rd=T1), mips.ALU, T1),
    ("sltu t1,a0,a1", r_type(0x2B, rs=A0, rt=A1, rd=T1), mips.ALU, T1),
    ("addu zero,a0,a1", r_type(0x21, rs=A0, rt=A1, rd=ZERO), mips.ALU, ZERO),
    # Immediate ALU and LUI: they write rt.
    ("addi v0,a0,-1", i_type(0x08, A0, V0, -1), mips.ALU, V0),
    ("addiu sp,sp,-8", i_type(0x09, SP, SP, -8), mips.ALU, SP),
    ("slti v1,a0,-3", i_type(0x0A, A0, V1, -3), mips.ALU, V1),
    ("sltiu v1,a0,1", i_type(0x0B, A0, V1, 1), mips.ALU, V1),
    ("andi v0,a0,0xFFFF", i_type(0x0C, A0, V0, 0xFFFF), mips.ALU, V0),
    ("ori at,at,0x8000", i_type(0x0D, AT, AT, 0x8000), mips.ALU, AT),
    ("xori v0,a0,0x1", i_type(0x0E, A0, V0, 1), mips.ALU, V0),
    ("lui at,0x8001", i_type(0x0F, ZERO, AT, 0x8001), mips.ALU, AT),
    # Loads write rt; stores write nothing.
    ("lb v0,-1(a0)", i_type(0x20, A0, V0, -1), mips.LOAD, V0),
    ("lh v0,2(a0)", i_type(0x21, A0, V0, 2), mips.LOAD, V0),
    ("lwl v0,3(a0)", i_type(0x22, A0, V0, 3), mips.LOAD_LR, V0),
    ("lw ra,4(sp)", i_type(0x23, SP, RA, 4), mips.LOAD, RA),
    ("lbu v0,0(a0)", i_type(0x24, A0, V0, 0), mips.LOAD, V0),
    ("lhu v0,-32768(a0)", i_type(0x25, A0, V0, -0x8000), mips.LOAD, V0),
    ("lwr v0,0(a0)", i_type(0x26, A0, V0, 0), mips.LOAD_LR, V0),
    ("sb a1,0(a0)", i_type(0x28, A0, A1, 0), mips.STORE, None),
    ("sh a1,2(a0)", i_type(0x29, A0, A1, 2), mips.STORE, None),
    ("swl a1,3(a0)", i_type(0x2A, A0, A1, 3), mips.STORE_LR, None),
    ("sw ra,4(sp)", i_type(0x2B, SP, RA, 4), mips.STORE, None),
    ("swr a1,0(a0)", i_type(0x2E, A0, A1, 0), mips.STORE_LR, None),
    # Multiply and divide, HI/LO.
    ("mult a0,a1", r_type(0x18, rs=A0, rt=A1), mips.MULDIV, None),
    ("multu a0,a1", r_type(0x19, rs=A0, rt=A1), mips.MULDIV, None),
    ("div a0,a1", r_type(0x1A, rs=A0, rt=A1), mips.MULDIV, None),
    ("divu a0,a1", r_type(0x1B, rs=A0, rt=A1), mips.MULDIV, None),
    ("mfhi v0", r_type(0x10, rd=V0), mips.HILO, V0),
    ("mthi a0", r_type(0x11, rs=A0), mips.HILO, None),
    ("mflo v1", r_type(0x12, rd=V1), mips.HILO, V1),
    ("mtlo a1", r_type(0x13, rs=A1), mips.HILO, None),
    # Branches; the link forms write ra whether taken or not.
    ("beq a0,a1,0x80010010", branch(0x04, A0, A1, ADDR, 0x80010010), mips.BRANCH, None),
    ("bne a0,zero,0x8000FFF0", branch(0x05, A0, ZERO, ADDR, 0x8000FFF0), mips.BRANCH, None),
    ("blez a0,0x80010008", branch(0x06, A0, ZERO, ADDR, 0x80010008), mips.BRANCH, None),
    ("bgtz a0,0x80010008", branch(0x07, A0, ZERO, ADDR, 0x80010008), mips.BRANCH, None),
    ("bltz a0,0x80010008", regimm(0x00, A0, ADDR, 0x80010008), mips.BRANCH, None),
    ("bgez a0,0x80010008", regimm(0x01, A0, ADDR, 0x80010008), mips.BRANCH, None),
    ("bltzal a0,0x80010008", regimm(0x10, A0, ADDR, 0x80010008), mips.BRANCH, RA),
    ("bgezal zero,0x80010008", regimm(0x11, ZERO, ADDR, 0x80010008), mips.BRANCH, RA),
    # Jumps.
    ("j 0x80020000", j_type(0x02, 0x80020000), mips.JUMP, None),
    ("jal 0x80020000", j_type(0x03, 0x80020000), mips.JUMP, RA),
    ("jr ra", JR_RA, mips.JUMP_REG, None),
    ("jalr ra,t9", r_type(0x09, rs=T9, rd=RA), mips.JUMP_REG, RA),
    ("jalr v0,t9", r_type(0x09, rs=T9, rd=V0), mips.JUMP_REG, V0),
    # Exceptions.
    ("syscall 0x10", syscall(0x10), mips.SYSCALL, None),
    ("break 0x1C00", break_(0x1C00), mips.BREAK, None),
    # Coprocessor 0.
    ("mfc0 v0,$12", mfc0(V0, 12), mips.COP0, V0),
    ("mtc0 v0,$14", mtc0(V0, 14), mips.COP0, None),
    ("rfe", RFE, mips.COP0, None),
    # Coprocessor 2 (the geometry coprocessor).
    ("mfc2 v0,$7", mfc2(V0, 7), mips.COP2, V0),
    ("cfc2 v1,$31", cfc2(V1, 31), mips.COP2, V1),
    ("mtc2 a0,$0", mtc2(A0, 0), mips.COP2, None),
    ("ctc2 a1,$31", ctc2(A1, 31), mips.COP2, None),
    ("cop2 0x0180001", gte_command(0x0180001), mips.COP2, None),
    ("lwc2 $2,0(a0)", i_type(0x32, A0, 2, 0), mips.COP2_MEM, None),
    ("swc2 $3,-4(a0)", i_type(0x3A, A0, 3, -4), mips.COP2_MEM, None),
]


def decoded():
    return [(text, mips.decode(ADDR, word)) for text, word, _cls, _writes in INSTRUCTIONS]


class DecodeTest(unittest.TestCase):
    def test_every_instruction_class(self):
        for text, word, cls, writes in INSTRUCTIONS:
            with self.subTest(text):
                insn = mips.decode(ADDR, word)
                self.assertEqual((insn.addr, insn.word), (ADDR, word))
                self.assertEqual(insn.op, text.split()[0])
                self.assertEqual(insn.cls, cls)
                self.assertEqual(insn.writes(), writes)
                self.assertEqual(insn.text(), text)

    def test_transfers_loads_and_links(self):
        """Which instructions end a block after their delay slot, which pay
        the load cost, and which write a return address."""
        insns = decoded()
        self.assertEqual({i.op for _t, i in insns if i.is_transfer},
                         {"beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal",
                          "j", "jal", "jr", "jalr"})
        self.assertEqual({i.op for _t, i in insns if i.is_load},
                         {"lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr", "lwc2"})
        self.assertEqual({i.op for _t, i in insns if i.link},
                         {"bltzal", "bgezal", "jal", "jalr"})

    def test_immediates_keep_the_raw_field_and_sign_extend_on_request(self):
        for imm, simm in ((0x0000, 0), (0x0001, 1), (0x7FFF, 0x7FFF), (0x8000, -0x8000),
                          (0xFFFE, -2), (0xFFFF, -1)):
            with self.subTest(imm=hex(imm)):
                insn = mips.decode(ADDR, i_type(0x09, A0, V0, imm))
                self.assertEqual((insn.imm, insn.simm), (imm, simm))
                # The logical immediates are zero-extended: their text shows the raw field.
                self.assertEqual(mips.decode(ADDR, i_type(0x0D, A0, V0, imm)).text(),
                                 f"ori v0,a0,0x{imm:X}")

    def test_branch_targets(self):
        """addr + 4 + 4 * the signed offset, wrapping at 32 bits; a branch
        is not kept inside its 256 MiB segment."""
        cases = [
            (0x80010000, 0, 0x80010004),        # to its delay slot's successor
            (0x80010000, 3, 0x80010010),
            (0x80010000, -1, 0x80010000),       # to itself
            (0x80010000, 0x7FFF, 0x80030000),   # farthest forward
            (0x80010000, -0x8000, 0x7FFF0004),  # farthest back, below KSEG0
            (0x7FFFFFFC, 1, 0x80000004),        # from KUSEG into KSEG0
            (0x8FFFFFF8, 2, 0x90000004),        # across a segment boundary
            (0xFFFFFFF8, 1, 0x00000000),        # wraps forward
            (0x00000000, -2, 0xFFFFFFFC),       # wraps back
        ]
        forms = [("beq", lambda o: i_type(0x04, A0, A1, o)), ("bne", lambda o: i_type(0x05, A0, A1, o)),
                 ("blez", lambda o: i_type(0x06, A0, 0, o)), ("bgtz", lambda o: i_type(0x07, A0, 0, o)),
                 ("bltz", lambda o: i_type(0x01, A0, 0x00, o)), ("bgez", lambda o: i_type(0x01, A0, 0x01, o)),
                 ("bltzal", lambda o: i_type(0x01, A0, 0x10, o)), ("bgezal", lambda o: i_type(0x01, A0, 0x11, o))]
        for op, encode in forms:
            for addr, offset, target in cases:
                with self.subTest(op=op, addr=hex(addr), offset=offset):
                    insn = mips.decode(addr, encode(offset))
                    self.assertEqual(insn.op, op)
                    self.assertEqual(insn.target, target)

    def test_jump_targets(self):
        """The 26-bit index replaces the low 28 bits of the delay slot's
        address, so the segment is the delay slot's, not the jump's."""
        cases = [
            (0x80010000, 0x0020000, 0x80080000),
            (0x80010000, 0x3FFFFFF, 0x8FFFFFFC),    # highest index
            (0x80010000, 0x0000000, 0x80000000),    # lowest index
            (0x8FFFFFF8, 0x0000040, 0x80000100),    # delay slot still in segment 8
            (0x8FFFFFFC, 0x0000040, 0x90000100),    # delay slot at 0x90000000: segment 9
            (0xBFC00000, 0x3F00060, 0xBFC00180),    # ROM in KSEG1
            (0xFFFFFFFC, 0x0000010, 0x00000040),    # delay slot wraps to 0
        ]
        for primary, op in ((0x02, "j"), (0x03, "jal")):
            for addr, index, target in cases:
                with self.subTest(op=op, addr=hex(addr), index=hex(index)):
                    insn = mips.decode(addr, (primary << 26) | index)
                    self.assertEqual(insn.op, op)
                    self.assertEqual(insn.target, target)
                    self.assertEqual(insn.link, op == "jal")

    def test_syscall_and_break_codes(self):
        """The 20-bit code between the register fields and the function."""
        for code in (0, 1, 0x10, 0x1C00, 0x12345, 0xFFFFF):
            for encode, op in ((syscall, "syscall"), (break_, "break")):
                with self.subTest(op=op, code=hex(code)):
                    insn = mips.decode(ADDR, encode(code))
                    self.assertEqual(insn.op, op)
                    self.assertEqual(insn.code, code)
                    self.assertEqual(insn.text(), f"{op} 0x{code:X}")
                    self.assertFalse(insn.is_transfer)

    def test_coprocessor_register_fields(self):
        """Moves name the general register in rt and the coprocessor
        register in rd; LWC2/SWC2 name the coprocessor register in rt."""
        for word, op, rt, rd in ((mfc0(T0, 15), "mfc0", T0, 15), (mtc0(T1, 12), "mtc0", T1, 12),
                                 (mfc2(A2, 31), "mfc2", A2, 31), (ctc2(RA, 30), "ctc2", RA, 30),
                                 (i_type(0x32, SP, 31, 8), "lwc2", 31, None),
                                 (i_type(0x3A, SP, 1, 8), "swc2", 1, None)):
            with self.subTest(op=op):
                insn = mips.decode(ADDR, word)
                self.assertEqual(insn.op, op)
                self.assertEqual(insn.rt, rt)
                if rd is not None:
                    self.assertEqual(insn.rd, rd)
        # Any word with the coprocessor-2 CO bit is a command, whatever its other bits.
        for command in (0x0000000, 0x0180001, 0x1FFFFFF):
            insn = mips.decode(ADDR, gte_command(command))
            self.assertEqual((insn.op, insn.cls), ("cop2", mips.COP2))
        # RFE is recognised by its function with the CO bit set.
        self.assertEqual(mips.decode(ADDR, cop(0, 0x1F, low=0x10)).op, "rfe")


UNKNOWN = "unknown instruction"
COP0 = "unsupported coprocessor 0 instruction"
COP2 = "unsupported coprocessor 2 instruction"

# (what the word is, word, reason in the message).
REFUSED = [
    # Floating point.
    ("add.s $f0,$f1,$f2", 0x46020800, UNKNOWN),
    ("mfc1 v0,$f0", 0x44020000, UNKNOWN),
    ("bc1t", 0x45010000, UNKNOWN),
    ("lwc1", i_type(0x31, A0, 0, 0), UNKNOWN),
    ("swc1", i_type(0x39, A0, 0, 0), UNKNOWN),
    ("ldc1", i_type(0x35, A0, 0, 0), UNKNOWN),
    ("sdc1", i_type(0x3D, A0, 0, 0), UNKNOWN),
    ("coprocessor 3 / COP1X", 0x4C000000, UNKNOWN),
    # Later MIPS revisions: primary opcodes.
    ("beql", i_type(0x14, A0, A1, 1), UNKNOWN),
    ("bnel", i_type(0x15, A0, A1, 1), UNKNOWN),
    ("blezl", i_type(0x16, A0, 0, 1), UNKNOWN),
    ("bgtzl", i_type(0x17, A0, 0, 1), UNKNOWN),
    ("daddi", i_type(0x18, A0, V0, 1), UNKNOWN),
    ("daddiu", i_type(0x19, A0, V0, 1), UNKNOWN),
    ("ldl", i_type(0x1A, A0, V0, 0), UNKNOWN),
    ("mul (SPECIAL2)", 0x70851002, UNKNOWN),
    ("ext (SPECIAL3)", 0x7C000000, UNKNOWN),
    ("lwu", i_type(0x27, A0, V0, 0), UNKNOWN),
    ("sdl", i_type(0x2C, A0, V0, 0), UNKNOWN),
    ("cache", i_type(0x2F, A0, 0, 0), UNKNOWN),
    ("ll / lwc0", i_type(0x30, A0, V0, 0), UNKNOWN),
    ("pref / lwc3", i_type(0x33, A0, 0, 0), UNKNOWN),
    ("ld", i_type(0x37, A0, V0, 0), UNKNOWN),
    ("sc / swc0", i_type(0x38, A0, V0, 0), UNKNOWN),
    ("sd", i_type(0x3F, A0, V0, 0), UNKNOWN),
    # Later MIPS revisions and reserved: SPECIAL functions.
    ("movci", r_type(0x01, rs=A0, rd=V0), UNKNOWN),
    ("special 0x05", r_type(0x05), UNKNOWN),
    ("movz", r_type(0x0A, rs=A0, rt=A1, rd=V0), UNKNOWN),
    ("movn", r_type(0x0B, rs=A0, rt=A1, rd=V0), UNKNOWN),
    ("sync", r_type(0x0F), UNKNOWN),
    ("dsllv", r_type(0x14, rs=A0, rt=A1, rd=V0), UNKNOWN),
    ("dmult", r_type(0x1C, rs=A0, rt=A1), UNKNOWN),
    ("special 0x28", r_type(0x28, rs=A0, rt=A1, rd=V0), UNKNOWN),
    ("dadd", r_type(0x2C, rs=A0, rt=A1, rd=V0), UNKNOWN),
    ("tge", r_type(0x30, rs=A0, rt=A1), UNKNOWN),
    ("teq", r_type(0x34, rs=A0, rt=A1), UNKNOWN),
    ("dsll32", r_type(0x3C, rt=A0, rd=V0, sa=1), UNKNOWN),
    # Later MIPS revisions: REGIMM.
    ("bltzl", i_type(0x01, A0, 0x02, 1), UNKNOWN),
    ("bgezl", i_type(0x01, A0, 0x03, 1), UNKNOWN),
    ("tgei", i_type(0x01, A0, 0x08, 1), UNKNOWN),
    ("teqi", i_type(0x01, A0, 0x0C, 1), UNKNOWN),
    ("bltzall", i_type(0x01, A0, 0x12, 1), UNKNOWN),
    ("synci", i_type(0x01, A0, 0x1F, 0), UNKNOWN),
    # Coprocessor 0: TLB, later returns, control moves, coprocessor branches.
    ("tlbr", cop(0, 0x10, low=0x01), COP0),
    ("tlbwi", cop(0, 0x10, low=0x02), COP0),
    ("tlbwr", cop(0, 0x10, low=0x06), COP0),
    ("tlbp", cop(0, 0x10, low=0x08), COP0),
    ("eret", cop(0, 0x10, low=0x18), COP0),
    ("wait", cop(0, 0x10, low=0x20), COP0),
    ("dmfc0", cop(0, 0x01, V0, 12), COP0),
    ("cfc0", cop(0, 0x02, V0, 12), COP0),
    ("ctc0", cop(0, 0x06, V0, 12), COP0),
    ("bc0f", cop(0, 0x08, 0x00, low=1), COP0),
    ("bc0t", cop(0, 0x08, 0x01, low=1), COP0),
    # Coprocessor 2: branches and moves of later revisions.
    ("bc2f", cop(2, 0x08, 0x00, low=1), COP2),
    ("bc2t", cop(2, 0x08, 0x01, low=1), COP2),
    ("dmfc2", cop(2, 0x01, V0, 1), COP2),
    ("mfhc2", cop(2, 0x03, V0, 1), COP2),
    ("mthc2", cop(2, 0x07, V0, 1), COP2),
]


class RefusalTest(unittest.TestCase):
    def test_words_that_are_no_r3000_instruction(self):
        for addr in (0x80012344, 0xBFC00180):
            for name, word, reason in REFUSED:
                with self.subTest(name, addr=hex(addr)):
                    with self.assertRaises(errors.UnknownInstruction) as caught:
                        mips.decode(addr, word)
                    err = caught.exception
                    self.assertIsInstance(err, errors.GenerateError)
                    self.assertEqual(err.exit_code, errors.EXIT_FAILURE)
                    self.assertEqual((err.address, err.word), (addr, word))
                    self.assertEqual(str(err), f"{reason} 0x{word:08X} at 0x{addr:08X}")


if __name__ == "__main__":
    unittest.main()
