"""The game units' C in its compact form: the emitter's longest repeated
shapes (a block's charge, with its labels a block's start, a block end, a
run-on continue, a leave, a load and a store with their slow paths, a
resume case, the defer count's step down at a function's exit, two word
loads or stores from one base with their one test, an inline call and its
return and a call made in place with their run-on charges, and the call of
a block's copy entered with its callee's charge) folded into the
contract's PSX_ macros (psx_cpu.h), whose bodies are those very lines;
instruction and block comments dropped, one space of indent per level.
The folded text compiles to the same code: only the spelling changes.

Only lines of exactly those shapes are folded (any other line stays as it
is), so what the emitter writes and what the unit holds mean the same.
"""

import re

_HEX = r"0x([0-9A-F]{8})u"
_SPILL = r"(VM_S\d+)"
_COMMENT = re.compile(r"^/\* (block )?[0-9A-F]{8}[: ].*\*/$")
_CASE = re.compile(rf"^case {_HEX}: goto L_\1;$")

_LOADS = {"byte": "8", "half": "16", "word": "32"}
# A load's assignment by macro: plain, or sign-extended from its width.
_LOAD_SETS = {"v": {"byte": "PSX_LBU", "half": "PSX_LHU", "word": "PSX_LW"},
              "(uint32_t)(int32_t)(int8_t)v": {"byte": "PSX_LB"},
              "(uint32_t)(int32_t)(int16_t)v": {"half": "PSX_LH"}}
_STORES = {"byte": ("PSX_SB", "8"), "half": ("PSX_SH", "16"), "word": ("PSX_SW", "32")}


def _charge(t, k):
    """if (!psx_block_charge_local(&cycles, N)) { SPILL; psx_native_span_charge(N); VM_STATE_IN; }"""
    m = re.match(r"^if \(!psx_block_charge_local\(&cycles, (\d+u)\)\) \{$", t[k])
    if not m or k + 4 >= len(t):
        return None
    n = m.group(1)
    spill = re.match(rf"^{_SPILL};$", t[k + 1])
    if spill and t[k + 2:k + 5] == [f"psx_native_span_charge({n});", "VM_STATE_IN;", "}"]:
        return f"PSX_CHARGE({n}, {spill.group(1)});", 5
    return None


def _end(t, k):
    """if (psx_attention_due_at(cycles)) { SPILL; flush; check at PC; VM_RELOAD; }"""
    if t[k] != "if (psx_attention_due_at(cycles)) {" or k + 5 >= len(t):
        return None
    spill = re.match(rf"^{_SPILL};$", t[k + 1])
    check = re.match(r"^psx_check_interrupts_at\(cpu, (\w+)\);$", t[k + 3])
    if spill and check and t[k + 2] == "psx_cyc_batch_flush();" and t[k + 4:k + 6] == ["VM_RELOAD;", "}"]:
        return (check.group(1), spill.group(1)), 6
    return None


# The forms of a run-on edge by where it enters: past the block's charge, or
# the copy of a block whose call runs on.
_INTO = {"C": "PSX_GO", "P": "PSX_GO_CALL"}


def _go(t, k):
    """A run-on continue: the run-on test, the block end at the block, the goto."""
    m = re.match(r"^if \(psx_block_run_on\(&cycles, run_on, (\d+u)\)\)$", t[k])
    if not m or k + 2 >= len(t):
        return None
    charged = re.match(r"^goto ([CP])_([0-9A-F]{8});$", t[k + 1])
    end = _end(t, k + 2)
    if not charged or not end:
        return None
    (where, spill), used = end
    a = charged.group(2)
    if where == f"0x{a}u" and t[k + 2 + used:k + 3 + used] == [f"goto L_{a};"]:
        return f"{_INTO[charged.group(1)]}({m.group(1)}, {a}, {spill});", 3 + used
    return None


def _end_or_leave(t, k):
    """A block end, and a leave through cpu->pc when one follows."""
    end = _end(t, k)
    if not end:
        return None
    (where, spill), used = end
    if t[k + used:k + used + 2] == [f"cpu->pc = {where};", "goto leave;"]:
        return f"PSX_LEAVE({where}, {spill});", used + 2
    return f"PSX_END({where}, {spill});", used


def _load(t, k):
    """{ a = ADDR; v; fast load or SPILL, slot, VM_STATE_IN; rN = v as loaded; }"""
    if t[k] != "{" or k + 9 >= len(t):
        return None
    addr = re.match(r"^const uint32_t a = (.+);$", t[k + 1])
    fast = re.match(r"^if \(!psx_fast_load_(byte|half|word)(?:_sum\(fast, (ix\d+), ([^,]+), &v\)|"
                    r"\(fast, a, &v\))\) \{$", t[k + 3])
    if not addr or not fast or t[k + 2] != "uint32_t v;":
        return None
    kind = fast.group(1)
    spill = re.match(rf"^{_SPILL};$", t[k + 4])
    dest = re.match(r"^(r\d+) = (.+);$", t[k + 8])
    if (spill and dest and t[k + 5:k + 8] == [f"v = cpu->read{_LOADS[kind]}(a);", "VM_STATE_IN;", "}"]
            and t[k + 9] == "}" and kind in _LOAD_SETS.get(dest.group(2), {})):
        name = _LOAD_SETS[dest.group(2)][kind]
        if fast.group(2):
            # A summed address (emit.RoutineEmitter._summed_loads).
            return f"{name}X({dest.group(1)}, {addr.group(1)}, {fast.group(2)}, {fast.group(3)}, {spill.group(1)});", 10
        return f"{name}({dest.group(1)}, {addr.group(1)}, {spill.group(1)});", 10
    return None


def _store(t, k):
    """store_pc = PC; { a = ADDR; v = VALUE; fast store and count, or SPILL, slot, VM_STATE_IN; }"""
    pc = re.match(rf"^store_pc = {_HEX};$", t[k])
    if not pc or k + 12 >= len(t) or t[k + 1] != "{":
        return None
    addr = re.match(r"^const uint32_t a = (.+);$", t[k + 2])
    value = re.match(r"^const uint32_t v = (.+);$", t[k + 3])
    fast = re.match(r"^if \(psx_fast_store_(byte|half|word)\(fast, a, v\)\) \{$", t[k + 4])
    if not addr or not value or not fast:
        return None
    name, bits = _STORES[fast.group(1)]
    spill = re.match(rf"^{_SPILL};$", t[k + 7])
    if (spill and t[k + 5:k + 7] == ["++stores;", "} else {"] and
            t[k + 8:k + 12] == [f"cpu->write{bits}(a, v);", "VM_STATE_IN;", "}", "}"]):
        return f"{name}({pc.group(1)}, {addr.group(1)}, {value.group(1)}, {spill.group(1)});", 12
    return None


def _pair_frame(t, k, size, test_at, test):
    """The frame of a pair of accesses, size lines from k: { p = ADDR; ...;
    the one test for both at test_at; ... } else { each alone, from 4 lines
    past the test } }. The address and the test's match, or None."""
    if t[k] != "{" or k + size > len(t) or t[k + test_at + 3] != "} else {" or t[k + size - 2:k + size] != ["}", "}"]:
        return None
    addr, fast = re.match(r"^const uint32_t p = (.+);$", t[k + 1]), re.match(test, t[k + test_at])
    return (addr.group(1), fast) if addr and fast else None


def _load_pair(t, k):
    """{ p = ADDR; x, y; both words at p + K and p + M, or each loaded alone; }"""
    frame = _pair_frame(t, k, 29, 3, r"^if \(psx_fast_load_word_pair\(fast, p, (\w+), &x, (\w+), &y\)\) \{$")
    if not frame or t[k + 2] != "uint32_t x, y;":
        return None
    addr, fast = frame
    d, e = re.match(r"^(r\d+) = x;$", t[k + 4]), re.match(r"^(r\d+) = y;$", t[k + 5])
    one, two = _load(t, k + 7), _load(t, k + 17)
    if not d or not e or not one or not two or one[1] != 10 or two[1] != 10:
        return None
    kk, m = fast.groups()
    spill = re.match(rf"^PSX_LW\({d.group(1)}, p \+ {kk}, {_SPILL}\);$", one[0])
    if spill and two[0] == f"PSX_LW({e.group(1)}, p + {m}, {spill.group(1)});":
        return f"PSX_LW2({d.group(1)}, {e.group(1)}, {addr}, {kk}, {m}, {spill.group(1)});", 29
    return None


def _store_pair(t, k):
    """{ p = ADDR; both words to p + K and p + M and counted, or each stored alone; }"""
    frame = _pair_frame(t, k, 32, 2, r"^if \(psx_fast_store_word_pair\(fast, p, (\w+), (\w+), (\w+), (\w+)\)\) \{$")
    if not frame or t[k + 3] != "stores += 2;":
        return None
    addr, fast = frame
    pc = re.match(rf"^store_pc = {_HEX};$", t[k + 4])
    one, two = _store(t, k + 6), _store(t, k + 18)
    if not pc or not one or not two:
        return None
    kk, v, m, w = fast.groups()
    first = re.match(rf"^PSX_SW\(([0-9A-F]{{8}}), p \+ {kk}, {v}, {_SPILL}\);$", one[0])
    if first and two[0] == f"PSX_SW({pc.group(1)}, p + {m}, {w}, {first.group(2)});":
        return f"PSX_SW2({first.group(1)}, {pc.group(1)}, {addr}, {kk}, {v}, {m}, {w}, {first.group(2)});", 32
    return None


_LABEL = r"((?:i[0-9A-F]{8})+_[0-9A-F]{8}|[0-9A-F]{8})"
_OUT = r"(leave|L_(?:i[0-9A-F]{8})+_leave)"


def _run_on_entry(t, k, made):
    """A call's way in: below the run-on deadline its test and what it does
    when made (made lines, the last going to C_ + the block), the charge
    taken back when refused; else the block end at the callee and the same
    lines going to L_ + the block; else its leave. (cost, callee, the lines
    before the goto, block, leave label, spill, lines used), or None."""
    size = 2 * made + 15
    if t[k] != "static uint64_t approved;" or k + size > len(t):
        return None
    run_on = re.match(r"^if \(psx_block_run_on\(&cycles, run_on, (\d+u)\)\) \{$", t[k + 1])
    first = t[k + 2:k + 2 + made]
    charged = re.match(rf"^goto C_{_LABEL};$", first[-1])
    if not run_on or not charged:
        return None
    n, a, at = run_on.group(1), charged.group(1), k + 2 + made
    end = _end(t, at + 3)
    out = re.match(rf"^goto {_OUT};$", t[k + size - 1])
    if (not end or not out or t[at:at + 3] != ["}", f"cycles -= {n};", "} else {"] or
            t[at + 9:at + 9 + made] != first[:-1] + [f"goto L_{a};"] or
            t[at + 9 + made:at + 12 + made] != ["}", "}", f"cpu->pc = {end[0][0]};"]):
        return None
    return n, end[0][0], first[:-1], a, out.group(1), end[0][1], size


def _inline_made(made, at):
    """Whether made are the lines of an inline call of at when allowed."""
    return made == [f"if (psx_direct_call_inline_keyed(&call_key, {at}, &approved)) {{", f"g_psx_last_fn_entry = {at};"]


def _self_made(made, at):
    """The site pushed by made when they are the lines of a call of at made
    in place when allowed, else None."""
    site = re.match(r"^self_call_at\[self_calls\+\+\] = (\d+u);$", made[1])
    test = (f"if (self_calls < PSX_DIRECT_CALL_DEPTH_MAX && psx_direct_call_inline_keyed(&call_key, {at}, &approved)) "
            "{")
    if not site or [made[0]] + made[2:] != [test, "cpu->pc = 0;", f"g_psx_last_fn_entry = {at};"]:
        return None
    return site.group(1)


def _call_in(t, k):
    """An inline call's run-on entry, else its block end and entry, else its leave."""
    got = _run_on_entry(t, k, 3)
    if not got or not _inline_made(got[2], got[1]):
        return None
    n, at, _, a, out, spill, used = got
    return f"PSX_CALL_IN({n}, {at}, {a}, {out}, {spill});", used


def _self_call(t, k):
    """A call made in place: its run-on entry, else its block end and entry, else its leave."""
    got = _run_on_entry(t, k, 5)
    site = got and _self_made(got[2], got[1])
    if not site:
        return None
    n, at, _, a, out, spill, used = got
    return f"PSX_SELF_CALL({n}, {at}, {site}, {a}, {out}, {spill});", used


def _called(t, k, made):
    """The call of a block's copy entered with its callee's entry charged:
    what it does when made (made lines, the last going to C_ + the block),
    else the charge taken back and its leave. (cost, callee, the lines
    before the goto, block, leave label, lines used), or None."""
    size = made + 5
    if t[k] != "static uint64_t approved;" or k + size > len(t):
        return None
    first = t[k + 1:k + 1 + made]
    charged = re.match(rf"^goto C_{_LABEL};$", first[-1])
    back = re.match(r"^cycles -= (\d+u);$", t[k + made + 2])
    at = re.match(rf"^cpu->pc = ({_HEX});$", t[k + made + 3])
    out = re.match(rf"^goto {_OUT};$", t[k + made + 4])
    if not charged or not back or not at or not out or t[k + made + 1] != "}":
        return None
    return back.group(1), at.group(1), first[:-1], charged.group(1), out.group(1), size


def _called_in(t, k):
    """The inline call of a block's copy entered with its callee's entry charged."""
    got = _called(t, k, 3)
    if not got or not _inline_made(got[2], got[1]):
        return None
    n, at, _, a, out, used = got
    return f"PSX_CALLED_IN({n}, {at}, {a}, {out});", used


def _self_called(t, k):
    """The call in place of a block's copy entered with its callee's entry charged."""
    got = _called(t, k, 5)
    site = got and _self_made(got[2], got[1])
    if not site:
        return None
    n, at, _, a, out, used = got
    return f"PSX_SELF_CALLED({n}, {at}, {site}, {a}, {out});", used


def _return_in(t, k):
    """An inline callee's return: run-on into its caller's block, else its block end and the block, else its leave."""
    m = re.match(rf"^if \(target == {_HEX} && psx_block_run_on\(&cycles, run_on, (\d+u)\)\) \{{$", t[k])
    if not m or k + 14 >= len(t):
        return None
    ret, n = f"0x{m.group(1)}u", m.group(2)
    test = f"if (psx_direct_call_inline_return_keyed(call_key, target, {ret}))"
    charged = re.match(rf"^goto ([CP])_{_LABEL};$", t[k + 2])
    end = _end(t, k + 5)
    out = re.match(rf"^goto {_OUT};$", t[k + 14])
    if (not charged or not end or end[0][0] != "target" or not out or t[k + 1] != test or
            t[k + 3:k + 5] != [f"cycles -= {n};", "}"] or
            t[k + 11:k + 14] != [test, f"goto L_{charged.group(2)};", "cpu->pc = target;"]):
        return None
    form = "PSX_RETURN_IN" if charged.group(1) == "C" else "PSX_RETURN_IN_CALL"
    return f"{form}({n}, {ret}, {charged.group(2)}, {out.group(1)}, {end[0][1]});", 15


def _defer_end(t, k):
    """The defer count lowered, the batch flushed around SPILL (and VM_RELOAD) at zero."""
    if t[k] != "if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) {" or k + 3 >= len(t):
        return None
    spill = re.match(rf"^{_SPILL};$", t[k + 1])
    if not spill or t[k + 2] != "psx_cyc_batch_flush();":
        return None
    if t[k + 3] == "}":
        return f"PSX_DEFER_END({spill.group(1)});", 4
    if t[k + 3:k + 5] == ["VM_RELOAD;", "}"]:
        return f"PSX_DEFER_END_RELOAD({spill.group(1)});", 5
    return None


_FOLDS = (_call_in, _self_call, _called_in, _self_called, _return_in, _charge, _go, _end_or_leave, _load_pair, _store_pair, _load, _store, _defer_end)

# A block's label (also an inline callee's, tagged), its charge and the label
# past the charge.
_ENTRY_LABEL = re.compile(r"^L_((?:(?:i[0-9A-F]{8})+_)?[0-9A-F]{8}):$")
_CHARGED = re.compile(rf"^PSX_CHARGE\((\d+u), {_SPILL}\);$")


_CASE_LINE = re.compile(r"^( *)PSX_CASE\(([0-9A-F]{8})\);$")


def _block_starts(lines):
    """A block's label, its charge and its charged label as one start; four
    resume cases in a row as one line."""
    out = []
    k = 0
    while k < len(lines):
        cases = [_CASE_LINE.match(line) for line in lines[k:k + 4]]
        if len(cases) == 4 and all(cases):
            out.append(cases[0].group(1) + f"PSX_CASE4({', '.join(c.group(2) for c in cases)});")
            k += 4
            continue
        label = _ENTRY_LABEL.match(lines[k])
        charge = _CHARGED.match(lines[k + 1].strip()) if label and k + 2 < len(lines) else None
        if charge and lines[k + 2] == f"C_{label.group(1)}:":
            out.append(f"PSX_BLOCK({label.group(1)}, {charge.group(1)}, {charge.group(2)});")
            k += 3
            continue
        out.append(lines[k])
        k += 1
    return out


def _branches(lines):
    """A branch's condition in its test when nothing comes between (an empty
    delay slot), and an if around one compact form without its braces."""
    t = [line.strip() for line in lines]
    out = []
    k = 0
    while k < len(t):
        cond = re.match(r"^const int taken = (.+);$", t[k])
        if cond and k + 1 < len(t) and t[k + 1].startswith("if (taken) "):
            lines[k + 1] = lines[k + 1].replace("if (taken) ", f"if ({cond.group(1)}) ", 1)
            t[k + 1] = lines[k + 1].strip()
            k += 1
            continue
        if (t[k].startswith("if (") and t[k].endswith(") {") and k + 2 < len(t) and
                t[k + 1].startswith("PSX_") and t[k + 2] == "}"):
            out.append(lines[k][:-1] + t[k + 1])
            k += 3
            continue
        out.append(lines[k])
        k += 1
    return out


def function_lines(lines):
    """The lines of a game unit's function (or of several) in compact form."""
    t = [line.strip() for line in lines]
    depth = [(len(line) - len(line.lstrip())) // 4 for line in lines]
    out = []
    k = 0
    while k < len(t):
        text = t[k]
        if _COMMENT.match(text):
            k += 1
            continue
        case = _CASE.match(text)
        if case:
            out.append(" " * depth[k] + f"PSX_CASE({case.group(1)});")
            k += 1
            continue
        for fold in _FOLDS:
            got = fold(t, k)
            if got:
                out.append(" " * depth[k] + got[0])
                k += got[1]
                break
        else:
            out.append(" " * depth[k] + text if text else "")
            k += 1
    return _block_starts(_branches([line for line in out if line]))
