"""The generator's BIOS mode: the built open BIOS (its image, ELF and copy
map) and small synthetic ROM images become a BIOS unit with physical names,
KSEG1 resume labels, resume stubs, kernel stubs, ROM block costs, the BIOS
unit's trap rules and a dispatch unit; the output is deterministic and
compiles cleanly. Run by CTest with the built image's paths in the
environment (see bios.cmake)."""

import os
import re
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from velmorant_test_env import (  # noqa: E402
    A0, A1, CC, JR_RA, NOP, RA, SOURCE_DIR, T0, V0, V1, ZERO, GeneratorTestCase, i_type, j_type,
    r_type, read_tree, run_all)

IMAGE = os.environ.get("VELMORANT_OPENBIOS_IMAGE", "")
ELF = os.environ.get("VELMORANT_OPENBIOS_ELF", "")
COPYMAP = os.environ.get("VELMORANT_OPENBIOS_COPYMAP", "")
INCLUDES = [os.path.join(SOURCE_DIR, "runtime", "include"), os.path.join(SOURCE_DIR, "runtime")]

ROM_BASE = 0xBFC00000

COPY_MAP = {
    "image_size": 0x80000, "kbless_rom_off": 0x10000, "kbless_ram_lo": 0x500,
    "kbless_ram_hi": 0x800, "kernel_size": 0x300, "kernel_used": 0x300,
    "shell_rom_off": 0x20000, "shell_ram": 0x80030000, "shell_entry_phys": 0x30000,
    "shell_size": 0x10, "shell_window_lo": 0x30000, "shell_window_hi": 0x43D44,
    "deliver_event_ret": 0x58C, "exception_handler": 0x580, "longjmp": 0x5C0,
    "handover_pc": 0xBFC00100, "handover_block": 0x160, "tty_port": 0x1F802023,
}


def synthetic_rom():
    """A ROM whose reset code exercises the BIOS rules, a kernel window at
    RAM 0x500 (ROM 0x10000) and a shell at 0x80030000 (ROM 0x20000)."""
    rom = bytearray(0x80000)

    def put(offset, words):
        for k, w in enumerate(words):
            struct.pack_into("<I", rom, offset + 4 * k, w)

    put(0x0, [
        i_type(0x0F, 0, T0, 0x0000),                  # lui t0,0
        i_type(0x09, T0, T0, 0x0500),                 # addiu t0,t0,0x500
        r_type(0x09, rs=T0, rd=RA),                   # jalr t0
        NOP,
        r_type(0x20, rs=A0, rt=A1, rd=V0),            # add v0,a0,a1
        i_type(0x08, A0, V1, 5),                      # addi v1,a0,5
        r_type(0x22, rs=A0, rt=A1, rd=V0),            # sub v0,a0,a1
        i_type(0x21, A0, V0, 2),                      # lh v0,2(a0)
        i_type(0x2B, A1, V0, 4),                      # sw v0,4(a1)
        i_type(0x20, A0, V1, 1),                      # lb v1,1(a0)
        r_type(0x0C),                                 # syscall
        i_type(0x09, V0, V0, 1),                      # addiu v0,v0,1
        r_type(0x0D) | (3 << 6),                      # break 3
    ])
    put(0x100, [JR_RA, NOP])                          # the hand-over point
    put(0x180, [i_type(0x04, 0, 0, -1), NOP])         # b . (BEV vector)
    # Kernel: 0x500 calls 0x600 (not code) and returns; 0x580 the
    # exception handler's return, rfe in the delay slot of jr k0; 0x5C0 the
    # context reload.
    put(0x10000, [
        j_type(0x03, 0x600), NOP,                     # jal 0x600
        JR_RA, NOP,
    ])
    put(0x10080, [
        r_type(0x08, rs=26),                          # jr k0
        (0x10 << 26) | (1 << 25) | 0x10,              # rfe
    ])
    put(0x100C0, [
        i_type(0x23, A0, RA, 0),                      # lw ra,0(a0)
        i_type(0x23, A0, 29, 4),                      # lw sp,4(a0)
        JR_RA,
        r_type(0x21, rs=A1, rt=ZERO, rd=V0),          # move v0,a1
    ])
    put(0x10100, [0xFFFFFFFF])                        # 0x600: no instruction
    put(0x20000, [JR_RA, i_type(0x09, 0, V0, 0)])     # shell: return 0
    return bytes(rom)


class BiosModeCase(GeneratorTestCase):
    TMP_PREFIX = "velmorant_bios_test_"

    # Failures name the fragment, not the whole generated file.
    def assertIn(self, member, container, msg=None):
        if isinstance(container, str) and member not in container:
            self.fail(msg or f"not in the output: {member!r}")
        super().assertIn(member, container, msg)

    def assertNotIn(self, member, container, msg=None):
        if isinstance(container, str) and member in container:
            self.fail(msg or f"unexpectedly in the output: {member!r}")
        super().assertNotIn(member, container, msg)

    def assertRegex(self, text, regex, msg=None):
        if not re.search(regex, text):
            self.fail(msg or f"no match in the output: {regex!r}")

    def read_out(self, root):
        return read_tree(os.path.join(root, "velmorant", "generated"))

    def compile_all(self, root):
        folder = os.path.join(root, "velmorant", "generated")
        names = [name for name in sorted(os.listdir(folder)) if name.endswith(".c")]
        results = run_all([[CC, "-std=c11", "-O1", "-Wall", "-Wextra", "-Werror", "-c",
                            *[f"-I{d}" for d in INCLUDES], f"-I{folder}",
                            os.path.join(folder, name), "-o", self.path(name + ".o")] for name in names])
        for name, result in zip(names, results):
            self.assertEqual(result.returncode, 0, f"{name}:\n{result.stderr}")

    def write_synthetic(self, copy_map=None):
        rom = self.path("syn.bin")
        with open(rom, "wb") as f:
            f.write(synthetic_rom())
        with open(self.path("syn.copymap"), "w") as f:
            for key, value in (copy_map or COPY_MAP).items():
                f.write(f"{key} = 0x{value:08X}\n")
        return rom


@unittest.skipUnless(IMAGE and os.path.isfile(IMAGE), "the open BIOS image is not built")
class OpenBios(BiosModeCase):
    def generate_openbios(self, root, *extra):
        return self.generate("--bios", IMAGE, "--bios-elf", ELF, "--bios-copymap", COPYMAP,
                             "--bios-out-root", root, *extra)

    def test_output_is_byte_identical_across_runs_and_compiles(self):
        self.generate_openbios(self.path("a"))
        self.generate_openbios(self.path("b"))
        a, b = self.read_out(self.path("a")), self.read_out(self.path("b"))
        self.assertEqual(sorted(a), ["OpenBIOS_dispatch.c", "OpenBIOS_full.c", "OpenBIOS_full.h"])
        self.assertEqual(a, b)
        self.compile_all(self.path("a"))

    def test_names_labels_and_the_dispatch_unit(self):
        self.generate_openbios(self.tmp)
        out = self.read_out(self.tmp)
        full = out["OpenBIOS_full.c"].decode()
        unit = out["OpenBIOS_dispatch.c"].decode()
        cmap = {}
        with open(COPYMAP) as f:
            for line in f:
                m = re.match(r"(\w+) = 0x([0-9A-F]+)", line)
                if m:
                    cmap[m.group(1)] = int(m.group(2), 16)
        kbless = ROM_BASE + cmap["kbless_rom_off"]
        # The reset vector, a kernel routine and the shell's entry, each named
        # by its physical translated address.
        self.assertIn("void OpenBIOS_func_1FC00000(CPUState *cpu)", full)
        self.assertIn("void OpenBIOS_func_00000500(CPUState *cpu)", full)
        shell_phys = 0x1FC00000 + cmap["shell_rom_off"]
        self.assertIn(f"void OpenBIOS_func_{shell_phys:08X}(CPUState *cpu)", full)
        # The routine is noted before the resume test.
        self.assertRegex(full, r"\+\+g_psx_cyc_bb_defer;\n    g_psx_last_fn_entry = 0x00000500u;\n"
                               r"    if \(resume != 0\) \{")
        # Kernel resume points are labelled by the ROM copy's KSEG1 address.
        cases = re.findall(r"case 0x([0-9A-F]{8})u: goto L_([0-9A-F]{8});", full)
        self.assertTrue(cases)
        for label, run in cases:
            label, run = int(label, 16), int(run, 16)
            if run < 0x4BA0:
                self.assertEqual(label, kbless + run - cmap["kbless_ram_lo"])
            else:
                self.assertEqual(label >> 19, ROM_BASE >> 19)
        conts = re.findall(r"void (OpenBIOS_func_([0-9A-F]{8})_cont_([0-9A-F]{8}))\(CPUState \*cpu\)\n"
                           r"\{\n    cpu->pc = 0x([0-9A-F]{8})u;\n    OpenBIOS_func_\2\(cpu\);", full)
        self.assertGreater(len(conts), 100)
        for _name, _fn, label, pc in conts:
            self.assertEqual(label, pc)
        # No precise-slice gate; SYSCALL names itself and leaves on non-zero;
        # the context reload leaves a nested exception level; RFE marks it.
        self.assertNotIn("psx_slice_block_impl", full)
        self.assertRegex(full, r"cpu->pc = 0x0000[0-9A-F]{4}u;\n    if \(psx_syscall\(cpu, 0x0u\)\)\n"
                               r"        goto leave;")
        longjmp = cmap["longjmp"]
        body = full[full.index(f"void OpenBIOS_func_{longjmp:08X}(CPUState *cpu)"):]
        body = body[:body.index("\n}\n")]
        self.assertIn("    cpu->pc = target;\n        psx_restore_state_escape();", body)
        self.assertIn("psx_rfe_mark_escape();", full)
        # ROM code costs more than kernel code of the same size.
        rom_costs = re.findall(r"block BFC0[0-9A-F]{4}: (\d+) instructions, (\d+) loads \*/\n"
                               r"    psx_block_charge_inline\((\d+)u\);", full)
        self.assertTrue(rom_costs)
        for n, loads, cost in rom_costs:
            self.assertEqual(int(cost), 20 * int(n) + 2 * int(loads))
        # The dispatch unit: sorted keys, the descriptor, the backend record.
        keys = [int(k, 16) for k in re.findall(r"\{0x([0-9A-F]{8})u, OpenBIOS_func_", unit)]
        self.assertEqual(keys, sorted(set(keys)))
        self.assertIn("const PsxBiosBackend OpenBIOS_psx_bios_backend = {", unit)
        self.assertIn('"OPENBIOS",', unit)
        self.assertIn("psx_dispatch_impl(&OpenBIOS_unit, cpu, pc, 0);", unit)
        self.assertIn("psx_dispatch_impl(&OpenBIOS_unit, cpu, pc, ret);", unit)
        self.assertIn("static void psx_cps_mark_bios_ctor(void)", unit)
        bodies = re.findall(r"\{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u\},", unit)
        kernel_keys = [k for k in keys if k < 0x4BA0]
        self.assertEqual([int(b[0], 16) for b in bodies], kernel_keys)
        for key, lo, hi in bodies:
            self.assertTrue(int(lo, 16) <= int(key, 16) < int(hi, 16))

    def test_split_into_several_units(self):
        self.generate_openbios(self.tmp, "--bios-units", "3")
        out = self.read_out(self.tmp)
        self.assertEqual(sorted(out), ["OpenBIOS_dispatch.c", "OpenBIOS_full.c", "OpenBIOS_full.h",
                                       "OpenBIOS_full_02.c", "OpenBIOS_full_03.c"])
        self.compile_all(self.tmp)
        # Fewer units later: the surplus files go.
        self.generate_openbios(self.tmp, "--bios-units", "1")
        self.assertNotIn("OpenBIOS_full_02.c", self.read_out(self.tmp))

    def test_without_the_elf_routines_are_found_by_descent(self):
        self.generate("--bios", IMAGE, "--bios-copymap", COPYMAP, "--bios-elf", "",
                      "--bios-out-root", self.tmp)
        full = self.read_out(self.tmp)["OpenBIOS_full.c"].decode()
        self.assertIn("void OpenBIOS_func_1FC00000(CPUState *cpu)", full)
        # The exception handler comes from the copy map, the call tables' code
        # from the kernel's pointers.
        self.assertIn("void OpenBIOS_func_000005A0(CPUState *cpu)", full)
        self.compile_all(self.tmp)


class Synthetic(BiosModeCase):
    def test_trap_rules_stubs_and_regions(self):
        rom = self.write_synthetic()
        self.generate("--bios", rom, "--bios-out-root", self.tmp, "--bios-stem", "Syn")
        out = self.read_out(self.tmp)
        self.assertEqual(sorted(out), ["Syn_dispatch.c", "Syn_full.c", "Syn_full.h"])
        full = out["Syn_full.c"].decode()
        unit = out["Syn_dispatch.c"].decode()
        # Overflow traps name the instruction and leave.
        for pc, fn in ((0xBFC00010, "__builtin_add_overflow((int32_t)cpu->gpr[4], (int32_t)cpu->gpr[5], &r)"),
                       (0xBFC00014, "__builtin_add_overflow((int32_t)cpu->gpr[4], 5, &r)"),
                       (0xBFC00018, "__builtin_sub_overflow((int32_t)cpu->gpr[4], (int32_t)cpu->gpr[5], &r)")):
            self.assertIn(f"if ({fn}) {{\n            cpu->pc = 0x{pc:08X}u;\n            psx_arith_overflow(cpu);\n"
                          "            goto leave;", full)
        # Misaligned half-word and word accesses are reported and skipped;
        # byte accesses need no test.
        self.assertIn("if (a & 1u) {\n            psx_unaligned_access(cpu, a, 0xBFC0001Cu);", full)
        self.assertIn("if (a & 3u) {\n            psx_unaligned_access(cpu, a, 0xBFC00020u);", full)
        self.assertNotIn("psx_unaligned_access(cpu, a, 0xBFC00024u)", full)
        # SYSCALL: pc = itself, leave on non-zero; the next instruction
        # starts a block (the handler returns there).
        self.assertIn("cpu->pc = 0xBFC00028u;\n    if (psx_syscall(cpu, 0x0u))\n        goto leave;", full)
        self.assertIn("case 0xBFC0002Cu: goto L_BFC0002C;", full)
        self.assertIn("{0x1FC0002Cu, Syn_func_1FC00000_cont_BFC0002C},", unit)
        self.assertIn("psx_break(cpu, 0x3u, 0xBFC00030u);", full)
        # The kernel's untranslated call target gets a stub with the ROM
        # copy's KSEG1 address and the kernel key; it is not in the table.
        self.assertIn("void Syn_func_00000600(CPUState *cpu)\n{\n"
                      "    psx_unknown_dispatch(cpu, 0xBFC10100u, 0x00000600u);", full)
        self.assertNotIn("Syn_func_00000600}", unit)
        # The kernel call returns through its resume stub, labelled in ROM.
        self.assertIn("{0x00000508u, Syn_func_00000500_cont_BFC10008},", unit)
        # The shell: named and keyed by its ROM copy, RAM cost.
        self.assertIn("{0x1FC20000u, Syn_func_1FC20000},", unit)
        self.assertRegex(full, r"block 80030000: 2 instructions, 0 loads \*/\n    psx_block_charge_inline\(2u\);")
        # The context reload and the RFE.
        reload = full[full.index("void Syn_func_000005C0(CPUState *cpu)"):]
        self.assertIn("psx_restore_state_escape();", reload[:reload.index("\n}\n")])
        self.assertIn("psx_rfe_mark_escape();", full)
        self.assertIn('"SYN",', unit)
        self.compile_all(self.tmp)

    def test_a_rom_without_copy_map_is_refused_alone(self):
        rom = self.path("plain.bin")
        with open(rom, "wb") as f:
            f.write(synthetic_rom())
        result = self.generate("--bios", rom, "--bios-out-root", self.tmp, expect=1)
        self.assertIn("copy map", result.stderr)

    def test_a_rom_of_the_wrong_size_is_refused(self):
        rom = self.path("short.bin")
        with open(rom, "wb") as f:
            f.write(bytes(0x1000))
        with open(self.path("short.copymap"), "w") as f:
            for key, value in COPY_MAP.items():
                f.write(f"{key} = 0x{value:08X}\n")
        result = self.generate("--bios", rom, "--bios-out-root", self.tmp, expect=1)
        self.assertIn("524288 bytes", result.stderr)

    def test_a_copy_map_missing_keys_is_refused(self):
        cmap = dict(COPY_MAP)
        del cmap["shell_rom_off"]
        rom = self.write_synthetic(cmap)
        result = self.generate("--bios", rom, "--bios-out-root", self.tmp, expect=1)
        self.assertIn("shell_rom_off", result.stderr)


if __name__ == "__main__":
    unittest.main()
