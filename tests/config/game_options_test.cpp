// Game options: the game_options.toml reader and the options file's name.
#include "config/game_options.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <toml.hpp>

namespace fs = std::filesystem;
using namespace VelmorantV4;

namespace {

// ---- game_options.toml ----

class GameOptionsTomlTest : public ::testing::Test {
protected:
    fs::path file() const { return dir / "game_options.toml"; }

    GameOptions read(const std::string &text)
    {
        test_files::write_text(file(), text);
        return load_game_options(file());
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

TEST_F(GameOptionsTomlTest, NoFileGivesNoOptions)
{
    EXPECT_TRUE(load_game_options("").empty());
    EXPECT_TRUE(load_game_options(dir / "game_options.toml").empty());
    EXPECT_TRUE(load_game_options(dir / "missing" / "game_options.toml").empty());
    EXPECT_TRUE(read("[other]\nx = 1\n").empty()) << "a file without [[option]]";
}

TEST_F(GameOptionsTomlTest, OptionsInFileOrder)
{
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

TEST_F(GameOptionsTomlTest, RangeNeedsMax)
{
    const std::string head = "[[option]]\nname = \"speed\"\naddr = \"80100000\"\nsize = 1\n";
    const GameOption min_only = read(head + "min = 5\n").at(0);
    EXPECT_FALSE(min_only.has_range);
    EXPECT_EQ(min_only.min, 0) << "min without max is not read";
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
    EXPECT_EQ(error(head + "addr = \"80100000\"\nsize = 2\n[[option]]\nname = \"x\"\naddr = \"1\"\nsize = 3\n"),
              "game_options [[option]] 'x' size must be 1 or 2: 3")
        << "the first bad entry ends the read";
}

TEST_F(GameOptionsTomlTest, LibraryErrorsPassThrough)
{
    EXPECT_THROW(read("[[option]]\nname = \"speed\"\naddr = 0x80100000\nsize = 1\n"), toml::type_error)
        << "addr written as a TOML integer";
    EXPECT_THROW(read("[[option]]\nname = \"speed\"\nsize = 1\n"), std::out_of_range) << "addr missing";
    EXPECT_THROW(read("[[option]]\naddr = \"1\"\nsize = 1\n"), std::out_of_range) << "name missing";
    EXPECT_THROW(read("option = 5\n"), toml::type_error);
    EXPECT_THROW(read("[[option]]\nname = \"speed\"\naddr = \"1\"\nsize = \"1\"\n"), toml::type_error);
    EXPECT_THROW(read("[[option]\n"), toml::syntax_error);
}

TEST_F(GameOptionsTomlTest, FolderIsNotAFile)
{
    fs::create_directories(file());
    EXPECT_EQ(error(""), "cannot read " + file().string() + ": not a file");
}

// ---- The options file's name ----

TEST(GameOptionsFileName, KeepsOnlySafeCharacters)
{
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

} // namespace
