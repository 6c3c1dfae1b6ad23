// The PS1 keyboard store and keybinds.ini: a new file, the values it
// reads and writes back, sections it skips, another console's file, the two
// slots of an input, and files it must leave alone.
#include "psx_binds.h"

#include "scratch_files.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

// Positions of the inputs in the store's tables, where 0 as a key code means unbound. Mouse
// buttons share the number space with keys: Mouse1 is 513 and Mouse5 is 517, above SDL's
// scancodes.
constexpr int kUp = 0, kTriangle = 4, kCircle = 5, kCross = 6, kSquare = 7, kL2 = 9, kRsUp = 20;
constexpr int kKeyX = SDL_SCANCODE_X, kKeyZ = SDL_SCANCODE_Z, kKeyK = SDL_SCANCODE_K, kMouse1 = 513;

// The store keeps its tables between calls, outside this class, so they are dropped before and
// after each test; otherwise a test would see the last one's keys.
class PsxBinds : public ::testing::Test {
protected:
    void SetUp() override { kui_psx_binds_forget(); }
    void TearDown() override { kui_psx_binds_forget(); }

    // Init reads the file again on each call, so a test may load several texts in turn.
    void load(const std::string &text)
    {
        write_text(file_, text);
        kui_psx_binds_init(path());
    }

    // Slot 0 is the primary key and slot 1 the second. Players count from 0, so player 1 here is
    // [player2] in the file.
    int get(int player, int input, int slot = 0) { return kui_psx_binds_get_slot(path(), player, input, slot); }
    const char *path() const { return file_.c_str(); }
    std::string file() const { return read_text(file_); }

    ScratchDir dir_;
    // Built from dir_, so it must stay declared after it.
    const fs::path file_ = dir_ / "keybinds.ini";
};

TEST_F(PsxBinds, AMissingOrEmptyFileIsWrittenWithTheDefaults)
{
    const std::string golden = read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_keybinds_default.ini");
    ASSERT_FALSE(golden.empty());
    kui_psx_binds_init(path());
    EXPECT_EQ(file(), golden);
    EXPECT_NE(file().find("[player1]\nup        = Up\n"), std::string::npos);
    load("");
    EXPECT_EQ(file(), golden);
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename(), "keybinds.ini") << "no temporary file is left";
    EXPECT_EQ(get(4, kCross), kKeyX) << "every player the same";
    EXPECT_EQ(get(0, kTriangle), SDL_SCANCODE_A);
    EXPECT_EQ(get(0, kL2), SDL_SCANCODE_E);
    EXPECT_EQ(get(0, kRsUp), 0);
}

// Each value is read, checked in both slots, saved and looked up in the file. "  k ,lmb " shows
// the whole path: blanks are trimmed, case is ignored, lmb is another name for Mouse1, and the
// file gets "K, Mouse1".
TEST_F(PsxBinds, ValuesAndHowTheyAreWrittenBack)
{
    const struct {
        const char *what;
        const char *value;
        int primary, second;
        const char *written;
    } cases[] = {
        {"a primary and a second key", "X, Mouse1", kKeyX, kMouse1, "cross     = X, Mouse1\n"},
        {"no primary, a second key", "None, Z", 0, kKeyZ, "cross     = None, Z\n"},
        {"letter case and blanks", "  k ,lmb ", kKeyK, kMouse1, "cross     = K, Mouse1\n"},
        {"a name that is no key is unbound", "Blorp", 0, 0, "cross     = None\n"},
        {"an empty second name", "K,", kKeyK, 0, "cross     = K\n"},
    };
    for (const auto &c : cases) {
        load(std::string("[player2]\ncross = ") + c.value + "\ncircle = S\n");
        EXPECT_EQ(get(1, kCross), c.primary) << c.what;
        EXPECT_EQ(get(1, kCross, 1), c.second) << c.what;
        kui_psx_binds_save(path());
        EXPECT_NE(file().find(std::string("[player2]\n")), std::string::npos) << c.what;
        // Every player has a cross line, so the search starts at this section; the newline in
        // front ties the match to the start of a line.
        const size_t player2 = file().find("[player2]");
        EXPECT_NE(file().find(std::string("\n") + c.written, player2), std::string::npos) << c.what << "\n" << file();
        EXPECT_EQ(get(0, kCross), kKeyX) << c.what << ": other players keep the defaults";
    }
}

TEST_F(PsxBinds, SectionsOtherThanPlayer1To5AreSkipped)
{
    // Before any section, a number too high, a capital P and a missing bracket: lines under these
    // must not reach any player. Only [player3] is valid, so only index 2 gets K.
    load("circle = Q\n"
         "[player6]\ncross = K\n"
         "[Player1]\ncross = K\n"
         "[player1\ncross = K\n"
         "[player3]\ncross = K\nsquare = " + std::string(300, 'Z') + "\nunknown = K\n");
    for (int p = 0; p < KUI_PSX_PLAYERS; ++p)
        EXPECT_EQ(get(p, kCross), p == 2 ? kKeyK : kKeyX) << p;
    EXPECT_EQ(get(0, kCircle), SDL_SCANCODE_S);
    EXPECT_EQ(get(2, kSquare), kKeyZ) << "a line over 255 characters is skipped";
}

TEST_F(PsxBinds, AnotherConsolesFileIsReplaced)
{
    // All six inputs exist on other consoles too, and nothing here belongs to the PS1 alone, so
    // the file is taken as foreign and replaced both in memory and on disk.
    const std::string foreign = "[player1]\nup = W\ndown = S\nleft = A\nright = D\nstart = Return\nselect = Tab\n";
    load(foreign);
    EXPECT_EQ(get(0, kUp), SDL_SCANCODE_UP);
    EXPECT_EQ(file(), read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_keybinds_default.ini"));

    // The l1 line is enough to keep the file, including up = W.
    const std::string ps1 = "[player1]\nup = W\nl1 = Q\n";
    load(ps1);
    EXPECT_EQ(get(0, kUp), SDL_SCANCODE_W) << "one line for a PS1-only input makes it a PS1 file";
    EXPECT_EQ(file(), ps1) << "which loading leaves as it is";
}

TEST_F(PsxBinds, APlayerWithNoKeyAtAllGetsTheDefaults)
{
    std::string text = "[player2]\n";
    // Every input gets no primary key but a second one. Second keys do not save the player from
    // the defaults: X comes back as primary while K stays in slot 1.
    for (const char *key : kPsxKbKeyName)
        text += std::string(key) + " = None, K\n";
    text += "[player3]\ncross = None\n";
    load(text);
    EXPECT_EQ(get(1, kCross), kKeyX);
    EXPECT_EQ(get(1, kCross, 1), kKeyK) << "its second keys stay";
    // Inputs that the section does not name have their default keys, so this player is not without
    // keys.
    EXPECT_EQ(get(2, kCross), 0) << "a player with other keys keeps its None";
}

// A key may sit in only one slot of an input: giving it to one slot empties the other. Different
// inputs are not compared, so cross and square can both be X.
TEST_F(PsxBinds, TheTwoSlotsOfAnInputExcludeEachOther)
{
    kui_psx_binds_init(path());
    kui_psx_binds_set_slot(path(), 0, kCross, 1, kKeyX);
    EXPECT_EQ(get(0, kCross), 0) << "the second slot took the primary's key";
    EXPECT_EQ(get(0, kCross, 1), kKeyX);
    kui_psx_binds_set(path(), 0, kCross, kKeyX);
    EXPECT_EQ(get(0, kCross), kKeyX);
    EXPECT_EQ(get(0, kCross, 1), 0) << "and back";
    kui_psx_binds_set(path(), 0, kSquare, kKeyX);
    EXPECT_EQ(get(0, kCross), kKeyX) << "other inputs may share a key";
    kui_psx_binds_set_slot(path(), 0, kCross, 1, 0);
    kui_psx_binds_set(path(), 0, kCross, 0);
    EXPECT_EQ(get(0, kCross), 0);
    // No save was called: each change writes the file itself.
    EXPECT_NE(file().find("\ncross     = None\nsquare    = X\n"), std::string::npos) << file();

    const std::string before = file();
    // Valid players are 0 to 4 and valid inputs 0 to 23, so 5, -1 and 24 are the nearest values
    // outside.
    kui_psx_binds_set(path(), 5, kCross, kKeyK);
    kui_psx_binds_set(path(), -1, kCross, kKeyK);
    kui_psx_binds_set_slot(path(), 0, 24, 1, kKeyK);
    kui_psx_binds_reset(path(), 5);
    EXPECT_EQ(file(), before) << "out of range: nothing changes, nothing is written";
    EXPECT_EQ(get(5, kCross), 0);
    EXPECT_EQ(get(0, 24), 0);
    kui_psx_binds_reset(path(), 0);
    EXPECT_EQ(get(0, kCross), kKeyX);
    EXPECT_EQ(get(0, kSquare), kKeyZ);
}

// A get without an init loads the file once. The second text is not noticed, because only init or
// a forget makes the store read again.
TEST_F(PsxBinds, TheTablesLoadOnFirstUse)
{
    write_text(file_, "[player1]\ncross = K\n");
    EXPECT_EQ(get(0, kCross), kKeyK);
    write_text(file_, "[player1]\ncross = Q\n");
    EXPECT_EQ(get(0, kCross), kKeyK) << "loaded once";
}

// Both the short names and SDL's own, such as "Right Shift", are accepted in any letter case. An
// unknown, empty or null name gives 0, the same as "None".
TEST_F(PsxBinds, KeyNames)
{
    const struct {
        const char *name;
        int code;
    } cases[] = {{"lmb", 513}, {"LMB", 513}, {"mouse1", 513}, {"Mouse5", 517}, {"nmb", 0},
                 {"rshift", 229}, {"Right Shift", 229}, {"None", 0}, {"", 0}, {"mouse left", 513}};
    for (const auto &c : cases)
        EXPECT_EQ(psx_kb_name_to_scancode(c.name), c.code) << c.name;
    EXPECT_EQ(psx_kb_name_to_scancode(nullptr), 0);
}

// A keybinds.ini that is there but cannot be read (a folder in its place)
// is never replaced; the store works from the defaults.
TEST_F(PsxBinds, AFileThatCannotBeReadIsLeftAlone)
{
    // The inner folder makes it visible if anything removed or replaced the outer one, while the
    // change to K must still take effect in memory.
    fs::create_directories(file_ / "inside");
    kui_psx_binds_init(path());
    kui_psx_binds_set(path(), 0, kCross, kKeyK);
    kui_psx_binds_save(path());
    EXPECT_TRUE(fs::is_directory(file_ / "inside"));
    EXPECT_EQ(get(0, kCross), kKeyK);
}

} // namespace
