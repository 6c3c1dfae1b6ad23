"""The code-generation configuration hash, from game.toml.

The runtime keys its caches of compiled overlays with a 32-bit hash of the
configuration that steers code generation (patch and acceleration sites,
mod hook sites, widescreen cull sites); the compile script names its shard
folder with the same value, so this twin of the runtime's hash
(runtime/config/codegen_hash.cpp) must agree with it bit for bit.

It is 32-bit FNV-1a over a byte stream made from the covered values in a
fixed order of segments: lists as sorted copies (repeats removed), site
tables sorted by their keys, so the order of the file does not matter.
The file is taken as the runtime's reader has accepted it; values of a
type that reader refuses raise GenerateError here too.
"""

from .config import parse_hex, read_document
from .errors import GenerateError

SEED = 0x8FA669A6
FNV_PRIME = 0x01000193
WORD = 0xFFFFFFFF


def physical(address):
    """The address with its segment bits cleared."""
    return address & 0x1FFFFFFF


class ConfigHash:
    """The running state; every byte is mixed in as it is made."""

    def __init__(self):
        self.state = SEED

    def byte(self, b):
        self.state = ((self.state ^ b) * FNV_PRIME) & WORD

    def word(self, w):
        w &= WORD
        for shift in (0, 8, 16, 24):
            self.byte((w >> shift) & 0xFF)

    def label(self, text):
        for b in text.encode():
            self.byte(b)
        self.byte(0)

    def words(self, name, values):
        distinct = sorted(set(values))
        self.label(name)
        self.word(len(distinct))
        for w in distinct:
            self.word(w)

    def words_if_any(self, name, values):
        if values:
            self.words(name, values)

    def sites(self, name, table, key, fields):
        ordered = sorted(table, key=key)  # stable, as the runtime's sort
        self.label(name)
        self.word(len(ordered))
        for site in ordered:
            for w in fields(site):
                self.word(w)


# ---- Reading the covered values as the runtime's reader does ----

def _is_int(value):
    return type(value) is int  # a TOML boolean is no integer


def _table(table, key):
    value = table.get(key) if table is not None else None
    if value is not None and not isinstance(value, dict):
        raise GenerateError(f"game.toml: {key} must be a table")
    return value


def _tables(table, key):
    entries = table.get(key, []) if table is not None else []
    if not isinstance(entries, list) or not all(isinstance(e, dict) for e in entries):
        raise GenerateError(f"game.toml: {key} must be an array of tables")
    return entries


def _hex(table, key, label, default=0):
    if table is None or key not in table:
        return default
    if not isinstance(table[key], str):
        raise GenerateError(f"game.toml: {label} must be a string")
    return parse_hex(table[key], label)


def _hex_list(table, key, label, default=()):
    if table is None or key not in table:
        return list(default)
    values = table[key]
    if not isinstance(values, list) or not all(isinstance(v, str) for v in values):
        raise GenerateError(f"game.toml: {label} must be an array of strings")
    return [parse_hex(v, label) for v in values]


def _int(table, key, default=0):
    """An integer; absent, or of another type, gives the default (the
    reader refuses the other types where that matters)."""
    value = table.get(key, default) if table is not None else default
    return value if _is_int(value) else default


def _flag(table, key, default=False):
    value = table.get(key, default) if table is not None else default
    return value if isinstance(value, bool) else default


class Covered:
    """The values of game.toml that enter the hash, with the reader's
    defaults."""

    def __init__(self, doc):
        vz = _table(doc, "vidazeiler") or {}
        self.mod_function_entry_funcs = _hex_list(vz, "mod_function_entry_funcs", "vidazeiler.mod_function_entry_funcs")
        self.mod_instruction_sites = _hex_list(vz, "mod_instruction_sites", "vidazeiler.mod_instruction_sites")
        self.patches = [(_hex(p, "address", "vidazeiler.patch.address"),
                         _hex(p, "expected", "vidazeiler.patch.expected"),
                         _hex(p, "replacement", "vidazeiler.patch.replacement"))
                        for p in _tables(vz, "patch")]
        self.load_charge_batch = _flag(vz, "load_charge_batch")
        self.load_charge_batch_funcs = _hex_list(vz, "load_charge_batch_funcs", "vidazeiler.load_charge_batch_funcs")
        if self.load_charge_batch and not self.load_charge_batch_funcs:
            self.load_charge_batch_funcs = _hex_list(vz, "hot_funcs", "vidazeiler.hot_funcs")
        self.local_viewport_width_sites = _hex_list(
            _table(doc, "netplay"), "local_viewport_width_sites", "netplay.local_viewport_width_sites")
        self.mod_immediate_sites = [
            (_hex(s, "address", "mod_immediate.sites.address"),
             _hex(s, "expected", "mod_immediate.sites.expected"),
             _int(s, "group"),
             [v & 0xFFFF for v in s.get("values", []) if _is_int(v)])
            for s in _tables(_table(doc, "mod_immediate"), "sites")]
        self._read_widescreen(_table(doc, "widescreen"))
        self.draw_distance_clamps = [
            (_hex(e, "address", "draw_distance.clamp.address"), _hex(e, "expected", "draw_distance.clamp.expected"),
             _int(e, "reg"), _int(e, "max") & WORD)
            for e in _tables(_table(doc, "draw_distance"), "clamp")]

    def _read_widescreen(self, ws):
        self.sprite_tag_funcs = _hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs")
        self.signed_x_bounds = [(_hex(e, "address", "widescreen.signed_x_bound.address"),
                                 _hex(e, "expected", "widescreen.signed_x_bound.expected"))
                                for e in _tables(ws, "signed_x_bound")]
        cull = _table(ws, "cull")
        self.lists = {key: _hex_list(cull, key, "widescreen.cull." + key) for key in LIST_KEYS}
        self.screen_w_imms = _hex_list(cull, "screen_w_imms", "widescreen.cull.screen_w_imms", (320, 321))
        self.screen_h_imms = _hex_list(cull, "screen_h_imms", "widescreen.cull.screen_h_imms", (224, 241))
        self.clip_edge_width = _int(cull, "clip_edge_width")
        self.auto_screen_x = _flag(cull, "auto_screen_x")
        self.auto_backdrop = _flag(cull, "auto_backdrop")
        self.guard_pixels = _int(cull, "guard_pixels")
        self.activation_guard_pixels = _int(cull, "activation_guard_pixels")
        self._read_cull_sites(cull)
        self._read_cone(_table(cull, "aspect_cone"))
        bg2d = _table(ws, "bg2d")
        self.init_func = _hex(bg2d, "init_func", "widescreen.bg2d.init_func")
        self.bg2d_sites = [_hex(bg2d, key, "widescreen.bg2d." + key) for key in BG2D_SITE_KEYS]
        backdrop = _table(ws, "backdrop")
        self.backdrop_x = _hex_list(backdrop, "x_sites", "widescreen.backdrop.x_sites")
        self.backdrop_unsquash = _hex_list(backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs")

    def _read_cull_sites(self, cull):
        def words(entry, table, *keys):
            return tuple(_hex(entry, k, f"widescreen.cull.{table}.{k}") for k in keys)

        self.packed_x = [words(e, "packed_x", "address", "expected") for e in _tables(cull, "packed_x")]
        self.masked_reject = [words(e, "masked_reject", "address", "expected", "reject_mask")
                              for e in _tables(cull, "masked_reject")]
        self.keep = [words(e, "keep", "address", "expected") + (_int(e, "result"),) for e in _tables(cull, "keep")]
        self.sxy = [(3 if e.get("kind") == "tri" else 4,
                     _hex_list(e, "fold_addresses", "widescreen.cull.sxy.fold_addresses"),
                     _hex_list(e, "fold_expected", "widescreen.cull.sxy.fold_expected"),
                     [v for v in e.get("vertex_regs", []) if _is_int(v)])
                    + words(e, "sxy", "consumer_address", "consumer_expected")
                    for e in _tables(cull, "sxy")]
        self.scale = [words(e, "scale", "address", "expected")
                      + (1 if e.get("operand") == "rt" else 0, _int(e, "half_extent"))
                      for e in _tables(cull, "scale")]
        self.angle = [words(e, "angle", "address", "expected") for e in _tables(cull, "angle")]

    def _read_cone(self, cone):
        label = "widescreen.cull.aspect_cone."
        self.forward_addr = _hex(cone, "forward_addr", label + "forward_addr")
        offsets = cone.get("forward_offsets", [0, 2, 4]) if cone is not None else [0, 2, 4]
        self.forward_offsets = [v for v in offsets if _is_int(v)]
        self.cone_regs = [_int(cone, k) for k in ("object_reg", "x_reg", "z_reg", "y_reg")]
        self.cone_words = ([_int(cone, "object_type_offset")] + self.cone_regs
                           + [_int(cone, "hysteresis_pixels"), _int(cone, "queue_reserve")]
                           + _hex_list(cone, "queue_count_addrs", label + "queue_count_addrs", (0, 0, 0))
                           + [v for v in (cone or {}).get("queue_capacities", [0, 0, 0]) if _is_int(v)]
                           + _hex_list(cone, "queue_type_masks", label + "queue_type_masks", (0, 0, 0)))
        self.cone_sites = [self._cone_site(e) for e in _tables(cone, "sites")]

    def _cone_site(self, e):
        label = "widescreen.cull.aspect_cone.sites."
        address = _hex(e, "address", label + "address")
        expected = _hex(e, "expected", label + "expected")
        # An SLTI's own immediate is its threshold when none is given.
        cosine = _int(e, "cosine_threshold", expected & 0xFFFF)
        regs = [_int(e, k, default) for k, default in
                zip(("object_reg", "x_reg", "z_reg", "y_reg"), self.cone_regs)]
        guard = _flag(e, "queue_guard", True)
        return (address, expected, cosine, *regs, 1 if guard else 0)


# [widescreen.bg2d]'s sites, in the runtime's order of their kinds.
BG2D_SITE_KEYS = ("count_site", "startcol_site", "startx_site", "stream_left_site", "stream_right_site",
                  "bufbase_site", "cap_site")

# The plain cull lists of [widescreen.cull], by key.
LIST_KEYS = (
    "bias_sites", "bias_lower_sites", "range_sites", "a1_sites", "screen_x_sites", "slti_sites",
    "slti_lower_sites", "bltz_sites", "negsub_sites", "vxrange_sites", "depth_sites", "plane_nx_sites",
    "xclip_load_sites", "nclip_keep_sites", "nclip_exact_sites", "branch_keep_sites", "bgez_sites",
    "clip_edge_x_load_sites",
)

# The lists always mixed, in their order, with their labels.
ALWAYS_LISTS = (
    ("cull_range", "range_sites"), ("cull_a1", "a1_sites"), ("cull_screen_x", "screen_x_sites"),
    ("cull_slti", "slti_sites"), ("cull_slti_lower", "slti_lower_sites"), ("cull_bltz", "bltz_sites"),
    ("cull_negsub", "negsub_sites"), ("cull_vxrange", "vxrange_sites"), ("cull_depth", "depth_sites"),
    ("cull_plane_nx", "plane_nx_sites"), ("cull_xclip_load", "xclip_load_sites"),
    ("cull_nclip_keep", "nclip_keep_sites"), ("cull_nclip_exact", "nclip_exact_sites"),
    ("cull_branch_keep", "branch_keep_sites"),
)


def _mix_leading_sites(h, c):
    if c.packed_x:
        h.sites("cull_packed_x", c.packed_x, lambda s: physical(s[0]), lambda s: (physical(s[0]), s[1]))
    if c.masked_reject:
        h.sites("cull_masked_reject", c.masked_reject, lambda s: physical(s[0]),
                lambda s: (physical(s[0]), s[1], s[2]))
    h.words_if_any("mod_instruction_sites", c.mod_instruction_sites)
    if c.mod_immediate_sites:
        h.sites("mod_immediate_sites", c.mod_immediate_sites, lambda s: (physical(s[0]), s[1]),
                lambda s: (physical(s[0]), s[1], s[2], len(s[3]), *s[3]))


def _mix_cull_lists(h, c):
    h.words("cull_bias", c.lists["bias_sites"])
    h.words_if_any("cull_bias_lower", c.lists["bias_lower_sites"])
    for name, key in ALWAYS_LISTS:
        h.words(name, c.lists[key])
    h.words("cull_w_imms", c.screen_w_imms)
    h.words("cull_h_imms", c.screen_h_imms)
    h.words("backdrop_x", c.backdrop_x)
    h.words("backdrop_unsquash", c.backdrop_unsquash)
    h.words_if_any("cull_bgez", c.lists["bgez_sites"])
    if c.lists["clip_edge_x_load_sites"]:
        h.words("cull_clip_edge_x_load", c.lists["clip_edge_x_load_sites"])
        h.word(c.clip_edge_width or (c.screen_w_imms[0] if c.screen_w_imms else 320))
    h.words_if_any("local_viewport_width", c.local_viewport_width_sites)
    h.label("flags")
    for w in (int(c.auto_screen_x), int(c.auto_backdrop), c.init_func, c.guard_pixels, c.activation_guard_pixels):
        h.word(w)


def _sxy_fields(site):
    kind, addresses, words, regs, consumer, consumer_expected = site
    at = lambda values, i: values[i] if i < len(values) else 0  # noqa: E731
    fields = [kind]
    for i in range(kind):
        fields += [at(addresses, i), at(words, i), at(regs, i)]
    return fields + [consumer, consumer_expected]


def _mix_cull_sites(h, c):
    h.sites("signed_x_bounds", c.signed_x_bounds, lambda s: s, lambda s: s)
    h.sites("cull_keep", c.keep, lambda s: s, lambda s: s)
    if c.sxy:
        h.sites("cull_sxy", c.sxy, lambda s: s[1][0] if s[1] else 0, _sxy_fields)
    if c.scale:
        h.sites("cull_scale", c.scale, lambda s: s[0], lambda s: s)
    h.sites("cull_angle", c.angle, lambda s: s, lambda s: s)
    h.sites("aspect_cone", c.cone_sites, lambda s: (s[0], s[1]), lambda s: s)
    h.word(c.forward_addr)
    if c.forward_offsets != [0, 2, 4]:
        for b in (0x53, 0x49, 0x58, 0x41):
            h.byte(b)
        for offset in c.forward_offsets:
            h.word(offset)
    for w in c.cone_words:
        h.word(w)


def _mix_patches_and_batching(h, c):
    h.sites("instruction_patches", c.patches, lambda p: (physical(p[0]), p[1], p[2]),
            lambda p: (physical(p[0]), p[1], p[2]))
    h.label("load_charge_batch")
    h.word(int(c.load_charge_batch))
    funcs = sorted(c.load_charge_batch_funcs)  # repeats stay
    h.word(len(funcs))
    for f in funcs:
        h.word(f)


def _mix_runtime_sites(h, c):
    if any(c.bg2d_sites):
        h.label("bg2d_sites")
        for a in c.bg2d_sites:
            h.word(a)
    if c.draw_distance_clamps:
        h.sites("draw_distance_clamps", c.draw_distance_clamps, lambda s: (physical(s[0]), s[1]),
                lambda s: (physical(s[0]), s[1], s[2], s[3]))


def config_hash(doc):
    """The hash of a parsed game.toml (a dict as tomllib gives it)."""
    c = Covered(doc)
    h = ConfigHash()
    h.words("sprite_tag_funcs", c.sprite_tag_funcs)
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs)
    _mix_leading_sites(h, c)
    _mix_cull_lists(h, c)
    _mix_cull_sites(h, c)
    _mix_patches_and_batching(h, c)
    _mix_runtime_sites(h, c)
    return h.state


def config_hash_file(path):
    """The hash of the game.toml at path."""
    return config_hash(read_document(path))
