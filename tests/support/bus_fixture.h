// A freshly booted memory bus around one CPU context, with a patterned BIOS
// image, for tests of the bus and everything that sits on it.
#pragma once

#include "psx_bios.h"
#include "psx_cpu.h"
#include "core/base/psx_env.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"

#include "devices/dma/dma.h"
#include "mods/render_pass.h"
#include "overlay/lockstep.h"
#include "savestate/fntrace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_support {

// Byte k of the test BIOS image.
inline uint8_t bios_byte(uint32_t k)
{
    return static_cast<uint8_t>((k * 7u + 3u) ^ (k >> 9));
}

inline uint32_t bios_word(uint32_t offset)
{
    return bios_byte(offset) | bios_byte(offset + 1) << 8 | bios_byte(offset + 2) << 16 |
           static_cast<uint32_t>(bios_byte(offset + 3)) << 24;
}

inline std::filesystem::path temp_path(const std::string &name)
{
    return std::filesystem::temp_directory_path() /
           ("velmorant_test_" + std::to_string(::getpid()) + "_" + name);
}

inline std::filesystem::path write_file(const std::string &name, const std::vector<uint8_t> &bytes)
{
    const auto path = temp_path(name);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

inline std::vector<uint8_t> bios_image(size_t size = PSX_BIOS_BYTES)
{
    std::vector<uint8_t> bytes(size);
    for (size_t k = 0; k < size; ++k)
        bytes[k] = bios_byte(static_cast<uint32_t>(k));
    return bytes;
}

class BusTest : public ::testing::Test {
protected:
    CPUState cpu{};

    static void SetUpTestSuite() { s_bios = write_file("bios.bin", bios_image()); }
    static void TearDownTestSuite() { std::filesystem::remove(s_bios); }

    void SetUp() override { boot(false); }

    void TearDown() override
    {
        g_psx_render_pass_active = 0;
        psx_mod_memory_reset_session();
        memory_set_sr_ptr(nullptr);
    }

    // Boots the bus with 2 or 8 MiB of RAM and every neighbour quiet.
    void boot(bool ram_8mb)
    {
        g_psx_render_pass_active = 0;
        psx_mod_memory_reset_session();
        psx_mod_set_main_ram_8mb(ram_8mb);
        memory_init(s_bios.c_str());
        psx_cpu_init_state(&cpu);
        cpu.cop0[PSX_COP0_SR] = 0;
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        cache_ctrl = 0;
        psx_bios_image = PsxBiosImage{};
        fntrace_restore_game_started(0);
        g_debug_last_store_pc = 0;
        g_ls_mode = 0;
        g_ds_recording = 0;
        g_dma_exec_depth = 0;
        g_psx_track_last_store = 0;
        psx_env_forget_all();
    }

    void isolate_cache(bool on)
    {
        cpu.cop0[PSX_COP0_SR] = on ? PSX_SR_ISOLATE_CACHE : 0;
    }

    static uint32_t ram_word(uint32_t offset)
    {
        const uint8_t *r = memory_get_ram_ptr() + offset;
        return r[0] | r[1] << 8 | r[2] << 16 | static_cast<uint32_t>(r[3]) << 24;
    }

    static inline std::filesystem::path s_bios;
};

} // namespace test_support
