"""The boot executable of a PlayStation disc image.

Reads the ISO 9660 file system of a plain image with 2,048-byte sectors (.iso)
or of a raw image with 2,352-byte sectors (.bin, or the data track a .cue
sheet names), finds SYSTEM.CNF, follows its BOOT line and returns the name and
bytes of the PS-X EXE it names. A disc without SYSTEM.CNF boots PSX.EXE, as
the console does. Every failure is a DiscRefused: the host reports it as a
disc that failed verification.
"""

import os
import posixpath
import re
import struct

from .errors import DiscRefused

SECTOR = 2048
RAW_SECTOR = 2352
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
PVD_SECTOR = 16
MAX_DIR_BYTES = 1 << 20
MAX_FILE_BYTES = 8 << 20


# The largest sector position a cue sheet may give (the runtime's cue reader
# refuses larger ones too): 2^31 - 1 frames.
MAX_CUE_FRAMES = 0x7FFFFFFF


class _Track:
    """Reads 2,048-byte user data sectors from an image file."""

    def __init__(self, path, raw, start_sector=0):
        self.path = path
        self.raw = raw
        self.start = start_sector
        try:
            self.file = open(path, "rb")
        except (OSError, ValueError) as err:
            raise DiscRefused(f"cannot open disc image {path}: "
                              f"{getattr(err, 'strerror', None) or err}") from None

    def close(self):
        self.file.close()

    def sector(self, lba):
        size = RAW_SECTOR if self.raw else SECTOR
        try:
            self.file.seek((self.start + lba) * size)
            data = self.file.read(size)
        except (OSError, OverflowError, ValueError):
            data = b""
        if len(data) != size:
            raise DiscRefused(f"{self.path}: sector {lba} lies past the end of the image")
        if not self.raw:
            return data
        if data[:12] != SYNC:
            raise DiscRefused(f"{self.path}: sector {lba} has no sync pattern")
        mode = data[15]
        if mode == 1:
            return data[16:16 + SECTOR]
        if mode == 2:
            return data[24:24 + SECTOR]
        raise DiscRefused(f"{self.path}: sector {lba} is not a data sector (mode {mode})")

    def read(self, lba, length):
        out = bytearray()
        while len(out) < length:
            out += self.sector(lba)
            lba += 1
        return bytes(out[:length])


def _ascii_upper(name):
    return os.fsencode(name).upper()


def cue_file_path(cue_dir, name):
    """The file a cue sheet's FILE name refers to, by the rule the runtime's
    cue reader follows: relative to the sheet's folder, backslashes read as
    slashes, matched without regard to ASCII case when the exact name does
    not exist. A name that is absolute (host or drive-letter form), that
    climbs out of the folder, or that holds a NUL byte is not followed:
    None."""
    text = name.replace("\\", "/")
    if not text or "\0" in text or text.startswith("/") or re.match(r"[A-Za-z]:", text):
        return None
    normal = posixpath.normpath(text)
    if normal == ".." or normal.startswith("../"):
        return None
    candidate = os.path.join(cue_dir, text)
    if os.path.exists(candidate):
        return candidate
    parent = os.path.dirname(candidate)
    wanted = _ascii_upper(os.path.basename(candidate))
    try:
        names = sorted(os.listdir(parent))
    except OSError:
        return candidate
    for other in names:
        if _ascii_upper(other) == wanted:
            return os.path.join(parent, other)
    return candidate


def _file_name(words):
    """The name of a FILE line: the quoted text, or the first word."""
    rest = words[4:]
    if '"' in rest:
        open_at = rest.index('"')
        close_at = rest.find('"', open_at + 1)
        return rest[open_at + 1:close_at] if close_at > open_at + 1 else None
    parts = rest.split()
    return parts[0] if parts else None


def _index_frames(parts):
    """The sector position of an INDEX line's mm, ss and ff digits, or None
    past MAX_CUE_FRAMES. Digit runs longer than any such position are
    refused before they are turned into numbers."""
    digits = [p.lstrip("0") or "0" for p in parts]
    if any(len(d) > len(str(MAX_CUE_FRAMES)) for d in digits):
        return None
    mm, ss, ff = (int(d) for d in digits)
    frames = (mm * 60 + ss) * 75 + ff
    return frames if frames <= MAX_CUE_FRAMES else None


def _parse_cue(path):
    """The data file and sector layout of the first data track of a cue sheet."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "surrogateescape")
    except OSError as err:
        raise DiscRefused(f"cannot read cue sheet {path}: {err.strerror}") from None
    current_file = None
    in_data_track = False
    raw = True
    for line in text.splitlines():
        words = line.strip()
        if re.match(r"FILE\s", words, re.IGNORECASE):
            name = _file_name(words)
            if name is None:
                continue
            current_file = cue_file_path(os.path.dirname(path), name)
            if current_file is None:
                raise DiscRefused(
                    f"{path}: the FILE name {name!r} is absolute, leaves the cue sheet's folder "
                    "or holds a NUL byte; such names are not followed")
            continue
        m = re.match(r"TRACK\s+\d+\s+(\S+)", words, re.IGNORECASE)
        if m:
            mode = m.group(1).upper()
            if mode in ("MODE1/2352", "MODE2/2352"):
                in_data_track = True
                raw = True
            elif mode == "MODE1/2048":
                in_data_track = True
                raw = False
            else:
                in_data_track = False
            continue
        m = re.match(r"INDEX\s+0*1\s+(\d+):(\d+):(\d+)", words, re.IGNORECASE)
        if m and in_data_track:
            if current_file is None:
                raise DiscRefused(f"{path}: TRACK before any FILE line")
            frames = _index_frames(m.groups())
            if frames is None:
                shown = ":".join(m.groups())
                shown = shown if len(shown) <= 40 else shown[:37] + "..."
                raise DiscRefused(f"{path}: INDEX 01 {shown} lies beyond any disc")
            return current_file, raw, frames
    raise DiscRefused(f"{path}: the cue sheet names no data track")


def _open_image(path):
    if not os.path.isfile(path):
        raise DiscRefused(f"disc image not found: {path}")
    if path.lower().endswith(".cue"):
        data_file, raw, start = _parse_cue(path)
        return _Track(data_file, raw, start)
    try:
        with open(path, "rb") as f:
            head = f.read(16)
    except OSError as err:
        raise DiscRefused(f"cannot read disc image {path}: {err.strerror}") from None
    return _Track(path, head[:12] == SYNC)


def _records(data):
    """(name, lba, size, is_dir) of every record of a directory extent."""
    pos = 0
    while pos < len(data):
        length = data[pos]
        if length == 0:
            pos = (pos // SECTOR + 1) * SECTOR
            continue
        if length < 34 or pos + length > len(data):
            raise DiscRefused("a directory record of the ISO 9660 file system is damaged")
        lba, size = struct.unpack_from("<I", data, pos + 2)[0], struct.unpack_from("<I", data, pos + 10)[0]
        flags = data[pos + 25]
        name_len = data[pos + 32]
        raw_name = data[pos + 33:pos + 33 + name_len]
        pos += length
        if raw_name in (b"\x00", b"\x01"):
            continue
        name = raw_name.decode("latin-1").split(";")[0].rstrip(".").upper()
        yield name, lba, size, bool(flags & 2)


def _find(track, root, path_parts):
    lba, size, is_dir = root
    for i, part in enumerate(path_parts):
        if not is_dir:
            return None
        if size > MAX_DIR_BYTES:
            raise DiscRefused("a directory of the ISO 9660 file system is implausibly large")
        entries = {name: (l, s, d) for name, l, s, d in _records(track.read(lba, size))}
        hit = entries.get(part.upper().split(";")[0].rstrip("."))
        if hit is None:
            return None
        lba, size, is_dir = hit
    return None if is_dir else (lba, size)


def boot_path_from_system_cnf(text):
    """The path components of the BOOT line of SYSTEM.CNF, or None."""
    for line in text.splitlines():
        m = re.match(r"\s*BOOT\s*=\s*(\S+)", line, re.IGNORECASE)
        if not m:
            continue
        value = m.group(1)
        if value.lower().startswith("cdrom:"):
            value = value[6:]
        parts = [p for p in re.split(r"[\\/]", value) if p]
        return parts or None
    return None


def _primary_volume(track, path):
    pvd = track.sector(PVD_SECTOR)
    if pvd[0] != 1 or pvd[1:6] != b"CD001":
        raise DiscRefused(f"{path}: no ISO 9660 file system (not a PlayStation data disc)")
    return pvd


def read_volume_name(path):
    """The ISO 9660 volume's name (its volume identifier), blanks taken
    off; empty when it has none."""
    track = _open_image(path)
    try:
        pvd = _primary_volume(track, path)
    finally:
        track.close()
    return pvd[40:72].decode("latin-1").strip(" \0")


def read_boot_exe(path):
    """(file name, bytes) of the executable the disc boots."""
    track = _open_image(path)
    try:
        pvd = _primary_volume(track, path)
        root_lba, root_size = struct.unpack_from("<I", pvd, 156 + 2)[0], struct.unpack_from("<I", pvd, 156 + 10)[0]
        root = (root_lba, root_size, True)
        cnf = _find(track, root, ["SYSTEM.CNF"])
        if cnf is None:
            parts = ["PSX.EXE"]
        else:
            text = track.read(cnf[0], min(cnf[1], 4096)).decode("latin-1")
            parts = boot_path_from_system_cnf(text)
            if parts is None:
                raise DiscRefused(f"{path}: SYSTEM.CNF has no BOOT line")
        found = _find(track, root, parts)
        shown = "\\".join(parts)
        if found is None and cnf is None:
            raise DiscRefused(f"{path}: neither SYSTEM.CNF nor PSX.EXE is on the disc: it names no "
                              "program to start (not a PlayStation game disc)")
        if found is None:
            raise DiscRefused(f"{path}: the boot file {shown} is not on the disc")
        if found[1] > MAX_FILE_BYTES:
            raise DiscRefused(f"{path}: the boot file {shown} is implausibly large")
        data = track.read(found[0], found[1])
    finally:
        track.close()
    if data[:8] != b"PS-X EXE":
        raise DiscRefused(f"{path}: the boot file {shown} is not a PS-X EXE")
    return parts[-1].split(";")[0], data
