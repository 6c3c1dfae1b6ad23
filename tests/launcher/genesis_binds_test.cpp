// The Genesis store and settings.ini: a player's section appended or
// rewritten line by line among the runner's own lines, what reading it
// back gives, the sections and values it reads, resets, ranges, and files
// it must leave alone.
#include "genesis_binds.h"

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

// Checks the bindings of four players with twelve buttons each, where a button has both a key and
// a pad input, against the sections [input.p1] to [input.p4] of a settings file. Tests load a
// text, change a binding and compare the table and the resulting text. A setter writes the file at
// once and gives the changed player's section all 24 lines, 12 keys and 12 pad inputs, leaving the
// other sections alone. The table outlives a fixture, so kui_genesis_binds_forget drops it around
// tests and before a fresh load.
constexpr int kUp = 0, kA = 4, kC = 6, kStart = 7, kMode = 11;

// One pad binding as the three numbers the getter hands out. The direction is -1 or 1 for an axis
// and 0 for a button or an unbound entry. The defaulted comparison lets EXPECT_EQ check all three
// at once.
struct Pad {
    int kind, index, direction;
    bool operator==(const Pad &) const = default;
};

class GenesisBinds : public ::testing::Test {
protected:
    void SetUp() override { kui_genesis_binds_forget(); }
    void TearDown() override { kui_genesis_binds_forget(); }

    void load(const std::string &text)
    {
        write_text(file_, text);
        kui_genesis_binds_init(path());
    }

    int key(int player, int button) const { return kui_genesis_binds_get_key(path(), player, button); }
    Pad pad(int player, int button) const
    {
        // Starts from 9s, which no test expects, so a getter that left an output untouched would
        // fail even where zeros are due.
        Pad p{9, 9, 9};
        kui_genesis_binds_get_pad(path(), player, button, &p.kind, &p.index, &p.direction);
        return p;
    }

    const char *path() const { return file_.c_str(); }
    std::string file() const { return read_text(file_); }

    ScratchDir dir_;
    const fs::path file_ = dir_ / "settings.ini";
};

TEST_F(GenesisBinds, ANewSectionIsAppendedWithAllTwentyFourLines)
{
    load("; the runner's own settings\r\n[video]\r\nscale = 2\r\n");
    EXPECT_EQ(key(2, kUp), 0) << "player 3 has no default keys";
    kui_genesis_binds_set_key(path(), 2, kA, SDL_SCANCODE_A);
    EXPECT_EQ(file(), read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_genesis_settings.ini"));

    kui_genesis_binds_forget();
    load("[video]\nscale = 2\n\n");
    kui_genesis_binds_set_key(path(), 0, kA, SDL_SCANCODE_A);
    EXPECT_EQ(file().rfind("[video]\nscale = 2\n\n[input.p1]\nkey.Up = 82\n", 0), 0u)
        << "after an empty last line no other";
    kui_genesis_binds_forget();
    fs::remove(file_);
    // The Up = 12 expected below is I, player 2's default: the new section holds the whole table,
    // not just the key that was set.
    kui_genesis_binds_set_key(path(), 1, kA, SDL_SCANCODE_A);
    EXPECT_EQ(file().rfind("[input.p2]\nkey.Up = 12\n", 0), 0u) << "a new file starts with the section";
}

TEST_F(GenesisBinds, ALoneLineKeepsItsPlace)
{
    load("[input.p1]\nkey.A = 4\n\n[input.p2]\nkey.A = 5\n");
    EXPECT_EQ(key(0, kA), SDL_SCANCODE_A);
    // key.A stays first in its section. The missing lines follow it in button order, keys before
    // pads, ahead of the empty line. Afterwards key.A and key.X both hold 4, so here one key may
    // serve two buttons. Player 2's section is not filled up, as the change was player 1's.
    kui_genesis_binds_set_key(path(), 0, kUp, SDL_SCANCODE_W);
    EXPECT_EQ(file(), "[input.p1]\nkey.A = 4\nkey.Up = 26\nkey.Down = 81\nkey.Left = 80\nkey.Right = 79\n"
                      "key.B = 27\nkey.C = 6\nkey.Start = 40\nkey.X = 4\nkey.Y = 22\nkey.Z = 7\nkey.Mode = 42\n"
                      "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
                      "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\n"
                      "pad.X = button:3\npad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n"
                      "\n[input.p2]\nkey.A = 5\n");
}

TEST_F(GenesisBinds, LinesAreRewrittenWhereTheyStand)
{
    load("# top\n[input.p2]\n  pad.Mode\t= none ; mine\n# a note of the user's\nkey.Start=3\n\n[input.p1]\n"
         "[other]\nkey.Up = 9\n");
    EXPECT_EQ(key(1, kStart), 3);
    EXPECT_EQ(pad(1, kMode), (Pad{0, 0, 0}));
    EXPECT_EQ(key(0, kUp), SDL_SCANCODE_UP) << "the other section's lines are not player 1's";
    // Lines the store knows are written again in its own spacing, so the indent and the tail ";
    // mine" go, while the note between them stays. The direction -3 is reduced to its sign and
    // written as a bare minus.
    kui_genesis_binds_set_pad(path(), 1, kMode, KUI_GENESIS_AXIS, 5, -3);
    const std::string text = file();
    EXPECT_EQ(text.rfind("# top\n[input.p2]\npad.Mode = axis:5:-\n# a note of the user's\nkey.Start = 3\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("key.Start = 3\nkey.Up = 12\n"), std::string::npos) << "the others after the last line";
    EXPECT_NE(text.find("pad.Z = button:10\n\n[input.p1]\n[other]\nkey.Up = 9\n"), std::string::npos) << text;
}

// A pad value that cannot be read unbinds the button, whereas an unreadable key value keeps the
// default: "button:" and "Button:5" give zeros for C, whose default is button 2. An axis without a
// sign is positive.
TEST_F(GenesisBinds, PadValues)
{
    const struct {
        const char *value;
        Pad pad;
    } cases[] = {
        {"axis:2:-", {KUI_GENESIS_AXIS, 2, -1}}, {"axis:2", {KUI_GENESIS_AXIS, 2, 1}},
        {"axis:3:+", {KUI_GENESIS_AXIS, 3, 1}},  {"none", {0, 0, 0}},
        {"button:5", {KUI_GENESIS_BUTTON, 5, 0}}, {"button:", {0, 0, 0}},
        {"Button:5", {0, 0, 0}},                 {"", {0, 0, 0}},
        {"  axis:1:-  ", {KUI_GENESIS_AXIS, 1, -1}},
    };
    for (const auto &c : cases) {
        kui_genesis_binds_forget();
        load(std::string("[input.p1]\npad.C = ") + c.value + "\n");
        EXPECT_EQ(pad(0, kC), c.pad) << c.value;
        EXPECT_EQ(pad(0, kA), (Pad{KUI_GENESIS_BUTTON, 1, 0})) << "the rest keeps the defaults";
    }
}

// A section lasts until the next complete header, known or not: [input.p5] ends player 1's
// section, but [input.p2 without its bracket leaves it running, so key.Up = 9 goes to player 1.
TEST_F(GenesisBinds, SectionsAndKeys)
{
    // The 9 stands in front of the 600 blanks and must survive the split. The string has to
    // outlive the table below, which keeps only a pointer to it.
    const std::string long_line = "[input.p1]\nkey.Up = 9" + std::string(600, ' ') + "\n";
    const struct {
        const char *what;
        const char *text;
        int player, button, code;
    } cases[] = {
        {"a section of player 4", "[input.p4]\nkey.Up = 9\n", 3, kUp, 9},
        {"Input.P1 is no player", "[Input.P1]\nkey.Up = 9\n", 0, kUp, SDL_SCANCODE_UP},
        {"nor input.p5", "[input.p1]\n[input.p5]\nkey.Up = 9\n", 0, kUp, SDL_SCANCODE_UP},
        {"a header without its bracket changes nothing", "[input.p1]\n[input.p2\nkey.Up = 9\n", 0, kUp, 9},
        {"button names are case-sensitive", "[input.p1]\nkey.up = 9\nKEY.Up = 8\n", 0, kUp, SDL_SCANCODE_UP},
        {"blanks and CR LF", "  [input.p1]\r\n\tkey.Up\t=  9 \r\n", 0, kUp, 9},
        {"a value that is no number", "[input.p1]\nkey.Up = W\n", 0, kUp, SDL_SCANCODE_UP},
        {"comments", "[input.p1]\n#key.Up = 9\n;key.Up = 9\n", 0, kUp, SDL_SCANCODE_UP},
        {"no equals sign", "[input.p1]\nkey.Up 9\n", 0, kUp, SDL_SCANCODE_UP},
        {"lines before any section", "key.Up = 9\n", 0, kUp, SDL_SCANCODE_UP},
        {"a long line is read in pieces", long_line.c_str(), 0, kUp, 9},
    };
    for (const auto &c : cases) {
        kui_genesis_binds_forget();
        load(c.text);
        EXPECT_EQ(key(c.player, c.button), c.code) << c.what;
    }
}

TEST_F(GenesisBinds, WhatIsWrittenReadsBackTheSame)
{
    // No init ran and no file exists: the first setter starts from the defaults and creates the
    // file.
    kui_genesis_binds_set_key(path(), 0, kMode, SDL_SCANCODE_TAB);
    kui_genesis_binds_set_pad(path(), 0, kC, KUI_GENESIS_AXIS, 2, 0);
    kui_genesis_binds_set_pad(path(), 1, kA, KUI_GENESIS_UNBOUND, 0, 0);
    kui_genesis_binds_set_pad(path(), 3, kStart, KUI_GENESIS_BUTTON, 7, -1);
    kui_genesis_binds_set_key(path(), 3, kUp, SDL_SCANCODE_I);
    EXPECT_EQ(pad(0, kC), (Pad{KUI_GENESIS_AXIS, 2, 1})) << "a direction of 0 is positive";
    EXPECT_EQ(pad(3, kStart), (Pad{KUI_GENESIS_BUTTON, 7, 0})) << "a button has no direction";
    const std::string text = file();
    kui_genesis_binds_forget();
    // The table was dropped, so the changed values can now come only from the file.
    kui_genesis_binds_init(path());
    EXPECT_EQ(key(0, kMode), SDL_SCANCODE_TAB);
    EXPECT_EQ(pad(0, kC), (Pad{KUI_GENESIS_AXIS, 2, 1}));
    EXPECT_EQ(pad(1, kA), (Pad{0, 0, 0}));
    EXPECT_EQ(pad(3, kStart), (Pad{KUI_GENESIS_BUTTON, 7, 0}));
    EXPECT_EQ(key(3, kUp), SDL_SCANCODE_I);
    EXPECT_EQ(key(1, kUp), SDL_SCANCODE_I) << "player 2's default";
    kui_genesis_binds_set_key(path(), 3, kUp, SDL_SCANCODE_I);
    EXPECT_EQ(file(), text) << "the same tables, the same file";
}

TEST_F(GenesisBinds, ResetsAndRanges)
{
    kui_genesis_binds_set_key(path(), 2, kUp, SDL_SCANCODE_K);
    kui_genesis_binds_set_pad(path(), 2, kUp, KUI_GENESIS_AXIS, 1, -1);
    const std::string text = file();
    // Players run from 0 to 3 and buttons from 0 to 11, and 3 is no pad kind. Each of these five
    // calls breaks just one limit.
    kui_genesis_binds_set_key(path(), 4, kUp, SDL_SCANCODE_K);
    kui_genesis_binds_set_key(path(), 0, 12, SDL_SCANCODE_K);
    kui_genesis_binds_set_pad(path(), -1, kUp, KUI_GENESIS_BUTTON, 1, 0);
    kui_genesis_binds_set_pad(path(), 0, kUp, 3, 1, 0);
    kui_genesis_binds_reset(path(), 4);
    EXPECT_EQ(file(), text) << "out of range changes nothing";
    EXPECT_EQ(key(4, kUp), 0);
    EXPECT_EQ(pad(0, 12), (Pad{0, 0, 0}));
    kui_genesis_binds_get_pad(path(), 0, kUp, nullptr, nullptr, nullptr);

    // Player 3 has no default keys but does have pad defaults, so the reset writes key.Up = 0
    // beside pad.Up = button:11.
    kui_genesis_binds_reset(path(), 2);
    EXPECT_EQ(key(2, kUp), 0);
    EXPECT_EQ(pad(2, kUp), (Pad{KUI_GENESIS_BUTTON, 11, 0}));
    EXPECT_NE(file().find("[input.p3]\nkey.Up = 0\n"), std::string::npos);
    EXPECT_NE(file().find("pad.Up = button:11\n"), std::string::npos);
}

TEST_F(GenesisBinds, FilesItMustLeaveAlone)
{
    // The child would be gone if the directory were swapped for a file.
    fs::create_directories(dir_ / "settings.ini" / "inside");
    kui_genesis_binds_init(path());
    kui_genesis_binds_set_key(path(), 0, kUp, SDL_SCANCODE_K);
    EXPECT_TRUE(fs::is_directory(dir_ / "settings.ini" / "inside")) << "a file that cannot be read is not replaced";
    EXPECT_EQ(key(0, kUp), SDL_SCANCODE_K) << "the table keeps the change";

    kui_genesis_binds_forget();
    const fs::path unwritable = dir_ / "missing" / "settings.ini";
    kui_genesis_binds_set_key(unwritable.c_str(), 0, kUp, SDL_SCANCODE_K);
    EXPECT_FALSE(fs::exists(unwritable));
    EXPECT_EQ(kui_genesis_binds_get_key(unwritable.c_str(), 0, kUp), SDL_SCANCODE_K);

    kui_genesis_binds_forget();
    fs::remove_all(dir_ / "settings.ini");
    write_text(file_, "[input.p1]\n");
    // Mode 0640 must survive the rewrite, the group's read bit included, whatever mode the umask
    // would give a new file.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    kui_genesis_binds_set_key(path(), 0, kUp, SDL_SCANCODE_K);
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // 14 is K. A section that holds only its header is filled right below it.
    EXPECT_EQ(file().rfind("[input.p1]\nkey.Up = 14\n", 0), 0u);
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename(), "settings.ini") << "no temporary file is left";
}

} // namespace
