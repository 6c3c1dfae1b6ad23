"""BIOS mode: a 512 KiB ROM image becomes the BIOS unit.

The ROM carries three kinds of code:
- the reset code, which runs from the ROM itself (KSEG1, 0xBFC00000 up);
- the kernel, which the reset code copies from ROM offset `kbless_rom_off`
  into the kernel window [kbless_ram_lo, kbless_ram_hi) of RAM and which
  runs there at the addresses it was linked for (0x500 up);
- the shell, copied from ROM offset `shell_rom_off` to `shell_ram`
  (0x80030000) and run there.
The copy map (`key = value` lines, values in hexadecimal, written with the
image) says where each part lies; the ELF, when given, names the routines.

Every routine is translated at its run addresses, so that the return
addresses and jump targets it computes are the ones the console would see,
and is named, labelled and keyed as the runtime expects of a BIOS unit:
- name `<stem>_func_` + the physical address it is translated at: a kernel
  RAM address for kernel routines, the ROM address of its bytes for ROM and
  shell routines;
- resume labels: the KSEG1 ROM address of the instruction's bytes (kernel
  code at RAM 0x500 + x is labelled 0xBFC00000 + kbless_rom_off + x - 0x500);
- dispatch keys: the kernel RAM address for kernel code, the ROM physical
  address for ROM and shell code (the dispatcher maps the shell window and
  the ROM's copy of the kernel onto these keys).

Block costs: code that runs from RAM (kernel, shell) is charged like game
code, one cycle per instruction and two more per load. Code that runs from
the ROM is charged ROM_INSN_CYCLES per instruction: the ROM sits on an 8-bit
bus, so every instruction fetch is four byte reads, each taking the access
time that the reset code programs into the BIOS ROM delay register
(0x0013243F: read delay 3, plus 2 cycles of bus turnaround), 4 x 5 = 20
cycles; loads still add their two cycles.
"""

import hashlib
import os
import re
import struct
import zlib

from . import config, discover, elf, emit
from .errors import GenerateError, UsageError
from .psexe import kseg0

ROM_SIZE = 0x80000
ROM_PHYS = 0x1FC00000
ROM_KSEG1 = 0xBFC00000
ROM_INSN_CYCLES = 20

# Copy map keys the generator needs.
REQUIRED_KEYS = ("kbless_rom_off", "kbless_ram_lo", "kbless_ram_hi", "shell_rom_off",
                 "shell_ram", "shell_entry_phys", "shell_size", "shell_window_lo",
                 "shell_window_hi", "deliver_event_ret")

# Rows of the full units per file when the count is not given.
UNIT_TARGET_INSNS = 8000


def read_copy_map(path):
    """`key = value` lines (values hexadecimal); '#' starts a comment."""
    out = {}
    for number, text in config.content_lines(path, "BIOS copy map"):
        m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(?:0[xX])?([0-9A-Fa-f]+)", text)
        if not m:
            raise GenerateError(f"{path}:{number}: expected 'key = hexadecimal value'")
        out[m.group(1)] = int(m.group(2), 16) & 0xFFFFFFFF
    missing = [k for k in REQUIRED_KEYS if k not in out]
    if missing:
        raise GenerateError(f"{path}: the copy map lacks {', '.join(missing)}")
    return out


class Layout:
    """Where the BIOS's code runs and where the ROM carries it."""

    def __init__(self, cmap, rom_size):
        self.map = cmap
        self.k_lo = cmap["kbless_ram_lo"]
        self.k_hi = cmap["kbless_ram_hi"]
        self.k_rom = cmap["kbless_rom_off"]
        self.s_rom = cmap["shell_rom_off"]
        self.s_run = kseg0(cmap["shell_ram"])
        self.s_size = cmap["shell_size"]
        self.s_win_lo = cmap["shell_window_lo"]
        self.s_win_hi = cmap["shell_window_hi"]
        self.rom_code_end = min(self.k_rom, self.s_rom)
        if not (0 < self.k_lo < self.k_hi <= 0x10000):
            raise GenerateError(f"the copy map's kernel window 0x{self.k_lo:X}..0x{self.k_hi:X} "
                                "is not in the first 64 KiB of RAM")
        if self.k_rom + (self.k_hi - self.k_lo) > rom_size:
            raise GenerateError("the copy map's kernel window runs past the end of the ROM")
        if self.s_rom + self.s_size > rom_size:
            raise GenerateError("the copy map's shell runs past the end of the ROM")
        if (self.s_run & 0x1FFFFFFF) != self.s_win_lo or self.s_size > self.s_win_hi - self.s_win_lo:
            raise GenerateError("the copy map's shell does not lie in its window")

    # Regions, in run addresses.
    def kernel(self):
        return (self.k_lo, self.k_hi)

    def shell(self):
        return (self.s_run, self.s_run + self.s_size)

    def rom(self):
        return (ROM_KSEG1, ROM_KSEG1 + self.rom_code_end)

    def regions(self):
        return [self.kernel(), self.shell(), self.rom()]

    def part(self, a):
        if self.k_lo <= a < self.k_hi:
            return "kernel"
        if self.s_run <= a < self.s_run + self.s_size:
            return "shell"
        if ROM_KSEG1 <= a < ROM_KSEG1 + self.rom_code_end:
            return "rom"
        return None

    def canon(self, address):
        """The run form of an address: kernel code in KUSEG, as the kernel is
        linked; the shell in KSEG0; the ROM in KSEG1; other RAM in KSEG0."""
        phys = address & 0x1FFFFFFF
        if self.k_lo <= phys < self.k_hi:
            return phys
        if self.s_win_lo <= phys < self.s_win_hi:
            return 0x80000000 | phys
        if ROM_PHYS <= phys < ROM_PHYS + ROM_SIZE:
            return 0xA0000000 | phys
        if phys < 0x800000:
            return 0x80000000 | phys
        return address

    def rom_offset(self, a):
        """The ROM offset of the byte at run address a, or None."""
        a = self.canon(a)
        phys = a & 0x1FFFFFFF
        if self.k_lo <= phys < self.k_hi:
            return self.k_rom + (phys - self.k_lo)
        if self.s_win_lo <= phys < self.s_win_lo + self.s_size:
            return self.s_rom + (phys - self.s_win_lo)
        if ROM_PHYS <= phys < ROM_PHYS + ROM_SIZE:
            return phys - ROM_PHYS
        return None

    def translated_phys(self, a):
        """The physical address a routine at run address a is named by."""
        if self.part(a) == "kernel":
            return a
        return ROM_PHYS + self.rom_offset(a)

    def label(self, a):
        """The KSEG1 ROM address of the instruction's bytes."""
        return ROM_KSEG1 + self.rom_offset(a)

    def key(self, a):
        return self.translated_phys(a)


class RomImage:
    """The ROM seen at the code's run addresses (what the copies put there)."""

    def __init__(self, data, layout):
        self.data = data
        self.layout = layout

    def word(self, address):
        if address & 3:
            return None
        off = self.layout.rom_offset(address)
        if off is None or off + 4 > len(self.data):
            return None
        return struct.unpack_from("<I", self.data, off)[0]


class BiosFlavor(emit.Flavor):
    """The BIOS unit's rules."""

    bios = True
    static_alias_bodies = True
    register_locals = False
    poll_loops = True

    def __init__(self, layout, stem, restore_routine):
        super().__init__(precise_slice_gate=False)
        self.layout = layout
        self.stem = stem
        self.restore_routine = restore_routine

    def func_name(self, address):
        return f"{self.stem}_func_{self.layout.translated_phys(address):08X}"

    def alias_body_name(self, address):
        return f"psx_alias_body_{self.layout.translated_phys(address):08X}"

    def cont_name(self, routine_start, address):
        return f"{self.func_name(routine_start)}_cont_{self.layout.label(address):08X}"

    def label(self, address):
        return self.layout.label(address)

    def entry_note(self, address):
        return self.layout.translated_phys(address)

    def block_cost(self, start, insns):
        per_insn = ROM_INSN_CYCLES if self.layout.part(start) == "rom" else 1
        return per_insn * len(insns) + emit.LOAD_EXTRA_CYCLES * sum(1 for i in insns if i.is_load)

    def restores_context(self, routine):
        return self.restore_routine is not None and routine.start == self.restore_routine

    def stub_call(self, address):
        return emit.hx(self.layout.label(address)), emit.hx(self.layout.key(address))


def _pointer_roots(image, layout):
    """Without symbols: words of the kernel window that point at kernel code
    (its call tables), as further roots."""
    lo, hi = layout.kernel()
    used = layout.map.get("kernel_used", hi - lo)
    roots = set()
    for a in range(lo, min(hi, lo + used), 4):
        w = image.word(a)
        if w is None:
            continue
        c = layout.canon(w)
        # Zero words are variables or padding, not the start of a routine.
        if layout.part(c) == "kernel" and c & 3 == 0 and image.word(c):
            roots.add(c)
    return sorted(roots)


def _c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _split(routines, count):
    total = sum(len(r.insns) for r in routines) or 1
    units = [[] for _ in range(count)]
    done = 0
    for r in routines:
        units[min(count - 1, done * count // total)].append(r)
        done += len(r.insns)
    return units


def unit_file_names(stem, count):
    """The full units: <stem>_full.c, then <stem>_full_02.c and on."""
    return [f"{stem}_full.c"] + [f"{stem}_full_{k + 1:02d}.c" for k in range(1, count)]


def generate(rom_path, elf_path, map_path, stem, image_id, units, report):
    """The BIOS unit's files, as {name: lines}."""
    try:
        with open(rom_path, "rb") as f:
            data = f.read()
    except OSError as err:
        raise GenerateError(f"cannot read BIOS image {rom_path}: {err.strerror}") from None
    if len(data) != ROM_SIZE:
        raise GenerateError(f"{rom_path}: a BIOS image is {ROM_SIZE} bytes, this one {len(data)}")
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", stem):
        raise UsageError(f"unusable BIOS name {stem!r}")
    cmap = read_copy_map(map_path)
    layout = Layout(cmap, len(data))
    image = RomImage(data, layout)

    symbols = None
    if elf_path:
        try:
            with open(elf_path, "rb") as f:
                symbols = elf.function_symbols(f.read(), elf_path)
        except OSError as err:
            raise GenerateError(f"cannot read BIOS ELF {elf_path}: {err.strerror}") from None
        if not symbols:
            report.log("the BIOS ELF has no function symbols: using recursive descent")
            symbols = None

    entry = ROM_KSEG1
    seeds = [ROM_KSEG1 + 0x180, cmap.get("exception_handler"), cmap.get("longjmp"),
             cmap.get("handover_pc"), 0x80000000 | cmap["shell_entry_phys"]]
    seeds = [layout.canon(s) for s in seeds if s]
    seeds = [s for s in seeds if layout.part(s)]
    if symbols is None:
        seeds += _pointer_roots(image, layout)
    restore = cmap.get("longjmp")
    restore = layout.canon(restore) if restore else None

    space = discover.CodeSpace(layout.regions(), canon=layout.canon,
                               stub_ok=lambda t: layout.part(t) == "kernel", syscall_resumes=True)
    program = discover.discover(image, 0, 0, entry, sorted(set(seeds)), symbols,
                                "whole-image", report.log, space=space)
    if not program.routines:
        raise GenerateError("no BIOS code found to translate")
    flavor = BiosFlavor(layout, stem, restore)

    # Dispatch rows: every block start, by key.
    rows = []
    for a in sorted(program.leaders):
        owner = program.owner[a]
        if a in program.entry_fn:
            fn = flavor.func_name(a)
        else:
            fn = flavor.cont_name(owner.start, a)
        rows.append((layout.key(a), fn, a, owner))
    rows.sort(key=lambda r: r[0])
    keys = [r[0] for r in rows]
    if len(set(keys)) != len(keys):
        raise GenerateError("two BIOS block starts share a dispatch key")
    kernel_rows = [r for r in rows if layout.part(r[2]) == "kernel"]
    report.log(f"BIOS: {len(program.routines)} routines, {len(rows)} dispatch rows "
               f"({len(kernel_rows)} kernel keys), "
               f"{sum(1 for r in rows if r[2] not in program.entry_fn)} resume stubs, "
               f"{len(program.stubs)} untranslated kernel targets")

    count = units or max(1, -(-sum(len(r.insns) for r in program.routines) // UNIT_TARGET_INSNS))
    names = unit_file_names(stem, count)
    header = f"{stem}_full.h"
    guard = "VELMORANT_" + re.sub(r"[^A-Za-z0-9]", "_", stem).upper() + "_FULL_H"
    source = os.path.basename(rom_path)
    files = {}

    protos = emit.prototypes(program, flavor)
    for a in sorted(program.leaders):
        if a not in program.entry_fn:
            protos.append(f"void {flavor.cont_name(program.owner[a].start, a)}(CPUState *cpu);")
    files[header] = [
        f"/* Translated BIOS routines of {stem}: one function per routine, named after",
        " * the physical address it is translated at, and one resume stub per block",
        " * start inside a routine.",
        f" * Generated by velmorant/velmorant_cli.py from {source}; do not edit. */",
        f"#ifndef {guard}",
        f"#define {guard}",
        "",
        '#include "psx_cpu.h"',
        "",
    ] + protos + ["", f"#endif /* {guard} */"]

    for k, (name, routines) in enumerate(zip(names, _split(program.routines, count))):
        lines = [f"/* Translated BIOS code of {stem}, unit {k + 1} of {count}: ROM code",
                 " * charged at the ROM's fetch cost, kernel and shell code at RAM cost;",
                 " * resume labels are KSEG1 ROM addresses.",
                 f" * Generated by velmorant/velmorant_cli.py from {source}; do not edit. */",
                 '#include "psx_cpu.h"',
                 f'#include "{header}"',
                 ""]
        for r in routines:
            lines += emit.routine_functions(program, r, flavor)
            conts = [a for a in sorted(r.insns)
                     if a in program.leaders and a not in program.entry_fn
                     and program.owner[a] is r]
            for a in conts:
                lines += [f"void {flavor.cont_name(r.start, a)}(CPUState *cpu)",
                          "{",
                          f"    cpu->pc = {emit.hx(layout.label(a))};",
                          f"    {flavor.func_name(r.start)}(cpu);",
                          "}",
                          ""]
        if k == count - 1 and program.stubs:
            lines.append("/* Kernel targets without translated code: the runtime runs or reports them. */")
            for s in program.stubs:
                lines += emit.stub_function(s, flavor)
        files[name] = lines

    files[f"{stem}_dispatch.c"] = _dispatch_unit(
        data, cmap, layout, stem, image_id, header, source, rows, kernel_rows)
    return files


def _dispatch_unit(data, cmap, layout, stem, image_id, header, source, rows, kernel_rows):
    crc = zlib.crc32(data) & 0xFFFFFFFF
    wordsum = sum(struct.unpack_from(f"<{len(data) // 4}I", data)) & 0xFFFFFFFF
    sha = hashlib.sha256(data).hexdigest()
    hx = emit.hx
    out = [
        f"/* BIOS dispatch unit of {stem}: the sorted dispatch table, the unit's",
        " * windows for the dispatcher, the kernel bodies that may run natively while",
        " * their RAM bytes equal the ROM, the image descriptor and the backend record.",
        f" * Generated by velmorant/velmorant_cli.py from {source}; do not edit. */",
        '#include "psx_bios.h"',
        f'#include "{header}"',
        "",
        "/* Keys: kernel RAM addresses and ROM physical addresses, ascending. */",
        "static const PsxDispatchEntry dispatch_table[] = {",
    ]
    for key, fn, _a, _owner in rows:
        out.append(f"    {{{hx(key)}, {fn}}},")
    out += [
        "};",
        "",
        f"const PsxBiosUnit {stem}_unit = {{",
        "    dispatch_table,",
        f"    {len(rows)}u,",
        f"    {hx(layout.k_lo)}, /* kernel window in RAM */",
        f"    {hx(layout.k_hi)},",
        f"    {hx(ROM_PHYS + layout.k_rom)}, /* the ROM's copy of the kernel */",
        f"    {hx(layout.s_win_lo)}, /* shell window in RAM */",
        f"    {hx(layout.s_win_hi - layout.s_win_lo)},",
        f"    {hx(ROM_PHYS + layout.s_rom)}, /* the ROM's copy of the shell */",
        "};",
        "",
        f"void {stem}_psx_dispatch(CPUState *cpu, uint32_t pc);",
        f"void {stem}_psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t ret);",
        "",
        f"void {stem}_psx_dispatch(CPUState *cpu, uint32_t pc)",
        "{",
        f"    psx_dispatch_impl(&{stem}_unit, cpu, pc, 0);",
        "}",
        "",
        f"void {stem}_psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t ret)",
        "{",
        f"    psx_dispatch_impl(&{stem}_unit, cpu, pc, ret);",
        "}",
        "",
        "/* One row per kernel key: the RAM bytes of the routine that holds it. */",
    ]
    if kernel_rows:
        out.append("static const PsxKernelBody kernel_bodies[] = {")
        for key, _fn, _a, owner in kernel_rows:
            out.append(f"    {{{hx(key)}, {hx(owner.first())}, {hx(owner.end())}}},")
        out.append("};")
    out += [
        "",
        f"const PsxBiosImage {stem}_image = {{",
        f"    {hx(layout.k_lo)}, /* kbless_ram_lo */",
        f"    {hx(layout.k_hi)}, /* kbless_ram_hi */",
        f"    {hx(layout.k_rom)}, /* kbless_rom_off */",
        f"    {hx(cmap['shell_entry_phys'])}, /* shell_entry_phys */",
        f"    {hx(cmap['deliver_event_ret'])}, /* deliver_event_ret */",
        f"    {hx(len(data))}, /* size */",
        f"    {hx(crc)}, /* crc32 */",
        f"    {hx(wordsum)}, /* image_wordsum */",
        f"    {_c_string(sha)},",
        f"    {_c_string(image_id)},",
        "    1u, /* bundled */",
        "};",
        "",
        "/* The kernel rewrites none of its code: no patch ranges. */",
        f"const PsxBiosBackend {stem}_psx_bios_backend = {{",
        f"    &{stem}_image,",
        f"    {stem}_psx_dispatch,",
        f"    {stem}_psx_dispatch_call,",
        f"    {'kernel_bodies' if kernel_rows else '0'},",
        f"    {len(kernel_rows)}u,",
        "    0,",
        "    0u,",
        "};",
        "",
        "/* Translated code here follows the continuation-passing contract. */",
        "static void psx_cps_mark_bios_ctor(void) __attribute__((constructor));",
        "static void psx_cps_mark_bios_ctor(void)",
        "{",
        "    g_psx_cps_mode = 1;",
        "}",
    ]
    return out
