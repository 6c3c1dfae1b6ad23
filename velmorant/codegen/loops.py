"""Loops whose RAM accesses walk through memory by a fixed step.

A block that branches back to its own start and holds nothing but register
arithmetic, loads and stores (the branch and its delay slot included) can
run many passes with its checks made once: when every access address is the
sum of registers that the pass leaves alone or moves by a constant, plus a
constant, each access moves by a known step a pass, so how many passes keep
it inside its 4 KiB page is known before the first. The emitter uses that to
run such passes without the per-access page tests and the per-pass
deadline test (see `RoutineEmitter._walk`).

A loop without stores may also hold table loads, whose address moves by no
fixed step (an index loaded or computed in the pass): each keeps its test
for plain RAM every pass, and a pass whose table load misses leaves the
loop before it has changed anything the block's own code would see, which
then runs that pass again with its checks.
"""

from . import mips


class Access:
    """One load or store of a walking loop: its instruction, the registers
    (as at the start of the pass) whose sum plus `offset` is its address,
    and how far that address moves a pass."""

    def __init__(self, insn, regs, offset, step):
        self.insn = insn
        self.regs = regs
        self.offset = offset
        self.step = step


class Walk:
    """A walking loop: its accesses in order, and its table loads (in a loop
    without stores: the loads no fixed step moves)."""

    def __init__(self, accesses, tables=()):
        self.accesses = accesses
        self.tables = list(tables)


# A value as the sum of start-of-pass registers plus a constant; None when it
# is no such sum.
def _sum(regs, offset):
    return (tuple(sorted(regs)), offset & 0xFFFFFFFF)


def _add(x, y):
    if x is None or y is None:
        return None
    return _sum(x[0] + y[0], x[1] + y[1])


def _value_after(insn, value):
    """The value the ALU instruction insn writes, from the values of its
    operands (value(r))."""
    op, rs, rt = insn.op, insn.rs, insn.rt
    if op in ("addiu", "addi"):
        return _add(value(rs), _sum((), insn.simm))
    if op in ("addu", "add"):
        return _add(value(rs), value(rt))
    if op in ("or", "xor") and 0 in (rs, rt):
        return value(rt if rs == 0 else rs)
    if op in ("subu", "sub") and rt == 0:
        return value(rs)
    if op == "lui":
        return _sum((), insn.imm << 16)
    return None


def _signed(value):
    """A 32-bit step as a signed number."""
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


_LOADS = ("lb", "lbu", "lh", "lhu", "lw")
_STORES = ("sb", "sh", "sw")


def walking_loop(insns, start):
    """The Walk of the block insns at start, or None when it is not one."""
    if len(insns) < 2:
        return None
    branch = insns[-2]
    if branch.cls != mips.BRANCH or branch.link or branch.target != start:
        return None
    body = insns[:-2] + insns[-1:]
    if any(i.cls != mips.ALU and i.op not in _LOADS + _STORES for i in body):
        return None
    values = {}

    def value(r):
        if r == 0:
            return _sum((), 0)
        return values.get(r, _sum((r,), 0))

    found = []
    for insn in body:
        if insn.op in _LOADS + _STORES:
            found.append((insn, _add(value(insn.rs), _sum((), insn.simm))))
        dest = insn.writes()
        if dest:
            values[dest] = _value_after(insn, value) if insn.cls == mips.ALU else None
    stores = any(insn.op in _STORES for insn, _ in found)
    steps = {r: _signed(v[1]) for r, v in values.items() if v is not None and v[0] == (r,)}
    accesses, tables = [], []
    for insn, address in found:
        # Registers the pass never writes stay as they are.
        if address is None or any(r in values and r not in steps for r in address[0]):
            if stores:
                return None
            tables.append(insn)
            continue
        step = sum(steps[r] for r in address[0] if r in values)
        accesses.append(Access(insn, address[0], address[1], _signed(step)))
    if not found:
        return None
    return Walk(accesses, tables)


_IMMEDIATE = ("addi", "addiu", "slti", "sltiu", "andi", "ori", "xori")


def _reads(insn):
    """The general registers a walking loop's instruction reads."""
    if insn.op == "lui":
        read = ()
    elif insn.cls == mips.LOAD or insn.op in _IMMEDIATE or (insn.cls == mips.BRANCH and insn.op not in ("beq", "bne")):
        read = (insn.rs,)
    else:
        read = (insn.rs, insn.rt)
    return {r for r in read if r}


def table_restores(insns, walk):
    """The registers that a pass of the walking loop insns, left at one of
    its table loads, puts back so that the pass can run again from its
    start: those the pass reads before it writes them and writes before its
    last table load."""
    if not walk.tables:
        return []
    tables = {insn.addr for insn in walk.tables}
    order = [insn.addr for insn in insns[:-2] + insns[-1:]]
    last = max(k for k, a in enumerate(order) if a in tables)
    written, inputs, before = set(), set(), set()
    for insn in insns:
        inputs |= _reads(insn) - written
        dest = insn.writes()
        if dest:
            written.add(dest)
            if order.index(insn.addr) < last:
                before.add(dest)
    return sorted(inputs & before)


class CountedExit:
    """How many passes a walking loop takes its back edge: its branch (BNE)
    compares a register that moves by `step` a pass, at `offset` past its
    start-of-pass value when the branch compares it, with `limit`, a register
    the pass leaves alone (0 for r0). The pass that finds them equal is the
    last."""

    def __init__(self, reg, offset, step, limit):
        self.reg = reg
        self.offset = offset
        self.step = step
        self.limit = limit


def counted_exit(insns, start):
    """The CountedExit of a walking loop's block insns at start, or None
    when its passes are not counted so simply (another branch, a compared
    register that is no plain induction, a step that is no power of two)."""
    branch = insns[-2]
    if branch.op != "bne":
        return None
    before, whole = {}, {}

    def value(r):
        if r == 0:
            return _sum((), 0)
        return whole.get(r, _sum((r,), 0))

    for k, insn in enumerate(insns[:-2] + insns[-1:]):
        dest = insn.writes()
        if dest:
            whole[dest] = _value_after(insn, value) if insn.cls == mips.ALU else None
            if k < len(insns) - 2:
                before[dest] = whole[dest]
    for reg, limit in ((branch.rs, branch.rt), (branch.rt, branch.rs)):
        if reg == 0 or reg not in whole or (limit != 0 and limit in whole):
            continue
        moved, at_branch = whole[reg], before.get(reg, _sum((reg,), 0))
        if moved is None or at_branch is None or moved[0] != (reg,) or at_branch[0] != (reg,):
            continue
        step = _signed(moved[1])
        if step == 0 or abs(step) & (abs(step) - 1):
            continue
        return CountedExit(reg, at_branch[1], step, limit)
    return None


# The loads a polling loop may read its register with: halfwords, the
# width of the one register the runtime makes such passes of (SIO0's
# status).
POLL_LOADS = ("lh", "lhu")
# Arithmetic that cannot trap, of which a polling loop's values are made.
_TRAPPING = ("add", "addi", "sub")


class PollLoop:
    """A loop whose every pass reads one device register with `load` and
    otherwise computes only from that value and constants, but for counters
    (register: step a pass, each moved once by ADDIU and read by nothing
    but the counter test). `test` is the counter compared with r0 on a
    branch that stays in the loop while it is not zero, with `offset` its
    move before the comparison (its step, or 0 when the branch compares it
    before its ADDIU); None without one. Given the value read, every pass
    leaves the same registers but the counters."""

    def __init__(self, load, counters, test=None, offset=0):
        self.load = load
        self.counters = counters
        self.test = test
        self.offset = offset


def poll_loop(blocks):
    """The PollLoop of the pass that runs the blocks (each its instructions,
    a conditional branch and its delay slot last) in order, the first block
    its head: each block's branch stays in the loop on the edge given with
    it (True: taken), the last one's back to the head. None when the pass
    is no such loop."""
    load, counters, test, fixed, written = None, {}, None, {0}, set()
    for insns, stay_taken in blocks:
        branch = insns[-2]
        if branch.cls != mips.BRANCH or branch.link:
            return None
        for insn in insns[:-2] + insns[-1:]:
            if insn is insns[-1]:
                # The branch compares before its delay slot runs.
                found = _poll_branch(branch, stay_taken, fixed, counters, written)
                if found is None:
                    return None
                if found is not True:
                    if test is not None:
                        return None
                    test = found
            dest = insn.writes()
            if insn.cls == mips.LOAD:
                if load is not None or insn.op not in POLL_LOADS or not dest or insn.rs in written:
                    return None
                load = insn
            elif insn.cls != mips.ALU or insn.op in _TRAPPING:
                return None
            elif dest and insn.op == "addiu" and insn.rs == dest and dest not in written:
                counters[dest] = insn.simm
                written.add(dest)
                continue
            elif not _reads(insn) <= fixed:
                return None
            if dest:
                if dest in counters:
                    return None
                fixed.add(dest)
                written.add(dest)
    if load is None or load.rs in written:
        return None
    if test is None:
        return PollLoop(load, counters)
    reg, before = test
    step = counters.get(reg)
    if step not in (1, -1):
        return None
    return PollLoop(load, counters, reg, 0 if before else step)


def _poll_branch(branch, stay_taken, fixed, counters, written):
    """A polling loop's branch: True when it compares values the pass made
    (it stays as it did the pass before), (counter, compared before its
    step) when it tests a counter against r0 and stays while it is not
    zero, None otherwise."""
    reads = _reads(branch)
    if reads <= fixed:
        return True
    if branch.op not in ("beq", "bne") or len(reads) != 1 or 0 not in (branch.rs, branch.rt):
        return None
    reg = next(iter(reads))
    if reg in fixed or (branch.op == "bne") != stay_taken:
        return None
    if reg in written and reg not in counters:
        return None
    return reg, reg not in written
