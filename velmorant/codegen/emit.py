"""C for translated routines, in the shape of the translated-code contract.

Every routine becomes `func_XXXXXXXX(CPUState *cpu)`: it raises the defer
count, resumes at the block cpu->pc names (or runs from its entry and notes
the entry in g_psx_last_fn_entry), charges each block's constant cost on
entry to the block, runs the block's instructions in guest order with MIPS
delay-slot semantics, and at the block's end (once the runtime's attention
deadline has come) flushes the batch and checks for interrupts at the next
pc, then either continues with a block of its own or sets cpu->pc and
leaves. A JAL to a translated function of the image calls it directly when
the runtime allows it and goes on at the return address (a short callee
without loops runs inline in its caller instead, as its own function would
run, and may run its own short callees inline in turn); other calls,
returns and computed jumps leave. In the game units the
function runs the routine's body, `func_XXXXXXXX_body`, which takes the
clock, the count of stores and a pointer to its view of plain RAM in its
arguments and hands the first two back, and a direct call calls the
callee's body with the caller's own (PsxDirectClock in psx_cpu.h). Loads and stores of plain RAM stay inline.
A routine keeps the guest registers, the clock and the count of stores in
C locals, writing back before a call only what changed since the last one.
A routine entered at several addresses also gets an alias body and one small
entry function per further entry. An instruction the title's game.toml
names as a site (sites.py) asks the runtime for the interpreter's answer.

The BIOS unit differs in a few rules (physical names, KSEG1 resume labels,
ROM block costs, alignment and overflow traps, SYSCALL leaving, the context
reload, resume stubs, registers in the context, no direct calls); `Flavor`
carries the game units' choices and `bios.BiosFlavor` those of the BIOS
unit.
"""

import re

from . import loops, mips, sites
from .psexe import kseg0

LOAD_EXTRA_CYCLES = 2
# COP0 register numbers of SR and CAUSE.
COP0_SR = 12
COP0_CAUSE = 13


class Flavor:
    """Per-unit-kind choices of the emitter (the game units' rules)."""

    # BIOS rules: traps for misaligned accesses and overflow, SYSCALL leaving
    # on a non-zero result, no direct fall-through calls.
    bios = False
    # Alias bodies are private to their unit.
    static_alias_bodies = False
    # Guest registers live in C locals; they are written back to the context
    # (@SPILL) before anything that can see them and read again (@RELOAD)
    # after anything that can change them. Multiply, divide and GTE helpers
    # take values, not registers, and need neither (they see the clock
    # through @STATE_OUT and @STATE_IN).
    register_locals = True
    # A block that loops on itself with its accesses moving by constant
    # steps runs its passes with the page and deadline checks made once.
    walking_loops = True
    # A loop that polls one device register, with the state in the context,
    # asks the runtime at its back edge how many passes would read the same
    # value and makes those at once (RoutineEmitter._poll_passes).
    poll_loops = False
    # A routine of one entry longer than this many instructions becomes
    # several host functions (parts) of about this size, so that no compiler
    # run sees a giant function; flow into a block of another part leaves for
    # the dispatcher, which resumes that part there. None: never split.
    part_insns = 512
    # A direct call of a routine of at most this many instructions runs its
    # blocks inline in the caller (see RoutineEmitter._inline_possible); 0:
    # never.
    inline_callee_insns = 32
    # How deep inline callees nest: a callee run inline may run its own
    # short callees inline, down to this many levels.
    inline_levels = 2
    sprite_tag_funcs = frozenset()
    sites = None

    def __init__(self, precise_slice_gate=False, sprite_tag_funcs=(), sites=None):
        self.precise_slice_gate = precise_slice_gate
        # Entries of the game's sprite builders (game.toml's
        # [widescreen].sprite_tag_funcs): each entry tags the packet in a0
        # for the widescreen layer before the builder runs.
        self.sprite_tag_funcs = frozenset(kseg0(a) for a in sprite_tag_funcs)
        # The instructions game.toml's site tables name (sites.Sites), which
        # call the runtime where the interpreter would ask it; None or empty:
        # none.
        self.sites = sites if sites else None

    def entry_hook(self, address):
        """The C that runs when a routine is entered at address afresh."""
        lines = ["psx_ws_sprite_tag(cpu);"] if address in self.sprite_tag_funcs else []
        return lines + (self.sites.entry_lines(address) if self.sites else [])

    def site(self, insn):
        """Whether insn is generated differently for a configured site."""
        return self.sites is not None and self.sites.touches(insn)

    @staticmethod
    def func_name(address):
        return f"func_{address:08X}"

    @staticmethod
    def alias_body_name(address):
        return f"psx_alias_body_{address:08X}"

    def body_name(self, address):
        """The body of the routine whose function holds address (its clock
        in arguments and handed back, PsxDirectClock)."""
        return f"{self.func_name(address)}_body"

    @property
    def routine_bodies(self):
        """Whether a routine's function runs a body that direct callers call
        with their clock (only with the state in locals)."""
        return self.register_locals and not self.bios

    @staticmethod
    def part_name(routine_start, first):
        """The host function of the part of a routine that begins at first."""
        return f"func_{routine_start:08X}_part_{first:08X}"

    @staticmethod
    def label(address):
        """The value that names a resume point in the resume switch."""
        return address

    @staticmethod
    def entry_note(address):
        """What g_psx_last_fn_entry receives for an entry."""
        return address

    @staticmethod
    def block_cost(start, insns):
        return len(insns) + LOAD_EXTRA_CYCLES * sum(1 for i in insns if i.is_load)

    @staticmethod
    def restores_context(routine):
        """Whether the routine reloads a saved register context (its JR then
        leaves a nested exception level)."""
        return False

    @staticmethod
    def stub_call(address):
        """The psx_unknown_dispatch arguments of a stub for `address`."""
        return hx(address), hx(address & 0x1FFFFFFF)


def hx(value):
    return f"0x{value & 0xFFFFFFFF:08X}u"


def reg(n):
    """A general register as an rvalue: r0 reads as the constant 0."""
    return "0u" if n == 0 else f"cpu->gpr[{n}]"


def gpr(n):
    return f"cpu->gpr[{n}]"


def _small(value):
    return f"0x{value:X}u"


def address_expr(insn):
    return _address(insn.rs, insn.simm)


def _address(base, off):
    """The guest address register base plus off."""
    if base == 0:
        return hx(off)
    if off == 0:
        return reg(base)
    if off > 0:
        return f"{reg(base)} + {_small(off)}"
    return f"{reg(base)} - {_small(-off)}"


def _assign(rt, expr):
    """rt = expr, or only the evaluation when rt is r0."""
    if rt == 0:
        return [f"(void){expr};"]
    return [f"{gpr(rt)} = {expr};"]


def alu(insn):
    """Lines of a plain ALU instruction (none when it writes r0)."""
    op, rs, rt, rd = insn.op, insn.rs, insn.rt, insn.rd
    if op == "nop":
        return []
    dest = insn.writes()
    if dest == 0:
        return []
    a, b = reg(rs), reg(rt)
    # Register moves (or/addu/subu/xor with r0) read as plain copies.
    if op in ("or", "addu", "add", "xor") and 0 in (rs, rt):
        return [f"{gpr(dest)} = {b if rs == 0 else a};"]
    if op in ("subu", "sub") and rt == 0:
        return [f"{gpr(dest)} = {a};"]
    if op == "sll":
        e = f"{b} << {insn.sa}" if insn.sa else b
    elif op == "srl":
        e = f"{b} >> {insn.sa}" if insn.sa else b
    elif op == "sra":
        e = f"(uint32_t)((int32_t){b} >> {insn.sa})" if insn.sa else b
    elif op == "sllv":
        e = f"{b} << ({a} & 31u)"
    elif op == "srlv":
        e = f"{b} >> ({a} & 31u)"
    elif op == "srav":
        e = f"(uint32_t)((int32_t){b} >> ({a} & 31u))"
    elif op in ("add", "addu"):
        e = f"{a} + {b}"
    elif op in ("sub", "subu"):
        e = f"{a} - {b}"
    elif op == "and":
        e = f"{a} & {b}"
    elif op == "or":
        e = f"{a} | {b}"
    elif op == "xor":
        e = f"{a} ^ {b}"
    elif op == "nor":
        e = f"~({a} | {b})"
    elif op == "slt":
        # No register is below itself: spelt out, as below.
        e = "0u" if rs == rt else f"(uint32_t)((int32_t){a} < (int32_t){b})"
    elif op == "sltu":
        # Nothing is below zero or itself: spelt out so that C sees no
        # always-false test.
        e = "0u" if rt == 0 or rs == rt else f"(uint32_t)({a} < {b})"
    elif op in ("addi", "addiu"):
        s = insn.simm
        e = a if s == 0 else (f"{a} + {_small(s)}" if s > 0 else f"{a} - {_small(-s)}")
        if rs == 0:
            e = hx(s)
    elif op == "slti":
        e = f"(uint32_t)((int32_t){a} < {insn.simm})"
    elif op == "sltiu":
        e = "0u" if insn.imm == 0 else f"(uint32_t)({a} < {hx(insn.simm)})"
    elif op == "andi":
        e = f"{a} & {_small(insn.imm)}"
    elif op == "ori":
        e = f"{a} | {_small(insn.imm)}" if insn.imm else a
    elif op == "xori":
        e = f"{a} ^ {_small(insn.imm)}" if insn.imm else a
    elif op == "lui":
        e = hx(insn.imm << 16)
    else:
        raise AssertionError(op)
    return [f"{gpr(dest)} = {e};"]


_LOAD_EXPR = {
    "lb": "(uint32_t)(int32_t)(int8_t)psx_span_byte_inline(cpu, {a})",
    "lbu": "psx_span_byte_inline(cpu, {a})",
    "lh": "(uint32_t)(int32_t)(int16_t)psx_span_half_inline(cpu, {a})",
    "lhu": "psx_span_half_inline(cpu, {a})",
    "lw": "psx_span_word_inline(cpu, {a})",
}

# Stores by size: plain RAM pages inline, everything else through the slot.
# A byte or halfword store passes the whole register, as the CPU drives it
# on the bus: memory keeps the stored bytes, and the I/O registers without
# byte enables take all of it.
_STORE = {"sb": ("psx_store_byte_inline", ""), "sh": ("psx_store_half_inline", ""),
          "sw": ("psx_store_word_inline", "")}


_ALIGN = {"lh": 1, "lhu": 1, "sh": 1, "lw": 3, "sw": 3, "lwc2": 3, "swc2": 3}


def _checked(insn, lines_with_a):
    """The BIOS form of an access: the effective address in `a`, tested for
    alignment to the access width; a misaligned one is reported and the
    function leaves without doing the access."""
    mask = _ALIGN.get(insn.op, 0)
    out = ["{", f"    const uint32_t a = {address_expr(insn)};"]
    if mask and not (insn.rs == 0 and insn.imm & mask == 0):
        out += [f"    if (a & {mask}u) {{",
                f"        psx_unaligned_access(cpu, a, {hx(insn.addr)});",
                "        goto leave;",
                "    }"]
    out += ["    " + t for t in lines_with_a]
    out.append("}")
    return out


_TRAPS = {"add": "__builtin_add_overflow", "addi": "__builtin_add_overflow",
          "sub": "__builtin_sub_overflow"}


def _overflow_trap(insn):
    """ADD, ADDI and SUB of the BIOS unit: on signed overflow pc = the
    instruction, psx_arith_overflow and leave; None when the operation
    cannot overflow (an operand is zero)."""
    op = insn.op
    if op == "addi":
        if insn.rs == 0 or insn.simm == 0:
            return None
        dest, b = insn.rt, f"{insn.simm}"
    else:
        if insn.rt == 0 or (op == "add" and insn.rs == 0):
            return None
        dest, b = insn.rd, f"(int32_t){reg(insn.rt)}"
    out = ["{",
           "    int32_t r;",
           f"    if ({_TRAPS[op]}((int32_t){reg(insn.rs)}, {b}, &r)) {{",
           f"        cpu->pc = {hx(insn.addr)};",
           "        psx_arith_overflow(cpu);",
           "        goto leave;",
           "    }"]
    if dest:
        out.append(f"    {gpr(dest)} = (uint32_t)r;")
    out.append("}")
    return out


def statement(insn, flavor=None, locals_=None, sum_=None):
    """C lines of one instruction that does not end its block (and of
    BREAK, which ends it by leaving); locals_ (default: the flavor's
    choice) names the registers as C locals; sum_ as for
    _with_register_locals."""
    op, cls = insn.op, insn.cls
    pc = hx(insn.addr)
    bios = flavor is not None and flavor.bios
    if cls == mips.ALU:
        if bios and op in _TRAPS:
            trap = _overflow_trap(insn)
            if trap is not None:
                return trap
        return alu(insn)
    if bios and (cls in (mips.LOAD, mips.STORE) or cls == mips.COP2_MEM):
        return _bios_access(insn)
    if locals_ is None:
        locals_ = flavor is not None and flavor.register_locals
    if locals_:
        local = _with_register_locals(insn, pc, sum_)
        if local is not None:
            return local
        if cls not in (mips.LOAD, mips.STORE):
            # Helpers that read or charge the clock see the local one.
            return ["@STATE_OUT"] + statement(insn, flavor, False) + ["@STATE_IN"]
    if cls == mips.LOAD:
        return _assign(insn.rt, _LOAD_EXPR[op].format(a=address_expr(insn)))
    if cls == mips.LOAD_LR:
        fn = "psx_lwl" if op == "lwl" else "psx_lwr"
        mask = _small(1 << insn.rs)
        call = f"{fn}(cpu, {address_expr(insn)}, {reg(insn.rt)}, {insn.rt}u, {mask})"
        return _assign(insn.rt, call)
    if cls == mips.STORE:
        store, m = _STORE[op]
        value = f"{reg(insn.rt)}{m}" if insn.rt else "0u"
        return [f"g_debug_last_store_pc = {pc};",
                f"{store}(cpu, {address_expr(insn)}, {value});"]
    if cls == mips.STORE_LR:
        fn = "psx_swl" if op == "swl" else "psx_swr"
        return [f"g_debug_last_store_pc = {pc};",
                f"{fn}(cpu, {address_expr(insn)}, {reg(insn.rt)});"]
    if cls == mips.MULDIV:
        return _muldiv(insn)
    if cls == mips.HILO:
        if op in ("mfhi", "mflo"):
            src = "cpu->hi" if op == "mfhi" else "cpu->lo"
            lines = ["psx_muldiv_stall(cpu);"]
            if insn.rd:
                lines.append(f"{gpr(insn.rd)} = {src};")
            return lines
        return [f"cpu->{'hi' if op == 'mthi' else 'lo'} = {reg(insn.rs)};"]
    if cls == mips.SYSCALL:
        # pc names the SYSCALL itself: the exception's EPC.
        if bios:
            return [f"cpu->pc = {pc};",
                    f"if (psx_syscall(cpu, {_small(insn.code)}))",
                    "    goto leave;"]
        return [f"cpu->pc = {pc};",
                f"(void)psx_syscall(cpu, {_small(insn.code)});",
                "cpu->pc = 0;"]
    if cls == mips.BREAK:
        return [f"psx_break(cpu, {_small(insn.code)}, {pc});", "goto leave;"]
    if cls == mips.COP0:
        return _cop0(insn)
    if cls in (mips.COP2, mips.COP2_MEM):
        return _cop2(insn)
    raise AssertionError(op)


# Register-local forms: the plain-RAM part inline, the rest after a SPILL.
_LOAD_FAST = {"lb": ("psx_fast_load_byte", "read8", "(uint32_t)(int32_t)(int8_t)v"),
              "lbu": ("psx_fast_load_byte", "read8", "v"),
              "lh": ("psx_fast_load_half", "read16", "(uint32_t)(int32_t)(int16_t)v"),
              "lhu": ("psx_fast_load_half", "read16", "v"),
              "lw": ("psx_fast_load_word", "read32", "v")}
_STORE_FAST = {"sb": ("psx_fast_store_byte", "write8"), "sh": ("psx_fast_store_half", "write16"),
               "sw": ("psx_fast_store_word", "write32")}


def _local_load(insn, address, sum_=None):
    """A load of a routine with its registers in locals from address."""
    fast, slot, value = _LOAD_FAST[insn.op]
    test = f"{fast}(fast, a, &v)" if sum_ is None else f"{fast}_sum(fast, {sum_[0]}, {sum_[1]}, &v)"
    return (["{", f"    const uint32_t a = {address};", "    uint32_t v;",
             f"    if (!{test}) {{", "        @SPILL", f"        v = cpu->{slot}(a);",
             "        @STATE_IN", "    }"] +
            ["    " + t for t in _assign(insn.rt, value)] + ["}"])


def _store_value(insn):
    return f"{reg(insn.rt)}{_STORE[insn.op][1]}" if insn.rt else "0u"


def _local_store(insn, pc, address):
    """A store of a routine with its registers in locals to address."""
    fast, slot = _STORE_FAST[insn.op]
    return [f"store_pc = {pc};",
            "{",
            f"    const uint32_t a = {address};",
            f"    const uint32_t v = {_store_value(insn)};",
            f"    if ({fast}(fast, a, v)) {{",
            "        ++stores;",
            "    } else {",
            "        @SPILL",
            f"        cpu->{slot}(a, v);",
            "        @STATE_IN",
            "    }",
            "}"]


# The most apart two accesses of a pair may lie (_word_pair).
_PAIR_SPAN = 0x100


def _word_pair(first, second):
    """Two word loads or two word stores in a row from the same base register,
    close enough to take one test (psx_fast_load_word_pair,
    psx_fast_store_word_pair): the first load must leave the base as it is."""
    if first.op != second.op or first.op not in ("lw", "sw") or first.rs != second.rs or first.rs == 0:
        return False
    if first.op == "lw" and (first.rt in (0, first.rs) or second.rt == 0):
        return False
    return abs(first.simm - second.simm) < _PAIR_SPAN


def _pair_lines(first, second):
    """The lines of a _word_pair: one test for both, else each as it stands
    alone, its address the pair's base address plus its offset."""
    low = min(first.simm, second.simm)
    k, m = _small(first.simm - low), _small(second.simm - low)
    if first.op == "lw":
        fast = [f"    if (psx_fast_load_word_pair(fast, p, {k}, &x, {m}, &y)) {{",
                "        " + _assign(first.rt, "x")[0],
                "        " + _assign(second.rt, "y")[0]]
        alone = _local_load(first, f"p + {k}") + _local_load(second, f"p + {m}")
        declared = ["    uint32_t x, y;"]
    else:
        fast = [f"    if (psx_fast_store_word_pair(fast, p, {k}, {_store_value(first)}, {m}, {_store_value(second)})) {{",
                "        stores += 2;",
                f"        store_pc = {hx(second.addr)};"]
        alone = _local_store(first, hx(first.addr), f"p + {k}") + _local_store(second, hx(second.addr), f"p + {m}")
        declared = []
    return (["{", f"    const uint32_t p = {_address(first.rs, low)};"] + declared + fast + ["    } else {"] +
            ["        " + t for t in alone] + ["    }", "}"])


def _with_register_locals(insn, pc, sum_=None):
    """The lines of an instruction that can reach the runtime, for a routine
    with its registers in locals; None when the usual lines serve. sum_: a
    load's address as the (base, addend) its block summed it from (see
    RoutineEmitter._summed_loads)."""
    op, cls = insn.op, insn.cls
    if cls == mips.LOAD:
        return _local_load(insn, address_expr(insn), sum_)
    if cls == mips.STORE:
        return _local_store(insn, pc, address_expr(insn))
    if cls in (mips.LOAD_LR, mips.STORE_LR) or op == "swc2":
        return ["@SPILL"] + statement(insn) + ["@STATE_IN"]
    if cls == mips.MULDIV:
        return _muldiv_local(insn)
    if op in ("mfhi", "mflo"):
        return _hilo_read_local(insn)
    if op == "lwc2":
        return _cop_usable(insn) + [
            "@STATE_OUT",
            "psx_gte_stall(cpu);",
            "@STATE_IN",
            "{",
            f"    const uint32_t a = {address_expr(insn)};",
            "    uint32_t v;",
            "    if (!psx_fast_load_word(fast, a, &v)) {",
            "        @SPILL",
            "        v = cpu->read32(a);",
            "        @STATE_IN",
            "    }",
            f"    gte_write_data(cpu, {insn.rt}u, v);",
            "}"]
    if cls == mips.SYSCALL:
        return ["@SPILL"] + statement(insn) + ["@RELOAD"]
    if cls == mips.BREAK:
        lines = statement(insn)
        return ["@SPILL"] + lines[:-1] + ["@RELOAD"] + lines[-1:]
    return None


# A walking loop's accesses: the RAM bytes at the access's delta plus its address.
_WALK_LOAD = {"lb": "*psx_walk_at({d}, a)", "lbu": "*psx_walk_at({d}, a)",
              "lh": "psx_ram_le16_at(psx_walk_at({d}, a), 0)", "lhu": "psx_ram_le16_at(psx_walk_at({d}, a), 0)",
              "lw": "psx_ram_le32_at(psx_walk_at({d}, a), 0)"}
_WALK_STORE = {"sb": "*psx_walk_at({d}, a) = (uint8_t)v;",
               "sh": "psx_ram_put16_at(psx_walk_at({d}, a), 0, v);",
               "sw": "psx_ram_put32_at(psx_walk_at({d}, a), 0, v);"}


# The accesses of a counted walking loop, through the pointer p{k} of each.
_COUNTED_LOAD = {"lb": "(uint32_t)(int32_t)(int8_t)*p{k}", "lbu": "*p{k}",
                 "lh": "(uint32_t)(int32_t)(int16_t)psx_ram_le16_at(p{k}, 0)",
                 "lhu": "psx_ram_le16_at(p{k}, 0)", "lw": "psx_ram_le32_at(p{k}, 0)"}
_COUNTED_STORE = {"sb": "*p{k} = (uint8_t)({v});", "sh": "psx_ram_put16_at(p{k}, 0, {v});",
                  "sw": "psx_ram_put32_at(p{k}, 0, {v});"}


def _walk_access(insn, delta):
    """A load or store of a walking loop's unchecked passes."""
    address = ["{", f"    const uint32_t a = {address_expr(insn)};"]
    if insn.cls == mips.LOAD:
        value = _LOAD_FAST[insn.op][2]
        return (address + [f"    const uint32_t v = {_WALK_LOAD[insn.op].format(d=delta)};"] +
                ["    " + t for t in _assign(insn.rt, value)] + ["}"])
    value = f"{reg(insn.rt)}{_STORE[insn.op][1]}" if insn.rt else "0u"
    return ([f"store_pc = {hx(insn.addr)};"] + address +
            [f"    const uint32_t v = {value};",
             "    " + _WALK_STORE[insn.op].format(d=delta),
             "    ++stores;",
             "}"])


def _register_sum(regs, offset):
    """The C sum of guest registers and a constant."""
    terms = [reg(r) for r in regs] + ([hx(offset)] if offset or not regs else [])
    return " + ".join(terms)


_GPR = re.compile(r"cpu->gpr\[(\d+)\]")
# The copies of a summed load's operands (RoutineEmitter._summed_loads).
_SUM_COPY = re.compile(r"^\s*ix(\d+) = ")
_GPR_WRITE = re.compile(r"cpu->gpr\[(\d+)\] = ")
# Labels of blocks (and of the copies of blocks whose call runs on), also of
# an inline callee's blocks and of its exit.
_BLOCK_LABEL = re.compile(r"^([LCP]_[0-9A-F]{8}|[LCP]_(?:i[0-9A-F]{8})+_(?:[0-9A-F]{8}|leave)):$")
_GOTO_BLOCK = re.compile(r"goto ([LCP]_[0-9A-F]{8}|[LCP]_(?:i[0-9A-F]{8})+_(?:[0-9A-F]{8}|leave));")


def _dirty_sets(lines):
    """For each line, the registers that may differ from the context there:
    those written since the routine last wrote them back. Lines are cut into
    pieces at their labels (the lines before the first label, where the
    routine is entered, are one too); a piece goes on at the labels it jumps
    to, and a block's charge runs on into its charged part (C_). A piece
    that makes a direct call writes back and reads again around it, so
    nothing leaves it dirty. The lines from `leave:` on are one more piece,
    entered with what any piece that goes there may hold, that may go on at
    the return blocks of calls made in place (SelfCalls)."""
    starts = [k for k, line in enumerate(lines) if _BLOCK_LABEL.match(line.strip())]
    leave_at = next((k for k, line in enumerate(lines) if line.strip() == "leave:"), len(lines))
    bounds = [0] + [k for k in starts if 0 < k < leave_at] + [leave_at, len(lines)]
    blocks = []  # (first line, end line, writes, successors, syncs, leaves)
    owner = {}
    for first, end in zip(bounds, bounds[1:]):
        text = lines[first:end]
        for line in text:
            m = _BLOCK_LABEL.match(line.strip())
            if m:
                owner[m.group(1)] = len(blocks)
        blocks.append((first, end,
                       {int(n) for line in text for n in _GPR_WRITE.findall(line)},
                       {m for line in text for m in _GOTO_BLOCK.findall(line)},
                       any(line.strip() in ("@CALLED", "@RETURNED") for line in text),
                       first < leave_at and any("goto leave;" in line for line in text)))
    exit_piece = len(blocks) - 1
    runs_into = [b + 1 < exit_piece and lines[blocks[b + 1][0]].strip().startswith("C_")
                 for b in range(len(blocks))]
    dirty_in = [set() for _ in blocks]
    changed = True
    while changed:
        changed = False
        for b, (_f, _e, writes, succ, syncs, leaves) in enumerate(blocks):
            held = dirty_in[b] | writes
            out = set() if syncs else held
            flows = [(owner.get(label), out) for label in succ] + ([(b + 1, out)] if runs_into[b] else [])
            # The exit gets all a leaving piece holds, a call's failed return included.
            flows += [(exit_piece, held)] if leaves else []
            for t, regs in flows:
                if t is not None and not regs <= dirty_in[t]:
                    dirty_in[t] |= regs
                    changed = True
    per_line = [set() for _ in lines]
    for b, (first, end, writes, _s, _y, _l) in enumerate(blocks):
        for k in range(first, end):
            per_line[k] = dirty_in[b] | writes
    return per_line


# The view of plain RAM after a direct call: the caller's own unless its
# callee took one.
_RETURNED_VIEW = "psx_fast_ram_returned(fast);"
# The routine's view of plain RAM named in a line.
_VIEW = re.compile(r"\bfast\b")


def register_locals(lines, clock_in=False):
    """A function body with its state in locals: every guest register the
    body names becomes rN, the clock `cycles`, the count of plain-RAM stores
    `stores`, the pc of the latest store `store_pc`, the plain-RAM view
    (`fast` points to it), the run-on deadline `run_on` and the key of its
    direct calls `call_key` (psx_direct_call_key), all taken at
    @DECLARE, where
    the copies ixN of summed loads' operands are declared too. @SPILL
    writes back the registers the body writes, the clock, the stores and the
    store's pc (nothing outside the routine sees them in between); @RELOAD
    takes the registers, the clock, the view and the rest again, and
    @RETURNED the same after a direct call, with the view its callee took, if any
    (a routine called directly takes its caller's view on entry). @STATE_OUT
    and @STATE_IN do the same without the registers, around calls that
    neither read nor change them. @CALL_OUT writes back the registers and
    the store's pc before a call of a routine's body, which takes the clock
    and the stores in its arguments and uses the view in place, and @CALLED
    takes the registers and the rest again after it, the clock and the
    stores being handed back; @EXIT is the body's own write-back as it
    returns them. With clock_in the clock, the stores and the view (`fast`)
    are the body's arguments; a body takes the view again after every call
    out even without loads or stores of its own, since its caller goes on
    with it. Each of
    these is a macro of the function, defined at its start and undefined at
    its end, so that the many slow paths of a long routine take a line
    each."""
    used = sorted({int(n) for line in lines for n in _GPR.findall(line)})
    written = sorted({int(n) for line in lines for n in _GPR_WRITE.findall(line)})
    counts_stores = clock_in or any("++stores;" in line or ", cycles, stores, fast);" in line for line in lines)
    # A body always holds its caller's view, which must follow its calls out.
    uses_fast = clock_in or any(_VIEW.search(line) for line in lines)
    notes_stores = any(line.strip().startswith("store_pc = ") for line in lines)
    runs_on = any(", run_on, " in line for line in lines)
    keys_calls = any("call_key" in line for line in lines)
    copies = sorted({int(n) for line in lines for n in _SUM_COPY.findall(line)})
    dirty = _dirty_sets(lines)
    state_out = ["psx_cycle_count = cycles;"]
    if counts_stores:
        state_out += ["g_guest_store_count += stores;", "stores = 0;"]
    if notes_stores:
        state_out.append("g_debug_last_store_pc = store_pc;")
    state_in = ["cycles = psx_cycle_count;"]
    if uses_fast:
        state_in.append("psx_fast_ram_reopen(cpu, fast);")
    if notes_stores:
        state_in.append("store_pc = g_debug_last_store_pc;")
    if runs_on:
        state_in.append("run_on = psx_run_on_cycle;")
    if keys_calls:
        state_in.append("call_key = psx_direct_call_key();")
    macros = {}  # statements -> name, in the order they are first used

    def use(name, statements, indent):
        key = tuple(statements)
        if key not in macros:
            macros[key] = name
        return f"{indent}{macros[key]};"

    spills = {}
    out = []
    for k, line in enumerate(lines):
        text = line.strip()
        indent = line[:len(line) - len(line.lstrip())]
        if text == "@DECLARE":
            out += [f"{indent}uint32_t r{n} = cpu->gpr[{n}];" for n in used]
            if not clock_in:
                out.append(f"{indent}uint64_t cycles = psx_cycle_count;")
            if counts_stores and not clock_in:
                out.append(f"{indent}uint64_t stores = 0;")
            if uses_fast and not clock_in:
                out.append(f"{indent}PsxFastRam view = psx_fast_ram_enter(cpu, resume);")
                out.append(f"{indent}PsxFastRam *const fast = &view;")
            if notes_stores:
                out.append(f"{indent}uint32_t store_pc = g_debug_last_store_pc;")
            if runs_on:
                out.append(f"{indent}uint64_t run_on = psx_run_on_cycle;")
            if keys_calls:
                out.append(f"{indent}uint64_t call_key = psx_direct_call_key();")
            if copies:
                out.append(f"{indent}uint32_t {', '.join(f'ix{n}' for n in copies)};")
        elif text == "@SPILL":
            regs = tuple(n for n in written if n in dirty[k])
            name = spills.setdefault(regs, f"VM_S{len(spills)}")
            out.append(use(name, [f"cpu->gpr[{n}] = r{n};" for n in regs] + state_out, indent))
        elif text in ("@CALL_OUT", "@EXIT"):
            regs = tuple(n for n in written if n in dirty[k])
            note = ["g_debug_last_store_pc = store_pc;"] if notes_stores else []
            name = spills.setdefault(("out",) + regs, f"VM_S{len(spills)}")
            out.append(use(name, [f"cpu->gpr[{n}] = r{n};" for n in regs] + note, indent))
        elif text == "@CALLED":
            # The callee used the view in place.
            back = [t for t in state_in if not t.startswith(("cycles = ", "psx_fast_ram_reopen("))]
            out.append(use("VM_CALLED", [f"r{n} = cpu->gpr[{n}];" for n in used] + back, indent))
        elif text == "@RELOAD":
            out.append(use("VM_RELOAD", [f"r{n} = cpu->gpr[{n}];" for n in used] + state_in, indent))
        elif text == "@RETURNED":
            # After a direct call: the view the callee took, if it took one.
            returned = [_RETURNED_VIEW if t.startswith("psx_fast_ram_reopen(") else t for t in state_in]
            out.append(use("VM_RETURNED", [f"r{n} = cpu->gpr[{n}];" for n in used] + returned, indent))
        elif text == "@STATE_OUT":
            out.append(use("VM_STATE_OUT", state_out, indent))
        elif text == "@STATE_IN":
            out.append(use("VM_STATE_IN", state_in, indent))
        else:
            out.append(_GPR.sub(r"r\1", line))
    defines = [f"#define {name} do {{ {' '.join(statements)} }} while (0)" for statements, name in macros.items()]
    undefs = [f"#undef {name}" for name in macros.values()]
    return defines + out + undefs


def _bios_access(insn):
    """Loads and stores of the BIOS unit, with their alignment test."""
    op, rt = insn.op, insn.rt
    if insn.cls == mips.LOAD:
        expr = _LOAD_EXPR[op].format(a="a")
        return _checked(insn, [f"(void){expr};" if rt == 0 else f"{gpr(rt)} = {expr};"])
    if insn.cls == mips.STORE:
        store, m = _STORE[op]
        value = f"{reg(rt)}{m}" if rt else "0u"
        return _checked(insn, [f"g_debug_last_store_pc = {hx(insn.addr)};",
                               f"{store}(cpu, a, {value});"])
    if op == "lwc2":
        return _cop_usable(insn) + _checked(insn, ["psx_gte_stall(cpu);",
                                                   f"gte_write_data(cpu, {rt}u, psx_span_word_inline(cpu, a));"])
    return _cop_usable(insn) + _checked(insn, ["psx_gte_stall(cpu);",
                           f"const uint32_t v = gte_read_data(cpu, {rt}u);",
                           f"g_debug_last_store_pc = {hx(insn.addr)};",
                           "cpu->write32(a, v);",
                           f"gte_precision_store_word(a, {rt}u);"])


def _muldiv_parts(insn):
    """The lines of a MULT, MULTU, DIV or DIVU that set HI and LO, and its
    latency, with {} where a multiply's latency function takes a suffix."""
    a, b = reg(insn.rs), reg(insn.rt)
    op = insn.op
    if op == "mult":
        return ([f"const int64_t p = (int64_t)(int32_t){a} * (int64_t)(int32_t){b};",
                 "cpu->lo = (uint32_t)p;",
                 "cpu->hi = (uint32_t)((uint64_t)p >> 32);"], f"psx_mult_latency_s{{}}((int32_t){a})")
    if op == "multu":
        return ([f"const uint64_t p = (uint64_t){a} * (uint64_t){b};",
                 "cpu->lo = (uint32_t)p;",
                 "cpu->hi = (uint32_t)(p >> 32);"], f"psx_mult_latency_u{{}}({a})")
    if op == "div":
        return ([f"const int32_t n = (int32_t){a};",
                 f"const int32_t d = (int32_t){b};",
                 "if (d == 0) {",
                 "    cpu->lo = n >= 0 ? 0xFFFFFFFFu : 1u;",
                 "    cpu->hi = (uint32_t)n;",
                 "} else if (n == INT32_MIN && d == -1) {",
                 "    cpu->lo = 0x80000000u;",
                 "    cpu->hi = 0u;",
                 "} else {",
                 "    cpu->lo = (uint32_t)(n / d);",
                 "    cpu->hi = (uint32_t)(n % d);",
                 "}"], "37u")
    return ([f"const uint32_t n = {a};",
             f"const uint32_t d = {b};",
             "cpu->lo = d ? n / d : 0xFFFFFFFFu;",
             "cpu->hi = d ? n % d : n;"], "37u")


def _muldiv(insn):
    lines, latency = _muldiv_parts(insn)
    return ["{"] + ["    " + t for t in lines] + [f"    psx_muldiv_set(cpu, {latency.format('')});", "}"]


def _muldiv_local(insn):
    """A multiply or divide of a routine with its clock in a local: the
    ready cycle set from the local clock while charges are plain, else
    through the runtime with the clock written back."""
    lines, latency = _muldiv_parts(insn)
    return (["{"] + ["    " + t for t in lines] +
            [f"    const uint32_t latency = {latency.format('_inline')};",
             "    if (!psx_muldiv_set_local(cpu, cycles, latency)) {",
             "        @STATE_OUT",
             "        psx_muldiv_set(cpu, latency);",
             "        @STATE_IN",
             "    }",
             "}"])


def _hilo_read_local(insn):
    """MFHI or MFLO of a routine with its clock in a local: the wait for the
    unit added to the local clock where that only moves it, else the stall
    through the runtime with the clock written back."""
    lines = ["if (!psx_muldiv_stall_local(cpu, &cycles)) {",
             "    @STATE_OUT",
             "    psx_muldiv_stall(cpu);",
             "    @STATE_IN",
             "}"]
    if insn.rd:
        lines.append(f"{gpr(insn.rd)} = cpu->{insn.op[2:]};")
    return lines


def _cop_usable(insn):
    """The test every coprocessor instruction makes first: unless SR lets
    its coprocessor take it, the coprocessor-unusable exception (naming the
    transfer when the instruction sits in its delay slot) and the routine
    leaves for the exception vector."""
    return [f"if (psx_cop_refused(cpu, {insn.unit}u, {hx(insn.addr)}, {int(insn.in_slot)}u)) goto leave;"]


def _cop0(insn):
    return _cop_usable(insn) + _cop0_body(insn)


def _cop0_body(insn):
    if insn.op == "mfc0":
        lines = []
        if insn.rt:
            lines.append(f"{gpr(insn.rt)} = cpu->cop0[{insn.rd}];")
        lines += ["cpu->load_latency = 0u;",
                  f"cpu->load_delay[PSX_LD_PENDING] = {insn.rt}u;"]
        return lines
    if insn.op == "mtc0":
        if insn.rd == COP0_CAUSE:
            # Of CAUSE only the two software interrupt bits can be written;
            # a raised one is looked at by the next block end.
            return ["cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~0x300u) | "
                    f"({reg(insn.rt)} & 0x300u);", "psx_attention_now();"]
        if insn.rd == COP0_SR:
            # New interrupt enables: the next block end looks again.
            return [f"cpu->cop0[{insn.rd}] = {reg(insn.rt)};", "psx_attention_now();"]
        return [f"cpu->cop0[{insn.rd}] = {reg(insn.rt)};"]
    # RFE pops the interrupt-enable/kernel-mode stack of SR: the previous pair
    # becomes current, the old pair previous, and the old pair stays.
    return ["cpu->cop0[PSX_COP0_SR] = (cpu->cop0[PSX_COP0_SR] & ~0x0Fu) | "
            "((cpu->cop0[PSX_COP0_SR] >> 2) & 0x0Fu);",
            "psx_rfe_mark_escape();"]


def _cop2(insn):
    return _cop_usable(insn) + cop2_body(insn)


def cop2_body(insn):
    """What a geometry coprocessor instruction does once SR lets it run."""
    op = insn.op
    if op == "cop2":
        return [f"gte_execute(cpu, {hx(insn.word)});"]
    if op in ("mfc2", "cfc2"):
        read = "gte_read_data" if op == "mfc2" else "gte_read_ctrl"
        return [f"psx_gte_read(cpu, {insn.rt}u);"] + \
            _assign(insn.rt, f"{read}(cpu, {insn.rd}u)")
    if op in ("mtc2", "ctc2"):
        write = "gte_write_data" if op == "mtc2" else "gte_write_ctrl"
        return ["psx_gte_stall(cpu);", f"{write}(cpu, {insn.rd}u, {reg(insn.rt)});"]
    if op == "lwc2":
        return ["psx_gte_stall(cpu);",
                f"gte_write_data(cpu, {insn.rt}u, psx_span_word_inline(cpu, {address_expr(insn)}));"]
    # swc2
    return ["psx_gte_stall(cpu);",
            "{",
            f"    const uint32_t a = {address_expr(insn)};",
            f"    const uint32_t v = gte_read_data(cpu, {insn.rt}u);",
            f"    g_debug_last_store_pc = {hx(insn.addr)};",
            "    cpu->write32(a, v);",
            f"    gte_precision_store_word(a, {insn.rt}u);",
            "}"]


# ---- Blocks and routines ----

class _Body:
    """Lines of one host function body, with label references tracked so
    that only labels something jumps to are emitted."""

    def __init__(self):
        self.items = []   # str lines or ("label", name)
        self.refs = set()
        self.copies = 0   # ixN copies handed out (RoutineEmitter._summed_loads)

    def copy(self):
        self.copies += 1
        return f"ix{self.copies - 1}"

    def declare(self, text):
        """A local of the whole function, before its first statement."""
        self.items.insert(0, "    " + text)

    def line(self, text, depth=1):
        self.items.append("    " * depth + text if text else "")

    def label(self, name):
        self.items.append(("label", name))

    def ref(self, name):
        self.refs.add(name)
        return name

    def render(self):
        out = []
        for item in self.items:
            if isinstance(item, tuple):
                if item[1] in self.refs:
                    out.append(f"{item[1]}:")
            else:
                out.append(item)
        return out


def _label(address):
    return f"L_{address:08X}"


def _charged_label(address):
    """The point of a block past its charge."""
    return f"C_{address:08X}"


class Inline:
    """A callee run inline: the tag of its labels, its caller's return
    address, the caller's labels there (before and past the block's charge,
    its cost) and at its exit, and how deep it nests (1: in the routine's own
    function)."""

    def __init__(self, tag, ret, ret_label, caller_leave, level, ret_charged=None, ret_cost=0):
        self.tag, self.ret, self.ret_label, self.caller_leave, self.level = tag, ret, ret_label, caller_leave, level
        self.ret_charged, self.ret_cost = ret_charged, ret_cost


class SelfCalls:
    """The calls a routine's body makes of the routine itself, run in the
    body's own host frame rather than as host calls: the body goes to its
    entry block with the call's site pushed (self_call_at); its JR ra goes
    on at the call's return block (returns), and on leaving it pops the site
    and goes on there as the caller's frame would after a host call
    (psx_self_call_return_keyed), or leaves in turn. Its registers, clock
    and stores stay in the locals throughout."""

    def __init__(self, entry, entry_cost):
        self.entry, self.entry_cost = entry, entry_cost
        # (return address, labels of the return block before and past its charge, its cost)
        self.sites = []

    def add(self, ret, label, charged, cost):
        self.sites.append((ret, label, charged, cost))
        return len(self.sites) - 1

    def site(self, ret, label):
        """The site added for the call returning to ret at label."""
        return next(k for k, (r, lbl, _, _) in enumerate(self.sites) if (r, lbl) == (ret, label))

    def unwind(self, body):
        """At the body's exit: each frame of a call made in place, newest
        first, goes on at its return block or leaves for its caller's."""
        if not self.sites:
            return
        if len(self.sites) > 0x10000:
            raise AssertionError(f"0x{self.entry:08X} calls itself from too many sites")
        body.declare("uint32_t self_calls = 0;")
        body.declare("uint16_t self_call_at[PSX_DIRECT_CALL_DEPTH_MAX];")
        # A test per site rather than a switch: its jump through a table is
        # one indirect branch for every return, which the host predicts worse.
        body.line("while (self_calls > 0) {")
        body.line("const uint32_t site = self_call_at[--self_calls];", 2)
        for site, (ret, label, _, _) in enumerate(self.sites):
            body.line(f"if (site == {site}u && psx_self_call_return_keyed(&call_key, cpu, {hx(ret)}))", 2)
            body.line(f"goto {body.ref(label)};", 3)
        body.line("}")

    @staticmethod
    def return_early(body, depth):
        """JR ra of the body's own blocks: while a frame is pushed and calls
        may go on, to self_return with the target (a place kept until the
        sites are known; returns fills it)."""
        body.items.append(("self_return", depth))

    def returns(self, emitter, body):
        """The return of the newest frame to its site's return address below
        the run-on deadline: the site's block entered charged, past the
        block end (which has nothing to do) and its charge, with no trip
        through the body's exit. Anything else leaves as any JR does, where
        the exit's unwinding takes it."""
        places = [k for k, item in enumerate(body.items) if isinstance(item, tuple) and item[0] == "self_return"]
        for k in reversed(places):
            depth = body.items[k][1]
            body.items[k:k + 1] = [] if not self.sites else [
                "    " * depth + "if (self_calls > 0 && call_key != PSX_NO_DIRECT_CALLS) {",
                "    " * (depth + 1) + "self_ret = target;",
                "    " * (depth + 1) + f"goto {body.ref('self_return')};",
                "    " * depth + "}"]
        if not places or not self.sites:
            return
        body.declare("uint32_t self_ret = 0;")
        body.label("self_return")
        body.line("{")
        if len(self.sites) > 1:
            body.line("const uint32_t site = self_call_at[self_calls - 1];", 2)
        self._return_to_site(body, 0, len(self.sites), 2)
        body.line("}")
        emitter._leave(body, "self_ret", 1)

    def _return_to_site(self, body, lo, hi, depth):
        """The frame's site found among the sites lo..hi - 1 by halving (a
        site is always one this body pushed), then the return taken there
        when it goes to the site's return address: a few tests whatever the
        number of sites, where a test per site would run half of them on
        average."""
        if hi - lo == 1:
            ret, _, charged, cost = self.sites[lo]
            body.line(f"if (self_ret == {hx(ret)} && psx_block_run_on(&cycles, run_on, {cost}u)) {{", depth)
            body.line("--self_calls;", depth + 1)
            body.line(f"goto {body.ref(charged)};", depth + 1)
            body.line("}", depth)
            return
        mid = (lo + hi) // 2
        body.line(f"if (site < {mid}u) {{", depth)
        self._return_to_site(body, lo, mid, depth + 1)
        body.line("} else {", depth)
        self._return_to_site(body, mid, hi, depth + 1)
        body.line("}", depth)


_INLINE_CLASSES = {mips.ALU, mips.LOAD, mips.STORE, mips.BRANCH, mips.JUMP, mips.JUMP_REG, mips.MULDIV,
                   mips.HILO}


class RoutineEmitter:
    """Emits the blocks of one routine into a host function body; with
    `inline` (an Inline) the blocks of a callee run inline in its caller's
    body, their labels tagged."""

    def __init__(self, program, routine, flavor, part=None, inline=None):
        self.program = program
        self.r = routine
        self.flavor = flavor
        self.inline = inline
        self.inlined = []  # (tag, callee, return address) of the calls run inline
        self.routine_leaders = sorted(a for a in routine.insns if a in program.leaders)
        self.block_starts = set(self.routine_leaders)
        # The blocks this host function holds: the routine's, or one part's.
        self.leaders = self.routine_leaders if part is None else list(part)
        self.leader_set = set(self.leaders)
        # Guest registers in C locals (the flavor's choice).
        self.locals = flavor.register_locals
        self.costs = {start: flavor.block_cost(start, self._block_insns(start)[0]) for start in self.routine_leaders}
        # The summed loads of the block being emitted (_summed_loads).
        self._sums, self._copies, self._sum_bases = {}, {}, {}
        # The tests of a walking loop's table loads, by address (_walk_tables).
        self._table_tests = {}
        # Whether the host function being emitted holds the defer count
        # raised while it runs (a routine's body and a part do, an alias
        # body does not): its direct calls then call their callees' bodies,
        # and its inline callees leave the count alone.
        self.holds_defer = False
        # The calls of the body's own routine made in place (SelfCalls), or
        # None where a call of it is a host call.
        self.self_calls = None
        # _call_run_on by block start, as found.
        self._call_costs = {}
        # Polling loops by the block whose back edge closes them, and the
        # loop heads by the address of their load (_find_polls).
        self._polls, self._poll_loads = self._find_polls()

    def _find_polls(self):
        """The routine's polling loops (loops.poll_loop): one block that
        branches back to itself, or a head whose one edge goes on to a later
        block that branches back to it."""
        if not self.flavor.poll_loops or self._locals or self.inline is not None:
            return {}, {}
        polls, loads = {}, {}
        for head in self.leaders:
            insns, end, _ = self._block_insns(head)
            branch = insns[-2] if end == "transfer" else None
            if branch is None or branch.cls != mips.BRANCH:
                continue
            if branch.target == head:
                passes = [(head, insns, True)]
            else:
                passes = None
                for nxt, taken in ((branch.target, True), (branch.addr + 8, False)):
                    if nxt <= head or nxt not in self.leader_set:
                        continue
                    back, back_end, _ = self._block_insns(nxt)
                    if back_end == "transfer" and back[-2].cls == mips.BRANCH and back[-2].target == head and \
                            self._entered_only_by(nxt, branch):
                        passes = [(head, insns, taken), (nxt, back, True)]
                        break
            if passes is None:
                continue
            poll = loops.poll_loop([(b, taken) for _, b, taken in passes])
            if poll is None:
                continue
            poll.head = head
            poll.cost = sum(self.costs[start] for start, _, _ in passes)
            poll.checks = len(passes)  # a block-end check after each block
            polls[passes[-1][0]] = poll
            loads[poll.load.addr] = poll
        return polls, loads

    def _entered_only_by(self, start, branch):
        """Whether the block at start is entered only by branch's edge to it
        (or at a resume point, where no value read is held): no other
        transfer of the routine reaches it and no block runs on into it. A
        second way in would run the pass without the head's read, so the
        passes made at its back edge would not be the loop's."""
        r = self.r
        if start != branch.addr + 8 and self._runs_on_into(start):
            return False
        return not any(a != branch.addr and insn.is_transfer and
                       (insn.target == start or start in r.tables.get(a, ()))
                       for a, insn in r.insns.items())

    def _runs_on_into(self, start):
        """Whether the code before start can go on into it: anything but the
        delay slot of a transfer that always goes elsewhere."""
        r = self.r
        if start - 4 not in r.insns:
            return False
        before = r.insns.get(start - 8)
        if before is None or not before.is_transfer or before.link:
            return True
        always = before.cls in (mips.JUMP, mips.JUMP_REG) or (before.op == "beq" and before.rs == before.rt)
        return not always

    def _block_insns(self, start):
        """The instructions of the block at start (a transfer with its delay
        slot last), how it ends and the address after it."""
        r = self.r
        insns = []
        a = start
        while True:
            insn = r.insns[a]
            insns.append(insn)
            if insn.is_transfer:
                insns.append(r.insns[a + 4])
                return insns, "transfer", a
            if insn.cls == mips.BREAK:
                return insns, "break", a
            a += 4
            if a not in r.insns or a in self.block_starts:
                return insns, "sequential", a

    def _lbl(self, address):
        return _label(address) if self.inline is None else f"L_{self.inline.tag}_{address:08X}"

    def _clbl(self, address):
        return _charged_label(address) if self.inline is None else f"C_{self.inline.tag}_{address:08X}"

    def _plbl(self, address):
        """The copy of a block of _call_run_on that its run-on edges enter."""
        return f"P_{address:08X}" if self.inline is None else f"P_{self.inline.tag}_{address:08X}"

    def _call_run_on(self, start):
        """The cost of the callee's entry block when the block at start only
        computes registers and ends in a call that runs on (run inline, from
        a function holding the defer count, or made in place), else None.
        Nothing in such a block can call out and move the run-on deadline,
        so one test before it can stand for its own and its call's: its run-on
        edges test both charges and enter its copy (_call_block_run_on)."""
        if start not in self._call_costs:
            self._call_costs[start] = self._find_call_run_on(start)
        return self._call_costs[start]

    def _find_call_run_on(self, start):
        if not self._runs_on() or self.flavor.bios:
            return None
        insns, end, _ = self._block_insns(start)
        if end != "transfer" or insns[-2].op != "jal" or any(i.cls != mips.ALU for i in insns[:-2] + insns[-1:]):
            return None
        target, ret = insns[-2].target, insns[-2].addr + 8
        if self._inline_possible(target, ret):
            if not self.holds_defer:
                return None
            return RoutineEmitter(self.program, self.program.entry_fn[target], self.flavor).costs[target]
        if (self.self_calls is not None and target == self.self_calls.entry and
                self._direct_call_possible(target, ret) and self._body_call_possible(target)):
            return self.self_calls.entry_cost
        return None

    def _run_on_entry(self, start):
        """Where a run-on edge into the block at start goes and the cost it
        tests: past the block's charge, or the copy of a block of
        _call_run_on with its call's charge as well."""
        call = self._call_run_on(start)
        if call is None:
            return self.costs[start], self._clbl(start)
        return self.costs[start] + call, self._plbl(start)

    @property
    def _leave_lbl(self):
        """Where flow out of the routine goes: the function's exit, or for
        an inline callee the lowering of its defer count first."""
        return "leave" if self.inline is None else f"L_{self.inline.tag}_leave"

    def _runs_on(self):
        """Whether a block end may go on into a block of the routine with one
        test: with the state in locals and no slice gate at block starts."""
        return self._locals and not self.flavor.precise_slice_gate

    @property
    def _locals(self):
        return self.locals

    # Block ends.
    def _block_end(self, body, resume, depth):
        """The batch flush and interrupt check at resume, once attention is due."""
        if not self._locals:
            body.line(f"psx_block_end_inline(cpu, {resume});", depth)
            return
        body.line("if (psx_attention_due_at(cycles)) {", depth)
        body.line("@SPILL", depth + 1)
        body.line("psx_cyc_batch_flush();", depth + 1)
        body.line(f"psx_check_interrupts_at(cpu, {resume});", depth + 1)
        body.line("@RELOAD", depth + 1)
        body.line("}", depth)

    def _continue(self, body, nxt, depth):
        """The block-end check at nxt, then go on in this routine or leave.
        Below the run-on deadline a block of the routine is entered charged,
        past both tests."""
        if nxt in self.leader_set and self._runs_on():
            cost, entry = self._run_on_entry(nxt)
            body.line(f"if (psx_block_run_on(&cycles, run_on, {cost}u))", depth)
            body.line(f"goto {body.ref(entry)};", depth + 1)
        self._block_end(body, hx(nxt), depth)
        if nxt in self.leader_set:
            body.line(f"goto {body.ref(self._lbl(nxt))};", depth)
        else:
            body.line(f"cpu->pc = {hx(nxt)};", depth)
            body.line(f"goto {body.ref(self._leave_lbl)};", depth)

    def _leave(self, body, target_expr, depth, restore_escape=False):
        self._block_end(body, target_expr, depth)
        body.line(f"cpu->pc = {target_expr};", depth)
        if restore_escape:
            # A saved context was reloaded: leave a nested exception level.
            body.line("psx_restore_state_escape();", depth)
        body.line(f"goto {body.ref(self._leave_lbl)};", depth)

    def _sequential(self, body, nxt, depth):
        """Flow that runs on to nxt without a transfer."""
        if not self.flavor.bios and nxt not in self.r.insns and nxt in self.program.entry_fn:
            # Running off the end into the next function: a direct call when
            # its code is unchanged, else leave for the dispatcher.
            name = self.flavor.func_name(nxt)
            if self._locals:
                body.line("@SPILL", depth)
            body.line(f"if (psx_game_text_native_ok({hx(nxt)}))", depth)
            body.line(f"{name}(cpu);", depth + 1)
            body.line("else", depth)
            body.line(f"cpu->pc = {hx(nxt)};", depth + 1)
            if self._locals:
                body.line("@RELOAD", depth)
            body.line(f"goto {body.ref('leave')};", depth)
            return
        self._continue(body, nxt, depth)

    def _direct_call_possible(self, target, ret):
        """A call of a translated function of this image that returns to a
        block of this routine can be a host call."""
        return not self.flavor.bios and target in self.program.entry_fn and ret in self.leader_set

    def _body_call_possible(self, target):
        """A direct call that may call the callee's body with the clock and
        the stores in locals: from a function holding the defer count, to a
        routine's start."""
        return (self.holds_defer and self._locals and self.flavor.routine_bodies and
                self.program.entry_fn[target].start == target)

    def _body_call(self, body, target, ret, depth):
        """The block-end check at the callee, then the callee's body called
        when the runtime allows a direct call, the clock and the stores
        going there and back in locals; back at ret the routine goes on,
        anywhere else it leaves with the pc the callee left."""
        if self.self_calls is not None and target == self.self_calls.entry:
            self._self_call(body, target, ret, depth)
            return
        self._block_end(body, hx(target), depth)
        body.line("@CALL_OUT", depth)
        body.line("static uint64_t approved;", depth)
        body.line(f"if (psx_direct_call_open({hx(target)}, &approved)) {{", depth)
        body.line(f"const PsxDirectClock back = {self.flavor.body_name(target)}(cpu, PSX_DIRECT_ENTRY, cycles, stores, "
                  "fast);", depth + 1)
        body.line("cycles = back.cycles;", depth + 1)
        body.line("stores = back.stores;", depth + 1)
        body.line("@CALLED", depth + 1)
        body.line(f"if (psx_direct_call_return(cpu, {hx(ret)}))", depth + 1)
        body.line(f"goto {body.ref(self._lbl(ret))};", depth + 2)
        body.line(f"goto {body.ref(self._leave_lbl)};", depth + 1)
        self._refused_call(body, target, depth)

    def _self_call(self, body, target, ret, depth):
        """A call of the body's own routine made in place (SelfCalls): the
        block-end check at the entry, the same test as a host call of the
        body but no depth count (no host frame is taken; the frames' own
        test keeps their array whole), its entry noted as the body's would
        be, then on at the entry block. Below the run-on deadline the entry
        block is entered charged, past the block end (which has nothing to
        do) and its charge; refused, the charge is taken back."""
        cost, entry = self._run_on_entry(ret)
        site = self.self_calls.add(ret, self._lbl(ret), entry, cost)
        if not self._runs_on():
            self._block_end(body, hx(target), depth)
            body.line("static uint64_t approved;", depth)
            self._self_call_made(body, target, site, _label(target), depth)
            self._refused_call(body, target, depth)
            return
        cost = self.self_calls.entry_cost
        body.line("static uint64_t approved;", depth)
        body.line(f"if (psx_block_run_on(&cycles, run_on, {cost}u)) {{", depth)
        self._self_call_made(body, target, site, _charged_label(target), depth + 1)
        body.line("}", depth + 1)
        body.line(f"cycles -= {cost}u;", depth + 1)
        body.line("} else {", depth)
        self._block_end(body, hx(target), depth + 1)
        self._self_call_made(body, target, site, _label(target), depth + 1)
        body.line("}", depth + 1)
        body.line("}", depth)
        body.line(f"cpu->pc = {hx(target)};", depth)
        body.line(f"goto {body.ref(self._leave_lbl)};", depth)

    @staticmethod
    def _self_call_made(body, target, site, label, depth):
        """A call made in place when its test allows: the frame pushed, then
        on at label (its block in the body's own blocks); the brace left open."""
        body.line("if (self_calls < PSX_DIRECT_CALL_DEPTH_MAX && "
                  f"psx_direct_call_inline_keyed(&call_key, {hx(target)}, &approved)) {{", depth)
        body.line(f"self_call_at[self_calls++] = {site}u;", depth + 1)
        body.line("cpu->pc = 0;", depth + 1)
        body.line(f"g_psx_last_fn_entry = {hx(target)};", depth + 1)
        body.line(f"goto {body.ref(label)};", depth + 1)

    def _direct_call(self, body, target, ret, depth):
        """The block-end check at the callee, then the callee called directly
        when the runtime allows it; back at ret the routine goes on, anywhere
        else it leaves with the pc the callee left."""
        if self._body_call_possible(target):
            self._body_call(body, target, ret, depth)
            return
        self._block_end(body, hx(target), depth)
        if self._locals:
            body.line("@SPILL", depth)
        # The site's approval of its callee, kept while the runtime's epoch stays.
        body.line("static uint64_t approved;", depth)
        body.line(f"if (psx_direct_call_enter(cpu, {hx(target)}, &approved)) {{", depth)
        if self._locals:
            body.line("psx_fast_ram_hand_over(fast);", depth + 1)
        body.line(f"{self.flavor.func_name(target)}(cpu);", depth + 1)
        if self._locals:
            body.line("@RETURNED", depth + 1)
        body.line(f"if (psx_direct_call_return(cpu, {hx(ret)}))", depth + 1)
        body.line(f"goto {body.ref(self._lbl(ret))};", depth + 2)
        body.line(f"goto {body.ref(self._leave_lbl)};", depth + 1)
        self._refused_call(body, target, depth)

    def _refused_call(self, body, target, depth):
        """The end of a call's test: refused, the routine leaves for the
        callee through the dispatcher."""
        body.line("}", depth)
        body.line(f"cpu->pc = {hx(target)};", depth)
        body.line(f"goto {body.ref(self._leave_lbl)};", depth)

    def _inline_possible(self, target, ret):
        """A call that may run its callee inline: a direct call of a short
        routine of one entry without loops (a loop keeps its own function,
        where it may run as a walking loop) that ends every path in a jump
        (no jump table, no call through a register, nothing that leaves by
        itself), from a routine that is no inline callee itself or, in a
        function holding the defer count, one less deep than
        flavor.inline_levels."""
        level = 0 if self.inline is None else self.inline.level
        if (level >= (self.flavor.inline_levels if self.holds_defer else 1) or
                not self._direct_call_possible(target, ret) or
                not self._runs_on() or self.flavor.part_insns is None):
            return False
        callee = self.program.entry_fn[target]
        if (callee.start != target or len(callee.entries) > 1 or callee.tables or self.flavor.entry_hook(target) or
                len(callee.insns) > self.flavor.inline_callee_insns):
            return False
        if any(i.cls not in _INLINE_CLASSES or i.op == "jalr" or (i.cls == mips.BRANCH and i.link) or
               (i.op in ("j",) or i.cls == mips.BRANCH) and i.target <= i.addr
               for i in callee.insns.values()):
            return False
        em = RoutineEmitter(self.program, callee, self.flavor)
        return all(em._block_insns(a)[1] == "transfer" or em._block_insns(a)[2] in callee.insns
                   for a in em.leaders)

    def _inline_call(self, body, target, ret, depth):
        """The block-end check at the callee, then the callee's blocks run in
        this body when the runtime allows a direct call: its entry noted and
        its defer count raised as its own function would, its return to ret
        going on there."""
        cost, entry = self._run_on_entry(ret)
        inline = Inline(self._inline_tag(ret), ret, self._lbl(ret), self._leave_lbl,
                        1 if self.inline is None else self.inline.level + 1, entry, cost)
        tag = inline.tag
        callee = self.program.entry_fn[target]
        self.inlined.append((inline, callee))
        if self.holds_defer:
            self._inline_call_run_on(body, target, tag, RoutineEmitter(self.program, callee, self.flavor).costs[target],
                                     depth)
            return
        self._block_end(body, hx(target), depth)
        body.line("static uint64_t approved;", depth)
        body.line(f"if (psx_direct_call_inline_keyed(&call_key, {hx(target)}, &approved)) {{", depth)
        if not self.holds_defer:
            body.line("++g_psx_cyc_bb_defer;", depth + 1)
        body.line(f"g_psx_last_fn_entry = {hx(target)};", depth + 1)
        body.line(f"goto {body.ref(f'L_{tag}_{target:08X}')};", depth + 1)
        self._refused_call(body, target, depth)

    def _inline_tag(self, ret):
        """The tag of the labels of a callee run inline from the call returning to ret."""
        return f"{'' if self.inline is None else self.inline.tag}i{ret:08X}"

    @staticmethod
    def _inline_call_made(body, target, label, depth):
        """An inline call when the runtime allows it: its entry noted, then on
        at label (the callee's entry block); the brace left open."""
        body.line(f"if (psx_direct_call_inline_keyed(&call_key, {hx(target)}, &approved)) {{", depth)
        body.line(f"g_psx_last_fn_entry = {hx(target)};", depth + 1)
        body.line(f"goto {body.ref(label)};", depth + 1)

    def _call_block_run_on(self, body, start, insns, cost):
        """The copy of a block of _call_run_on, entered below the run-on
        deadline with its own charge and its callee's entry block's (cost)
        made: the block's registers, then its call with no test of its own;
        refused, the callee's charge is taken back. The call is the one the
        block itself makes (its inline callee's blocks, its frame's site)."""
        jal, delay = insns[-2], insns[-1]
        target, ret = jal.target, jal.addr + 8
        body.label(self._plbl(start))
        body.line(f"/* block {start:08X} with its call's charge */")
        self._emit_insns(body, insns[:-2], False)
        body.line("{")
        body.line(f"{gpr(mips.RA)} = {hx(ret)};", 2)
        self._emit_insn(body, delay, 2)
        body.line("static uint64_t approved;", 2)
        if self._inline_possible(target, ret):
            self._inline_call_made(body, target, f"C_{self._inline_tag(ret)}_{target:08X}", 2)
        else:
            site = self.self_calls.site(ret, self._lbl(ret))
            self._self_call_made(body, target, site, _charged_label(target), 2)
        body.line("}", 2)
        body.line(f"cycles -= {cost}u;", 2)
        body.line(f"cpu->pc = {hx(target)};", 2)
        body.line(f"goto {body.ref(self._leave_lbl)};", 2)
        body.line("}")

    def _inline_call_run_on(self, body, target, tag, cost, depth):
        """_inline_call from a function holding the defer count: below the
        run-on deadline the callee's entry block is entered charged, past
        the block end (which has nothing to do) and the block's own charge;
        refused, the charge is taken back."""
        body.line("static uint64_t approved;", depth)
        body.line(f"if (psx_block_run_on(&cycles, run_on, {cost}u)) {{", depth)
        self._inline_call_made(body, target, f"C_{tag}_{target:08X}", depth + 1)
        body.line("}", depth + 1)
        body.line(f"cycles -= {cost}u;", depth + 1)
        body.line("} else {", depth)
        self._block_end(body, hx(target), depth + 1)
        self._inline_call_made(body, target, f"L_{tag}_{target:08X}", depth + 1)
        body.line("}", depth + 1)
        body.line("}", depth)
        body.line(f"cpu->pc = {hx(target)};", depth)
        body.line(f"goto {body.ref(self._leave_lbl)};", depth)

    def _inline_return(self, body, depth):
        """JR ra of an inline callee: the block end at its target and the
        defer count lowered as the callee's exit does; back at the caller's
        return address the caller goes on, elsewhere it leaves (through the
        caller's exit, when that is an inline callee too)."""
        ret = self.inline.ret
        if self.holds_defer:
            # Below the run-on deadline back at ret: the caller's block there
            # entered charged, past the block end, which has nothing to do;
            # unwinding, the charge is taken back.
            cost = self.inline.ret_cost
            body.line(f"if (target == {hx(ret)} && psx_block_run_on(&cycles, run_on, {cost}u)) {{", depth)
            body.line(f"if (psx_direct_call_inline_return_keyed(call_key, target, {hx(ret)}))", depth + 1)
            body.line(f"goto {body.ref(self.inline.ret_charged)};", depth + 2)
            body.line(f"cycles -= {cost}u;", depth + 1)
            body.line("}", depth)
        self._block_end(body, "target", depth)
        if not self.holds_defer:
            self._defer_down(body, depth, reload=True)
        body.line(f"if (psx_direct_call_inline_return_keyed(call_key, target, {hx(ret)}))", depth)
        body.line(f"goto {body.ref(self.inline.ret_label)};", depth + 1)
        body.line("cpu->pc = target;", depth)
        body.line(f"goto {body.ref(self.inline.caller_leave)};", depth)

    @staticmethod
    def _defer_down(body, depth, reload):
        """A function's exit step for the defer count, the state written back
        around its flush."""
        body.line("if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) {", depth)
        body.line("@SPILL", depth + 1)
        body.line("psx_cyc_batch_flush();", depth + 1)
        if reload:
            body.line("@RELOAD", depth + 1)
        body.line("}", depth)

    def inline_blocks(self, body):
        """The blocks of the callees this body runs inline, each followed by
        its exit to its caller's."""
        for inline, callee in self.inlined:
            em = RoutineEmitter(self.program, callee, self.flavor, inline=inline)
            em.holds_defer = self.holds_defer
            em.self_calls = self.self_calls
            em.blocks(body)
            body.label(em._leave_lbl)
            if not self.holds_defer:
                self._defer_down(body, 1, reload=False)
            body.line(f"goto {body.ref(self._leave_lbl)};")

    def _summed_loads(self, body, insns, end):
        """The loads of a block whose base register the block has just set
        as the sum of two registers, the second maybe shifted left just
        before (how an array or table is indexed): each reads plain RAM at
        the sum taken whole (psx_fast_load_*_sum), from copies of the
        operands made where the block read them. Only instructions that
        cannot change registers behind the routine's back lie between, and
        none in a delay slot. The plan: {load address: (base, addend)},
        {instruction address: [(copy, register)] made before it}, and the
        base register of each load."""
        self._sums, self._copies, self._sum_bases = {}, {}, {}
        if not self._locals or self.flavor.bios:
            return
        straight = insns[:-2] if end == "transfer" else insns

        def writer(reg_, before):
            return next((k for k in range(before - 1, -1, -1) if straight[k].writes() == reg_), None)

        for i, load in enumerate(straight):
            if load.cls != mips.LOAD or load.rs == 0:
                continue
            j = writer(load.rs, i)
            add = straight[j] if j is not None else None
            if add is None or add.op not in ("addu", "add") or 0 in (add.rs, add.rt):
                continue
            base, index, first, shift = add.rs, add.rt, j, None
            for x, y in ((add.rs, add.rt), (add.rt, add.rs)):
                k = writer(y, j)
                if k is not None and straight[k].op == "sll" and straight[k].sa and straight[k].rt:
                    base, index, first, shift = x, straight[k].rt, k, straight[k]
                    break
            if any(straight[m].cls not in (mips.ALU, mips.LOAD, mips.STORE) for m in range(first, i)):
                continue
            b, x = body.copy(), body.copy()
            self._copies.setdefault(add.addr, []).append((b, base))
            at = shift.addr if shift else add.addr
            self._copies.setdefault(at, []).append((x, index))
            addend = f"((uint64_t){x} << {shift.sa})" if shift else f"(uint64_t){x}"
            if load.simm:
                addend += f" + {_small(load.simm)}" if load.simm > 0 else f" - {_small(-load.simm)}"
            self._sums[load.addr] = (b, addend)
            self._sum_bases[load.addr] = base

    def _emit_insn(self, body, insn, depth):
        body.line(f"/* {insn.addr:08X}: {insn.text()} */", depth)
        for copy, r in self._copies.get(insn.addr, []):
            body.line(f"{copy} = {reg(r)};", depth)
        lines = statement(insn, self.flavor, self.locals, self._sums.get(insn.addr))
        if self.flavor.site(insn):
            lines = sites.unit_lines(self.flavor.sites, insn, lines, self.locals)
        for text in lines:
            if "goto leave;" in text:
                if self.inline is not None:
                    raise AssertionError(f"0x{insn.addr:08X} leaves from an inline callee")
                body.ref("leave")
            body.line(text, depth)
        poll = self._poll_loads.get(insn.addr)
        if poll is not None:
            body.line(f"{_poll_value(poll)} = {reg(insn.rt)} & 0xFFFFu;", depth)

    def _emit_insns(self, body, insns, paired):
        """A block's instructions in a row, with paired word accesses
        (_word_pair) taking one test where nothing else reads them apart."""
        k = 0
        while k < len(insns):
            first, second = insns[k], insns[k + 1] if k + 1 < len(insns) else None
            if paired and second is not None and _word_pair(first, second) and not any(
                    i.addr in self._sums or i.addr in self._copies or i.addr in self._poll_loads or
                    self.flavor.site(i) for i in (first, second)):
                body.line(f"/* {first.addr:08X}: {first.text()} */")
                body.line(f"/* {second.addr:08X}: {second.text()} */")
                for text in _pair_lines(first, second):
                    body.line(text)
                k += 2
                continue
            self._emit_insn(body, first, 1)
            k += 1

    def _poll_passes(self, body, poll, depth):
        """At a polling loop's back edge, after a pass that stayed in the
        loop: the further passes that the runtime finds would read what this
        one read, made at once (as many as the counter test lets stay), their
        counters moved. The plain passes go on from there."""
        load = poll.load
        most = "0xFFFFFFFFu"
        if poll.test is not None:
            compared = f"{reg(poll.test)} + {hx(poll.offset)}" if poll.offset else reg(poll.test)
            most = compared if poll.counters[poll.test] < 0 else f"0u - ({compared})"
        body.line("{", depth)
        body.line(f"const uint32_t n = psx_poll_passes_inline(cpu, {address_expr(load)}, {_poll_value(poll)}, "
                  f"{poll.cost}u, {poll.checks}u, {most});", depth + 1)
        for r, step in sorted(poll.counters.items()):
            body.line(f"{gpr(r)} += n * {hx(step)};", depth + 1)
        body.line("}", depth)

    def _poll_declarations(self, body):
        for poll in self._polls.values():
            # No load answers this masked value: a pass read nothing yet.
            body.declare(f"uint32_t {_poll_value(poll)} = 0xFFFFFFFFu;")

    def _block(self, body, start):
        insns, end, a = self._block_insns(start)
        cost = self.costs[start]
        loads = sum(1 for i in insns if i.is_load)
        body.label(self._lbl(start))
        body.line(f"/* block {start:08X}: {len(insns)} instructions, {loads} loads */")
        if self.flavor.precise_slice_gate and self._locals:
            body.line("if (g_psx_precise_slice) {")
            body.line("@SPILL", 2)
            body.line(f"const int left = psx_slice_block_impl(cpu, {hx(start)}, {len(insns)}u, 0);", 2)
            body.line("@RELOAD", 2)
            body.line("if (left)", 2)
            body.line(f"goto {body.ref('leave')};", 3)
            body.line("}")
        elif self.flavor.precise_slice_gate:
            body.line(f"if (g_psx_precise_slice && psx_slice_block_impl(cpu, {hx(start)}, {len(insns)}u, 0))")
            body.line(f"goto {body.ref('leave')};", 2)
        walk = self._walking(start, insns, end)
        self._summed_loads(body, insns, end)
        if self._locals:
            body.line(f"if (!psx_block_charge_local(&cycles, {cost}u)) {{")
            body.line("@SPILL", 2)
            body.line(f"psx_native_span_charge({cost}u);", 2)
            body.line("@STATE_IN", 2)
            body.line("}")
            body.label(self._clbl(start))
            if walk:
                self._walk(body, start, insns, walk)
        else:
            body.line(f"psx_block_charge_inline({cost}u);")
        paired = self._locals and not self.flavor.bios and not walk
        if end == "sequential":
            self._emit_insns(body, insns, paired)
            self._sequential(body, a, 1)
        elif end == "break":
            self._emit_insns(body, insns, paired)
        else:
            self._emit_insns(body, insns[:-2], paired)
            self._transfer(body, insns[-2], insns[-1], start if walk else None, start)
        call = self._call_run_on(start)
        if call is not None:
            self._call_block_run_on(body, start, insns, call)
        body.line("")

    def _walking(self, start, insns, end):
        """The Walk of a block that loops on itself with its accesses moving
        by constant steps, when its passes can run on unchecked; else None."""
        if (not self.flavor.walking_loops or end in ("sequential", "break") or not self._runs_on() or
                not self.costs[start] or self.inline is not None or any(self.flavor.site(i) for i in insns)):
            return None
        return loops.walking_loop(insns, start)

    def _walk(self, body, start, insns, walk):
        """A walking loop's unchecked passes, entered where the block is
        charged: as many passes as keep every access in its page (a page
        whose stores need only the write, or whose loads read RAM) and every
        back edge below the run-on deadline. A pass whose branch falls
        through goes on where the block's own branch would; the last pass
        goes back to the block's run-on test. A pass whose table load
        misses plain RAM puts back what it changed and runs again, charged,
        as the block's own code (R_)."""
        cost = self.costs[start]
        tag = f"{start:08X}"
        body.line("{")
        body.line(f"uint32_t passes = psx_walk_clock_span(cycles, run_on, {cost}u);", 2)
        for k, acc in enumerate(walk.accesses):
            kind = "load" if acc.insn.cls == mips.LOAD else "store"
            first = _register_sum(acc.regs, acc.offset)
            body.line(f"uintptr_t d{k} = 0;", 2)
            body.line(f"passes = psx_walk_{kind}_span(fast, {first}, {acc.step}, passes, &d{k});", 2)
        restores = self._walk_tables(body, insns, walk)
        counted = loops.counted_exit(insns, start)
        if counted is not None:
            self._walk_counted(body, start, insns, walk, counted, restores)
        body.line("if (passes) {", 2)
        body.label(f"W_{tag}")
        delta = {acc.insn.addr: f"d{k}" for k, acc in enumerate(walk.accesses)}
        miss = self._table_miss(body, tag, restores, 3)
        branch, delay = insns[-2], insns[-1]
        for insn in insns[:-2]:
            self._emit_walk_insn(body, insn, delta, 3, miss)
        body.line("{", 3)
        body.line(f"const int taken = {_condition(branch)};", 4)
        self._emit_walk_insn(body, delay, delta, 4, miss)
        body.line("if (!taken)", 4)
        body.line(f"goto {body.ref('N_' + tag)};", 5)
        body.line("}", 3)
        body.line("if (--passes) {", 3)
        body.line(f"cycles += {cost}u;", 4)
        body.line(f"goto {body.ref('W_' + tag)};", 4)
        body.line("}", 3)
        body.line(f"goto {body.ref('T_' + tag)};", 3)
        body.line("}", 2)
        body.line("}")
        if walk.tables:
            body.label(f"R_{tag}")

    def _walk_tables(self, body, insns, walk):
        """The tests of a walking loop's table loads (their plain-RAM load,
        which answers 0 on a miss): a summed load whose base the pass leaves
        alone reads from the table found once before the passes (tableN),
        its base kept there. Declares the copies of the registers a missing
        pass puts back, and answers those registers."""
        self._table_tests = {}
        written = {insn.writes() for insn in insns}
        for insn in walk.tables:
            kind = _LOAD_FAST[insn.op][0]
            if insn.addr not in self._sums:
                self._table_tests[insn.addr] = (f"{kind}(fast, a, &v)", True)
                continue
            base, addend = self._sums[insn.addr]
            if self._sum_bases[insn.addr] in written:
                self._table_tests[insn.addr] = (f"{kind}_sum(fast, {base}, {addend}, &v)", False)
                continue
            table = f"table{len(self._table_tests)}"
            body.line(f"const PsxWalkTable {table} = psx_walk_table(fast, {reg(self._sum_bases[insn.addr])});", 2)
            width = kind.rsplit("_", 1)[1]
            self._table_tests[insn.addr] = (f"psx_walk_table_{width}(&{table}, fast, {base}, {addend}, &v)", False)
        restores = loops.table_restores(insns, walk)
        if restores:
            body.line(f"uint32_t {', '.join(f'was{r}' for r in restores)};", 2)
        return restores

    @staticmethod
    def _table_miss(body, tag, restores, depth, charge=()):
        """The lines that leave a pass at its missing table load: the passes
        done before it charged (charge), the registers it changed put back,
        on to the block's own code. The copies the registers are put back
        from are taken here, at the pass's start."""
        for r in restores:
            body.line(f"was{r} = {gpr(r)};", depth)
        return list(charge) + [f"{gpr(r)} = was{r};" for r in restores] + [f"goto {body.ref('R_' + tag)};"]

    def _table_load(self, body, insn, depth, miss):
        """A table load of a walking loop's pass: its plain-RAM test, or the
        pass left at a miss."""
        test, named = self._table_tests[insn.addr]
        body.line(f"/* {insn.addr:08X}: {insn.text()} */", depth)
        body.line("{", depth)
        if named:
            body.line(f"const uint32_t a = {address_expr(insn)};", depth + 1)
        body.line("uint32_t v;", depth + 1)
        body.line(f"if (!{test}) {{", depth + 1)
        for text in miss:
            body.line(text, depth + 2)
        body.line("}", depth + 1)
        for text in _assign(insn.rt, _LOAD_FAST[insn.op][2]):
            body.line(text, depth + 1)
        body.line("}", depth)

    def _walk_counted(self, body, start, insns, walk, counted, restores):
        """The passes of a walking loop that all take its back edge, when
        their number is known before the first (see loops.counted_exit): a
        loop with no exit inside but its table loads' misses, its accesses
        through pointers that move by their steps, its stores, pc and clock
        accounted once afterwards; it goes on at the back edge's run-on
        test."""
        cost = self.costs[start]
        tag = f"{start:08X}"
        moved = f"{reg(counted.reg)} + {hx(counted.offset)}" if counted.offset else reg(counted.reg)
        gap = f"{reg(counted.limit)} - ({moved})"
        size = abs(counted.step)
        if counted.step < 0:
            gap = f"({moved}) - {reg(counted.limit)}"
        body.line(f"const uint32_t gap = {gap};", 2)
        trips = f"gap / {size}u" if size > 1 else "gap"
        body.line(f"const uint32_t trips = (gap & {size - 1}u) ? 0u : {trips};" if size > 1 else
                  f"const uint32_t trips = {trips};", 2)
        body.line("if (trips && passes) {", 2)
        body.line("const uint32_t n = trips < passes ? trips : passes;", 3)
        for k, acc in enumerate(walk.accesses):
            body.line(f"uint8_t *p{k} = psx_walk_at(d{k}, {_register_sum(acc.regs, acc.offset)});", 3)
        body.line("for (uint32_t k = n; k; --k) {", 3)
        miss = self._table_miss(body, tag, restores, 4, [f"cycles += (uint64_t)(n - k) * {cost}u;"])
        pointer = {acc.insn.addr: k for k, acc in enumerate(walk.accesses)}
        stores = 0
        last_store = None
        for insn in insns[:-2] + insns[-1:]:
            if insn.addr in self._table_tests:
                self._table_load(body, insn, 4, miss)
                continue
            if insn.addr not in pointer:
                self._emit_insn(body, insn, 4)
                continue
            k = pointer[insn.addr]
            body.line(f"/* {insn.addr:08X}: {insn.text()} */", 4)
            if insn.cls == mips.LOAD:
                for text in _assign(insn.rt, _COUNTED_LOAD[insn.op].format(k=k)):
                    body.line(text, 4)
            else:
                stores += 1
                last_store = insn.addr
                value = f"{reg(insn.rt)}{_STORE[insn.op][1]}" if insn.rt else "0u"
                body.line(_COUNTED_STORE[insn.op].format(k=k, v=value), 4)
        for k, acc in enumerate(walk.accesses):
            body.line(f"p{k} += {acc.step};", 4)
        body.line("}", 3)
        if stores:
            body.line(f"stores += (uint64_t)n * {stores}u;", 3)
            body.line(f"store_pc = {hx(last_store)};", 3)
        body.line(f"cycles += (uint64_t)(n - 1u) * {cost}u;", 3)
        body.line(f"goto {body.ref('T_' + tag)};", 3)
        body.line("}", 2)

    def _emit_walk_insn(self, body, insn, delta, depth, miss):
        if insn.addr in self._table_tests:
            self._table_load(body, insn, depth, miss)
            return
        if insn.addr not in delta:
            self._emit_insn(body, insn, depth)
            return
        body.line(f"/* {insn.addr:08X}: {insn.text()} */", depth)
        for text in _walk_access(insn, delta[insn.addr]):
            body.line(text, depth)

    def _transfer(self, body, insn, delay, walk=None, start=None):
        op = insn.op
        ret = insn.addr + 8
        body.line(f"/* {insn.addr:08X}: {insn.text()} */")
        body.line("{")
        delay = delay.in_delay_slot()
        if insn.cls == mips.BRANCH:
            decided = sites.unit_condition(self.flavor.sites, insn) if self.flavor.site(insn) else None
            body.line(f"const int taken = {decided or _condition(insn)};", 2)
            if insn.link:
                body.line(f"{gpr(mips.RA)} = {hx(ret)};", 2)
            self._emit_insn(body, delay, 2)
            body.line("if (taken) {", 2)
            if walk is not None:
                body.label(f"T_{walk:08X}")
            if start in self._polls:
                self._poll_passes(body, self._polls[start], 3)
            if insn.link:
                self._leave(body, hx(insn.target), 3)
            else:
                self._continue(body, insn.target, 3)
            body.line("}", 2)
            if walk is not None:
                body.label(f"N_{walk:08X}")
            self._sequential(body, ret, 2)
        elif op == "j":
            self._emit_insn(body, delay, 2)
            self._continue(body, insn.target, 2)
        elif op == "jal":
            body.line(f"{gpr(mips.RA)} = {hx(ret)};", 2)
            self._emit_insn(body, delay, 2)
            if self._inline_possible(insn.target, ret):
                self._inline_call(body, insn.target, ret, 2)
            elif self._direct_call_possible(insn.target, ret):
                self._direct_call(body, insn.target, ret, 2)
            else:
                self._leave(body, hx(insn.target), 2)
        else:
            body.line(f"const uint32_t target = {reg(insn.rs)};", 2)
            if op == "jalr" and insn.rd:
                body.line(f"{gpr(insn.rd)} = {hx(ret)};", 2)
            self._emit_insn(body, delay, 2)
            table = self.r.tables.get(insn.addr)
            local = sorted(set(t for t in table or [] if t in self.leader_set))
            if op == "jr" and insn.rs == mips.RA and self.inline is not None:
                self._inline_return(body, 2)
            elif op == "jr" and self.flavor.restores_context(self.r):
                self._leave(body, "target", 2, restore_escape=True)
            elif op == "jr" and local:
                self._block_end(body, "target", 2)
                body.line("switch (target) {", 2)
                for t in local:
                    body.line(f"case {hx(t)}: goto {body.ref(_label(t))};", 2)
                body.line("default: break;", 2)
                body.line("}", 2)
                body.line("cpu->pc = target;", 2)
                body.line(f"goto {body.ref('leave')};", 2)
            else:
                if op == "jr" and insn.rs == mips.RA and self.self_calls is not None:
                    self.self_calls.return_early(body, 2)
                self._leave(body, "target", 2)
        body.line("}")

    def blocks(self, body):
        self.inlined = []
        # What _call_run_on found holds for this emission only: an alias body
        # emits the blocks again, holding no defer count and calling itself
        # through the host.
        self._call_costs = {}
        self._poll_declarations(body)
        for start in self.leaders:
            self._block(body, start)
        self.inline_blocks(body)

    def resume_switch(self, body, depth, skip=()):
        cases = [a for a in self.leaders if a not in skip]
        if not cases:
            return
        body.line("switch (resume) {", depth)
        for a in cases:
            body.line(f"case {hx(self.flavor.label(a))}: goto {body.ref(_label(a))};", depth)
        body.line("default: break;", depth)
        body.line("}", depth)


def _poll_value(poll):
    """The local holding what a polling loop's last pass read."""
    return f"poll_{poll.head:08X}"


def _condition(insn):
    a, b = reg(insn.rs), reg(insn.rt)
    op = insn.op
    if op == "beq":
        return f"{a} == {b}"
    if op == "bne":
        return f"{a} != {b}"
    if op == "blez":
        return f"(int32_t){a} <= 0"
    if op == "bgtz":
        return f"(int32_t){a} > 0"
    if op in ("bltz", "bltzal"):
        return f"(int32_t){a} < 0"
    return f"(int32_t){a} >= 0"


def _finish_body(body, locals_, clock_in=False):
    lines = body.render()
    return register_locals(lines, clock_in) if locals_ else lines


def routine_parts(program, routine, flavor):
    """The host functions of a routine as (name, block starts): one, or for a
    long routine of one entry, parts of consecutive blocks of about
    flavor.part_insns instructions each; the part holding the entry takes
    the routine's name."""
    em = RoutineEmitter(program, routine, flavor)
    limit = flavor.part_insns
    if (flavor.bios or not limit or len(routine.entries) > 1 or not em.locals or
            len(routine.insns) <= limit):
        return [(flavor.func_name(routine.start), em.leaders)]
    parts, size = [[]], 0
    for start in em.leaders:
        n = len(em._block_insns(start)[0])
        if parts[-1] and size + n > limit:
            parts.append([])
            size = 0
        parts[-1].append(start)
        size += n
    return [(flavor.func_name(routine.start) if routine.start in part else
             flavor.part_name(routine.start, part[0]), part) for part in parts]


def _part_function(program, routine, flavor, name, part):
    """A part of a long routine without the entry: entered only at the
    block the dispatcher resumes."""
    em = RoutineEmitter(program, routine, flavor, part)
    body = _Body()
    body.line("const uint32_t resume = cpu->pc;")
    body.line("@DECLARE")
    body.line("")
    body.line("++g_psx_cyc_bb_defer;")
    body.line("cpu->pc = 0;")
    em.resume_switch(body, 1)
    em.holds_defer = True
    em.blocks(body)
    body.label("leave")
    body.line("@SPILL")
    body.line("if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)")
    body.line("psx_cyc_batch_flush();", 2)
    return [f"void {name}(CPUState *cpu)", "{"] + _finish_body(body, True) + ["}", ""]


def routine_functions(program, routine, flavor):
    """The C text of a routine: its function (or the functions of its
    parts), and for a routine with several entries its alias body and entry
    functions."""
    return [line for _size, lines in routine_pieces(program, routine, flavor) for line in lines]


def routine_pieces(program, routine, flavor):
    """The C text of a routine as (instructions, lines) pieces that may go
    to different units: each part of a long routine without the entry, then
    the function with the entry (with any alias body and entry functions)."""
    parts = routine_parts(program, routine, flavor)
    pieces = []
    for name, part in parts:
        if routine.start not in part:
            em = RoutineEmitter(program, routine, flavor, part)
            size = sum(len(em._block_insns(a)[0]) for a in part)
            pieces.append((size, _part_function(program, routine, flavor, name, part)))
    em = RoutineEmitter(program, routine, flavor, next(p for _n, p in parts if routine.start in p))
    size = sum(len(em._block_insns(a)[0]) for a in em.leaders)
    return pieces + [(size, _entry_functions(program, routine, flavor, em))]


# A routine's body: its resume point, its caller's clock and stores, and
# its caller's view of plain RAM, used in place (PsxDirectClock).
_BODY_PARAMS = "(CPUState *cpu, uint32_t resume, uint64_t cycles, uint64_t stores, PsxFastRam *fast)"


def _entry_functions(program, routine, flavor, em):
    """The function holding a routine's entry (with the game units' rules,
    its body and the function that runs it), and for a routine with
    several entries its alias body and entry functions."""
    name = flavor.func_name(routine.start)
    bodies = flavor.routine_bodies
    out = []

    body = _Body()
    if not bodies:
        body.line("const uint32_t resume = cpu->pc;")
    if em.locals:
        body.line("@DECLARE")
    body.line("")
    if not bodies:
        body.line("++g_psx_cyc_bb_defer;")
    if flavor.bios:
        # Every call notes the routine, before the resume test.
        body.line(f"g_psx_last_fn_entry = {hx(flavor.entry_note(routine.start))};")
        body.line("if (resume != 0) {")
        body.line("cpu->pc = 0;", 2)
        em.resume_switch(body, 2, skip=(routine.start,))
        body.line("}")
        if em.leaders[0] != routine.start:
            body.line(f"goto {body.ref(_label(routine.start))};")
    else:
        # A direct caller enters with resume = PSX_DIRECT_ENTRY.
        body.line("if (resume > PSX_DIRECT_ENTRY) {")
        body.line("cpu->pc = 0;", 2)
        em.resume_switch(body, 2, skip=(routine.start,))
        body.line("} else {")
        body.line("cpu->pc = 0;", 2)
        body.line(f"g_psx_last_fn_entry = {hx(routine.start)};", 2)
        for line in flavor.entry_hook(routine.start):
            body.line(line, 2)
        # The blocks come in address order: code the routine reaches below
        # its entry (a jump back into code before it) comes first.
        if em.leaders[0] != routine.start:
            body.line(f"goto {body.ref(_label(routine.start))};", 2)
        body.line("}")
    if routine.start not in em.leader_set:
        raise AssertionError(f"entry 0x{routine.start:08X} is no block start")
    em.holds_defer = bodies
    # A routine entered with a hook (a sprite builder's tag) runs it at each
    # call: its calls of itself stay host calls of the body, whose entry
    # runs it with the registers written back.
    if bodies and em.locals and not flavor.entry_hook(routine.start):
        em.self_calls = SelfCalls(routine.start, em.costs[routine.start])
    em.blocks(body)
    body.label("leave")
    if bodies:
        if em.self_calls is not None:
            em.self_calls.unwind(body)
        body.line("@EXIT")
        body.line("return (PsxDirectClock){cycles, stores};")
        if em.self_calls is not None:
            em.self_calls.returns(em, body)
        out.append(f"PsxDirectClock {flavor.body_name(routine.start)}{_BODY_PARAMS}")
        out.append("{")
        out += _finish_body(body, em.locals, clock_in=True)
        out.append("}")
        out.append("")
        out.append(f"void {name}(CPUState *cpu)")
        out.append("{")
        out.append("    ++g_psx_cyc_bb_defer;")
        out.append("    PsxFastRam view = psx_fast_ram_enter(cpu, cpu->pc);")
        out.append(f"    psx_direct_clock_leave({flavor.body_name(routine.start)}(cpu, cpu->pc, psx_cycle_count, 0, &view));")
        out.append("}")
        out.append("")
    else:
        if em.locals:
            body.line("@SPILL")
        body.line("if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)")
        body.line("psx_cyc_batch_flush();", 2)
        out.append(f"void {name}(CPUState *cpu)")
        out.append("{")
        out += _finish_body(body, em.locals)
        out.append("}")
        out.append("")

    if len(routine.entries) > 1:
        body_name = flavor.alias_body_name(routine.start)
        body = _Body()
        body.line("const uint32_t resume = cpu->pc;")
        if em.locals:
            body.line("@DECLARE")
        body.line("")
        body.line("if (resume != 0) {")
        body.line("cpu->pc = 0;", 2)
        em.resume_switch(body, 2)
        body.line("}")
        body.line("switch (entry) {")
        for e in sorted(routine.entries):
            body.line(f"case {hx(flavor.label(e))}: goto {body.ref(_label(e))};")
        body.line("default: return;")
        body.line("}")
        em.holds_defer = False
        em.self_calls = None
        em.blocks(body)
        body.label("leave")
        if em.locals:
            body.line("@SPILL")
        body.line("return;")
        storage = "static " if flavor.static_alias_bodies else ""
        out.append(f"{storage}void {body_name}(CPUState *cpu, uint32_t entry)")
        out.append("{")
        out += _finish_body(body, em.locals)
        out.append("}")
        out.append("")
        for e in sorted(routine.entries - {routine.start}):
            out.append(f"void {flavor.func_name(e)}(CPUState *cpu)")
            out.append("{")
            out.append(f"    g_psx_last_fn_entry = {hx(flavor.entry_note(e))};")
            out += ["    " + line for line in flavor.entry_hook(e)]
            out.append(f"    {body_name}(cpu, {hx(flavor.label(e))});")
            out.append("}")
            out.append("")
    return out


def stub_function(address, flavor):
    target, key = flavor.stub_call(address)
    return [f"void {flavor.func_name(address)}(CPUState *cpu)",
            "{",
            f"    psx_unknown_dispatch(cpu, {target}, {key});",
            "}",
            ""]


def prototypes(program, flavor):
    lines = []
    for r in program.routines:
        if flavor.routine_bodies:
            lines.append(f"PsxDirectClock {flavor.body_name(r.start)}{_BODY_PARAMS};")
        lines += [f"void {name}(CPUState *cpu);" for name, _part in routine_parts(program, r, flavor)]
        if len(r.entries) > 1 and not flavor.static_alias_bodies:
            lines.append(f"void {flavor.alias_body_name(r.start)}(CPUState *cpu, uint32_t entry);")
            for e in sorted(r.entries - {r.start}):
                lines.append(f"void {flavor.func_name(e)}(CPUState *cpu);")
    for s in program.stubs:
        lines.append(f"void {flavor.func_name(s)}(CPUState *cpu);")
    if flavor.sprite_tag_funcs:
        lines.append("void psx_ws_sprite_tag(CPUState *cpu); /* the widescreen layer's sprite tag */")
    return lines
