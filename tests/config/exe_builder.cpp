/*
 * Builds the image by writing the layout's words, low byte first, into a zeroed 2048-byte header
 * and then appending the payload.
 */
#include "exe_builder.h"

#include <cstring>

namespace exe_builder {

void put32(std::vector<uint8_t> &bytes, size_t at, uint32_t value)
{
    // bytes must already reach at + 3, since nothing here grows it.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> make_exe(const Layout &layout, const std::vector<uint8_t> *payload)
{
    std::vector<uint8_t> bytes(2048, 0);
    std::memcpy(bytes.data(), "PS-X EXE", 8);
    put32(bytes, 0x10, layout.pc);
    put32(bytes, 0x18, layout.load);
    put32(bytes, 0x1C, layout.text_size);
    put32(bytes, 0x28, layout.bss);
    put32(bytes, 0x2C, layout.bss_size);
    put32(bytes, 0x30, 0x801FFFF0u);
    put32(bytes, 0x38, layout.stack_word);
    // A given payload is appended whole, whatever text_size says.
    if (payload)
        bytes.insert(bytes.end(), payload->begin(), payload->end());
    else
        bytes.resize(2048 + layout.text_size, 0x11);
    return bytes;
}

} // namespace exe_builder
