// A whole machine for save-state tests: the bus with RAM and scratchpad, the
// GPU behind the software rasterizer, the SPU, CD-ROM drive, DMA, serial port
// and MDEC at power-on, filled with a pattern; a hash over everything a
// container holds; and containers taken apart into sections and put back
// together, so tests can build the malformed ones.
#pragma once

#include "bus_fixture.h"
#include "savestate/boot_state.h"

#include <cstdint>
#include <vector>

namespace savestate_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

struct Section {
    uint32_t id = 0;
    uint32_t encoding = 0;
    Bytes payload;
};

// A container as a header and its counted sections (payloads as stored).
struct Container {
    boot_state_header header{};
    std::vector<Section> sections;
    Bytes tail; // bytes after the last counted section

    static Container parse(const Bytes &bytes);
    Bytes bytes() const; // header.count as it stands
    Bytes bytes_counted();  // header.count set to the sections held
    Section *find(uint32_t id);
    void remove(uint32_t id);
};

class MachineTest : public test_support::BusTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Boots the bus (2 or 8 MiB) and puts every device at power-on.
    void boot_machine(bool ram_8mb);
    // Writes a pattern derived from seed into RAM, scratchpad, VRAM, SPU
    // RAM, the CPU context and the interrupt controller.
    void fill(uint32_t seed);
    // FNV-1a over everything a container holds.
    uint64_t machine_hash();

    Bytes save_raw();
    Bytes save_compressed();
};

} // namespace savestate_test
