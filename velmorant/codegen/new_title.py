"""A title's game.toml made from its disc, for a project that has none.

The disc says what a title needs: SYSTEM.CNF names the boot program, whose
PS-X EXE header gives the program's layout and marks its region; the boot
program's name is the title's serial, and the ISO 9660 volume's name its
name. What the disc does not say is left out and named, so the player knows
what to fill in. The file is written once, whole: never over one that
exists, and not at all when the disc's boot program cannot be read.
"""

import os

from . import disc
from .errors import GenerateError
from .psexe import ExeImage
from .staging import remove, stage

SEEDS_NAME = "seeds.txt"
SEEDS_TEXT = ("# Further entry points of the title's code, one hexadecimal address a line\n"
              "# (the generator finds most by itself).\n")

# Serial prefixes (the boot program's name) by region.
_SERIAL_REGIONS = {
    "NTSC-U": ("SLUS", "SCUS", "PAPX"),
    "PAL": ("SLES", "SCES", "SCED"),
    "NTSC-J": ("SLPS", "SCPS", "SLPM", "SIPS", "SCPM"),
}
# The region marker of the EXE header (offset 0x4C).
_MARKER_REGIONS = {"North America": "NTSC-U", "Europe": "PAL", "Japan": "NTSC-J"}


def _region(data, serial):
    marker = data[0x4C:0x4C + 60].split(b"\0")[0].decode("latin-1")
    for area, region in _MARKER_REGIONS.items():
        if area in marker:
            return region
    prefix = serial[:4].upper()
    for region, prefixes in _SERIAL_REGIONS.items():
        if prefix in prefixes:
            return region
    return None


def _toml_string(text):
    """A TOML basic string of text."""
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\u{ord(ch):04X}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def _word(data, offset):
    return int.from_bytes(data[offset:offset + 4], "little")


def describe(disc_path):
    """What the disc says of its title: (fields, missing), fields in the
    order game.toml lists them and missing the fields it could not fill."""
    boot_name, data = disc.read_boot_exe(disc_path)
    volume = disc.read_volume_name(disc_path)
    image = ExeImage(data, boot_name)
    serial = boot_name
    missing = []
    name = volume
    if not name:
        name = serial
        missing.append("name (the disc's volume has no name: the boot program's is used)")
    region = _region(data, serial)
    fields = [("name", name), ("id", serial)]
    if region:
        fields.append(("region", region))
    else:
        missing.append("region (neither the program's header nor its name says)")
    fields += [
        ("players", 1),
        ("exe", boot_name),
        ("load_address", f"0x{image.load:08X}"),
        ("entry_pc", f"0x{_word(data, 0x10):08X}"),
        ("text_size", f"0x{image.text_size:08X}"),
        # As the runtime takes it from the header: the word at 0x38, else
        # the top of RAM.
        ("stack_base", f"0x{image.stack_header or 0x801FFFF0:08X}"),
        ("discs", [os.path.abspath(disc_path)]),
    ]
    return fields, missing


def render(fields):
    lines = ["# Made from the title's disc by velmorant/velmorant_cli.py: edit freely;",
             "# nothing writes over it.", "", "[game]"]
    name = None
    for key, value in fields:
        if key == "name":
            name = value
        if isinstance(value, list):
            text = "[" + ", ".join(_toml_string(v) for v in value) + "]"
        elif isinstance(value, int):
            text = str(value)
        else:
            text = _toml_string(value)
        lines.append(f"{key} = {text}")
    lines += ["", "[vidazeiler]", f"seeds = {_toml_string(SEEDS_NAME)}", "", "[runtime]",
              f"window_title = {_toml_string(name)}", ""]
    return "\n".join(lines)


def _write_new(path, text):
    """Writes text to path whole, unless path exists; False when it did."""
    tmp = stage(os.path.dirname(path) or ".", [text])
    try:
        os.link(tmp, path)  # fails when the file exists: nothing is replaced
    except FileExistsError:
        return False
    finally:
        remove(tmp)
    return True


def write_config(config_path, disc_path, report):
    """Writes config_path (and the seed list beside it) from the disc, if
    config_path does not exist yet."""
    fields, missing = describe(disc_path)
    folder = os.path.dirname(os.path.abspath(config_path))
    try:
        if not _write_new(config_path, render(fields)):
            return
        _write_new(os.path.join(folder, SEEDS_NAME), SEEDS_TEXT)
    except OSError as err:
        raise GenerateError(f"cannot write {config_path}: {err.strerror or err}") from None
    shown = dict(fields)
    report.result(f"wrote {config_path} from the disc ({shown['name']}, {shown['id']}); edit it to change "
                  "the title's name, region or window title",
                  config=config_path, missing=missing)
    for what in missing:
        report.log(f"{os.path.basename(config_path)}: not found on the disc: {what}")
