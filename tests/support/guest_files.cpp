/*
 * Reads whole files into memory and picks little-endian fields out of them at fixed offsets, for
 * ELF symbols and PS-X EXE headers.
 */
#include "guest_files.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace test_support {

Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t elf_symbol(const Bytes &f, const std::string &name)
{
    // 52 bytes is the size of a 32-bit ELF header.
    if (f.size() < 52)
        return 0;
    const uint32_t shoff = le32(&f[32]);
    const uint32_t shnum = f[48] | f[49] << 8;
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint8_t *sh = &f[shoff + 40 * i];
        if (le32(sh + 4) != 2) // SHT_SYMTAB
            continue;
        // A symbol table's link field holds the section index of the string table with its names.
        const uint8_t *strtab_sh = &f[shoff + 40 * le32(sh + 24)];
        const uint32_t str = le32(strtab_sh + 16);
        // Entries are 16 bytes, with the name's offset at 0 and the value at 4.
        for (uint32_t off = 0; off + 16 <= le32(sh + 20); off += 16) {
            const uint8_t *sym = &f[le32(sh + 16) + off];
            if (name == reinterpret_cast<const char *>(&f[str + le32(sym)]))
                return le32(sym + 4);
        }
    }
    return 0;
}

ExeFile read_exe_file(const std::string &path)
{
    ExeFile exe;
    exe.file = read_file(path);
    if (exe.file.size() < 0x800 || std::memcmp(exe.file.data(), "PS-X EXE", 8) != 0)
        return exe;
    exe.entry = le32(&exe.file[0x10]);
    exe.gp = le32(&exe.file[0x14]);
    exe.load = le32(&exe.file[0x18]) & kPhysMask;
    const uint32_t size = le32(&exe.file[0x1C]);
    exe.bss = le32(&exe.file[0x28]) & kPhysMask;
    // A size running past the file leaves the payload empty while the header fields stay filled.
    if (0x800 + size <= exe.file.size())
        exe.payload.assign(exe.file.begin() + 0x800, exe.file.begin() + 0x800 + size);
    return exe;
}

} // namespace test_support
