// BIOS profiles and finding the BIOS image a configured path means.
#include "config/bios_config.h"
#include "config/bios_rom.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;
using namespace VelmorantV4;

namespace {

// A test passes whole profile texts to read or error. Both write the same bios.toml in this test's
// own scratch folder, so a later call replaces the earlier text.
class BiosProfileTest : public ::testing::Test {
protected:
    // The empty file sits in proj, the folder that relative paths in a profile are expected to
    // resolve against.
    void SetUp() override { test_files::write_text(dir / "proj" / ".gitignore", ""); }

    fs::path file() const { return dir / "proj" / "bios.toml"; }
    std::string path() const { return file().string(); }

    // Goes through a real file because the loader takes a path. Nothing is added to the text, so
    // it must be a complete profile, and whatever the loader throws passes through to the caller.
    BiosConfig read(const std::string &text)
    {
        test_files::write_text(file(), text);
        return load_bios_config(file());
    }
    // An empty result means the profile loaded, so a case that expects a message also fails when
    // nothing is thrown.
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

// Leaves out entry_pc so that its default shows, and ends in a newline so that further tables can
// be joined straight on.
const std::string kProgram = "[program]\nname = \"Open\"\nrom = \"roms/open.bin\"\nload_address = \"0xBFC00000\"\n"
                             "text_size = \"0x80000\"\n";
// The seeds field is the only one the [vidazeiler] block has to carry; subtables such as
// [vidazeiler.address_model] may follow it.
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
    // The stem comes from the rom's file name, not from the program name: roms/open.bin gives
    // "open". Only some extensions are dropped, as r.rom keeps its own in the next test.
    EXPECT_EQ(c.out_stem, "open");
    // An export that is left out reads as 0.
    EXPECT_EQ(c.shell_entry_phys, 0u);
    EXPECT_FALSE(c.redistributable);
}

TEST_F(BiosProfileTest, TablesAsWritten)
{
    // Hex strings may be written with or without 0x: the mask "1fffffff" passes the rule that it
    // must be 0x1FFFFFFF. Registers and counts are plain TOML integers.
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
    // The vector above gives only a ROM table address, so the RAM one stays 0.
    EXPECT_EQ(c.bios_vectors[0].table_ram_addr, 0u);
    ASSERT_EQ(c.bios_aliases.size(), 1u);
    EXPECT_EQ(c.bios_aliases[0].target_key, 0x1FC10000u);
    ASSERT_EQ(c.copies.size(), 1u);
    EXPECT_TRUE(c.copies[0].dispatch_ram);
    EXPECT_TRUE(c.copies[0].kernel_bless);
    ASSERT_EQ(c.install_slots.size(), 2u);
    // The first slot writes neither len nor resume, so it shows both defaults. The second writes
    // "none", which is stored as 2, where the default jalr is 0.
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
    // Each entry is a profile text and the exact message it must fail with. The third text also
    // lacks load_address and text_size, so the absent rom has to be reported first. The dispatch
    // key "RAM" shows that the comparison is case-sensitive, and slot 0x600 is printed with eight
    // digits. The last message names the field and not the file, so it carries no path.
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
    // Written out by hand because error always creates the file first. FAIL leaves the test if the
    // load returns, and an exception of another type than runtime_error escapes the handler and
    // fails it too.
    try {
        load_bios_config(dir / "none.toml");
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + (dir / "none.toml").string());
    }
}

TEST(BiosRom, ModelTokensAndNameMatches)
{
    // The token is the upper-cased file name without its last extension, from after the last dash:
    // a-b-scph5501.rom gives SCPH5501. Without a dash the whole name counts, and psx-1001.bin.bak
    // loses only .bak, leaving 1001.BIN. Nothing after the dash gives an empty token.
    const struct {
        const char *path;
        const char *token;
    } tokens[] = {
        {"D:/games/SCPH-1001.BIN", "1001"}, {"scph1001.bin", "SCPH1001"}, {"/x/bios", "BIOS"},
        {"SCPH-.bin", ""},                  {"a-b-scph5501.rom", "SCPH5501"}, {"psx-1001.bin.bak", "1001.BIN"},
    };
    for (const auto &t : tokens)
        EXPECT_EQ(bios_model_token(t.path), t.token) << t.path;

    // A match needs an equal token and a .bin or .rom extension in any case. So 10010 does not
    // match 1001, scph1001.bin has the token SCPH1001, and an empty token matches nothing.
    const struct {
        const char *candidate;
        const char *token;
        bool matches;
    } names[] = {
        {"SCPH-1001.ROM", "1001", true},  {"x/psx-1001.Bin", "1001", true},  {"SCPH-1001.bin.bak", "1001", false},
        {"SCPH-1001.bin", "", false},     {"scph1001.bin", "1001", false},   {"SCPH-1001.img", "1001", false},
        {"SCPH-1001", "1001", false},     {"SCPH-1001.binx", "1001", false}, {"SCPH-10010.bin", "1001", false},
    };
    for (const auto &n : names)
        EXPECT_EQ(bios_name_matches(n.candidate, n.token), n.matches) << n.candidate << " / " << n.token;
}

// Each case lays out files (a trailing "/" makes a folder) in a fresh
// folder, then resolves a configured path there.
TEST(BiosRom, AMissingImageIsLookedForByItsModelToken)
{
    // Where nothing matches, the expected path is the configured one, unchanged. Names are ordered
    // by character code, so B-1001.bin comes before a-1001.rom and c-1001.bin, capitals sorting
    // ahead of small letters.
    const struct {
        const char *label;
        std::vector<const char *> entries;
        const char *configured;
        const char *expected;
    } cases[] = {
        {"an existing file, whatever it is", {"games/odd.dat"}, "games/odd.dat", "games/odd.dat"},
        {"found in bios/, extension in any case", {"games/bios/SCPH-1001.ROM"}, "games/SCPH-1001.bin",
         "games/bios/SCPH-1001.ROM"},
        {"tokens 1001 and SCPH1001 differ", {"games/scph1001.bin"}, "games/SCPH-1001.bin", "games/SCPH-1001.bin"},
        {"beside it wins over bios/", {"games/bios/SCPH-1001.bin", "games/psx-1001.bin"}, "games/SCPH-1001.bin",
         "games/psx-1001.bin"},
        {"the smallest name wins, whatever the listing order",
         {"games/c-1001.bin", "games/B-1001.bin", "games/a-1001.rom", "games/SCPH-1001.bin.bak"},
         "games/SCPH-1001.bin", "games/B-1001.bin"},
        {"a backup copy never matches", {"games/SCPH-1001.bin.bak"}, "games/SCPH-1001.bin", "games/SCPH-1001.bin"},
        {"a folder with a matching name is skipped", {"games/x-1001.bin/", "games/bios/y-1001.bin"},
         "games/SCPH-1001.bin", "games/bios/y-1001.bin"},
        {"a file named bios is no folder to search", {"games/bios"}, "games/SCPH-1001.bin", "games/SCPH-1001.bin"},
        {"a configured folder is looked for by its own token", {"games/bios/", "games/my-bios.BIN"}, "games/bios",
         "games/my-bios.BIN"},
        {"no folder at all", {}, "nowhere/SCPH-1001.bin", "nowhere/SCPH-1001.bin"},
    };
    for (const auto &c : cases) {
        // Made anew for each case, so an image laid out by one case cannot be found by the next.
        test_files::ScratchDir dir;
        // The conversion to std::string gives access to back(), which requires that no entry is
        // empty.
        for (const std::string entry : c.entries) {
            if (entry.back() == '/')
                fs::create_directories(dir / entry);
            else
                test_files::write_text(dir / entry, "x");
        }
        EXPECT_EQ(resolve_bios_rom(dir / c.configured), dir / c.expected) << c.label;
    }
    // With nothing configured there is no token to look for, and the path stays empty.
    EXPECT_EQ(resolve_bios_rom(""), fs::path(""));
}

} // namespace
