/*
 * Puts the translator, guest RAM and the software GPU into a known state around each test and
 * gives the tests a host-side way to act as the game. A test writes tables into its scratch root,
 * loads them under a language, places strings in RAM and passes argument registers to the dispatch
 * hook, then reads the returned registers and RAM. Tables must be loaded after SetUp, which resets
 * the translator.
 */
#include "text_xlate_fixture.h"

#include "core/bus/psx_memory.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"

#include <cctype>
#include <cstring>
#include <filesystem>

namespace xlate_test {

namespace fs = std::filesystem;

Bytes hex(const std::string &digits)
{
    std::string clean;
    for (char c : digits)
        if (!std::isspace(static_cast<unsigned char>(c)))
            clean += c;
    Bytes out;
    // Two digits make a byte; an odd digit at the end is left out.
    for (size_t i = 0; i + 1 < clean.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(clean.substr(i, 2), nullptr, 16)));
    return out;
}

void TextXlateTest::SetUp()
{
    env_.set("PSX_LANG", nullptr)
        .set("PSX_XLATE_CAPTURE", nullptr)
        .set("PSX_XLATE_LE", nullptr)
        .set("PSX_XLATE_ALLOW_NUL", nullptr);
    text_xlate_reset();
    saved_mask_ = g_psx_ram_mask;
    // Addresses wrap at 2 MiB from here on, so kText (0x80100000) is offset 0x100000 of the host
    // buffer.
    g_psx_ram_mask = PSX_RAM_2MB - 1;
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_STORE_BYTES);
    gr_install(nullptr, GR_SOFTWARE);
    gpu_set_power_on_video_mode(0);
    gpu_init();
}

void TextXlateTest::TearDown()
{
    text_xlate_reset();
    gpu_init();
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_STORE_BYTES);
    g_psx_ram_mask = saved_mask_;
}

void TextXlateTest::table(const std::string &name, const std::string &toml)
{
    fs::create_directories(root_.path() / "translations");
    test_files::write_text(root_.path() / "translations" / name, toml);
}

void TextXlateTest::load(const char *lang)
{
    text_xlate_init(root().c_str(), lang);
    text_xlate_set_language(lang);
}

void TextXlateTest::put(uint32_t addr, const Bytes &bytes)
{
    // Only the start address is masked, so a block must not run across the end of RAM.
    std::memcpy(memory_get_ram_ptr() + (addr & g_psx_ram_mask), bytes.data(), bytes.size());
}

Bytes TextXlateTest::get(uint32_t addr, size_t n)
{
    const uint8_t *at = memory_get_ram_ptr() + (addr & g_psx_ram_mask);
    return Bytes(at, at + n);
}

void TextXlateTest::put_string(uint32_t addr, const Bytes &bytes, bool ffff)
{
    Bytes with_end = bytes;
    with_end.push_back(ffff ? 0xFF : 0x00);
    if (ffff)
        with_end.push_back(0xFF);
    put(addr, with_end);
}

CPUState TextXlateTest::call(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t sp, uint32_t ra,
                             uint32_t target)
{
    CPUState cpu{};
    // Registers 4 to 7 are a0 to a3, 29 is sp and 31 is ra, by the MIPS convention.
    cpu.gpr[4] = a0;
    cpu.gpr[5] = a1;
    cpu.gpr[6] = a2;
    cpu.gpr[7] = a3;
    cpu.gpr[29] = sp;
    cpu.gpr[31] = ra;
    text_xlate_on_dispatch(&cpu, target);
    return cpu;
}

std::string TextXlateTest::report(const char *sub)
{
    std::string text(1 << 16, '\0');
    // The returned length cuts the buffer to the text actually written.
    text.resize(static_cast<size_t>(text_xlate_debug_json(sub, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace xlate_test
