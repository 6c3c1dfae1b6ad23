// The Game Boy store and runtime_prefs.ini: keys two slots claim, the
// lines it reads, the sixteen lines a change writes among the runner's
// own, what reading them back gives, ranges, no file, and files it must
// leave alone.
#include "gb_binds.h"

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

// Checks a table of key bindings, eight buttons with two slots each, that is kept in memory and
// mirrored to a text file. Tests write a file, load it, change slots through the setters and
// compare both the table and the file's text. A setter writes the file at once, and a key belongs
// to one slot at a time. The table outlives a fixture, so kui_gb_binds_forget runs around the
// tests and before a reload that must start from the defaults.
constexpr int kUp = 0, kDown = 1, kLeft = 2, kA = 4, kB = 5, kStart = 6, kSelect = 7;

class GbBinds : public ::testing::Test {
protected:
    void SetUp() override { kui_gb_binds_forget(); }
    void TearDown() override { kui_gb_binds_forget(); }

    void load(const std::string &text)
    {
        write_text(file_, text);
        kui_gb_binds_init(path());
    }

    int get(int button, int slot) const { return kui_gb_binds_get_slot(path(), button, slot); }
    const char *path() const { return file_.c_str(); }
    std::string file() const { return read_text(file_); }

    ScratchDir dir_;
    // Declared after dir_, which its initialiser uses, as members are built in that order. path()
    // hands out a pointer into it, valid as long as the fixture.
    const fs::path file_ = dir_ / "runtime_prefs.ini";
};

// Scancode 29 is Z, 20 is Q and 4 is A. In the first case b.1 and a.0 both name Z, and a.0 keeps
// it although its line comes second, because Z is its default. Q is the default of neither
// claimant, so the earlier slot, up.0, wins. A single line can lose too: up.0 asks for A, which
// left.1 has by default.
TEST_F(GbBinds, AKeyTwoSlotsClaimStaysWithOne)
{
    const struct {
        const char *what;
        const char *text;
        int button, slot, code;
        int cleared_button, cleared_slot;
    } cases[] = {
        {"Z stays on a slot 0, its default", "keyboard.b.1=key:29\nkeyboard.a.0=key:29\n", kA, 0, SDL_SCANCODE_Z,
         kB, 1},
        {"Q stays on the first slot that has it", "keyboard.up.0=key:20\nkeyboard.down.1=key:20\n", kUp, 0,
         SDL_SCANCODE_Q, kDown, 1},
        {"a default of a later slot wins", "keyboard.up.0=key:4\n", kLeft, 1, SDL_SCANCODE_A, kUp, 0},
    };
    for (const auto &c : cases) {
        kui_gb_binds_forget();
        load(c.text);
        EXPECT_EQ(get(c.button, c.slot), c.code) << c.what;
        EXPECT_EQ(get(c.cleared_button, c.cleared_slot), 0) << c.what;
        EXPECT_EQ(file(), c.text) << c.what << ": loading writes nothing";
    }
}

// A line that cannot be read changes nothing: key:600 leaves a.0 at its default Z, and Q after
// key:20 leaves it at 20. The word none does clear the slot.
TEST_F(GbBinds, LinesOfTheFile)
{
    const struct {
        const char *what;
        const char *text;
        int code;
    } cases[] = {
        {"a key", "keyboard.a.0=key:20\n", SDL_SCANCODE_Q},
        {"blanks around", "  \tkeyboard.a.0 \t= \tkey:20 \r\n", SDL_SCANCODE_Q},
        {"none", "keyboard.a.0=none\n", 0},
        {"another value keeps the slot", "keyboard.a.0=key:20\nkeyboard.a.0=Q\n", SDL_SCANCODE_Q},
        {"a key past 511 keeps it too", "keyboard.a.0=key:600\n", SDL_SCANCODE_Z},
        {"no number", "keyboard.a.0=key:\n", SDL_SCANCODE_Z},
        {"names are case-sensitive", "keyboard.A.0=key:20\nKeyboard.a.0=key:20\n", SDL_SCANCODE_Z},
        {"a third slot", "keyboard.a.2=key:20\n", SDL_SCANCODE_Z},
        {"comments", "#keyboard.a.0=key:20\n;keyboard.a.0=key:20\n", SDL_SCANCODE_Z},
        {"no equals sign", "keyboard.a.0 key:20\n", SDL_SCANCODE_Z},
        {"sections do not matter", "[display]\nkeyboard.a.0=key:20\n", SDL_SCANCODE_Q},
    };
    for (const auto &c : cases) {
        kui_gb_binds_forget();
        load(c.text);
        EXPECT_EQ(get(kA, 0), c.code) << c.what;
        EXPECT_EQ(get(kB, 0), SDL_SCANCODE_X) << c.what;
    }
}

TEST_F(GbBinds, AChangeWritesItsLinesAmongTheRunnersOwn)
{
    load("# the runner's preferences\r\nvolume=80\r\n  keyboard.a.0 = key:20\r\n\r\n[display]\r\npalette=2\r\n");
    kui_gb_binds_set_slot(path(), kUp, 1, SDL_SCANCODE_Q);
    EXPECT_EQ(get(kA, 0), 0) << "Q left a";
    kui_gb_binds_set(path(), kA, SDL_SCANCODE_Z);
    EXPECT_EQ(file(), read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_gb_runtime_prefs.ini"));

    const std::string text = file();
    kui_gb_binds_forget();
    kui_gb_binds_init(path());
    EXPECT_EQ(get(kUp, 1), SDL_SCANCODE_Q) << "what is written reads back";
    EXPECT_EQ(get(kStart, 1), 0);
    // Setting the value a slot already has must neither add lines nor move them.
    kui_gb_binds_set_slot(path(), kUp, 1, SDL_SCANCODE_Q);
    EXPECT_EQ(file(), text);
}

TEST_F(GbBinds, SettingASlot)
{
    kui_gb_binds_init(path());
    // Return is the default of start.0, so the setter has to clear that slot as well as fill
    // select.1, and the file must show both.
    kui_gb_binds_set_slot(path(), kSelect, 1, SDL_SCANCODE_RETURN);
    EXPECT_EQ(get(kSelect, 1), SDL_SCANCODE_RETURN);
    EXPECT_EQ(get(kStart, 0), 0) << "Return left start";
    EXPECT_NE(file().find("keyboard.start.0=none\n"), std::string::npos);
    EXPECT_NE(file().find("keyboard.select.1=key:40\n"), std::string::npos);

    const std::string text = file();
    const struct {
        // One value past each end of the ranges: codes 0 to 511, buttons 0 to 7, slots 0 and 1.
        int button, slot, code;
    } outside[] = {{kA, 0, 512}, {kA, 0, -1}, {8, 0, 4}, {-1, 0, 4}, {kA, 2, 4}, {kA, -1, 4}};
    for (const auto &o : outside)
        kui_gb_binds_set_slot(path(), o.button, o.slot, o.code);
    EXPECT_EQ(file(), text) << "out of range changes nothing";
    EXPECT_EQ(get(kA, 0), SDL_SCANCODE_Z);
    EXPECT_EQ(get(8, 0), 0);
    // The form without a slot reads slot 0; slot 1 of a defaults to J.
    EXPECT_EQ(kui_gb_binds_get(path(), kA), SDL_SCANCODE_Z);

    kui_gb_binds_set_slot(path(), kA, 0, 0);
    kui_gb_binds_set_slot(path(), kB, 0, 0);
    EXPECT_EQ(get(kA, 0), 0);
    EXPECT_EQ(get(kB, 0), 0) << "unbinding takes nothing from another slot";
    kui_gb_binds_reset(path());
    EXPECT_EQ(get(kStart, 0), SDL_SCANCODE_RETURN);
    EXPECT_EQ(get(kSelect, 1), SDL_SCANCODE_RSHIFT);
    EXPECT_NE(file().find("keyboard.start.0=key:40\n"), std::string::npos);
}

TEST_F(GbBinds, WithoutAPathNoFile)
{
    kui_gb_binds_init(nullptr);
    // With a null path the change lives in memory alone.
    kui_gb_binds_set_slot(nullptr, kA, 1, SDL_SCANCODE_Q);
    EXPECT_EQ(kui_gb_binds_get_slot(nullptr, kA, 1), SDL_SCANCODE_Q);
    kui_gb_binds_reset(nullptr);
    EXPECT_EQ(kui_gb_binds_get_slot(nullptr, kA, 1), SDL_SCANCODE_J);
    EXPECT_FALSE(fs::exists("runtime_prefs.ini")) << "not even the default name";
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(GbBinds, FilesItMustLeaveAlone)
{
    // A directory stands where the file should be, and its child would be gone if it were
    // replaced.
    fs::create_directories(dir_ / "runtime_prefs.ini" / "inside");
    kui_gb_binds_init(path());
    kui_gb_binds_set_slot(path(), kA, 1, SDL_SCANCODE_Q);
    EXPECT_TRUE(fs::is_directory(dir_ / "runtime_prefs.ini" / "inside"));
    EXPECT_EQ(get(kA, 1), SDL_SCANCODE_Q) << "the table keeps the change";

    kui_gb_binds_forget();
    const fs::path unwritable = dir_ / "missing" / "runtime_prefs.ini";
    kui_gb_binds_set_slot(unwritable.c_str(), kA, 1, SDL_SCANCODE_Q);
    EXPECT_FALSE(fs::exists(unwritable));

    kui_gb_binds_forget();
    fs::remove_all(dir_ / "runtime_prefs.ini");
    write_text(file_, "volume=80\n");
    // A file written anew and swapped in would get its mode from the umask, so 0600 has to be
    // carried over.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
    kui_gb_binds_set_slot(path(), kA, 1, SDL_SCANCODE_Q);
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // rfind from position 0 can match only at the start, so this is a starts-with test: the
    // foreign line stays first and the store's lines follow, up.0 with its default 82.
    EXPECT_EQ(file().rfind("volume=80\nkeyboard.up.0=key:82\n", 0), 0u);
}

} // namespace
