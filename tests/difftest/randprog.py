"""Random but valid R3000 programs for the translated-against-interpreted
comparison.

A program is GNU assembly (`.set noreorder`, `.set noat`) whose labels all
start with the token PFX_, which the batch builder replaces by a prefix of
its own, so that many programs share one image. Each program has a main
routine PFX_main, entered with $ra pointing back into the batch's entry,
and a library of routines it calls: leaves, routines with a frame that call
others, recursion (single and double), a jump table, a routine whose code
the program rewrites before calling it, and routines only reached through a
register. Every loop is bounded and every recursion has a masked depth, so
a program always returns; what it computes is whatever the instructions
give, the comparison checks only that both ways give the same.

The program is kept as items (main's fragments and the routines, each a
list of fragments) so that a failing program can be shrunk by dropping
items; `render` turns the items back into assembly.
"""

import random

# The data area every program's loads and stores use (outside the image),
# and the scratchpad.
DATA = 0x80100000
DATA_SPAN = 0x4000
SCRATCH = 0x1F800000

REG_NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
             "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
             "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7",
             "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"]
# Registers a routine may change without saving (caller-saved), and those
# main may change; sp, ra, k0, k1 and gp keep their roles.
CALLER_SAVED = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25]
SAVED = [16, 17, 18, 19, 20, 21, 22, 23, 30]
MAIN_REGS = CALLER_SAVED + SAVED

# I/O registers a program reads: the timers' counters, modes and targets,
# the interrupt status and mask.
IO_READS = [(0x1F801100, 4), (0x1F801104, 4), (0x1F801108, 4),
            (0x1F801110, 4), (0x1F801114, 4), (0x1F801118, 4),
            (0x1F801120, 4), (0x1F801124, 4), (0x1F801128, 4),
            (0x1F801070, 4), (0x1F801074, 4), (0x1F801100, 2), (0x1F801120, 2)]
# Timer targets and modes a program may write (interrupts stay masked).
IO_WRITES = [0x1F801108, 0x1F801118, 0x1F801128, 0x1F801104, 0x1F801114, 0x1F801124]
# The timers' counters, which polling loops read.
TIMER_COUNTERS = [0x1F801100, 0x1F801110, 0x1F801120]

# GTE commands: RTPS, RTPT, NCLIP, OP, DPCS, INTPL, MVMVA, NCDS, CDP, NCDT,
# NCCS, CC, NCS, NCT, SQR, DCPL, DPCT, AVSZ3, AVSZ4, GPF, GPL, NCCT.
GTE_OPS = [0x01, 0x30, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16,
           0x1B, 0x1C, 0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x3D, 0x3E, 0x3F]
GTE_CTRL_WRITABLE = list(range(0, 31))
GTE_DATA_WRITABLE = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 30]


def r(n):
    return "$" + REG_NAMES[n]


def hi16(value):
    return (value >> 16) & 0xFFFF


def lo16(value):
    return value & 0xFFFF


class Fragment:
    """Lines of assembly and the routines they call."""

    def __init__(self, kind, lines, calls=()):
        self.kind = kind
        self.lines = list(lines)
        self.calls = set(calls)


class Routine:
    def __init__(self, name, kind, frags, prologue, epilogue, data=()):
        self.name = name
        self.kind = kind
        self.frags = frags
        self.prologue = prologue
        self.epilogue = epilogue
        self.data = list(data)

    def calls(self):
        out = set()
        for f in self.frags:
            out |= f.calls
        return out


class Program:
    def __init__(self, seed, main, routines):
        self.seed = seed
        self.main = main
        self.routines = routines   # name -> Routine, in order


class Gen:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.seed = seed
        self.label_n = 0
        self.own_handler = False

    # ---- small helpers ----
    def label(self, stem):
        self.label_n += 1
        return f"PFX_{stem}{self.label_n}"

    def pick(self, seq):
        return self.rng.choice(seq)

    def value(self):
        """A register value: small, negative, boundary or random."""
        k = self.rng.random()
        if k < 0.25:
            return self.rng.randrange(0, 16)
        if k < 0.4:
            return (-self.rng.randrange(1, 16)) & 0xFFFFFFFF
        if k < 0.55:
            return self.pick([0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x8000, 0x7FFF, 0xFFFF8000, 0x10000])
        return self.rng.getrandbits(32)

    def li(self, rd, value):
        value &= 0xFFFFFFFF
        if value < 0x8000:
            return [f"addiu {r(rd)}, $zero, {value}"]
        if value >= 0xFFFF8000:
            return [f"addiu {r(rd)}, $zero, {value - 0x100000000}"]
        if lo16(value) == 0:
            return [f"lui {r(rd)}, 0x{hi16(value):X}"]
        return [f"lui {r(rd)}, 0x{hi16(value):X}", f"ori {r(rd)}, {r(rd)}, 0x{lo16(value):X}"]

    def la(self, rd, symbol):
        return [f"lui {r(rd)}, %hi({symbol})", f"addiu {r(rd)}, {r(rd)}, %lo({symbol})"]

    def alu_insn(self, regs, dest=None):
        """One ALU, shift or multiply-free instruction writing a register of
        regs (or dest) from registers of regs."""
        rd = dest if dest is not None else self.pick(regs)
        rs = self.pick(regs + [0])
        rt = self.pick(regs + [0])
        k = self.rng.randrange(20)
        imm = self.rng.randrange(-0x8000, 0x8000)
        uimm = self.rng.randrange(0, 0x10000)
        sa = self.rng.randrange(32)
        return [
            f"addu {r(rd)}, {r(rs)}, {r(rt)}",
            f"subu {r(rd)}, {r(rs)}, {r(rt)}",
            f"and {r(rd)}, {r(rs)}, {r(rt)}",
            f"or {r(rd)}, {r(rs)}, {r(rt)}",
            f"xor {r(rd)}, {r(rs)}, {r(rt)}",
            f"nor {r(rd)}, {r(rs)}, {r(rt)}",
            f"slt {r(rd)}, {r(rs)}, {r(rt)}",
            f"sltu {r(rd)}, {r(rs)}, {r(rt)}",
            f"sll {r(rd)}, {r(rt)}, {sa}",
            f"srl {r(rd)}, {r(rt)}, {sa}",
            f"sra {r(rd)}, {r(rt)}, {sa}",
            f"sllv {r(rd)}, {r(rt)}, {r(rs)}",
            f"srlv {r(rd)}, {r(rt)}, {r(rs)}",
            f"srav {r(rd)}, {r(rt)}, {r(rs)}",
            f"addiu {r(rd)}, {r(rs)}, {imm}",
            f"andi {r(rd)}, {r(rs)}, 0x{uimm:X}",
            f"ori {r(rd)}, {r(rs)}, 0x{uimm:X}",
            f"xori {r(rd)}, {r(rs)}, 0x{uimm:X}",
            f"slti {r(rd)}, {r(rs)}, {imm}",
            f"sltiu {r(rd)}, {r(rs)}, {imm}",
        ][k] if k != 19 or self.rng.random() < 0.5 else self.pick([
            f"lui {r(rd)}, 0x{uimm:X}", f"add {r(rd)}, {r(rs)}, {r(rt)}", f"addi {r(rd)}, {r(rs)}, {imm}",
            f"sub {r(rd)}, {r(rs)}, {r(rt)}"])

    def alu(self, regs, n=None):
        n = n if n is not None else self.rng.randrange(1, 8)
        return [self.alu_insn(regs) for _ in range(n)]

    def delay(self, regs):
        """An instruction for a delay slot."""
        k = self.rng.random()
        if k < 0.3:
            return "nop"
        return self.alu_insn(regs)

    # ---- fragments ----
    def frag_alu(self, regs):
        return Fragment("alu", self.alu(regs))

    def frag_setregs(self, regs):
        lines = []
        for rd in self.rng.sample(regs, min(len(regs), self.rng.randrange(1, 6))):
            lines += self.li(rd, self.value())
        return Fragment("set", lines)

    def frag_muldiv(self, regs):
        rs, rt = self.pick(regs + [0]), self.pick(regs + [0])
        op = self.pick(["mult", "multu", "div", "divu"])
        # DIV and DIVU with $zero as destination are the bare instructions
        # (the two-operand forms are the assembler's checked macros).
        lines = [f"{op} $zero, {r(rs)}, {r(rt)}" if op.startswith("div") else f"{op} {r(rs)}, {r(rt)}"]
        lines += self.alu(regs, self.rng.randrange(0, 14))
        if self.rng.random() < 0.2:
            lines.append(f"{self.pick(['mthi', 'mtlo'])} {r(self.pick(regs))}")
        lines.append(f"mflo {r(self.pick(regs))}")
        if self.rng.random() < 0.6:
            lines.append(f"mfhi {r(self.pick(regs))}")
        return Fragment("muldiv", lines)

    def mem_ops(self, regs, base, span, n):
        """Loads and stores from base (a register holding an address with
        `span` bytes either side), some loads used in their delay slot."""
        lines = []
        work = [x for x in regs if x != base]
        for _ in range(n):
            kind = self.rng.randrange(14)
            rt = self.pick(work)
            if kind < 6:
                op, size = self.pick([("lb", 1), ("lbu", 1), ("lh", 2), ("lhu", 2), ("lw", 4), ("lw", 4)])
                off = self.rng.randrange(-span, span) & ~(size - 1)
                lines.append(f"{op} {r(rt)}, {off}({r(base)})")
                k = self.rng.random()
                if k < 0.35:  # the loaded register read in the load delay slot
                    lines.append(f"addu {r(self.pick(work))}, {r(rt)}, {r(self.pick(work))}")
                elif k < 0.45:  # the loaded register written in the delay slot
                    lines.append(f"addiu {r(rt)}, {r(self.pick(work))}, {self.rng.randrange(-50, 50)}")
                elif k < 0.55:  # two loads of one register in a row
                    lines.append(f"lw {r(rt)}, {self.rng.randrange(-span, span) & ~3}({r(base)})")
            elif kind < 10:
                op, size = self.pick([("sb", 1), ("sh", 2), ("sw", 4), ("sw", 4)])
                off = self.rng.randrange(-span, span) & ~(size - 1)
                lines.append(f"{op} {r(self.pick(work + [0]))}, {off}({r(base)})")
            elif kind < 12:
                off = self.rng.randrange(-span, span - 4)
                first, second = self.pick([("lwl", "lwr"), ("lwr", "lwl")])
                a, b = (off + 3, off) if first == "lwl" else (off, off + 3)
                lines.append(f"{first} {r(rt)}, {a}({r(base)})")
                if self.rng.random() < 0.8:
                    lines.append(f"{second} {r(rt)}, {b}({r(base)})")
                if self.rng.random() < 0.4:
                    lines.append(f"addu {r(self.pick(work))}, {r(rt)}, $zero")
            else:
                off = self.rng.randrange(-span, span - 4)
                src = self.pick(work + [0])
                lines.append(f"swl {r(src)}, {off + 3}({r(base)})")
                if self.rng.random() < 0.8:
                    lines.append(f"swr {r(src)}, {off}({r(base)})")
        return lines

    def frag_mem(self, regs):
        base = self.pick(regs)
        where = DATA + 0x100 + (self.rng.randrange(DATA_SPAN - 0x200) & ~0xFF)
        lines = self.li(base, where)
        lines += self.mem_ops(regs, base, 0x80, self.rng.randrange(2, 10))
        return Fragment("mem", lines)

    def frag_scratch(self, regs):
        """Accesses to the scratchpad's lower half (a stack may use the
        upper)."""
        base = self.pick(regs)
        lines = self.li(base, SCRATCH + 0x100)
        lines += self.mem_ops(regs, base, 0xF0, self.rng.randrange(2, 8))
        return Fragment("scratch", lines)

    def frag_io_read(self, regs):
        base = self.pick(regs)
        lines = [f"lui {r(base)}, 0x1F80"]
        work = [x for x in regs if x != base]
        for _ in range(self.rng.randrange(1, 4)):
            address, size = self.pick(IO_READS)
            op = "lw" if size == 4 else "lhu"
            lines.append(f"{op} {r(self.pick(work))}, 0x{address & 0xFFFF:X}({r(base)})")
            lines += self.alu(work, self.rng.randrange(0, 3))
        return Fragment("io_read", lines)

    def frag_io_write(self, regs):
        base = self.pick(regs)
        value_reg = self.pick([x for x in regs if x != base])
        address = self.pick(IO_WRITES)
        value = self.rng.randrange(0x10000)
        if address & 0xF == 4:  # a mode: no interrupt request bits, any clock source
            value &= 0x0307
        lines = [f"lui {r(base)}, 0x1F80"] + self.li(value_reg, value)
        lines.append(f"{self.pick(['sw', 'sh'])} {r(value_reg)}, 0x{address & 0xFFFF:X}({r(base)})")
        return Fragment("io_write", lines)

    def frag_branch(self, regs, inner):
        """A conditional skip over a few instructions."""
        skip = self.label("skip")
        rs, rt = self.pick(regs + [0]), self.pick(regs + [0])
        cond = self.pick([f"beq {r(rs)}, {r(rt)}", f"bne {r(rs)}, {r(rt)}", f"blez {r(rs)}",
                          f"bgtz {r(rs)}", f"bltz {r(rs)}", f"bgez {r(rs)}"])
        lines = [f"{cond}, {skip}", self.delay(regs)]
        lines += inner
        lines.append(f"{skip}:")
        return lines

    def frag_skip(self, regs):
        inner = self.alu(regs, self.rng.randrange(1, 5))
        if self.rng.random() < 0.3:
            base = self.pick(regs)
            inner = self.li(base, DATA + 0x800) + self.mem_ops(regs, base, 0x40, 2)
        return Fragment("skip", self.frag_branch(regs, inner))

    def frag_delay_load(self, regs):
        """A load in a taken branch's delay slot whose register the target
        reads at once (the load delay runs across the branch)."""
        base = self.pick(regs)
        work = [x for x in regs if x != base]
        rt = self.pick(work)
        target = self.label("dl")
        lines = self.li(base, DATA + 0x400 + 4 * self.rng.randrange(64))
        lines += [f"beq $zero, $zero, {target}",
                  f"lw {r(rt)}, 0({r(base)})"]
        lines += self.alu(regs, self.rng.randrange(0, 3))
        lines += [f"{target}:", f"addu {r(self.pick(work))}, {r(rt)}, {r(self.pick(work))}"]
        return Fragment("delay_load", lines)

    def frag_loop(self, regs, counter, body_frags):
        top = self.label("loop")
        lines = self.li(counter, self.rng.randrange(1, 40))
        lines.append(f"{top}:")
        calls = set()
        for f in body_frags:
            lines += f.lines
            calls |= f.calls
        if self.rng.random() < 0.5:
            lines += [f"addiu {r(counter)}, {r(counter)}, -1", f"bnez {r(counter)}, {top}", self.delay(
                [x for x in regs if x != counter])]
        else:
            lines += [f"bgtz {r(counter)}, {top}", f"addiu {r(counter)}, {r(counter)}, -1"]
        return Fragment("loop", lines, calls)

    def frag_ram_poll(self, regs):
        """Polls a RAM word that the loop itself counts down."""
        base, t = self.rng.sample(regs, 2)
        top = self.label("poll")
        off = 4 * self.rng.randrange(256)
        lines = self.li(base, DATA + 0x2000) + self.li(t, self.rng.randrange(1, 300))
        lines += [f"sw {r(t)}, {off}({r(base)})", f"{top}:",
                  f"lw {r(t)}, {off}({r(base)})", "nop",
                  f"addiu {r(t)}, {r(t)}, -1",
                  f"bgtz {r(t)}, {top}", f"sw {r(t)}, {off}({r(base)})"]
        return Fragment("ram_poll", lines)

    def frag_timer_poll(self, regs):
        """Waits until a timer counter has moved by a few counts (or a
        bound of passes runs out)."""
        base, start, now, bound, flag = self.rng.sample(regs, 5)
        top, done = self.label("tpoll"), self.label("tdone")
        counter = self.pick(TIMER_COUNTERS)
        lines = [f"lui {r(base)}, 0x1F80", f"lhu {r(start)}, 0x{counter & 0xFFFF:X}({r(base)})"]
        lines += self.li(bound, self.rng.randrange(50, 2000))
        lines += [f"{top}:",
                  f"lhu {r(now)}, 0x{counter & 0xFFFF:X}({r(base)})",
                  f"addiu {r(bound)}, {r(bound)}, -1",
                  f"blez {r(bound)}, {done}",
                  f"subu {r(now)}, {r(now)}, {r(start)}",
                  f"andi {r(now)}, {r(now)}, 0xFFFF",
                  f"sltiu {r(flag)}, {r(now)}, {self.rng.randrange(2, 200)}",
                  f"bnez {r(flag)}, {top}",
                  "nop",
                  f"{done}:"]
        return Fragment("timer_poll", lines)

    def frag_gte(self, regs):
        t = self.pick(regs)
        lines = []
        for _ in range(self.rng.randrange(1, 6)):
            lines += self.li(t, self.value())
            lines.append(f"ctc2 {r(t)}, ${self.pick(GTE_CTRL_WRITABLE)}")
        for _ in range(self.rng.randrange(1, 6)):
            lines += self.li(t, self.value())
            lines.append(f"mtc2 {r(t)}, ${self.pick(GTE_DATA_WRITABLE)}")
        if self.rng.random() < 0.4:
            base = self.pick([x for x in regs if x != t])
            lines += self.li(base, DATA + 0x1000)
            lines.append(f"lwc2 ${self.pick(GTE_DATA_WRITABLE)}, {4 * self.rng.randrange(32)}({r(base)})")
        op = self.pick(GTE_OPS) | self.rng.getrandbits(1) << 19 | self.rng.getrandbits(1) << 10 | \
            (self.rng.getrandbits(8) << 11 if self.rng.random() < 0.3 else 0)
        lines.append(f".word 0x{0x4A000000 | op:08X}")
        lines += self.alu(regs, self.rng.randrange(0, 4))
        for _ in range(self.rng.randrange(1, 5)):
            if self.rng.random() < 0.6:
                lines.append(f"mfc2 {r(self.pick(regs))}, ${self.rng.randrange(32)}")
            else:
                lines.append(f"cfc2 {r(self.pick(regs))}, ${self.rng.randrange(32)}")
            if self.rng.random() < 0.5:
                lines.append(self.alu_insn(regs))
        if self.rng.random() < 0.4:
            base = self.pick(regs)
            lines += self.li(base, DATA + 0x1000)
            lines.append(f"swc2 ${self.rng.randrange(32)}, {4 * self.rng.randrange(32)}({r(base)})")
        return Fragment("gte", lines)

    def frag_cop0(self, regs):
        lines = []
        for _ in range(self.rng.randrange(1, 3)):
            rt = self.pick(regs)
            lines.append(f"mfc0 {r(rt)}, ${self.pick([12, 13, 14, 15, 8])}")
            if self.rng.random() < 0.5:  # read in the load delay slot
                lines.append(f"addu {r(self.pick(regs))}, {r(rt)}, $zero")
        return Fragment("cop0", lines)

    def frag_call(self, regs, callee, how):
        """A call of callee: by JAL, JALR through an address built in a
        register, JALR through a table in the data, or BGEZAL/BLTZAL."""
        work = [x for x in regs if x not in (25,)]
        lines = []
        for a in (4, 5):
            if self.rng.random() < 0.7:
                lines += self.li(a, self.rng.randrange(0, 20))
        slot = self.pick([f"addiu $a0, $a0, {self.rng.randrange(-3, 4)}", "nop", self.alu_insn(work)])
        if how == "jal":
            lines += [f"jal {callee}", slot]
        elif how == "jalr":
            lines += self.la(25, callee) + ["jalr $t9", slot]
        elif how == "table":
            lines += self.la(25, f"{callee}_ptr") + ["lw $t9, 0($t9)", "nop", "jalr $t9", slot]
        else:  # branch and link on a register's sign
            rs = self.pick(work)
            lines += [f"{self.pick(['bgezal', 'bltzal'])} {r(rs)}, {callee}", slot]
        if self.rng.random() < 0.5:
            base = self.pick(regs)
            lines += self.li(base, DATA + 0x3000) + [f"sw $v0, {4 * self.rng.randrange(64)}({r(base)})"]
        return Fragment("call", lines, [callee])

    def frag_skip_call(self, regs, callee):
        """A call of a routine that returns one instruction further on."""
        skipped = self.pick(regs)
        lines = [f"jal {callee}", self.delay([x for x in regs if x != 31]),
                 f"addiu {r(skipped)}, $zero, 0x1111"]
        lines += self.alu(regs, self.rng.randrange(0, 2))
        return Fragment("skip_call", lines, [callee])

    def frag_entry_call(self, regs, callee):
        """A call of a routine at its entry or at its second entry."""
        target = callee if self.rng.random() < 0.5 else f"{callee}_mid"
        lines = [f"jal {target}", self.delay([x for x in regs if x != 31])]
        return Fragment("entry_call", lines, [callee])

    def frag_irq_window(self, regs, inner):
        """Work with a root counter's interrupt enabled: the counter raises
        it at a target and again at every pass of it, the BIOS's handler
        (at the boot vector) acknowledges it; afterwards the interrupt is
        masked and acknowledged again."""
        base, t, u = self.rng.sample([x for x in regs if x not in (26, 27)], 3)
        timer = self.rng.randrange(3)
        regs_at = 0x1100 + 0x10 * timer
        lines = [f"lui {r(base)}, 0x1F80"]
        # The program's own handler takes a few hundred cycles: a target
        # shorter than that would leave no time between interrupts.
        target = self.rng.randrange(1500, 6000) if self.own_handler else self.rng.randrange(30, 600)
        lines += self.li(t, target) + [f"sh {r(t)}, 0x{regs_at + 8:X}({r(base)})"]
        lines += self.li(t, 0x0058) + [f"sh {r(t)}, 0x{regs_at + 4:X}({r(base)})"]
        lines += self.li(t, 0x10 << timer) + [f"sw {r(t)}, 0x1074({r(base)})"]
        # SR as it was is kept on the stack (the window's work may call).
        # Exceptions go to the boot vector (BEV), unless the program has a
        # handler of its own behind the kernel's vector.
        lines += ["addiu $sp, $sp, -8", "mfc0 " + r(t) + ", $12", "nop", f"sw {r(t)}, 0($sp)",
                  f"lui {r(u)}, {0 if self.own_handler else 0x40}", f"ori {r(u)}, {r(u)}, 0x0401",
                  f"or {r(t)}, {r(t)}, {r(u)}", f"mtc0 {r(t)}, $12", "nop"]
        calls = set()
        for f in inner:
            lines += f.lines
            calls |= f.calls
        lines += [f"lui {r(base)}, 0x1F80", f"mfc0 {r(t)}, $12", f"addiu {r(u)}, $zero, -2",
                  f"and {r(t)}, {r(t)}, {r(u)}", f"mtc0 {r(t)}, $12", "nop",
                  f"sw $zero, 0x1074({r(base)})", f"sh $zero, 0x{regs_at + 4:X}({r(base)})",
                  f"sw $zero, 0x1070({r(base)})", f"lw {r(t)}, 0($sp)", "nop", f"mtc0 {r(t)}, $12", "nop",
                  "addiu $sp, $sp, 8"]
        return Fragment("irq", lines, calls)

    def frag_vector(self, handler):
        """Writes the kernel's exception vector (0x80) to jump to the
        program's own handler: lui k0 / ori k0 / jr k0 / nop."""
        lines = self.la(8, handler)
        lines += ["srl $t1, $t0, 16", "lui $t2, 0x3C1A", "or $t1, $t1, $t2",       # lui k0, hi
                  "andi $t3, $t0, 0xFFFF", "lui $t2, 0x375A", "or $t3, $t3, $t2",  # ori k0, k0, lo
                  "lui $t4, 0x8000",
                  "sw $t1, 0x80($t4)", "sw $t3, 0x84($t4)"]
        lines += self.li(9, 0x03400008) + ["sw $t1, 0x88($t4)", "sw $zero, 0x8C($t4)"]  # jr k0 / nop
        return Fragment("vector", lines, [handler])

    def handler(self, name, callees):
        """The program's exception handler: saves what it uses, counts and
        acknowledges the interrupt lines it finds, steps over a system call,
        may call a routine and do work of its own, and returns with RFE in
        the delay slot of its jump to EPC."""
        save = DATA + 0x3C00
        saved = [1] + list(range(2, 26)) + [30, 31]
        lines = [f"lui $k1, 0x{hi16(save):X}", f"ori $k1, $k1, 0x{lo16(save):X}"]
        lines += [f"sw {r(n)}, {4 * n}($k1)" for n in saved]
        lines += ["mfhi $t0", "mflo $t1", "sw $t0, 128($k1)", "sw $t1, 132($k1)"]
        syscall_done = self.label("hsys")
        lines += ["mfc0 $t0, $13", "nop", "andi $t0, $t0, 0x7C", "addiu $t1, $zero, 0x20",
                  f"bne $t0, $t1, {syscall_done}", "nop",
                  "mfc0 $t0, $14", "nop", "addiu $t0, $t0, 4", "mtc0 $t0, $14", f"{syscall_done}:"]
        lines += ["lui $t0, 0x1F80", "lw $t1, 0x1070($t0)", "lw $t2, 0x1074($t0)", "nop",
                  "and $t1, $t1, $t2", "nor $t3, $t1, $zero", "sw $t3, 0x1070($t0)",
                  "lw $t4, 136($k1)", "nop", "addiu $t4, $t4, 1", "sw $t4, 136($k1)", "sw $t1, 140($k1)"]
        calls = set()
        regs = [x for x in CALLER_SAVED if x != 25]
        for _ in range(self.rng.randrange(0, 3)):
            lines += self.pick([self.frag_alu, self.frag_mem, self.frag_muldiv, self.frag_skip])(regs).lines
        if callees and self.rng.random() < 0.5:
            callee = self.pick(callees)
            calls.add(callee)
            lines += ["addiu $sp, $sp, -32"] + self.li(4, self.rng.randrange(10)) + \
                [f"jal {callee}", "nop", "addiu $sp, $sp, 32"]
        lines += ["lw $t0, 128($k1)", "lw $t1, 132($k1)", "nop", "mthi $t0", "mtlo $t1"]
        lines += [f"lw {r(n)}, {4 * n}($k1)" for n in saved]
        epilogue = ["mfc0 $k0, $14", "nop", "jr $k0", "rfe"]
        return Routine(name, "handler", [Fragment("handler", lines, calls)], [], epilogue)

    def frag_syscall(self, regs):
        """A system call (the kernel's vector notes it and returns past it)."""
        lines = self.li(4, self.rng.randrange(16)) + [f"syscall {self.rng.randrange(0x100)}"]
        if self.rng.random() < 0.5:
            lines.append(self.alu_insn(regs))
        return Fragment("syscall", lines)

    def frag_walk(self, regs):
        """A loop whose accesses walk through RAM by a fixed step: a copy,
        a fill or a sum, by bytes, halves or words, up or down."""
        src, dst, end, t, acc = self.rng.sample([x for x in regs if x != 1], 5)
        size, load, store = self.pick([(1, "lbu", "sb"), (1, "lb", "sb"), (2, "lhu", "sh"), (4, "lw", "sw")])
        n = self.rng.randrange(1, 200)
        step = size if self.rng.random() < 0.7 else -size
        a = DATA + 0x1800 + (self.rng.randrange(0x200) & ~3)
        b = DATA + 0x2800 + (self.rng.randrange(0x200) & ~3)
        if step < 0:
            a, b = a + n * size, b + n * size
        top = self.label("walk")
        lines = self.li(src, a) + self.li(dst, b) + self.li(end, a + n * step) + self.li(acc, 0)
        kind = self.rng.randrange(3)
        lines.append(f"{top}:")
        if kind == 0:    # copy
            lines += [f"{load} {r(t)}, 0({r(src)})", f"addiu {r(src)}, {r(src)}, {step}",
                      f"{store} {r(t)}, 0({r(dst)})", f"bne {r(src)}, {r(end)}, {top}",
                      f"addiu {r(dst)}, {r(dst)}, {step}"]
        elif kind == 1:  # fill
            lines += [f"{store} {r(acc)}, 0({r(src)})", f"addiu {r(acc)}, {r(acc)}, 3",
                      f"addiu {r(src)}, {r(src)}, {step}", f"bne {r(src)}, {r(end)}, {top}", "nop"]
        else:            # sum
            lines += [f"{load} {r(t)}, 0({r(src)})", f"addiu {r(src)}, {r(src)}, {step}",
                      f"bne {r(src)}, {r(end)}, {top}", f"addu {r(acc)}, {r(acc)}, {r(t)}"]
        return Fragment("walk", lines)

    def frag_long_loop(self, regs):
        """Thousands of passes of a short body, past the runtime's periodic
        checks."""
        counter, acc = self.rng.sample(regs, 2)
        top = self.label("long")
        lines = self.li(counter, self.rng.randrange(1000, 30000))
        lines += [f"{top}:", f"addu {r(acc)}, {r(acc)}, {r(counter)}"]
        lines += self.alu([x for x in regs if x != counter], self.rng.randrange(0, 3))
        lines += [f"addiu {r(counter)}, {r(counter)}, -1", f"bnez {r(counter)}, {top}", "nop"]
        return Fragment("long_loop", lines)

    def frag_scratch_stack(self, regs, callee):
        """A call made with the stack in the scratchpad, as games do."""
        keep = self.pick([x for x in SAVED if x in regs] or [16])
        lines = [f"or {r(keep)}, $sp, $zero", "lui $sp, 0x1F80", "ori $sp, $sp, 0x03F0"]
        lines += self.li(4, self.rng.randrange(20)) + [f"jal {callee}", "nop", f"or $sp, {r(keep)}, $zero"]
        return Fragment("scratch_stack", lines, [callee])

    def frag_ram_code(self, regs, callee):
        """Copies a routine's words into RAM outside the program and calls
        the copy (code no translation holds)."""
        src, dst, n, t = self.rng.sample([x for x in regs if x not in (25, 31)], 4)
        top = self.label("copy")
        where = DATA + 0x3800
        lines = self.la(src, callee) + self.li(dst, where) + self.la(n, f"{callee}_end")
        lines += [f"{top}:", f"lw {r(t)}, 0({r(src)})", f"addiu {r(src)}, {r(src)}, 4",
                  f"sw {r(t)}, 0({r(dst)})", f"bne {r(src)}, {r(n)}, {top}", f"addiu {r(dst)}, {r(dst)}, 4"]
        lines += self.li(25, where) + self.li(4, self.rng.randrange(20)) + ["jalr $t9", "nop"]
        return Fragment("ram_code", lines, [callee])

    def frag_patch(self, regs, callee):
        """Rewrites the first instruction of callee (a routine that returns
        v0), then calls it."""
        word_reg, addr_reg = self.rng.sample([x for x in regs if x not in (4, 2)], 2)
        op = self.pick([0x09, 0x0D, 0x0E])  # addiu, ori, xori v0, zero-or-a1, imm
        rs = self.pick([0, 5])
        word = op << 26 | rs << 21 | 2 << 16 | self.rng.randrange(0x10000)
        lines = self.li(word_reg, word) + self.la(addr_reg, callee)
        lines += [f"sw {r(word_reg)}, 0({r(addr_reg)})"]
        lines += self.li(4, self.rng.randrange(100))
        lines += [f"jal {callee}", "nop"]
        base = self.pick(regs)
        lines += self.li(base, DATA + 0x3400) + [f"sw $v0, {4 * self.rng.randrange(32)}({r(base)})"]
        return Fragment("patch", lines, [callee])

    def frag_switch_local(self, regs):
        """A jump table inside the routine (cases fall to one end)."""
        idx, t = self.rng.sample([x for x in regs if x != 1], 2)
        n = self.rng.randrange(2, 7)
        table, end = self.label("jt"), self.label("jend")
        cases = [self.label("case") for _ in range(n)]
        lines = [f"andi {r(idx)}, {r(idx)}, 7",
                 f"sltiu {r(t)}, {r(idx)}, {n}",
                 f"beqz {r(t)}, {end}",
                 f"sll {r(t)}, {r(idx)}, 2",
                 f"lui $at, %hi({table})",
                 f"addu $at, $at, {r(t)}",
                 f"lw {r(t)}, %lo({table})($at)",
                 "nop",
                 f"jr {r(t)}",
                 "nop"]
        for c in cases:
            lines.append(f"{c}:")
            lines += self.alu([x for x in regs if x not in (1,)], self.rng.randrange(1, 4))
            lines += [f"b {end}", self.delay(regs)]
        lines.append(f"{end}:")
        data = [f"{table}:"] + [f".word {c}" for c in cases]
        f = Fragment("switch", lines)
        f.data = data
        return f

    # ---- routines ----
    def leaf(self, name, tail_to=()):
        regs = [x for x in CALLER_SAVED if x != 25]
        frags = []
        for _ in range(self.rng.randrange(1, 5)):
            frags.append(self.pick([self.frag_alu, self.frag_mem, self.frag_muldiv, self.frag_skip,
                                    self.frag_scratch, self.frag_io_read, self.frag_gte,
                                    self.frag_delay_load, self.frag_ram_poll])(regs))
        if self.rng.random() < 0.3:
            counter = self.pick(regs)
            body = [self.frag_alu([x for x in regs if x != counter])]
            frags.append(self.frag_loop(regs, counter, body))
        if self.rng.random() < 0.3:
            frags.insert(self.rng.randrange(len(frags) + 1), self.frag_early_return(regs))
        epilogue = ["jr $ra", self.delay([2, 3])]
        if tail_to and self.rng.random() < 0.4:  # a tail call of an earlier leaf
            callee = self.pick(tail_to)
            frags.append(Fragment("tail", [], [callee]))
            epilogue = [f"j {callee}", self.delay([2, 3, 8])]
        return Routine(name, "leaf", frags, [], epilogue)

    def frag_early_return(self, regs):
        """A return from the middle of a leaf on a register's value."""
        go_on = self.label("goon")
        rs = self.pick(regs)
        return Fragment("early", [f"{self.pick(['bnez', 'beqz', 'bgtz', 'bgez'])} {r(rs)}, {go_on}", "nop",
                                  "jr $ra", self.delay([2, 3]), f"{go_on}:"])

    def framed(self, name, callees):
        """A routine with a frame that calls earlier routines; it keeps s0
        and s1 across its calls."""
        regs = CALLER_SAVED + [16, 17]
        prologue = ["addiu $sp, $sp, -32", "sw $ra, 28($sp)", "sw $s0, 24($sp)", "sw $s1, 20($sp)"]
        frags = []
        epilogue = ["lw $ra, 28($sp)", "lw $s1, 20($sp)", "lw $s0, 24($sp)", "jr $ra", "addiu $sp, $sp, 32"]
        for _ in range(self.rng.randrange(1, 6)):
            k = self.rng.random()
            if callees and k < 0.45:
                frags.append(self.frag_call(regs, self.pick(callees), self.pick(["jal", "jal", "jalr", "table"])))
            elif callees and k < 0.55:
                body = [self.frag_call([x for x in regs if x != 16], self.pick(callees), "jal")]
                frags.append(self.frag_loop(regs, 16, body))
            else:
                frags.append(self.pick([self.frag_alu, self.frag_mem, self.frag_setregs, self.frag_skip,
                                        self.frag_muldiv, self.frag_cop0])(regs))
        if callees and self.rng.random() < 0.3:  # leaves through a tail call
            callee = self.pick(callees)
            frags.append(Fragment("tail", self.li(4, self.rng.randrange(20)), [callee]))
            epilogue = ["lw $ra, 28($sp)", "lw $s1, 20($sp)", "lw $s0, 24($sp)", f"j {callee}",
                        "addiu $sp, $sp, 32"]
        return Routine(name, "framed", frags, prologue, epilogue)

    def deep(self, name):
        """A recursion as deep as a0 & 255, with work before and after its
        call of itself."""
        base_case = self.label("dbase")
        prologue = ["addiu $sp, $sp, -24", "sw $ra, 20($sp)", "sw $s0, 16($sp)"]
        lines = ["andi $a0, $a0, 0xFF", "or $s0, $a0, $zero", f"beqz $a0, {base_case}", "addiu $v0, $zero, 0"]
        lines += self.alu([2, 3, 8, 9], self.rng.randrange(0, 3))
        lines += [f"jal {name}", "addiu $a0, $s0, -1"]
        lines += self.alu([2, 3, 8, 9], self.rng.randrange(0, 3))
        lines += ["addu $v0, $v0, $s0", f"{base_case}:"]
        epilogue = ["lw $ra, 20($sp)", "lw $s0, 16($sp)", "jr $ra", "addiu $sp, $sp, 24"]
        return Routine(name, "deep", [Fragment("deep", lines, [name])], prologue, epilogue)

    def mutual(self, name, other):
        """One of two routines that call each other down to a0 = 0 (a0 &
        127 deep)."""
        base_case = self.label("mbase")
        prologue = ["addiu $sp, $sp, -24", "sw $ra, 20($sp)", "sw $s0, 16($sp)"]
        lines = ["andi $a0, $a0, 0x7F", "or $s0, $a0, $zero", f"blez $a0, {base_case}", "addiu $v0, $zero, 1",
                 f"jal {other}", "addiu $a0, $a0, -1"]
        lines += self.alu([2, 3, 8], self.rng.randrange(0, 2))
        lines += [f"{self.pick(['addu', 'xor', 'subu'])} $v0, $v0, $s0", f"{base_case}:"]
        epilogue = ["lw $ra, 20($sp)", "lw $s0, 16($sp)", "jr $ra", "addiu $sp, $sp, 24"]
        return Routine(name, "mutual", [Fragment("mutual", lines, [other])], prologue, epilogue)

    def skipper(self, name):
        """A routine that returns past the instruction after its call's
        delay slot, as hand-written code with data after its calls does."""
        return Routine(name, "skipper", [Fragment("skipper", self.alu([2, 3, 8], self.rng.randrange(0, 3)))],
                       [], ["addiu $ra, $ra, 4", "jr $ra", self.delay([2, 3])])

    def two_entries(self, name):
        """A routine with a second entry in its middle, each called."""
        lines = self.alu([2, 3, 8, 9], self.rng.randrange(1, 4)) + [f"{name}_mid:"]
        lines += self.alu([2, 3, 8, 9], self.rng.randrange(1, 4))
        return Routine(name, "two_entries", [Fragment("two_entries", lines)], [], ["jr $ra", self.delay([2, 3])])

    def recursive(self, name, double):
        """sum(n) = n + sum(n - 1) with n masked to 0..7, or fib(n) with n
        masked to 0..9, each with a random step of its own."""
        base_case, out = self.label("base"), self.label("out")
        mask = 9 if double else 7
        prologue = ["addiu $sp, $sp, -32", "sw $ra, 28($sp)", "sw $s0, 24($sp)", "sw $s1, 20($sp)"]
        lines = [f"andi $a0, $a0, {mask}"]
        if double:  # 0..15, then anything past 9 becomes 9
            inrange = self.label("inrange")
            lines = ["andi $a0, $a0, 15", f"sltiu $t0, $a0, {mask + 1}", f"bnez $t0, {inrange}", "nop",
                     f"addiu $a0, $zero, {mask}", f"{inrange}:"]
        lines += ["or $s0, $a0, $zero",
                  f"sltiu $t0, $a0, {2 if double else 1}",
                  f"bnez $t0, {base_case}",
                  "or $v0, $a0, $zero",
                  f"jal {name}",
                  "addiu $a0, $s0, -1"]
        if double:
            lines += ["or $s1, $v0, $zero", f"jal {name}", "addiu $a0, $s0, -2", "addu $v0, $v0, $s1"]
        else:
            lines += ["addu $v0, $v0, $s0"]
        lines += self.alu([2, 3, 8, 9, 10], self.rng.randrange(0, 3))
        lines += [f"b {out}", "nop", f"{base_case}:"]
        lines += self.alu([2, 3, 8, 9], self.rng.randrange(0, 2))
        lines += [f"{out}:"]
        epilogue = ["lw $ra, 28($sp)", "lw $s1, 20($sp)", "lw $s0, 24($sp)", "jr $ra", "addiu $sp, $sp, 32"]
        return Routine(name, "recursive", [Fragment("rec", lines, [name])], prologue, epilogue)

    def switcher(self, name, callees):
        """A routine whose jump table on a0 calls one of its callees per
        case (the cases are blocks of this routine)."""
        n = self.rng.randrange(2, 8)
        table, end, default = self.label("stab"), self.label("send"), self.label("sdef")
        cases = [self.label("scase") for _ in range(n)]
        prologue = ["addiu $sp, $sp, -24", "sw $ra, 20($sp)"]
        lines = ["andi $a0, $a0, 7",
                 f"sltiu $t0, $a0, {n}",
                 f"beqz $t0, {default}",
                 "sll $t0, $a0, 2",
                 f"lui $t1, %hi({table})",
                 f"addiu $t1, $t1, %lo({table})",
                 "addu $t0, $t0, $t1",
                 "lw $t0, 0($t0)",
                 "nop",
                 "jr $t0",
                 "nop"]
        calls = set()
        for c in cases:
            lines.append(f"{c}:")
            if callees and self.rng.random() < 0.7:
                callee = self.pick(callees)
                calls.add(callee)
                lines += [f"jal {callee}", self.pick(["nop", "addiu $a0, $a0, 1"])]
            else:
                lines += self.alu([2, 3, 8, 9, 10], self.rng.randrange(1, 4))
            lines += [f"b {end}", "nop"]
        lines += [f"{default}:"] + self.alu([2, 3], 1) + [f"{end}:"]
        epilogue = ["lw $ra, 20($sp)", "jr $ra", "addiu $sp, $sp, 24"]
        f = Fragment("switcher", lines, calls)
        f.data = [f"{table}:"] + [f".word {c}" for c in cases]
        return Routine(name, "switcher", [f], prologue, epilogue)

    def patchable(self, name):
        return Routine(name, "patchable",
                       [Fragment("patchable", [f"addiu $v0, $zero, {self.rng.randrange(1000)}"])],
                       [], ["jr $ra", "addu $v0, $v0, $a0"])

    def main(self, routines):
        special = ("patchable", "skipper", "two_entries", "handler")
        callable_ = [n for n, rt in routines.items() if rt.kind not in special]
        patchables = [n for n, rt in routines.items() if rt.kind == "patchable"]
        skippers = [n for n, rt in routines.items() if rt.kind == "skipper"]
        # Routines whose frames fit in the scratchpad's upper half.
        shallow = [n for n, rt in routines.items() if rt.kind in ("leaf", "recursive")]
        # Leaves that make no absolute jump run as well from a copy.
        movable = [n for n, rt in routines.items() if rt.kind == "leaf" and not rt.calls()]
        entries = [n for n, rt in routines.items() if rt.kind == "two_entries"]
        regs = MAIN_REGS
        frags = [self.frag_vector("PFX_handler")] if self.own_handler else []
        frags.append(self.frag_setregs(regs))
        if self.rng.random() < 0.5:
            frags.append(Fragment("cu2", ["mfc0 $t0, $12", "lui $t1, 0x4000", "or $t0, $t0, $t1",
                                          "mtc0 $t0, $12", "nop"]))
        for _ in range(self.rng.randrange(3, 16)):
            k = self.rng.random()
            if k < 0.3 and callable_:
                how = self.pick(["jal", "jal", "jal", "jalr", "table", "link"])
                frags.append(self.frag_call(regs, self.pick(callable_), how))
            elif k < 0.38 and patchables:
                frags.append(self.frag_patch(regs, self.pick(patchables)))
            elif k < 0.41 and skippers:
                frags.append(self.frag_skip_call(regs, self.pick(skippers)))
            elif k < 0.44 and entries:
                frags.append(self.frag_entry_call(regs, self.pick(entries)))
            elif k < 0.46 and shallow:
                frags.append(self.frag_scratch_stack(regs, self.pick(shallow)))
            elif k < 0.48 and movable:
                frags.append(self.frag_ram_code(regs, self.pick(movable)))
            elif k < 0.50:
                counter = self.pick(SAVED)
                inner = [x for x in regs if x != counter]
                body = [self.frag_call(inner, self.pick(callable_), "jal")] if callable_ else []
                body.append(self.pick([self.frag_alu, self.frag_mem, self.frag_muldiv, self.frag_io_read])(inner))
                work = self.frag_loop(regs, counter, body)
                frags.append(self.frag_irq_window(regs, [work]))
            elif k < 0.58:
                counter = self.pick(SAVED)
                inner = [x for x in regs if x != counter]
                body = []
                for _ in range(self.rng.randrange(1, 3)):
                    if callable_ and self.rng.random() < 0.4:
                        body.append(self.frag_call(inner, self.pick(callable_), "jal"))
                    else:
                        body.append(self.pick([self.frag_alu, self.frag_mem, self.frag_skip,
                                               self.frag_muldiv])(inner))
                frags.append(self.frag_loop(regs, counter, body))
            else:
                frags.append(self.pick([
                    self.frag_alu, self.frag_setregs, self.frag_mem, self.frag_scratch, self.frag_muldiv,
                    self.frag_io_read, self.frag_io_write, self.frag_skip, self.frag_delay_load,
                    self.frag_ram_poll, self.frag_timer_poll, self.frag_switch_local, self.frag_gte,
                    self.frag_cop0, self.frag_syscall, self.frag_walk, self.frag_walk, self.frag_long_loop])(regs))
        prologue = ["addiu $sp, $sp, -16", "sw $ra, 12($sp)"]
        epilogue = ["lw $ra, 12($sp)", "nop", "jr $ra", "addiu $sp, $sp, 16"]
        return Routine("PFX_main", "main", frags, prologue, epilogue)

    def program(self):
        routines = {}
        names = []
        for i in range(self.rng.randrange(1, 5)):
            name = f"PFX_leaf{i}"
            routines[name] = self.leaf(name, list(names))
            names.append(name)
        if self.rng.random() < 0.4:
            name = "PFX_deep"
            routines[name] = self.deep(name)
            names.append(name)
        if self.rng.random() < 0.3:
            routines["PFX_ping"] = self.mutual("PFX_ping", "PFX_pong")
            routines["PFX_pong"] = self.mutual("PFX_pong", "PFX_ping")
            names.append("PFX_ping")
        if self.rng.random() < 0.3:
            routines["PFX_skipper"] = self.skipper("PFX_skipper")
        if self.rng.random() < 0.3:
            routines["PFX_twice"] = self.two_entries("PFX_twice")
        if self.rng.random() < 0.6:
            name = "PFX_rec"
            routines[name] = self.recursive(name, double=False)
            names.append(name)
        if self.rng.random() < 0.5:
            name = "PFX_fib"
            routines[name] = self.recursive(name, double=True)
            names.append(name)
        for i in range(self.rng.randrange(0, 4)):
            name = f"PFX_framed{i}"
            routines[name] = self.framed(name, list(names))
            names.append(name)
        if self.rng.random() < 0.6:
            name = "PFX_switch"
            routines[name] = self.switcher(name, list(names))
            names.append(name)
        if self.rng.random() < 0.5:
            name = "PFX_patch"
            routines[name] = self.patchable(name)
        self.own_handler = self.rng.random() < 0.4
        if self.own_handler:
            leaves = [n for n, rt in routines.items() if rt.kind == "leaf"]
            routines["PFX_handler"] = self.handler("PFX_handler", leaves)
        main = self.main(routines)
        return Program(self.seed, main, routines)


def generate(seed):
    return Gen(seed).program()


def used_routines(program):
    """Names of the routines main reaches."""
    seen = set()
    todo = list(program.main.calls())
    while todo:
        name = todo.pop()
        if name in seen or name not in program.routines:
            continue
        seen.add(name)
        todo += list(program.routines[name].calls())
    return seen


def render(program):
    """The program's assembly (labels still PFX_)."""
    text = [f"# random program, seed {program.seed}"]
    data = []
    used = used_routines(program)
    order = [program.main] + [rt for n, rt in program.routines.items() if n in used]
    for rt in order:
        text += [f".type {rt.name}, @function", f"{rt.name}:"] + rt.prologue
        for f in rt.frags:
            text += f.lines
            data += getattr(f, "data", [])
        text += rt.epilogue + [f"{rt.name}_end:", f".size {rt.name}, .-{rt.name}"]
    for n, rt in program.routines.items():
        if n in used:
            data += [f"{n}_ptr:", f".word {n}"]
    return text, data
