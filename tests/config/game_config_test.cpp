// The game configuration reader: defaults of a minimal file, every rule
// with its exact message in the reading order, the hexadecimal rule, the
// program layout taken from the executable's header, [netplay],
// [vidazeiler] and [load_accel].
#include "config/game_config.h"
#include "exe_builder.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fmt/format.h>

#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace VelmorantV4;

namespace {

// A project folder (its .gitignore marks it as the root) with game.toml.
class GameConfigTest : public ::testing::Test {
protected:
    // Runs before each test, so relative paths resolve against dir/proj whatever folder the test
    // program was started in.
    void SetUp() override { test_files::write_text(dir / "proj" / ".gitignore", ""); }

    fs::path file() const { return dir / "proj" / "game.toml"; }
    std::string path() const { return file().string(); }

    // Rewrites game.toml on each call, so a test can read several texts in turn and files placed
    // beside it stay where they are.
    GameConfig read(const std::string &text)
    {
        test_files::write_text(file(), text);
        return load_game_config(file());
    }
    // The message of the error the text fails with ("" when it reads).
    std::string error(const std::string &text)
    {
        // A returned "" means the text loaded, which lets one comparison cover both accepted and
        // refused texts.
        try {
            read(text);
        } catch (const std::exception &e) {
            return e.what();
        }
        return "";
    }

    // Each test object has its own scratch folder, so files written by one test are not seen by
    // the next.
    test_files::ScratchDir dir;
};

// With these two keys a text loads without a readable executable; the entry point and stack then
// fall back to defaults.
const char *kLayout = "load_address = \"0x80010000\"\ntext_size = \"0x2000\"\n";
const char *kGenerator = "[vidazeiler]\nseeds = \"seeds.txt\"\n";

std::string game(const std::string &extra)
{
    return std::string("[game]\nname = \"Demo\"\nexe = \"bin/DEMO.EXE\"\n") + kLayout + extra + "\n" + kGenerator;
}

// A valid file with more lines after its [vidazeiler] table.
std::string generator(const std::string &extra)
{
    // Plain keys in extra land in [vidazeiler], the last table opened, unless extra starts with a
    // table header.
    return game("") + extra + "\n";
}

TEST_F(GameConfigTest, MinimalFileGivesEveryDefault)
{
    // bin/DEMO.EXE is not created, so these values come from the file's few keys or from defaults.
    // The relative exe and seeds paths are joined to the project folder, and out_stem is the
    // executable's name without .EXE.
    const GameConfig c = read(game(""));
    EXPECT_EQ(c.config_path, file());
    EXPECT_EQ(c.project_root, dir / "proj");
    EXPECT_EQ(c.name, "Demo");
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.players, 1);
    EXPECT_EQ(c.exe, dir / "proj" / "bin" / "DEMO.EXE");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010000u) << "no key, no readable executable: the load address";
    EXPECT_EQ(c.text_size, 0x2000u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
    EXPECT_TRUE(c.discs.empty());
    EXPECT_FALSE(c.has_disc_crc);
    EXPECT_FALSE(c.require_cue);
    EXPECT_EQ(c.required_tracks, 0);
    EXPECT_EQ(c.local_viewport, "");
    EXPECT_EQ(c.seeds, dir / "proj" / "seeds.txt");
    EXPECT_TRUE(c.bios_thunks.empty());
    EXPECT_EQ(c.out_dir, dir / "proj" / "generated");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.discovery, "whole-image");
    EXPECT_EQ(c.out_stem, "DEMO");
    EXPECT_TRUE(c.patches.empty());
    EXPECT_FALSE(c.load_charge_batch);
    EXPECT_EQ(c.vsync_query_func, 0u);
    EXPECT_FALSE(c.offer_vulkan);
}

TEST_F(GameConfigTest, ValuesAsWritten)
{
    // Uses the [program] spelling of the main table and awkward but valid values: hexadecimal
    // without 0x, an address with a comment inside its string, absolute paths, and both the
    // preferred and the passed-over key of a pair.
    const GameConfig c = read(
        "[program]\nname = \"P\"\nid = \"SLUS_000.01\"\nregion = \"NTSC-U\"\nplayers = 2\nrom = \"/abs/p.bin\"\n"
        "exe = \"x/main.elf\"\nload_address = \"80010000\"\nentry_pc = \"0x80010100 # entry\"\n"
        "text_size = \"0x3000\"\nstack_base = \"0x801FF000\"\ndiscs = [\"a.cue\", \"/d/b.cue\"]\ndisc = \"c.cue\"\n"
        "disc_serials = [\"SLUS_000.01\"]\ndisc_crc = \"DEADBEEF\"\ndisc_sha1 = \"ABCdef\"\n"
        "required_disc_sha256 = [\"" + std::string(64, 'A') + "\"]\n"
        "[vidazeiler]\nseeds = \"s\"\nbios_thunks = \"t\"\nout_dir = \"/out\"\nstrict = false\n"
        "discovery = \"reachable\"\n[video]\noffer_vulkan = true\n");
    EXPECT_EQ(c.name, "P");
    EXPECT_EQ(c.region, "NTSC-U");
    EXPECT_EQ(c.players, 2);
    EXPECT_EQ(c.exe, dir / "proj" / "x" / "main.elf") << "exe wins over rom";
    EXPECT_EQ(c.entry_pc, 0x80010100u);
    EXPECT_EQ(c.stack_base, 0x801FF000u);
    ASSERT_EQ(c.discs.size(), 2u) << "disc is not read beside discs";
    // A relative path is resolved against the project folder, while an absolute one, like the next
    // entry, is kept as it is.
    EXPECT_EQ(c.discs[0], dir / "proj" / "a.cue");
    EXPECT_EQ(c.discs[1], fs::path("/d/b.cue"));
    // A separate flag records that the key was given, so a checksum of 0 can be told from no
    // checksum.
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
    // Hashes are stored in lower case, so later comparisons need not care how the file spelled
    // them.
    EXPECT_EQ(c.disc_sha1, "abcdef");
    EXPECT_EQ(c.required_disc_sha256, std::vector<std::string>{std::string(64, 'a')});
    EXPECT_EQ(c.bios_thunks, dir / "proj" / "t");
    EXPECT_EQ(c.out_dir, fs::path("/out"));
    EXPECT_FALSE(c.strict);
    EXPECT_EQ(c.discovery, "reachable");
    // .elf is not one of the endings that are stripped, so the full file name becomes the stem.
    EXPECT_EQ(c.out_stem, "main.elf");
    EXPECT_TRUE(c.offer_vulkan);
}

// A title whose program lies on its disc only takes its layout from the
// disc's boot program; without one the reason says why neither could be read.
std::vector<uint8_t> s_disc_program;

// The hook is a plain function pointer and cannot capture anything, so the program it returns is
// kept in s_disc_program. An empty vector makes it refuse every disc.
bool fake_disc_program(const fs::path &disc, std::vector<uint8_t> *exe, std::string *why)
{
    // Just the file name is compared, because the disc path has been joined to the scratch folder
    // by the time it arrives. On refusal *why is filled and *exe is left alone.
    if (disc.filename() != "game.cue" || s_disc_program.empty()) {
        *why = "no such disc";
        return false;
    }
    *exe = s_disc_program;
    return true;
}

TEST_F(GameConfigTest, AProgramOnTheDiscOnlyGivesItsLayout)
{
    // A 0x800-byte header followed by 0x1800 bytes of program, the size that the header word at
    // 0x1C states.
    std::vector<uint8_t> exe(0x800 + 0x1800, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    // Offset and value pairs: entry point at 0x10, load address at 0x18 and text size at 0x1C.
    // Entry and load address differ so that mixing them up would show.
    const uint32_t words[][2] = {{0x10, 0x80012340}, {0x18, 0x80011000}, {0x1C, 0x1800}};
    for (const auto &w : words)
        std::memcpy(&exe[w[0]], &w[1], 4);
    s_disc_program = exe;
    game_config_set_disc_program_reader(fake_disc_program);
    // No layout keys and no SLUS_000.01 file in the project, so the layout has to come through the
    // hook.
    const std::string text =
        "[game]\nname = \"x\"\nexe = \"SLUS_000.01\"\ndiscs = [\"game.cue\"]\n" + std::string(kGenerator);
    const GameConfig c = read(text);
    EXPECT_EQ(c.load_address, 0x80011000u);
    EXPECT_EQ(c.entry_pc, 0x80012340u);
    // 0x1800 is rounded up to whole 0x1000 pages, giving 0x2000.
    EXPECT_EQ(c.text_size, 0x2000u);

    // With the vector empty the fake refuses the disc as well, so neither source is left and the
    // message must mention both attempts.
    s_disc_program.clear();
    EXPECT_NE(error(text).find(", and the boot program of "), std::string::npos) << error(text);
    // The hook outlives this test, so it is removed; later tests would otherwise have their discs
    // answered by the fake.
    game_config_set_disc_program_reader(nullptr);
}

TEST_F(GameConfigTest, EveryRuleFailsWithItsMessage)
{
    const std::string p = path();
    // Exactly 64 digits. Dropping one gives a hash of the wrong length, and adding a g to that
    // restores the length but not the digits, so both halves of the rule are tried.
    const std::string hash64(64, 'a');
    struct Case {
        std::string text;
        std::string message;
    };
    // Some cases break several rules to show which is tested first. A patch with an empty id and
    // address "zz" fails on the address, but with address 0x80010002 it fails on the id: the
    // numbers are parsed first, then the id is tested, then alignment. For the viewport state keys
    // the order is pairing, then the need for local_viewport, then the empty list. Duplicate
    // addresses are found by physical address: 0x80010000 and 0xA0010000 both reduce to
    // 0x00010000.
    const std::vector<Case> cases = {
        {"[other]\nx = 1\n", p + ": missing [game] (or [program]) block"},
        {"[game]\nname = \"x\"\n" + std::string(kLayout) + kGenerator, p + ": [game] missing 'exe' or 'rom' field"},
        {game("required_disc_sha256 = []"), "game.required_disc_sha256 must not be empty"},
        {game("required_disc_fps = [\"" + hash64.substr(1) + "\"]"),
         "game.required_disc_fps requires 64 hexadecimal characters per hash"},
        {game("required_disc_fps = [\"" + hash64.substr(1) + "g\"]"),
         "game.required_disc_fps requires 64 hexadecimal characters per hash"},
        {game("disc_crc = \"xyz\""), "config field 'game.disc_crc': expected hex string, got 'xyz' (no digits)"},
        {"[game]\nname = \"x\"\nexe = \"none.exe\"\ntext_size = \"0x1000\"\n" + std::string(kGenerator),
         "game.toml: the exe file is missing at " + (dir / "proj" / "none.exe").string() +
             "; [game] gives no 'load_address' to use instead"},
        {"[game]\nname = \"x\"\nexe = \"none.exe\"\nload_address = \"0x80010000\"\n" + std::string(kGenerator),
         "game.toml: the exe file is missing at " + (dir / "proj" / "none.exe").string() +
             "; [game] gives no 'text_size' to use instead"},

        {game("[netplay]\nlocal_viewport = \"horizontal\""),
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {game("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\""),
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {game("[netplay]\nlocal_viewport_aspect = \"fixed\""),
         "[netplay] local_viewport_aspect requires local_viewport"},
        {game("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\""),
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {game("[netplay]\nlocal_viewport_renderer = \"projection\""),
         "[netplay] local_viewport_renderer requires local_viewport"},
        {game("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_width_sites = [\"0x80010000\"]"),
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {game("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
              "local_viewport_width_sites = [\"0x80800000\"]"),
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {game("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
              "local_viewport_width_sites = [\"0x80010000\", \"0xA0010000\"]"),
         "[netplay] duplicate local_viewport_width_sites address"},
        {game("[netplay]\nlocal_viewport_state_addr = \"0x80010000\""),
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {game("[netplay]\nlocal_viewport_state_addr = \"0x80010000\"\nlocal_viewport_state_values = []"),
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {game("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"0x80010000\"\n"
              "local_viewport_state_values = []"),
         "[netplay] local_viewport_state_values must not be empty"},
        {"[game]\nname = \"x\"\nexe = \"e\"\n" + std::string(kLayout), p + ": missing [vidazeiler] block"},
        {"[game]\nname = \"x\"\nexe = \"e\"\n" + std::string(kLayout) + "[vidazeiler]\nstrict = true\n",
         p + ": [vidazeiler] missing 'seeds' field"},
        {"[game]\nname = \"x\"\nexe = \"e\"\n" + std::string(kLayout) +
             "[vidazeiler]\nseeds = \"s\"\ndiscovery = \"Reachable\"\n",
         p + ": [vidazeiler].discovery must be 'whole-image' or 'reachable'"},
        {generator("[[vidazeiler.patch]]\nid = \"\"\naddress = \"0x80010002\"\nexpected = \"0\"\nreplacement = \"0\""),
         "vidazeiler.patch.id must not be empty"},
        {generator("[[vidazeiler.patch]]\nid = \"a\"\naddress = \"0x80010002\"\nexpected = \"0\"\nreplacement = \"0\""),
         p + ": vidazeiler patch 'a' address 0x80010002 is not instruction-aligned"},
        {generator("[[vidazeiler.patch]]\nid = \"a\"\naddress = \"0x80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
              "[[vidazeiler.patch]]\nid = \"a\"\naddress = \"0x80010004\"\nexpected = \"0\"\nreplacement = \"0\""),
         p + ": duplicate [[vidazeiler.patch]] id 'a'"},
        {generator("[[vidazeiler.patch]]\nid = \"a\"\naddress = \"0x80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
              "[[vidazeiler.patch]]\nid = \"b\"\naddress = \"0xA0010000\"\nexpected = \"0\"\nreplacement = \"0\""),
         p + ": duplicate [[vidazeiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
        {generator("[[vidazeiler.patch]]\nid = \"\"\naddress = \"zz\"\nexpected = \"0\"\nreplacement = \"0\""),
         "config field 'vidazeiler.patch.address': expected hex string, got 'zz' (no digits)"},
        {game("[load_accel.vsync_query]\nfunc = \"0x80010000\""),
         p + ": [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
             "timer1_cache_addr must be set together"},
    };
    // The whole message is compared, so a change in wording, quoting or the leading path fails the
    // case.
    for (const Case &c : cases)
        EXPECT_EQ(error(c.text), c.message) << c.text;
}

TEST_F(GameConfigTest, AnExeThatIsNoExecutableIsNamedWhenItsHeaderIsNeeded)
{
    // The exe key names the configuration file itself, which exists but is too short to hold a
    // header. load_address is given and text_size is not, so the header is still needed.
    const std::string message =
        error("[game]\nname = \"x\"\nexe = \"game.toml\"\nload_address = \"0x80010000\"\n" + std::string(kGenerator));
    // rfind from position 0 tests for a prefix. The details after "File too small: " are left
    // unchecked, and the missing key is searched for separately.
    EXPECT_EQ(message.rfind("game.toml: the exe file " + path() + " is not a usable PS-X EXE (File too small: ", 0), 0u)
        << message;
    EXPECT_NE(message.find("); [game] gives no 'text_size' to use instead"), std::string::npos) << message;
}

TEST_F(GameConfigTest, ModInstructionSitesMustBeAlignedMainRam)
{
    // The list follows kGenerator's lines, so it is a key of [vidazeiler]. The layout keys are
    // present, which keeps the missing executable from causing an error of its own.
    const auto with_site = [&](const std::string &site) {
        return error(std::string("[game]\nname = \"x\"\nexe = \"e\"\n") + kLayout + kGenerator +
                     "mod_instruction_sites = [\"" + site + "\"]\n");
    };
    // 0x807FFFFC is the last word of the 8 MB window, reached through the cached segment; the
    // other two are its first word through the uncached and the unmapped low addresses.
    for (const char *ok : {"0x807FFFFC", "0xA0000000", "0x00000000"})
        EXPECT_EQ(with_site(ok), "") << ok;
    // One address for each way to fail: the first word past the window, the scratchpad, a segment
    // that does not map RAM, and a RAM address that is not a multiple of 4. Dropping the top bits
    // of 0xC0000000 would leave 0, so the segment must be tested as well.
    for (const char *bad : {"0x80800000", "0x1F800000", "0xC0000000", "0x80010002"})
        EXPECT_EQ(with_site(bad), "mod instruction site must be aligned main RAM") << bad;
}

// Each site is read and tested in list order: the first bad entry is the
// one reported, whichever rule it breaks.
TEST_F(GameConfigTest, TheFirstBadModInstructionSiteIsReported)
{
    const std::string misaligned = "mod instruction site must be aligned main RAM";
    const std::string unreadable = "config field 'vidazeiler.mod_instruction_sites': expected hex string, got 'zz' "
                                   "(no digits)";
    struct Case {
        const char *sites;
        std::string message;
    };
    // The pairs hold the same two faults in opposite order. If the whole list were parsed before
    // any address was tested, the first and last cases would report 'zz' instead.
    const Case cases[] = {
        {"\"0x80010002\", \"zz\"", misaligned},
        {"\"zz\", \"0x80010002\"", unreadable},
        {"\"0x80010000\", \"zz\", \"0xC0000000\"", unreadable},
        {"\"0x80010000\", \"0xC0000000\", \"zz\"", misaligned},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error(generator(std::string("mod_instruction_sites = [") + c.sites + "]")), c.message) << c.sites;
}

TEST_F(GameConfigTest, TheFirstRuleInReadingOrderWinsOverFileOrder)
{
    // [vidazeiler] comes first in the file and is wrong, but [game] is read
    // before it.
    EXPECT_EQ(error("[vidazeiler]\ndiscovery = \"bad\"\n[game]\nname = \"x\"\nexe = \"e\"\n"
                    "load_address = \"0x80010000\"\ntext_size = \"0x1000\"\ndisc_crc = \"q\"\n"),
              "config field 'game.disc_crc': expected hex string, got 'q' (no digits)");
    // [netplay] is read before [vidazeiler].
    EXPECT_EQ(error("[vidazeiler]\ndiscovery = \"bad\"\nseeds = \"s\"\n[netplay]\nlocal_viewport = \"x\"\n[game]\n"
                    "name = \"x\"\nexe = \"e\"\n" + std::string(kLayout)),
              "[netplay] local_viewport must be \"vertical_split\", got 'x'");
}

TEST_F(GameConfigTest, KeysOfTheWrongTypeOrMissingNameTheirTableKeyTypeAndLine)
{
    // Each message is one line: the table, the key, the type the reader
    // wanted and what it found, the file and the line.
    const struct {
        // PATH stands for the configuration file's path, which is not known until the scratch
        // folder exists; the number after it is the line in the assembled text. An error on a
        // missing key gives the line of its table, here 1, because the key has no line of its own.
        std::string text;
        std::string message; // the file's path follows it
    } cases[] = {
        {game("disc_crc = 5"), "[game] disc_crc must be a string, not an integer (PATH:6)"},
        {game("players = \"two\""), "[game] players must be an integer, not a string (PATH:6)"},
        {game("players = 1.5"), "[game] players must be an integer, not a float (PATH:6)"},
        {game("discs = \"a.cue\""), "[game] discs must be an array of strings, not a string (PATH:6)"},
        {game("discs = [\"a.cue\", 2]"), "[game] discs must be an array of strings; element 1 is an integer (PATH:6)"},
        {std::string("[game]\nexe = \"e\"\n") + kLayout + kGenerator, "[game] name is missing; it must be a string (PATH:1)"},
        {"netplay = 3\n" + game(""), "netplay must be a table, not an integer (PATH:1)"},
        {game("") + "[netplay]\nrequire_cue = \"yes\"\n",
         "[netplay] require_cue must be true or false, not a string (PATH:10)"},
        {game("") + "[vidazeiler.patch]\nid = \"a\"\n",
         "[vidazeiler] patch must be an array of tables, not a table (PATH:9)"},
        {game("") + "[[vidazeiler.patch]]\nid = \"a\"\naddress = 4\n",
         "[[vidazeiler.patch]] entry 0 address must be a string, not an integer (PATH:11)"},
        {game("") + "[load_accel.vsync_query]\nfunc = 1\ncounter_addr = \"1\"\ngpustat_ptr_addr = \"1\"\n"
                    "timer1_ptr_addr = \"1\"\ntimer1_cache_addr = \"1\"\n",
         "[load_accel.vsync_query] func must be a string, not an integer (PATH:10)"},
        {game("players = 99999999999999999999999"), "[game] players out of range (1..8): 99999999999999999999999"},
    };
    for (const auto &c : cases) {
        std::string message = c.message;
        // The out-of-range message carries no position, so it has no PATH to replace and is
        // compared as it stands.
        if (const size_t at = message.find("PATH"); at != std::string::npos)
            message.replace(at, 4, path());
        EXPECT_EQ(error(c.text), message) << c.text;
    }
    // The parser's own wording is not pinned. What is checked is the prefix, that the message
    // stays on one line, and that it gives the file and a position.
    const std::string syntax = error("[game]\nname = \n");
    EXPECT_EQ(syntax.rfind("TOML syntax error in " + path() + ": ", 0), 0u) << syntax;
    EXPECT_EQ(syntax.find('\n'), std::string::npos) << syntax;
    EXPECT_NE(syntax.find("(" + path() + ":"), std::string::npos) << syntax;
    // A path that exists but is a folder must get a different message from a path that does not
    // exist, which is tried next.
    fs::create_directories(dir / "folder.toml");
    try {
        load_game_config(dir / "folder.toml");
        // FAIL records the failure and returns from the test, so the missing-file check below
        // would not run.
        FAIL() << "a folder read as a file";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + (dir / "folder.toml").string() + ": not a file");
    }
    try {
        load_game_config(dir / "missing.toml");
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + (dir / "missing.toml").string());
    }
}

TEST_F(GameConfigTest, IntegersOutsideTheirRangesAreRefusedWithTheRange)
{
    // 4294967297 is 2^32 + 1 and would become 1, a valid player count, if cut to 32 bits. The
    // range must therefore be tested on the full integer, and the message must print that integer.
    const std::pair<std::string, std::string> cases[] = {
        {game("players = 0"), "[game] players out of range (1..8): 0"},
        {game("players = 9"), "[game] players out of range (1..8): 9"},
        {game("players = -5"), "[game] players out of range (1..8): -5"},
        {game("players = 4294967297"), "[game] players out of range (1..8): 4294967297"},
        {generator("[netplay]\nrequired_tracks = 100"), "[netplay] required_tracks out of range (0..99): 100"},
        {generator("[netplay]\nrequired_leadout_lba = -1"),
         "[netplay] required_leadout_lba out of range (0..4294967295): -1"},
        {generator("[netplay]\nrequired_leadout_lba = 4294967296"),
         "[netplay] required_leadout_lba out of range (0..4294967295): 4294967296"},
    };
    for (const auto &[text, message] : cases)
        EXPECT_EQ(error(text), message) << text;
    // The ends of each range are accepted: 1 and 8 players, 99 tracks, and the largest unsigned
    // 32-bit leadout.
    EXPECT_EQ(read(game("players = 8")).players, 8);
    EXPECT_EQ(read(game("players = 1")).players, 1);
    const GameConfig c = read(generator("[netplay]\nrequired_tracks = 99\nrequired_leadout_lba = 4294967295"));
    EXPECT_EQ(c.required_tracks, 99);
    EXPECT_EQ(c.required_leadout_lba, 0xFFFFFFFFu);
}

TEST_F(GameConfigTest, UnknownKeysAndTablesAreWarnedAboutAndIgnored)
{
    // Warnings go to stderr, and googletest allows one capture at a time, so each capture is
    // collected before the next one starts.
    testing::internal::CaptureStderr();
    const GameConfig c = read(game("playerz = 2") + "[video]\nfov_scale = 1.5\nrenderr = \"software\"\n"
                                                     "[widescreen]\nhud = true\n[load_accel.vsync_quer]\nfunc = \"1\"\n");
    const std::string warnings = testing::internal::GetCapturedStderr();
    // The misspelled key does not reach players, which keeps its default.
    EXPECT_EQ(c.players, 1);
    // The warnings come in file order. [widescreen] is a known table, so just its key is named; an
    // unknown table gets one warning for itself and none for the func inside it.
    EXPECT_EQ(warnings, "velmorant: warning: unknown key [game] playerz ignored (" + path() + ":6)\n"
                        "velmorant: warning: unknown key [video] renderr ignored (" + path() + ":11)\n"
                        "velmorant: warning: unknown key [widescreen] hud ignored (" + path() + ":13)\n"
                        "velmorant: warning: unknown table [load_accel.vsync_quer] ignored (" + path() + ":14)\n")
        << "fov_scale is the GTE's";

    testing::internal::CaptureStderr();
    // rom beside exe, disc beside discs and [program] beside [game] each lose to their partner,
    // yet the reader knows them, so they stay silent.
    read(game("rom = \"old.exe\"\ndisc = \"a.cue\"\ndiscs = [\"b.cue\"]") +
         "[controller]\ndirect_shortcut_button = \"a\"\n[program]\nname = \"other\"\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "")
        << "keys the reader knows but passes over are not unknown";
}

TEST_F(GameConfigTest, LayoutComesFromTheExecutableWhereKeysAreMissing)
{
    // Entry and load address differ so that each must come from its own header word. The size is
    // not a whole number of pages: 0x1234 becomes 0x2000.
    exe_builder::Layout layout{.pc = 0x80010100u, .load = 0x80010000u, .text_size = 0x1234};
    test_files::write_bytes(dir / "proj" / "bin" / "DEMO.EXE", exe_builder::make_exe(layout));
    const std::string head = "[game]\nname = \"x\"\nexe = \"bin/DEMO.EXE\"\n";
    GameConfig c = read(head + kGenerator);
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010100u);
    EXPECT_EQ(c.text_size, 0x2000u) << "rounded up to a page";
    EXPECT_EQ(c.stack_base, 0x801FFFF0u) << "a zero stack word";

    // 0x1000 is already a whole page and must not grow to 0x2000. The stack word is now non-zero
    // and replaces the default.
    layout.text_size = 0x1000;
    layout.stack_word = 0x801F0000u;
    test_files::write_bytes(dir / "proj" / "bin" / "DEMO.EXE", exe_builder::make_exe(layout));
    // Keys and header are combined field by field: the entry point comes from the file, while load
    // address, size and stack still come from the header.
    c = read(head + "entry_pc = \"0x80010008\"\n" + kGenerator);
    EXPECT_EQ(c.text_size, 0x1000u) << "a page stays a page";
    EXPECT_EQ(c.entry_pc, 0x80010008u) << "a key wins over the header";
    EXPECT_EQ(c.stack_base, 0x801F0000u);

    // All four keys: the executable is never opened, so a wrong one is fine.
    test_files::write_bytes(dir / "proj" / "bin" / "DEMO.EXE", {1, 2, 3});
    // A text_size written in the file is kept as it is; 0x1234 is not rounded as the same size
    // from a header would be.
    c = read(head + "load_address = \"0x80020000\"\nentry_pc = \"0x80020000\"\ntext_size = \"0x1234\"\n"
                    "stack_base = \"0x80100000\"\n" + kGenerator);
    EXPECT_EQ(c.text_size, 0x1234u);
    EXPECT_EQ(c.stack_base, 0x80100000u);
}

TEST_F(GameConfigTest, PatchesListsAndLoadAcceleration)
{
    // The five vsync_query addresses are given together, which is what makes the reader take the
    // horizon sites. Their strings have no 0x and are still read as hexadecimal.
    const GameConfig c = read(
        std::string("[game]\nname = \"x\"\nexe = \"e\"\n") + kLayout +
        "[vidazeiler]\nseeds = \"s\"\nhot_funcs = [\"0x80010010\", \"0x80010020\"]\nload_charge_batch = true\n"
        "mod_instruction_sites = [\"0x80010000\", \"0x80010000\"]\n"
        "[[vidazeiler.patch]]\nid = \"a\"\naddress = \"0x80010000\"\nexpected = \"0x1\"\nreplacement = \"0x2\"\n"
        "note = \"first\"\n[[vidazeiler.patch]]\nid = \"A\"\naddress = \"0x80010004\"\nexpected = \"0\"\n"
        "replacement = \"0\"\n[data_shards]\nfuncs = [\"0x80010000\"]\n"
        "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
        "timer1_ptr_addr = \"4\"\ntimer1_cache_addr = \"5\"\nevent_horizon_sites = [\"0x10\", \"0x20\"]\n");
    ASSERT_EQ(c.patches.size(), 2u) << "ids differing in case are distinct";
    EXPECT_EQ(c.patches[0].note, "first");
    EXPECT_EQ(c.patches[0].replacement, 2u);
    EXPECT_EQ(c.data_shard_funcs, std::vector<uint32_t>{0x80010000u});
    // Unlike patches, where two entries for one address would compete, this list may name an
    // address twice, and both entries are kept.
    EXPECT_EQ(c.mod_instruction_sites.size(), 2u) << "duplicates allowed";
    // load_charge_batch is a switch without a list of its own; turning it on copies hot_funcs.
    EXPECT_EQ(c.load_charge_batch_funcs, c.hot_funcs) << "the batch takes the hot functions";
    EXPECT_EQ(c.vsync_query_timer1_cache_addr, 5u);
    EXPECT_EQ(c.vsync_query_event_horizon_sites, (std::vector<uint32_t>{0x10, 0x20}));
    EXPECT_FALSE(c.vsync_query_event_horizon_any);

    // Horizon keys without the five addresses are not read, even when bad.
    const GameConfig quiet = read(game("[load_accel.vsync_query]\nevent_horizon_sites = [\"zz\"]"));
    EXPECT_TRUE(quiet.vsync_query_event_horizon_sites.empty());
}

TEST(ParseHex, EdgeCases)
{
    struct Case {
        const char *text;
        uint32_t value;
    };
    // Reading follows the habits of strtoul: leading space, a sign and 0x in either case are
    // accepted, and parsing stops at the first character that is no digit, so "12zz" is 0x12. In
    // "0x" the leading 0 counts as a digit and gives 0. A minus sign wraps modulo 2^32, so "-1"
    // becomes 0xFFFFFFFF and "-0x80000000" becomes 0x80000000.
    const Case ok[] = {{"0x1F", 0x1F}, {"1f", 0x1F}, {" 0X1f", 0x1F}, {"12zz", 0x12}, {"-1", 0xFFFFFFFF},
                       {"+0x10", 0x10}, {"0x", 0},    {"0x80010000 # comment", 0x80010000}, {"FFFFFFFF", 0xFFFFFFFF},
                       {"-0x80000000", 0x80000000}};
    for (const Case &c : ok)
        EXPECT_EQ(parse_hex(c.text, "f"), c.value) << c.text;
    // Two different failures: 0x100000000 is 2^32, one past the largest value, while the other
    // texts hold no hexadecimal digit at their start. The second argument of parse_hex is the
    // field name in the message.
    const std::pair<const char *, const char *> bad[] = {
        {"0x100000000", "config field 'f': expected hex string, got '0x100000000' (out of range)"},
        {"zz", "config field 'f': expected hex string, got 'zz' (no digits)"},
        {"", "config field 'f': expected hex string, got '' (no digits)"},
        {"-", "config field 'f': expected hex string, got '-' (no digits)"},
    };
    for (const auto &[text, message] : bad) {
        try {
            parse_hex(text, "f");
            ADD_FAILURE() << text;
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(DeriveOutStem, StripsOnlyBinAndExe)
{
    // Only a final .bin or .exe is removed, in any case, so "x.bin.gz" keeps its name and "exe"
    // without a dot is no ending. ".exe" becomes empty, which differs from std::filesystem, where
    // a leading dot starts a name and not an extension.
    const std::pair<const char *, const char *> cases[] = {
        {"game.EXE", "game"}, {"image.bin", "image"}, {"main.elf", "main.elf"}, {".exe", ""}, {"exe", "exe"},
        {"a.Bin", "a"},       {"x.bin.gz", "x.bin.gz"}};
    for (const auto &[name, stem] : cases)
        EXPECT_EQ(derive_out_stem(name), stem) << name;
}

} // namespace

namespace {

TEST(DemoGameConfig, TheBundledDemoIsConfiguredLikeAnyTitle)
{
    // The folder comes from a macro set at build time and must already hold the demo's game.toml
    // and the program, or loading throws and the test fails.
    const fs::path file = fs::path(VELMORANT_BINARY_DIR) / "game.toml";
    const GameConfig c = load_game_config(file);
    EXPECT_EQ(c.name, "Velmorant Demo");
    EXPECT_EQ(c.load_address, 0x80010000u) << "from the demo's header";
    // A size taken from a header is rounded to whole pages, so the remainder is 0 whatever the
    // demo's program measures.
    EXPECT_EQ(c.text_size % 0x1000, 0u);
    // The demo's exact entry point and size are not fixed here; the entry just has to lie in the
    // half-open range from the load address to the end of the text.
    EXPECT_GE(c.entry_pc, c.load_address);
    EXPECT_LT(c.entry_pc, c.load_address + c.text_size);
    ASSERT_EQ(c.discs.size(), 1u);
    EXPECT_EQ(c.discs[0].filename(), "demo.cue");
    // Loading does not require these files to exist when the layout keys are given, so their
    // presence is checked separately.
    EXPECT_TRUE(fs::exists(c.exe));
    EXPECT_TRUE(fs::exists(c.seeds));
    EXPECT_EQ(c.out_stem, "demo");
}

} // namespace
