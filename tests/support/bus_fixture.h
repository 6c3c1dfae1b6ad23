// A freshly booted memory bus around one CPU context, with a patterned BIOS
// image, for tests of the bus and everything that sits on it.
#pragma once

#include "psx_bios.h"
#include "psx_cpu.h"
#include "core/base/psx_env.h"
#include "core/bus/memory_internal.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"

#include "devices/dma/dma.h"
#include "mods/render_pass.h"
#include "overlay/lockstep.h"
#include "savestate/fntrace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Byte k of the test BIOS image.
inline uint8_t bios_byte(uint32_t k)
{
    return static_cast<uint8_t>((k * 7u + 3u) ^ (k >> 9));
}

// The little-endian word of the test BIOS image at `offset`.
uint32_t bios_word(uint32_t offset);

// A path in the temporary folder, unique to this process.
std::filesystem::path temp_path(const std::string &name);

// Writes `bytes` to temp_path(name) and returns that path.
std::filesystem::path write_file(const std::string &name, const std::vector<uint8_t> &bytes);

// The patterned test BIOS image, `size` bytes of it.
std::vector<uint8_t> bios_image(size_t size = PSX_BIOS_BYTES);

class BusTest : public ::testing::Test {
protected:
    CPUState cpu{};

    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;
    void TearDown() override;

    // Boots the bus with 2 or 8 MiB of RAM and every neighbour quiet.
    void boot(bool ram_8mb);

    void isolate_cache(bool on) { cpu.cop0[PSX_COP0_SR] = on ? PSX_SR_ISOLATE_CACHE : 0; }

    static uint32_t ram_word(uint32_t offset);

    static std::filesystem::path s_bios;
};

} // namespace test_support
