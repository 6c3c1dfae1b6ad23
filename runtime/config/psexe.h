// The PS-X EXE reader: a 2,048-byte header followed by the payload that the
// console copies to one address in main RAM. The header is checked against
// the console's memory map, the payload's size and the BSS area against the
// header, and a guard record of this system's own may sit in the header's
// zero-filled tail. Every function reports through a caller's error text,
// which it overwrites when it has something to say; none throws for bad
// input.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Velmorant {

// The 2,048 header bytes exactly as in the file (little-endian words).
struct PS1ExeHeader {
    char magic[8];            // "PS-X EXE"
    uint8_t zero_fill[8];
    uint32_t initial_pc;      // 0x010
    uint32_t initial_gp;      // 0x014
    uint32_t load_address;    // 0x018
    uint32_t text_size;       // 0x01C, the header excluded
    uint32_t data_address;    // 0x020
    uint32_t data_size;       // 0x024
    uint32_t bss_address;     // 0x028
    uint32_t bss_size;        // 0x02C
    uint32_t stack_base;      // 0x030
    uint32_t stack_offset;    // 0x034
    uint32_t reserved[5];     // 0x038; the word at 0x038 is the layout's stack
    uint8_t marker[1940];     // 0x04C, region marker text and zero fill
    char guard_magic[8];      // 0x7E0, "VLMTGRD1"
    uint32_t guard_bytes;     // 0x7E8
    uint8_t guard_fill[20];   // 0x7EC
};
static_assert(sizeof(PS1ExeHeader) == 2048, "the header is 2,048 bytes");

constexpr size_t kPs1ExeHeaderBytes = sizeof(PS1ExeHeader);

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<uint8_t> payload;  // the header's text size after a parse
    uint32_t analysis_guard_bytes; // 0 without a valid guard record

    // The header rules, then the payload size and the BSS rules.
    bool validate(std::string &error) const;
};

struct PS1ExeParser {
    // True for a good header (a warning in error when the entry point lies
    // outside the loaded range), false with the message otherwise.
    static bool validate_header(const PS1ExeHeader &h, std::string &error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t> &file, std::string &error);
    static std::optional<PS1Executable> parse_file(const std::filesystem::path &file, std::string &error);
};

// The guard byte count of a valid "VLMTGRD1" record that leaves at least one
// word of text, else 0.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &h, uint32_t text_size);
// Narrows the executable to the static-analysis bound text_size (game.toml's
// [game] text_size), or confirms it; false with the message when the bound
// does not fit the image.
bool apply_static_analysis_bound(PS1Executable &exe, uint32_t text_size, std::string &error);

} // namespace Velmorant
