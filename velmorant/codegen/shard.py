"""Shard mode: an overlay image (its bytes, load address and entry list)
becomes the C of a native overlay shard and its ".ranges" manifest.

A shard is compiled apart from the program, so its code reaches every
runtime service through the callback table `PsxOverlayCallbacks` that the
runtime hands to `overlay_init` (runtime/include/psx_overlay.h), and the
inline clock, plain RAM and own-entry calls through the `PsxOverlayFast`
record it hands to `overlay_init_fast` right after: plain RAM
inline through the view translated code takes (taken again after every call
out of the function), other memory through the context's bus slots,
cycles, calls, system calls, the
multiply/divide and GTE timing and the GTE itself through the table. Each
entry becomes `func_XXXXXXXX`, which runs from the entry (the context's pc
0 or the entry) or resumes after one of its calls (the pc that call's
return address names); any other pc is reported through the bad-entry slot.
The manifest names for each entry the words it was compiled from and their
CRC-32, which the runtime checks against live RAM before every run. With
the title's game.toml, the instructions its site tables name make the
interpreter's widescreen and mod decisions (sites.py).
"""

import re
import struct
import zlib

from . import config, elf, emit, mips, sites as site_tables
from .emit import gpr, hx, reg
from .errors import GenerateError

OVERLAY_ABI = 0x23
MAX_RANGES = 16

# Runtime functions the shared emitters name, and the table slot each is
# reached through in a shard.
_SLOTS = {
    "psx_muldiv_set": "cb->muldiv_set", "psx_mult_latency_s": "cb->mult_latency_s",
    "psx_mult_latency_u": "cb->mult_latency_u", "psx_muldiv_stall": "cb->muldiv_stall",
    "psx_gte_stall": "cb->gte_stall", "psx_gte_read": "cb->gte_read",
    "gte_execute": "cb->gte_execute", "gte_read_data": "cb->gte_read_data",
    "gte_read_ctrl": "cb->gte_read_ctrl", "gte_write_data": "cb->gte_write_data",
    "gte_write_ctrl": "cb->gte_write_ctrl", "gte_precision_store_word": "cb->gte_precision_store_word",
    "psx_span_word_inline(cpu, ": "cpu->read32(",
}
_SLOT_RE = re.compile("|".join(re.escape(k) for k in sorted(_SLOTS, key=len, reverse=True)))
_STORE_PC = "g_debug_last_store_pc = "

_LOADS = {"lb": ("byte", "read8", "(uint32_t)(int32_t)(int8_t)"), "lbu": ("byte", "read8", ""),
          "lh": ("half", "read16", "(uint32_t)(int32_t)(int16_t)"), "lhu": ("half", "read16", ""),
          "lw": ("word", "read32", "")}
_STORES = {"sb": ("byte", "write8"), "sh": ("half", "write16"), "sw": ("word", "write32")}
# The view of plain RAM taken again after a call out of the function.
_REOPEN = "fast = fast_ram(cpu);"
# Guest registers: the function keeps those it names in locals, written
# back (@SPILL) before it leaves or calls out and taken again (@RELOAD)
# after a call that may read or change them.
_GPR = re.compile(r"cpu->gpr\[(\d+)\]")
_GPR_WRITE = re.compile(r"cpu->gpr\[(\d+)\] (?:[-+*/%&|^]|<<|>>)?= ")


def _runtime_resume(insn):
    """Where the runtime goes on to run an instruction the shard leaves to
    it: the instruction itself, or for one in a delay slot the transfer
    before it, which the runtime runs with its slot."""
    return insn.addr - 4 if insn.in_slot else insn.addr


def _through_table(lines):
    out = []
    for text in lines:
        text = _SLOT_RE.sub(lambda m: _SLOTS[m.group(0)], text)
        out.append(text.replace(_STORE_PC, "*last_store_pc = "))
    return out


class Image:
    def __init__(self, data, load_address):
        if load_address & 3 or not 0x80000000 <= load_address <= 0x807FFFFF:
            raise GenerateError(f"load address {load_address:08X} is not a KSEG0 RAM word")
        self.data = data[: len(data) & ~3]
        self.base = load_address
        self.end = load_address + len(self.data)

    def word(self, address):
        return struct.unpack_from("<I", self.data, address - self.base)[0]

    def has(self, address):
        return self.base <= address < self.end

    def insn(self, address):
        return mips.decode(address, self.word(address))


def _reach(image, entry):
    """The instruction addresses a routine runs from entry, delay slots
    included, and the return points of its calls."""
    seen, returns, todo = set(), set(), [entry]
    while todo:
        a = todo.pop()
        while image.has(a) and a not in seen:
            seen.add(a)
            insn = image.insn(a)
            if not insn.is_transfer:
                a += 4
                continue
            if image.has(a + 4):
                seen.add(a + 4)
            if insn.cls == mips.BRANCH:
                todo.append(insn.target)
                a += 8
            elif insn.op == "jal" or insn.op == "jalr":
                returns.add(a + 8)
                a += 8
            elif insn.op == "j":
                a = insn.target
            else:
                break
    return seen, returns


def _ranges(seen):
    """Runs of consecutive words, merged across the smallest gaps until at
    most MAX_RANGES remain."""
    runs = []
    for a in sorted(seen):
        if runs and runs[-1][1] == a:
            runs[-1][1] = a + 4
        else:
            runs.append([a, a + 4])
    while len(runs) > MAX_RANGES:
        gaps = [runs[i + 1][0] - runs[i][1] for i in range(len(runs) - 1)]
        i = gaps.index(min(gaps))
        runs[i][1] = runs[i + 1][1]
        del runs[i + 1]
    return [(s, e - s) for s, e in runs]


def _crc(image, ranges):
    crc = 0
    for start, length in ranges:
        crc = zlib.crc32(image.data[start - image.base:start - image.base + length], crc)
    return crc & 0xFFFFFFFF


def _leaves(insn):
    """Instructions the runtime runs itself: the routine leaves at them."""
    return insn.cls not in (mips.ALU, mips.LOAD, mips.STORE, mips.MULDIV, mips.COP2, mips.COP2_MEM,
                            mips.HILO, mips.SYSCALL) and not insn.is_transfer


def _targets(image, seen, entry, returns):
    """The addresses flow can reach other than from the word before: the
    block starts, where the whole block is charged as translated code does."""
    starts = {entry} | returns
    for a in seen:
        insn = image.insn(a)
        if insn.is_transfer:
            starts.add(a + 8)
            if insn.cls == mips.BRANCH or insn.op == "j":
                starts.add(insn.target)
    return starts & seen


class _Routine:
    def __init__(self, image, entry, entries, sites=None):
        self.image, self.entry, self.entries = image, entry, entries
        # The instructions game.toml's site tables name (sites.Sites), or None.
        self.sites = sites if sites else None
        self.seen, self.returns = _reach(image, entry)
        self.starts = _targets(image, self.seen, entry, self.returns)
        self.lines = []

    def block_cost(self, start):
        """The cycles of the block at start: to its transfer's delay slot, to
        the next block start or the end of the code, less an instruction the
        routine leaves at (the runtime charges that one)."""
        insns, a = [], start
        while a in self.seen:
            insn = self.image.insn(a)
            if _leaves(insn):
                break
            insns.append(insn)
            if insn.is_transfer:
                if self.image.has(a + 4) and not self.image.insn(a + 4).is_transfer:
                    insns.append(self.image.insn(a + 4))
                break
            a += 4
            if a in self.starts:
                break
        return emit.Flavor.block_cost(start, insns)

    def charge(self, start, depth):
        """The block's charge: inline below the run-on deadline, else the
        runtime's full charge."""
        cost = self.block_cost(start)
        if cost:
            self.out(f"if (__builtin_expect(*clock_now + {cost}u < *clock_run_on, 1))", depth)
            self.out(f"*clock_now += {cost}u;", depth + 1)
            self.out("else {", depth)
            self.out("@SPILL", depth + 1)
            self.out(f"cb->cpu_charge({cost}u);", depth + 1)
            self.out("@RELOAD", depth + 1)
            self.out(_REOPEN, depth + 1)
            self.out("}", depth)

    def out(self, text, depth=1):
        self.lines.append("    " * depth + text)

    def leave(self, target, depth):
        self.out("@SPILL", depth)
        self.out(f"cpu->pc = {target};", depth)
        self.out("return;", depth)

    def leave_unless_usable(self, insn, depth):
        """Unless SR marks the geometry coprocessor usable, the runtime goes
        on from the instruction and raises the coprocessor-unusable
        exception."""
        self.out("if (!(cpu->cop0[PSX_COP0_SR] & PSX_SR_CU2)) {", depth)
        self.leave(hx(_runtime_resume(insn)), depth + 1)
        self.out("}", depth)

    def goto(self, target, depth):
        if target in self.seen:
            if target <= self.entry or target < self.lines_at:
                # A backward branch: the interrupt check once it is due.
                self.out("if (__builtin_expect(*clock_now >= *clock_attention, 0)) {", depth)
                self.out("@SPILL", depth + 1)
                self.out(f"cb->ci_at_wrapper(cpu, {hx(target)});", depth + 1)
                self.out("@RELOAD", depth + 1)
                self.out(_REOPEN, depth + 1)
                self.out("}", depth)
            self.out(f"goto L_{target:08X};", depth)
        else:
            self.leave(hx(target), depth)

    def statement(self, insn, depth):
        op, cls = insn.op, insn.cls
        self.out(f"/* {insn.addr:08X}: {insn.text()} */", depth)
        if self.sites and site_tables.shard_leaves(self.sites, insn):
            self.leave(hx(_runtime_resume(insn)), depth)
            return
        a = emit.address_expr(insn)
        if cls == mips.ALU:
            lines = emit.alu(insn)
        elif cls == mips.LOAD:
            size, slot, cast = _LOADS[op]
            lines = (["{", f"    const uint32_t a = {a};", "    uint32_t v;",
                      f"    if (!psx_fast_load_{size}(&fast, a, &v)) {{", "        @SPILL", f"        v = cpu->{slot}(a);",
                      f"        {_REOPEN}", "    }"] +
                     ["    " + t for t in emit._assign(insn.rt, f"{cast}v")] + ["}"])
        elif cls == mips.STORE:
            size, slot = _STORES[op]
            lines = [f"*last_store_pc = {hx(insn.addr)};", "{", f"    const uint32_t a = {a};",
                     f"    const uint32_t v = {reg(insn.rt)};",
                     f"    if (psx_fast_store_{size}(&fast, a, v))", "        ++*store_count;", "    else {",
                     "        @SPILL", f"        cpu->{slot}(a, v);", f"        {_REOPEN}", "    }", "}"]
        elif cls in (mips.COP2, mips.COP2_MEM):
            self.leave_unless_usable(insn, depth)
            lines = _through_table(emit.cop2_body(insn))
            if cls == mips.COP2_MEM:
                lines = ["@SPILL"] + lines
        elif cls == mips.MULDIV or (cls == mips.HILO and op in ("mthi", "mtlo")):
            lines = _through_table(emit.statement(insn))
        elif cls == mips.HILO:
            src = "cpu->hi" if op == "mfhi" else "cpu->lo"
            lines = ["cb->muldiv_stall(cpu);"] + ([f"{gpr(insn.rd)} = {src};"] if insn.rd else [])
        elif cls == mips.SYSCALL:
            lines = ["@SPILL", f"cpu->pc = {hx(insn.addr)};",
                     f"(void)cb->syscall(cpu, 0x{insn.code:X}u);", "cpu->pc = 0;", "@RELOAD", _REOPEN]
        else:
            # Unaligned word halves, BREAK and coprocessor 0: the runtime
            # goes on from this instruction.
            self.leave(hx(_runtime_resume(insn)), depth)
            return
        if self.sites:
            lines = site_tables.shard_lines(self.sites, insn, lines)
        for text in lines:
            self.out(text, depth)

    def transfer(self, insn, delay):
        ret = insn.addr + 8
        delay = delay.in_delay_slot()
        self.out(f"/* {insn.addr:08X}: {insn.text()} */")
        self.out("{")
        if insn.cls == mips.BRANCH:
            decided = site_tables.shard_condition(self.sites, insn) if self.sites else None
            for text in decided or [f"const int taken = {emit._condition(insn)};"]:
                self.out(text, 2)
            if insn.link:
                self.out(f"{gpr(mips.RA)} = {hx(ret)};", 2)
            self.statement(delay, 2)
            self.out("if (taken) {", 2)
            if insn.link:
                self.leave(hx(insn.target), 3)
            else:
                self.goto(insn.target, 3)
            self.out("}", 2)
            self.goto(ret, 2)
        elif insn.op == "j":
            self.statement(delay, 2)
            self.goto(insn.target, 2)
        elif insn.op in ("jal", "jalr"):
            if insn.op == "jal":
                self.out(f"const uint32_t target = {hx(insn.target)};", 2)
            else:
                self.out(f"const uint32_t target = {reg(insn.rs)};", 2)
            link = mips.RA if insn.op == "jal" else insn.rd
            if link:
                self.out(f"{gpr(link)} = {hx(ret)};", 2)
            self.statement(delay, 2)
            self.out("@SPILL", 2)
            if insn.op == "jal" and insn.target in self.entries:
                # An entry of this library: the loader runs it, and where it
                # stopped short of the return the dispatcher goes on.
                self.out("if (!call_entry(cpu, target))", 2)
                self.out(f"cb->dispatch_call_probed(cpu, target, {hx(ret)});", 3)
                self.out(f"else if (cpu->pc != {hx(ret)} && !*cb->call_bail)", 2)
                self.out(f"cb->dispatch_call_probed(cpu, cpu->pc, {hx(ret)});", 3)
            else:
                self.out(f"cb->dispatch_call_probed(cpu, target, {hx(ret)});", 2)
            self.out("@RELOAD", 2)
            self.out(_REOPEN, 2)
            self.out("if (*cb->call_bail)", 2)
            self.out("return;", 3)
            self.goto(ret, 2)
        else:
            self.out(f"const uint32_t target = {reg(insn.rs)};", 2)
            self.statement(delay, 2)
            self.leave("target", 2)
        self.out("}")

    def render(self):
        name = f"func_{self.entry:08X}"
        head = [f"EXPORT void {name}(CPUState *cpu)", "{", "    PsxFastRam fast = fast_ram(cpu);", "    (void)fast;",
                f"    if (cpu->pc != 0 && cpu->pc != {hx(self.entry)}) {{", "        switch (cpu->pc) {"]
        for r in sorted(self.returns & self.seen):
            head.append(f"        case {hx(r)}: goto L_{r:08X};")
        head += ["        default:", f"            cb->native_bad_entry(cpu, {hx(self.entry)}, cpu->pc);",
                 "            return;", "        }", "    }", f"    goto L_{self.entry:08X};"]
        # Delay slots are emitted once more on their own, for a jump that
        # lands on one.
        for a in sorted(self.seen):
            self.lines_at = a
            self.lines.append(f"L_{a:08X}:;")
            for text in site_tables.shard_entry_lines(self.sites, a) if self.sites else []:
                self.out(text)
            if a in self.starts:
                self.charge(a, 1)
            insn = self.image.insn(a)
            if insn.is_transfer:
                delay = self.image.insn(a + 4) if self.image.has(a + 4) else None
                if delay is None or delay.is_transfer:
                    self.leave(hx(a), 1)
                    continue
                self.transfer(insn, delay)
            else:
                self.statement(insn, 1)
                if a + 4 not in self.seen:
                    self.leave(hx(a + 4), 1)
        return self.with_locals(head, self.lines)

    def with_locals(self, head, body):
        """The function with the guest registers its body names in locals."""
        used = sorted({int(n) for line in body for n in _GPR.findall(line)})
        written = sorted({int(n) for line in body for n in _GPR_WRITE.findall(line)})
        name = f"func_{self.entry:08X}"
        spill = " ".join(f"cpu->gpr[{n}] = r{n};" for n in written)
        reload = " ".join(f"r{n} = cpu->gpr[{n}];" for n in used)
        macros = [f"#define SPILL_{name} do {{ {spill} }} while (0)",
                  f"#define RELOAD_{name} do {{ {reload} }} while (0)"]
        declared = [f"    uint32_t r{n} = cpu->gpr[{n}];" for n in used]
        out = []
        for line in body:
            text = line.strip()
            indent = line[:len(line) - len(line.lstrip())]
            if text in ("@SPILL", "@RELOAD"):
                out.append(f"{indent}{text[1:]}_{name};")
            else:
                out.append(_GPR.sub(r"r\1", line))
        return (macros + head[:3] + declared + head[3:] + out +
                ["}", f"#undef SPILL_{name}", f"#undef RELOAD_{name}", ""])


def generate(data, load_address, entries, sites=None):
    """(C text, manifest text) of the shard of an overlay image; sites: the
    title's site tables (sites.Sites), compiled in where they name its
    instructions."""
    image = Image(data, load_address)
    if sites is not None:
        sites.scan(lambda a: image.word(a) if image.has(a) else None, image.base, image.end)
    c = ["/* Native overlay shard: generated by velmorant_cli.py shard. */",
         '#include "psx_overlay.h"', "",
         '#define EXPORT __attribute__((visibility("default")))', "",
         "static const PsxOverlayCallbacks *cb;",
         "/* The guest clock, charged inline (PsxOverlayFast). */",
         "static uint64_t *clock_now;",
         "static const uint64_t *clock_run_on, *clock_attention;",
         "static uint32_t *last_store_pc;",
         "/* Plain RAM inline, as translated code reaches it (PsxOverlayFast). */",
         "static PsxFastRam (*fast_ram)(const CPUState *cpu);",
         "static uint64_t *store_count;",
         "/* Calls of this library's own entries through the loader (PsxOverlayFast). */",
         "static int (*call_entry)(CPUState *cpu, uint32_t target);", "",
         f"EXPORT uint32_t overlay_abi(void) {{ return 0x{OVERLAY_ABI:X}u; }}",
         "EXPORT void overlay_init(const PsxOverlayCallbacks *table)", "{",
         "    cb = table;",
         "    last_store_pc = table->debug_last_store_pc;", "}",
         "EXPORT void overlay_init_fast(const PsxOverlayFast *fast)", "{",
         "    clock_now = fast->cycle_count;",
         "    clock_run_on = fast->run_on;",
         "    clock_attention = fast->attention;",
         "    fast_ram = fast->fast_ram;",
         "    store_count = fast->store_count;",
         "    call_entry = fast->call_entry;", "}",
         "/* Each block is charged whole when it is entered: nothing is left to flush. */",
         "EXPORT void overlay_flush_cycles(void) {}", ""]
    manifest = ["# velmorant overlay shard ranges"]
    for entry in entries:
        if not image.has(entry) or entry & 3:
            raise GenerateError(f"entry {entry:08X} is not a word of the image")
        routine = _Routine(image, entry, set(entries), sites)
        c += routine.render()
        ranges = _ranges(routine.seen)
        manifest.append(f"F {entry:08X} {_crc(image, ranges):08X}")
        manifest += [f"R {s:08X} {n:X}" for s, n in ranges]
    return "\n".join(c) + "\n", "\n".join(manifest) + "\n"


def run(args):
    with open(args.image, "rb") as f:
        data = f.read()
    if args.psexe:
        if data[:8] != b"PS-X EXE":
            raise GenerateError(f"{args.image} is not a PS-X EXE")
        load = struct.unpack_from("<I", data, 0x18)[0]
        size = struct.unpack_from("<I", data, 0x1C)[0]
        data = data[0x800:0x800 + size]
    else:
        load = int(args.load_address, 16)
    entries = [int(e, 16) for e in args.entry or []]
    if args.entry_symbol:
        if not args.elf:
            raise GenerateError("--entry-symbol needs --elf")
        with open(args.elf, "rb") as f:
            symbols = {s.name: s.address for s in elf.function_symbols(f.read(), args.elf)}
        for name in args.entry_symbol:
            if name not in symbols:
                raise GenerateError(f"{args.elf}: no function {name}")
            entries.append(symbols[name])
    if not entries:
        raise GenerateError("no entry given")
    sites = site_tables.Sites(config.read_document(args.config)) if args.config else None
    c_text, ranges = generate(data, load, entries, sites)
    with open(args.out_c, "w") as f:
        f.write(c_text)
    with open(args.out_ranges, "w") as f:
        f.write(ranges)
