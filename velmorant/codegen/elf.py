"""Function symbols of a 32-bit little-endian MIPS ELF."""

import struct

from .errors import GenerateError

SHT_SYMTAB = 2
SHF_EXECINSTR = 0x4
STT_FUNC = 2
SHN_UNDEF = 0
SHN_LORESERVE = 0xFF00


class FuncSymbol:
    __slots__ = ("name", "address", "size", "section_end")

    def __init__(self, name, address, size, section_end):
        self.name = name
        self.address = address
        self.size = size
        self.section_end = section_end


def function_symbols(data, name):
    """Every STT_FUNC symbol defined in an executable section, sorted by
    address and then name; each knows the end of its section."""
    if len(data) < 52 or data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise GenerateError(f"{name}: not a 32-bit little-endian ELF")
    (e_machine,) = struct.unpack_from("<H", data, 18)
    if e_machine != 8:
        raise GenerateError(f"{name}: not a MIPS ELF")
    e_shoff, = struct.unpack_from("<I", data, 32)
    e_shentsize, e_shnum = struct.unpack_from("<HH", data, 46)
    if e_shnum == 0:
        return []
    if e_shentsize < 40 or e_shoff + e_shentsize * e_shnum > len(data):
        raise GenerateError(f"{name}: section header table is damaged")
    sections = [struct.unpack_from("<IIIIIIIIII", data, e_shoff + i * e_shentsize)
                for i in range(e_shnum)]
    found = []
    for (_n, sh_type, _f, _a, sh_offset, sh_size, sh_link, _i, _al, sh_entsize) in sections:
        if sh_type != SHT_SYMTAB:
            continue
        if sh_link >= len(sections):
            raise GenerateError(f"{name}: symbol table names a missing string table")
        str_off, str_size = sections[sh_link][4], sections[sh_link][5]
        if sh_offset + sh_size > len(data) or str_off + str_size > len(data):
            raise GenerateError(f"{name}: symbol table runs past the end of the file")
        strtab = data[str_off:str_off + str_size]
        entsize = sh_entsize or 16
        for pos in range(sh_offset, sh_offset + sh_size - 15, entsize):
            st_name, st_value, st_size, st_info, _other, st_shndx = \
                struct.unpack_from("<IIIBBH", data, pos)
            if st_info & 0xF != STT_FUNC or st_shndx == SHN_UNDEF or st_shndx >= SHN_LORESERVE:
                continue
            if st_shndx >= len(sections):
                continue
            sec = sections[st_shndx]
            if not sec[2] & SHF_EXECINSTR:
                continue
            end = strtab.find(b"\0", st_name)
            sym_name = strtab[st_name:end].decode("latin-1") if end >= 0 else ""
            found.append(FuncSymbol(sym_name, st_value, st_size, sec[3] + sec[5]))
    found.sort(key=lambda s: (s.address, s.name))
    return found
