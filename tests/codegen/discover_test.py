"""Function discovery (velmorant/codegen/discover.py) on programs that mix
code and data the way real ones do: where paths end and why, the exit the
block before such an end takes, jump tables of compilers and of hand-written
code, addresses built with LUI and used as call or jump targets, and function
symbols with data inside."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mips_words import (  # noqa: E402
    A0, A1, AT, JR_RA, NOP, RA, S0, T0, T1, T2, T9, V0, ZERO, branch, i_type, j_type, r_type, regimm)
from codegen import discover, elf, emit  # noqa: E402
from emitter_test import WordImage, exits, register_lines_folded  # noqa: E402

BASE = 0x80010000
ADDR = 0x52444441        # "ADDR": text that is no instruction (BEQL is no R3000 opcode)
RESERVED = 0xFFFFFFFF    # primary opcode 0x3F


def li(rt, value):
    """addiu rt,zero,value"""
    return i_type(0x09, ZERO, rt, value)


def la(rt, address, low_op=0x09):
    """lui rt,hi; addiu (or ori with low_op 0x0D) rt,rt,lo"""
    hi, lo = address >> 16, address & 0xFFFF
    if low_op == 0x09 and lo & 0x8000:
        hi += 1
    return [i_type(0x0F, 0, rt, hi), i_type(low_op, rt, rt, lo)]


def jr(rs):
    return r_type(0x08, rs=rs)


def jalr(rs):
    return r_type(0x09, rs=rs, rd=RA)


def move(rd, rs):
    return r_type(0x25, rs=rs, rt=ZERO, rd=rd)


def sll(rd, rt, sa):
    return r_type(0x00, rt=rt, rd=rd, sa=sa)


def addu(rd, rs, rt):
    return r_type(0x21, rs=rs, rt=rt, rd=rd)


def lw(rt, offset, base):
    return i_type(0x23, base, rt, offset)


def find(words, seeds=(), symbols=None, text_end=None):
    image = WordImage(BASE, words)
    return discover.discover(image, BASE, text_end or image.end, BASE, list(seeds), symbols,
                             "whole-image", lambda message: None)


def translated(program):
    return {a for r in program.routines for a in r.insns}


def at(k):
    return BASE + 4 * k


class PathEnds(unittest.TestCase):
    def test_transfers_that_cannot_fall_through_end_the_path(self):
        """The word after their delay slot is not reached from them (here it
        would be code); a branch that may fall through goes on."""
        cases = [
            ("b", branch(0x04, ZERO, ZERO, BASE, BASE), False),
            ("beq of a register with itself", branch(0x04, A0, A0, BASE, BASE), False),
            ("bgez r0", regimm(0x01, ZERO, BASE, BASE), False),
            ("blez r0", branch(0x06, ZERO, ZERO, BASE, BASE), False),
            ("j", j_type(0x02, BASE), False),
            ("jr through an unknown register", jr(T0), False),
            ("jr ra", JR_RA, False),
            ("bne may fall through", branch(0x05, A0, ZERO, BASE, BASE), True),
            ("bgezal returns", regimm(0x11, ZERO, BASE, BASE + 0x100), True),
        ]
        for name, word, goes_on in cases:
            with self.subTest(name):
                program = find([word, NOP, li(V0, 1), JR_RA, NOP])
                self.assertEqual(at(2) in translated(program), goes_on)
                self.assertEqual(program.ended, [])

    def test_a_path_ends_where_a_word_cannot_run(self):
        """Where the path ends, why, and what is translated before it."""
        cases = [
            ("text after the last instruction",
             [li(V0, 1), ADDR, JR_RA, NOP],
             [(at(1), "unknown instruction 0x52444441")], {at(0)}),
            ("an instruction of another MIPS revision",
             [li(V0, 1), 0x42000001, JR_RA, NOP],
             [(at(1), "unsupported coprocessor 0 instruction 0x42000001")], {at(0)}),
            ("a branch in the delay slot of a branch",
             [li(V0, 1), branch(0x05, A0, ZERO, at(1), at(4)), branch(0x04, A1, ZERO, at(2), at(4)),
              NOP, JR_RA, NOP],
             [(at(1), "branch or jump in a delay slot")], {at(0)}),
            ("a jump whose delay slot is no instruction",
             [li(V0, 1), JR_RA, RESERVED],
             [(at(1), "unknown instruction 0xFFFFFFFF in the delay slot")], {at(0)}),
            ("flow running past the end of the text",
             [li(V0, 1), li(V0, 2)],
             [(at(2), "runs past the end of the text")], {at(0), at(1)}),
            ("a branch into data",
             [branch(0x05, A0, ZERO, at(0), at(4)), NOP, JR_RA, NOP, ADDR],
             [(at(4), "unknown instruction 0x52444441")], {at(0), at(1), at(2), at(3)}),
            ("an entry point that is data",
             [ADDR, JR_RA, NOP],
             [(at(0), "unknown instruction 0x52444441")], set()),
        ]
        for name, words, ended, code in cases:
            with self.subTest(name):
                program = find(words)
                self.assertEqual(program.ended, ended)
                self.assertEqual(translated(program), code)
                self.assertEqual(program.text_words, len(words))
                self.assertEqual(program.translated_words, len(code))

    def test_the_block_before_an_ended_path_exits_to_the_runtime_there(self):
        cases = [
            ("straight into data", [li(V0, 1), ADDR], [("leave", at(1))]),
            ("a taken branch into data",
             [branch(0x05, A0, ZERO, at(0), at(4)), NOP, JR_RA, NOP, ADDR],
             [("leave", at(4)), ("goto", at(2)), ("leave", "target")]),
            ("before a branch with a branch in its delay slot",
             [li(V0, 1), branch(0x04, ZERO, ZERO, at(1), at(0)), j_type(0x02, BASE)],
             [("leave", at(1))]),
        ]
        for name, words, expected in cases:
            with self.subTest(name):
                program = find(words)
                lines = [line.strip() for line in
                         emit.routine_functions(program, program.entry_fn[BASE], emit.Flavor())]
                self.assertEqual(exits(register_lines_folded(lines)), expected)

    def test_b_self_followed_by_strings_and_font_data(self):
        """The shape of a bare-metal test program: its main path ends with
        `b self`; text and a font follow in the same segment."""
        strings = [0x52444441, 0x3A535345, 0x00000000, 0x6C6C6548, 0x0000006F]
        font = [0x7E818181, 0x0000FF00, 0x3C42A5A5]
        words = [li(V0, 7), i_type(0x2B, ZERO, V0, 0x100), branch(0x04, ZERO, ZERO, at(2), at(2)), NOP]
        program = find(words + strings + font)
        self.assertEqual(translated(program), {at(k) for k in range(4)})
        self.assertEqual(program.ended, [])
        self.assertEqual(program.text_words - program.translated_words, len(strings) + len(font))


class JumpTables(unittest.TestCase):
    """A dispatch at the start of the program, its table, then three cases
    (`jr ra; li v0,k`) and a default."""

    CASES = [at(0x20), at(0x22), at(0x24)]
    DEFAULT = at(0x26)
    TABLE = at(0x30)

    def program(self, dispatch, table_at=None, table=None, extra=()):
        return find(self.program_words(dispatch, table_at, table, extra))

    def program_words(self, dispatch, table_at=None, table=None, extra=()):
        words = dispatch + [NOP] * (0x20 - len(dispatch))
        for k in range(3):
            words += [JR_RA, li(V0, k)]
        words += [JR_RA, li(V0, -1)]
        words += [NOP] * (0x30 - len(words))
        words += list(extra)
        image = words + [ADDR] * 8
        table_at = self.TABLE if table_at is None else table_at
        for k, target in enumerate(self.CASES if table is None else table):
            image[(table_at - BASE) // 4 + k] = target
        return image

    def tables_of(self, program):
        return {a: t for r in program.routines for a, t in r.tables.items()}

    def test_tables_bounded_by_their_range_check(self):
        check_then_scale = [i_type(0x0B, A0, AT, 3),                          # sltiu at,a0,3
                            branch(0x04, AT, ZERO, at(1), self.DEFAULT), NOP,  # beqz at,default
                            sll(T0, A0, 2)]
        cases = [
            ("gcc: sltiu, lui with the load's offset",
             check_then_scale + [i_type(0x0F, 0, T1, self.TABLE >> 16), addu(T0, T0, T1),
                                 lw(T0, self.TABLE & 0xFFFF, T0), NOP, jr(T0), NOP]),
            ("lui and ori, sltu against a loaded count",
             [li(T2, 3), r_type(0x2B, rs=A0, rt=T2, rd=AT),                    # sltu at,a0,t2
              branch(0x04, AT, ZERO, at(2), self.DEFAULT), NOP, sll(T0, A0, 2)]
             + la(T1, self.TABLE, 0x0D) + [addu(T0, T1, T0), lw(T0, 0, T0), NOP, jr(T0), NOP]),
            ("the base through a register copy",
             check_then_scale + la(T2, self.TABLE) + [move(T1, T2), addu(T0, T0, T1), lw(T0, 0, T0),
                                                      NOP, jr(T0), NOP]),
        ]
        for name, dispatch in cases:
            with self.subTest(name):
                jr_at = dispatch.index(jr(T0))
                # A fourth word that looks like a case must not be read.
                program = self.program(dispatch, table=self.CASES + [self.DEFAULT])
                self.assertEqual(self.tables_of(program), {at(jr_at): self.CASES})
                self.assertTrue(set(self.CASES) <= program.leaders)

    def test_a_range_check_of_the_routine_before_does_not_bound_the_table(self):
        """The search for the check stops where flow cannot come from."""
        dispatch = [i_type(0x0B, A0, AT, 2), JR_RA, NOP,                      # sltiu at,a0,2; return
                    sll(T0, A0, 2)] + la(T1, self.TABLE) + \
            [addu(T0, T0, T1), lw(T0, 0, T0), NOP, jr(T0), NOP]
        program = find(self.program_words(dispatch), seeds=[at(3)])
        self.assertEqual(self.tables_of(program), {at(dispatch.index(jr(T0))): self.CASES})

    def test_an_andi_mask_bounds_the_index(self):
        dispatch = [i_type(0x0C, A0, T0, 3), sll(T0, T0, 2)] + la(T1, self.TABLE) + \
            [addu(T0, T0, T1), lw(T0, 0, T0), NOP, jr(T0), NOP]
        table = self.CASES + [self.DEFAULT]
        program = self.program(dispatch, table=table + [self.DEFAULT])
        self.assertEqual(self.tables_of(program), {at(dispatch.index(jr(T0))): table})

    def test_hand_built_tables_without_a_range_check(self):
        """Entries are read while they are addresses of instructions, and
        stop where the table runs into the code of its own cases."""
        dispatch = [sll(T0, A0, 2)] + la(T1, self.TABLE) + [addu(T0, T0, T1), lw(T0, 0, T0), NOP,
                                                            jr(T0), NOP]
        jr_at = at(dispatch.index(jr(T0)))
        with self.subTest("followed by data"):
            program = self.program(dispatch)
            self.assertEqual(self.tables_of(program), {jr_at: self.CASES})
        with self.subTest("followed by a pointer into data"):
            program = self.program(dispatch, table=self.CASES + [at(0x38)])
            self.assertEqual(self.tables_of(program), {jr_at: self.CASES})
        with self.subTest("right before its cases"):
            # jr t0; nop; .word c0, c1; c0: jr ra; li v0,0; c1: jr ra; li v0,1
            table_at = at(len(dispatch))
            cases = [at(len(dispatch) + 2), at(len(dispatch) + 4)]
            words = [sll(T0, A0, 2)] + la(T1, table_at) + [addu(T0, T0, T1), lw(T0, 0, T0), NOP,
                                                            jr(T0), NOP] + cases + \
                [JR_RA, li(V0, 0), JR_RA, li(V0, 1)]
            program = find(words)
            self.assertEqual(self.tables_of(program), {jr_at: cases})
            self.assertEqual(translated(program) - {at(len(dispatch)), at(len(dispatch) + 1)},
                             translated(program))


class ConstantTargets(unittest.TestCase):
    """Addresses built with LUI and ADDIU or ORI and later called through
    or jumped to."""

    F = at(0x40)   # a routine reached only so

    def program(self, words):
        words = words + [NOP] * (0x40 - len(words)) + [JR_RA, li(V0, 5)]
        return find(words)

    def found(self, words):
        return self.F in self.program(words).entry_fn

    def test_call_targets_in_registers(self):
        cases = [
            ("lui and addiu long before the call",
             la(T9, self.F) + [li(A0, k) for k in range(20)] + [jalr(T9), NOP, JR_RA, NOP], True),
            ("lui and ori", la(T9, self.F, 0x0D) + [jalr(T9), NOP, JR_RA, NOP], True),
            ("through a register copy", la(T0, self.F) + [move(T9, T0), jalr(T9), NOP, JR_RA, NOP], True),
            ("kept in s0 across a call",
             la(S0, self.F) + [j_type(0x03, at(0x30)), NOP, jalr(S0), NOP, JR_RA, NOP], True),
            ("not kept in t0 across a call",
             la(T0, self.F) + [j_type(0x03, at(0x30)), NOP, jalr(T0), NOP, JR_RA, NOP], False),
            ("overwritten before the call",
             la(T9, self.F) + [lw(T9, 0, A0), jalr(T9), NOP, JR_RA, NOP], False),
            ("past a branch over data",
             la(S0, self.F) + [branch(0x04, A0, ZERO, at(2), at(8)), NOP, j_type(0x03, at(0x30)), NOP,
                               ADDR, RESERVED, jalr(S0), NOP, JR_RA, NOP], True),
        ]
        for name, words, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.found(words), expected)

    def test_flow_does_not_come_from_before_a_return(self):
        """A constant left in a register by the routine before does not
        reach a call at the start of the next one."""
        words = la(T9, self.F) + [JR_RA, NOP, jalr(T9), NOP, JR_RA, NOP]
        program = find(words + [NOP] * (0x40 - len(words)) + [JR_RA, li(V0, 5)], seeds=[at(4)])
        self.assertNotIn(self.F, program.entry_fn)

    def test_a_jump_to_a_constant_address_is_followed(self):
        program = self.program(la(T0, self.F) + [jr(T0), NOP])
        self.assertEqual(program.entry_fn[BASE].tables, {at(2): [self.F]})
        self.assertIn(self.F, translated(program))


class SymbolRoutines(unittest.TestCase):
    def test_data_inside_a_function_symbol_is_left_to_the_runtime(self):
        """A literal pool inside a hand-written function: the words are left
        out, the code after them is a block of its own."""
        words = [branch(0x04, ZERO, ZERO, at(0), at(4)), NOP, ADDR, RESERVED,
                 lw(V0, 0, A0), JR_RA, NOP]
        symbols = [elf.FuncSymbol("pooled", BASE, 4 * len(words), BASE + 4 * len(words))]
        program = find(words, symbols=symbols)
        self.assertEqual(translated(program), {at(k) for k in (0, 1, 4, 5, 6)})
        self.assertEqual(program.ended, [(at(2), "unknown instruction 0x52444441"),
                                         (at(3), "unknown instruction 0xFFFFFFFF")])
        self.assertIn(at(4), program.leaders)

    def test_a_function_symbol_that_starts_with_data_is_dropped(self):
        words = [JR_RA, NOP, NOP, ADDR, JR_RA, NOP]
        symbols = [elf.FuncSymbol("main", BASE, 12, BASE + 24),
                   elf.FuncSymbol("table", at(3), 12, BASE + 24)]
        program = find(words, symbols=symbols)
        self.assertEqual([r.start for r in program.routines], [BASE])
        self.assertIn((at(3), "unknown instruction 0x52444441"), program.ended)


if __name__ == "__main__":
    unittest.main()
