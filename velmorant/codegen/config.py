"""The parts of game.toml the generator reads.

[game]: name, exe (or rom), load_address, entry_pc, text_size.
[vidazeiler]: seeds, out_dir, out_stem, strict, discovery, [[vidazeiler.patch]].
Addresses and words are hexadecimal strings, read by the same rule as the
runtime's configuration reader.
"""

import os
import re
import tomllib

from .errors import GenerateError


class GameConfig:
    def __init__(self):
        self.path = None
        self.name = None
        self.exe_text = None      # [game] exe as written
        self.exe = None           # resolved path
        self.load_address = None
        self.entry_pc = None
        self.text_size = None
        self.seeds = None         # resolved path
        self.out_dir = None
        self.out_stem = None
        self.strict = True
        self.discovery = "whole-image"
        self.patches = []         # (id, address, expected, replacement)


def parse_hex(text, label):
    """Hexadecimal text: optional blanks, sign and 0x prefix, then digits up
    to the first character that is not one; a minus negates modulo 2^32."""
    m = re.match(r"\s*([+-]?)(0[xX])?([0-9a-fA-F]*)", text)
    digits = m.group(3)
    if not digits:
        raise GenerateError(f"config field '{label}': expected hex string, got '{text}' (no digits)")
    value = int(digits, 16)
    if value > 0xFFFFFFFF:
        raise GenerateError(f"config field '{label}': expected hex string, got '{text}' (out of range)")
    if m.group(1) == "-":
        value = (-value) & 0xFFFFFFFF
    return value


def derive_out_stem(file_name):
    if len(file_name) >= 4 and file_name[-4:].lower() in (".bin", ".exe"):
        return file_name[:-4]
    return file_name


def resolve(root, text):
    return text if os.path.isabs(text) else os.path.normpath(os.path.join(root, text))


def _hex_key(table, key, label):
    if key not in table:
        return None
    value = table[key]
    if not isinstance(value, str):
        raise GenerateError(f"config field '{label}': expected hex string, got {_shown(value)}")
    return parse_hex(value, label)


def _shown(value):
    """A short form of a configuration value for a message (a whole number
    too long to print in decimal is named by its type)."""
    try:
        text = repr(value)
    except ValueError:
        text = type(value).__name__
    return text if len(text) <= 40 else text[:37] + "..."


def read_document(path):
    """The parsed game.toml, or a GenerateError that names the file."""
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except FileNotFoundError:
        raise GenerateError(f"game config not found: {path}") from None
    except OSError as err:
        raise GenerateError(f"cannot read {path}: {err.strerror}") from None
    except tomllib.TOMLDecodeError as err:
        raise GenerateError(f"TOML syntax error in {path}: {err}") from None
    except UnicodeDecodeError:
        raise GenerateError(f"{path} is not UTF-8 text") from None
    except ValueError as err:  # a number with more digits than Python converts
        raise GenerateError(f"{path}: unusable value: {err}") from None


def _missing(doc):
    """Every required table and field the document lacks, in file order."""
    out = []
    game = doc.get("game", doc.get("program"))
    if not isinstance(game, dict):
        out.append("the [game] (or [program]) block")
        game = {}
    if not isinstance(game.get("name"), str):
        out.append("[game] 'name'")
    if not isinstance(game.get("exe", game.get("rom")), str):
        out.append("[game] 'exe' (or 'rom')")
    vz = doc.get("vidazeiler")
    if not isinstance(vz, dict):
        out.append("the [vidazeiler] block with its 'seeds' field")
    elif not isinstance(vz.get("seeds"), str):
        out.append("[vidazeiler] 'seeds'")
    return out


def load(path, project_root):
    doc = read_document(path)
    missing = _missing(doc)
    if len(missing) == 1:
        raise GenerateError(f"{path}: missing {missing[0]}")
    if missing:
        raise GenerateError(f"{path}: missing {', '.join(missing[:-1])} and {missing[-1]}")
    cfg = GameConfig()
    cfg.path = path
    game = doc.get("game", doc.get("program"))
    cfg.name = game["name"]
    exe = game.get("exe", game.get("rom"))
    cfg.exe_text = exe
    cfg.exe = resolve(project_root, exe)
    cfg.load_address = _hex_key(game, "load_address", "game.load_address")
    cfg.entry_pc = _hex_key(game, "entry_pc", "game.entry_pc")
    cfg.text_size = _hex_key(game, "text_size", "game.text_size")

    vz = doc["vidazeiler"]
    cfg.seeds = resolve(project_root, vz["seeds"])
    out_dir = vz.get("out_dir", "generated")
    if not isinstance(out_dir, str):
        raise GenerateError(f"{path}: [vidazeiler].out_dir must be a string")
    cfg.out_dir = resolve(project_root, out_dir)
    strict = vz.get("strict", True)
    if not isinstance(strict, bool):
        raise GenerateError(f"{path}: [vidazeiler].strict must be a boolean")
    cfg.strict = strict
    discovery = vz.get("discovery", "whole-image")
    if discovery not in ("whole-image", "reachable"):
        raise GenerateError(f"{path}: [vidazeiler].discovery must be 'whole-image' or 'reachable'")
    cfg.discovery = discovery
    out_stem = vz.get("out_stem")
    cfg.out_stem = out_stem if isinstance(out_stem, str) else \
        derive_out_stem(re.split(r"[\\/]", exe)[-1])

    ids, physical = set(), set()
    patches = vz.get("patch", [])
    if not isinstance(patches, list):
        raise GenerateError(f"{path}: [[vidazeiler.patch]] must be an array of tables")
    for entry in patches:
        if not isinstance(entry, dict) or not isinstance(entry.get("id"), str):
            raise GenerateError(f"{path}: every [[vidazeiler.patch]] needs an 'id' string")
        for key in ("address", "expected", "replacement"):
            if not isinstance(entry.get(key), str):
                raise GenerateError(f"{path}: vidazeiler patch '{entry['id']}' needs '{key}'")
        pid = entry["id"]
        address = parse_hex(entry["address"], "vidazeiler.patch.address")
        expected = parse_hex(entry["expected"], "vidazeiler.patch.expected")
        replacement = parse_hex(entry["replacement"], "vidazeiler.patch.replacement")
        if not pid:
            raise GenerateError("vidazeiler.patch.id must not be empty")
        if address & 3:
            raise GenerateError(
                f"{path}: vidazeiler patch '{pid}' address 0x{address:08X} is not instruction-aligned")
        if pid in ids:
            raise GenerateError(f"{path}: duplicate [[vidazeiler.patch]] id '{pid}'")
        phys = address & 0x1FFFFFFF
        if phys in physical:
            raise GenerateError(
                f"{path}: duplicate [[vidazeiler.patch]] physical address 0x{phys:08X} "
                "(KUSEG/KSEG aliases are one site)")
        ids.add(pid)
        physical.add(phys)
        cfg.patches.append((pid, address, expected, replacement))
    return cfg


def content_lines(path, what):
    """(line number, text) of each line of a UTF-8 text file that holds more
    than a '#' comment, the comment and the outer blanks taken off; `what`
    names the file in the errors."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        raise GenerateError(f"{what} not found: {path}") from None
    except OSError as err:
        raise GenerateError(f"cannot read {what} {path}: {err.strerror}") from None
    except UnicodeDecodeError:
        raise GenerateError(f"{what} {path} is not UTF-8 text") from None
    for number, line in enumerate(lines, 1):
        text = line.split("#", 1)[0].strip()
        if text:
            yield number, text


def read_seeds(path):
    """Guest addresses from a seed list: one hexadecimal address per line;
    '#' starts a comment."""
    return [parse_hex(text, f"seed list line {number}")
            for number, text in content_lines(path, "seed list")]
