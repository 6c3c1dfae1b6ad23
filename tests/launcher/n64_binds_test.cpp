// The N64 store and input.cfg: the file a first change writes, what
// reading it back gives, the line syntax and its malformed lines, the
// labels, the resets and ranges, and files it must leave alone.
#include "n64_binds.h"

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

constexpr int kKb = KUI_N64_KEYBOARD, kPad = KUI_N64_GAMEPAD;
// Indices into the store's inputs. 17 is the last one; ResetsAndRanges takes 18 as the first
// outside.
constexpr int kA = 0, kB = 1, kZ = 2, kStart = 3, kCUp = 10, kStickRight = 17;

// The kind decides how value is read: as a scancode, a button number or an axis number. An empty
// slot is {KUI_N64_EMPTY, -1}.
struct Binding {
    int kind, value;
    bool operator==(const Binding &) const = default;
};

class N64Binds : public ::testing::Test {
protected:
    // The store keeps its tables between calls, so a test that did not forget them would see the
    // bindings of the one before.
    void SetUp() override { kui_n64_binds_forget(); }
    void TearDown() override { kui_n64_binds_forget(); }

    void load(const std::string &text)
    {
        // The file has to be there before init reads it. A second load in one test needs
        // kui_n64_binds_forget() first, as in LinesOfTheFile, so that the new text is read.
        write_text(file_, text);
        kui_n64_binds_init(path());
    }

    Binding get(int device, int input, int slot) const
    {
        // No test expects 99, so a call that leaves the outputs alone fails the comparison. The
        // store has to fill both, even for an input out of range.
        Binding b{99, 99};
        kui_n64_binds_get(path(), device, input, slot, &b.kind, &b.value);
        return b;
    }

    const char *path() const { return file_.c_str(); }
    std::string file() const { return read_text(file_); }

    // Must stay ahead of file_: members are initialized in the order of declaration, and the path
    // is built from this directory.
    ScratchDir dir_;
    const fs::path file_ = dir_ / "input.cfg";
};

TEST_F(N64Binds, TheFirstChangeWritesTheWholeFile)
{
    kui_n64_binds_init(path());
    EXPECT_FALSE(fs::exists(file_)) << "loading creates nothing";
    EXPECT_EQ(get(kKb, kA, 0), (Binding{KUI_N64_KEY, SDL_SCANCODE_X}));
    EXPECT_EQ(get(kPad, kZ, 1), (Binding{KUI_N64_AXIS_POS, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}));
    kui_n64_binds_set(path(), kKb, kA, 0, KUI_N64_KEY, SDL_SCANCODE_A);
    // The data file holds the defaults with this one change: A's first slot reads key:4
    // (SDL_SCANCODE_A) instead of key:27 (SDL_SCANCODE_X). Tests that compare with it make the
    // same change or put the 27 back.
    EXPECT_EQ(file(), read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_n64_input.cfg"));
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename(), "input.cfg") << "no temporary file is left";
}

TEST_F(N64Binds, WhatIsWrittenReadsBackTheSame)
{
    const struct {
        int device, input, slot, kind, value;
    } sets[] = {
        {kKb, kA, 1, KUI_N64_KEY, SDL_SCANCODE_Q},        {kKb, kZ, 0, KUI_N64_EMPTY, -1},
        {kPad, kStart, 1, KUI_N64_BUTTON, 7},             {kPad, kCUp, 0, KUI_N64_AXIS_NEG, 3},
        {kPad, kCUp, 1, KUI_N64_JOY_BUTTON, 12},          {kPad, kStickRight, 0, KUI_N64_JOY_AXIS_POS, 4},
        {kPad, kStickRight, 1, KUI_N64_JOY_AXIS_NEG, 5},  {kKb, kStart, 0, KUI_N64_AXIS_POS, 1},
    };
    for (const auto &s : sets)
        kui_n64_binds_set(path(), s.device, s.input, s.slot, s.kind, s.value);
    Binding before[KUI_N64_DEVICES][KUI_N64_INPUTS][KUI_N64_SLOTS];
    for (int d = 0; d < KUI_N64_DEVICES; ++d)
        for (int i = 0; i < KUI_N64_INPUTS; ++i)
            for (int slot = 0; slot < KUI_N64_SLOTS; ++slot)
                before[d][i][slot] = get(d, i, slot);
    const std::string text = file();
    // Slots left at their defaults are written too, such as key:44, the space bar, in Z's second
    // slot. The emptied first slot needs its "none" line, or the default would return on reading.
    EXPECT_NE(text.find("\nkb.Z.0=none\nkb.Z.1=key:44\nkb.START.0=axis+:1\nkb.START.1=key:88\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\npad.STICK_RIGHT.0=joyaxis+:4\npad.STICK_RIGHT.1=joyaxis-:5\n"), std::string::npos);
    EXPECT_NE(text.find("\npad.C_UP.1=joybtn:12\n"), std::string::npos);

    // Without this the comparison would only see the tables in memory and not what the file gives
    // back.
    kui_n64_binds_forget();
    kui_n64_binds_init(path());
    for (int d = 0; d < KUI_N64_DEVICES; ++d)
        for (int i = 0; i < KUI_N64_INPUTS; ++i)
            for (int slot = 0; slot < KUI_N64_SLOTS; ++slot)
                EXPECT_EQ(get(d, i, slot), before[d][i][slot]) << d << " " << i << " " << slot;
    kui_n64_binds_set(path(), kKb, kA, 1, KUI_N64_KEY, SDL_SCANCODE_Q);
    EXPECT_EQ(file(), text) << "the same tables, the same file";
}

TEST_F(N64Binds, LinesOfTheFile)
{
    // For A's first slot, 27 means the line was skipped and the default X stands; 4 means it was
    // taken. A slot-0 line also empties slot 1, so order counts: key:6 read into Z's slot 1 is
    // lost when the slot-0 line follows.
    const struct {
        const char *what;
        const char *text;
        int device, input, slot;
        Binding binding;
    } cases[] = {
        {"none empties slot 0", "kb.A.0=none\n", kKb, kA, 0, {KUI_N64_EMPTY, -1}},
        {"a slot-0 line empties slot 1", "kb.Z.0=key:225\n", kKb, kZ, 1, {KUI_N64_EMPTY, -1}},
        {"unless slot 1 follows", "kb.Z.0=key:225\nkb.Z.1=key:6\n", kKb, kZ, 1, {KUI_N64_KEY, 6}},
        {"slot 1 before slot 0 is lost", "kb.Z.1=key:6\nkb.Z.0=key:225\n", kKb, kZ, 1, {KUI_N64_EMPTY, -1}},
        {"a blank before the equals sign", "kb.A.0 =key:4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"a blank after it", "kb.A.0= key:4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"an upper-case device", "KB.A.0=key:4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"a lower-case input", "kb.a.0=key:4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"a third slot", "kb.A.2=key:4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"one dot", "kb.A=key:4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"a slot that is no number", "kb.A.x=key:4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"no number after the kind", "kb.A.0=key:\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"an unknown kind", "kb.A.0=keys:4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"no colon", "kb.A.0=key4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"a comment", "#kb.A.0=key:4\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"no equals sign", "kb.A.0\n", kKb, kA, 0, {KUI_N64_KEY, 27}},
        {"CR LF", "kb.A.0=key:4\r\n", kKb, kA, 0, {KUI_N64_KEY, 4}},
        {"a gamepad stick", "pad.C_UP.0=axis-:3\n", kPad, kCUp, 0, {KUI_N64_AXIS_NEG, 3}},
        {"a raw joystick button", "pad.A.1=joybtn:9\n", kPad, kA, 1, {KUI_N64_JOY_BUTTON, 9}},
        {"a raw joystick axis", "pad.A.0=joyaxis-:2\n", kPad, kA, 0, {KUI_N64_JOY_AXIS_NEG, 2}},
        {"the last line without its line feed", "kb.A.0=button:3", kKb, kA, 0, {KUI_N64_BUTTON, 3}},
        {"the good lines of a bad file", "x\n=\nkb..0=key:1\nkb.A.0=key:5\n[kb]\n", kKb, kA, 0, {KUI_N64_KEY, 5}},
    };
    for (const auto &c : cases) {
        kui_n64_binds_forget();
        load(c.text);
        EXPECT_EQ(get(c.device, c.input, c.slot), c.binding) << c.what;
        EXPECT_EQ(get(kKb, kStart, 0), (Binding{KUI_N64_KEY, SDL_SCANCODE_RETURN})) << c.what << ": the rest stays";
    }
}

TEST_F(N64Binds, OtherLinesAreNotKeptWhenTheFileIsWritten)
{
    // A is already bound to key:4 here, so the set below changes no binding, yet the file is
    // written anew without the notes, the section and the foreign line.
    load("# my notes\r\n\r\n[section]\r\nkb.A.0=key:4\r\nother = 1\r\n");
    kui_n64_binds_set(path(), kKb, kA, 0, KUI_N64_KEY, SDL_SCANCODE_A);
    EXPECT_EQ(file(), read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_n64_input.cfg"))
        << "input.cfg is the store's own: written whole";
}

TEST_F(N64Binds, Labels)
{
    // Gamepad buttons up to 14 and axes up to 5 have names, with a general word beyond; raw
    // joystick inputs keep their number. A scancode without a name shows as "Key 1000". Kind 8 is
    // unknown and gets the dash of an empty slot.
    const struct {
        int kind, value;
        const char *label;
    } cases[] = {
        {KUI_N64_KEY, SDL_SCANCODE_A, "A"},
        {KUI_N64_KEY, SDL_SCANCODE_LSHIFT, "Left Shift"},
        {KUI_N64_KEY, 0, "Key 0"},
        {KUI_N64_KEY, 1000, "Key 1000"},
        {KUI_N64_BUTTON, 0, "A"},
        {KUI_N64_BUTTON, 9, "LB"},
        {KUI_N64_BUTTON, 14, "D-Pad Right"},
        {KUI_N64_BUTTON, 15, "Button"},
        {KUI_N64_BUTTON, -1, "Button"},
        {KUI_N64_AXIS_POS, 0, "L-Stick Right"},
        {KUI_N64_AXIS_POS, 5, "RT"},
        {KUI_N64_AXIS_POS, 6, "Axis+"},
        {KUI_N64_AXIS_NEG, 3, "R-Stick Up"},
        {KUI_N64_AXIS_NEG, 4, "LT"},
        {KUI_N64_AXIS_NEG, 6, "Axis-"},
        {KUI_N64_JOY_BUTTON, 3, "Btn 3"},
        {KUI_N64_JOY_AXIS_POS, 2, "Axis 2+"},
        {KUI_N64_JOY_AXIS_NEG, 2, "Axis 2-"},
        {KUI_N64_EMPTY, -1, "\xE2\x80\x94"},
        {8, 0, "\xE2\x80\x94"},
    };
    for (const auto &c : cases) {
        char label[32] = "junk";
        kui_n64_binds_label(c.kind, c.value, label, sizeof label);
        EXPECT_STREQ(label, c.label) << c.kind << " " << c.value;
    }
    char cut[4] = "abc";
    // The size counts the terminator, so four bytes leave three characters of "L-Stick Right". The
    // dash alone takes three bytes in UTF-8; with a size of 3 there is no room for both, and the
    // label comes out empty.
    kui_n64_binds_label(KUI_N64_AXIS_POS, 0, cut, sizeof cut);
    EXPECT_STREQ(cut, "L-S");
    kui_n64_binds_label(KUI_N64_EMPTY, -1, cut, 3);
    EXPECT_STREQ(cut, "") << "the dash is not cut in two";
    char untouched[8] = "keep";
    kui_n64_binds_label(KUI_N64_BUTTON, 0, untouched, 0);
    EXPECT_STREQ(untouched, "keep");
    kui_n64_binds_label(KUI_N64_BUTTON, 0, nullptr, 8);
}

TEST_F(N64Binds, ResetsAndRanges)
{
    kui_n64_binds_set(path(), kKb, kA, 0, KUI_N64_KEY, SDL_SCANCODE_Q);
    kui_n64_binds_set(path(), kPad, kA, 0, KUI_N64_BUTTON, 3);
    const std::string text = file();
    // Each entry has one number out of range, on either side. A set there is ignored, and a get
    // reports an empty slot.
    const struct {
        int device, input, slot;
    } outside[] = {{2, kA, 0}, {-1, kA, 0}, {kKb, 18, 0}, {kKb, -1, 0}, {kKb, kA, 2}, {kKb, kA, -1}};
    for (const auto &o : outside) {
        kui_n64_binds_set(path(), o.device, o.input, o.slot, KUI_N64_KEY, SDL_SCANCODE_K);
        EXPECT_EQ(get(o.device, o.input, o.slot), (Binding{KUI_N64_EMPTY, -1}));
    }
    kui_n64_binds_reset_device(path(), 2);
    EXPECT_EQ(file(), text) << "out of range changes nothing";

    kui_n64_binds_reset_device(path(), kKb);
    EXPECT_EQ(get(kKb, kA, 0), (Binding{KUI_N64_KEY, SDL_SCANCODE_X}));
    EXPECT_EQ(get(kPad, kA, 0), (Binding{KUI_N64_BUTTON, 3})) << "the other device stays";
    kui_n64_binds_reset_device(path(), kPad);
    std::string defaults = read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_n64_input.cfg");
    // 13 is the length of the line with its line feed. Only this line of the data file differs
    // from the defaults.
    defaults.replace(defaults.find("kb.A.0=key:4\n"), 13, "kb.A.0=key:27\n");
    EXPECT_EQ(file(), defaults) << "both back to the defaults";
}

TEST_F(N64Binds, FilesItMustLeaveAlone)
{
    // A folder in the file's place exists but cannot be read as text. The entry inside it would be
    // lost if the store replaced it.
    fs::create_directories(dir_ / "input.cfg" / "inside");
    kui_n64_binds_set(path(), kKb, kA, 0, KUI_N64_KEY, SDL_SCANCODE_Q);
    EXPECT_TRUE(fs::is_directory(dir_ / "input.cfg" / "inside")) << "a file that cannot be read is not replaced";
    EXPECT_EQ(get(kKb, kA, 0), (Binding{KUI_N64_KEY, SDL_SCANCODE_Q})) << "the table keeps the change";

    kui_n64_binds_forget();
    const fs::path unwritable = dir_ / "missing" / "input.cfg";
    kui_n64_binds_set(unwritable.c_str(), kKb, kA, 0, KUI_N64_KEY, SDL_SCANCODE_Q);
    EXPECT_FALSE(fs::exists(unwritable));
    int kind = 0, value = 0;
    kui_n64_binds_get(unwritable.c_str(), kKb, kA, 0, &kind, &value);
    EXPECT_EQ(value, SDL_SCANCODE_Q) << "a failed write leaves the table as set";

    kui_n64_binds_forget();
    fs::remove_all(file_);
    write_text(file_, "kb.A.0=key:4\n");
    // Not the usual mode of a new file, so a replacement that did not take over the old file's
    // mode would show.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    kui_n64_binds_set(path(), kKb, kB, 0, KUI_N64_KEY, SDL_SCANCODE_Q);
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "replaced through a temporary file that keeps the permissions";
    // No init came before this set, so the set itself read the file first: A's key:4 survived. A's
    // empty second slot has no line, which reads back right because a slot-0 line empties slot 1.
    EXPECT_NE(file().find("kb.A.0=key:4\nkb.B.0=key:20\n"), std::string::npos);
}

} // namespace
