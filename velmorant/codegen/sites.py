"""The guest instructions a title's game.toml names, and the code generated
there.

The runtime hands the same tables to the widescreen layer, the draw-distance
clamps and the mod immediates, and the interpreter asks them at every
instruction it runs. Translated code asks only where a table names the
instruction: game units call the runtime's site functions (psx_cpu.h), which
give the interpreter's answers; shards compute the same decisions through
their callback table. Every other instruction is generated as without the
tables.
"""

import re

from . import emit, mips
from .config_hash import BG2D_SITE_KEYS, Covered, physical

# The plain cull lists the runtime hands to the widescreen layer.
_WS_LISTS = ("bias_sites", "bias_lower_sites", "range_sites", "screen_x_sites", "slti_sites", "slti_lower_sites",
             "bltz_sites", "negsub_sites", "vxrange_sites", "depth_sites", "plane_nx_sites", "xclip_load_sites",
             "branch_keep_sites", "bgez_sites", "clip_edge_x_load_sites")
BG2D_CAP = len(BG2D_SITE_KEYS)  # the kind of cap_site (ws_bg2d.h)

# Instructions whose result a widescreen site may replace, whose branch
# decision it may make, whose loaded value or stored halfword it may change.
_WS_ALU = frozenset(("sub", "subu", "and", "slt", "sltu", "addi", "addiu", "slti", "sltiu", "ori", "lui"))
_WS_BRANCH = frozenset(("beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"))
_WS_LOAD = frozenset(("lh", "lhu", "lw"))
_COMPARES = frozenset(("slt", "sltu", "slti", "sltiu"))
_IMM_ALU = frozenset(("addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui"))


class Sites:
    """Physical addresses of the configured sites, by table."""

    def __init__(self, doc=None):
        doc = doc or {}
        c = Covered(doc)
        self.lists = {key: {physical(a) for a in c.lists[key]} for key in _WS_LISTS}
        # Sites matched with their instruction word: (address, word) -> the
        # first entry's values, as the runtime searches them.
        pair = lambda e: (physical(e[0]), e[1])  # noqa: E731
        self.signed_x = {pair(e) for e in c.signed_x_bounds}
        self.packed_x = {pair(e) for e in c.packed_x}
        self.angle = {pair(e) for e in c.angle}
        self.masked, self.keep, self.scale, self.cone = {}, {}, {}, {}
        for e in c.masked_reject:
            self.masked.setdefault(pair(e), e[2])
        for e in c.keep:
            self.keep.setdefault(pair(e), e[2])
        for e in c.scale:
            self.scale.setdefault(pair(e), (e[2], e[3]))
        for e in c.cone_sites:
            self.cone.setdefault(pair(e), tuple(r & 31 for r in e[3:7]))
        self.sxy = {physical(a) for site in c.sxy for a in site[1][:site[0]]}
        self.backdrop_x = {physical(a) for a in c.backdrop_x}
        self.viewport_width = {physical(a) for a in c.local_viewport_width_sites}
        self.clip_edge_width = c.clip_edge_width or (c.screen_w_imms[0] if c.screen_w_imms else 320)
        self.activation_guard = min(max(c.activation_guard_pixels, 0), 256)
        ws = set().union(*self.lists.values())
        ws.update(a for a, _w in self.signed_x | self.packed_x | self.angle)
        ws.update(a for a, _w in list(self.masked) + list(self.keep) + list(self.scale) + list(self.cone))
        self.ws = ws | self.sxy | self.backdrop_x | self.viewport_width
        # Automatic screen-width culls: the compares and BLTZs that the
        # runtime tests for one, found by scan().
        self.auto_cull = c.auto_screen_x
        self.w_imms = frozenset(c.screen_w_imms)
        self.auto = set()
        self.bg2d = {}
        for kind, address in enumerate(c.bg2d_sites, 1):
            if address:
                self.bg2d.setdefault(physical(address), kind)
        self.entries = {physical(a) for a in c.sprite_tag_funcs}
        self.init_func = physical(c.init_func)
        # Clamps: address -> [(expected word, register)].
        self.clamps = {}
        for address, expected, register, _max in c.draw_distance_clamps:
            self.clamps.setdefault(physical(address), []).append((expected, register))
        # Mod immediates: address -> {expected word: (selector slot, values)},
        # the first record of each word as the runtime finds it.
        self.immediates = {}
        for address, expected, group, values in sorted(c.mod_immediate_sites, key=lambda e: (physical(e[0]), e[1])):
            if group <= 63 and 1 <= len(values) <= 15:
                self.immediates.setdefault(physical(address), {}).setdefault(expected, (group, values))

    def __bool__(self):
        return bool(self.ws or self.bg2d or self.clamps or self.immediates or self.init_func or self.auto)

    def scan(self, word, lo, hi):
        """With automatic culling on, notes the words of [lo, hi) (word(a):
        the word at a, None outside the image) that the runtime may find to
        be a screen-width cull: SLTI and SLTIU with a screen-width
        immediate, and the BLTZs such a compare follows (in the delay slot,
        or after the ADDU and SUBU of an edge test)."""
        if not self.auto_cull:
            return
        width = lambda w: w is not None and w >> 27 == 0x05 and (w & 0xFFFF) in self.w_imms  # noqa: E731
        for a in range(lo & ~3, hi, 4):
            w = word(a)
            if width(w) or (w is not None and (w & 0xFC1F0000) == 0x04000000 and
                            (width(word(a + 4)) or self._edge_test(word, a, w, width))):
                self.auto.add(physical(a))

    @staticmethod
    def _edge_test(word, a, bltz, width):
        addu = word(a - 4)
        if addu is None or (addu & 0xFC00003F) != 0x21 or (addu >> 11) & 31 != (bltz >> 21) & 31:
            return False
        subs = [k for k in range(a + 4, a + 20, 4)
                if word(k) is not None and (word(k) & 0xFC00003F) == 0x23 and word(k) >> 16 == addu >> 16]
        return any(width(word(c)) for k in subs for c in (k + 4, k + 8))

    def _at(self, insn):
        return physical(insn.addr)

    def touches(self, insn):
        """Whether the instruction is generated differently for a site."""
        a = self._at(insn)
        return a in self.ws or a in self.bg2d or a in self.clamps or a in self.auto or \
            insn.word in self.immediates.get(a, ())

    def ws_branch(self, insn):
        a = self._at(insn)
        return (a in self.ws or a in self.auto) and insn.op in _WS_BRANCH

    def clamp_regs(self, insn):
        return [r for word, r in self.clamps.get(self._at(insn), []) if word == insn.word and r]

    def immediate(self, insn):
        return insn.word in self.immediates.get(self._at(insn), ()) and \
            (insn.op in _IMM_ALU or insn.cls in (mips.LOAD, mips.STORE))

    def ws_alu(self, insn):
        a = self._at(insn)
        return insn.op in _WS_ALU and (a in self.ws or a in self.auto or
                                       (self.bg2d.get(a) == BG2D_CAP and insn.op in _COMPARES))

    def result_site(self, insn):
        """Whether the instruction's result goes through the layer after it:
        a widescreen load site or a background streaming site."""
        a = self._at(insn)
        kind = self.bg2d.get(a, 0)
        return (a in self.ws and insn.op in _WS_LOAD) or (kind and kind != BG2D_CAP)

    def entry_lines(self, address):
        """What runs at the entry of a routine at address, after the sprite tag."""
        return ["psx_ws_zup6_bg_stage_init();"] if self.init_func and physical(address) == self.init_func else []


def result_reg(insn):
    """The register an instruction leaves its result in (0: none)."""
    if insn.cls in (mips.LOAD, mips.LOAD_LR):
        return insn.rt
    if insn.cls == mips.ALU or insn.op in ("mfhi", "mflo"):
        return insn.writes() or 0
    return 0


# ---- Game units ----

def _dynamic_imm(insn):
    """The lines of an immediate ALU instruction whose immediate is the low
    half of iw."""
    a, s16 = emit.reg(insn.rs), "(uint32_t)(int32_t)(int16_t)iw"
    op = insn.op
    expr = {"addi": f"{a} + {s16}", "addiu": f"{a} + {s16}",
            "slti": f"(uint32_t)((int32_t){a} < (int32_t)(int16_t)iw)",
            "sltiu": f"(uint32_t)({a} < {s16})",
            "andi": f"{a} & (iw & 0xFFFFu)", "ori": f"{a} | (iw & 0xFFFFu)", "xori": f"{a} ^ (iw & 0xFFFFu)",
            "lui": "iw << 16"}[op]
    return [f"{emit.gpr(insn.rt)} = {expr};"] if insn.rt else []


def _dynamic_access(insn, locals_):
    """A load or store whose offset is the low half of iw."""
    address = f"{emit.reg(insn.rs)} + (uint32_t)(int32_t)(int16_t)iw" if insn.rs else "(uint32_t)(int32_t)(int16_t)iw"
    if not locals_:
        return None
    if insn.cls == mips.LOAD:
        return emit._local_load(insn, address)
    return emit._local_store(insn, emit.hx(insn.addr), address)


def unit_lines(sites, insn, lines, locals_):
    """The lines of insn in a game unit, given its plain lines."""
    pc, word = emit.hx(insn.addr), emit.hx(insn.word)
    if sites.immediate(insn):
        dynamic = _dynamic_imm(insn) if insn.op in _IMM_ALU else _dynamic_access(insn, locals_)
        if dynamic is not None:
            lines = ["{", f"    const uint32_t iw = psx_site_immediate({pc}, {word});"] + \
                ["    " + t for t in dynamic] + ["}"]
    if sites.ws_alu(insn):
        dest = insn.writes() or 0
        claimed = f"psx_ws_site_alu(cpu, {pc}, {word}, &site_v)"
        if dest:
            body = ["{", "    uint32_t site_v;", f"    if ({claimed})", f"        {emit.gpr(dest)} = site_v;",
                    "    else {"] + ["        " + t for t in lines] + ["    }", "}"]
        else:
            body = ["{", "    uint32_t site_v;", f"    (void){claimed};", "}"]
        lines = (["@SPILL"] if locals_ else []) + body
    if insn.op == "sh" and locals_ and sites._at(insn) in sites.ws:
        value = f"const uint32_t v = {emit.reg(insn.rt)};" if insn.rt else "const uint32_t v = 0u;"
        lines = [t.replace(value, f"const uint32_t v = psx_ws_site_store_half({pc}, {emit.reg(insn.rt)});")
                 for t in lines]
        if not any("psx_ws_site_store_half" in t for t in lines):
            raise AssertionError(f"0x{insn.addr:08X}: no stored value to widen")
    rt = result_reg(insn)
    if rt and sites.result_site(insn):
        lines = lines + [f"{emit.gpr(rt)} = psx_ws_site_result({pc}, {word}, {emit.gpr(rt)});"]
    before = [f"{emit.gpr(r)} = psx_site_clamp({pc}, {word}, {r}u, {emit.gpr(r)});" for r in sites.clamp_regs(insn)]
    return before + lines


def unit_condition(sites, insn):
    """A branch's decision at a widescreen site, else None."""
    if not sites.ws_branch(insn):
        return None
    return f"psx_ws_site_branch({emit.hx(insn.addr)}, {emit.hx(insn.word)}, {emit.reg(insn.rs)}, {emit.reg(insn.rt)})"


# ---- Shards ----
# A shard reaches the widescreen layer through its callback table: the
# margin (ws_x_margin) and the rewriters placed there; what the interpreter
# computes from the margin alone is computed inline. Sites whose hooks have
# no slot (background streaming, the stage set-up, the local viewport width,
# SXY folds and automatic culls, which check the code around, and
# draw-distance clamps, which follow a mod switch) are left to the runtime,
# which runs them as the interpreter does.

_M = "const int64_t m = cb->ws_x_margin();"


def _s16(expr):
    return f"(int64_t)(int16_t)(uint16_t)({expr})"


def shard_leaves(sites, insn):
    """Whether the shard leaves insn to the runtime for a site."""
    a = physical(insn.addr)
    if a in sites.bg2d or a in sites.sxy or a in sites.auto or sites.clamp_regs(insn):
        return True
    if a in sites.viewport_width and insn.op == "lw":
        return True
    return a == sites.init_func or (sites.immediate(insn) and insn.op not in _IMM_ALU)


def shard_condition(sites, insn):
    """The lines that set `taken`, a branch's decision at a widescreen
    site, else None."""
    a, key = physical(insn.addr), (physical(insn.addr), insn.word)
    if not sites.ws_branch(insn):
        return None
    s, t = emit.reg(insn.rs), emit.reg(insn.rt)
    v = f"(int64_t)(int32_t){s}"
    op = insn.op
    if op == "bltz" and a in sites.lists["bltz_sites"]:
        taken = f"{v} < -m"
    elif op == "bltz" and a in sites.lists["screen_x_sites"]:
        taken = f"{v} < -((m > 0 ? m : 0) * 65536)"
    elif op in ("bltz", "bltzal"):
        taken = f"{v} < 0"
    elif op in ("bgez", "bgezal"):
        bgez = op == "bgez" and a in sites.lists["bgez_sites"]
        taken = f"{v} >= -(m > 0 ? m : 0)" if bgez else f"{v} >= 0"
    else:
        taken = {"beq": f"{s} == {t}", "bne": f"{s} != {t}", "blez": f"{v} <= 0", "bgtz": f"{v} > 0"}[op]
    if a in sites.lists["branch_keep_sites"]:
        taken = f"({taken}) && !(m > 0)"
    if key in sites.masked and op in ("bne", "bltz", "bgez", "bltzal", "bgezal"):
        taken = f"(m > 0 ? (({s} & {emit.hx(sites.masked[key])}) != 0) : ({taken}))"
    if op not in ("beq", "bne"):
        taken = f"cb->ws_nclip_branch({emit.hx(insn.addr)}, {emit.hx(insn.word)}, (int32_t){s}, {taken})"
    return ["int taken;", "{", f"    {_M}", f"    taken = {taken};", "}"]


def _compare_site(sites, insn, a, key, plain):
    """The result of an SLT, SLTU, SLTI or SLTIU at a site, or None."""
    op = insn.op
    s = emit.reg(insn.rs)
    t = emit.reg(insn.rt) if op in ("slt", "sltu") else emit.hx(insn.simm)
    signed = op in ("slt", "slti")
    if op == "sltu" and key in sites.packed_x:
        return (f"(m <= 0 || {t} == 0 || {t} > 0x0400FFFFu || ({s} & 0xFFFFu) || ({t} & 0xFFFFu)) ? {plain} : "
                f"(((int64_t)((int32_t){s} >> 16) + m >= 0) && "
                f"((int64_t)((int32_t){s} >> 16) + m < (int64_t)({t} >> 16) + 2 * m))")
    if key in sites.scale and op in ("slt", "sltu"):
        operand, half = sites.scale[key]
        scaled = lambda e: f"(uint32_t)cb->ws_cull_scale((int32_t){e}, {half})"  # noqa: E731
        x, y = (s, scaled(t)) if operand == 1 else (scaled(s), t)
        return f"(int32_t)({x}) < (int32_t)({y})" if signed else f"({x}) < ({y})"
    if key in sites.cone and op in ("slt", "slti"):
        obj, x, z, y = sites.cone[key]
        r = emit.reg
        return (f"cb->ws_aspect_cone_result({emit.hx(insn.addr)}, {plain}, {r(obj)}, (int16_t){r(x)}, "
                f"(int16_t){r(z)}, (int16_t){r(y)})")
    if key in sites.keep:
        return f"cb->ws_cull_keep_result({plain}, {sites.keep[key]})"
    lists = sites.lists
    if op == "sltu":
        if a not in lists["screen_x_sites"]:
            return None
        return f"m <= 0 ? {plain} : ({_s16(s)} >= -4 * m && {_s16(s)} < (int64_t)(int32_t){t})"
    if a in lists["depth_sites"] and op in ("slti", "sltiu"):
        bound = f"cb->ws_depth_bound({insn.simm})"
        return f"(int32_t){s} < {bound}" if op == "slti" else f"{s} < (uint32_t){bound}"
    if op == "slti":
        v = f"(int64_t)(int32_t){s}"
        if insn.imm == 0 and a in lists["screen_x_sites"]:
            return f"{v} < -((m > 0 ? m : 0) * 65536)"
        if a in lists["slti_lower_sites"]:
            return f"(int32_t){s} < (int32_t)(uint32_t)({insn.simm} - m)"
        if a in lists["slti_sites"]:
            return f"(int32_t){s} < (int32_t)(uint32_t)({insn.simm} + m)"
        return None
    if op == "sltiu":
        um = "(uint32_t)m"
        if a in lists["vxrange_sites"]:
            return f"(({s} + {um}) & 0xFFFFu) < {emit.hx(insn.simm)} + 2u * {um}"
        if a in lists["range_sites"]:
            return f"{s} < {emit.hx(insn.simm)} + 2u * (uint32_t)am"
        if a in lists["screen_x_sites"]:
            return f"(uint32_t)(int32_t)(int16_t){s} + {um} < {emit.hx(insn.simm)} + 2u * {um}"
    return None


def _alu_site_value(sites, insn, plain):
    """The C of an ALU instruction's result at a widescreen site, else None."""
    a, key = physical(insn.addr), (physical(insn.addr), insn.word)
    op, s = insn.op, emit.reg(insn.rs)
    lists = sites.lists
    if op in ("sub", "subu"):
        if insn.rs == 0 and a in lists["negsub_sites"]:
            return f"0u - {emit.reg(insn.rt)} - (uint32_t)m"
        return None
    if op in ("slt", "sltu", "slti", "sltiu"):
        value = _compare_site(sites, insn, a, key, plain)
        return None if value is None else f"(uint32_t)({value})"
    if op in ("addi", "addiu"):
        if key in sites.angle:
            return f"(uint32_t)cb->ws_angle_widen({insn.simm})"
        if op == "addiu" and insn.rs == 0 and insn.rt and key in sites.signed_x:
            return f"(uint32_t)cb->ws_screen_x_bound({insn.simm})"
        total = f"{s} + {emit.hx(insn.simm)}"
        if a in lists["bias_lower_sites"]:
            return f"{total} - (uint32_t)am"
        if a in lists["bias_sites"]:
            return f"{total} + (uint32_t)am"
        return None
    if op == "ori":
        if insn.rs == 0 and insn.rt and key in sites.signed_x:
            return f"(uint32_t)cb->ws_screen_x_bound({insn.imm})"
        return None
    if op == "lui":
        if key in sites.signed_x:
            return f"(uint32_t)cb->ws_player_x_bound((int32_t){emit.hx(insn.imm << 16)})"
        if a in lists["screen_x_sites"]:
            i = insn.simm
            if i == 0:
                return "0u"
            return f"(m <= 0 ? {emit.hx(i << 16)} : (uint32_t)((uint64_t)({i} {'+' if i > 0 else '-'} m) << 16))"
    return None


def _plain_compare(insn):
    s = emit.reg(insn.rs)
    t = emit.reg(insn.rt) if insn.op in ("slt", "sltu") else emit.hx(insn.simm)
    if insn.op in ("slt", "slti"):
        return f"((int32_t){s} < (int32_t){t})"
    return f"({s} < {t})"


def _load_site_value(sites, insn):
    a = physical(insn.addr)
    v = emit.gpr(insn.rt)
    if insn.op == "lw" and a in sites.lists["plane_nx_sites"]:
        return f"(uint32_t)cb->ws_plane_nx((int32_t){v})"
    if insn.op == "lw" and a in sites.lists["xclip_load_sites"]:
        return f"(uint32_t)cb->ws_xclip_bound((int32_t){v})"
    if a in sites.lists["clip_edge_x_load_sites"]:
        w = sites.clip_edge_width
        return (f"(m <= 0 ? {v} : {v} == 0u ? (uint32_t)-m : {v} == {emit.hx(w)} ? "
                f"(uint32_t)({w} + m) : {v})")
    return None


def _margins(sites, text):
    lines = [_M] if "m" in _words(text) or "am" in _words(text) else []
    if "am" in _words(text):
        lines.append(f"const int64_t am = m > 0 ? m + {sites.activation_guard} : 0;")
    return lines + ["(void)m;"] if lines else []


def _words(text):
    return set(re.findall(r"\b\w+\b", text))


def shard_lines(sites, insn, lines):
    """The lines of insn in a shard at a site, given its plain lines."""
    if sites.immediate(insn) and insn.op in _IMM_ALU:
        group, values = sites.immediates[physical(insn.addr)][insn.word]
        table = ", ".join(emit.hx(v) for v in values)
        lines = ["{", f"    static const uint16_t values[{len(values)}] = {{{table}}};",
                 f"    const uint32_t n = cb->mod_immediate_select({group}u);",
                 f"    const uint32_t iw = n >= 1u && n <= {len(values)}u ? ({emit.hx(insn.word & 0xFFFF0000)} | "
                 f"values[n - 1u]) : {emit.hx(insn.word)};"] + ["    " + t for t in _dynamic_imm(insn)] + ["}"]
    if physical(insn.addr) not in sites.ws:
        return lines
    dest = insn.writes() or 0
    if insn.op in _WS_ALU:
        value = _alu_site_value(sites, insn, _plain_compare(insn) if insn.op in _COMPARES else "0")
        if value is not None:
            body = [f"{emit.gpr(dest)} = {value};"] if dest else [f"(void)({value});"]
            return ["{"] + ["    " + t for t in _margins(sites, value) + body] + ["}"]
    if insn.op in _WS_LOAD and insn.rt:
        value = _load_site_value(sites, insn)
        if value is not None:
            return lines + ["{"] + ["    " + t for t in _margins(sites, value) +
                                    [f"{emit.gpr(insn.rt)} = {value};"]] + ["}"]
    if insn.op == "sh" and physical(insn.addr) in sites.backdrop_x:
        plain = f"const uint32_t v = {emit.reg(insn.rt)};"
        widened = (f"const uint32_t v = (uint32_t)((int32_t (*)(int32_t))cb->ws_backdrop_x)"
                   f"((int32_t){emit.reg(insn.rt)});")
        return [t.replace(plain, widened) for t in lines]
    return lines


def shard_entry_lines(sites, address):
    """What runs at the entry of a shard function at address."""
    if physical(address) not in sites.entries:
        return []
    return ["@SPILL", "((void (*)(CPUState *))cb->ws_sprite_tag)(cpu);"]
