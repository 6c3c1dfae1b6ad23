// The guest toolchain's build products as files: an ELF's symbols and a
// PS-X EXE's header and image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

Bytes read_file(const std::string &path);

inline uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The value of a symbol of a 32-bit little-endian ELF, 0 when absent.
uint32_t elf_symbol(const Bytes &f, const std::string &name);

// A PS-X EXE file: its header fields (addresses physical) and its image.
struct ExeFile {
    uint32_t entry = 0, gp = 0, load = 0, bss = 0;
    Bytes file;
    Bytes payload;
};

// Reads a PS-X EXE; the payload stays empty for a file that is not one.
ExeFile read_exe_file(const std::string &path);

} // namespace test_support
