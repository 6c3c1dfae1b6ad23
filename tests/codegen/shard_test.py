"""The generator's shard mode (velmorant/codegen/shard.py): the C of a
native overlay shard and its ".ranges" manifest for a small overlay image,
checked as text, compiled with the host C compiler (VELMORANT_CC, else cc)
against runtime/include, run beside a small table where its answers are
checked, and refused for entries outside the image."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mips_words import (  # noqa: E402
    A0, A1, JR_RA, NOP, RA, RFE, SOURCE_DIR, SP, V0, branch, i_type, j_type, mfc2, r_type, regimm)
from codegen import shard, sites  # noqa: E402
from codegen.errors import GenerateError  # noqa: E402
from velmorant_test_env import CC, CHILD_LIMIT  # noqa: E402

BASE = 0x80100000


def addiu(rt, rs, imm):
    return i_type(0x09, rs=rs, rt=rt, imm=imm)


def image(words):
    return struct.pack(f"<{len(words)}I", *words)


# helper at BASE: v0 = a0 + 1; main at BASE + 12 calls it, loops once on
# a branch whose target is a delay slot, and returns.
WORDS = [
    addiu(V0, A0, 1), JR_RA, NOP,                      # 80100000 helper
    addiu(SP, SP, -8 & 0xFFFF), i_type(0x2B, rs=SP, rt=RA, imm=0),  # 8010000C sw ra,0(sp)
    j_type(0x03, BASE), NOP,                           # 80100014 jal helper
    branch(0x07, V0, 0, BASE + 0x1C, BASE + 0x20),     # 8010001C bgtz v0 -> the delay slot at 80100020
    addiu(V0, V0, -1 & 0xFFFF),                        # 80100020
    i_type(0x23, rs=SP, rt=RA, imm=0),                 # 80100024 lw ra,0(sp)
    NOP,
    JR_RA, addiu(SP, SP, 8),                           # 8010002C
]


class ShardModeTest(unittest.TestCase):
    def generate(self, entries=(BASE + 12, BASE)):
        return shard.generate(image(WORDS), BASE, list(entries))

    def test_manifest_names_every_entry_with_its_ranges_and_crc(self):
        _, ranges = self.generate()
        entries = re.findall(r"^F ([0-9A-F]{8}) ([0-9A-F]{8})\n((?:R .*\n)+)", ranges, re.M)
        self.assertEqual([e[0] for e in entries], ["8010000C", "80100000"])
        for entry, crc, lines in entries:
            data = b""
            for start, length in re.findall(r"R ([0-9A-F]{8}) ([0-9A-F]+)", lines):
                offset = int(start, 16) - BASE
                data += image(WORDS)[offset:offset + int(length, 16)]
            self.assertEqual(int(crc, 16), zlib.crc32(data), entry)
        self.assertIn("R 8010000C 28", ranges)

    def test_functions_resume_after_their_calls_and_report_other_pcs(self):
        c_text, _ = self.generate()
        self.assertIn("EXPORT void func_8010000C(CPUState *cpu)", c_text)
        self.assertIn("case 0x8010001Cu: goto L_8010001C;", c_text)
        self.assertIn("cb->native_bad_entry(cpu, 0x8010000Cu, cpu->pc);", c_text)
        self.assertIn("cb->dispatch_call_probed(cpu, target, 0x8010001Cu);", c_text)
        self.assertIn("return 0x23u;", c_text)
        self.assertNotRegex(c_text, r"\bpsx_(?!fast_(load|store)_(word|half|byte)\()\w+\(",
                            "every runtime service goes through the table; only the view's inline accessors remain")

    def test_plain_ram_is_reached_inline_and_the_view_taken_again_after_calls_out(self):
        c_text, _ = self.generate()
        main = c_text[c_text.index("func_8010000C"):]
        self.assertIn("    PsxFastRam fast = fast_ram(cpu);", main)
        for pattern in (r"if \(psx_fast_store_word\(&fast, a, v\)\)\s+\+\+\*store_count;",
                        r"cpu->write32\(a, v\);\s+fast = fast_ram\(cpu\);",
                        r"if \(!psx_fast_load_word\(&fast, a, &v\)\) \{\s+SPILL_func_8010000C;\s+"
                        r"v = cpu->read32\(a\);\s+fast = fast_ram\(cpu\);",
                        r"SPILL_func_8010000C;\s+cb->cpu_charge\(4u\);\s+RELOAD_func_8010000C;\s+"
                        r"fast = fast_ram\(cpu\);",
                        r"dispatch_call_probed\(cpu, cpu->pc, 0x8010001Cu\);\s+RELOAD_func_8010000C;\s+"
                        r"fast = fast_ram\(cpu\);"):
            self.assertRegex(main, pattern)

    def test_guest_registers_stay_in_locals_between_calls_out(self):
        c_text, _ = self.generate()
        main = c_text[c_text.index("#define SPILL_func_8010000C"):c_text.index("#undef RELOAD_func_8010000C")]
        self.assertIn("#define SPILL_func_8010000C do { cpu->gpr[2] = r2; cpu->gpr[29] = r29; cpu->gpr[31] = r31; }",
                      main)
        self.assertIn("    uint32_t r29 = cpu->gpr[29];", main)
        self.assertIn("r29 = r29 - 0x8u;", main)
        body = main[main.index("goto L_8010000C;"):]
        self.assertNotIn("cpu->gpr[", body, "the body names registers only through its locals")
        # Written back before it leaves and before a call, taken again after.
        self.assertRegex(body, r"SPILL_func_8010000C;\s+cpu->pc = target;\s+return;")
        self.assertRegex(body, r"SPILL_func_8010000C;\s+if \(!call_entry\(cpu, target\)\)")
        # The inline paths come through the optional export, the table
        # reaching the rest.
        self.assertIn("EXPORT void overlay_init_fast(const PsxOverlayFast *fast)", c_text)
        self.assertIn("fast_ram = fast->fast_ram;", c_text)
        self.assertNotIn("table->fast", c_text)

    def test_blocks_are_charged_whole_and_calls_of_an_own_entry_skip_the_dispatcher(self):
        c_text, _ = self.generate()
        # main's first block: four instructions to the call's delay slot, a
        # store among them; the block at the delay slot the branch targets.
        main = c_text[c_text.index("func_8010000C"):]
        self.assertIn("L_8010000C:;\n    if (__builtin_expect(*clock_now + 4u < *clock_run_on, 1))", main)
        self.assertIn("*clock_now += 4u;", main)
        self.assertIn("cb->cpu_charge(4u);", main)
        self.assertIn("L_80100020:;\n    if (__builtin_expect(*clock_now + 1u < *clock_run_on, 1))", main)
        # The load block after the delay slot: lw, nop, jr, delay slot.
        self.assertIn("*clock_now += 6u;", main)
        self.assertIn("if (!call_entry(cpu, target))", main)
        self.assertNotIn("cycles +=", c_text)
        # Without the helper among the entries the call takes the dispatcher.
        alone, _ = self.generate(entries=(BASE + 12,))
        self.assertNotIn("call_entry(cpu", alone)

    def test_what_the_shard_leaves_to_the_runtime_resumes_at_its_transfer_in_a_delay_slot(self):
        """A geometry coprocessor instruction SR does not mark usable leaves
        for the runtime at itself, or at the transfer whose delay slot it
        is, which the runtime runs with its slot; so does coprocessor 0."""
        words = [mfc2(V0, 0), branch(0x04, 0, 0, BASE + 4, BASE + 0x10), mfc2(V0, 1), NOP,
                 JR_RA, RFE]
        c_text, _ = shard.generate(image(words), BASE, [BASE])
        self.assertRegex(c_text, r"if \(!\(cpu->cop0\[PSX_COP0_SR\] & PSX_SR_CU2\)\) \{\s+SPILL_func_80100000;\s+"
                                 r"cpu->pc = 0x80100000u;\s+return;")
        self.assertRegex(c_text, r"SPILL_func_80100000;\s+cpu->pc = 0x80100004u;\s+return;",
                         "the branch's slot leaves at the branch")
        self.assertRegex(c_text, r"SPILL_func_80100000;\s+cpu->pc = 0x80100010u;\s+return;",
                         "the return's RFE leaves at the return")

    def test_output_is_deterministic(self):
        self.assertEqual(self.generate(), self.generate())

    def test_the_shard_compiles_against_the_contract(self):
        c_text, _ = self.generate()
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "shard.c")
            with open(source, "w") as f:
                f.write(c_text)
            result = subprocess.run(
                [CC, "-std=c11", "-fPIC", "-shared", "-Wall", "-Wextra", "-Werror", "-Wno-unused-label",
                 "-I", os.path.join(SOURCE_DIR, "runtime", "include"), source, "-o", os.path.join(tmp, "s.so")],
                capture_output=True, text=True, timeout=CHILD_LIMIT)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_named_sites_decide_through_the_table_and_the_rest_leave(self):
        """At the instructions game.toml's tables name, a shard computes the
        interpreter's decision from the margin and the table's rewriters;
        a background streaming site, which has no slot, is left to the
        runtime; empty tables change nothing."""
        words = [i_type(0x0A, rs=A0, rt=V0, imm=320), i_type(0x0B, rs=A0, rt=V0, imm=320),
                 r_type(0x2B, rs=A0, rt=A1, rd=V0), addiu(V0, A0, 10), i_type(0x0F, rs=0, rt=V0, imm=0x140),
                 i_type(0x23, rs=A0, rt=V0, imm=0), i_type(0x21, rs=A0, rt=V0, imm=0),
                 i_type(0x29, rs=A1, rt=A0, imm=0), addiu(V0, A0, 1),
                 regimm(0, A0, BASE + 0x24, BASE + 0x30), NOP, JR_RA, NOP]
        at = lambda k: f"0x{BASE + 4 * k:08X}"  # noqa: E731
        doc = {"widescreen": {
            "cull": {"slti_sites": [at(0)], "screen_x_sites": [at(1), at(2), at(4)], "bias_sites": [at(3)],
                     "xclip_load_sites": [at(5)], "clip_edge_x_load_sites": [at(6)], "bltz_sites": [at(9)],
                     "branch_keep_sites": [at(9)]},
            "backdrop": {"x_sites": [at(7)]},
            "bg2d": {"count_site": at(8)}}}
        plain, _ = shard.generate(image(words), BASE, [BASE])
        self.assertEqual(shard.generate(image(words), BASE, [BASE], sites.Sites({}))[0], plain)
        self.assertNotIn("cb->ws_", plain)
        c_text, _ = shard.generate(image(words), BASE, [BASE], sites.Sites(doc))
        self.assertEqual(c_text.count("cb->ws_x_margin()"), 7)  # all but the X-clip load and the SH
        self.assertIn("cb->ws_xclip_bound((int32_t)r2)", c_text)
        self.assertIn("cb->ws_backdrop_x)((int32_t)r4)", c_text)
        self.assertIn(f"cb->ws_nclip_branch({at(9)}u", c_text)
        self.assertRegex(c_text, rf"/\* {BASE + 32:08X}: addiu v0,a0,1 \*/\s+SPILL_func_80100000;\s+"
                                 rf"cpu->pc = {at(8)}u;\s+return;")
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "shard.c")
            with open(source, "w") as f:
                f.write(c_text)
            result = subprocess.run(
                [CC, "-std=c11", "-fPIC", "-shared", "-Wall", "-Wextra", "-Werror", "-Wno-unused-label",
                 "-I", os.path.join(SOURCE_DIR, "runtime", "include"), source, "-o", os.path.join(tmp, "s.so")],
                capture_output=True, text=True, timeout=CHILD_LIMIT)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_inline_cull_rules_answer_as_the_runtime_at_their_bounds(self):
        """The cull rules a shard computes inline from the margin, run at
        the values where the runtime's answers change (tests/gpu/
        widescreen_test.cpp pins the same bounds): the SLTU band reaches
        four margins left of the screen and no further, SLTI and SLTIU move
        their screen edges by the margin; with no margin each is the plain
        compare."""
        words, doc = [], {"screen_x_sites": [], "slti_sites": [], "slti_lower_sites": []}
        kinds = (("screen_x_sites", r_type(0x2B, rs=A0, rt=A1, rd=V0)),        # sltu v0,a0,a1
                 ("slti_sites", i_type(0x0A, rs=A0, rt=V0, imm=320)),           # slti v0,a0,320
                 ("slti_lower_sites", i_type(0x0A, rs=A0, rt=V0, imm=-16 & 0xFFFF)),
                 ("screen_x_sites", i_type(0x0B, rs=A0, rt=V0, imm=320)))       # sltiu v0,a0,320
        for key, word in kinds:
            doc[key].append(f"0x{BASE + 4 * len(words):08X}")
            words += [word, JR_RA, NOP]
        m = 53
        # (routine, margin, a0, a1, v0)
        cases = [(0, m, -4 * m, 320, 1), (0, m, -4 * m - 1, 320, 0), (0, m, 319, 320, 1), (0, m, 320, 320, 0),
                 (0, 0, -1, 320, 0), (0, 0, 319, 320, 1),
                 (1, m, 320 + m - 1, 0, 1), (1, m, 320 + m, 0, 0), (1, 0, 319, 0, 1), (1, 0, 320, 0, 0),
                 (2, m, -16 - m - 1, 0, 1), (2, m, -16 - m, 0, 0), (2, 0, -17, 0, 1), (2, 0, -16, 0, 0),
                 (3, m, -m, 0, 1), (3, m, -m - 1, 0, 0), (3, m, 320 + m - 1, 0, 1), (3, m, 320 + m, 0, 0),
                 (3, 0, 319, 0, 1), (3, 0, -1, 0, 0)]
        c_text, _ = shard.generate(image(words), BASE, [BASE + 12 * k for k in range(len(kinds))],
                                   sites.Sites({"widescreen": {"cull": doc}}))
        rows = ",\n".join(f"    {{func_{BASE + 12 * r:08X}, {margin}, {a0 & 0xFFFFFFFF}u, {a1}u}}"
                          for r, margin, a0, a1, _v0 in cases)
        harness = f"""#include "psx_overlay.h"
#include <stdio.h>
#include <string.h>
void overlay_init(const PsxOverlayCallbacks *table);
void overlay_init_fast(const PsxOverlayFast *fast);
{"".join(f"void func_{BASE + 12 * k:08X}(CPUState *cpu);" for k in range(len(kinds)))}
static int margin;
static int x_margin(void) {{ return margin; }}
static int nclip(uint32_t pc, uint32_t word, int32_t value, int taken) {{ (void)pc; (void)word; (void)value; return taken; }}
static void charge(uint32_t cycles) {{ (void)cycles; }}
static PsxFastRam no_ram(const CPUState *cpu) {{ PsxFastRam r; (void)cpu; memset(&r, 0, sizeof r); return r; }}
static uint64_t now, far = ~0ull, stores;
static uint32_t last_store;
struct Case {{ void (*fn)(CPUState *); int margin; uint32_t a0, a1; }};
static const struct Case cases[] = {{
{rows}}};
int main(void)
{{
    static PsxOverlayCallbacks table;
    static PsxOverlayFast fast;
    table.ws_x_margin = x_margin;
    table.ws_nclip_branch = nclip;
    table.cpu_charge = charge;
    table.debug_last_store_pc = &last_store;
    fast.cycle_count = &now;
    fast.run_on = &far;
    fast.attention = &far;
    fast.fast_ram = no_ram;
    fast.store_count = &stores;
    overlay_init(&table);
    overlay_init_fast(&fast);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {{
        static CPUState cpu;
        memset(&cpu, 0, sizeof cpu);
        margin = cases[i].margin;
        cpu.gpr[4] = cases[i].a0;
        cpu.gpr[5] = cases[i].a1;
        cases[i].fn(&cpu);
        printf("%u\\n", cpu.gpr[2]);
    }}
    return 0;
}}
"""
        with tempfile.TemporaryDirectory() as tmp:
            for name, text in (("shard.c", c_text), ("harness.c", harness)):
                with open(os.path.join(tmp, name), "w") as f:
                    f.write(text)
            program = os.path.join(tmp, "rules")
            built = subprocess.run(
                [CC, "-std=c11", "-Wall", "-Wno-unused-label", "-I", os.path.join(SOURCE_DIR, "runtime", "include"),
                 os.path.join(tmp, "shard.c"), os.path.join(tmp, "harness.c"), "-o", program],
                capture_output=True, text=True, timeout=CHILD_LIMIT)
            self.assertEqual(built.returncode, 0, built.stderr)
            ran = subprocess.run([program], capture_output=True, text=True, timeout=CHILD_LIMIT)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        got = [int(v) for v in ran.stdout.split()]
        for case, v0 in zip(cases, got):
            self.assertEqual(v0, case[4], f"routine {case[0]}, margin {case[1]}, a0 {case[2]}, a1 {case[3]}")
        self.assertEqual(len(got), len(cases))

    def test_automatic_culls_are_left_to_the_runtime(self):
        """With automatic culling on, a compare with a screen-width
        immediate leaves the shard, for the runtime to test the code around
        it; other compares stay."""
        words = [i_type(0x0A, rs=A0, rt=V0, imm=100), i_type(0x0A, rs=A0, rt=V0, imm=320), JR_RA, NOP]
        for auto, leaves in ((False, False), (True, True)):
            doc = {"widescreen": {"cull": {"auto_screen_x": auto}}}
            c_text, _ = shard.generate(image(words), BASE, [BASE], sites.Sites(doc))
            left = re.search(r"slti v0,a0,320 \*/\s+SPILL_func_80100000;\s+cpu->pc = 0x80100004u;", c_text)
            self.assertEqual(left is not None, leaves)
            self.assertNotRegex(c_text, r"slti v0,a0,100 \*/\s+SPILL_")

    def test_entries_outside_the_image_are_refused(self):
        for entries in ([BASE + 0x100], [BASE + 2]):
            with self.assertRaises(GenerateError):
                self.generate(entries)
        with self.assertRaises(GenerateError):
            shard.generate(image(WORDS), 0x00100000, [0x00100000])


if __name__ == "__main__":
    unittest.main()
