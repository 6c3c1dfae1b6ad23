// PS-X EXE images built in tests: a header with the layout words given and a
// payload of the header's text size.
#pragma once

#include <cstdint>
#include <vector>

namespace exe_builder {

struct Layout {
    uint32_t pc = 0x80010000u;
    uint32_t load = 0x80010000u;
    uint32_t text_size = 0x1000;
    uint32_t bss = 0;
    uint32_t bss_size = 0;
    uint32_t stack_word = 0; // the word at 0x38
};

// Header followed by text_size bytes of payload (all 0x11, so that BSS
// overlap checks see non-zero data), or payload_bytes when given.
std::vector<uint8_t> make_exe(const Layout &layout, const std::vector<uint8_t> *payload = nullptr);
void put32(std::vector<uint8_t> &bytes, size_t at, uint32_t value);

} // namespace exe_builder
