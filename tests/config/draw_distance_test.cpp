// Draw-distance clamp sites and mod-immediate sites: the instruction-word
// rules, each table's messages in their order, and the [quality] refusal.
#include "config/draw_distance.h"
#include "config_file_fixture.h"

#include <fmt/format.h>

using namespace VelmorantV4;

namespace {

// Packs an immediate-form MIPS word: opcode in bits 31..26, rs in 25..21, rt in 20..16, then a
// fixed immediate. Nothing is masked, so an argument too big for its field spills into the one
// above. i_type(0x0F, 0, 9) gives 0x3C091234, the word quoted by one of the clamp messages.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt)
{
    return op << 26 | rs << 21 | rt << 16 | 0x1234;
}
// Packs a register-form word; the opcode bits stay 0, so funct selects the operation. rd is fixed
// at 3, which differs from the registers under test, so a match has to come from rs or rt.
// special(0x28, 9, 9) gives 0x01291828.
constexpr uint32_t special(uint32_t funct, uint32_t rs, uint32_t rt)
{
    return rs << 21 | rt << 16 | 3u << 11 | funct;
}

// Accepted ALU operations stand beside near misses: the register in a field the operation does not
// read, or an operation that reads it but is no ALU result, such as the LW base, BEQ, JR and MULT.
TEST(DrawDistanceClampReads, TruthTableOverOpcodeAndFunct)
{
    const uint32_t reg = 9;
    struct Case {
        const char *what;
        uint32_t word;
        bool reads;
    };
    // Constant shifts read rt and ignore rs, so SLL passes with the register in rt and fails with
    // it in rs, while the variable shifts read both. The unassigned functs carry the register in
    // both fields, which leaves the funct itself as the ground for refusal.
    const Case cases[] = {
        {"ADDI rs", i_type(0x08, reg, 2), true},  {"ADDIU rs", i_type(0x09, reg, 2), true},
        {"ADDIU rt only", i_type(0x09, 2, reg), false}, {"XORI rs", i_type(0x0E, reg, 2), true},
        {"LUI writing reg", i_type(0x0F, 0, reg), false}, {"LW base", i_type(0x23, reg, 2), false},
        {"BEQ rs", i_type(0x04, reg, 2), false},   {"SLL rt", special(0x00, 0, reg), true},
        {"SLL rs only", special(0x00, reg, 2), false}, {"SRA rt", special(0x03, 0, reg), true},
        {"funct 0x01", special(0x01, reg, reg), false}, {"SLLV rs", special(0x04, reg, 2), true},
        {"funct 0x05", special(0x05, reg, reg), false}, {"SRAV rt", special(0x07, 2, reg), true},
        {"JR rs", special(0x08, reg, 0), false},  {"MULT rs", special(0x18, reg, 2), false},
        {"ADD rs", special(0x20, reg, 2), true},  {"SUB rt", special(0x22, 2, reg), true},
        {"NOR rt", special(0x27, 2, reg), true},  {"funct 0x28", special(0x28, reg, reg), false},
        {"funct 0x29", special(0x29, reg, reg), false}, {"SLT rs", special(0x2A, reg, 2), true},
        {"SLTU rt", special(0x2B, 2, reg), true}, {"funct 0x2C", special(0x2C, reg, reg), false},
        {"ADDU neither", special(0x21, 2, 3), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(draw_distance_clamp_reads(c.word, reg), c.reads) << c.what;
    // Register 0 is refused by its number: both source fields of this ADDU hold 0, so comparing
    // fields alone would answer true.
    for (const uint32_t outside : {0u, 32u})
        EXPECT_FALSE(draw_distance_clamp_reads(special(0x21, outside, outside), outside)) << outside;
}

class DrawDistanceTableTest : public ConfigFileTest {
protected:
    // reg and max are text pasted unquoted into the table, so a case can write integers that the
    // C++ field could not hold, such as 2147483648 for max.
    std::string clamp(const std::string &address, uint32_t expected, const std::string &reg = "9",
                      const std::string &max = "100")
    {
        return fmt::format("[[draw_distance.clamp]]\naddress = \"{}\"\nexpected = \"0x{:08X}\"\nreg = {}\nmax = {}\n",
                           address, expected, reg, max);
    }
    // values is the inside of the array, so an empty string yields the valid but empty list
    // "values = []".
    std::string site(const std::string &address, uint32_t expected, const std::string &group,
                     const std::string &values)
    {
        return fmt::format("[[mod_immediate.sites]]\naddress = \"{}\"\nexpected = \"0x{:08X}\"\ngroup = {}\n"
                           "values = [{}]\n",
                           address, expected, group, values);
    }
    // The address is pasted as given, so it must be spelled the way the reader prints it: 0x and
    // eight upper-case digits.
    std::string clamp_error(const std::string &address, const std::string &text)
    {
        return fmt::format("{}: draw-distance clamp at {}: {}", path(), address, text);
    }
    std::string site_error(const std::string &address, const std::string &text)
    {
        return fmt::format("{}: mod_immediate site {}: {}", path(), address, text);
    }
};

// ADDIU with rs = 9, which is 0x25221234. It reads register 9, the default of clamp(), so a case
// using it fails for the one thing it changes.
const uint32_t kAddiu = i_type(0x09, 9, 2);

TEST_F(DrawDistanceTableTest, ClampsAreReadInFileOrder)
{
    // The two clamps sit on the ends of the signed 32-bit range, both of which are valid. The
    // second word is an SLL, which reads register 9 through rt instead of rs.
    const GameConfig c = read(clamp("0x80012000", kAddiu, "9", "-2147483648") +
                              clamp("0x80012004", special(0x00, 0, 9), "9", "2147483647"));
    ASSERT_EQ(c.draw_distance_clamps.size(), 2u);
    EXPECT_EQ(c.draw_distance_clamps[0].address, 0x80012000u);
    EXPECT_EQ(c.draw_distance_clamps[0].expected, kAddiu);
    EXPECT_EQ(c.draw_distance_clamps[0].reg, 9u);
    EXPECT_EQ(c.draw_distance_clamps[0].max, INT32_MIN);
    EXPECT_EQ(c.draw_distance_clamps[1].max, INT32_MAX);
    // No clamp tables and an empty [draw_distance] table both give an empty list rather than an
    // error.
    EXPECT_TRUE(read("").draw_distance_clamps.empty());
    EXPECT_TRUE(read("[draw_distance]\n").draw_distance_clamps.empty());
}

TEST_F(DrawDistanceTableTest, ClampRulesFailWithTheirMessages)
{
    // In the first two cases a valid clamp comes first, so the error must come from the second
    // entry. 0x80012000 and 0x00012000 are duplicates because they differ only in the segment
    // bits: masked with 0x1FFFFFFF, both are 0x00012000.
    const std::pair<std::string, std::string> cases[] = {
        {clamp("0x80012000", kAddiu) + clamp("0x80012002", kAddiu),
         path() + ": draw-distance clamp address 0x80012002 is not instruction-aligned"},
        {clamp("0x80012000", kAddiu) + clamp("0x00012000", kAddiu),
         path() + ": duplicate draw-distance clamp address 0x00012000"},
        {clamp("0x80012000", kAddiu, "0"), clamp_error("0x80012000", "reg must be 1..31")},
        {clamp("0x80012000", kAddiu, "32"), clamp_error("0x80012000", "reg must be 1..31")},
        {clamp("0x80012000", kAddiu, "9", "2147483648"),
         clamp_error("0x80012000", "max is not a signed 32-bit value")},
        {clamp("0x80012000", i_type(0x0F, 0, 9)),
         clamp_error("0x80012000", "expected 0x3C091234 must be an ALU instruction that reads reg 9")},
        {clamp("0x80012000", special(0x28, 9, 9)),
         clamp_error("0x80012000", "expected 0x01291828 must be an ALU instruction that reads reg 9")},
        // The first failing step decides: alignment before the register.
        {clamp("0x80012001", kAddiu, "0"), path() + ": draw-distance clamp address 0x80012001 is not instruction-aligned"},
    };
    for (const auto &[tables, message] : cases)
        EXPECT_EQ(error(tables), message) << tables;
}

TEST_F(DrawDistanceTableTest, QualityTablesAreRefused)
{
    // One message serves every form tried here: an empty table, a subtable with keys and a plain
    // integer named quality. The name decides, not the type or the contents.
    const std::string message =
        path() + ": [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's "
                 "[video] keys are its only look, and players adjust it through the built-in CRT Filter and Image "
                 "Filtering mods, docs/config_schema.md)";
    EXPECT_EQ(error("[quality]\n"), message);
    EXPECT_EQ(error("[quality.high]\nbloom = 1\n"), message);
    // A top-level key must come before the head's tables.
    test_files::write_text(file(), "quality = 1\n[game]\nname = \"x\"\nexe = \"e\"\nload_address = \"0x80010000\"\n"
                                   "text_size = \"0x1000\"\n[vidazeiler]\nseeds = \"s\"\n");
    // The file is already written in full, so the loader is called directly. ADD_FAILURE covers
    // the path where nothing is thrown.
    try {
        load_game_config(file());
        ADD_FAILURE() << "quality = 1 was accepted";
    } catch (const std::exception &e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST_F(DrawDistanceTableTest, ModImmediateSitesKeepLowSixteenBits)
{
    const uint32_t lw = i_type(0x23, 4, 2);
    // Four sites that must all load. The first two share an address but expect different words, so
    // they are not duplicates. 0xA0000000 is the start of RAM through the uncached segment, and
    // 0x80300000 lies above the first 2 MB but inside the 8 MB window through which the console
    // repeats its RAM.
    const GameConfig c = read(site("0x80012000", lw, "63", "65535, -1, 0, -32768, 7") +
                              site("0x80012000", i_type(0x0F, 0, 2), "0", "1") +
                              site("0xA0000000", lw, "1", "1") + site("0x80300000", lw, "1", "1"));
    ASSERT_EQ(c.mod_immediate_sites.size(), 4u) << "same address, different expected word: both kept";
    const ModImmediateSite &first = c.mod_immediate_sites[0];
    EXPECT_EQ(first.address, 0x80012000u);
    EXPECT_EQ(first.expected, lw);
    EXPECT_EQ(first.group, 63u);
    // Signed and unsigned spellings are both accepted and reduced to their low 16 bits: 65535 and
    // -1 become 0xFFFF, and -32768 becomes 0x8000.
    EXPECT_EQ(first.values, (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0, 0x8000, 7}));
    EXPECT_TRUE(read("[mod_immediate]\n").mod_immediate_sites.empty());
}

TEST_F(DrawDistanceTableTest, ModImmediateRulesFailWithTheirMessages)
{
    const uint32_t lw = i_type(0x23, 4, 2);
    // Starts with one value and gains fourteen in the loop, giving the longest list allowed; a
    // case below appends one more to cross the limit.
    std::string fifteen = "1";
    for (int i = 1; i < 15; ++i)
        fifteen += ", 1";
    // An empty string means the file loaded, so fifteen values and group 0 are within the rules.
    EXPECT_EQ(error(site("0x80012000", lw, "0", fifteen)), "");
    // Opcode 0x27 falls in the gap between the loads and the stores, so it is refused although it
    // lies numerically between LB and SW. 0xC0000000 would become 0 if just the segment bits were
    // dropped, so the segment has to be tested too. The last case differs in group and values,
    // which do not keep two sites with the same physical address and expected word apart.
    const std::pair<std::string, std::string> cases[] = {
        {site("0x80012000", lw, "0", "65536"), site_error("0x80012000", "value 65536 does not fit 16 bits")},
        {site("0x80012000", lw, "0", "-32769"), site_error("0x80012000", "value -32769 does not fit 16 bits")},
        // The value is checked before the site's other problems.
        {site("0x80012002", lw, "64", "70000"), site_error("0x80012002", "value 70000 does not fit 16 bits")},
        {site("0x80012000", lw, "0", fifteen + ", 1"), site_error("0x80012000", "at most 15 values")},
        {site("0x80012000", lw, "0", ""), site_error("0x80012000", "values must list at least one immediate")},
        {site("0x80012000", lw, "64", "1"), site_error("0x80012000", "group must be 0..63")},
        {site("0x80012000", lw, "-1", "1"), site_error("0x80012000", "group must be 0..63")},
        {site("0x80012002", lw, "0", "1"), site_error("0x80012002", "address is not instruction-aligned")},
        {site("0x1F800000", lw, "0", "1"), site_error("0x1F800000", "address is not main RAM")},
        {site("0xC0000000", lw, "0", "1"), site_error("0xC0000000", "address is not main RAM")},
        {site("0x80012000", i_type(0x27, 4, 2), "0", "1"),
         site_error("0x80012000", "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)")},
        {site("0x80012000", special(0x21, 4, 2), "0", "1"),
         site_error("0x80012000", "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)")},
        {site("0x80012000", lw, "0", "1") + site("0x00012000", lw, "5", "2"),
         path() + ": duplicate mod_immediate site 0x00012000"},
    };
    for (const auto &[tables, message] : cases)
        EXPECT_EQ(error(tables), message) << tables;
    // 1.5 fails on its type before any range test. Just this fragment is searched for, so the text
    // around it is not pinned.
    EXPECT_NE(error(site("0x80012000", lw, "0", "1.5")).find("values must be an array of integers; element 0 is a float"),
              std::string::npos);
}

TEST(ModImmediateSiteError, FirstProblemWins)
{
    // Begins with four faults at once and repairs the reported one at each step, which exposes the
    // order: alignment, opcode, group, values. The 16-bit range has no step here because the
    // values are already stored as uint16_t; the table reader must test it before narrowing.
    ModImmediateSite s{0x80012001, i_type(0x27, 0, 0), 64, {}};
    EXPECT_EQ(mod_immediate_site_error(s), "address is not instruction-aligned");
    s.address = 0x80012000;
    EXPECT_EQ(mod_immediate_site_error(s), "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)");
    // Opcode 0x2B is SW, the upper end of the accepted opcodes.
    s.expected = i_type(0x2B, 0, 0);
    EXPECT_EQ(mod_immediate_site_error(s), "group must be 0..63");
    s.group = 0;
    EXPECT_EQ(mod_immediate_site_error(s), "values must list at least one immediate");
    s.values = {1};
    EXPECT_EQ(mod_immediate_site_error(s), "");
}

} // namespace
