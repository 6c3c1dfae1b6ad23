"""Finding the routines of a program image and the blocks inside them.

A routine is a set of instruction addresses translated into one host
function, with one or more entry addresses. Two ways find them:

- With ELF symbols, every function symbol in the text is a routine spanning
  the symbol's bytes; a function symbol inside another one, and a call target
  inside a routine, become further entries of that routine.
- Without symbols, recursive descent from the entry point, the seed list and
  every call target: each entry's routine is the code reachable from it by
  branches, jumps and gcc's jump tables, stopping at other entries.

Block leaders are global: an address that starts a block in one routine
starts a block in every routine holding it, so that a resume point means the
same block wherever it is resumed.
"""

from . import mips
from .errors import GenerateError, UnknownInstruction
from .psexe import kseg0

# How far back from a JR the jump-table pattern is searched.
JUMP_TABLE_WINDOW = 32
# Most entries read from a table whose bound was not found.
JUMP_TABLE_UNBOUNDED_MAX = 1024


class Routine:
    def __init__(self, start):
        self.start = start
        self.insns = {}          # address -> Insn
        self.entries = {start}
        self.tables = {}         # address of a JR -> its jump-table targets
        self.extent_end = None   # symbol end (ELF) or None
        self.succ = set()        # addresses it calls or jumps to

    def first(self):
        return min(self.insns)

    def end(self):
        return max(self.insns) + 4


class Program:
    def __init__(self):
        self.routines = []       # sorted by start
        self.leaders = set()     # global block leaders
        self.stubs = []          # known targets without translated code
        self.entry_fn = {}       # entry address -> routine
        self.owner = {}          # leader address -> routine whose row holds it


class CodeSpace:
    """Where code may lie and how addresses are named.

    `regions` are [lo, hi) ranges of addresses in the form code runs at;
    `canon` turns an address taken from the code (a constant, a table word,
    a symbol) into that form; `stub_ok` says which known targets without
    translated code get stubs. A program has one region in KSEG0; the BIOS
    has its ROM code, its kernel and its shell."""

    def __init__(self, regions, canon=kseg0, stub_ok=None, syscall_resumes=False, tolerant=False):
        self.regions = sorted(regions)
        self.canon = canon
        self.stub_ok = stub_ok or (lambda t: 0x80000000 <= t < 0x80800000)
        # The instruction after a SYSCALL starts a block: the exception's
        # handler returns there through the dispatcher.
        self.syscall_resumes = syscall_resumes
        # Descent without symbols: see _explore.
        self.tolerant = tolerant

    def region(self, address):
        for lo, hi in self.regions:
            if lo <= address < hi:
                return lo, hi
        return None


class _Decoder:
    def __init__(self, image, space):
        self.image = image
        self.space = space
        self.canon = space.canon
        self.cache = {}

    def in_text(self, address):
        return address & 3 == 0 and self.space.region(address) is not None

    def low(self, address):
        """The start of the region holding `address` (itself when none)."""
        r = self.space.region(address)
        return r[0] if r else address

    def high(self, address):
        r = self.space.region(address)
        return r[1] if r else address

    def get(self, address):
        """The instruction at an address of the text; raises UnknownInstruction
        for a word that is none, GenerateError outside the image."""
        insn = self.cache.get(address)
        if insn is None:
            word = self.image.word(address)
            if word is None or not self.in_text(address):
                raise GenerateError(f"code runs outside the program text at 0x{address:08X}")
            insn = mips.decode(address, word)
            self.cache[address] = insn
        return insn

    def try_get(self, address):
        try:
            return self.get(address)
        except GenerateError:
            return None


# ---- Jump tables ----

def _writer(dec, start, reg, low):
    """The nearest instruction at or before `start` (not below `low`) that
    writes `reg`, or None."""
    a = start
    while a >= low:
        insn = dec.try_get(a)
        if insn is None:
            return None
        if insn.writes() == reg:
            return insn
        a -= 4
    return None


def _table_base(dec, at, reg, low):
    """The constant in `reg` before `at`, from LUI or LUI followed by ADDIU."""
    w = _writer(dec, at, reg, low)
    if w is None:
        return None
    if w.op == "lui":
        return w.imm << 16
    if w.op == "addiu" and w.rs == reg:
        hi = _writer(dec, w.addr - 4, reg, low)
        if hi is not None and hi.op == "lui":
            return ((hi.imm << 16) + w.simm) & 0xFFFFFFFF
    return None


def jump_table(dec, jr, within=None):
    """The targets of a JR that dispatches through a gcc jump table, or None.

    Recognises: index bound `sltiu c,i,N`, `sll x,i,2`, the table base from
    `lui` (with `addiu` or the load's offset), `addu p,x,base`, `lw t,off(p)`,
    `jr t`. `within` (start, end) bounds the targets when no bound is found.
    """
    low = max(dec.low(jr.addr), jr.addr - 4 * JUMP_TABLE_WINDOW)
    load = _writer(dec, jr.addr - 4, jr.rs, low)
    if load is None or load.op != "lw":
        return None
    add = _writer(dec, load.addr - 4, load.rs, low)
    if add is None or add.op != "addu":
        return None
    index_reg = base = None
    for p, q in ((add.rs, add.rt), (add.rt, add.rs)):
        shift = _writer(dec, add.addr - 4, p, low)
        if shift is None or shift.op != "sll" or shift.sa != 2:
            continue
        b = _table_base(dec, add.addr - 4, q, low)
        if b is not None:
            index_reg, base, shift_at = shift.rt, b, shift.addr
            break
    if base is None:
        return None
    table = (base + load.simm) & 0xFFFFFFFF

    bound = None
    a = shift_at - 4
    while a >= low:
        insn = dec.try_get(a)
        if insn is None:
            break
        if insn.op == "sltiu" and insn.rs == index_reg:
            bound = insn.imm if insn.imm < 0x8000 else None
            break
        if insn.writes() == index_reg:
            break
        a -= 4

    targets = []
    count = bound if bound is not None else JUMP_TABLE_UNBOUNDED_MAX
    for k in range(count):
        word = dec.image.word(table + 4 * k)
        if word is None:
            return None if bound is not None else (targets or None)
        target = dec.canon(word) if word & 0xE0000000 in (0x00000000, 0x80000000, 0xA0000000) else word
        plausible = dec.in_text(target) and (
            within is None or within[0] <= target < within[1])
        if not plausible:
            if bound is not None or within is None:
                return None
            break
        targets.append(target)
    if bound is None and within is None:
        return None
    return targets or None


def _constant_register(dec, insn, reg):
    """A register value built just before `insn` by LUI with ADDIU or ORI."""
    low = max(dec.low(insn.addr), insn.addr - 4 * 8)
    w = _writer(dec, insn.addr - 4, reg, low)
    if w is None:
        return None
    if w.op == "lui":
        return w.imm << 16
    if w.op in ("addiu", "ori") and w.rs == reg:
        hi = _writer(dec, w.addr - 4, reg, low)
        if hi is not None and hi.op == "lui":
            if w.op == "addiu":
                return ((hi.imm << 16) + w.simm) & 0xFFFFFFFF
            return (hi.imm << 16) | w.imm
    return None


# ---- Edges of one instruction ----

def _edges(dec, insn, routine, within):
    """(local targets, call targets, jump-away targets) of a transfer."""
    local, calls, away = [], [], []
    op = insn.op
    if insn.cls == mips.BRANCH:
        (calls if insn.link else local).append(insn.target)
    elif op == "j":
        local.append(insn.target)
    elif op == "jal":
        calls.append(insn.target)
    elif op == "jalr":
        value = _constant_register(dec, insn, insn.rs)
        if value is not None:
            calls.append(dec.canon(value))
    elif op == "jr" and insn.rs != mips.RA:
        targets = jump_table(dec, insn, within)
        if targets:
            routine.tables[insn.addr] = targets
            local.extend(targets)
        else:
            # A jump through a constant address: a jump like J, dispatched
            # in the routine when the address is one of its blocks.
            value = _constant_register(dec, insn, insn.rs)
            if value is not None and dec.in_text(dec.canon(value)):
                routine.tables[insn.addr] = [dec.canon(value)]
                local.append(dec.canon(value))
            elif value is not None:
                away.append(dec.canon(value))
    return local, calls, away


def _delay_slot(dec, insn):
    ds = dec.get(insn.addr + 4)
    if ds.is_transfer:
        raise UnknownInstruction(ds.addr, ds.word, "branch or jump in a delay slot")
    return ds


# ---- Recursive descent ----

def _always_taken(insn):
    """A branch that cannot fall through (b, or a comparison of r0 with
    itself that always holds)."""
    if insn.cls != mips.BRANCH or insn.link:
        return False
    if insn.op == "beq":
        return insn.rs == insn.rt
    return insn.rs == 0 and insn.op in ("bgez", "blez")


def _explore(dec, entry, entries):
    """The routine reachable from `entry`, stopping at other entries and at
    the edge of the text. Returns (routine, call targets, jump-away targets).

    In a tolerant code space, code that is only reached past a call's return
    point (which a call to a routine that never returns leaves unused) ends
    quietly at the first word that is no instruction, and an always-taken
    branch does not fall through."""
    tolerant = dec.space.tolerant
    routine = Routine(entry)
    calls, away = set(), set()
    # Delay slots not yet reached by flow: a branch into one goes on past it.
    slots_only = set()
    work = [(entry, False)]
    while work:
        a, soft = work.pop()
        while True:
            if (a in routine.insns and a not in slots_only) or (a != entry and a in entries) \
                    or not dec.in_text(a):
                break
            try:
                insn = dec.get(a)
                ds = _delay_slot(dec, insn) if insn.is_transfer else None
            except GenerateError:
                if soft:
                    break
                raise
            slots_only.discard(a)
            routine.insns[a] = insn
            if insn.is_transfer:
                if a + 4 not in routine.insns:
                    slots_only.add(a + 4)
                routine.insns[a + 4] = ds
                local, c, w = _edges(dec, insn, routine, None)
                calls.update(c)
                away.update(w)
                work.extend((t, soft) for t in local)
                if (insn.cls == mips.BRANCH or insn.link) and not (tolerant and _always_taken(insn)):
                    # The fall-through, or the return point of a call.
                    if dec.in_text(a + 8):
                        work.append((a + 8, soft or (tolerant and insn.link)))
                break
            if insn.cls == mips.BREAK:
                break
            a += 4
    return routine, calls, away


def _descend(dec, roots, fixed_entries, strict, log):
    """Routines for `roots` and every call target found from them."""
    entries = set(roots) | set(fixed_entries)
    explored = {}
    targets = set()
    dropped = set()
    pending = sorted(set(roots))
    while pending:
        for entry in pending:
            try:
                routine, calls, away = _explore(dec, entry, entries)
            except GenerateError as err:
                if strict:
                    raise
                log(f"not translated: routine 0x{entry:08X}: {err}")
                dropped.add(entry)
                explored.pop(entry, None)
                continue
            explored[entry] = (routine, calls, away)
        new = set()
        for routine, calls, away in explored.values():
            targets.update(calls)
            targets.update(away)
            for c in calls:
                if dec.in_text(c) and c not in entries and c not in dropped:
                    new.add(c)
        if not new:
            break
        entries |= new
        # Routines that ran into a new entry stop there now: explore again.
        stale = [e for e, (r, _c, _w) in explored.items() if new & (set(r.insns) - {e})]
        pending = sorted(new | set(stale))
    return [explored[e][0] for e in sorted(explored)], targets, dropped


# ---- Symbols ----

def _symbol_routines(dec, symbols, strict, log):
    """Routines spanning the function symbols of the text."""
    routines = []
    dropped = set()
    current = None
    canon = dec.canon
    in_text = [s for s in symbols if dec.in_text(canon(s.address))]
    for k, sym in enumerate(in_text):
        start = canon(sym.address)
        if sym.size:
            end = start + sym.size
        else:
            later = [canon(s.address) for s in in_text[k + 1:]
                     if canon(s.address) > start and dec.low(canon(s.address)) == dec.low(start)]
            end = later[0] if later else canon(sym.section_end)
        end = min(end, dec.high(start))
        if current is not None and start < current.extent_end:
            current.entries.add(start)
            current.extent_end = max(current.extent_end, end)
            continue
        current = Routine(start)
        current.extent_end = end
        routines.append(current)
    kept = []
    for r in routines:
        try:
            for a in range(r.start, r.extent_end, 4):
                r.insns[a] = dec.get(a)
            for a, insn in list(r.insns.items()):
                if insn.is_transfer:
                    if a + 4 not in r.insns:
                        raise GenerateError(
                            f"the delay slot of 0x{a:08X} lies outside its routine 0x{r.start:08X}")
                    _delay_slot(dec, insn)
        except GenerateError as err:
            if strict:
                raise
            log(f"not translated: routine 0x{r.start:08X}: {err}")
            dropped.update(r.entries)
            continue
        kept.append(r)
    return kept, dropped


def _address_map(routines):
    """Instruction address -> the first routine (by start) holding it."""
    at = {}
    for r in sorted(routines, key=lambda r: r.start):
        for a in r.insns:
            at.setdefault(a, r)
    return at


def _runs_off_the_end(routine):
    """Whether execution can continue past the routine's last instruction."""
    last = routine.extent_end - 4
    before = routine.insns.get(last - 4)
    if before is not None and before.is_transfer:
        return before.cls == mips.BRANCH or before.link
    return routine.insns[last].cls != mips.BREAK and not routine.insns[last].is_transfer


def _reachable(routines, roots):
    """The routines reached from `roots` by calls, jumps and fall-through."""
    by_addr = _address_map(routines)
    seen = []
    work = [by_addr[a] for a in sorted(roots) if a in by_addr]
    marked = set()
    while work:
        r = work.pop()
        if id(r) in marked:
            continue
        marked.add(id(r))
        seen.append(r)
        succ = set(r.succ)
        if _runs_off_the_end(r):
            succ.add(r.extent_end)
        for t in sorted(succ):
            if t in by_addr:
                work.append(by_addr[t])
    return [r for r in routines if id(r) in marked]


# ---- Putting it together ----

def discover(image, text_lo, text_hi, entry, seeds, symbols, discovery, strict, log,
             space=None):
    """The routines, leaders, rows and stubs of the program. `space` (a
    CodeSpace) replaces the one text [text_lo, text_hi) in KSEG0."""
    if space is None:
        space = CodeSpace([(text_lo, text_hi)])
    dec = _Decoder(image, space)
    roots = [space.canon(a) for a in [entry] + list(seeds)]
    for a in roots:
        if not dec.in_text(a):
            where = ", ".join(f"0x{lo:08X}..0x{hi:08X}" for lo, hi in space.regions)
            raise GenerateError(f"entry or seed 0x{a:08X} lies outside the program text {where}")
    targets = set()
    dropped = set()
    if symbols:
        routines, dropped = _symbol_routines(dec, symbols, strict, log)
        calls_of = {}
        for r in routines:
            calls_of[id(r)] = set()
            for a, insn in sorted(r.insns.items()):
                if insn.is_transfer:
                    local, calls, away = _edges(dec, insn, r, (r.start, r.extent_end))
                    targets.update(local + calls + away)
                    r.succ.update(local + calls + away)
                    calls_of[id(r)].update(calls)
        if discovery == "reachable":
            routines = _reachable(routines, roots)
        # A call target inside a routine is a further entry of it; entry
        # points and call targets outside every function symbol (code without
        # symbol information) are found by descent from them.
        at = _address_map(routines)
        uncovered = set()
        for c in set(roots).union(*(calls_of[id(r)] for r in routines)):
            host = at.get(c)
            if host is not None:
                host.entries.add(c)
            elif dec.in_text(c) and c not in dropped:
                uncovered.add(c)
        extra_roots = sorted(uncovered)
        if extra_roots:
            fixed = {e for r in routines for e in r.entries}
            more, found, more_dropped = _descend(dec, extra_roots, fixed, strict, log)
            routines += more
            targets |= found
            dropped |= more_dropped
    else:
        if discovery == "whole-image":
            log("no ELF symbols: functions are found by recursive descent from the entry point")
        routines, targets, dropped = _descend(dec, roots, set(), strict, log)
        for r in routines:
            for a, insn in r.insns.items():
                if insn.is_transfer:
                    if insn.target is not None:
                        targets.add(insn.target)
                    targets.update(r.tables.get(a, []))

    routines.sort(key=lambda r: r.start)
    program = Program()
    program.routines = routines
    for r in routines:
        for e in r.entries:
            program.entry_fn.setdefault(e, r)

    # Leaders.
    leaders = set()
    for r in routines:
        leaders |= r.entries
        for a, insn in r.insns.items():
            if a - 4 not in r.insns:
                leaders.add(a)
            if insn.is_transfer:
                for t in [insn.target] + r.tables.get(a, []):
                    if t is not None and not insn.link:
                        leaders.add(t)
                if a + 8 in r.insns:
                    leaders.add(a + 8)
            elif insn.cls == mips.BREAK and a + 4 in r.insns:
                leaders.add(a + 4)
            elif insn.cls == mips.SYSCALL and space.syscall_resumes and a + 4 in r.insns:
                leaders.add(a + 4)
    # Keep only addresses some routine translates.
    translated = {}
    for r in routines:
        for a in r.insns:
            translated.setdefault(a, []).append(r)
    leaders |= {t for t in targets if t in translated}
    program.leaders = {a for a in leaders if a in translated}

    for a in sorted(program.leaders):
        if a in program.entry_fn:
            program.owner[a] = program.entry_fn[a]
            continue
        holders = translated[a]
        below = [r for r in holders if r.start <= a]
        program.owner[a] = max(below, key=lambda r: r.start) if below else \
            min(holders, key=lambda r: r.start)

    known = set(targets) | dropped
    program.stubs = sorted(
        t for t in known
        if t not in program.leaders and t & 3 == 0 and space.stub_ok(t))
    return program
