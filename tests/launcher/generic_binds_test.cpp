// The generic keyboard store and its "Controller Keybinds" file: where the
// file goes, a new file, the lines it reads over memory, the button word of
// the held keys, and files it must leave alone.
#include "generic_binds.h"

#include "scratch_files.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

// Checks the key table of two players with sixteen buttons each, and the text file it is loaded
// from and saved to. An init derives the file's path from a hint, writes a new file if there is
// none, and otherwise applies the file's lines over the table as it stands. Setters change memory
// only; kestalui_keybinds_save puts the table into the file. kestalui_keybinds_read_player turns
// an array of held keys into a word of button bits. The table outlives a fixture, hence the forget
// around each test.
constexpr int kA = 0, kB = 1, kX = 2, kStart = 6, kUp = 8, kL2 = 12, kR3 = 15;

class GenericBinds : public ::testing::Test {
protected:
    void SetUp() override { kestalui_keybinds_forget(); }
    void TearDown() override { kestalui_keybinds_forget(); }

    // Loads the file of the given text from the scratch folder.
    void load(const std::string &text)
    {
        write_text(file_, text);
        kestalui_keybinds_init(hint().c_str());
    }

    std::string hint() const { return (dir_ / "game.sfc").string(); }
    std::string file() const { return read_text(file_); }

    ScratchDir dir_;
    // The path init must derive from hint(): the same folder, with keybinds.ini in place of
    // game.sfc.
    const fs::path file_ = dir_ / "keybinds.ini";
};

// The file lands in the working folder (the test's own) or in folders made
// there.
TEST_F(GenericBinds, TheFileGoesBesideTheHint)
{
    // Folders whose paths are 497 and 498 characters long.
    const std::string at497 = std::string(200, 'x') + "/" + std::string(200, 'y') + "/" + std::string(95, 'z');
    const std::string at498 = at497 + "w";
    // Both folders exist, so the case at 498 falls back to the working folder because of its
    // length and not because a folder is missing. No single name exceeds 200 characters, within
    // the 255 that common file systems allow.
    fs::create_directories(at497);
    fs::create_directories(at498);
    fs::create_directories("sub");
    const std::string deep = std::string(600, 'd') + "/game.sfc";
    // The index of the last separator decides: 200 + 1 + 200 + 1 + 95 = 497 is still accepted, 498
    // is not. A backslash counts as a separator even where the system takes it for a plain
    // character, so the second case makes a file called x\keybinds.ini inside sub.
    const struct {
        const char *what;
        std::string hint;
        std::string file;
    } cases[] = {
        {"a path's folder", "sub/game.sfc", "sub/keybinds.ini"},
        {"the last of the separators", "sub/x\\game.sfc", "sub/x\\keybinds.ini"},
        {"a separator at 497", at497 + "/game.sfc", at497 + "/keybinds.ini"},
        {"a separator at 498", at498 + "/game.sfc", "keybinds.ini"},
        {"a separator at 600", deep, "keybinds.ini"},
        {"no separator", "game.sfc", "keybinds.ini"},
        {"no hint", "", "keybinds.ini"},
    };
    for (const auto &c : cases) {
        // Four cases share keybinds.ini in the working folder. If one were left there, init would
        // load it and print no Wrote line.
        fs::remove(c.file);
        testing::internal::CaptureStdout();
        kestalui_keybinds_init(c.hint.empty() ? nullptr : c.hint.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + c.file + "\n") << c.what;
        EXPECT_TRUE(fs::is_regular_file(c.file)) << c.what;
    }
    EXPECT_FALSE(fs::exists(at498 + "/keybinds.ini"));
}

TEST_F(GenericBinds, ANewFileIsTheHeaderAndBothPlayers)
{
    testing::internal::CaptureStdout();
    kestalui_keybinds_init(hint().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + file_.string() + "\n");
    const std::string text = file();
    EXPECT_EQ(text.rfind("# Controller Keybinds\n# Edit values to customize. Restart the game to apply.\n", 0), 0u);
    EXPECT_NE(text.find("# put BOTH players on the keyboard -- rebind one if you do.\n\n[player1]\na       = X\n"),
              std::string::npos)
        << "the header, an empty line, then player 1's a padded to seven";
    EXPECT_NE(text.find("select  = Right Shift\n"), std::string::npos);
    EXPECT_NE(text.find("r3      = None\n\n[player2]\na       = X\n"), std::string::npos);
    // The 17 characters are a line break, the 14 of the last line, and two closing line breaks.
    EXPECT_EQ(text.substr(text.size() - 17), "\nr3      = None\n\n") << "the file ends with an empty line";
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename(), "keybinds.ini") << "no temporary file is left";
}

// Section names must match exactly but button names need not: [Player1] is ignored, while A sets
// a. A value that names no key unbinds the button instead of keeping its old key. r3 has no key by
// default, so the F in the last case can only come from the CR LF file.
TEST_F(GenericBinds, LinesOfTheFile)
{
    const struct {
        const char *what;
        const char *text;
        int player;
        int row;
        int code;
    } cases[] = {
        {"a key name", "[player1]\nb = K\n", 1, kB, SDL_SCANCODE_K},
        {"player 2's a set to Space", "[player2]\nA = Space\n", 2, kA, SDL_SCANCODE_SPACE},
        {"player 2's section leaves player 1", "[player2]\nA = Space\n", 1, kA, SDL_SCANCODE_X},
        {"a capital P selects nothing", "[Player1]\na = K\n", 1, kA, SDL_SCANCODE_X},
        {"blanks around", "  [player1]  \n\t start =  Tab \n", 1, kStart, SDL_SCANCODE_TAB},
        {"an alias", "[player1]\nup = esc\n", 1, kUp, SDL_SCANCODE_ESCAPE},
        {"lshift", "[player1]\nup = LShift\n", 1, kUp, SDL_SCANCODE_LSHIFT},
        {"an empty value unbinds", "[player1]\nl2 =\n", 1, kL2, 0},
        {"None unbinds", "[player1]\nl2 = None\n", 1, kL2, 0},
        {"a name of nothing unbinds", "[player1]\nl2 = NoSuchKey\n", 1, kL2, 0},
        {"a mouse button is no key", "[player1]\nl2 = Mouse1\n", 1, kL2, 0},
        {"an unknown button is skipped", "[player1]\nturbo = K\nx = J\n", 1, kX, SDL_SCANCODE_J},
        {"comments", "[player1]\n# x = K\n; x = L\n", 1, kX, SDL_SCANCODE_S},
        {"no section selects nothing", "x = K\n", 1, kX, SDL_SCANCODE_S},
        {"an unknown section ends the last", "[player1]\n[other]\nx = K\n", 1, kX, SDL_SCANCODE_S},
        {"CR LF", "[player1]\r\nr3 = F\r\n", 1, kR3, SDL_SCANCODE_F},
    };
    for (const auto &c : cases) {
        // Without this a value from the case before would stay, since a load does not reset the
        // table.
        kestalui_keybinds_forget();
        load(c.text);
        EXPECT_EQ(kestalui_keybinds_get_button(c.player, c.row), c.code) << c.what;
    }
}

TEST_F(GenericBinds, LoadsApplyOverMemory)
{
    // Set before any init, so J is already in memory when the file comes. The file names only a,
    // and the second load must not reset b either.
    kestalui_keybinds_set_button(1, kB, SDL_SCANCODE_J);
    load("[player1]\na = K\n");
    load("[player1]\na = K\n");
    EXPECT_EQ(kestalui_keybinds_get_button(1, kA), SDL_SCANCODE_K);
    EXPECT_EQ(kestalui_keybinds_get_button(1, kB), SDL_SCANCODE_J) << "a key the file does not name keeps its value";
    EXPECT_EQ(kestalui_keybinds_get_button(1, kX), SDL_SCANCODE_S);
    EXPECT_EQ(file(), "[player1]\na = K\n") << "loading an existing file writes nothing";
}

TEST_F(GenericBinds, SetResetAndSave)
{
    kestalui_keybinds_init(hint().c_str());
    const std::string fresh = file();
    kestalui_keybinds_set_button(2, kStart, SDL_SCANCODE_P);
    // Player 3 lands in player 1's table. The rows of the next two calls, 16 and -1, lie just
    // outside 0 to 15 and are ignored.
    kestalui_keybinds_set_button(3, kA, SDL_SCANCODE_Q);
    kestalui_keybinds_set_button(1, 16, SDL_SCANCODE_W);
    kestalui_keybinds_set_button(1, -1, SDL_SCANCODE_W);
    EXPECT_EQ(file(), fresh) << "nothing is written before save";
    EXPECT_EQ(kestalui_keybinds_get_button(2, kStart), SDL_SCANCODE_P);
    EXPECT_EQ(kestalui_keybinds_get_button(1, kA), SDL_SCANCODE_Q) << "any player but 2 is player 1";
    EXPECT_EQ(kestalui_keybinds_get_button(1, 16), 0);
    testing::internal::CaptureStdout();
    kestalui_keybinds_save();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + file_.string() + "\n");
    EXPECT_NE(file().find("[player2]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
                          "start   = P\n"),
              std::string::npos);
    kestalui_keybinds_reset_player(2);
    EXPECT_EQ(kestalui_keybinds_get_button(2, kStart), SDL_SCANCODE_RETURN);
    EXPECT_EQ(kestalui_keybinds_get_button(1, kA), SDL_SCANCODE_Q) << "the other player stays";
    // The raw tables count players from 0, so [1] is player 2, while the other calls count from 1.
    EXPECT_EQ(kestalui_keybinds_get()[1][kStart], SDL_SCANCODE_RETURN);
    EXPECT_EQ(kestalui_keybinds_button_count(), 16);
    EXPECT_STREQ(kestalui_keybinds_button_name(7), "select");
    EXPECT_STREQ(kestalui_keybinds_button_name(16), "?");
    EXPECT_STREQ(kestalui_keybinds_button_name(-1), "?");
}

TEST_F(GenericBinds, TheButtonWord)
{
    std::vector<uint8_t> keys(SDL_NUM_SCANCODES);
    EXPECT_EQ(kestalui_keybinds_read_player(nullptr, 1), 0u);
    EXPECT_EQ(kestalui_keybinds_read_player(keys.data(), 1), 0u);
    keys[SDL_SCANCODE_X] = 1;
    EXPECT_EQ(kestalui_keybinds_read_player(keys.data(), 1), 8u) << "a";
    keys[SDL_SCANCODE_UP] = 1;
    // a is bit 3 (8) and up is bit 7 (0x80). The table below covers the other ten of bits 0 to 11,
    // using the default keys.
    EXPECT_EQ(kestalui_keybinds_read_player(keys.data(), 1), 0x88u) << "a and up";
    keys.assign(keys.size(), 0);
    const struct {
        int scancode;
        uint32_t bit;
    } bits[] = {{SDL_SCANCODE_Z, 11},  {SDL_SCANCODE_A, 10},    {SDL_SCANCODE_RSHIFT, 9}, {SDL_SCANCODE_RETURN, 8},
                {SDL_SCANCODE_DOWN, 6}, {SDL_SCANCODE_LEFT, 5}, {SDL_SCANCODE_RIGHT, 4},  {SDL_SCANCODE_S, 2},
                {SDL_SCANCODE_C, 1},   {SDL_SCANCODE_V, 0}};
    for (const auto &b : bits) {
        keys[b.scancode] = 1;
        EXPECT_EQ(kestalui_keybinds_read_player(keys.data(), 2), 1u << b.bit) << b.scancode;
        // Released again, so that each step checks one bit alone.
        keys[b.scancode] = 0;
    }
    keys[SDL_SCANCODE_Q] = keys[SDL_SCANCODE_E] = 1;
    EXPECT_EQ(kestalui_keybinds_read_player(keys.data(), 1), 0u) << "l2 and r2 have no bit";
    kestalui_keybinds_set_button(1, kA, 0);
    // Code 0 marks an unbound button. With byte 0 set, a read that used the code as an index
    // unchecked would report a as held.
    keys[0] = 1;
    EXPECT_EQ(kestalui_keybinds_read_player(keys.data(), 1), 0u) << "an unbound button is never held";
    // 600 lies past the end of the 512 key bytes, so the read must not use it as an index.
    kestalui_keybinds_set_button(1, kA, 600);
    EXPECT_EQ(kestalui_keybinds_read_player(keys.data(), 1), 0u) << "nor one beyond the keyboard";
}

TEST_F(GenericBinds, FilesItLeavesAlone)
{
    // A directory in the file's place exists but cannot be read as a file, so init must not write
    // a new one and save must not replace it. It is left empty because fs::remove below takes away
    // only an empty directory.
    fs::create_directories(file_);
    testing::internal::CaptureStdout();
    kestalui_keybinds_init(hint().c_str());
    kestalui_keybinds_save();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a file that cannot be read: no message";
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_EQ(kestalui_keybinds_get_button(1, kA), SDL_SCANCODE_X);
    fs::remove(file_);

    // Root is not held back by permission bits and would read the file, so this part runs for
    // other users only.
    if (geteuid() != 0) {
        write_text(file_, "[player1]\na = K\n");
        // Write-only: a save could open the file, but contents that could not be read must not be
        // overwritten.
        fs::permissions(file_, fs::perms::owner_write);
        testing::internal::CaptureStdout();
        kestalui_keybinds_init(hint().c_str());
        kestalui_keybinds_save();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(kestalui_keybinds_get_button(1, kA), SDL_SCANCODE_X) << "the tables stay";
        fs::permissions(file_, fs::perms::owner_all);
        EXPECT_EQ(file(), "[player1]\na = K\n");
    }
    kestalui_keybinds_init((dir_ / "missing" / "game.sfc").c_str());
    EXPECT_FALSE(fs::exists(dir_ / "missing")) << "a file that cannot be made: nothing";
}

} // namespace
