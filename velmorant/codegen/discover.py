"""Finding the routines of a program image and the blocks inside them.

A routine is a set of instruction addresses translated into one host
function, with one or more entry addresses. Two ways find them:

- With ELF symbols, every function symbol in the text is a routine spanning
  the symbol's bytes; a function symbol inside another one, and a call target
  inside a routine, become further entries of that routine.
- Without symbols, recursive descent from the entry point, the seed list and
  every call target: each entry's routine is the code reachable from it by
  branches, jumps and jump tables, stopping at other entries. A branch that
  cannot fall through (B, BEQ of a register with itself, BGEZ or BLEZ of r0)
  ends its path like J and JR do.

Real programs mix data into their text: strings after the last jump, literal
pools between routines, tables, padding. A word that is no instruction, or a
branch or jump whose delay slot holds one (or another branch or jump), ends
the path at that address: the block before it exits to the runtime there, so
that if the guest really runs it, the interpreter does. Each path ended so is
noted with its reason for the generator's summary.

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
# How far back from a JR or JALR the address in its register is traced.
CONSTANT_WINDOW = 64
# Registers a called routine keeps (s0-s7, gp, sp, fp): an address built in
# one of them before a call is still there after it.
CALLEE_SAVED = frozenset(range(16, 24)) | {28, 29, 30}
# The reason noted when flow runs on past the last word of the text.
PAST_THE_TEXT = "runs past the end of the text"


class Routine:
    def __init__(self, start):
        self.start = start
        self.insns = {}          # address -> Insn
        self.entries = {start}
        self.tables = {}         # address of a JR -> its jump-table targets
        self.extent_end = None   # symbol end (ELF) or None
        self.succ = set()        # addresses it calls or jumps to
        self.ended = {}          # address -> why a path ended there early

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
        self.ended = []          # (address, reason) of every path ended early
        self.text_words = 0      # words of the text
        self.translated_words = 0  # words of the text some routine translates


class CodeSpace:
    """Where code may lie and how addresses are named.

    `regions` are [lo, hi) ranges of addresses in the form code runs at;
    `canon` turns an address taken from the code (a constant, a table word,
    a symbol) into that form; `stub_ok` says which known targets without
    translated code get stubs. A program has one region in KSEG0; the BIOS
    has its ROM code, its kernel and its shell."""

    def __init__(self, regions, canon=kseg0, stub_ok=None, syscall_resumes=False):
        self.regions = sorted(regions)
        self.canon = canon
        self.stub_ok = stub_ok or (lambda t: 0x80000000 <= t < 0x80800000)
        # The instruction after a SYSCALL starts a block: the exception's
        # handler returns there through the dispatcher.
        self.syscall_resumes = syscall_resumes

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

    def step(self, address):
        """(instruction, None) for a word of the text a path may run
        through, a branch or jump only with a plain instruction in its delay
        slot; otherwise (None, why the path ends there)."""
        insn, why = self._decoded(address, "")
        if insn is None or not insn.is_transfer:
            return insn, why
        slot, why = self._decoded(address + 4, " in the delay slot")
        if slot is None:
            return None, why
        if slot.is_transfer:
            return None, "branch or jump in a delay slot"
        return insn, None

    def _decoded(self, address, where):
        if not self.in_text(address):
            return None, PAST_THE_TEXT
        try:
            return self.get(address), None
        except UnknownInstruction as err:
            return None, f"{err.reason} 0x{err.word:08X}{where}"
        except GenerateError:
            return None, PAST_THE_TEXT


# ---- Constants in registers ----

def _falls_into(dec, a, reg):
    """Whether flow reaches `a` from the instruction before it with `reg`
    kept: not past a BREAK, nor past the delay slot of a jump or of a branch
    that cannot fall through; past a call only in a register the callee
    keeps."""
    before = dec.try_get(a - 4)
    if before is None or before.cls == mips.BREAK:
        return False
    transfer = dec.try_get(a - 8)
    if transfer is None or not transfer.is_transfer:
        return True
    if transfer.link:
        return reg in CALLEE_SAVED
    return transfer.cls == mips.BRANCH and not _always_taken(transfer)


def _reg_constant(dec, at, reg, low, depth=0):
    """The address `reg` holds when the instruction at `at` runs, built in
    the straight-line code before it (not below `low`) by LUI, LUI with
    ADDIU or ORI, and register copies; None when it is not found."""
    if reg == 0:
        return None
    a = at
    while True:
        if a - 4 < low or not _falls_into(dec, a, reg):
            return None
        a -= 4
        w = dec.try_get(a)
        if w is None:
            return None
        if w.writes() == reg:
            break
    if w.op == "lui":
        return w.imm << 16
    if depth >= 4:
        return None
    if w.op in ("addiu", "ori") and w.rs != 0:
        base = _reg_constant(dec, w.addr, w.rs, low, depth + 1)
        if base is None:
            return None
        return (base + w.simm) & 0xFFFFFFFF if w.op == "addiu" else base | w.imm
    if w.op in ("addu", "or") and 0 in (w.rs, w.rt) and w.rs != w.rt:
        return _reg_constant(dec, w.addr, w.rs or w.rt, low, depth + 1)
    return None


def _constant_target(dec, insn, known=None):
    """The address a JR or JALR goes to when its register was loaded with
    a constant before it, in the form code runs at; None otherwise. `known`
    maps registers to the constants the path that reached it built."""
    value = (known or {}).get(insn.rs)
    if value is None:
        low = max(dec.low(insn.addr), insn.addr - 4 * CONSTANT_WINDOW)
        value = _reg_constant(dec, insn.addr, insn.rs, low)
    return None if value is None else dec.canon(value)


def _track(known, insn):
    """Updates `known` (register -> constant) past `insn`: LUI, ADDIU and
    ORI on a known register, and register copies keep a constant; any
    other write forgets it."""
    dest = insn.writes()
    if not dest:
        return
    op, value = insn.op, None
    if op == "lui":
        value = insn.imm << 16
    elif op == "addiu" and insn.rs in known:
        value = (known[insn.rs] + insn.simm) & 0xFFFFFFFF
    elif op == "ori" and insn.rs in known:
        value = known[insn.rs] | insn.imm
    elif op in ("addu", "or") and 0 in (insn.rs, insn.rt) and (insn.rs or insn.rt) in known:
        value = known[insn.rs or insn.rt]
    if value is None:
        known.pop(dest, None)
    else:
        known[dest] = value


def _after_call(known):
    """The constants that survive a call: those in registers it keeps."""
    return {r: v for r, v in known.items() if r in CALLEE_SAVED}


# ---- Jump tables ----

def _writer(dec, start, reg, low):
    """The nearest instruction at or before `start` (not below `low`) that
    writes `reg` in the straight-line code that flows into start + 4, or
    None."""
    a = start
    while a >= low and _falls_into(dec, a + 4, reg):
        insn = dec.try_get(a)
        if insn is None:
            return None
        if insn.writes() == reg:
            return insn
        a -= 4
    return None


def _small_constant(dec, at, reg, low):
    """A count loaded into `reg` before `at` by ADDIU or ORI from r0."""
    w = _writer(dec, at - 4, reg, low)
    if w is not None and w.op in ("addiu", "ori") and w.rs == 0:
        return w.imm
    return None


def _index_bound(dec, index_reg, start, low):
    """The number of entries the table's own range check lets the index in
    `index_reg` reach, searched from `start` back: SLTIU or SLTI against a
    constant, SLTU or SLT against a register loaded with one, or the ANDI
    with a mask of low bits that made the index. None without a check."""
    a = start
    while a >= low and _falls_into(dec, a + 4, index_reg):
        insn = dec.try_get(a)
        if insn is None:
            return None
        op = insn.op
        limit = None
        if op in ("sltiu", "slti") and insn.rs == index_reg:
            limit = insn.imm
        elif op in ("sltu", "slt") and insn.rs == index_reg and insn.rt != index_reg:
            limit = _small_constant(dec, a, insn.rt, low)
        elif insn.writes() == index_reg:
            mask = insn.imm
            if op == "andi" and mask & (mask + 1) == 0:
                return mask + 1
            return None
        else:
            a -= 4
            continue
        return limit if limit is not None and 0 < limit < 0x8000 else None
    return None


def _code_pointer(dec, word):
    """A table word as an address of the text in the form code runs at, or
    None."""
    if word is None:
        return None
    target = dec.canon(word) if word & 0xE0000000 in (0x00000000, 0x80000000, 0xA0000000) else word
    return target if dec.in_text(target) else None


def _table_targets(dec, table, bound, within):
    """The targets read from a jump table. With the bound of its range
    check, that many entries, each a code address (else it is no table).
    Without one, entries while they are code addresses - inside `within`
    when given, else addresses of instructions - up to
    JUMP_TABLE_UNBOUNDED_MAX, stopping where the table runs into one of its
    own targets (hand-written tables often sit right before their cases)."""
    targets, seen = [], set()
    count = bound if bound is not None else JUMP_TABLE_UNBOUNDED_MAX
    for k in range(count):
        at = (table + 4 * k) & 0xFFFFFFFF
        if bound is None and at in seen:
            break
        target = _code_pointer(dec, dec.image.word(at))
        ok = target is not None and (within is None or within[0] <= target < within[1])
        if ok and bound is None and within is None:
            ok = dec.step(target)[0] is not None
        if not ok:
            if bound is not None:
                return None
            break
        targets.append(target)
        seen.add(target)
    return targets or None


def jump_table(dec, jr, within=None):
    """The targets of a JR that dispatches through a jump table, or None.

    Recognises `sll x,i,2`, the table base from LUI (with ADDIU or ORI, or
    the load's offset, possibly through a register copy), `addu p,x,base`,
    `lw t,off(p)`, `jr t`, as compilers and hand-written code build them.
    The index's range check (see _index_bound) gives the table's size;
    without one, entries are read while they look like code addresses
    (inside `within`, start and end, when given)."""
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
        b = _reg_constant(dec, add.addr, q, low)
        if b is not None:
            index_reg, base, shift_at = shift.rt, b, shift.addr
            break
    if base is None:
        return None
    table = (base + load.simm) & 0xFFFFFFFF
    bound = _index_bound(dec, index_reg, shift_at - 4, low)
    return _table_targets(dec, table, bound, within)


# ---- Edges of one instruction ----

def _edges(dec, insn, routine, within, known=None):
    """(local targets, call targets, jump-away targets) of a transfer;
    `known` as for _constant_target."""
    local, calls, away = [], [], []
    op = insn.op
    if insn.cls == mips.BRANCH:
        (calls if insn.link else local).append(insn.target)
    elif op == "j":
        local.append(insn.target)
    elif op == "jal":
        calls.append(insn.target)
    elif op == "jalr":
        value = _constant_target(dec, insn, known)
        if value is not None:
            calls.append(value)
    elif op == "jr" and insn.rs != mips.RA:
        targets = jump_table(dec, insn, within)
        if targets:
            routine.tables[insn.addr] = targets
            local.extend(targets)
        else:
            # A jump through a constant address: a jump like J, dispatched
            # in the routine when the address is one of its blocks.
            value = _constant_target(dec, insn, known)
            if value is not None and dec.in_text(value):
                routine.tables[insn.addr] = [value]
                local.append(value)
            elif value is not None:
                away.append(value)
    return local, calls, away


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
    """The routine reachable from `entry`, stopping at other entries, at the
    edge of the text and at words that are no instruction (noted in the
    routine's `ended`). Returns (routine, call targets, jump-away targets);
    the routine holds no instruction when its entry is none.

    Each path carries the constants its code built in registers (see
    _track), so that an address made with LUI long before a JR or JALR
    through that register is still known there."""
    routine = Routine(entry)
    calls, away = set(), set()
    # Delay slots not yet reached by flow: a branch into one goes on past it.
    slots_only = set()
    work = [(entry, {})]
    while work:
        a, known = work.pop()
        while True:
            if (a in routine.insns and a not in slots_only) or (a != entry and a in entries) \
                    or not dec.in_text(a):
                break
            insn, why = dec.step(a)
            if insn is None:
                routine.ended[a] = why
                break
            slots_only.discard(a)
            routine.insns[a] = insn
            if insn.is_transfer:
                if a + 4 not in routine.insns:
                    slots_only.add(a + 4)
                slot = routine.insns[a + 4] = dec.get(a + 4)
                local, c, w = _edges(dec, insn, routine, None, known)
                calls.update(c)
                away.update(w)
                _track(known, insn)
                _track(known, slot)
                work.extend((t, dict(known)) for t in local)
                if (insn.cls == mips.BRANCH or insn.link) and not _always_taken(insn):
                    # The fall-through, or the return point of a call.
                    _follow(dec, routine, work, a + 8, _after_call(known) if insn.link else known)
                break
            _track(known, insn)
            if insn.cls == mips.BREAK:
                break
            a += 4
            if not dec.in_text(a):
                routine.ended[a] = PAST_THE_TEXT
                break
    return routine, calls, away


def _follow(dec, routine, work, a, known):
    """Queues the address flow runs on to; past the text the path ends."""
    if dec.in_text(a):
        work.append((a, known))
    else:
        routine.ended[a] = PAST_THE_TEXT


def _descend(dec, roots, fixed_entries):
    """Routines for `roots` and every call target found from them. Returns
    (routines, targets, dropped): dropped maps the entries whose first word
    is no instruction to the reason."""
    entries = set(roots) | set(fixed_entries)
    explored = {}
    targets = set()
    dropped = {}
    pending = sorted(set(roots))
    while pending:
        for entry in pending:
            routine, calls, away = _explore(dec, entry, entries)
            if not routine.insns:
                dropped[entry] = routine.ended.get(entry, PAST_THE_TEXT)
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

def _symbol_routines(dec, symbols):
    """Routines spanning the function symbols of the text. A word inside one
    that a path cannot run through (see _Decoder.step) is left out and noted;
    a routine whose first word is such is dropped. Returns (routines,
    dropped entries with the reason)."""
    routines = []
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
    kept, dropped = [], {}
    for r in routines:
        for a in range(r.start, r.extent_end, 4):
            insn, why = dec.step(a)
            if insn is not None and insn.is_transfer and a + 4 >= r.extent_end:
                insn, why = None, "delay slot past the end of its function"
            if insn is None:
                r.ended[a] = why
            else:
                r.insns[a] = insn
        if r.start not in r.insns:
            dropped[r.start] = r.ended.get(r.start, "empty function symbol")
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
    """Whether execution can continue past the routine's last word into the
    next one (not when that word is left to the runtime)."""
    last = routine.extent_end - 4
    insn = routine.insns.get(last)
    if insn is None:
        return False
    before = routine.insns.get(last - 4)
    if before is not None and before.is_transfer:
        return before.cls == mips.BRANCH or before.link
    return insn.cls != mips.BREAK and not insn.is_transfer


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

def _roots(dec, space, entry, seeds, log):
    """The entry point and the seeds that lie in the text, in the form code
    runs at; the others are logged and left out."""
    roots = []
    where = ", ".join(f"0x{lo:08X}..0x{hi:08X}" for lo, hi in space.regions)
    for what, a in [("entry point", entry)] + [("seed", s) for s in seeds]:
        a = space.canon(a)
        if dec.in_text(a):
            roots.append(a)
        else:
            log(f"{what} 0x{a:08X} lies outside the program text {where}: left out")
    if not roots:
        raise GenerateError(f"no code to translate: neither the entry point nor a seed lies "
                            f"in the program text {where}")
    return roots


def _ended_early(routines, dropped, translated):
    """(address, reason) of every path ended early, by address: the words
    no routine translates where some path stopped."""
    ended = dict(dropped)
    for r in routines:
        for a, why in r.ended.items():
            ended.setdefault(a, why)
    return sorted((a, why) for a, why in ended.items() if a not in translated)


def discover(image, text_lo, text_hi, entry, seeds, symbols, discovery, log, space=None):
    """The routines, leaders, rows and stubs of the program. `space` (a
    CodeSpace) replaces the one text [text_lo, text_hi) in KSEG0."""
    if space is None:
        space = CodeSpace([(text_lo, text_hi)])
    dec = _Decoder(image, space)
    roots = _roots(dec, space, entry, seeds, log)
    targets = set()
    dropped = {}
    if symbols:
        routines, dropped = _symbol_routines(dec, symbols)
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
            more, found, more_dropped = _descend(dec, extra_roots, fixed)
            routines += more
            targets |= found
            dropped.update(more_dropped)
    else:
        if discovery == "whole-image":
            log("no ELF symbols: functions are found by recursive descent from the entry point")
        routines, targets, dropped = _descend(dec, roots, set())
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

    known = set(targets) | set(dropped)
    program.stubs = sorted(
        t for t in known
        if t not in program.leaders and t & 3 == 0 and space.stub_ok(t))
    program.ended = _ended_early(routines, dropped, translated)
    program.text_words = sum((hi - lo) // 4 for lo, hi in space.regions)
    program.translated_words = sum(1 for a in translated if dec.in_text(a))
    return program
