#!/usr/bin/env python3
"""Convert a statically linked MIPS ELF into a PS-X EXE.

The console's loader understands a simple format: a 2,048-byte header
followed by a memory image that is copied verbatim to a fixed address. This
tool builds that image from the ELF's loadable (PT_LOAD) segments and fills in
the header from the ELF entry point, the `_gp` symbol and the size of the
zero-initialised area at the end of the image.

Header layout (little-endian 32-bit words):
  0x00  "PS-X EXE" (8 bytes)           0x28  .bss address
  0x10  initial pc                     0x2C  .bss size
  0x14  initial gp                     0x30  initial stack pointer
  0x18  load address of the image      0x34  stack size (0)
  0x1C  image size (multiple of 2048)  0x4C  free-form marker text
  0x20  data address (0)
  0x24  data size (0)
Everything else is zero, so the same ELF always gives the same bytes.
"""

import argparse
import os
import struct
import sys
import tempfile

HEADER_SIZE = 0x800
SECTOR = 0x800
MAGIC = b"PS-X EXE"
MARKER_OFFSET = 0x4C
MARKER_TEXT = b"Velmorant guest program"
DEFAULT_STACK = 0x801FFFF0

# Loadable images are limited to main RAM (2 MiB), wherever it is mirrored.
RAM_SIZE = 0x200000

# ELF constants used below.
ELFCLASS32 = 1
ELFDATA2LSB = 1
ET_EXEC = 2
ET_DYN = 3
EM_MIPS = 8
PT_LOAD = 1
PT_DYNAMIC = 2
PT_INTERP = 3
SHT_SYMTAB = 2

# Largest hole tolerated between two loadable segments. Anything bigger is
# almost certainly a layout mistake that would bloat the image with zeros.
MAX_SEGMENT_GAP = 0x1000


class ConversionError(Exception):
    """A problem with the input that the user has to fix."""


def parse_u32(text):
    """argparse type: a 32-bit unsigned number in decimal or 0x hex."""
    try:
        value = int(text, 0)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError(f"does not fit in 32 bits: {text!r}")
    return value


class Elf:
    """The parts of a 32-bit little-endian MIPS ELF the converter needs."""

    def __init__(self, data, name):
        self.data = data
        self.name = name
        if len(data) < 52 or data[:4] != b"\x7fELF":
            raise ConversionError(f"{name}: not an ELF file")
        ei_class, ei_data = data[4], data[5]
        if ei_class != ELFCLASS32:
            raise ConversionError(
                f"{name}: not a 32-bit ELF (EI_CLASS={ei_class}); "
                "expected 32-bit little-endian MIPS")
        if ei_data != ELFDATA2LSB:
            raise ConversionError(
                f"{name}: not a little-endian ELF (EI_DATA={ei_data}); "
                "expected 32-bit little-endian MIPS")
        (self.e_type, self.e_machine, _version, self.e_entry, self.e_phoff,
         self.e_shoff, _flags, _ehsize, self.e_phentsize, self.e_phnum,
         self.e_shentsize, self.e_shnum, self.e_shstrndx) = struct.unpack_from(
             "<HHIIIIIHHHHHH", data, 16)
        if self.e_machine != EM_MIPS:
            raise ConversionError(
                f"{name}: not a MIPS ELF (e_machine={self.e_machine})")
        if self.e_type == ET_DYN:
            raise ConversionError(
                f"{name}: position-independent executable or shared object; "
                "link with -no-pie -static")
        if self.e_type != ET_EXEC:
            raise ConversionError(
                f"{name}: not an executable (e_type={self.e_type}); "
                "link the object files first")

    def _table(self, offset, entsize, count, minsize, what):
        if count == 0:
            return []
        if entsize < minsize:
            raise ConversionError(
                f"{self.name}: {what} entries too small ({entsize} bytes)")
        end = offset + entsize * count
        if end > len(self.data):
            raise ConversionError(
                f"{self.name}: {what} table runs past the end of the file")
        return [offset + i * entsize for i in range(count)]

    def segments(self):
        """Yield (type, offset, vaddr, filesz, memsz) for each program header."""
        for off in self._table(self.e_phoff, self.e_phentsize, self.e_phnum,
                               32, "program header"):
            p_type, p_offset, p_vaddr, _paddr, p_filesz, p_memsz = \
                struct.unpack_from("<IIIIII", self.data, off)
            yield p_type, p_offset, p_vaddr, p_filesz, p_memsz

    def symbols(self):
        """Return {name: value} for the static symbol table (empty if stripped)."""
        headers = []
        for off in self._table(self.e_shoff, self.e_shentsize, self.e_shnum,
                               40, "section header"):
            headers.append(struct.unpack_from("<IIIIIIIIII", self.data, off))
        result = {}
        for (_n, sh_type, _f, _a, sh_offset, sh_size, sh_link, _i, _al,
             sh_entsize) in headers:
            if sh_type != SHT_SYMTAB:
                continue
            if sh_link >= len(headers):
                raise ConversionError(
                    f"{self.name}: symbol table names a missing string table")
            str_off, str_size = headers[sh_link][4], headers[sh_link][5]
            if (sh_offset + sh_size > len(self.data)
                    or str_off + str_size > len(self.data)):
                raise ConversionError(
                    f"{self.name}: symbol table runs past the end of the file")
            strtab = self.data[str_off:str_off + str_size]
            entsize = sh_entsize or 16
            for pos in range(sh_offset, sh_offset + sh_size - 15, entsize):
                st_name, st_value = struct.unpack_from("<II", self.data, pos)
                end = strtab.find(b"\0", st_name)
                if st_name == 0 or end < 0:
                    continue
                name = strtab[st_name:end].decode("latin-1")
                # Keep the first definition; global symbols come after locals
                # and the ones we look up are unique anyway.
                result.setdefault(name, st_value)
        return result


def build_image(elf):
    """Lay the PT_LOAD segments out into one block.

    Returns (load address, image bytes, bss address, bss size).
    """
    loads = []
    for p_type, p_offset, p_vaddr, p_filesz, p_memsz in elf.segments():
        if p_type in (PT_INTERP, PT_DYNAMIC):
            raise ConversionError(
                f"{elf.name}: dynamically linked; link with -static -no-pie")
        if p_type != PT_LOAD or p_memsz == 0:
            continue
        if p_filesz > p_memsz:
            raise ConversionError(
                f"{elf.name}: segment at 0x{p_vaddr:08X} has more file data "
                "than memory")
        if p_offset + p_filesz > len(elf.data):
            raise ConversionError(
                f"{elf.name}: segment at 0x{p_vaddr:08X} runs past the end "
                "of the file")
        loads.append((p_vaddr, elf.data[p_offset:p_offset + p_filesz], p_memsz))
    if not loads:
        raise ConversionError(f"{elf.name}: no loadable segments")

    loads.sort(key=lambda seg: seg[0])
    base = loads[0][0]
    if base % 4:
        raise ConversionError(
            f"{elf.name}: load address 0x{base:08X} is not word-aligned")

    image = bytearray()
    for index, (vaddr, contents, memsz) in enumerate(loads):
        cursor = base + len(image)
        if vaddr < cursor:
            raise ConversionError(
                f"{elf.name}: segments overlap at 0x{vaddr:08X}")
        if vaddr - cursor > MAX_SEGMENT_GAP:
            raise ConversionError(
                f"{elf.name}: segments not contiguous: gap of "
                f"0x{vaddr - cursor:X} bytes between 0x{cursor:08X} and "
                f"0x{vaddr:08X}")
        image.extend(bytes(vaddr - cursor))
        image.extend(contents)
        if index + 1 < len(loads):
            # Zero-fill space a segment reserves in memory only when another
            # segment follows it: the loader only clears one .bss area.
            image.extend(bytes(memsz - len(contents)))

    last_vaddr, last_contents, last_memsz = loads[-1]
    bss_addr = last_vaddr + len(last_contents)
    bss_size = last_memsz - len(last_contents)
    if bss_size == 0:
        bss_addr = 0
    return base, bytes(image), bss_addr, bss_size


def convert(elf_bytes, name, stack):
    elf = Elf(elf_bytes, name)
    base, image, bss_addr, bss_size = build_image(elf)
    symbols = elf.symbols()

    if bss_size == 0:
        # A linker script may keep .bss outside the segments; fall back to the
        # conventional symbols.
        start, end = symbols.get("__bss_start"), symbols.get("_end")
        if start is not None and end is not None and end > start:
            bss_addr, bss_size = start, end - start

    if not base <= elf.e_entry < base + len(image):
        raise ConversionError(
            f"{name}: entry point 0x{elf.e_entry:08X} is outside the loaded "
            f"image 0x{base:08X}..0x{base + len(image):08X}")

    padded = image + bytes(-len(image) % SECTOR)
    end_of_ram_use = max(base + len(padded), bss_addr + bss_size)
    if (base & 0x1FFFFFFF) + (end_of_ram_use - base) > RAM_SIZE:
        raise ConversionError(
            f"{name}: image 0x{base:08X}..0x{end_of_ram_use:08X} does not fit "
            "in 2 MiB of main RAM")

    header = bytearray(HEADER_SIZE)
    header[0:8] = MAGIC
    struct.pack_into("<IIII", header, 0x10,
                     elf.e_entry, symbols.get("_gp", 0), base, len(padded))
    struct.pack_into("<IIII", header, 0x20, 0, 0, bss_addr, bss_size)
    struct.pack_into("<II", header, 0x30, stack, 0)
    header[MARKER_OFFSET:MARKER_OFFSET + len(MARKER_TEXT)] = MARKER_TEXT
    return bytes(header) + padded


def write_atomically(path, data):
    """Write the whole file or nothing, so a failed run never leaves a
    half-written output behind for the build system to treat as fresh."""
    directory = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".elf2psexe-", dir=directory)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="elf2psexe",
        description="Convert a statically linked little-endian MIPS ELF "
                    "into a PS-X EXE (2,048-byte header + memory image).")
    parser.add_argument("input", help="input ELF file")
    parser.add_argument("output", help="output PS-X EXE file")
    parser.add_argument(
        "--stack", type=parse_u32, default=DEFAULT_STACK, metavar="ADDR",
        help=f"initial stack pointer (default 0x{DEFAULT_STACK:08X})")
    args = parser.parse_args(argv)

    try:
        with open(args.input, "rb") as f:
            elf_bytes = f.read()
        exe = convert(elf_bytes, args.input, args.stack)
        write_atomically(args.output, exe)
    except ConversionError as err:
        print(f"elf2psexe: error: {err}", file=sys.stderr)
        return 1
    except OSError as err:
        print(f"elf2psexe: error: {err}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
