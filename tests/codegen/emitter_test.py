"""The C the emitter (velmorant/codegen/emit.py) writes for decoded
instructions and for small routines found by recursive descent.

Statement tests check the C of single instructions: r0, the RAM fast path,
the write slots, the partial-word helpers, multiply/divide timing,
SYSCALL/BREAK and the coprocessors. Routine tests check block costs and how
blocks end. The run tests compile routines with the host C compiler
(VELMORANT_CC, else cc) against runtime/include/psx_cpu.h and stand-ins for
the runtime, run them and compare the guest registers, memory writes and
cycles with what the R3000 does."""

import concurrent.futures
import copy
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mips_words import (  # noqa: E402
    A0, A1, A2, A3, AT, FP, GP, JR_RA, K0, K1, NOP, RA, RFE, S0, S1, S2, S3, S4, S5, S6, S7, SOURCE_DIR,
    SP, T0, T1, T2, T3, T4, T5, T6, T7, T8, T9, V0, V1, ZERO, branch, break_, cfc2, ctc2,
    gte_command, i_type, j_type, mfc0, mfc2, mtc0, mtc2, r_type, regimm, syscall)
from codegen import compact, discover, dispatch, emit, loops, mips  # noqa: E402
from velmorant_test_env import CC, CHILD_LIMIT, compile_jobs  # noqa: E402

BASE = 0x80010000
FAR = 0x80020000      # a call or jump target outside the routines built here
DATA = 0x80100000     # guest RAM the run tests load from and store to


def statement(word, addr=BASE, locals_=False):
    return emit.statement(mips.decode(addr, word), emit.Flavor(), locals_)


class WordImage:
    """Program words from `base` on, as discover reads them."""

    def __init__(self, base, words):
        self.base = base
        self.words = list(words)
        self.end = base + 4 * len(self.words)

    def word(self, address):
        if address & 3 or not self.base <= address < self.end:
            return None
        return self.words[(address - self.base) // 4]


def find_program(words, base=BASE):
    image = WordImage(base, words)
    return discover.discover(image, base, image.end, base, [], None, "whole-image",
                             lambda message: None)


def raw_routine_lines(words, base=BASE, flavor=None):
    """The C lines of the routine entered at `base`, stripped."""
    program = find_program(words, base)
    lines = emit.routine_functions(program, program.entry_fn[base], flavor or emit.Flavor())
    return [line.strip() for line in lines]


_SPILL_RELOAD = re.compile(r"(uint32_t )?(cpu->gpr\[\d+\] = r\d+|r\d+ = cpu->gpr\[\d+\]);$|"
                           r"(uint64_t |uint32_t |PsxFastRam )?(psx_cycle_count = cycles|cycles = psx_cycle_count|"
                           r"g_guest_store_count \+= stores|stores = 0|psx_fast_ram_reopen\(cpu, fast\)|"
                           r"g_debug_last_store_pc = store_pc|store_pc = g_debug_last_store_pc|"
                           r"run_on = psx_run_on_cycle|view = psx_fast_ram_enter\(cpu, resume\)|"
                           r"psx_fast_ram_returned\(fast\)|psx_fast_ram_hand_over\(fast\));$")
_WALK_START = "uint32_t passes = psx_walk_clock_span("
_WALK_LABEL = re.compile(r"^[WTN]_[0-9A-F]{8}:$")
_CHARGE_LOCAL = "if (!psx_block_charge_local(&cycles, "


_MACRO = re.compile(r"^#define (VM_\w+) do \{ (.*) \} while \(0\)$")


def expand_state_macros(lines):
    """Stripped lines with the function's write-back and reload macros
    spelt out where they are used, their definitions dropped."""
    macros = {}
    out = []
    for line in lines:
        m = _MACRO.match(line)
        if m:
            macros[m.group(1)] = [t.rstrip(";") + ";" for t in m.group(2).split("; ")]
        elif not line.startswith("#undef VM_"):
            out += macros.get(line[:-1], [line]) if line.endswith(";") else [line]
    return out


def register_lines_folded(lines):
    """Lines of a routine with its registers in locals as the same routine
    reads with them in the context: the state macros spelt out, declarations,
    write-backs and reloads dropped, rN named cpu->gpr[N] again, the spelt-out block charge and
    block end folded into their inline helpers, a walking loop's unchecked
    passes dropped and the local store pc named as the global again."""
    lines = expand_state_macros(lines)
    out = []
    k = 0
    while k < len(lines):
        line = lines[k]
        if line == "{" and k + 1 < len(lines) and lines[k + 1].startswith(_WALK_START):
            k = _block_end(lines, k) + 1
            continue
        if _WALK_LABEL.match(line):
            k += 1
            continue
        if line.startswith("store_pc = "):
            line = "g_debug_last_store_pc = " + line[len("store_pc = "):]
        if line == "if (psx_attention_due_at(cycles)) {" or line.startswith(_CHARGE_LOCAL):
            j = k + 1
            inner = []
            while lines[j] != "}":
                inner.append(lines[j])
                j += 1
            core = [t for t in inner if not _SPILL_RELOAD.match(t)]
            if line.startswith(_CHARGE_LOCAL):
                n = line[len(_CHARGE_LOCAL):-len(")) {")]
                expect(core == [f"psx_native_span_charge({n});"], inner)
                out.append(f"psx_block_charge_inline({n});")
            else:
                check = "psx_check_interrupts_at(cpu, "
                expect(len(core) == 2 and core[0] == "psx_cyc_batch_flush();" and core[1].startswith(check), inner)
                out.append("psx_block_end_inline(cpu, " + core[1][len(check):])
            k = j + 1
            continue
        if not _SPILL_RELOAD.match(line):
            out.append(re.sub(r"\br(\d+)\b", r"cpu->gpr[\1]", line))
        k += 1
    return out


def _block_end(lines, k):
    """The index of the line closing the block lines[k] opens."""
    depth = 0
    for j in range(k, len(lines)):
        depth += lines[j].endswith("{") - lines[j].startswith("}")
        if depth == 0:
            return j
    raise AssertionError(f"no end to the block at {k}")


def routine_lines(words, base=BASE, flavor=None):
    """routine_lines in the one form the structure tests read."""
    return register_lines_folded(raw_routine_lines(words, base, flavor))


def hx(value):
    return f"0x{value:08X}u"


def _called_flavor():
    """The game units' rules with no callee run inline."""
    flavor = emit.Flavor()
    flavor.inline_callee_insns = 0
    return flavor


class StatementTest(unittest.TestCase):
    def assertInOrder(self, lines, fragments):
        """Each fragment is in a line after the line of the one before."""
        at = -1
        for fragment in fragments:
            found = [k for k, line in enumerate(lines) if k > at and fragment in line]
            self.assertTrue(found, f"{fragment!r} not after line {at} in {lines}")
            at = found[0]

    def test_r0_is_never_written_and_reads_as_zero(self):
        """Nothing assigns cpu->gpr[0] nor reads it; an access whose result
        goes to r0 still happens (it may touch an I/O register)."""
        cases = [
            (r_type(0x21, rs=A0, rt=A1, rd=ZERO), None),          # addu zero,a0,a1
            (r_type(0x25, rs=ZERO, rt=ZERO, rd=V0), None),        # or v0,zero,zero
            (r_type(0x00, rt=A0, rd=ZERO, sa=2), None),           # sll zero,a0,2
            (r_type(0x2A, rs=ZERO, rt=A0, rd=ZERO), None),        # slt zero,zero,a0
            (i_type(0x09, ZERO, ZERO, 5), None),                  # addiu zero,zero,5
            (i_type(0x0F, ZERO, ZERO, 0x8000), None),             # lui zero,0x8000
            (i_type(0x0B, ZERO, V0, 7), None),                    # sltiu v0,zero,7
            (i_type(0x23, A0, ZERO, 0), "(void)psx_span_word_inline("),
            (i_type(0x20, ZERO, ZERO, 0x100), "(void)(uint32_t)(int32_t)(int8_t)psx_span_byte_inline("),
            (i_type(0x22, A0, ZERO, 1), "(void)psx_lwl(cpu, "),
            (i_type(0x2B, ZERO, ZERO, 0x100), "psx_store_word_inline(cpu, 0x00000100u, 0u);"),
            (i_type(0x2E, A0, ZERO, 0), "psx_swr(cpu, cpu->gpr[4], 0u);"),
            (r_type(0x10, rd=ZERO), "psx_muldiv_stall(cpu);"),    # mfhi zero
            (r_type(0x12, rd=ZERO), "psx_muldiv_stall(cpu);"),    # mflo zero
            (r_type(0x11, rs=ZERO), "cpu->hi = 0u;"),             # mthi zero
            (r_type(0x1A, rs=ZERO, rt=A0), "(int32_t)0u"),        # div zero,a0
            (mfc0(ZERO, 12), "cpu->load_delay[PSX_LD_PENDING] = 0u;"),
            (mtc0(ZERO, 12), "cpu->cop0[12] = 0u;"),
            (mfc2(ZERO, 1), "(void)gte_read_data(cpu, 1u);"),
            (cfc2(ZERO, 31), "(void)gte_read_ctrl(cpu, 31u);"),
            (mtc2(ZERO, 3), "gte_write_data(cpu, 3u, 0u);"),
        ]
        for word, kept in cases:
            insn = mips.decode(BASE, word)
            with self.subTest(insn.text()):
                text = "\n".join(statement(word))
                self.assertNotIn("gpr[0]", text)
                if kept is not None:
                    self.assertIn(kept, text)

    def test_loads_take_the_inline_ram_fast_path(self):
        """Never the read slots directly; bytes and halves are sign- or
        zero-extended; the address is base plus the sign-extended offset."""
        cases = [
            (i_type(0x20, A0, T0, -4),
             "cpu->gpr[8] = (uint32_t)(int32_t)(int8_t)psx_span_byte_inline(cpu, cpu->gpr[4] - 0x4u);"),
            (i_type(0x24, A0, T0, 0x10), "cpu->gpr[8] = psx_span_byte_inline(cpu, cpu->gpr[4] + 0x10u);"),
            (i_type(0x21, SP, T1, 2),
             "cpu->gpr[9] = (uint32_t)(int32_t)(int16_t)psx_span_half_inline(cpu, cpu->gpr[29] + 0x2u);"),
            (i_type(0x25, SP, T1, -0x8000), "cpu->gpr[9] = psx_span_half_inline(cpu, cpu->gpr[29] - 0x8000u);"),
            (i_type(0x23, SP, RA, 0), "cpu->gpr[31] = psx_span_word_inline(cpu, cpu->gpr[29]);"),
            (i_type(0x23, ZERO, V0, -4), "cpu->gpr[2] = psx_span_word_inline(cpu, 0xFFFFFFFCu);"),
            (i_type(0x23, ZERO, V0, 0x7FFC), "cpu->gpr[2] = psx_span_word_inline(cpu, 0x00007FFCu);"),
            (i_type(0x23, V0, V0, 4), "cpu->gpr[2] = psx_span_word_inline(cpu, cpu->gpr[2] + 0x4u);"),
        ]
        for word, line in cases:
            with self.subTest(mips.decode(BASE, word).text()):
                self.assertEqual(statement(word), [line])

    def test_stores_note_their_pc_then_use_the_write_slots(self):
        cases = [
            (i_type(0x28, A0, A1, 1), "psx_store_byte_inline(cpu, cpu->gpr[4] + 0x1u, cpu->gpr[5]);"),
            (i_type(0x29, A0, A1, -2), "psx_store_half_inline(cpu, cpu->gpr[4] - 0x2u, cpu->gpr[5]);"),
            (i_type(0x2B, SP, RA, 20), "psx_store_word_inline(cpu, cpu->gpr[29] + 0x14u, cpu->gpr[31]);"),
            (i_type(0x2B, ZERO, ZERO, -0x8000), "psx_store_word_inline(cpu, 0xFFFF8000u, 0u);"),
            (i_type(0x28, SP, ZERO, 0), "psx_store_byte_inline(cpu, cpu->gpr[29], 0u);"),
        ]
        addr = 0x80012340
        for word, line in cases:
            with self.subTest(mips.decode(addr, word).text()):
                self.assertEqual(statement(word, addr), [f"g_debug_last_store_pc = {hx(addr)};", line])

    def test_partial_word_accesses_use_the_runtime_helpers(self):
        """LWL/LWR merge into the old register value and name the target
        and the base register (as a mask) for load timing; SWL/SWR note
        their pc like every store."""
        addr = 0x80012340
        cases = [
            (i_type(0x22, A0, T0, 3),
             ["cpu->gpr[8] = psx_lwl(cpu, cpu->gpr[4] + 0x3u, cpu->gpr[8], 8u, 0x10u);"]),
            (i_type(0x26, SP, V0, -4),
             ["cpu->gpr[2] = psx_lwr(cpu, cpu->gpr[29] - 0x4u, cpu->gpr[2], 2u, 0x20000000u);"]),
            (i_type(0x2A, A0, A1, 3),
             [f"g_debug_last_store_pc = {hx(addr)};", "psx_swl(cpu, cpu->gpr[4] + 0x3u, cpu->gpr[5]);"]),
            (i_type(0x2E, A0, A1, 0),
             [f"g_debug_last_store_pc = {hx(addr)};", "psx_swr(cpu, cpu->gpr[4], cpu->gpr[5]);"]),
        ]
        for word, lines in cases:
            with self.subTest(mips.decode(addr, word).text()):
                self.assertEqual(statement(word, addr), lines)

    def test_multiply_divide_timing(self):
        """MULT/MULTU take their latency from rs, DIV/DIVU a fixed 37
        cycles; reading HI/LO waits for the result, writing it does not."""
        cases = [
            (r_type(0x18, rs=A0, rt=A1), "psx_muldiv_set(cpu, psx_mult_latency_s((int32_t)cpu->gpr[4]));"),
            (r_type(0x19, rs=A1, rt=A0), "psx_muldiv_set(cpu, psx_mult_latency_u(cpu->gpr[5]));"),
            (r_type(0x1A, rs=A0, rt=A1), "psx_muldiv_set(cpu, 37u);"),
            (r_type(0x1B, rs=A0, rt=A1), "psx_muldiv_set(cpu, 37u);"),
        ]
        for word, latency in cases:
            with self.subTest(mips.decode(BASE, word).text()):
                lines = statement(word)
                self.assertEqual([line.strip() for line in lines if "psx_muldiv_set" in line], [latency])
                # The latency starts after HI and LO hold the result.
                self.assertInOrder(lines, ["cpu->lo = ", "cpu->hi = ", "psx_muldiv_set("])
        self.assertEqual(statement(r_type(0x10, rd=V0)), ["psx_muldiv_stall(cpu);", "cpu->gpr[2] = cpu->hi;"])
        self.assertEqual(statement(r_type(0x12, rd=V1)), ["psx_muldiv_stall(cpu);", "cpu->gpr[3] = cpu->lo;"])
        self.assertEqual(statement(r_type(0x11, rs=A0)), ["cpu->hi = cpu->gpr[4];"])
        self.assertEqual(statement(r_type(0x13, rs=A1)), ["cpu->lo = cpu->gpr[5];"])

    def test_syscall_and_break(self):
        """SYSCALL runs with pc naming itself (the exception's EPC) and
        carries on after it; BREAK reports its code and pc and leaves."""
        addr = 0x80012340
        for code in (0, 0x10, 0xFFFFF):
            with self.subTest(code=code):
                self.assertEqual(statement(syscall(code), addr),
                                 [f"cpu->pc = {hx(addr)};", f"(void)psx_syscall(cpu, 0x{code:X}u);",
                                  "cpu->pc = 0;"])
                self.assertEqual(statement(break_(code), addr),
                                 [f"psx_break(cpu, 0x{code:X}u, {hx(addr)});", "goto leave;"])

    def test_coprocessor_instructions(self):
        """Each asks first whether SR lets its coprocessor take it; unless it
        does, the coprocessor-unusable exception at the instruction and the
        routine leaves."""
        addr = 0x80012340

        def usable(unit):
            return f"if (psx_cop_refused(cpu, {unit}u, {hx(addr)}, 0u)) goto leave;"
        cases = [
            # MFC0 is a load of latency 0 for the load scoreboard.
            (mfc0(V0, 12), ["cpu->gpr[2] = cpu->cop0[12];", "cpu->load_latency = 0u;",
                            "cpu->load_delay[PSX_LD_PENDING] = 2u;"]),
            (mtc0(A0, 14), ["cpu->cop0[14] = cpu->gpr[4];"]),
            # New interrupt enables or software interrupts: the next block end looks.
            (mtc0(A0, 12), ["cpu->cop0[12] = cpu->gpr[4];", "psx_attention_now();"]),
            (mtc0(A0, 13), ["cpu->cop0[PSX_COP0_CAUSE] =", "psx_attention_now();"]),
            (RFE, ["cpu->cop0[PSX_COP0_SR] =", "psx_rfe_mark_escape();"]),
            # Reads of the geometry coprocessor wait for it and tell it the target.
            (mfc2(V0, 7), ["psx_gte_read(cpu, 2u);", "cpu->gpr[2] = gte_read_data(cpu, 7u);"]),
            (cfc2(V1, 31), ["psx_gte_read(cpu, 3u);", "cpu->gpr[3] = gte_read_ctrl(cpu, 31u);"]),
            # Writes and commands wait for a running command first.
            (mtc2(A0, 0), ["psx_gte_stall(cpu);", "gte_write_data(cpu, 0u, cpu->gpr[4]);"]),
            (ctc2(A1, 31), ["psx_gte_stall(cpu);", "gte_write_ctrl(cpu, 31u, cpu->gpr[5]);"]),
            (gte_command(0x0180001), ["gte_execute(cpu, 0x4A180001u);"]),
            (i_type(0x32, A0, 9, 8), ["psx_gte_stall(cpu);",
                                      "gte_write_data(cpu, 9u, psx_span_word_inline(cpu, cpu->gpr[4] + 0x8u));"]),
            (i_type(0x3A, SP, 14, -4), ["psx_gte_stall(cpu);", "const uint32_t a = cpu->gpr[29] - 0x4u;",
                                        "const uint32_t v = gte_read_data(cpu, 14u);",
                                        f"g_debug_last_store_pc = {hx(addr)};", "cpu->write32(a, v);",
                                        "gte_precision_store_word(a, 14u);"]),
        ]
        for word, fragments in cases:
            insn = mips.decode(addr, word)
            with self.subTest(insn.text()):
                lines = statement(word, addr)
                self.assertEqual(lines[0], usable(insn.unit))
                self.assertInOrder(lines[1:], fragments)
                if word != RFE:
                    self.assertEqual(len([line for line in lines[1:] if line.strip() not in ("{", "}")]),
                                     len(fragments))
                slot = emit.statement(insn.in_delay_slot(), emit.Flavor(), False)
                self.assertEqual(slot[0], usable(insn.unit).replace(", 0u))", ", 1u))"),
                                 "in a delay slot the exception names the transfer")


def block_costs(lines):
    """{block start: charged cycles}, checking that the charge is the
    block's first statement."""
    costs = {}
    for k, line in enumerate(lines):
        m = re.match(r"/\* block ([0-9A-F]{8}): \d+ instructions, \d+ loads \*/$", line)
        if m:
            charge = re.match(r"psx_block_charge_inline\((\d+)u\);$", lines[k + 1])
            if not charge:
                raise AssertionError(f"block {m.group(1)} does not start with its charge: {lines[k + 1]!r}")
            costs[int(m.group(1), 16)] = int(charge.group(1))
    return costs


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def exits(lines):
    """How the routine's blocks end, in order: ("goto", address) to a block
    of its own, ("leave", address or "target") through cpu->pc, ("call",
    address) into the next function, ("direct", address, return address) a
    JAL that may call its callee directly and go on at the return address.
    Every goto and leave is checked to pass
    the block-end check (batch flush and interrupt check once attention is
    due) at its destination first."""
    out = []
    for k, line in enumerate(lines):
        m = re.match(r"psx_block_end_inline\(cpu, (\w+)\);$", line)
        if m:
            where = m.group(1)
            dest = int(where[:-1], 16) if where.startswith("0x") else where
            m = re.match(r"if \(psx_direct_call_(enter\(cpu, |open\()(\w+), &approved\)\) \{$", lines[k + 2])
            if m:
                # The site keeps its approval of the callee, and calls its
                # function or, with the clock in locals, its body.
                expect(lines[k + 1] == "static uint64_t approved;", lines[k:k + 2])
                expect(m.group(2) == where, lines[k:k + 3])
                call = ([f"func_{dest:08X}(cpu);"] if m.group(1).startswith("enter") else
                        [f"const PsxDirectClock back = func_{dest:08X}_body(cpu, PSX_DIRECT_ENTRY, cycles, stores, fast);",
                         "cycles = back.cycles;", "stores = back.stores;"])
                at = k + 3 + len(call)
                back = re.match(r"if \(psx_direct_call_return\(cpu, 0x([0-9A-F]{8})u\)\)$", lines[at])
                expect(back is not None, lines[k:at + 1])
                ret = int(back.group(1), 16)
                expect(lines[k + 3:at + 6] == call + [lines[at], f"goto L_{ret:08X};", "goto leave;", "}",
                                                      f"cpu->pc = {where};", "goto leave;"],
                       lines[k:at + 6])
                out.append(("direct", dest, ret))
            elif lines[k + 1].startswith("goto L_"):
                expect(lines[k + 1] == f"goto L_{dest:08X};", lines[k:k + 2])
                out.append(("goto", dest))
            else:
                expect(lines[k + 1:k + 3] == [f"cpu->pc = {where};", "goto leave;"], lines[k:k + 3])
                out.append(("leave", dest))
        m = re.match(r"if \(psx_game_text_native_ok\((0x[0-9A-F]{8})u\)\)$", line)
        if m:
            dest = int(m.group(1), 16)
            expect(lines[k + 1:k + 5] == [f"func_{dest:08X}(cpu);", "else", f"cpu->pc = {hx(dest)};",
                                          "goto leave;"], lines[k:k + 5])
            out.append(("call", dest))
    gotos = [line for line in lines if line.startswith("goto L_")]
    expect(len(gotos) == sum(1 for e in out if e[0] in ("goto", "direct")), "a goto without the block-end checks")
    return out


class RoutineTest(unittest.TestCase):
    def test_block_charge_is_instructions_plus_two_per_load(self):
        """Loads are LB/LBU/LH/LHU/LW/LWL/LWR/LWC2, delay slots included;
        stores and coprocessor reads cost one cycle."""
        B = BASE
        cases = [
            ("straight", [i_type(0x09, ZERO, V0, 1), JR_RA, NOP], {B: 3}),
            ("every load, one in the delay slot",
             [i_type(0x23, A0, T0, 0), i_type(0x20, A0, T1, 0), i_type(0x24, A0, T2, 0),
              i_type(0x21, A0, T3, 0), i_type(0x25, A0, T4, 0), JR_RA, i_type(0x23, A0, V0, 4)],
             {B: 7 + 2 * 6}),
            ("partial-word and coprocessor loads count; stores and coprocessor reads do not",
             [i_type(0x22, A0, T0, 3), i_type(0x26, A0, T0, 0), i_type(0x32, A0, 1, 0),
              i_type(0x2B, A0, T0, 0), i_type(0x28, A0, T0, 0), i_type(0x3A, A0, 1, 0),
              i_type(0x2A, A0, T0, 3), mfc0(V0, 12), mfc2(V1, 7), JR_RA, NOP],
             {B: 11 + 2 * 3}),
            ("a branch splits the blocks",
             [i_type(0x23, A0, T0, 0), branch(0x04, T0, ZERO, B + 4, B + 0x18), i_type(0x23, A0, V0, 4),
              i_type(0x09, ZERO, V0, 1), JR_RA, NOP,
              i_type(0x23, A0, V1, 8), JR_RA, NOP],
             {B: 3 + 2 * 2, B + 0xC: 3, B + 0x18: 3 + 2}),
            ("BREAK ends its block",
             [branch(0x04, A0, ZERO, B, B + 0xC), NOP, break_(7), JR_RA, NOP],
             {B: 2, B + 8: 1, B + 0xC: 2}),
        ]
        for name, words, costs in cases:
            with self.subTest(name):
                self.assertEqual(block_costs(routine_lines(words)), costs)

    def test_block_ends(self):
        """Branches and J to blocks of the routine go on inside it; calls,
        returns and computed jumps leave through cpu->pc; running into the
        next function calls it directly."""
        B = BASE
        cases = [
            ("conditional branch to a block of its own",
             [branch(0x04, A0, ZERO, B, B + 0x14), NOP, i_type(0x09, ZERO, V0, 1), JR_RA, NOP,
              JR_RA, NOP],
             [("goto", B + 0x14), ("goto", B + 8), ("leave", "target"), ("leave", "target")]),
            ("conditional branch out of the routine",
             [regimm(0x00, A0, B, B - 0x100), NOP, JR_RA, NOP],
             [("leave", B - 0x100), ("goto", B + 8), ("leave", "target")]),
            ("BLTZAL is a call: it leaves when taken",
             [regimm(0x10, A0, B, FAR), NOP, JR_RA, NOP],
             [("leave", FAR), ("goto", B + 8), ("leave", "target")]),
            ("a recursive BGEZAL leaves although its target is a block of the routine",
             [i_type(0x09, A0, A0, -1), regimm(0x11, A0, B + 4, B), NOP, JR_RA, NOP],
             [("leave", B), ("goto", B + 0xC), ("leave", "target")]),
            ("J to a block of its own",
             [j_type(0x02, B + 0x10), i_type(0x09, ZERO, V0, 7), NOP, NOP,
              i_type(0x09, V0, V1, 1), JR_RA, NOP],
             [("goto", B + 0x10), ("leave", "target")]),
            ("JAL leaves for the callee, its return point is a block",
             [j_type(0x03, FAR), NOP, JR_RA, NOP],
             [("leave", FAR), ("leave", "target")]),
            ("JALR leaves for the register's value",
             [r_type(0x09, rs=T9, rd=RA), NOP, JR_RA, NOP],
             [("leave", "target"), ("leave", "target")]),
            ("running into the next function; a JAL of it may call it directly",
             [j_type(0x03, B + 0xC), NOP, i_type(0x09, V0, V0, 1), JR_RA, NOP],
             [("direct", B + 0xC, B + 8), ("call", B + 0xC)]),
        ]
        for name, words, expected in cases:
            with self.subTest(name):
                self.assertEqual(exits(routine_lines(words, flavor=_called_flavor())), expected)

    def test_registers_live_in_locals(self):
        """Read from the context at entry, written back before a store that
        leaves the plain-RAM path and on leaving, where the body hands the
        clock back to its function, which writes it. Around a direct call
        only the registers written since the last write-back go out, the
        clock and the stores going to the callee's body and back in locals;
        after it the routine takes the registers all again."""
        raw = expand_state_macros(raw_routine_lines([i_type(0x09, A0, V0, 1), i_type(0x2B, A1, V0, 0),
                                                     JR_RA, NOP]))
        for n in (2, 4, 5, 31):
            self.assertIn(f"uint32_t r{n} = cpu->gpr[{n}];", raw)
        slot = raw.index("cpu->write32(a, v);")
        self.assertIn("cpu->gpr[2] = r2;", raw[slot - 5:slot])
        self.assertIn("psx_cycle_count = cycles;", raw[slot - 5:slot])
        self.assertEqual(raw[slot + 1], "cycles = psx_cycle_count;")
        leave = raw.index("leave:")
        self.assertEqual(raw[leave + 1:leave + 4], ["cpu->gpr[2] = r2;", "g_debug_last_store_pc = store_pc;",
                                                    "return (PsxDirectClock){cycles, stores};"])
        self.assertEqual(raw[-5:-2], ["++g_psx_cyc_bb_defer;", "PsxFastRam view = psx_fast_ram_enter(cpu, cpu->pc);",
                                      f"psx_direct_clock_leave(func_{B:08X}_body(cpu, cpu->pc, psx_cycle_count, 0, "
                                      "&view));"])
        named = [line for line in raw if "cpu->gpr[" in line and not _SPILL_RELOAD.match(line)]
        self.assertEqual(named, [])
        # s0 and ra change before the call, v0 after it.
        caller = [i_type(0x09, A0, S0, 1), j_type(0x03, B + 0x18), NOP, r_type(0x21, rs=S0, rt=V0, rd=V0),
                  JR_RA, NOP, i_type(0x09, ZERO, V0, 7), JR_RA, NOP]
        raw = expand_state_macros(raw_routine_lines(caller, flavor=_called_flavor()))
        enter = raw.index(f"if (psx_direct_call_open({hx(B + 0x18)}, &approved)) {{")
        block_end = max(k for k in range(enter) if raw[k] == "}")
        self.assertEqual(raw[block_end + 1:enter], ["cpu->gpr[16] = r16;", "cpu->gpr[31] = r31;",
                                                    "static uint64_t approved;"])
        self.assertEqual(raw[enter + 1:enter + 4], [
            f"const PsxDirectClock back = func_{B + 0x18:08X}_body(cpu, PSX_DIRECT_ENTRY, cycles, stores, fast);",
            "cycles = back.cycles;", "stores = back.stores;"])
        back = raw[enter + 4:raw.index(f"if (psx_direct_call_return(cpu, {hx(B + 0xC)}))")]
        self.assertEqual([line for line in back if re.match(r"r\d+ = cpu->gpr", line)],
                         [f"r{n} = cpu->gpr[{n}];" for n in (2, 4, 16, 31)])
        self.assertNotIn("cycles = psx_cycle_count;", back)
        leave = raw.index("leave:")
        self.assertEqual(raw[leave + 1:leave + 5], ["cpu->gpr[2] = r2;", "cpu->gpr[16] = r16;", "cpu->gpr[31] = r31;",
                                                    "return (PsxDirectClock){cycles, stores};"])

    def test_the_compact_form_folds_every_long_shape(self):
        """Block starts with their charges, block ends, run-on continues,
        leaves, loads and stores of every width and resume cases take the
        contract's compact forms, and no instruction or block comment is
        left."""
        B = BASE
        words = [i_type(0x23, A0, T0, 0), i_type(0x2B, A0, T0, 4), i_type(0x24, A0, T1, 2),
                 i_type(0x29, A0, T1, 6), i_type(0x20, A0, T2, 1), i_type(0x28, A0, T2, 3),
                 i_type(0x21, A0, T3, 2), i_type(0x25, A0, T3, 8), r_type(0x21, rs=A0, rt=T0, rd=A0),
                 branch(0x05, T0, ZERO, B + 0x24, B), NOP, JR_RA, NOP]
        program = find_program(words)
        lines = compact.function_lines(emit.routine_functions(program, program.entry_fn[B], emit.Flavor()))
        text = "\n".join(lines)
        for shape in ("psx_block_charge_local(", "psx_attention_due_at(", "psx_block_run_on(", "psx_fast_load_",
                      "psx_fast_store_", "case 0x", "/*"):
            self.assertNotIn(shape, text)
        for form in ("PSX_BLOCK(80010000, 21u, ", "PSX_GO(", "PSX_LEAVE(target, ", "PSX_CASE(", "PSX_LW(r8, r4, ",
                     "PSX_SW(80010004, r4 + 0x4u, r8, ", "PSX_LBU(", "PSX_SH(", "PSX_LB(", "PSX_SB(",
                     "PSX_LH(", "PSX_LHU("):
            self.assertIn(form, text)
        # Five blocks after the entry, each a branch to the next: four resume
        # cases on one line, then one.
        chain = [w for k in range(5) for w in (branch(0x05, A0, ZERO, B + 8 * k, B + 8 * k + 8), NOP)]
        program = find_program(chain + [JR_RA, NOP])
        lines = compact.function_lines(emit.routine_functions(program, program.entry_fn[B], emit.Flavor()))
        self.assertIn("PSX_CASE4(80010008, 80010010, 80010018, 80010020);", [line.strip() for line in lines])
        self.assertIn("PSX_CASE(80010028);", [line.strip() for line in lines])
        # A leaf run inline in an alias body, which holds no defer count of
        # its own: its return and its exit step the count down.
        caller = [j_type(0x03, B + 0x18), NOP, JR_RA, NOP, j_type(0x02, B), NOP, i_type(0x09, ZERO, V0, 7), JR_RA,
                  NOP]
        program = find_program(caller)
        routine = program.entry_fn[B]
        routine.entries.add(B + 0x10)
        text = "\n".join(compact.function_lines(emit.routine_functions(program, routine, emit.Flavor())))
        alias = text[text.index("void psx_alias_body_"):]
        # A recursion: its calls inline and in place and their returns run
        # on in one form each, and nothing of the long forms is left.
        program = find_program(FIB)
        fib = "\n".join(compact.function_lines(emit.routine_functions(program, program.entry_fn[B], emit.Flavor())))
        for form in ("PSX_CALL_IN(", "PSX_SELF_CALL(", "PSX_RETURN_IN("):
            self.assertIn(form, fib)
        self.assertNotIn("psx_direct_call_inline", fib)
        self.assertNotIn("psx_direct_call_open", fib)
        # The same of its calls from blocks of registers only, whose run-on
        # edges and returns enter their copies.
        program = find_program(FIB_CALLS)
        fib = "\n".join(compact.function_lines(emit.routine_functions(program, program.entry_fn[B], emit.Flavor())))
        for form in ("PSX_GO_CALL(", "PSX_CALLED_IN(", "PSX_SELF_CALLED(", "PSX_RETURN_IN_CALL("):
            self.assertIn(form, fib)
        self.assertNotIn("psx_direct_call_inline", fib)
        self.assertIn("PSX_DEFER_END_RELOAD(VM_S", alias)
        self.assertIn("PSX_DEFER_END(VM_S", alias)
        self.assertNotIn("--g_psx_cyc_bb_defer == 0) {", text)

    def test_blocks_before_calls_have_copies_only_where_calls_run_on(self):
        """A block that only computes registers before a call that runs on has
        a copy its run-on edges enter, in a routine's body; the alias body
        of a routine of several entries, which holds no defer count and
        calls its routine through the host, emits the same blocks with none
        (its inline callee raises the count itself)."""
        leaf_call = [branch(0x04, A0, ZERO, B, B + 0x14), NOP, i_type(0x09, A0, A0, 3), j_type(0x03, B + 0x20), NOP,
                     JR_RA, NOP, NOP, i_type(0x09, ZERO, V0, 7), JR_RA, NOP]
        for words, entry in ((leaf_call, B + 0x14), (FIB_CALLS, B + 0x20)):
            with self.subTest(entry=hex(entry)):
                program = find_program(words)
                routine = program.entry_fn[B]
                routine.entries.add(entry)
                text = "\n".join(emit.routine_functions(program, routine, emit.Flavor()))
                alias = text.index("void psx_alias_body_")
                self.assertIn("P_80010008:" if words is leaf_call else "P_80010018:", text[:alias])
                self.assertNotIn("P_", text[alias:])
                if words is leaf_call:
                    self.assertIn("++g_psx_cyc_bb_defer;", text[alias:])

    def test_resume_switch_and_entry_note(self):
        """A call from the dispatcher with cpu->pc set resumes at that
        block; one with cpu->pc 0, or PSX_DIRECT_ENTRY from a direct caller,
        starts at the entry and notes it."""
        B = BASE
        words = [branch(0x05, A0, ZERO, B, B + 0x10), NOP, j_type(0x03, FAR), NOP, JR_RA, NOP]
        lines = routine_lines(words)
        starts = sorted(block_costs(lines))
        self.assertEqual(starts, [B, B + 8, B + 0x10])
        switch = lines[lines.index("switch (resume) {") + 1:lines.index("default: break;")]
        self.assertEqual(switch, [f"case {hx(a)}: goto L_{a:08X};" for a in starts[1:]])
        self.assertEqual(lines[lines.index("switch (resume) {") - 2:lines.index("switch (resume) {")],
                         ["if (resume > PSX_DIRECT_ENTRY) {", "cpu->pc = 0;"])
        entry = lines.index("} else {")
        self.assertEqual(lines[entry + 1:entry + 3], ["cpu->pc = 0;", f"g_psx_last_fn_entry = {hx(B)};"])
        self.assertEqual(lines[:3], [
            f"PsxDirectClock func_{B:08X}_body(CPUState *cpu, uint32_t resume, uint64_t cycles, uint64_t stores, "
            "PsxFastRam *fast)",
            "{", ""])

    def test_a_sprite_builders_entry_tags_its_packet(self):
        """A routine the game's sprite builders list names is entered
        afresh by tagging the packet in a0, after its entry note; a caller
        never runs it inline, so the tag is made at every call."""
        B = BASE
        builder = B + 0x10
        words = [j_type(0x03, builder), NOP, JR_RA, NOP, i_type(0x2B, A0, A1, 4), JR_RA, NOP]
        program = find_program(words)
        tagged = emit.Flavor(sprite_tag_funcs=[builder & 0x1FFFFFFF])
        for flavor, tags in ((emit.Flavor(), False), (tagged, True)):
            with self.subTest(tags=tags):
                callee = [line.strip() for line in emit.routine_functions(program, program.entry_fn[builder], flavor)]
                entry = callee.index(f"g_psx_last_fn_entry = {hx(builder)};")
                self.assertEqual(callee[entry + 1] == "psx_ws_sprite_tag(cpu);", tags)
                self.assertEqual(sum("psx_ws_sprite_tag" in line for line in callee), 1 if tags else 0)
                caller = raw_routine_lines(words, B, flavor)
                self.assertEqual(f"if (psx_direct_call_inline_keyed(&call_key, {hx(builder)}, &approved)) {{" in caller,
                                 not tags)
                self.assertEqual("void psx_ws_sprite_tag(CPUState *cpu); /* the widescreen layer's sprite tag */"
                                 in emit.prototypes(program, flavor), tags)
        # A builder calling itself tags at each of its own calls too: they
        # stay calls of its body, never made in place past its entry.
        words = [j_type(0x03, builder), NOP, JR_RA, NOP, i_type(0x2B, A0, A1, 4), j_type(0x03, builder), NOP,
                 JR_RA, NOP]
        program = find_program(words)
        for flavor, tags in ((emit.Flavor(), False), (tagged, True)):
            with self.subTest(tags=tags, calls_itself=True):
                callee = "\n".join(emit.routine_functions(program, program.entry_fn[builder], flavor))
                self.assertEqual("self_call_at[" in callee, not tags)
                self.assertEqual(f"{flavor.body_name(builder)}(cpu, PSX_DIRECT_ENTRY" in callee, tags)

    def test_a_branch_into_a_delay_slot_goes_on_past_it(self):
        """A branch may target the delay slot of a jump; the code after
        that slot is then reached and must be translated, whichever way
        recursive descent met the slot first."""
        B = BASE
        words = [branch(0x04, A0, ZERO, B, B + 0x10), NOP,
                 i_type(0x09, ZERO, V0, 1), JR_RA,
                 i_type(0x09, ZERO, V1, 2),           # delay slot of JR, and the branch target
                 i_type(0x23, A0, V0, 4), JR_RA, NOP]
        lines = routine_lines(words)
        self.assertIn(f"/* {B + 0x14:08X}: lw v0,4(a0) */", lines)
        self.assertNotIn(("leave", B + 0x14), exits(lines))


class WalkingLoopTest(unittest.TestCase):
    """Which self-looping blocks have accesses that move by constant steps."""

    @staticmethod
    def walk(words):
        insns = [mips.decode(BASE + 4 * k, w) for k, w in enumerate(words)]
        return loops.walking_loop(insns, BASE)

    def test_accesses_and_their_steps(self):
        cases = [
            ("fill: sw a2,0(a0) / addiu a0,4 / bne / slot addiu a2,1",
             [i_type(0x2B, A0, A2, 0), i_type(0x09, A0, A0, 4), branch(0x05, A0, A1, B + 8, B),
              i_type(0x09, A2, A2, 1)],
             [("sw", (A0,), 0, 4)]),
            ("copy through an address made each pass from a stepping and a fixed register",
             [i_type(0x23, V0, V1, 0), r_type(0x21, rs=V0, rt=T2, rd=A3), i_type(0x09, V0, V0, 4),
              branch(0x05, V0, T3, B + 0xC, B), i_type(0x2B, A3, V1, 0)],
             [("lw", (V0,), 0, 4), ("sw", (V0, T2), 0, 4)]),
            ("a register stepped twice, used between the steps, walking down",
             [i_type(0x09, A0, A0, -2), i_type(0x28, A0, T0, 1), i_type(0x09, A0, A0, -2),
              branch(0x05, A0, A1, B + 0xC, B), NOP],
             [("sb", (A0,), 0xFFFFFFFF, -4)]),
            ("a doubled register moving by 0x40000000 moves by -0x80000000",
             [i_type(0x0F, ZERO, T0, 0x4000), r_type(0x21, rs=A0, rt=A0, rd=T1), i_type(0x2B, T1, A2, 0),
              r_type(0x21, rs=A0, rt=T0, rd=A0), branch(0x05, A0, A1, B + 0x10, B), NOP],
             [("sw", (A0, A0), 0, -0x80000000)]),
            ("a fixed address from LUI", [i_type(0x0F, ZERO, T0, 0x8010), i_type(0x2B, T0, A0, 8),
                                          branch(0x05, A0, A1, B + 8, B), i_type(0x09, A0, A0, 1)],
             [("sw", (), 0x80100008, 0)]),
        ]
        for text, words, want in cases:
            with self.subTest(text):
                walk = self.walk(words)
                self.assertIsNotNone(walk)
                got = [(a.insn.op, a.regs, a.offset, a.step) for a in walk.accesses]
                want = [(op, tuple(sorted(regs)), offset, step) for op, regs, offset, step in want]
                self.assertEqual(got, want)

    def test_blocks_that_do_not_walk(self):
        cases = [
            ("a store through a pointer loaded in the pass",
             [i_type(0x23, A0, T0, 0), i_type(0x2B, T0, A2, 0), branch(0x05, A0, A1, B + 8, B),
              i_type(0x09, A0, A0, 4)]),
            ("an address register moved by another register",
             [i_type(0x2B, A0, A2, 0), r_type(0x21, rs=A0, rt=A3, rd=A0), branch(0x05, A0, A1, B + 8, B), NOP]),
            ("an address register shifted", [i_type(0x2B, A0, A2, 0), r_type(0x00, rt=A0, rd=A0, sa=1),
                                             branch(0x05, A0, A1, B + 8, B), NOP]),
            ("a table load beside a store", [i_type(0x24, A0, T0, 0), i_type(0x23, T0, T1, 0),
                                             i_type(0x2B, A2, T1, 0), branch(0x05, A0, A1, B + 0xC, B),
                                             i_type(0x09, A0, A0, 1)]),
            ("no access", [i_type(0x09, A0, A0, 4), branch(0x05, A0, A1, B + 4, B), NOP]),
            ("a multiply in the pass", [i_type(0x2B, A0, A2, 0), r_type(0x18, rs=A0, rt=A0),
                                        branch(0x05, A0, A1, B + 8, B), i_type(0x09, A0, A0, 4)]),
            ("a partial-word store", [i_type(0x2A, A0, A2, 0), i_type(0x09, A0, A0, 4),
                                      branch(0x05, A0, A1, B + 8, B), NOP]),
            ("a branch to another block", [i_type(0x2B, A0, A2, 0), i_type(0x09, A0, A0, 4),
                                           branch(0x05, A0, A1, B + 8, B + 0x40), NOP]),
            ("a linking branch back", [i_type(0x2B, A0, A2, 0), i_type(0x09, A0, A0, 4),
                                       regimm(0x10, A0, B + 8, B), NOP]),
        ]
        for text, words in cases:
            with self.subTest(text):
                self.assertIsNone(self.walk(words))

    def test_table_loads_and_what_a_missing_pass_puts_back(self):
        """A loop without stores may hold loads that no fixed step moves
        (read through a table or a pointer loaded in the pass); a pass left
        at one of them puts back the registers it read on entry and changed
        before its last table load."""
        cases = [
            ("walking loads only", [i_type(0x23, A0, T0, 0), i_type(0x09, A0, A0, 4),
                                    branch(0x05, A0, A1, B + 8, B), NOP],
             [("lw", (A0,), 0, 4)], [], []),
            ("bytes through a table (the bytewise CRC)",
             [i_type(0x24, A1, V0, 0), r_type(0x02, rt=V1, rd=A2, sa=8), r_type(0x26, rs=V0, rt=V1, rd=V0),
              i_type(0x0C, V0, V0, 0xFF), r_type(0x00, rt=V0, rd=V0, sa=2), r_type(0x21, rs=T2, rt=V0, rd=V0),
              i_type(0x23, V0, V1, 0), i_type(0x09, A1, A1, 1), branch(0x05, A1, A3, B + 0x20, B),
              r_type(0x26, rs=V1, rt=A2, rd=V1)],
             [("lbu", (A1,), 0, 1)], ["lw"], []),
            ("the walking register stepped before the table load",
             [i_type(0x24, A0, T0, 0), i_type(0x09, A0, A0, 1), r_type(0x21, rs=A1, rt=T0, rd=T0),
              i_type(0x23, T0, T1, 0), branch(0x05, A0, A2, B + 0x10, B), NOP],
             [("lbu", (A0,), 0, 1)], ["lw"], [A0]),
            ("a pointer chased, a count before it and one in the delay slot",
             [i_type(0x09, V1, V1, 3), i_type(0x23, A0, A0, 4), branch(0x05, A0, ZERO, B + 8, B),
              i_type(0x09, V0, V0, 1)],
             [], ["lw"], [V1]),
            ("a table load in the delay slot",
             [i_type(0x24, A0, T0, 0), i_type(0x09, A0, A0, 1), r_type(0x21, rs=T0, rt=A1, rd=T0),
              branch(0x05, A0, A2, B + 0xC, B), i_type(0x20, T0, T1, 0)],
             [("lbu", (A0,), 0, 1)], ["lb"], [A0]),
        ]
        for text, words, accesses, tables, restores in cases:
            with self.subTest(text):
                walk = self.walk(words)
                self.assertIsNotNone(walk)
                got = [(a.insn.op, a.regs, a.offset, a.step) for a in walk.accesses]
                self.assertEqual(got, [(op, tuple(sorted(regs)), offset, step)
                                       for op, regs, offset, step in accesses])
                self.assertEqual([insn.op for insn in walk.tables], tables)
                insns = [mips.decode(BASE + 4 * k, w) for k, w in enumerate(words)]
                self.assertEqual(loops.table_restores(insns, walk), restores)

    def test_counted_exits(self):
        """The register a walking loop's BNE compares with a fixed one, its
        offset at the branch and its step; None where the count is not so
        simple."""
        def exit_of(words):
            insns = [mips.decode(BASE + 4 * k, w) for k, w in enumerate(words)]
            found = loops.counted_exit(insns, BASE)
            return found and (found.reg, found.offset, found.step, found.limit)
        cases = [
            ("stepped before the branch", [i_type(0x2B, A0, A2, 0), i_type(0x09, A0, A0, 4),
                                           branch(0x05, A0, A1, B + 8, B), NOP], (A0, 4, 4, A1)),
            ("stepped in the delay slot, compared on the right",
             [i_type(0x2B, A0, A2, 0), branch(0x05, A1, A0, B + 4, B), i_type(0x09, A0, A0, -2)], (A0, 0, -2, A1)),
            ("compared with r0", [i_type(0x28, A0, A2, 0), i_type(0x09, A1, A1, -1),
                                  branch(0x05, A1, ZERO, B + 8, B), i_type(0x09, A0, A0, 1)], (A1, 0xFFFFFFFF, -1, 0)),
            ("a BEQ", [i_type(0x2B, A0, A2, 0), i_type(0x09, A0, A0, 4), branch(0x04, A0, A1, B + 8, B), NOP], None),
            ("the limit moves too", [i_type(0x2B, A0, A2, 0), i_type(0x09, A0, A0, 4),
                                     branch(0x05, A0, A1, B + 8, B), i_type(0x09, A1, A1, 4)], None),
            ("a step of three", [i_type(0x2B, A0, A2, 0), i_type(0x09, A0, A0, 3),
                                 branch(0x05, A0, A1, B + 8, B), NOP], None),
        ]
        for text, words, want in cases:
            with self.subTest(text):
                self.assertEqual(exit_of(words), want)


# ---- Compiling and running emitted routines ----

HARNESS_PRELUDE = r"""
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "psx_cpu.h"

int32_t g_psx_cyc_bb_defer;
uint32_t g_psx_last_fn_entry;
uint32_t g_debug_last_store_pc;
int32_t g_psx_precise_slice;
int32_t g_psx_cps_mode;
uint32_t g_psx_gcs_recip_q16 = 0x10000u;
uint32_t g_psx_gcs_frac;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
uint64_t psx_cycle_count;
uint64_t psx_next_service_cycle = UINT64_MAX;
uint64_t psx_attention_cycle; /* 0: every block end checks */
int32_t g_psx_charge_plain; /* 0: every block charge takes the full path */
uint64_t psx_run_on_cycle; /* 0: no block end runs on */
uint64_t psx_plain_charge_cycle; /* 0: every block charge takes the full path */
uint8_t g_psx_store_map[PSX_STORE_MAP_PAGES]; /* no page plain: stores take the slots */
uint8_t g_psx_store_map_closed[PSX_STORE_MAP_PAGES];
uint64_t g_guest_store_count;
int32_t psx_in_device_service;
int32_t g_event_step_conservative;
uint8_t *g_psx_ram;
uint32_t g_psx_ram_mask = 0x1FFFFFu;
int32_t g_ls_mode;
int32_t g_ls_replay_active;
int32_t g_ds_recording;
int32_t g_ram_read_watch_active;
int32_t g_dma_exec_depth;
int32_t g_psx_direct_call_depth;
uint64_t g_psx_direct_call_epoch = 1;

static uint8_t ram[0x200000];
static CPUState state;
static char events[4096];
static size_t events_len;

/* Appends one ';'-separated event to the run's record. */
static void note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (events_len)
        events[events_len++] = ';';
    events_len += (size_t)vsnprintf(events + events_len, sizeof events - events_len, format, args);
    va_end(args);
}

static uint32_t ram_at(uint32_t address) { return address & 0x1FFFFFu; }
static uint32_t read8(uint32_t a) { return ram[ram_at(a)]; }
static uint32_t read16(uint32_t a) { return read8(a) | read8(a + 1) << 8; }
static uint32_t read32(uint32_t a) { return read16(a) | read16(a + 2) << 16; }
static void put8(uint32_t a, uint32_t v) { ram[ram_at(a)] = (uint8_t)v; }
static void put32(uint32_t a, uint32_t v) { for (int k = 0; k < 4; ++k) put8(a + (uint32_t)k, v >> 8 * k); }
static void write8(uint32_t a, uint32_t v) { note("w8 %08X %08X", a, v); put8(a, v); }
static void write16(uint32_t a, uint32_t v) { note("w16 %08X %08X", a, v); put8(a, v); put8(a + 1, v >> 8); }
/* A word stored through the slot at BAIL_WORD starts a bail, one at
 * ESCAPE_WORD makes an escape pending, as the runtime's calls out may. */
#define BAIL_WORD 0x80100BA0u
#define ESCAPE_WORD 0x80100E50u
static void unwind_on_store(uint32_t a)
{
    if (a == BAIL_WORD)
        g_psx_call_bail = 1;
    if (a == ESCAPE_WORD)
        g_rfe_escape_pending = 1;
}
static void write32(uint32_t a, uint32_t v) { note("w32 %08X %08X", a, v); put32(a, v); unwind_on_store(a); }

/* Stand-ins for the runtime: they record the events the tests look at. */
void psx_cyc_batch_flush(void) {}
/* The bus's own store slots: the stores the inline path left them, with the
 * count of stores and the clock as the runtime sees them. A store through
 * them makes the bus start watching watched_by_bus (an address; 0: none). */
static uint32_t watched_by_bus;
static int direct_calls; /* non-zero: direct calls are made, as the runtime allows them */
static uint32_t text_page; /* non-zero: a store to this page changes the text the run runs */
static void bus_store(int bits, uint32_t a, uint32_t v)
{
    if (watched_by_bus)
        g_psx_store_map[watched_by_bus >> 12] = 0;
    if (text_page && (a & ~0xFFFu) == text_page) {
        /* The runtime withdraws its approvals of the changed text. */
        note("text %08X", a);
        direct_calls = 0;
        ++g_psx_direct_call_epoch;
    }
    note("bus%d %08X %08X n=%llu c=%llu pc=%08X", bits, a, v, (unsigned long long)g_guest_store_count,
         (unsigned long long)psx_cycle_count, g_debug_last_store_pc);
    for (int k = 0; k < bits / 8; ++k)
        put8(a + (uint32_t)k, v >> 8 * k);
    ++g_guest_store_count;
}
void psx_write_word(uint32_t a, uint32_t v) { bus_store(32, a, v); }
void psx_write_half(uint32_t a, uint32_t v) { bus_store(16, a, v); }
void psx_write_byte(uint32_t a, uint32_t v) { bus_store(8, a, v); }
void psx_native_span_charge(uint32_t cycles) { psx_block_charge_full_inline(cycles); }
void psx_fast_ram_reopen(const CPUState *cpu, PsxFastRam *into)
{
    const uint64_t taken = g_psx_fast_ram.taken + 1;
    g_psx_fast_ram = psx_fast_ram_open(cpu);
    g_psx_fast_ram.taken = taken;
    *into = g_psx_fast_ram;
}
/* Device service sees the clock and, as every runtime call must, the
 * registers; with k0 = 0x5705 it adds to k1 the count of stores it sees. */
void psx_devices_service_to_now(void)
{
    note("service %llu v0=%X", (unsigned long long)psx_cycle_count, state.gpr[2]);
    if (state.gpr[26] == 0x5705u)
        state.gpr[27] += (uint32_t)g_guest_store_count;
}
void psx_advance_cycles_slow(uint32_t cycles) { psx_cycle_count += cycles; }
/* With k0 = 0x5AFE the check answers in k1 with v0 as the routine left it;
 * with k0 = 0x5705 it adds to k1 the count of stores it sees. */
void psx_check_interrupts_at(CPUState *cpu, uint32_t pc)
{
    note("irq %08X", pc);
    if (cpu->gpr[26] == 0x5AFEu)
        cpu->gpr[27] = cpu->gpr[2];
    if (cpu->gpr[26] == 0x5705u)
        cpu->gpr[27] += (uint32_t)g_guest_store_count;
}
int psx_slice_block_impl(CPUState *cpu, uint32_t pc, uint32_t n, int force)
{
    (void)cpu; (void)pc; (void)n; (void)force;
    return 0;
}
uint32_t psx_native_span_word(CPUState *cpu, uint32_t a) { (void)cpu; return read32(a); }
uint32_t psx_native_span_half(CPUState *cpu, uint32_t a) { (void)cpu; return read16(a); }
uint32_t psx_native_span_byte(CPUState *cpu, uint32_t a) { (void)cpu; return read8(a); }
uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t a, uint32_t t, uint32_t m)
{
    (void)cpu; (void)t; (void)m;
    return read32(a);
}
uint32_t psx_lwl(CPUState *cpu, uint32_t a, uint32_t old, uint32_t rt, uint32_t m)
{
    (void)cpu; (void)rt; (void)m;
    note("lwl %08X", a);
    return old;
}
uint32_t psx_lwr(CPUState *cpu, uint32_t a, uint32_t old, uint32_t rt, uint32_t m)
{
    (void)cpu; (void)rt; (void)m;
    note("lwr %08X", a);
    return old;
}
void psx_swl(CPUState *cpu, uint32_t a, uint32_t v) { (void)cpu; note("swl %08X %08X", a, v); }
void psx_swr(CPUState *cpu, uint32_t a, uint32_t v) { (void)cpu; note("swr %08X %08X", a, v); }
uint64_t psx_muldiv_set(CPUState *cpu, uint32_t latency) { (void)cpu; note("muldiv %u", latency); return 0; }
uint32_t psx_mult_latency_s(int32_t operand) { (void)operand; return 6; }
uint32_t psx_mult_latency_u(uint32_t operand) { (void)operand; return 6; }
const uint8_t PSX_MULT_TAB24[32] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
void psx_muldiv_stall(CPUState *cpu) { (void)cpu; note("stall"); }
void psx_gte_stall(CPUState *cpu) { (void)cpu; }
void psx_gte_read(CPUState *cpu, uint32_t reg) { (void)cpu; (void)reg; }
void gte_execute(CPUState *cpu, uint32_t command) { (void)cpu; note("gte %08X", command); }
uint32_t gte_read_data(CPUState *cpu, uint32_t reg) { return cpu->gte_data[reg]; }
uint32_t gte_read_ctrl(CPUState *cpu, uint32_t reg) { return cpu->gte_ctrl[reg]; }
void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value) { cpu->gte_data[reg] = value; }
void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value) { cpu->gte_ctrl[reg] = value; }
void gte_precision_store_word(uint32_t address, uint32_t reg) { (void)address; (void)reg; }
int psx_syscall(CPUState *cpu, uint32_t code) { note("syscall %X %08X", code, cpu->pc); return 0; }
void psx_break(CPUState *cpu, uint32_t code, uint32_t pc) { (void)cpu; note("break %X %08X", code, pc); }
void psx_arith_overflow(CPUState *cpu) { note("overflow %08X", cpu->pc); }
void psx_unaligned_access(CPUState *cpu, uint32_t a, uint32_t pc) { (void)cpu; note("unaligned %08X %08X", a, pc); }
void psx_cop_unusable(CPUState *cpu, uint32_t unit, uint32_t pc, uint32_t slot)
{
    note("unusable %u %08X %u", unit, pc, slot);
    cpu->pc = 0x80000080u;
}
void psx_unknown_dispatch(CPUState *cpu, uint32_t a, uint32_t key) { (void)cpu; (void)key; note("unknown %08X", a); }
/* The routines run as a handler would: an RFE leaves it, its escape pending. */
void psx_rfe_mark_escape(void) { note("rfe"); g_rfe_escape_pending = 1; }
void psx_restore_state_escape(void) {}
int psx_game_text_native_ok(uint32_t address) { (void)address; return 1; }
int32_t g_psx_call_bail;
uint32_t g_rfe_escape_pending;
int32_t g_psx_mod_guest_functions;
int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t phys);
int (*g_psx_func_override_hook)(CPUState *cpu, uint32_t phys);
PsxFastRam g_psx_fast_ram;
/* Asked once per call site and run: the approval holds for the run. */
int psx_direct_call_approve(uint32_t target, uint64_t *approved)
{
    note("direct %08X", target);
    if (direct_calls)
        *approved = g_psx_direct_call_epoch;
    return direct_calls;
}
/* The dispatcher after every function it runs, as the runtime's outermost
 * one: a pending escape taken, a bail unwound, each noted with the pc. */
static void dispatch_step_end(void)
{
    if (g_rfe_escape_pending)
        note("escape %08X", state.pc);
    if (g_psx_call_bail)
        note("unwound %08X", state.pc);
    g_rfe_escape_pending = 0;
    g_psx_call_bail = 0;
}

static void reset(void)
{
    memset(&state, 0, sizeof state);
    memset(ram, 0, sizeof ram);
    state.read8 = read8;
    state.read16 = read16;
    state.read32 = read32;
    state.write8 = write8;
    state.write16 = write16;
    state.write32 = write32;
    state.load_delay[PSX_LD_PENDING] = PSX_LD_DUMMY_REG;
    g_psx_ram = ram;
    memset(g_psx_store_map, 0, sizeof g_psx_store_map);
    g_guest_store_count = 0;
    g_debug_last_store_pc = 0;
    watched_by_bus = 0;
    direct_calls = 0;
    text_page = 0;
    ++g_psx_direct_call_epoch;
    g_psx_direct_call_depth = 0;
    g_psx_call_bail = 0;
    g_rfe_escape_pending = 0;
    g_psx_charge_plain = 0;
    psx_attention_cycle = psx_run_on_cycle = psx_plain_charge_cycle = 0;
    psx_next_service_cycle = UINT64_MAX;
    psx_cycle_count = 0;
    g_psx_cyc_bb_defer = 0;
    events_len = 0;
    events[0] = 0;
}

static void report(const char *name)
{
    printf("%s", name);
    for (int k = 0; k < 32; ++k)
        printf(" r%d=%08X", k, state.gpr[k]);
    printf(" hi=%08X lo=%08X pc=%08X sr=%08X cause=%08X cycles=%llu defer=%d depth=%d stores=%llu store_pc=%08X"
           " events=%s\n",
           state.hi, state.lo, state.pc, state.cop0[PSX_COP0_SR], state.cop0[PSX_COP0_CAUSE],
           (unsigned long long)psx_cycle_count, (int)g_psx_cyc_bb_defer, (int)g_psx_direct_call_depth,
           (unsigned long long)g_guest_store_count, g_debug_last_store_pc, events);
}
"""


class PollFlavor(emit.Flavor):
    """The state in the context, polling loops made at once (as in the BIOS
    unit)."""

    register_locals = False
    walking_loops = False
    poll_loops = True


# The BIOS's pad byte wait: lui a0,0xBF80 / addiu v1,zero,4096 / poll:
# lhu v0,0x1044(a0) / nop / andi v0,2 / beq v0,zero,count / addiu v1,-1
# (slot) / jr ra / nop / count: bne v1,zero,poll / addiu v0,zero,-1 (slot) /
# jr ra / nop.
POLL_HEAD = BASE + 8
POLL_COUNT = BASE + 0x24


def poll_words(head=None, count=None):
    """The pad byte wait with its poll block's body (between the load and
    the branch) or its count block's slot replaced."""
    head = head if head is not None else [NOP, i_type(0x0C, V0, V0, 2)]
    load = [i_type(0x25, A0, V0, 0x1044)]
    words = [i_type(0x0F, ZERO, A0, 0xBF80), i_type(0x09, ZERO, V1, 4096)] + load + head
    at = BASE + 4 * len(words)
    words += [branch(0x04, V0, ZERO, at, POLL_COUNT), i_type(0x09, V1, V1, -1), JR_RA, NOP]
    words += [NOP] * ((POLL_COUNT - B) // 4 - len(words))
    words += [branch(0x05, V1, ZERO, POLL_COUNT, POLL_HEAD),
              count if count is not None else i_type(0x09, ZERO, V0, -1), JR_RA, NOP]
    return words


class PollLoopTest(unittest.TestCase):
    """Which loops poll one device register, and what their back edge asks
    the runtime for."""

    @staticmethod
    def poll_calls(words):
        lines = raw_routine_lines(words, flavor=PollFlavor())
        return [line for line in lines if "psx_poll_passes" in line or line.endswith("+= n * 0xFFFFFFFFu;") or
                line.endswith("+= n * 0x00000001u;") or "& 0xFFFFu;" in line]

    def test_loops_that_poll_one_register(self):
        cases = [
            ("the pad byte wait: a counter stepped in the poll's slot, tested after its step", poll_words(),
             ["poll_00000008 = cpu->gpr[2] & 0xFFFFu;".replace("00000008", f"{POLL_HEAD:08X}"),
              f"const uint32_t n = psx_poll_passes_inline(cpu, cpu->gpr[4] + 0x1044u, poll_{POLL_HEAD:08X}, 9u, 2u, "
              "cpu->gpr[3] + 0xFFFFFFFFu);", "cpu->gpr[3] += n * 0xFFFFFFFFu;"]),
            ("the ACK wait: the poll falls through to a block that counts up and tests before its step",
             [i_type(0x25, A0, V1, 0x1044), i_type(0x0C, V1, V1, 0x80),
              branch(0x05, V1, ZERO, BASE + 8, BASE + 0x20), NOP,
              branch(0x05, V0, ZERO, BASE + 0x10, BASE), i_type(0x09, V0, V0, 1), JR_RA, NOP,
              JR_RA, NOP],
             [f"poll_{BASE:08X} = cpu->gpr[3] & 0xFFFFu;",
              f"const uint32_t n = psx_poll_passes_inline(cpu, cpu->gpr[4] + 0x1044u, poll_{BASE:08X}, 8u, 2u, "
              "0u - (cpu->gpr[2]));", "cpu->gpr[2] += n * 0x00000001u;"]),
            ("one block polling without a counter",
             [i_type(0x25, A0, V0, 0x1044), i_type(0x0C, V0, V0, 2), branch(0x04, V0, ZERO, BASE + 8, BASE), NOP,
              JR_RA, NOP],
             [f"poll_{BASE:08X} = cpu->gpr[2] & 0xFFFFu;",
              f"const uint32_t n = psx_poll_passes_inline(cpu, cpu->gpr[4] + 0x1044u, poll_{BASE:08X}, 6u, 1u, "
              "0xFFFFFFFFu);"]),
            ("a sign-extending load, a value made by shifts, a counter tested in its own block",
             [i_type(0x21, A0, V0, 0x1044), r_type(0x00, rt=V0, rd=T0, sa=4), i_type(0x09, V1, V1, -1),
              branch(0x05, V1, ZERO, BASE + 0xC, BASE), i_type(0x0C, T0, T1, 1), JR_RA, NOP],
             [f"poll_{BASE:08X} = cpu->gpr[2] & 0xFFFFu;",
              f"const uint32_t n = psx_poll_passes_inline(cpu, cpu->gpr[4] + 0x1044u, poll_{BASE:08X}, 7u, 1u, "
              "cpu->gpr[3] + 0xFFFFFFFFu);", "cpu->gpr[3] += n * 0xFFFFFFFFu;"]),
        ]
        for text, words, want in cases:
            with self.subTest(text):
                self.assertEqual(self.poll_calls(words), want)

    def test_loops_that_are_not_made_at_once(self):
        cases = [
            ("a store in the poll, of the value it read to a fixed address",
             poll_words(head=[i_type(0x29, ZERO, V0, 0x100), i_type(0x0C, V0, V0, 2)])),
            ("a second register read", poll_words(head=[i_type(0x25, A0, T0, 0x1040), i_type(0x0C, V0, V0, 2)])),
            ("the value mixed with a register the pass does not make",
             poll_words(head=[r_type(0x24, rs=V0, rt=A1, rd=V0), NOP])),
            ("the counter read by the pass", poll_words(count=r_type(0x21, rs=V1, rt=ZERO, rd=V0))),
            ("the counter stepped twice", poll_words(count=i_type(0x09, V1, V1, -1))),
            ("the counter set after its test", poll_words(count=i_type(0x09, ZERO, V1, 7))),
            ("a counter step of two", poll_words(head=[NOP, i_type(0x0C, V0, V0, 2)])[:5] +
             [branch(0x04, V0, ZERO, BASE + 0x14, POLL_COUNT), i_type(0x09, V1, V1, -2)] + poll_words()[7:]),
            ("the register's base moved by the pass", poll_words(count=i_type(0x09, A0, A0, 2))),
            ("an addition that can trap", poll_words(head=[NOP, i_type(0x08, V0, V0, 2)])),
            ("a byte load", [i_type(0x0F, ZERO, A0, 0xBF80), i_type(0x09, ZERO, V1, 4096),
                             i_type(0x24, A0, V0, 0x1044)] + poll_words()[3:]),
            ("a linking branch back", [i_type(0x25, A0, V0, 0x1044), i_type(0x0C, V0, V0, 2),
                                       regimm(0x10, V0, BASE + 8, BASE), NOP, JR_RA, NOP]),
            ("a multiply in the poll", poll_words(head=[r_type(0x18, rs=V0, rt=V0), i_type(0x0C, V0, V0, 2)])),
            ("the count block also entered by running on from the poll's way out",
             [i_type(0x25, A0, V0, 0x1044), i_type(0x0C, V0, V0, 2), branch(0x05, V0, ZERO, BASE + 8, BASE + 0x14),
              NOP, i_type(0x09, T0, T0, 1), i_type(0x09, V1, V1, -1), branch(0x05, V1, ZERO, BASE + 0x18, BASE),
              NOP, JR_RA, NOP]),
            ("the count block also reached by a branch from the poll's way out",
             poll_words()[:7] + [branch(0x04, ZERO, ZERO, BASE + 0x1C, POLL_COUNT)] + poll_words()[8:]),
        ]
        for text, words in cases:
            with self.subTest(text):
                self.assertEqual(self.poll_calls(words), [])


class RunFlavor(emit.Flavor):
    """The game units' rules with one function name per run case."""

    def __init__(self, prefix):
        super().__init__()
        self.prefix = prefix

    def func_name(self, address):
        return f"{self.prefix}_{address:08X}"

    def part_name(self, routine_start, first):
        return f"{self.prefix}_{routine_start:08X}_part_{first:08X}"


REG_INDEX = {name: n for n, name in enumerate(mips.REG_NAMES)}


class Run:
    """One routine at BASE run from its entry: the registers, memory words
    and COP0 registers it starts with, and what it must end with. `expect`
    names registers, hi, lo, pc, sr, cause, cycles, stores (the count of
    stores), store_pc (the pc the last store noted) and events (the list of
    memory writes with the stores' pc, muldiv latencies,
    interrupt checks... in order). With `plain` pages the store slots hold
    the bus's own functions and the store map calls those pages plain. With
    a `service` cycle, charges are plain, the device deadline is there, the
    attention deadline far (or at `attention`) and block ends may run on
    below the first of the two. With
    `direct` the runtime allows direct calls; a store through the bus's
    slots makes it watch the page of `watch`. Without `walking` loops run
    every pass with its checks. With `parts` the routine is split into parts
    of that many instructions, and a dispatcher loop resumes the part of
    every block it leaves for. With `compact` the routine is compiled in the
    game units' compact form. Without `inline` no call runs its callee
    inline. With `dispatch` a dispatcher loop runs the routine on from
    every block it leaves for (as with `parts`). With `overwrite` a store
    through the bus to the routines' page changes their text: the runtime
    approves no direct call from then on."""

    def __init__(self, words, regs=None, mem=None, cop0=None, plain=(), service=None, direct=False, watch=0,
                 walking=True, parts=None, compact=False, inline=True, dispatch=False, overwrite=False,
                 attention=None, **expect):
        self.words = words
        self.dispatch = dispatch or parts is not None
        self.overwrite = overwrite
        self.attention = attention
        self.compact = compact
        self.inline = inline
        self.walking = walking
        self.parts = parts
        self.regs = regs or {}
        self.mem = mem or {}
        self.cop0 = cop0 or {}
        self.plain = plain
        self.service = service
        self.direct = direct
        self.watch = watch
        self.expect = expect


def ret(offset):
    """The return address a link at BASE + offset writes."""
    return BASE + offset + 8


B = BASE

# ALU results and immediates. a0 = 0x80000001, a1 = 33, a2 = -1.
ALU_REGS = {"a0": 0x80000001, "a1": 33, "a2": 0xFFFFFFFF}
ALU_CASES = [
    ("sra t0,a0,4", r_type(0x03, rt=A0, rd=T0, sa=4), "t0", 0xF8000000),
    ("srl t1,a0,4", r_type(0x02, rt=A0, rd=T1, sa=4), "t1", 0x08000000),
    ("sll t2,a0,31", r_type(0x00, rt=A0, rd=T2, sa=31), "t2", 0x80000000),
    ("srav t3,a0,a1 (33 & 31)", r_type(0x07, rs=A1, rt=A0, rd=T3), "t3", 0xC0000000),
    ("srlv t4,a0,a1", r_type(0x06, rs=A1, rt=A0, rd=T4), "t4", 0x40000000),
    ("sllv t5,a0,a1", r_type(0x04, rs=A1, rt=A0, rd=T5), "t5", 0x00000002),
    ("slt t6,a0,zero", r_type(0x2A, rs=A0, rt=ZERO, rd=T6), "t6", 1),
    ("sltu t7,a0,a1", r_type(0x2B, rs=A0, rt=A1, rd=T7), "t7", 0),
    ("slti s0,a0,-1", i_type(0x0A, A0, S0, -1), "s0", 1),
    ("sltiu s1,a0,-1 (below 0xFFFFFFFF)", i_type(0x0B, A0, S1, -1), "s1", 1),
    ("andi s2,a2,0x8000 (zero-extended)", i_type(0x0C, A2, S2, 0x8000), "s2", 0x00008000),
    ("ori s3,zero,0x8000", i_type(0x0D, ZERO, S3, 0x8000), "s3", 0x00008000),
    ("xori s4,a2,0xFFFF", i_type(0x0E, A2, S4, 0xFFFF), "s4", 0xFFFF0000),
    ("addiu s5,a1,-32768", i_type(0x09, A1, S5, -0x8000), "s5", 0xFFFF8021),
    ("addiu s6,zero,-1", i_type(0x09, ZERO, S6, -1), "s6", 0xFFFFFFFF),
    ("lui s7,0x8001", i_type(0x0F, ZERO, S7, 0x8001), "s7", 0x80010000),
    ("nor t8,a0,zero", r_type(0x27, rs=A0, rt=ZERO, rd=T8), "t8", 0x7FFFFFFE),
    ("subu t9,zero,a1", r_type(0x23, rs=ZERO, rt=A1, rd=T9), "t9", 0xFFFFFFDF),
    ("add v0,a0,a0 wraps (no trap in game code)", r_type(0x20, rs=A0, rt=A0, rd=V0), "v0", 0x00000002),
    ("sub v1,a0,a1 wraps", r_type(0x22, rs=A0, rt=A1, rd=V1), "v1", 0x7FFFFFE0),
    ("addi k0,a0,-2 wraps", i_type(0x08, A0, K0, -2), "k0", 0x7FFFFFFF),
    ("xor k1,a0,a1", r_type(0x26, rs=A0, rt=A1, rd=K1), "k1", 0x80000020),
    ("and gp,a0,a2", r_type(0x24, rs=A0, rt=A2, rd=GP), "gp", 0x80000001),
    ("or fp,zero,a1", r_type(0x25, rs=ZERO, rt=A1, rd=FP), "fp", 33),
    ("slti a3,a1,-32768", i_type(0x0A, A1, A3, -0x8000), "a3", 0),
    ("slt at,a1,a1 (no register is below itself)", r_type(0x2A, rs=A1, rt=A1, rd=AT), "at", 0),
]
# Writes to r0 of every kind; r0 must still read 0 at the end.
R0_WRITES = [i_type(0x09, ZERO, ZERO, 5), i_type(0x0F, ZERO, ZERO, 1), r_type(0x00, rt=A0, rd=ZERO, sa=1),
             r_type(0x21, rs=A0, rt=A1, rd=ZERO), i_type(0x23, ZERO, ZERO, 0x100), r_type(0x12, rd=ZERO)]

LOAD_STORE = Run(
    [i_type(0x20, A0, T0, 0), i_type(0x24, A0, T1, 0), i_type(0x21, A0, T2, 2), i_type(0x25, A0, T3, 2),
     i_type(0x23, A0, T4, 0), i_type(0x23, A1, T5, -4), i_type(0x28, A0, A2, 8), i_type(0x29, A0, A2, 12),
     i_type(0x2B, A0, A2, 16), i_type(0x2B, A1, ZERO, 20), JR_RA, NOP],
    regs={"a0": DATA, "a1": DATA + 4, "a2": 0x12345678, "ra": FAR},
    mem={DATA: 0x80017F80},
    t0=0xFFFFFF80, t1=0x80, t2=0xFFFF8001, t3=0x8001, t4=0x80017F80, t5=0x80017F80,
    # A byte or halfword store hands its slot the whole register, as the CPU
    # drives it on the bus.
    events=[f"w8 {DATA + 8:08X} 12345678", f"w16 {DATA + 12:08X} 12345678",
            f"w32 {DATA + 16:08X} 12345678", f"w32 {DATA + 24:08X} 00000000", f"irq {FAR:08X}"])


def muldiv(funct, a, b, lo, hi, latency):
    return Run([r_type(funct, rs=A0, rt=A1), r_type(0x12, rd=V0), r_type(0x10, rd=V1), JR_RA, NOP],
               regs={"a0": a & 0xFFFFFFFF, "a1": b & 0xFFFFFFFF, "ra": FAR},
               v0=lo & 0xFFFFFFFF, v1=hi & 0xFFFFFFFF, lo=lo & 0xFFFFFFFF, hi=hi & 0xFFFFFFFF,
               events=[f"muldiv {latency}", "stall", "stall", f"irq {FAR:08X}"])


def muldiv_timed(funct, service, cycles, events):
    """A multiply or divide read at once (every multiply takes 6 cycles
    here) while charges are plain below the device deadline at service."""
    return Run([r_type(funct, rs=A0, rt=A1), r_type(0x12, rd=V0), r_type(0x10, rd=V1), JR_RA, NOP],
               regs={"a0": 7, "a1": 3, "ra": FAR}, service=service, v0=21 if funct == 0x18 else 2,
               cycles=cycles, events=events)


# The block costs 5; the read waits for the unit on the routine's own clock
# unless the wait would reach the device deadline, when the runtime stalls.
MULDIV_TIMING_CASES = {
    "a product read at once waits for it": muldiv_timed(0x18, 1000, 5 + 6, []),
    "a product ready just below the device deadline": muldiv_timed(0x18, 5 + 6 + 1, 5 + 6, []),
    "a product ready at the device deadline stalls through the runtime": muldiv_timed(
        0x18, 5 + 6, 5, ["stall", "stall"]),
    "a quotient read at once waits for it": muldiv_timed(0x1B, 1000, 5 + 37, []),
}

MULDIV_CASES = {
    "div 7/2": muldiv(0x1A, 7, 2, 3, 1, 37),
    "div -7/2 rounds toward zero": muldiv(0x1A, -7, 2, -3, -1, 37),
    "div 7/-2": muldiv(0x1A, 7, -2, -3, 1, 37),
    "div 5/0": muldiv(0x1A, 5, 0, 0xFFFFFFFF, 5, 37),
    "div -5/0": muldiv(0x1A, -5, 0, 1, -5, 37),
    "div 0/0": muldiv(0x1A, 0, 0, 0xFFFFFFFF, 0, 37),
    "div INT_MIN/-1": muldiv(0x1A, -0x80000000, -1, 0x80000000, 0, 37),
    "divu 0xFFFFFFFF/2": muldiv(0x1B, 0xFFFFFFFF, 2, 0x7FFFFFFF, 1, 37),
    "divu 7/0": muldiv(0x1B, 7, 0, 0xFFFFFFFF, 7, 37),
    "divu INT_MIN/-1 is unsigned": muldiv(0x1B, 0x80000000, 0xFFFFFFFF, 0, 0x80000000, 37),
    "mult -2*3": muldiv(0x18, -2, 3, -6, -1, 6),
    "mult INT_MIN*INT_MIN": muldiv(0x18, -0x80000000, -0x80000000, 0, 0x40000000, 6),
    "multu 0xFFFFFFFF*2": muldiv(0x19, 0xFFFFFFFF, 2, 0xFFFFFFFE, 1, 6),
    "multu 0xFFFFFFFF*0xFFFFFFFF": muldiv(0x19, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFE, 6),
}

# beq a0,a1 -> +0x14 with a0 += 1 in the delay slot; v0 = 1 falling through, 2 taken.
BEQ_SLOT = [branch(0x04, A0, A1, B, B + 0x14), i_type(0x09, A0, A0, 1), i_type(0x09, ZERO, V0, 1), JR_RA, NOP,
            i_type(0x09, ZERO, V0, 2), JR_RA, NOP]
# bltzal ra -> +0x14; the slot copies ra to v0; v1 = 1 falling through.
BLTZAL_RA = [regimm(0x10, RA, B, B + 0x14), r_type(0x21, rs=RA, rt=ZERO, rd=V0), i_type(0x09, ZERO, V1, 1),
             JR_RA, NOP, i_type(0x09, ZERO, V1, 2), JR_RA, NOP]

DELAY_SLOT_CASES = {
    "a taken branch compares before its slot runs": Run(
        BEQ_SLOT, regs={"a0": 5, "a1": 5, "ra": FAR}, a0=6, v0=2, pc=FAR),
    "a branch not taken compares before its slot runs": Run(
        BEQ_SLOT, regs={"a0": 5, "a1": 6, "ra": FAR}, a0=6, v0=1, pc=FAR),
    "BLTZAL tests ra before linking; the slot sees the link (not taken)": Run(
        BLTZAL_RA, regs={"ra": 0x10}, v0=ret(0), ra=ret(0), v1=1, pc=ret(0)),
    "BLTZAL taken leaves for its target after the slot": Run(
        BLTZAL_RA, regs={"ra": 0xFFFFFFF0}, v0=ret(0), ra=ret(0), v1=0, pc=B + 0x14,
        events=[f"irq {B + 0x14:08X}"]),
    "JR reads its register before the slot changes it": Run(
        [r_type(0x08, rs=T0), i_type(0x09, T0, T0, 8)], regs={"t0": FAR}, t0=FAR + 8, pc=FAR),
    "JALR with rd = rs jumps to the old value": Run(
        [r_type(0x09, rs=T0, rd=T0), r_type(0x21, rs=T0, rt=ZERO, rd=V0)], regs={"t0": FAR},
        t0=ret(0), v0=ret(0), pc=FAR),
    "JAL links before its slot, the slot's store precedes the interrupt check": Run(
        [j_type(0x03, FAR), i_type(0x2B, A0, RA, 0)], regs={"a0": DATA}, ra=ret(0), pc=FAR,
        events=[f"w32 {DATA:08X} {ret(0):08X}", f"irq {FAR:08X}"]),
    "J runs its slot once and goes on at the target": Run(
        [j_type(0x02, B + 0x10), i_type(0x09, V0, V0, 7), i_type(0x09, ZERO, V0, 100), NOP,
         i_type(0x09, V0, V1, 1), JR_RA, NOP], regs={"ra": FAR, "v0": 1}, v0=8, v1=9, pc=FAR),
}

# A loop: addiu a0,a0,-1 / bne a0,zero,loop / lw v0,0(a1) (slot) / jr ra / nop.
LOOP = [i_type(0x09, A0, A0, -1), branch(0x05, A0, ZERO, B + 4, B), i_type(0x23, A1, V0, 0), JR_RA, NOP]
CYCLE_CASES = {
    "three times round the loop": Run(LOOP, regs={"a0": 3, "a1": DATA, "ra": FAR}, cycles=3 * 5 + 2,
                                      defer=0, events=[f"irq {B:08X}", f"irq {B:08X}", f"irq {B + 0xC:08X}",
                                                       f"irq {FAR:08X}"]),
    "once round the loop": Run(LOOP, regs={"a0": 1, "a1": DATA, "ra": FAR}, cycles=5 + 2, defer=0),
    "a loop runs on below the device deadline and is charged in full from it": Run(
        LOOP, regs={"a0": 5, "a1": DATA, "ra": FAR}, service=15, cycles=5 * 5 + 2,
        events=["service 15 v0=0", "service 20 v0=0", "service 25 v0=0", "service 27 v0=0"]),
    "a full charge sees the registers written before the jump into a block that loops": Run(
        [i_type(0x09, ZERO, V0, 7), branch(0x05, A0, ZERO, B + 4, B + 0x14), NOP, JR_RA, NOP,
         i_type(0x09, A0, A0, -1), branch(0x05, A0, ZERO, B + 0x18, B + 0x14), NOP, JR_RA, NOP],
        regs={"a0": 1, "ra": FAR}, service=4, v0=7, cycles=3 + 3 + 2,
        events=["service 6 v0=7", "service 8 v0=7"]),
    "SYSCALL runs with pc at itself and carries on": Run(
        [i_type(0x09, ZERO, A0, 1), syscall(0x20), i_type(0x09, ZERO, V0, 3), JR_RA, NOP],
        regs={"ra": FAR}, v0=3, pc=FAR, cycles=5,
        events=[f"syscall 20 {B + 4:08X}", f"irq {FAR:08X}"]),
    "BREAK reports and leaves": Run(
        [break_(7), i_type(0x09, ZERO, V0, 3), JR_RA, NOP], v0=0, cycles=1, defer=0,
        events=[f"break 7 {B:08X}"]),
}

COP0_CASES = {
    "MTC0 and MFC0": Run([mtc0(A0, 14), mfc0(V0, 12), mfc0(V1, 14), JR_RA, NOP],
                         regs={"a0": 0x80012345}, cop0={12: 0x40000401}, v0=0x40000401, v1=0x80012345),
}
# Every coprocessor instruction asks SR first: without its coprocessor's
# CU bit (coprocessor 0: in user mode without CU0) the coprocessor-unusable
# exception (the stub notes it and sets pc to the vector) and the routine
# leaves before the instruction; in a delay slot the exception names the
# transfer.
VECTOR = 0x80000080
COP_USABLE_CASES = {
    "MFC2 without CU2 leaves for the vector": Run(
        [i_type(0x09, ZERO, V1, 3), mfc2(V0, 0), i_type(0x09, ZERO, V1, 4), JR_RA, NOP], regs={"v0": 9},
        cop0={12: 0x10000401}, v0=9, v1=3, pc=VECTOR, events=[f"unusable 2 {B + 4:08X} 0"]),
    "SWC2 without CU2 stores nothing": Run(
        [i_type(0x3A, A0, 0, 0), JR_RA, NOP], regs={"a0": DATA}, cop0={12: 0}, pc=VECTOR,
        events=[f"unusable 2 {B:08X} 0"]),
    "LWC2 without CU2": Run(
        [i_type(0x32, A0, 0, 0), JR_RA, NOP], regs={"a0": DATA}, cop0={12: 0xA0000000}, pc=VECTOR,
        events=[f"unusable 2 {B:08X} 0"]),
    "a GTE command without CU2": Run(
        [gte_command(0x0000006), JR_RA, NOP], cop0={12: 0}, pc=VECTOR, events=[f"unusable 2 {B:08X} 0"]),
    "MFC2 in a delay slot names the branch": Run(
        [branch(0x04, ZERO, ZERO, B + 0x10, B), mfc2(V0, 0), NOP, NOP, JR_RA, NOP], regs={"v0": 9},
        cop0={12: 0}, v0=9, pc=VECTOR, events=[f"unusable 2 {B + 4:08X} 1"]),
    "MTC2 in the delay slot of a return": Run(
        [JR_RA, mtc2(A0, 0)], regs={"ra": FAR}, cop0={12: 0}, pc=VECTOR, events=[f"unusable 2 {B + 4:08X} 1"]),
    "MFC2 with CU2 moves": Run(
        [mtc2(A0, 0), NOP, mfc2(V0, 0), NOP, JR_RA, NOP], regs={"a0": 0x00120034, "ra": FAR},
        cop0={12: 0x40000000}, v0=0x00120034, pc=FAR),
    "MFC0 in user mode without CU0": Run(
        [mfc0(V0, 12), JR_RA, NOP], regs={"v0": 9}, cop0={12: 0x2}, v0=9, pc=VECTOR,
        events=[f"unusable 0 {B:08X} 0"]),
    "RFE in user mode without CU0": Run(
        [RFE, JR_RA, NOP], cop0={12: 0x40000002}, sr=0x40000002, pc=VECTOR, events=[f"unusable 0 {B:08X} 0"]),
    "MFC0 in user mode with CU0": Run(
        [mfc0(V0, 12), JR_RA, NOP], regs={"ra": FAR}, cop0={12: 0x10000002}, v0=0x10000002, pc=FAR),
    "MTC0 in kernel mode without CU0": Run(
        [mtc0(A0, 14), mfc0(V0, 14), JR_RA, NOP], regs={"a0": 0x1234, "ra": FAR}, cop0={12: 0}, v0=0x1234,
        pc=FAR),
}

# RFE pops the KU/IE stack: bits 3..0 take bits 5..2, bits 5..4 stay as
# they were, the rest of SR is untouched.
RFE_CASES = {
    f"RFE with SR {sr:08X}": Run([RFE, JR_RA, NOP], cop0={12: sr}, sr=after)
    for sr, after in ((0x00000030, 0x0000003C), (0x40000F34, 0x40000F3D), (0x0000000C, 0x00000003),
                      (0x0000002D, 0x0000002B))
}
# Only the two software interrupt bits of CAUSE can be written; the pending
# hardware interrupt, the exception code and BD stay.
CAUSE_CASES = {
    "MTC0 of all ones to CAUSE": Run([mtc0(A0, 13), JR_RA, NOP], regs={"a0": 0xFFFFFFFF},
                                     cop0={13: 0x80000424}, cause=0x80000724),
    "MTC0 of zero to CAUSE": Run([mtc0(ZERO, 13), JR_RA, NOP], cop0={13: 0x80000724}, cause=0x80000424),
}


# Loops whose accesses walk through RAM: fill a0..a1 with a2, a2 + 1, ...,
# then read back the first word, the first of the next page and the last.
FILL = [i_type(0x2B, A0, A2, 0), i_type(0x09, A0, A0, 4), branch(0x05, A0, A1, B + 8, B), i_type(0x09, A2, A2, 1),
        i_type(0x23, T0, V0, 0), i_type(0x23, T0, V1, 0x10), i_type(0x23, T0, T1, 0x1C), JR_RA, NOP]
FILL_REGS = {"a0": DATA + 0xFF0, "a1": DATA + 0x1010, "a2": 0x100, "t0": DATA + 0xFF0, "ra": FAR}
# Bytes copied downwards into halfwords: lbu t1,0(a0) / addiu a0,-1 / sh t1,0(a1) / bne a0,a2 / slot
# addiu a1,-2; then the last half stored, the first, and the word of two halves at DATA + 0x3000.
COPY_DOWN = [i_type(0x24, A0, T1, 0), i_type(0x09, A0, A0, -1), i_type(0x29, A1, T1, 0),
             branch(0x05, A0, A2, B + 0xC, B), i_type(0x09, A1, A1, -2),
             i_type(0x25, A1, V0, 2), i_type(0x25, A1, V1, 0x10), i_type(0x23, A1, T2, 8), JR_RA, NOP]
# Words copied from the scratchpad, which loads may not read inline.
FROM_SCRATCH = [i_type(0x23, A0, T1, 0), i_type(0x09, A0, A0, 4), i_type(0x2B, A1, T1, 0),
                branch(0x05, A0, A2, B + 0xC, B), i_type(0x09, A1, A1, 4), JR_RA, NOP]
WALK_CASES = {
    "a fill runs on across plain pages": Run(
        FILL, regs=FILL_REGS, plain=[DATA, DATA + 0x1000], service=1000,
        v0=0x100, v1=0x104, t1=0x107, a2=0x108, stores=8, store_pc=B, cycles=8 * 4 + 11, events=[]),
    "a fill reaching a page the bus watches stores there through the bus": Run(
        FILL, regs=FILL_REGS, plain=[DATA], service=1000, v0=0x100, v1=0x104, t1=0x107, stores=8,
        events=[f"bus32 {DATA + 0x1000 + 4 * k:08X} {0x104 + k:08X} n={4 + k} c={20 + 4 * k} pc={B:08X}" for k in range(4)]),
    "a fill meets the device deadline at every pass from it": Run(
        FILL, regs=FILL_REGS, plain=[DATA, DATA + 0x1000], service=10, v0=0x100, t1=0x107, stores=8,
        cycles=8 * 4 + 11, events=[f"service {c} v0=0" for c in (12, 16, 20, 24, 28, 32, 43)]),
    "bytes copied downwards into halves across pages": Run(
        COPY_DOWN, regs={"a0": DATA + 0x1003, "a1": DATA + 0x3008, "a2": DATA + 0xFFB, "ra": FAR},
        mem={DATA + 0xFFC: 0x44332211, DATA + 0x1000: 0x88776655}, plain=[DATA + 0x2000, DATA + 0x3000],
        service=1000, t1=0x11, a1=DATA + 0x2FF8, v0=0x11, v1=0x88, t2=0x00550044, stores=8, cycles=8 * 7 + 11),
    "loads outside RAM keep their slot": Run(
        FROM_SCRATCH, regs={"a0": 0x1F800000, "a1": DATA, "a2": 0x1F800010, "ra": FAR},
        mem={0x1F800000 + 4 * k: 5 + k for k in range(4)}, plain=[DATA], service=1000, t1=8, stores=4),
}

# Walking loops without stores that read through a table: bytes from a0 up
# to a2 index the table at a1 (shifted left by `shift`), whose words are
# summed into v0 and xored into v1 (in the delay slot) - or the same passes
# counted by a3 up to a2 in the delay slot, a0 moving all the same.
def through_table(shift, counter=False):
    exit_ = ([branch(0x05, A3, A2, B + 0x18, B), i_type(0x09, A3, A3, 1)] if counter else
             [branch(0x05, A0, A2, B + 0x18, B), r_type(0x26, rs=V1, rt=T1, rd=V1)])
    return ([i_type(0x24, A0, T0, 0), i_type(0x09, A0, A0, 1), r_type(0x00, rt=T0, rd=T0, sa=shift),
             r_type(0x21, rs=A1, rt=T0, rd=T0), i_type(0x23, T0, T1, 0), r_type(0x21, rs=V0, rt=T1, rd=V0)] +
            exit_ + [JR_RA, NOP])


def ram_word(mem, address):
    """The word at address as the harness's RAM holds it (2 MiB, mirrored)."""
    return mem.get(address & 0x1FFFFC | 0x80000000, 0)


def through_table_expect(mem, regs, shift, counter=False):
    """What through_table leaves in v0, v1, a0 (and a3), pass by pass."""
    a0, v0, v1, a3 = regs["a0"], 0, 0, regs.get("a3", 0)
    while True:
        index = ram_word(mem, a0) >> 8 * (a0 & 3) & 0xFF
        a0 += 1
        t1 = ram_word(mem, regs["a1"] + (index << shift))
        v0 = (v0 + t1) & 0xFFFFFFFF
        done = (a3 if counter else a0) == regs["a2"]
        if counter:
            a3 = (a3 + 1) & 0xFFFFFFFF
        else:
            v1 ^= t1
        if done:
            return dict(v0=v0, v1=v1, a0=a0, **({"a3": a3} if counter else {}))


def table_run(shift, regs, mem, counter=False, **options):
    regs = dict(regs, ra=FAR)
    return Run(through_table(shift, counter), regs=regs, mem=mem, **options,
               **through_table_expect(mem, regs, shift, counter))


# The table's words; bytes 0, 1, 2, 4, 3, 5, 6, 7 at DATA + 0x200 index it.
TABLE_MEM = {DATA + 4 * k: 0x9E3779B9 * (k + 1) & 0xFFFFFFFF for k in range(8)}
TABLE_MEM.update({DATA + 0x200: 0x04020100, DATA + 0x204: 0x07060503})
# Bytes 0, 1, 0, 8, 0, 8, 1, 0 shifted by 20 bits from DATA + 0x40: the
# table's word, its mirror past 2 MiB (read inline through the mirror) and
# an address with bit 23 set (no plain RAM: the slot reads it).
LEAVING_MEM = {DATA + 0x200: 0x08000100, DATA + 0x204: 0x00010800, DATA + 0x40: 0x11, 0x80000040: 0x2200}
# A list chased through its words at +4 with a count of 3 before each load
# and one in the delay slot: DATA, DATA + 0x10, the scratchpad (read by the
# slot, from RAM here), DATA + 0x20, the end.
CHASE = [i_type(0x09, V1, V1, 3), i_type(0x23, A0, A0, 4), branch(0x05, A0, ZERO, B + 8, B), i_type(0x09, V0, V0, 1),
         JR_RA, NOP]
CHASE_MEM = {DATA + 4: DATA + 0x10, DATA + 0x14: 0x1F800000, 0x80000004: DATA + 0x20, DATA + 0x24: 0}
# The table load in the delay slot, summed in the next pass: lbu t0,0(a0) /
# addiu a0,1 / sll t0,20 / addu t0,a1,t0 / addu v0,v0,t1 / bne a0,a2 / slot
# lw t1,0(t0); through the bytes of LEAVING_MEM.
SLOT_TABLE = [i_type(0x24, A0, T0, 0), i_type(0x09, A0, A0, 1), r_type(0x00, rt=T0, rd=T0, sa=20),
              r_type(0x21, rs=A1, rt=T0, rd=T0), r_type(0x21, rs=V0, rt=T1, rd=V0),
              branch(0x05, A0, A2, B + 0x14, B), i_type(0x23, T0, T1, 0), JR_RA, NOP]
IN_RAM = {"a0": DATA + 0x200, "a1": DATA, "a2": DATA + 0x208}


def table_sum(passes):
    """v0 after that many passes through the table in RAM."""
    return through_table_expect(TABLE_MEM, dict(IN_RAM, a2=DATA + 0x200 + passes), 2)["v0"]


TABLE_CASES = {
    "bytes through a table in RAM": table_run(2, IN_RAM, TABLE_MEM, service=1000, cycles=8 * 12 + 2),
    "bytes through a table meet the device deadline at every pass from it": table_run(
        2, IN_RAM, TABLE_MEM, service=30, cycles=8 * 12 + 2,
        events=[f"service {12 * k + 12 if k < 8 else 98} v0={table_sum(k):X}" for k in range(2, 9)]),
    "a table load leaving RAM mid-loop runs that pass with its checks": table_run(
        20, dict(IN_RAM, a1=DATA + 0x40), LEAVING_MEM, service=1000, cycles=8 * 12 + 2),
    "interrupt checks arriving mid-loop": table_run(
        20, dict(IN_RAM, a1=DATA + 0x40, k0=0x5AFE), LEAVING_MEM, service=1000, attention=40,
        events=[f"irq {B:08X}"] * 4 + [f"irq {B + 0x20:08X}", f"irq {FAR:08X}"]),
    "a table outside RAM is read by the slot every pass": table_run(
        2, dict(IN_RAM, a1=0x1F800000), TABLE_MEM, service=1000),
    "bytes outside RAM run no unchecked pass": table_run(
        2, dict(IN_RAM, a0=0x1F800200, a2=0x1F800208), {**TABLE_MEM, 0x80000200: 0x01020304}, service=1000),
    "one pass, its back edge not taken": table_run(2, dict(IN_RAM, a2=DATA + 0x201), TABLE_MEM, service=1000,
                                                   cycles=12 + 2),
    "passes counted by a register that wraps": table_run(
        2, dict(IN_RAM, a2=3, a3=0xFFFFFFFC), TABLE_MEM, counter=True, service=1000, cycles=8 * 12 + 2),
    "a table load in the delay slot leaving RAM": Run(
        SLOT_TABLE, regs=dict(IN_RAM, a1=DATA + 0x40, ra=FAR), mem=LEAVING_MEM, service=1000, a0=DATA + 0x208,
        t1=0x11, v0=5 * 0x11 + 2 * 0x2200, cycles=8 * 11 + 2),
    "a list chased into a word outside RAM": Run(
        CHASE, regs={"a0": DATA, "ra": FAR}, mem=CHASE_MEM, service=1000, a0=0, v0=4, v1=12, cycles=4 * 6 + 2),
}

# A loop whose blocks lie in different parts when split at three
# instructions: addiu a0,a0,-1 / b +0x14 / addiu v0,v0,1 (slot), jr ra / nop,
# bne a0,zero,B / addiu v1,v1,2 (slot), b +0xC / nop.
SPLIT_LOOP = [i_type(0x09, A0, A0, -1), branch(0x04, ZERO, ZERO, B + 4, B + 0x14), i_type(0x09, V0, V0, 1),
              JR_RA, NOP,
              branch(0x05, A0, ZERO, B + 0x14, B), i_type(0x09, V1, V1, 2),
              branch(0x04, ZERO, ZERO, B + 0x1C, B + 0xC), NOP]
SPLIT_CASES = {
    f"a loop{label}": Run(SPLIT_LOOP, regs={"a0": 3, "a1": DATA, "ra": FAR}, mem={DATA: 7}, parts=parts,
                          v0=3, v1=6, pc=FAR, cycles=3 * 5 + 2 + 2, defer=0)
    for label, parts in (("", None), (" split into parts", 3))
}


def _variant(run, **changes):
    """A copy of a run with some of its options changed."""
    out = copy.copy(run)
    out.__dict__.update(changes)
    return out


def all_runs():
    runs = {"alu": Run([w for _t, w, _r, _v in ALU_CASES] + R0_WRITES + [JR_RA, NOP], regs=ALU_REGS)}
    runs["loads and stores"] = LOAD_STORE
    for group in (MULDIV_CASES, MULDIV_TIMING_CASES, DELAY_SLOT_CASES, CYCLE_CASES, COP0_CASES, COP_USABLE_CASES,
                  RFE_CASES, CAUSE_CASES, REGISTER_CASES, WALK_CASES, TABLE_CASES, SPLIT_CASES, SUMMED_CASES, DIRECT_CASES, PAIR_CASES):
        runs.update(group)
    for name, run in list(WALK_CASES.items()) + list(TABLE_CASES.items()):
        runs[_checked_name(name)] = _variant(run, walking=False)
    for name, run in DIRECT_CASES.items():
        runs[_dispatched_name(name)] = _variant(run, direct=False)
    for name, run in list(runs.items()):
        if run.direct:
            runs[_called_name(name)] = _variant(run, inline=False)
    for name, run in list(runs.items()):
        runs[_compact_name(name)] = _variant(run, compact=True)
    return runs


def _dispatched_name(name):
    """The run of a case with direct calls whose calls all go through the
    dispatcher."""
    return name + " (through the dispatcher)"


def _called_name(name):
    """The run of a case with direct calls whose callees never run inline."""
    return name + " (called, not inline)"


def _checked_name(name):
    """The run of a walking case with every pass checked."""
    return name + " (every pass checked)"


def _compact_name(name):
    """The run of a case in the game units' compact form."""
    return name + " (compact)"


def parse_report(line):
    head, events = line.rstrip("\n").split(" events=", 1)
    fields = head.split(" ")
    out = {"events": events.split(";") if events else []}
    for field in fields[1:]:
        key, value = field.split("=")
        out[key] = int(value) if key in ("cycles", "defer", "depth", "stores") else int(value, 16)
    return fields[0], out


def undefined_behaviour_check(folder):
    """Options that stop the run at undefined behaviour (a shift by 32 or
    more, signed overflow...), when the compiler has the sanitizer."""
    options = ["-fsanitize=undefined", "-fno-sanitize-recover=undefined"]
    probe = os.path.join(folder, "probe.c")
    with open(probe, "w") as f:
        f.write("int main(void) { return 0; }\n")
    built = subprocess.run([CC, *options, probe, "-o", os.path.join(folder, "probe")],
                           capture_output=True, text=True, timeout=CHILD_LIMIT)
    return options if built.returncode == 0 else []


# Registers kept in locals by routines that call nothing.
REGISTER_CASES = {
    "the runtime sees a register at a block end and the routine sees its answer": Run(
        [i_type(0x09, ZERO, V0, 5), branch(0x04, ZERO, ZERO, B + 4, B + 0xC), NOP,
         r_type(0x21, rs=K1, rt=ZERO, rd=V1), JR_RA, NOP],
        regs={"ra": FAR, "k0": 0x5AFE}, v0=5, v1=5, k1=5, pc=FAR,
        events=[f"irq {B + 0xC:08X}", f"irq {FAR:08X}"]),
    "a register only the runtime writes is not overwritten on leaving": Run(
        [i_type(0x09, ZERO, V0, 9), JR_RA, NOP], regs={"ra": FAR, "k0": 0x5AFE, "k1": 1}, v0=9, k1=9, pc=FAR),
    "stores to a plain page stay inline and the bus sees their count and the clock": Run(
        [i_type(0x2B, A1, A0, 0), i_type(0x2B, A1, A0, 4), i_type(0x2B, A2, A0, 0), i_type(0x23, A1, V0, 4),
         JR_RA, NOP],
        regs={"a0": 0x11223344, "a1": DATA, "a2": DATA + 0x10000, "ra": FAR}, plain=[DATA],
        v0=0x11223344, cycles=8, stores=3,
        events=[f"bus32 {DATA + 0x10000:08X} 11223344 n=2 c=8 pc={B + 8:08X}", f"irq {FAR:08X}"]),
    "the pc of the last inline store is noted when the routine leaves": Run(
        [i_type(0x2B, A1, A0, 0), i_type(0x2B, A1, A0, 4), JR_RA, NOP],
        regs={"a0": 7, "a1": DATA, "ra": FAR}, plain=[DATA], stores=2, store_pc=B + 4, events=[f"irq {FAR:08X}"]),
    "a direct call meets its callee in the context and goes on with its answer": Run(
        [i_type(0x09, A0, S0, 1), j_type(0x03, B + 0x18), i_type(0x09, ZERO, V0, 3),
         r_type(0x21, rs=S0, rt=V0, rd=V1), JR_RA, NOP,
         r_type(0x21, rs=V0, rt=S0, rd=V0), JR_RA, i_type(0x09, ZERO, S0, 9)],
        regs={"a0": 10}, direct=True, v0=14, s0=9, v1=23, ra=B + 0xC, pc=B + 0xC,
        events=[f"irq {B + 0x18:08X}", f"direct {B + 0x18:08X}", f"irq {B + 0xC:08X}", f"irq {B + 0xC:08X}"]),
    # sum(n): n + sum(n - 1), its ra and s0 on the stack, calling itself.
    "a recursive routine's calls meet it in the context": Run(
        [i_type(0x09, SP, SP, -8), i_type(0x2B, SP, RA, 4), i_type(0x2B, SP, S0, 0),
         branch(0x04, A0, ZERO, B + 0xC, B + 0x28), r_type(0x25, rs=A0, rt=ZERO, rd=S0),
         j_type(0x03, B), i_type(0x09, A0, A0, -1), r_type(0x21, rs=V0, rt=S0, rd=V0),
         branch(0x04, ZERO, ZERO, B + 0x20, B + 0x2C), NOP, i_type(0x09, ZERO, V0, 0),
         i_type(0x23, SP, RA, 4), i_type(0x23, SP, S0, 0), JR_RA, i_type(0x09, SP, SP, 8)],
        regs={"a0": 5, "sp": DATA + 0x800, "ra": FAR}, plain=[DATA], direct=True,
        v0=15, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=12, defer=0),
    "a page the bus starts watching in a call is not written inline after it": Run(
        [i_type(0x2B, A1, A0, 0), i_type(0x2B, A2, A0, 0), i_type(0x2B, A1, A0, 4), JR_RA, NOP],
        regs={"a0": 0x66, "a1": DATA, "a2": DATA + 0x10000, "ra": FAR}, plain=[DATA], watch=DATA, stores=3,
        events=[f"bus32 {DATA + 0x10000:08X} 00000066 n=1 c=5 pc={B + 4:08X}",
                f"bus32 {DATA + 4:08X} 00000066 n=2 c=5 pc={B + 8:08X}",
                f"irq {FAR:08X}"]),
    "a store after the cache is isolated takes the slot": Run(
        [i_type(0x0F, ZERO, T0, 1), mtc0(T0, 12), i_type(0x2B, A1, A0, 0), JR_RA, NOP],
        regs={"a0": 0x55, "a1": DATA, "ra": FAR}, plain=[DATA], stores=1,
        events=[f"bus32 {DATA:08X} 00000055 n=0 c=5 pc={B + 8:08X}", f"irq {FAR:08X}"]),
}


# sum(n) as in REGISTER_CASES.
RECURSIVE_SUM = REGISTER_CASES["a recursive routine's calls meet it in the context"].words
# count(n): v0 += 1 at every level down to 0, each storing a0's byte at
# t0 + a0 (through the bus unless plain) after its ra on the stack.
STORING_COUNT = [i_type(0x09, SP, SP, -8), i_type(0x2B, SP, RA, 4), r_type(0x21, rs=T0, rt=A0, rd=T1),
                 i_type(0x28, T1, A0, 0), branch(0x04, A0, ZERO, B + 0x10, B + 0x20), i_type(0x09, V0, V0, 1),
                 j_type(0x03, B), i_type(0x09, A0, A0, -1), i_type(0x23, SP, RA, 4), JR_RA, i_type(0x09, SP, SP, 8)]
COUNT_REGS = {"a0": 4, "sp": DATA + 0x800, "ra": FAR}
# A callee that returns past its return address, to a block the caller
# reaches otherwise by a branch.
RETURNS_ELSEWHERE = [j_type(0x03, B + 0x24), i_type(0x09, ZERO, S0, 1), i_type(0x09, ZERO, V1, 5),
                     branch(0x04, ZERO, ZERO, B + 0xC, B + 0x14), NOP, i_type(0x09, V0, V0, 1), j_type(0x02, FAR), NOP,
                     NOP, i_type(0x09, ZERO, V0, 7), i_type(0x09, RA, RA, 0xC), JR_RA, NOP]
# A caller storing its ra, then calling a leaf with no store of its own
# whose branch meets the interrupt check.
STORE_FREE_CALLEE = [i_type(0x09, SP, SP, -8), i_type(0x2B, SP, RA, 4), j_type(0x03, B + 0x1C), NOP,
                     i_type(0x23, SP, RA, 4), JR_RA, i_type(0x09, SP, SP, 8),
                     branch(0x04, ZERO, ZERO, B + 0x1C, B + 0x24), i_type(0x09, ZERO, V0, 3), JR_RA, NOP]
# A caller storing to its stack's page, then calling a leaf whose store
# through the bus makes the bus watch that page: the caller's next store
# there must go through the bus too.
WATCHED_AFTER_CALL = [i_type(0x09, SP, SP, -8), i_type(0x2B, SP, RA, 4), j_type(0x03, B + 0x20), NOP,
                      i_type(0x23, SP, RA, 4), i_type(0x2B, SP, V0, 0), JR_RA, i_type(0x09, SP, SP, 8),
                      i_type(0x2B, T0, A0, 0), JR_RA, i_type(0x09, ZERO, V0, 7)]
# A caller storing to its stack's page, then calling a leaf with no load or
# store of its own that isolates the cache: the caller's next store must
# take the slot.
ISOLATED_AFTER_CALL = [i_type(0x09, SP, SP, -8), i_type(0x2B, SP, RA, 4), j_type(0x03, B + 0x20), NOP,
                       i_type(0x2B, SP, V0, 0), i_type(0x23, SP, RA, 4), JR_RA, i_type(0x09, SP, SP, 8),
                       mtc0(A0, 12), JR_RA, i_type(0x09, ZERO, V0, 7)]
# deep(n): down to n = 0, which answers 7 in v0; each level's return
# block only reloads its ra, so that v0 is the callee's when the caller
# writes the registers back there.
ANSWERED_DEEP = [i_type(0x09, SP, SP, -8), i_type(0x2B, SP, RA, 4), branch(0x04, A0, ZERO, B + 0x8, B + 0x24), NOP,
                 j_type(0x03, B), i_type(0x09, A0, A0, -1), i_type(0x23, SP, RA, 4), JR_RA, i_type(0x09, SP, SP, 8),
                 i_type(0x09, ZERO, V0, 7), i_type(0x23, SP, RA, 4), JR_RA, i_type(0x09, SP, SP, 8)]
# fib(n): n below 2, else fib(n - 1) + fib(n - 2), the first answer kept on
# the stack: two calls of itself, each going on at its own return block.
FIB = [i_type(0x09, SP, SP, -16), i_type(0x2B, SP, RA, 12), i_type(0x2B, SP, S0, 8), i_type(0x0B, A0, T0, 2),
       branch(0x05, T0, ZERO, B + 0x10, B + 0x3C), r_type(0x25, rs=A0, rt=ZERO, rd=S0),
       j_type(0x03, B), i_type(0x09, S0, A0, -1), i_type(0x2B, SP, V0, 4), j_type(0x03, B), i_type(0x09, S0, A0, -2),
       i_type(0x23, SP, T1, 4), r_type(0x21, rs=V0, rt=T1, rd=V0), branch(0x04, ZERO, ZERO, B + 0x34, B + 0x44), NOP,
       r_type(0x25, rs=A0, rt=ZERO, rd=V0), NOP, i_type(0x23, SP, RA, 12), i_type(0x23, SP, S0, 8), JR_RA,
       i_type(0x09, SP, SP, 16)]
# fib(n) as a compiler lays it out: both calls are made from blocks that
# only compute registers (the second keeps the first answer in s0), which
# their run-on edges enter with the callee's entry charged as well.
FIB_CALLS = [i_type(0x09, SP, SP, -24), i_type(0x0B, A0, V0, 2), i_type(0x2B, SP, S0, 16), i_type(0x2B, SP, RA, 20),
             branch(0x05, V0, ZERO, B + 0x10, B + 0x40), r_type(0x25, rs=A0, rt=ZERO, rd=S0),
             j_type(0x03, B), i_type(0x09, A0, A0, -1), i_type(0x09, S0, A0, -2), j_type(0x03, B),
             r_type(0x25, rs=V0, rt=ZERO, rd=S0), r_type(0x21, rs=S0, rt=V0, rd=V0), i_type(0x23, SP, RA, 20),
             i_type(0x23, SP, S0, 16), JR_RA, i_type(0x09, SP, SP, 24), i_type(0x23, SP, RA, 20),
             r_type(0x25, rs=A0, rt=ZERO, rd=V0), i_type(0x23, SP, S0, 16), JR_RA, i_type(0x09, SP, SP, 24)]
# Direct calls at their edges, each run with a dispatcher loop and compared
# with the same run whose calls all leave for it.
DIRECT_CASES = {
    "a recursion deeper than the direct calls' host frames may go": Run(
        RECURSIVE_SUM, regs={"a0": 200, "sp": DATA + 0x800, "ra": FAR}, plain=[DATA], service=1 << 40, direct=True,
        dispatch=True,
        v0=20100, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=402, defer=0, depth=0),
    "a callee's stores through the bus see its callers' count and clock": Run(
        STORING_COUNT, regs=dict(COUNT_REGS, t0=DATA + 0x10000), plain=[DATA], direct=True, dispatch=True,
        v0=5, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=10, defer=0, depth=0),
    "a callee meets the device deadline with its callers' clock": Run(
        STORING_COUNT, regs=dict(COUNT_REGS, t0=DATA + 0x10000), plain=[DATA], service=12, direct=True,
        dispatch=True, v0=5, stores=10, defer=0, depth=0),
    "a callee whose text is overwritten is called through the dispatcher from then on": Run(
        STORING_COUNT, regs=dict(COUNT_REGS, t0=B + 0xFFE), plain=[DATA], direct=True, dispatch=True,
        overwrite=True, v0=5, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=10, defer=0, depth=0),
    "a callee overwritten below the run-on deadline is called through the dispatcher with the clock it had": Run(
        STORING_COUNT, regs=dict(COUNT_REGS, t0=B + 0xFFE), plain=[DATA], service=1 << 40, direct=True,
        dispatch=True, overwrite=True, v0=5, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=10, defer=0, depth=0),
    "a callee with no store of its own meets a call out with its caller's count": Run(
        STORE_FREE_CALLEE, regs={"sp": DATA + 0x800, "ra": FAR, "k0": 0x5705}, plain=[DATA], direct=True,
        dispatch=True, v0=3, k1=4, stores=1, pc=FAR, defer=0, depth=0),
    "a callee with no store of its own meets the device deadline with its caller's count": Run(
        STORE_FREE_CALLEE, regs={"sp": DATA + 0x800, "ra": FAR, "k0": 0x5705}, plain=[DATA], service=5,
        direct=True, dispatch=True, v0=3, k1=3, stores=1, pc=FAR, defer=0, depth=0,
        events=[f"direct {B + 0x1C:08X}", "service 6 v0=0", "service 8 v0=3", "service 13 v0=3"]),
    "a callee whose call out makes the bus watch its caller's page leaves its caller storing through the bus": Run(
        WATCHED_AFTER_CALL, regs={"sp": DATA + 0x800, "ra": FAR, "t0": DATA + 0x10000, "a0": 0x55}, plain=[DATA],
        service=1 << 40, watch=DATA, direct=True, dispatch=True, v0=7, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=3, defer=0, depth=0),
    "a callee without loads or stores that isolates the cache leaves its caller storing through the slot": Run(
        ISOLATED_AFTER_CALL, regs={"sp": DATA + 0x800, "ra": FAR, "a0": 0x00010000}, plain=[DATA],
        service=1 << 40, direct=True, dispatch=True, v0=7, sp=DATA + 0x800, ra=FAR, pc=FAR, sr=0x00010000,
        stores=2, defer=0, depth=0),
    "callers past the deadline write back the answer of a callee run in their frame": Run(
        ANSWERED_DEEP, regs={"a0": 6, "sp": DATA + 0x800, "ra": FAR}, plain=[DATA], service=40, direct=True,
        dispatch=True, v0=7, a0=0, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=7, defer=0, depth=0),
    "a routine calling itself from two places goes on at each call's return": Run(
        FIB, regs={"a0": 7, "sp": DATA + 0x800, "ra": FAR}, plain=[DATA], service=1 << 40, direct=True,
        dispatch=True, v0=13, s0=0, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=102, defer=0, depth=0),
    "a callee returning elsewhere leaves its caller for that pc": Run(
        RETURNS_ELSEWHERE, direct=True, dispatch=True, v0=8, v1=0, s0=1, ra=B + 0x14, pc=FAR, defer=0, depth=0),
}


def harness_word(name):
    """A guest address the harness defines."""
    return int(re.search(rf"^#define {name} (0x[0-9A-F]+)u$", HARNESS_PRELUDE, re.M).group(1), 16)


# The words the harness's slot stores start a bail or make an escape pending at.
BAIL_WORD = harness_word("BAIL_WORD")
ESCAPE_WORD = harness_word("ESCAPE_WORD")


def unwinding_calls(between=None):
    """A loop calling a leaf at B + 0x2C that stores v0 at a0 and counts in
    v0, until v0 is s2: each pass's call gives a0 as s0 in its slot, the
    caller stores v0 at s1 after it (unless it runs `between` there), and
    both addresses move on by a word. Every pass after the first makes its
    call from a site approved in the first."""
    leaf = B + 0x2C
    return [i_type(0x09, SP, SP, -8), i_type(0x2B, SP, RA, 4),
            j_type(0x03, leaf), r_type(0x25, rs=S0, rt=ZERO, rd=A0),
            between if between is not None else i_type(0x2B, S1, V0, 0), i_type(0x09, S0, S0, 4),
            branch(0x05, V0, S2, B + 0x18, B + 8), i_type(0x09, S1, S1, 4),
            i_type(0x23, SP, RA, 4), JR_RA, i_type(0x09, SP, SP, 8),
            i_type(0x2B, A0, V0, 0), i_type(0x09, V0, V0, 1), JR_RA, NOP]


# The registers two passes of unwinding_calls start with and end with: the
# entry block, two passes of the call's block, the leaf's and the return
# block's, and the last block.
CALLS_IN = {"s0": DATA + 0x10, "s1": DATA + 0x20, "s2": 2, "sp": DATA + 0x800, "ra": FAR}
CALLS_OUT = dict(v0=2, sp=DATA + 0x800, ra=FAR, pc=FAR, cycles=2 + 2 * (2 + 4 + 4) + 5)
# sum(5) with its third level's ra stored at BAIL_WORD, before it calls itself.
SUM_SP = BAIL_WORD + 3 * 8 - 4
# Where a bail starts or an escape gets pending, and what the dispatcher
# notes as it takes each (at the pc the run left with).
UNWIND_TABLE = [
    ("a bail started in an inline callee before its return", unwinding_calls(), dict(CALLS_IN, s0=BAIL_WORD),
     CALLS_OUT, [f"unwound {B + 0x10:08X}"]),
    ("an escape made pending in an inline callee before its return", unwinding_calls(),
     dict(CALLS_IN, s0=ESCAPE_WORD), CALLS_OUT, [f"escape {B + 0x10:08X}"]),
    ("a bail started in the later callee before its return", unwinding_calls(), dict(CALLS_IN, s0=BAIL_WORD - 4),
     CALLS_OUT, [f"unwound {B + 0x10:08X}"]),
    ("a bail started by the caller before its later call", unwinding_calls(), dict(CALLS_IN, s1=BAIL_WORD),
     CALLS_OUT, [f"unwound {B + 0x2C:08X}"]),
    ("an escape made pending by the caller before its later call", unwinding_calls(),
     dict(CALLS_IN, s1=ESCAPE_WORD), CALLS_OUT, [f"escape {B + 0x2C:08X}"]),
    ("an RFE of the caller before its later call", unwinding_calls(RFE), CALLS_IN, CALLS_OUT,
     [f"escape {B + 0x2C:08X}", f"escape {FAR:08X}"]),
    ("a bail started by a recursive routine before it calls itself again", RECURSIVE_SUM,
     {"a0": 5, "sp": SUM_SP, "ra": FAR}, dict(v0=15, sp=SUM_SP, ra=FAR, pc=FAR), [f"unwound {B:08X}"]),
]
UNWIND_CLOCKS = ((" below the run-on deadline", 1 << 40), (" with every block end checked", None))
UNWIND_NOTES = {text + clock: notes for text, _w, _r, _o, notes in UNWIND_TABLE for clock, _s in UNWIND_CLOCKS}
UNWIND_CASES = {text + clock: Run(words, regs=regs, service=service, direct=True, dispatch=True, defer=0, depth=0,
                                  **out)
                for text, words, regs, out, _notes in UNWIND_TABLE for clock, service in UNWIND_CLOCKS}
# Run and compared with the dispatcher as the other direct calls are.
DIRECT_CASES.update(UNWIND_CASES)
# The device deadline in fib(6)'s first calls, in the callee's entry block
# of a block before a call, where a run-on edge that tested the block's
# charge alone would miss it.
DIRECT_CASES["a recursion calling from blocks of registers only meets the device deadline in a callee's entry"] = Run(
    FIB_CALLS, regs={"a0": 6, "sp": DATA + 0x800, "ra": FAR}, plain=[DATA], service=13, direct=True,
    dispatch=True, v0=8, s0=0, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=50, defer=0, depth=0)
DIRECT_CASES["a recursion calling from blocks of registers only runs on"] = Run(
    FIB_CALLS, regs={"a0": 6, "sp": DATA + 0x800, "ra": FAR}, plain=[DATA], service=1 << 40, direct=True,
    dispatch=True, v0=8, s0=0, sp=DATA + 0x800, ra=FAR, pc=FAR, stores=50, defer=0, depth=0)


# Loads at addresses the block has just summed from two registers, one of
# them shifted (a table indexed by a0 from a1, the instruction adding 4) and
# neither (a2 + a3, read at -1, 0 and 3 from the sum): the same bytes as the
# guest's 32-bit address, whether the sum lies in KSEG0's RAM (read at the
# sum whole) or the shift or the sum leaves 32 bits, or the sum lies in
# KSEG1, in KUSEG or past RAM's size (read through the 32-bit address).
SUMMED = [r_type(0x00, rt=A0, rd=T0, sa=2), r_type(0x21, rs=A1, rt=T0, rd=T0), i_type(0x23, T0, V0, 4),
          r_type(0x21, rs=A2, rt=A3, rd=T1), i_type(0x24, T1, V1, -1), i_type(0x25, T1, T2, 3),
          i_type(0x20, T1, T3, 0), JR_RA, NOP]
SUMMED_MEM = {a: (0x9E3779B9 * (a >> 2)) & 0xFFFFFFFF for a in list(range(DATA - 0x10, DATA + 0x200, 4)) +
              list(range(0x80000000, 0x80000010, 4))}


def summed_expect(a0, a1, a2, a3):
    """What SUMMED leaves in v0, v1, t2 and t3: RAM here repeats every 2 MiB."""
    def byte(address):
        address &= 0xFFFFFFFF
        word = SUMMED_MEM.get((address & ~3) & 0x1FFFFF | 0x80000000, 0)
        return word >> 8 * (address & 3) & 0xFF

    table, sum_ = a1 + (a0 << 2) + 4, a2 + a3
    t3 = byte(sum_)
    return {"v0": sum(byte(table + k) << 8 * k for k in range(4)), "v1": byte(sum_ - 1),
            "t2": byte(sum_ + 3) | byte(sum_ + 4) << 8, "t3": t3 - 0x100 * (t3 >> 7) & 0xFFFFFFFF}


SUMMED_CASES = {
    f"summed addresses: {label}": Run(SUMMED, regs={"a0": a0, "a1": a1, "a2": a2, "a3": a3, "ra": FAR},
                                      mem=SUMMED_MEM, **summed_expect(a0, a1, a2, a3))
    for label, (a0, a1, a2, a3) in {
        "in KSEG0's RAM": (3, DATA, DATA + 0x100, 0x21),
        "a shift leaving 32 bits": (0x40000003, DATA, DATA + 0x100, 0x41),
        "a sum leaving 32 bits": (0x3FFFFFFF, DATA + 0x10, 0xF0000000, (DATA + 0x121 - 0xF0000000) & 0xFFFFFFFF),
        "KSEG1 and KUSEG": (5, DATA | 0x20000000, 0x00100100, 0x21),
        "from KUSEG into KSEG0": (1, 0x7FFFFFF8, 0x7FFFFFFF, 2),
        "past RAM's size": (0x80000, DATA, 0x80200000, 0x105),
    }.items()
}


# A byte store just below a0 (which makes its page the one last found
# plain, where it is), then two word stores in a row from a0 (a2 at 0, a3 at
# 4) and two word loads in a row from a1 (t0 from 4, t1 from 0), which take
# one test for both: each store plain or through its slot as it would alone,
# wherever the pair meets a page that is not plain, and each load the
# guest's word, wherever the pair leaves KSEG0's RAM (the slots read RAM
# repeated every 2 MiB).
PAIRS = [i_type(0x28, A0, A2, -4), i_type(0x2B, A0, A2, 0), i_type(0x2B, A0, A3, 4), i_type(0x23, A1, T0, 4),
         i_type(0x23, A1, T1, 0), JR_RA, NOP]
PAIR_MEM = {DATA + 0x100: 0x11111111, DATA + 0x104: 0x22222222, 0x801FFFFC: 0x33333333, 0x80000000: 0x44444444}


def pair_run(a0, a1, plain, t0, t1):
    """With plain pages the slots are the bus's, which count their stores too."""
    stores = [(8, a0 - 4, 0xA2), (32, a0, 0xA2), (32, a0 + 4, 0xA3)]
    if plain:
        events = [f"bus{bits} {a:08X} {v:08X} n={n} c=11 pc={B + 4 * n:08X}"
                  for n, (bits, a, v) in enumerate(stores) if a & ~0xFFF not in plain]
    else:
        events = [f"w{bits} {a:08X} {v:08X}" for bits, a, v in stores]
    return Run(PAIRS, regs={"a0": a0, "a1": a1, "a2": 0xA2, "a3": 0xA3, "ra": FAR}, mem=PAIR_MEM, plain=plain,
               t0=t0, t1=t1, stores=3 if plain else 0, store_pc=B + 8, events=events + [f"irq {FAR:08X}"])


PAIR_CASES = {
    f"paired accesses: {label}": pair_run(*case)
    for label, case in {
        "in a plain page and KSEG0's RAM": (DATA + 8, DATA + 0x100, [DATA], 0x22222222, 0x11111111),
        "a plain page's last word, then the next page's first": (
            DATA + 0xFFC, DATA | 0x20000100, [DATA], 0x22222222, 0x11111111),
        "a page's last word, then the next page's first, plain": (
            DATA + 0xFFC, 0x801FFFFC, [DATA + 0x1000], 0x44444444, 0x33333333),
        "no page plain": (DATA + 8, DATA & 0x1FFFFFFF | 0x100, [], 0x22222222, 0x11111111),
    }.items()
}


def without_approvals(result):
    """A run's result without its approvals, which each call site asks for
    once (an inline copy's sites are sites of their own)."""
    return dict(result, events=[e for e in result["events"] if not e.startswith("direct ")])


def run_source(key, name, run):
    """The C of one run case: its routines and run_<key>, which sets the
    case up, runs it from BASE and reports what it ended with."""
    program = find_program(run.words)
    flavor = RunFlavor(key)
    flavor.walking_loops = run.walking
    if run.parts is not None:
        flavor.part_insns = run.parts
    if not run.inline:
        flavor.inline_callee_insns = 0
    source = emit.prototypes(program, flavor)
    for routine in program.routines:
        lines = emit.routine_functions(program, routine, flavor)
        source += compact.function_lines(lines) if run.compact else lines
    source += [line for stub in program.stubs for line in emit.stub_function(stub, flavor)]
    source.append(f"static void run_{key}(void)")
    source.append("{")
    source.append(f"    fprintf(stderr, \"run %s\\n\", {json.dumps(name)});")
    source.append("    reset();")
    for reg, value in run.regs.items():
        source.append(f"    state.gpr[{REG_INDEX[reg]}] = {hx(value)};")
    for address, value in run.mem.items():
        source.append(f"    put32({hx(address)}, {hx(value)});")
    for number, value in run.cop0.items():
        source.append(f"    state.cop0[{number}] = {hx(value)};")
    if run.direct:
        source.append("    direct_calls = 1;")
    if run.watch:
        source.append(f"    watched_by_bus = {hx(run.watch)};")
    if run.overwrite:
        source.append(f"    text_page = {hx(BASE & ~0xFFF)};")
    if run.service is not None:
        attention = "UINT64_MAX" if run.attention is None else f"{run.attention}u"
        run_on = run.service if run.attention is None else min(run.service, run.attention)
        source += ["    g_psx_charge_plain = 1;", f"    psx_attention_cycle = {attention};",
                   f"    psx_next_service_cycle = {run.service}u;", f"    psx_plain_charge_cycle = {run.service}u;",
                   f"    psx_run_on_cycle = {run_on}u;"]
    if run.plain:
        source += [f"    state.write{n} = psx_write_{w};"
                   for n, w in ((32, "word"), (16, "half"), (8, "byte"))]
        source += [f"    g_psx_store_map[{hx(a >> 12)}] = 1;" for a in run.plain]
    source.append(f"    {key}_{BASE:08X}(&state);")
    if run.dispatch:
        # The dispatcher: a block of a part resumes there.
        source.append("    for (;;) {")
        source.append("        dispatch_step_end();")
        source.append("        switch (state.pc) {")
        for a, resume, _range, fn in dispatch.rows(program, flavor):
            source.append(f"        case {hx(a)}: state.pc = {hx(resume)}; {fn}(&state); continue;")
        source.append("        default: break;")
        source.append("        }")
        source.append("        break;")
        source.append("    }")
    source.append(f'    report("{key}");')
    source.append("}")
    source.append("")
    return source


def split_cases(cases, count):
    """The (key, source) cases in at most count groups of about the same
    length of C, the longest placed first, each group in case order."""
    groups = [[] for _ in range(min(count, len(cases)))]
    sizes = [0] * len(groups)
    for k, (key, source) in sorted(enumerate(cases), key=lambda item: -len(item[1][1])):
        smallest = sizes.index(min(sizes))
        groups[smallest].append((k, key, source))
        sizes[smallest] += len(source)
    return [[(key, source) for _k, key, source in sorted(group)] for group in groups if group]


def build_and_run(folder, index, cases, options):
    """One program of the harness and the cases, compiled at -O1 with the
    warnings as errors and run; what it printed."""
    c_file = os.path.join(folder, f"runs{index}.c")
    exe = os.path.join(folder, f"runs{index}")
    source = [HARNESS_PRELUDE]
    for _key, lines in cases:
        source += lines
    source += ["int main(void)", "{", *(f"    run_{key}();" for key, _lines in cases), "    return 0;", "}"]
    with open(c_file, "w") as f:
        f.write("\n".join(source) + "\n")
    cmd = [CC, "-std=c11", "-O1", "-Wall", "-Wextra", "-Werror", c_file, "-o", exe,
           "-I", os.path.join(SOURCE_DIR, "runtime", "include"),
           "-I", os.path.join(SOURCE_DIR, "launcher")] + options
    built = subprocess.run(cmd, capture_output=True, text=True, timeout=CHILD_LIMIT)
    if built.returncode != 0:
        raise AssertionError(f"the emitted routines do not compile:\n{built.stderr}")
    ran = subprocess.run([exe], capture_output=True, text=True, timeout=60)
    if ran.returncode != 0:
        raise AssertionError(f"the emitted routines crashed ({ran.returncode}):\n{ran.stderr}")
    return ran.stdout


class RunTest(unittest.TestCase):
    """Emitted routines compiled and run once for the whole class."""

    results = None

    @classmethod
    def setUpClass(cls):
        if not (os.path.isfile(CC) or shutil.which(CC)):
            raise unittest.SkipTest(f"no host C compiler ({CC})")
        runs = all_runs()
        cls.names = {name: f"case{k}" for k, name in enumerate(runs)}
        cases = [(cls.names[name], run_source(cls.names[name], name, run)) for name, run in runs.items()]
        with tempfile.TemporaryDirectory(prefix="velmorant_emitter_test_") as tmp:
            options = undefined_behaviour_check(tmp)
            jobs = compile_jobs()
            with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
                outputs = list(pool.map(lambda chunk: build_and_run(tmp, *chunk, options),
                                        enumerate(split_cases(cases, jobs))))
        by_key = dict(parse_report(line) for output in outputs for line in output.splitlines())
        cls.runs = runs
        cls.results = {name: by_key[key] for name, key in cls.names.items()}

    def check(self, name):
        run, got = self.runs[name], self.results[name]
        for key, want in run.expect.items():
            field = f"r{REG_INDEX[key]}" if key in REG_INDEX else key
            with self.subTest(name, value=key):
                if key == "events":
                    self.assertEqual(got["events"], want)
                else:
                    self.assertEqual(got[field], want, f"{key} = 0x{got[field]:08X}, want 0x{want:08X}")

    def check_group(self, group):
        for name in group:
            self.check(name)

    def test_a_routine_split_into_parts_runs_as_one(self):
        """Left for the dispatcher at every block of another part, a split
        routine ends with the registers, clock, pc and interrupt checks of
        the whole one."""
        flavor = emit.Flavor()
        flavor.part_insns = 3
        program = find_program(SPLIT_LOOP)
        parts = emit.routine_parts(program, program.entry_fn[B], flavor)
        self.assertEqual([part for _name, part in parts], [[B], [B + 0xC], [B + 0x14], [B + 0x1C]])
        self.check_group(SPLIT_CASES)
        whole, split = (self.results[name] for name in SPLIT_CASES)
        self.assertEqual(split, whole)

    def test_the_compact_form_runs_as_written(self):
        """Every routine folded into the contract's compact forms ends with
        the registers, memory, clock, stores and events of the routine as
        the emitter wrote it."""
        for name in self.runs:
            if not self.runs[name].compact:
                with self.subTest(name):
                    self.assertEqual(self.results[_compact_name(name)], self.results[name])

    def test_direct_calls_end_as_the_calls_through_the_dispatcher(self):
        """A recursion deeper than direct calls may go, stores through the
        bus and the device deadline inside callees, a callee overwritten
        mid-run, one without loads or stores that isolates the cache (its
        caller, which shares its view of plain RAM, stores through the slot
        after it) and one returning elsewhere: called directly (inline or not,
        compact or not) each run ends with the registers, memory, clock,
        stores, events and defer count of the same run whose calls all
        leave for the dispatcher, the direct calls' depth back at 0."""
        for name in DIRECT_CASES:
            want = without_approvals(self.results[_dispatched_name(name)])
            for variant in (name, _called_name(name), _compact_name(name), _compact_name(_called_name(name))):
                with self.subTest(variant):
                    self.check(variant)
                    self.assertEqual(without_approvals(self.results[variant]), want)
        for name in ("a callee whose text is overwritten is called through the dispatcher from then on",
                     "a callee overwritten below the run-on deadline is called through the dispatcher with the clock "
                     "it had"):
            # The call after the store that changed the text asks again.
            events = self.results[name]["events"]
            self.assertIn(f"direct {B:08X}", events[events.index(f"text {B + 0xFFF:08X}"):], name)
        deadline = self.results[_dispatched_name("a callee meets the device deadline with its callers' clock")]
        self.assertTrue(any(e.startswith("service ") for e in deadline["events"]))
        watched = self.results[_dispatched_name(
            "a callee whose call out makes the bus watch its caller's page leaves its caller storing through the bus")]
        self.assertTrue(any(e.startswith(f"bus32 {DATA + 0x7F8:08X} 00000007 ") for e in watched["events"]),
                        watched["events"])
        isolated = self.results[_dispatched_name(
            "a callee without loads or stores that isolates the cache leaves its caller storing through the slot")]
        self.assertTrue(any(e.startswith(f"bus32 {DATA + 0x7F8:08X} 00000007 ") for e in isolated["events"]),
                        isolated["events"])

    def test_a_call_run_inline_ends_as_the_call(self):
        """A short callee run inline in its caller ends with the registers,
        memory, clock, stores and events of the same callee called directly
        (recursion included: an inline copy runs a copy of its own inline,
        which calls the routine in the body's own frame)."""
        for name in self.runs:
            run = self.runs[name]
            if run.direct and run.inline and not run.compact:
                with self.subTest(name):
                    self.check(name)
                    self.assertEqual(without_approvals(self.results[name]),
                                     without_approvals(self.results[_called_name(name)]))
        lines = raw_routine_lines(self.runs["a recursive routine's calls meet it in the context"].words)
        self.assertIn(f"if (psx_direct_call_inline_keyed(&call_key, {hx(B)}, &approved)) {{", lines)
        self.assertIn("if (self_calls < PSX_DIRECT_CALL_DEPTH_MAX && "
                      f"psx_direct_call_inline_keyed(&call_key, {hx(B)}, &approved)) {{", lines)
        self.assertIn(f"goto L_{B:08X};", lines)
        self.assertNotIn(f"func_{B:08X}_body(cpu, PSX_DIRECT_ENTRY, cycles, stores, fast);", "\n".join(lines))
        # Two levels inline: the copy in the function runs a copy of its own.
        self.assertIn(f"L_i{ret(0x14):08X}i{ret(0x14):08X}_{B:08X}:", lines)
        # Each call made in place goes on at the return block of the copy it
        # was made in, from the body's JR ra (charged, below the run-on
        # deadline: into the block's copy when the block only computes
        # registers before its own call) and from its exit (a wrong one
        # would still end right, through the dispatcher).
        for words, returns in ((FIB, 1), (FIB_CALLS, 2)):
            with self.subTest(returns=returns):
                self._check_self_returns(raw_routine_lines(words), returns)

    def _check_self_returns(self, lines, returns):
        """The sites of the calls made in place in lines, and the returns to
        them from the body's `returns` JR ra and from its exit."""
        sites = {}
        for k, line in enumerate(lines):
            m = re.match(r"^self_call_at\[self_calls\+\+\] = (\d+)u;$", line)
            if m:
                block = next(t for t in reversed(lines[:k]) if re.match(r"^L_\w+:$", t))
                jal = next(int(c.group(1), 16) for t in reversed(lines[:k])
                           for c in [re.match(r"^/\* ([0-9A-F]{8}): jal ", t)] if c)
                tag = block[2:-1].rpartition("_")[0]
                sites[int(m.group(1))] = (jal + 8, f"L_{tag}_{jal + 8:08X}" if tag else f"L_{jal + 8:08X}")
        self.assertEqual(len(sites), 8)
        # The early returns find the site by halving: following the tests of
        # site from the top reaches, for every site, the return to its own
        # block.
        tree, end = self._site_tree(lines, lines.index("self_return:") + 3)
        self.assertEqual(lines[end], "}")
        copies = 0
        for site, (back, label) in sites.items():
            at = lines.index(f"if (site == {site}u && psx_self_call_return_keyed(&call_key, cpu, {hx(back)}))")
            self.assertEqual(lines[at + 1], f"goto {label};")
            node = tree
            while node[0] == "split":
                node = node[2] if site < node[1] else node[3]
            self.assertTrue(node[1].startswith(f"if (self_ret == {hx(back)} && psx_block_run_on("), (site, node))
            entered = f"P{label[1:]}" if f"P{label[1:]}:" in lines else f"C{label[1:]}"
            copies += entered.startswith("P")
            self.assertEqual(node[2], ["--self_calls;", f"goto {entered};"])
        self.assertEqual(copies, 4 if returns == 2 else 0)  # FIB_CALLS: the first call's return block of each copy
        self.assertEqual(sum(t == "goto self_return;" for t in lines), returns)

    @classmethod
    def _site_tree(cls, lines, k):
        """The search for a frame's site that starts at lines[k]: ("split",
        bound, below, rest) or ("site", test, body), and the line after it."""
        m = re.match(r"^if \(site < (\d+)u\) \{$", lines[k])
        if m is None:
            return ("site", lines[k], lines[k + 1:k + 3]), k + 4
        below, k = cls._site_tree(lines, k + 1)
        assert lines[k] == "} else {", lines[k]
        rest, k = cls._site_tree(lines, k + 1)
        assert lines[k] == "}", lines[k]
        return ("split", int(m.group(1)), below, rest), k + 1

    def test_direct_calls_meet_a_bail_or_an_escape_as_the_dispatcher(self):
        """A bail or an escape pending from a call out of an inline callee
        or of its caller (a slot store, an RFE) refuses the inline return,
        the later inline call and a call made in place, as it does a host
        call, and the refused charge is given back: each run (inline or
        not, compact or not) leaves for the dispatcher at the pc of the same
        run whose calls all leave for it, which takes the bail or the escape
        there (its registers, clock and events compared as for the other
        direct calls)."""
        for name, notes in UNWIND_NOTES.items():
            for variant in (_dispatched_name(name), name, _called_name(name), _compact_name(name),
                            _compact_name(_called_name(name))):
                with self.subTest(variant):
                    self.check(variant)
                    events = self.results[variant]["events"]
                    self.assertEqual([e for e in events if e.startswith(("unwound ", "escape "))], notes, events)

    def test_alu_results_and_immediates(self):
        """Shifts (variable ones by the low five bits), signed and unsigned
        comparisons, sign- and zero-extended immediates, ADD/ADDI/SUB
        wrapping, and r0 still zero after being written every way."""
        got = self.results["alu"]
        for text, _word, reg, value in ALU_CASES:
            with self.subTest(text):
                self.assertEqual(got[f"r{REG_INDEX[reg]}"], value)
        self.assertEqual(got["r0"], 0)

    def test_loads_extend_and_stores_write_their_width(self):
        self.check("loads and stores")

    def test_loads_at_a_summed_address_read_the_guest_address(self):
        """Loads whose address the block summed from two registers read the
        bytes of the guest's 32-bit sum, also where it leaves 32 bits or
        KSEG0's RAM; their C reads at the sum taken whole."""
        self.check_group(SUMMED_CASES)
        lines = raw_routine_lines(SUMMED)
        for load in ("word", "byte", "half"):
            self.assertTrue(any(f"psx_fast_load_{load}_sum(fast, ix" in line for line in lines), load)

    def test_paired_word_accesses_take_one_test(self):
        """Two word stores or loads in a row from one base take one test
        for both, and each goes through its slot, as it would alone,
        wherever the pair meets a page that is not plain or leaves KSEG0's
        RAM; the compact form folds each pair into one line."""
        self.check_group(PAIR_CASES)
        lines = raw_routine_lines(PAIRS)
        self.assertIn("if (psx_fast_store_word_pair(fast, p, 0x0u, r6, 0x4u, r7)) {", lines)
        self.assertIn("if (psx_fast_load_word_pair(fast, p, 0x4u, &x, 0x0u, &y)) {", lines)
        program = find_program(PAIRS)
        folded = compact.function_lines(emit.routine_functions(program, program.entry_fn[B], emit.Flavor()))
        self.assertEqual([t.strip() for t in folded if t.strip().startswith(("PSX_SB", "PSX_SW", "PSX_LW"))],
                         ["PSX_SB(80010000, r4 - 0x4u, r6, VM_S0);",
                          "PSX_SW2(80010004, 80010008, r4, 0x0u, r6, 0x4u, r7, VM_S0);",
                          "PSX_LW2(r8, r9, r5, 0x4u, 0x0u, VM_S0);"])

    def test_multiply_and_divide_results(self):
        """Signed and unsigned products; quotients toward zero; the R3000's
        results for a zero divisor and for INT_MIN / -1."""
        self.check_group(MULDIV_CASES)

    def test_multiply_and_divide_reads_wait_on_the_routines_clock(self):
        """While charges are plain, a read of HI or LO adds the unit's wait
        to the routine's clock; one whose wait would reach the device
        deadline, or any while charges are not plain, stalls through the
        runtime."""
        self.check_group(MULDIV_TIMING_CASES)

    def test_delay_slots(self):
        self.check_group(DELAY_SLOT_CASES)

    def test_cycles_are_charged_per_block_run(self):
        """Each block's cost on each entry to it (a loop pays every time
        round), the defer count back to zero on leaving; SYSCALL and BREAK."""
        self.check_group(CYCLE_CASES)

    def test_cop0_moves(self):
        self.check_group(COP0_CASES)

    def test_coprocessor_instructions_ask_sr_first(self):
        self.check_group(COP_USABLE_CASES)

    def test_registers_in_locals_meet_the_runtime_in_the_context(self):
        self.check_group(REGISTER_CASES)

    def test_walking_loops_run_as_loops_checked_every_pass(self):
        """Loops whose accesses move by constant steps end with the same
        registers, clock, store count, bus stores and device service as the
        same loops checked every pass, across page ends, a page the bus
        watches, the device deadline and loads that must take their slot."""
        self.check_group(WALK_CASES)
        for name in WALK_CASES:
            with self.subTest(name):
                self.assertEqual(self.results[name], self.results[_checked_name(name)])
        lines = raw_routine_lines(FILL)
        self.assertIn(f"W_{BASE:08X}:", lines, "the fill loop runs no unchecked passes")
        self.assertIn("for (uint32_t k = n; k; --k) {", lines, "the fill loop's passes are not counted")

    def test_walking_loops_read_through_tables_as_checked_every_pass(self):
        """Loops without stores whose loads read through a table end with
        the same registers, clock and device service as the same loops
        checked every pass: a table in RAM, one left mid-loop (the pass that
        leaves it runs again with its checks, its registers as they were on
        entry), one read in the delay slot, a table outside RAM, bytes
        outside RAM, one pass, a counter that wraps, a list chased, the
        device deadline and interrupt checks arriving mid-loop. Their passes are counted, the table's base found
        once."""
        self.check_group(TABLE_CASES)
        for name in TABLE_CASES:
            with self.subTest(name):
                self.assertEqual(self.results[name], self.results[_checked_name(name)])
        lines = raw_routine_lines(through_table(2))
        self.assertIn("for (uint32_t k = n; k; --k) {", lines, "the table loop's passes are not counted")
        self.assertIn("const PsxWalkTable table0 = psx_walk_table(fast, r5);", lines)
        self.assertIn(f"R_{BASE:08X}:", lines, "no pass leaves at a missing table load")
        lines = raw_routine_lines(CHASE)
        self.assertIn(f"W_{BASE:08X}:", lines, "the chase runs no unchecked passes")

    def test_rfe_keeps_the_old_ku_ie_pair(self):
        """RFE moves KUp/IEp to KUc/IEc and KUo/IEo to KUp/IEp and leaves
        KUo/IEo (SR bits 5..4) as they are, as the runtime's interpreter
        does."""
        self.check_group(RFE_CASES)

    def test_mtc0_to_cause_writes_only_the_software_interrupt_bits(self):
        """Of CAUSE only IP1..IP0 (bits 9..8) can be written, as the
        runtime's interpreter does: a store keeps the pending hardware
        interrupt, the exception code and BD."""
        self.check_group(CAUSE_CASES)


if __name__ == "__main__":
    unittest.main()
