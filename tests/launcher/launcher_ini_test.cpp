// The INI key editor, the file helpers of the binding stores, and the host
// hotkeys it writes into config.ini with their labels.
#include "launcher_ini.h"
#include "launcher_model.h"

#include "scratch_files.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

// Runs the key writer, the file readers, the text copier and the hotkey functions on files in
// fresh scratch folders and compares what they leave behind byte for byte. The plain tests pass a
// path with each call. The hotkey calls take none, so their fixture registers the path of
// config.ini before each test and withdraws it afterwards. There a key code with modifiers becomes
// a line under [KeyMap] and a label in the model, and loading turns such lines back into labels.
TEST(LauncherIni, AKeyLineIsReplacedOrAddedToItsSection)
{
    // The last three members default to the zapper section, so a short row gives just the texts,
    // and a row for another section must spell out all three.
    struct Case {
        const char *what;
        const char *before;
        const char *after;
        const char *section = "zapper";
        const char *key = "mouse";
        const char *value = "true";
    };
    // Each expected text is the whole file, so a row also pins what must stay: neighbouring lines,
    // blank lines and other sections. With Turbo = F0 in [KeyMap] and Turbo = F1 in a later
    // [keymap], the F1 line becomes Tab and F0 stays. The value "Tab\n[Other]" is written as Tab,
    // so a value cannot open a section of its own.
    const Case cases[] = {
        {"no file", nullptr, "[zapper]\nmouse = true\n"},
        {"replaced ignoring case", "[Zapper]\nMOUSE=false\nother = 1\n", "[Zapper]\nmouse = true\nother = 1\n"},
        {"a commented-out line", "[zapper]\n# mouse = false\n", "[zapper]\nmouse = true\n"},
        {"after the section's last line", "[zapper]\na = 1\n\n[keys]\nmouse = 9\n",
         "[zapper]\na = 1\nmouse = true\n\n[keys]\nmouse = 9\n"},
        {"a new section after a blank line", "[keys]\nup = 1\n", "[keys]\nup = 1\n\n[zapper]\nmouse = true\n"},
        {"a key of another section stays", "[keys]\nmouse = 1\n", "[keys]\nmouse = 1\n\n[zapper]\nmouse = true\n"},
        {"line ends", "[zapper]\r\nmouse = false\r\n", "[zapper]\nmouse = true\n"},
        {"a missing file gets the header and the key line", nullptr, "[KeyMap]\nTurbo = Tab\n", "KeyMap", "Turbo",
         "Tab"},
        {"a new section after a last line with its line feed", "a = 1\n", "a = 1\n\n[KeyMap]\nTurbo = Tab\n",
         "KeyMap", "Turbo", "Tab"},
        {"and without it", "a = 1", "a = 1\n\n[KeyMap]\nTurbo = Tab\n", "KeyMap", "Turbo", "Tab"},
        {"a last line of blanks is not empty", "a = 1\n  ", "a = 1\n  \n\n[KeyMap]\nTurbo = Tab\n", "KeyMap",
         "Turbo", "Tab"},
        {"after an empty last line no other", "a = 1\n\n", "a = 1\n\n[KeyMap]\nTurbo = Tab\n", "KeyMap", "Turbo",
         "Tab"},
        {"a lower-case header is found", "[keymap]\nRewind = F8\n", "[keymap]\nRewind = F8\nTurbo = Tab\n", "KeyMap",
         "Turbo", "Tab"},
        {"a header with blanks inside is another section", "[ KeyMap ]\nTurbo = F1\n",
         "[ KeyMap ]\nTurbo = F1\n\n[KeyMap]\nTurbo = Tab\n", "KeyMap", "Turbo", "Tab"},
        {"an active line in other case takes the caller's key", "[KeyMap]\n  tURBO\t=F1\n", "[KeyMap]\nTurbo = Tab\n",
         "KeyMap", "Turbo", "Tab"},
        {"a comment stays beside an active line", "[KeyMap]\n# Turbo = F1\nTurbo = F2\n",
         "[KeyMap]\n# Turbo = F1\nTurbo = Tab\n", "KeyMap", "Turbo", "Tab"},
        {"Turbo is not TurboToggle", "[KeyMap]\nTurboToggle = F9\n", "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n",
         "KeyMap", "Turbo", "Tab"},
        {"CR LF comes back as LF", "[KeyMap]\r\nTurbo = F1\r\nRewind = F8\r\n", "[KeyMap]\nTurbo = Tab\nRewind = F8\n",
         "KeyMap", "Turbo", "Tab"},
        {"below the header of an empty section", "[KeyMap]\n\n[Other]\nx=1\n",
         "[KeyMap]\nTurbo = Tab\n\n[Other]\nx=1\n", "KeyMap", "Turbo", "Tab"},
        {"the line the readers keep is edited: the last, in any copy of the section",
         "[KeyMap]\nTurbo = F0\nA = 1\n[Other]\nTurbo = F2\n[keymap]\nTurbo = F1\n",
         "[KeyMap]\nTurbo = F0\nA = 1\n[Other]\nTurbo = F2\n[keymap]\nTurbo = Tab\n", "KeyMap", "Turbo", "Tab"},
        {"a key in no copy goes to the last copy", "[KeyMap]\nA = 1\n[KeyMap]\nB = 2\n\n",
         "[KeyMap]\nA = 1\n[KeyMap]\nB = 2\nTurbo = Tab\n\n", "KeyMap", "Turbo", "Tab"},
        {"a line break ends the value", nullptr, "[KeyMap]\nTurbo = Tab\n", "KeyMap", "Turbo", "Tab\n[Other]"},
        {"a null value is empty", nullptr, "[KeyMap]\nTurbo = \n", "KeyMap", "Turbo", nullptr},
    };
    for (const Case &c : cases) {
        // A new folder for each row keeps the file of one row from becoming the starting text of
        // the next.
        ScratchDir dir;
        // A null text leaves the file absent, which is how the rows for a missing file differ from
        // one with an empty file.
        if (c.before)
            write_text(dir / "keybinds.ini", c.before);
        EXPECT_EQ(launcher_ini_kv_write((dir / "keybinds.ini").c_str(), c.section, c.key, c.value), 1) << c.what;
        EXPECT_EQ(read_text(dir / "keybinds.ini"), c.after) << c.what;
    }
}

TEST(LauncherIni, AFileThatCannotBeWrittenIsLeftAlone)
{
    ScratchDir dir;
    // The parent folder does not exist, and the writer reports 0 instead of creating it.
    EXPECT_EQ(launcher_ini_kv_write((dir / "missing" / "keybinds.ini").c_str(), "zapper", "mouse", "true"), 0);
    EXPECT_EQ(launcher_ini_kv_write(nullptr, "zapper", "mouse", "true"), 0);
    // Here the folder is writable and only the key is empty, so the 0 comes from the key; the
    // check below shows that not even an empty file was made.
    EXPECT_EQ(launcher_ini_kv_write((dir / "k.ini").c_str(), "zapper", "", "true"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "k.ini"));
}

// A config.ini that is there but cannot be read (a folder in its place) is
// refused: it is not edited as an empty file and replaced by one section.
TEST(LauncherIni, AFileThatCannotBeReadIsRefused)
{
    ScratchDir dir;
    // A folder exists yet cannot be read as a file, even by a superuser whom permission bits would
    // not stop. The inner folder makes it non-empty, and its survival shows that nothing was
    // removed to make room.
    fs::create_directories(dir / "config.ini" / "inside");
    EXPECT_EQ(launcher_ini_kv_write((dir / "config.ini").c_str(), "KeyMap", "Turbo", "Tab"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "config.ini" / "inside"));
    // The two answers draw the line: a path that is there but unreadable must not be replaced,
    // while a missing one may be created.
    EXPECT_FALSE(ini_may_replace((dir / "config.ini").c_str()));
    EXPECT_TRUE(ini_may_replace((dir / "missing.ini").c_str()));
    // Starts non-empty so that the check for "" proves the failed read cleared it.
    std::string bytes = "x";
    EXPECT_EQ(ini_read_file((dir / "config.ini").c_str(), bytes), IniFile::kUnreadable);
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(ini_write_text((dir / "config.ini").c_str(), "[KeyMap]\n"));
}

TEST(LauncherIni, ReplacedThroughATemporaryFileKeepingItsPermissions)
{
    ScratchDir dir;
    const fs::path file = dir / "config.ini";
    write_text(file, "[KeyMap]\n");
    // Mode 0640 is neither the 0600 usual for temporary files nor the 0644 of a common umask, so a
    // replacement that did not take over the old mode would show.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(launcher_ini_kv_write(file.c_str(), "KeyMap", "Turbo", std::string(900, 'v').c_str()), 1);
    const std::string text = read_text(file);
    // The limit covers the whole key line without its line feed: "Turbo = " takes 8 of the 767
    // bytes, which leaves 759 of the 900 letters. The call still returned 1, so cutting does not
    // count as failure.
    EXPECT_EQ(text, "[KeyMap]\nTurbo = " + std::string(767 - 8, 'v') + "\n") << "the line is cut to 767";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto &entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "config.ini") << "no temporary file is left";
}

TEST(LauncherIni, AFileIsReadWholeWithItsNulBytes)
{
    ScratchDir dir;
    // The length 4 is needed: without it the string would end at the NUL and hold just "a".
    write_text(dir / "f", std::string("a\0b\n", 4));
    std::string bytes;
    EXPECT_EQ(ini_read_file((dir / "f").c_str(), bytes), IniFile::kRead);
    EXPECT_EQ(bytes, std::string("a\0b\n", 4));
    EXPECT_EQ(ini_read_file((dir / "none").c_str(), bytes), IniFile::kMissing);
    // A null path counts as missing, not as unreadable.
    EXPECT_EQ(ini_read_file(nullptr, bytes), IniFile::kMissing);
}

TEST(LauncherIni, TextCopiesStopAtControlCharactersAndNeverSplitACharacter)
{
    // The capacity includes the closing NUL. "café" is five bytes in UTF-8: at capacity 5 just
    // four fit, which would split the last character, so "caf" remains; at 6 it fits whole. A
    // stray 0xFF or a lead byte without its continuation ends the copy too. The literal "a\xFF"
    // "b" is in two parts because the escape would otherwise take in the b as a hex digit.
    const struct {
        const char *text;
        int cap;
        const char *copy;
    } cases[] = {
        {"Pad", 64, "Pad"},
        {"Pad\nname = x", 64, "Pad"},
        {"Pad\x7F", 64, "Pad"},
        {"caf\xC3\xA9", 5, "caf"},
        {"caf\xC3\xA9", 6, "caf\xC3\xA9"},
        {"a\xFF" "b", 64, "a"},
        {"a\xC3", 64, "a"},
        {"\xE2\x80\xA6x", 64, "\xE2\x80\xA6x"},
        {nullptr, 8, ""},
    };
    for (const auto &c : cases) {
        // The old content shows that a null text writes an empty string instead of leaving the
        // buffer as it was.
        char out[64] = "junk";
        launcher_ini_copy_text(out, c.cap, c.text);
        EXPECT_STREQ(out, c.copy) << (c.text ? c.text : "null");
    }
}

// Members are built in the order they are declared, so dir_ must stay above config_, whose path is
// made from it. Each test gets its own folder and model.
class Hotkeys : public ::testing::Test {
protected:
    void SetUp() override { launcher_binds_register_config(config_.c_str()); }
    // Runs before the members are destroyed, so the path is withdrawn while its string and folder
    // still exist.
    void TearDown() override { launcher_binds_register_config(nullptr); }

    ScratchDir dir_;
    const fs::path config_ = dir_ / "config.ini";
    std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
};

TEST_F(Hotkeys, TheTableOfNames)
{
    // The other tests address hotkeys by these numbers, so a reordered table has to fail here
    // first. An empty default label, as at 5, is distinct from "(unbound)".
    EXPECT_STREQ(kHotkeyKey[0].name, "Fullscreen");
    EXPECT_STREQ(kHotkeyKey[4].name, "Turbo");
    EXPECT_STREQ(kHotkeyKey[17].name, "TurboToggle");
    EXPECT_STREQ(kHotkeyKey[19].name, "QuickLoad");
    EXPECT_STREQ(kHotkeyKey[19].default_label, "Shift+F5");
    EXPECT_STREQ(kHotkeyKey[5].default_label, "");
}

TEST_F(Hotkeys, ACaptureIsWrittenWithItsModifiersInOneOrder)
{
    // Modifiers come out as Ctrl, Alt, Shift whichever side of the keyboard they are on. Key 0
    // gives None and drops the modifier held with it. The Turbo row must stay last, because the
    // check after the loop expects its line in the file.
    const struct {
        const char *what;
        int index;
        int key;
        unsigned modifiers;
        const char *value;
        const char *label;
    } cases[] = {
        {"Ctrl and Shift with F5", 18, SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT, "Ctrl+Shift+F5", "Ctrl+Shift+F5"},
        {"the other keys of each, pressed the other way", 18, SDLK_F5, KMOD_RSHIFT | KMOD_RCTRL, "Ctrl+Shift+F5",
         "Ctrl+Shift+F5"},
        {"Alt, the GUI key ignored", 0, SDLK_RETURN, KMOD_RALT | KMOD_LGUI, "Alt+Return", "Alt+Return"},
        {"all three", 1, SDLK_r, KMOD_SHIFT | KMOD_ALT | KMOD_CTRL, "Ctrl+Alt+Shift+R", "Ctrl+Alt+Shift+R"},
        {"clearing", 18, 0, KMOD_LCTRL, "None", "(unbound)"},
        {"a key SDL has no name for", 4, SDLK_SCANCODE_MASK | 500, 0, "None", "(unbound)"},
    };
    for (const auto &c : cases) {
        // Removed so that the file holds just this row's line under a new header.
        std::filesystem::remove(config_);
        launcher_binds_set_hotkey(model_.get(), c.index, c.key, c.modifiers);
        EXPECT_EQ(read_text(config_), std::string("[KeyMap]\n") + kHotkeyKey[c.index].name + " = " + c.value + "\n")
            << c.what;
        EXPECT_STREQ(model_->hotkey_labels[c.index], c.label) << c.what;
    }
    // 20 and -1 lie just outside the table's indexes 0 to 19; the third call has a valid index but
    // no model.
    launcher_binds_set_hotkey(model_.get(), 20, SDLK_F5, 0);
    launcher_binds_set_hotkey(model_.get(), -1, SDLK_F5, 0);
    launcher_binds_set_hotkey(nullptr, 3, SDLK_F5, 0);
    EXPECT_EQ(read_text(config_), "[KeyMap]\nTurbo = None\n") << "bad indexes write nothing";
}

TEST_F(Hotkeys, ALabelChangesOnlyWhenTheFileTookTheKey)
{
    // A folder in place of config.ini makes the write fail, so the label set by hand must stay F8
    // and not turn into F2.
    fs::create_directories(config_);
    std::snprintf(model_->hotkey_labels[14], LM_LABEL, "F8");
    launcher_binds_set_hotkey(model_.get(), 14, SDLK_F2, 0);
    EXPECT_STREQ(model_->hotkey_labels[14], "F8");
}

TEST_F(Hotkeys, LabelsAreReadFromKeyMap)
{
    // Turbo = F1 stands before any header and is ignored. The header counts despite its case,
    // outer blanks and CR. "none", "(UNBOUND)" and an empty value all read as unbound, a # inside
    // a value is kept, and the commented QuickSave leaves the default F5. Pause under [Other] does
    // not count, while the second [KeyMap] is still read.
    write_text(config_, "Turbo = F1\n"
                        "  [keymap]  \r\n"
                        "  turbo = none\r\n"
                        "Rewind = Shift+#\n"
                        "# QuickSave = F3\n"
                        "Fullscreen =\n"
                        "OpenLauncher = (UNBOUND)\n"
                        "Reset\t= Ctrl+T\n"
                        "Bogus = F4\n"
                        "QuickLoad = " + std::string(40, 'k') + "\n"
                        "[Other]\n"
                        "Pause = X\n"
                        "[KeyMap]\n"
                        "TurboToggle = F10\n");
    launcher_binds_load_hotkey_labels(model_.get());
    // The value of 40 letters comes back as its first 31.
    const std::string cut(31, 'k');
    const struct {
        int index;
        const char *label;
    } cases[] = {
        {4, "(unbound)"}, {14, "Shift+#"},      {18, "F5"},  {0, "(unbound)"}, {16, "(unbound)"},
        {1, "Ctrl+T"},    {2, "Shift+P"}, {17, "F10"}, {19, cut.c_str()}, {5, ""},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(model_->hotkey_labels[c.index], c.label) << kHotkeyKey[c.index].name;

    std::filesystem::remove(config_);
    // The model still holds the labels of the first load, so this load must set each one back to
    // its default, not just leave it alone.
    launcher_binds_load_hotkey_labels(model_.get());
    for (int i = 0; i < LAUNCHER_HOTKEYS; ++i)
        EXPECT_STREQ(model_->hotkey_labels[i], kHotkeyKey[i].default_label) << "a missing file: the defaults";
}

TEST_F(Hotkeys, AWrittenHotkeyReadsBackAsItsLabel)
{
    write_text(config_, "[Video]\nvsync = 1\n");
    // The first call has to add [KeyMap] below [Video]; the second finds that section and puts its
    // line after QuickLoad.
    launcher_binds_set_hotkey(model_.get(), 19, SDLK_F6, KMOD_LSHIFT);
    launcher_binds_set_hotkey(model_.get(), 14, 0, 0);
    EXPECT_EQ(read_text(config_), "[Video]\nvsync = 1\n\n[KeyMap]\nQuickLoad = Shift+F6\nRewind = None\n");
    // A new model has seen neither call, so its labels can come just from the file.
    auto fresh = std::make_unique<LauncherModel>();
    launcher_binds_load_hotkey_labels(fresh.get());
    EXPECT_STREQ(fresh->hotkey_labels[19], "Shift+F6");
    EXPECT_STREQ(fresh->hotkey_labels[14], "(unbound)");
}

} // namespace
