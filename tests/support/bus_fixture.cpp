/*
 * Boots the bus anew for each test, on a BIOS image whose bytes follow from their offsets, so a
 * test can compute what a read must return. The image file is written once per suite and removed
 * after it, while the boot runs before each test and can be repeated inside one to change the RAM
 * size.
 */
#include "bus_fixture.h"

#include <cstdio>
#include <unistd.h>

namespace test_support {

std::filesystem::path BusTest::s_bios;

uint32_t bios_word(uint32_t offset)
{
    // The top byte is widened before its shift, since a value from 0x80 up would overflow a signed
    // int. Offset 0 gives bytes 03 0A 11 18, thus 0x18110A03.
    return bios_byte(offset) | bios_byte(offset + 1) << 8 | bios_byte(offset + 2) << 16 |
           static_cast<uint32_t>(bios_byte(offset + 3)) << 24;
}

std::filesystem::path temp_path(const std::string &name)
{
    return std::filesystem::temp_directory_path() /
           ("velmorant_test_" + std::to_string(::getpid()) + "_" + name);
}

std::filesystem::path write_file(const std::string &name, const std::vector<uint8_t> &bytes)
{
    const auto path = temp_path(name);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

std::vector<uint8_t> bios_image(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t k = 0; k < size; ++k)
        bytes[k] = bios_byte(static_cast<uint32_t>(k));
    return bytes;
}

void BusTest::SetUpTestSuite()
{
    s_bios = write_file("bios.bin", bios_image());
}

void BusTest::TearDownTestSuite()
{
    std::filesystem::remove(s_bios);
}

void BusTest::SetUp()
{
    boot(false);
}

void BusTest::TearDown()
{
    g_psx_render_pass_active = 0;
    psx_mod_memory_reset_session();
    // The registered pointer leads into this fixture's cpu, which dies with the test.
    memory_set_sr_ptr(nullptr);
}

void BusTest::boot(bool ram_8mb)
{
    g_psx_render_pass_active = 0;
    psx_mod_memory_reset_session();
    psx_mod_set_main_ram_8mb(ram_8mb);
    memory_init(s_bios.c_str());
    psx_cpu_init_state(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0;
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    g_memory.cache_ctrl = 0;
    psx_bios_image = PsxBiosImage{};
    fntrace_restore_game_started(0);
    g_debug_last_store_pc = 0;
    g_ls_mode = 0;
    g_ds_recording = 0;
    g_dma_exec_depth = 0;
    g_psx_track_last_store = 0;
    psx_env_forget_all();
}

uint32_t BusTest::ram_word(uint32_t offset)
{
    // Takes a byte offset into RAM, not a guest address, and reads the host buffer directly.
    const uint8_t *r = memory_get_ram_ptr() + offset;
    return r[0] | r[1] << 8 | r[2] << 16 | static_cast<uint32_t>(r[3]) << 24;
}

} // namespace test_support
