// Game options: the game_options.toml reader, the options file's name, and
// the store over a fake guest memory (load, store answers, exit write and
// the debug report).
#include "config/game_options.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <climits>
#include <optional>
#include <stdexcept>
#include <toml.hpp>

namespace fs = std::filesystem;
using namespace VelmorantV4;
using nlohmann::json;

namespace {

// ---- game_options.toml ----

class GameOptionsTomlTest : public ::testing::Test {
protected:
    fs::path file() const { return dir / "game_options.toml"; }

    // Each call replaces the text of the same file, so one test can read several versions in a
    // row. What load_game_options throws passes through to the caller; error() relies on that.
    GameOptions read(const std::string &text)
    {
        test_files::write_text(file(), text);
        return load_game_options(file());
    }
    // Turns a failed read into its message so that a test can compare it as text. A read that
    // succeeds gives "", which no expected message equals, so a missing exception fails the
    // comparison too.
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

// An absent file is a normal state, not an error: an empty path, a missing file and a missing
// parent folder all give an empty list. Only an entry that exists but is no file is an error, see
// FolderIsNotAFile.
TEST_F(GameOptionsTomlTest, NoFileGivesNoOptions)
{
    EXPECT_TRUE(load_game_options("").empty());
    EXPECT_TRUE(load_game_options(dir / "game_options.toml").empty());
    EXPECT_TRUE(load_game_options(dir / "missing" / "game_options.toml").empty());
    EXPECT_TRUE(read("[other]\nx = 1\n").empty()) << "a file without [[option]]";
}

TEST_F(GameOptionsTomlTest, OptionsInFileOrder)
{
    // The two entries differ on purpose. Addresses are hex strings with or without 0x, and the
    // second entry leaves out init_store_pc, min and max to show their defaults: 0 and no range.
    const GameOptions options = read("[[option]]\nname = \"speed\"\naddr = \"80100000\"\nsize = 2\n"
                                     "init_store_pc = \"0x80012340\"\nmin = -3\nmax = 9\n"
                                     "[[option]]\nname = \"sound\"\naddr = \"0xA0100010\"\nsize = 1\n");
    ASSERT_EQ(options.size(), 2u);
    const GameOption &speed = options[0];
    EXPECT_EQ(speed.name, "speed");
    EXPECT_EQ(speed.addr, 0x80100000u);
    EXPECT_EQ(speed.size, 2);
    EXPECT_EQ(speed.init_store_pc, 0x80012340u);
    EXPECT_TRUE(speed.has_range);
    EXPECT_EQ(speed.min, -3);
    EXPECT_EQ(speed.max, 9);
    const GameOption &sound = options[1];
    EXPECT_EQ(sound.name, "sound");
    EXPECT_EQ(sound.addr, 0xA0100010u);
    EXPECT_EQ(sound.size, 1);
    EXPECT_EQ(sound.init_store_pc, 0u);
    EXPECT_FALSE(sound.has_range);
}

// The max key alone decides whether an option has a range. With max = 7 and no min the range
// starts at 0; with min = 5 and no max the 5 is ignored and min stays 0.
TEST_F(GameOptionsTomlTest, RangeNeedsMax)
{
    const std::string head = "[[option]]\nname = \"speed\"\naddr = \"80100000\"\nsize = 1\n";
    const GameOption min_only = read(head + "min = 5\n").at(0);
    EXPECT_FALSE(min_only.has_range);
    EXPECT_EQ(min_only.min, 0) << "min without max is not read";
    // Equal bounds are a valid range of one value; only max below min is refused, as the 5 and 3
    // row in RuleFailures shows.
    const GameOption equal = read(head + "min = 5\nmax = 5\n").at(0);
    EXPECT_TRUE(equal.has_range);
    EXPECT_EQ(equal.min, 5);
    EXPECT_EQ(equal.max, 5);
    const GameOption max_only = read(head + "max = 7\n").at(0);
    EXPECT_EQ(max_only.min, 0);
    EXPECT_EQ(max_only.max, 7);
}

TEST_F(GameOptionsTomlTest, RuleFailures)
{
    // The name comes first in each entry because the messages quote it; the rows add only the part
    // that breaks a rule.
    const std::string head = "[[option]]\nname = \"speed\"\n";
    const struct {
        std::string body, message;
    } cases[] = {
        {"addr = \"80100000\"\nsize = 4\n", "game_options [[option]] 'speed' size must be 1 or 2: 4"},
        {"addr = \"80100000\"\nsize = 0\n", "game_options [[option]] 'speed' size must be 1 or 2: 0"},
        {"addr = \"80100000\"\nsize = 1\nmin = 5\nmax = 3\n", "game_options 'speed' max (3) < min (5)"},
        {"addr = \"zz\"\nsize = 1\n",
         "config field 'game_options [[option]] 'speed' addr': expected hex string, got 'zz' (no digits)"},
        {"addr = \"80100000\"\nsize = 1\ninit_store_pc = \"pc\"\n",
         "config field 'game_options 'speed' init_store_pc': expected hex string, got 'pc' (no digits)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(error(head + c.body), c.message);
    }
    // The first entry is valid here, yet nothing of it comes back: the exception from the second
    // entry takes the place of the whole list.
    EXPECT_EQ(error(head + "addr = \"80100000\"\nsize = 2\n[[option]]\nname = \"x\"\naddr = \"1\"\nsize = 3\n"),
              "game_options [[option]] 'x' size must be 1 or 2: 3")
        << "the first bad entry ends the read";
}

TEST_F(GameOptionsTomlTest, WrongTypesAndMissingKeysNameTheKey)
{
    // In the first row 0x80100000 is a valid TOML integer and is still refused, because an address
    // has to be a quoted hex string. The size is the reverse: a quoted "1" is refused.
    const std::pair<std::string, std::string> cases[] = {
        {"[[option]]\nname = \"speed\"\naddr = 0x80100000\nsize = 1\n", "addr must be a string, not an integer"},
        {"[[option]]\nname = \"speed\"\nsize = 1\n", "addr is missing; it must be a string"},
        {"[[option]]\naddr = \"1\"\nsize = 1\n", "name is missing; it must be a string"},
        {"option = 5\n", "option must be an array of tables, not an integer"},
        {"[[option]]\nname = \"speed\"\naddr = \"1\"\nsize = \"1\"\n", "size must be an integer, not a string"},
    };
    // rfind with position 0 can match only at the start, so this is a starts-with test. The text
    // after " (" is left out of the comparison, and the streamed error shows the full message when
    // a row fails.
    for (const auto &[text, message] : cases)
        EXPECT_EQ(error(text).rfind(message + " (", 0), 0u) << error(text);
    // A syntax error keeps the TOML library's own exception type instead of being turned into one
    // of the messages above.
    EXPECT_THROW(read("[[option]\n"), toml::syntax_error);
}

TEST_F(GameOptionsTomlTest, FolderIsNotAFile)
{
    // A folder takes the file's name, so the path exists but holds no readable file. The loader
    // must report this rather than treat it as absent.
    fs::create_directories(file());
    EXPECT_EQ(error(""), "cannot read " + file().string() + ": not a file");
}

// ---- The options file's name ----

TEST(GameOptionsFileName, KeepsOnlySafeCharacters)
{
    // In these rows letters, digits, '-' and '_' survive, while dots, slashes, backslashes,
    // colons, blanks, control characters and non-ASCII bytes are dropped. So "../../etc/x" becomes
    // "etcx" and the name cannot lead into another folder. If nothing is left, "game" is used.
    const struct {
        std::string id, name;
    } cases[] = {
        {"SLUS-01234_A", "SLUS-01234_A.options"},
        {"", "game.options"},
        {"../../etc/x", "etcx.options"},
        {"C:\\cards\\SLES.123", "CcardsSLES123.options"},
        {"...", "game.options"},
        {"a b\tc\n\xC3\xA9", "abc.options"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(game_options_file_name(c.id), c.name);
    }
}

// ---- The store ----

std::array<uint8_t, 0x200000> g_ram; // guest main RAM, 2 MiB mirrored

// The mask is 0x1FFFFF and works only because the RAM size is a power of two. It drops the segment
// bits, so 0x80100000, 0xA0100000 and 0x00100000 all read index 0x100000.
uint8_t fake_read_byte(uint32_t address)
{
    return g_ram[address & (g_ram.size() - 1)];
}

// Writes the low byte first, the guest's byte order: poke(kWide, 0x1234, 2) puts 0x34 at kWide and
// 0x12 after it. Each byte address is masked by itself, so a write at the end of RAM wraps around.
void poke(uint32_t address, uint32_t value, int size)
{
    for (int b = 0; b < size; ++b)
        g_ram[(address + b) & (g_ram.size() - 1)] = static_cast<uint8_t>(value >> (8 * b));
}

// One field as a test states it; arm() spreads it over the parallel arrays the store takes. The
// default bounds cover all of int32_t, so no value is out of range. The name is a borrowed pointer
// and must stay alive at least until arm() has run.
struct Field {
    uint32_t addr;
    uint8_t size;
    const char *name;
    int32_t min = INT32_MIN;
    int32_t max = INT32_MAX;
};

constexpr uint32_t kSpeed = 0x80100000u; // 1 byte, 0..100
constexpr uint32_t kWide = 0x80100010u;  // 2 bytes, no range
// Differs from every saved value in these tests, so getting 0x55 back shows that the store passed
// the value through.
constexpr uint32_t kPassed = 0x55u;      // the value a test store passes in

// Tests compare the written file byte for byte, so this has to match the store's header line
// exactly, line feed included.
const char *const kComment = "# Persistent game options (issue #5). Written by the runtime on exit.\n";

class GameOptionsStoreTest : public ::testing::Test {
protected:
    // The store is reached through free functions and keeps its state between calls, so each test
    // starts from zeroed RAM and a known reader. Zeros matter: the save decides by nonzero fields
    // whether a new file is worth writing.
    void SetUp() override
    {
        g_ram.fill(0);
        game_options_set_memory_reader(fake_read_byte);
    }
    // A null path and a count of 0 switch the store off, so no fields or path of this test reach
    // the next one. The reader is removed after that.
    void TearDown() override
    {
        game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        game_options_set_memory_reader(nullptr);
    }

    // The "cards" folder is not there in a fresh scratch folder. write_options makes it along with
    // the file; tests that expect a save to create the file make the folder first.
    fs::path options_path() const { return dir / "cards" / "SLUS-01234.options"; }
    void write_options(const std::string &text) const { test_files::write_text(options_path(), text); }
    std::string written() const
    {
        const test_files::Bytes bytes = test_files::read_bytes(options_path());
        return std::string(bytes.begin(), bytes.end());
    }

    // Calls the store's setup with one array per property, the same index meaning the same field.
    // The arrays die when this returns, so later store, save and report calls must not depend on
    // them.
    void arm(const std::vector<Field> &fields, const std::string &path)
    {
        std::vector<uint32_t> addresses;
        std::vector<uint8_t> sizes;
        std::vector<const char *> names;
        std::vector<int32_t> minimums, maximums;
        for (const Field &f : fields) {
            addresses.push_back(f.addr);
            sizes.push_back(f.size);
            names.push_back(f.name);
            minimums.push_back(f.min);
            maximums.push_back(f.max);
        }
        game_options_configure(path.c_str(), addresses.data(), sizes.data(), names.data(), minimums.data(),
                               maximums.data(), static_cast<int32_t>(fields.size()));
    }
    // The two fields most tests use: speed (1 byte, 0..100) and wide.
    void arm_speed_and_wide() { arm({{kSpeed, 1, "speed", 0, 100}, {kWide, 2, "wide"}}, options_path().string()); }

    static json report()
    {
        // 64 KiB is far more than these reports need. The length check holds only for an uncut
        // report, since a cut one returns more than it writes. Malformed JSON makes json::parse
        // throw, which fails the test.
        std::vector<char> buffer(1 << 16);
        const int32_t length = game_options_debug_json(buffer.data(), buffer.size());
        EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer.data()));
        return json::parse(buffer.data());
    }

    test_files::ScratchDir dir;
};

TEST_F(GameOptionsStoreTest, LinesOfTheOptionsFile)
{
    // Numbers take a C-style prefix: 0x10 is 16, 010 is 8, and text after the digits is ignored.
    // Oversized numbers stop at the int32_t limits. Blanks may follow '=' but not precede it. Of
    // two lines for one field the last wins, and both count as matched. After 255 characters the
    // rest of a line is read as a new line, hence the row of x's.
    const struct {
        std::string text;
        // Values are the full 32 bits returned to the caller: wide=-2 gives 0xFFFFFFFE although
        // the field is 2 bytes.
        std::optional<uint32_t> speed, wide; // the saved values, none: the passed value
        int matched, rejected;
    } cases[] = {
        {"speed=0x10\n", 16u, {}, 1, 0},
        {"speed=010\nwide=-2\n", 8u, 0xFFFFFFFEu, 2, 0},
        {"speed= \t42xyz\r\n", 42u, {}, 1, 0},
        {"speed = 3\n", {}, {}, 0, 0},
        {"#speed=4\n\n\r\nspeed\n", {}, {}, 0, 0},
        {"speed=101\nwide=1\n", {}, 1u, 1, 1},
        {"speed=-1\n", {}, {}, 0, 1},
        {"speed=3\nspeed=5\n", 5u, {}, 2, 0},
        {"format_version=1\nspeed=7\nformat_version=0", 7u, {}, 1, 0},
        {"wide=99999999999\n", {}, 0x7FFFFFFFu, 1, 0},
        {"wide=-99999999999\n", {}, 0x80000000u, 1, 0},
        {std::string(255, 'x') + "speed=9\n", 9u, {}, 1, 0},
        {"other=1\nspeedy=2\n", {}, {}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The file has to be in place before arming so that the load finds this row's text. Arming
        // again also starts the counters afresh; otherwise matched and rejected would add up over
        // the rows.
        write_options(c.text);
        arm_speed_and_wide();
        EXPECT_EQ(psx_game_option_store(kSpeed, kPassed), c.speed.value_or(kPassed));
        EXPECT_EQ(psx_game_option_store(kWide, kPassed), c.wide.value_or(kPassed));
        const json r = report();
        EXPECT_EQ(r["fopen"], 1);
        EXPECT_EQ(r["matched"], c.matched);
        EXPECT_EQ(r["rejected"], c.rejected);
        // have_file means that at least one line gave a value, not that the file opened. For
        // "speed=-1" fopen is 1, but the only line is out of range, so have_file stays 0.
        EXPECT_EQ(r["have_file"], c.matched >= 1 ? 1 : 0);
    }
}

TEST_F(GameOptionsStoreTest, StoreMatchesEverySegmentOfTheFirstField)
{
    write_options("speed=7\n");
    // "speed" and "again" are the same RAM byte seen through two segments. Segment bits are
    // ignored in the comparison, so a store through any of the three addresses finds "speed", the
    // earlier field.
    arm({{kSpeed, 1, "speed"}, {0xA0100000u, 1, "again"}, {kWide, 2, "wide"}}, options_path().string());
    for (uint32_t address : {0x80100000u, 0xA0100000u, 0x00100000u}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(psx_game_option_store(address, kPassed), 7u);
    }
    EXPECT_EQ(psx_game_option_store(kWide, kPassed), kPassed) << "a field without a saved value";
    EXPECT_EQ(psx_game_option_store(0x80100001u, kPassed), kPassed) << "no field there";

    // Now only the second of the two fields has a saved value. The search still stops at "speed",
    // which has none, and does not go on to "again", so the passed value comes back.
    write_options("again=9\n");
    arm({{kSpeed, 1, "speed"}, {0xA0100000u, 1, "again"}}, options_path().string());
    EXPECT_EQ(psx_game_option_store(kSpeed, kPassed), kPassed) << "only the first matching field counts";
}

TEST_F(GameOptionsStoreTest, NoOptionsFile)
{
    arm_speed_and_wide();
    EXPECT_EQ(psx_game_option_store(kSpeed, kPassed), kPassed);
    // The fields stay armed without a file: count is 2 while fopen is 0. The exit write needs them
    // to create the first file.
    const json r = report();
    EXPECT_EQ(r["count"], 2);
    EXPECT_EQ(r["fopen"], 0);
    EXPECT_EQ(r["have_file"], 0);
}

TEST_F(GameOptionsStoreTest, NewerFormatIsRefusedAsAWhole)
{
    for (const char *version : {"format_version=2\n", "format_version=0x10\n"}) {
        SCOPED_TRACE(version);
        // The version line stands in the middle, so values both before and after it are tested.
        // Versions use the same number rules as fields: 0x10 is 16, which is above 1 and refused
        // like 2.
        write_options(std::string("speed=3\nwide=300\n") + version + "wide=4\n");
        arm_speed_and_wide();
        EXPECT_EQ(psx_game_option_store(kSpeed, kPassed), kPassed);
        EXPECT_EQ(psx_game_option_store(kWide, kPassed), kPassed);
        const json r = report();
        EXPECT_EQ(r["version_rejected"], 1);
        EXPECT_EQ(r["have_file"], 0);
        EXPECT_EQ(r["matched"], 0);
        EXPECT_EQ(r["fields"][0]["valid"], 0) << "values read before the version line are dropped";
        EXPECT_EQ(r["fields"][1]["valid"], 0);
    }
}

TEST_F(GameOptionsStoreTest, NewerFormatFileIsNeverOverwritten)
{
    const std::string newer = "format_version=2\nspeed=3\nnew_key=1\n";
    write_options(newer);
    arm_speed_and_wide();
    // A nonzero field would normally be reason enough to write. Without this poke the file could
    // stay unchanged merely because there was nothing to save.
    poke(kSpeed, 9, 1);
    game_options_save_now();
    EXPECT_EQ(written(), newer);
}

// With no file loaded and every field zero, the save has nothing to keep. The scratch folder must
// stay empty, so the "cards" folder must not appear either.
TEST_F(GameOptionsStoreTest, NothingWrittenForUntouchedFields)
{
    arm_speed_and_wide();
    game_options_save_now();
    EXPECT_FALSE(fs::exists(options_path()));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no temporary file left either";
}

TEST_F(GameOptionsStoreTest, OneNonzeroFieldWritesAllFields)
{
    fs::create_directories(options_path().parent_path());
    arm_speed_and_wide();
    // One nonzero field is enough to write them all: speed goes out as 0, and 0x1234 as decimal
    // 4660.
    poke(kWide, 0x1234, 2);
    game_options_save_now();
    EXPECT_EQ(written(), std::string(kComment) + "format_version=1\nspeed=0\nwide=4660\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(options_path().parent_path()), fs::directory_iterator()), 1)
        << "only the options file in its folder";
}

// A file that gave a value is rewritten even if all fields are now zero. The values come from
// guest RAM, not from what was loaded: speed=5 becomes 0 because nothing stored the 5 into RAM,
// and wide is added.
TEST_F(GameOptionsStoreTest, LoadedFileIsRewrittenEvenWhenZero)
{
    write_options("speed=5\n");
    arm_speed_and_wide();
    game_options_save_now();
    EXPECT_EQ(written(), std::string(kComment) + "format_version=1\nspeed=0\nwide=0\n");
}

TEST_F(GameOptionsStoreTest, RoundTripThroughTheOptionsFile)
{
    fs::create_directories(options_path().parent_path());
    arm_speed_and_wide();
    poke(kSpeed, 42, 1);
    poke(kWide, 0xBEEF, 2);
    game_options_save_now();

    g_ram.fill(0); // the next run starts from a cleared RAM
    arm_speed_and_wide();
    EXPECT_EQ(psx_game_option_store(kSpeed, 0), 42u);
    // The saved 0xBEEF is found through the other segment's address. It is written as an unsigned
    // number, so it comes back as 48879 and not sign-extended.
    EXPECT_EQ(psx_game_option_store(0xA0100010u, 0), 0xBEEFu);
    const json r = report();
    EXPECT_EQ(r["matched"], 2);
    EXPECT_EQ(r["fields"][1]["loaded"], 0xBEEF);
    // psx_game_option_store only returns the value to use and does not write guest RAM, so cur
    // still reads the cleared 0 while loaded holds 0xBEEF.
    EXPECT_EQ(r["fields"][1]["cur"], 0);
}

TEST_F(GameOptionsStoreTest, OnlyThirtyTwoFields)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("f" + std::to_string(i));
    // Fields are built only after all names exist. Growing the names vector moves its strings,
    // which would leave earlier c_str() pointers dangling.
    std::vector<Field> fields;
    for (int i = 0; i < 40; ++i)
        fields.push_back({kSpeed + 4u * i, 1, names[i].c_str()});
    // f31 is the 32nd field and the last one kept; f32 falls off the end, so its line matches
    // nothing and matched is 1.
    write_options("f31=1\nf32=2\n");
    arm(fields, options_path().string());
    EXPECT_EQ(psx_game_option_store(kSpeed + 4u * 31, kPassed), 1u);
    EXPECT_EQ(psx_game_option_store(kSpeed + 4u * 32, kPassed), kPassed);
    const json r = report();
    EXPECT_EQ(r["count"], 32);
    EXPECT_EQ(r["fields"].size(), 32u);
    EXPECT_EQ(r["matched"], 1);

    poke(kSpeed + 4u * 35, 1, 1);
    game_options_save_now();
    // The old file held "f32=2", so its absence shows both that the file was rewritten and that
    // fields past the limit are left out.
    EXPECT_EQ(written().find("f32="), std::string::npos);
}

TEST_F(GameOptionsStoreTest, FieldDefaults)
{
    const std::string long_name(40, 'n');
    const uint32_t addresses[] = {kSpeed, kWide};
    const uint8_t sizes[] = {3, 2};
    const char *names[] = {nullptr, long_name.c_str()};
    const std::string path = options_path().string();
    // Null bound arrays mean no limits for any field, and a null name becomes "f". The
    // 40-character name is cut to 31 characters.
    game_options_configure(path.c_str(), addresses, sizes, names, nullptr, nullptr, 2);
    const json r = report();
    const json &f = r["fields"];
    EXPECT_EQ(f[0]["name"], "f");
    EXPECT_EQ(f[0]["size"], 1) << "any size but 2 is one byte";
    EXPECT_EQ(f[0]["min"], INT32_MIN);
    EXPECT_EQ(f[0]["max"], INT32_MAX);
    EXPECT_EQ(f[1]["name"], long_name.substr(0, 31));
    EXPECT_EQ(f[1]["addr"], "0x80100010");
}

// Either a count of 0 or a null path is enough to switch the store off, even when the other
// arguments are valid. Off means stores pass through and the exit write leaves the existing file
// alone, although RAM holds a nonzero value.
TEST_F(GameOptionsStoreTest, StoreOff)
{
    write_options("speed=5\n");
    const uint32_t address = kSpeed;
    const uint8_t size = 1;
    const char *name = "speed";
    const std::string path = options_path().string();
    game_options_configure(path.c_str(), &address, &size, &name, nullptr, nullptr, 0);
    EXPECT_EQ(report()["count"], 0);
    game_options_configure(nullptr, &address, &size, &name, nullptr, nullptr, 1);
    EXPECT_EQ(report()["count"], 0);
    EXPECT_EQ(psx_game_option_store(kSpeed, kPassed), kPassed);
    poke(kSpeed, 1, 1);
    game_options_save_now();
    EXPECT_EQ(written(), "speed=5\n");
}

TEST_F(GameOptionsStoreTest, WithoutReaderFieldsReadZero)
{
    // Replaces the reader from SetUp. RAM does hold a 1 below, but without a reader the field
    // counts as 0, so the save sees only zeros and writes no file.
    game_options_set_memory_reader(nullptr);
    arm_speed_and_wide();
    poke(kSpeed, 1, 1);
    EXPECT_EQ(report()["fields"][0]["cur"], 0);
    game_options_save_now();
    EXPECT_FALSE(fs::exists(options_path()));
}

TEST_F(GameOptionsStoreTest, DebugReportIsValidJson)
{
    // Quotes and backslashes in the path, and quotes, a backslash and a tab in the names, would
    // each break the JSON if they were copied in unescaped.
    const fs::path odd_dir = dir / "a\\b \"q\"";
    test_files::write_text(odd_dir / "x.options", "say \"hi\\=3\nspeed=0x20\n");
    arm({{kSpeed, 1, "speed", 0, 100}, {kWide, 2, "say \"hi\\"}, {0x1F800000u, 1, "tab\there"}},
        (odd_dir / "x.options").string());
    poke(kWide, 0x0102, 2);
    const json r = report();
    EXPECT_EQ(r["count"], 3);
    EXPECT_EQ(r["have_file"], 1);
    EXPECT_EQ(r["fopen"], 1);
    EXPECT_EQ(r["matched"], 2);
    EXPECT_EQ(r["rejected"], 0);
    EXPECT_EQ(r["version_rejected"], 0);
    EXPECT_EQ(r["format_version"], 1);
    EXPECT_EQ(r["path"], (dir / "a/b \"q\"" / "x.options").string()) << "backslashes shown as slashes";
    const json &f = r["fields"];
    ASSERT_EQ(f.size(), 3u);
    // Compares the whole element, so a missing or extra key fails as well; key order does not
    // matter. loaded is 32 from the 0x20 in the file, and cur is 0 because only wide was poked.
    EXPECT_EQ(f[0], json::parse(R"({"name":"speed","addr":"0x80100000","size":1,"min":0,"max":100,)"
                                R"("loaded":32,"valid":1,"cur":0})"));
    EXPECT_EQ(f[1]["name"], "say \"hi\\");
    EXPECT_EQ(f[1]["loaded"], 3);
    EXPECT_EQ(f[1]["cur"], 0x0102);
    EXPECT_EQ(f[1]["min"], INT32_MIN);
    EXPECT_EQ(f[2]["name"], "tab\there");
    EXPECT_EQ(f[2]["valid"], 0);
}

TEST_F(GameOptionsStoreTest, DebugReportCutShort)
{
    arm_speed_and_wide();
    std::vector<char> big(4096);
    const int32_t full_length = game_options_debug_json(big.data(), big.size());
    const std::string full = big.data();
    ASSERT_EQ(static_cast<size_t>(full_length), full.size());
    // head is the length of the text up to and including '['. first is the length of the first
    // element, as ",{" first appears between the first two.
    const size_t head = full.find('[') + 1;
    const size_t first = full.find(",{") - head;

    // A report that runs out of room stops adding elements but still counts what it tried to
    // write, plus 2 for the closing "]}". If the head does not fit, that is head + 2; at size head
    // + 1 the head and its NUL fit, so the first element is counted too. At full.size() only the
    // last character is lost, and the full length comes back.
    const struct {
        size_t size;
        size_t returned;
    } cases[] = {
        {0, head + 2},                    // no room at all
        {1, head + 2},                    // the NUL alone
        {head / 2, head + 2},             // the head cut short, no element
        {head, head + 2},                 // the head one short
        {head + 1, head + first + 2},     // the head fits; one element, cut
        {full.size(), full.size()},       // "}" missing
        {full.size() + 1, full.size()},   // exact fit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // Eight spare '#' bytes follow the usable part, so a write past size shows up without
        // leaving the vector.
        std::vector<char> buffer(c.size + 8, '#');
        EXPECT_EQ(game_options_debug_json(buffer.data(), c.size), static_cast<int32_t>(c.returned));
        if (c.size == 0) {
            EXPECT_EQ(buffer[0], '#') << "nothing written";
            continue;
        }
        // A cut report is still a NUL-terminated prefix of the full one, size - 1 characters long;
        // at size 1 it is the empty string.
        EXPECT_EQ(std::string(buffer.data()), full.substr(0, c.size - 1));
        EXPECT_EQ(buffer[c.size], '#') << "nothing past size";
    }
}

} // namespace
