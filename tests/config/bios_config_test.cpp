// BIOS profiles and finding the BIOS image a configured path means.
#include "config/bios_config.h"
#include "config/bios_rom.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = std::filesystem;
using namespace VelmorantV4;

namespace {

class BiosProfileTest : public ::testing::Test {
protected:
    void SetUp() override { test_files::write_text(dir / "proj" / ".gitignore", ""); }

    fs::path file() const { return dir / "proj" / "bios.toml"; }
    std::string path() const { return file().string(); }

    BiosConfig read(const std::string &text)
    {
        test_files::write_text(file(), text);
        return load_bios_config(file());
    }
    std::string error(const std::string &text)
    {
        try {
            read(text);
        } catch (const std::exception &e) {
            return e.what();
        }
        return "";
    }

    test_files::ScratchDir dir;
};

const std::string kProgram = "[program]\nname = \"Open\"\nrom = \"roms/open.bin\"\nload_address = \"0xBFC00000\"\n"
                             "text_size = \"0x80000\"\n";
const std::string kGenerator = "[vidazeiler]\nseeds = \"seeds.txt\"\n";

TEST_F(BiosProfileTest, MinimalProfileAndDefaults)
{
    const BiosConfig c = read(kProgram + "[game]\nname = \"ignored\"\n" + kGenerator);
    EXPECT_EQ(c.name, "Open") << "[program] wins over [game]";
    EXPECT_EQ(c.rom, dir / "proj" / "roms" / "open.bin");
    EXPECT_EQ(c.entry_pc, 0xBFC00000u) << "no entry_pc: the load address";
    EXPECT_EQ(c.text_size, 0x80000u);
    EXPECT_EQ(c.out_dir, dir / "proj" / "generated");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.out_stem, "open");
    EXPECT_EQ(c.shell_entry_phys, 0u);
    EXPECT_FALSE(c.redistributable);
}

TEST_F(BiosProfileTest, TablesAsWritten)
{
    const BiosConfig c = read(
        "[game]\nname = \"G\"\nrom = \"r.rom\"\nexe = \"e.bin\"\nload_address = \"0xBFC00000\"\n"
        "entry_pc = \"0xBFC00010\"\ntext_size = \"80000\"\n[image]\nsha256 = \"ab\"\nredistributable = true\n" +
        kGenerator +
        "[[vidazeiler.bios_vectors]]\nram_addr = \"0xA0\"\nindex_reg = 9\ntable_rom_addr = \"0xBFC10000\"\n"
        "table_count = 192\n[[vidazeiler.bios_aliases]]\nram_addr = \"0x500\"\ntarget_key = \"0x1FC10000\"\n"
        "[vidazeiler.address_model]\nnormalize_mask = \"1fffffff\"\n[[vidazeiler.address_model.copy]]\n"
        "name = \"kernel\"\nrom_lo = \"0x1\"\nrom_hi = \"0x2\"\nram_lo = \"0x3\"\nruntime_base = \"0x4\"\n"
        "dispatch_key = \"ram\"\nkernel_bless = true\n[[vidazeiler.install_slots]]\nram_addr = \"0x600\"\n"
        "[[vidazeiler.install_slots]]\nram_addr = \"0x700\"\nlen = \"0x20\"\nresume = \"none\"\n"
        "[vidazeiler.runtime_exports]\nshell_entry_phys = \"0x30000\"\ndeliver_event_ret = \"0x1234\"\n");
    EXPECT_EQ(c.rom, dir / "proj" / "r.rom") << "rom wins over exe";
    EXPECT_EQ(c.entry_pc, 0xBFC00010u);
    EXPECT_EQ(c.sha256, "ab");
    EXPECT_TRUE(c.redistributable);
    ASSERT_EQ(c.bios_vectors.size(), 1u);
    EXPECT_EQ(c.bios_vectors[0].index_reg, 9);
    EXPECT_EQ(c.bios_vectors[0].table_count, 192);
    EXPECT_EQ(c.bios_vectors[0].table_ram_addr, 0u);
    ASSERT_EQ(c.bios_aliases.size(), 1u);
    EXPECT_EQ(c.bios_aliases[0].target_key, 0x1FC10000u);
    ASSERT_EQ(c.copies.size(), 1u);
    EXPECT_TRUE(c.copies[0].dispatch_ram);
    EXPECT_TRUE(c.copies[0].kernel_bless);
    ASSERT_EQ(c.install_slots.size(), 2u);
    EXPECT_EQ(c.install_slots[0].len, 16u) << "default length";
    EXPECT_EQ(c.install_slots[0].resume, 0u) << "default jalr";
    EXPECT_EQ(c.install_slots[1].resume, 2u);
    EXPECT_EQ(c.shell_entry_phys, 0x30000u);
    EXPECT_EQ(c.deliver_event_ret, 0x1234u);
    EXPECT_EQ(c.out_stem, "r.rom");
}

TEST_F(BiosProfileTest, RulesFailWithTheirMessages)
{
    const std::string p = path();
    const std::pair<std::string, std::string> cases[] = {
        {"[runtime]\nx = 1\n" + kProgram + kGenerator,
         p + ": a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime options "
             "belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[vidazeiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)"},
        {kGenerator, p + ": missing [program] (or [game]) block"},
        {"[program]\nname = \"x\"\n" + kGenerator, p + ": [program] missing 'rom' or 'exe' field"},
        {kProgram, p + ": missing [vidazeiler] block"},
        {kProgram + "[vidazeiler]\nstrict = true\n", p + ": [vidazeiler] missing 'seeds' field"},
        {kProgram + kGenerator + "[vidazeiler.address_model]\nnormalize_mask = \"0xFFFFFFFF\"\n",
         p + ": address_model.normalize_mask must be 0x1FFFFFFF"},
        {kProgram + kGenerator + "[[vidazeiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                                 "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"RAM\"\n",
         p + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {kProgram + kGenerator + "[[vidazeiler.install_slots]]\nram_addr = \"0x600\"\nresume = \"jump\"\n",
         p + ": install_slots 0x00000600: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jump'"},
        {"[program]\nname = \"x\"\nrom = \"r\"\nload_address = \"q\"\ntext_size = \"1\"\n" + kGenerator,
         "config field 'program.load_address': expected hex string, got 'q' (no digits)"},
    };
    for (const auto &[text, message] : cases)
        EXPECT_EQ(error(text), message) << text;
    try {
        load_bios_config(dir / "none.toml");
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + (dir / "none.toml").string());
    }
}

TEST(BiosRom, ModelTokensAndNameMatches)
{
    EXPECT_EQ(bios_model_token("D:/games/SCPH-1001.BIN"), "1001");
    EXPECT_EQ(bios_model_token("scph1001.bin"), "SCPH1001");
    EXPECT_EQ(bios_model_token("/x/bios"), "BIOS");
    EXPECT_EQ(bios_model_token("SCPH-.bin"), "");
    EXPECT_TRUE(bios_name_matches("SCPH-1001.ROM", "1001"));
    EXPECT_FALSE(bios_name_matches("SCPH-1001.bin.bak", "1001"));
    EXPECT_FALSE(bios_name_matches("SCPH-1001.bin", ""));
    EXPECT_FALSE(bios_name_matches("scph1001.bin", "1001"));
}

TEST(BiosRom, AMissingImageIsLookedForBesideItAndInBios)
{
    test_files::ScratchDir dir;
    const fs::path games = dir / "games";
    EXPECT_EQ(resolve_bios_rom(""), fs::path(""));
    test_files::write_text(games / "odd.dat", "x");
    EXPECT_EQ(resolve_bios_rom(games / "odd.dat"), games / "odd.dat") << "an existing file, whatever it is";
    test_files::write_text(games / "bios" / "SCPH-1001.ROM", "x");
    EXPECT_EQ(resolve_bios_rom(games / "SCPH-1001.bin"), games / "bios" / "SCPH-1001.ROM");
    test_files::write_text(games / "psx-1001.bin", "x");
    EXPECT_EQ(resolve_bios_rom(games / "SCPH-1001.bin"), games / "psx-1001.bin") << "beside it wins over bios/";
    EXPECT_EQ(resolve_bios_rom(games / "SCPH-7001.bin"), games / "SCPH-7001.bin") << "no match: unchanged";
    test_files::write_text(dir / "only" / "scph1001.bin", "x");
    EXPECT_EQ(resolve_bios_rom(dir / "only" / "SCPH-1001.bin"), dir / "only" / "SCPH-1001.bin");
}

} // namespace
