// What a writer puts in an INI file, the file's reader reads back: the
// hotkeys the launcher writes into config.ini's KeyMap as the host reads
// them, for every key SDL names, and the binding stores' changes in
// hand-edited files with a key or a section twice, a header without its
// "]", or a long line, where the readers keep the last copy (as lines or
// as the pieces a runner reads) and so the writers edit it.
#include "gb_binds.h"
#include "genesis_binds.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "nes_binds.h"
#include "menu/host_keymap.h"

#include "scratch_files.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

constexpr int kTurbo = 4; // the launcher's index of "Turbo"

class IniAgreement : public ::testing::Test {
protected:
    void SetUp() override
    {
        launcher_binds_register_config(config_.c_str());
        forget();
    }
    void TearDown() override
    {
        launcher_binds_register_config(nullptr);
        forget();
    }
    static void forget()
    {
        kui_gb_binds_forget();
        kui_nes_binds_forget();
        kui_genesis_binds_forget();
        host_keymap_reset();
    }
    const char *path() const { return file_.c_str(); }

    ScratchDir dir_;
    const fs::path config_ = dir_ / "config.ini";
    const fs::path file_ = dir_ / "binds.ini";
    std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
};

TEST_F(IniAgreement, EveryHotkeyTheLauncherWritesTheHostReadsBack)
{
    const unsigned kModifiers[] = {0, KMOD_LSHIFT, KMOD_LCTRL | KMOD_RALT};
    const uint32_t kGroups[] = {0, KMOD_LSHIFT | KMOD_RSHIFT, KMOD_LCTRL | KMOD_RCTRL | KMOD_LALT | KMOD_RALT};
    // The key of each scan code in SDL's default layout, and the keys of
    // the printable characters other layouts type ("#", "!", ...).
    std::vector<SDL_Keycode> all;
    for (int scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode)
        all.push_back(SDL_GetKeyFromName(SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode))));
    for (SDL_Keycode c = '!'; c <= '~'; ++c)
        if (c < 'A' || c > 'Z')
            all.push_back(c);
    int keys = 0;
    for (const SDL_Keycode key : all) {
        const char *name = SDL_GetKeyName(key);
        if (key == SDLK_UNKNOWN || !*name)
            continue;
        ++keys;
        for (size_t m = 0; m < std::size(kModifiers); ++m) {
            write_text(config_, "[KeyMap]\nTurbo = F1\n");
            launcher_binds_set_hotkey(model_.get(), kTurbo, key, kModifiers[m]);
            host_keymap_load(config_.c_str());
            const HostKeyAction *a = host_keymap_action(HOST_ACTION_TURBO);
            ASSERT_EQ(a->count, 1) << name << " " << read_text(config_);
            EXPECT_EQ(a->bindings[0].key, key) << name;
            EXPECT_EQ(a->bindings[0].modifiers, kGroups[m]) << name;
            launcher_binds_load_hotkey_labels(model_.get());
            EXPECT_NE(std::string(model_->hotkey_labels[kTurbo]).find(name), std::string::npos)
                << name << " is shown as " << model_->hotkey_labels[kTurbo];
        }
    }
    EXPECT_GT(keys, 200);
}

TEST_F(IniAgreement, AHotkeyNamedTwiceIsEditedWhereTheHostReadsIt)
{
    write_text(config_, "[KeyMap]\nTurbo = F1\n[keymap]\nTurbo = F2\nturbo = F3\n");
    launcher_binds_set_hotkey(model_.get(), kTurbo, SDLK_F4, 0);
    EXPECT_EQ(read_text(config_), "[KeyMap]\nTurbo = F1\n[keymap]\nTurbo = F2\nTurbo = F4\n");
    host_keymap_load(config_.c_str());
    EXPECT_EQ(host_keymap_match(HOST_ACTION_TURBO, SDLK_F4, 0), 1);
    launcher_binds_load_hotkey_labels(model_.get());
    EXPECT_STREQ(model_->hotkey_labels[kTurbo], "F4");
}

TEST_F(IniAgreement, AHotkeyPastALongCommentIsPartOfTheComment)
{
    // The host reads the line whole, as the writer does: the key name after
    // the comment's 511th character is no line of its own.
    write_text(config_, "[KeyMap]\nTurbo = F1\n#" + std::string(510, 'x') + "Turbo = F3\n");
    launcher_binds_set_hotkey(model_.get(), kTurbo, SDLK_F4, 0);
    host_keymap_load(config_.c_str());
    EXPECT_EQ(host_keymap_match(HOST_ACTION_TURBO, SDLK_F4, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_ACTION_TURBO, SDLK_F3, 0), 0);
}

TEST_F(IniAgreement, AKeyInAPieceOfALongLineIsEditedWhereTheRunnerReadsIt)
{
    // Each runner reads a line in pieces (255 or 511 bytes); a comment's
    // second piece sets the key, after a first copy of it.
    const std::string gb = "#" + std::string(254, 'x'), genesis = "#" + std::string(510, 'x');
    write_text(file_, "keyboard.up.0=key:5\n" + gb + "keyboard.up.0=key:6\n");
    kui_gb_binds_init(path());
    ASSERT_EQ(kui_gb_binds_get_slot(path(), 0, 0), 6);
    kui_gb_binds_set_slot(path(), 0, 0, 30);
    kui_gb_binds_forget();
    EXPECT_EQ(kui_gb_binds_get_slot(path(), 0, 0), 30) << read_text(file_);

    write_text(file_, "[player1]\nup = W\n" + gb + "up = S\n[camera]\n");
    kui_nes_binds_init(path());
    kui_nes_binds_set(path(), 0, 0, 30);
    kui_nes_binds_forget();
    EXPECT_EQ(kui_nes_binds_get(path(), 0, 0), 30) << read_text(file_);

    write_text(file_, "[input.p1]\nkey.Up = 5\n" + genesis + "key.Up = 6\n");
    ASSERT_EQ(kui_genesis_binds_get_key(path(), 0, 0), 6);
    kui_genesis_binds_set_key(path(), 0, 0, 30);
    kui_genesis_binds_forget();
    EXPECT_EQ(kui_genesis_binds_get_key(path(), 0, 0), 30) << read_text(file_);
    EXPECT_NE(read_text(file_).find("key.Up = 5\n" + genesis + "\nkey.Up = 30\n"), std::string::npos)
        << "the first copy stays, and the comment's piece ends its line where the entry begins";
}

TEST_F(IniAgreement, AGameBoyKeyNamedTwiceIsEditedWhereItIsRead)
{
    write_text(file_, "keyboard.up.0=key:5\n[section]\nkeyboard.up.0=key:6\n");
    kui_gb_binds_init(path());
    EXPECT_EQ(kui_gb_binds_get_slot(path(), 0, 0), 6);
    kui_gb_binds_set_slot(path(), 0, 0, 30);
    EXPECT_EQ(read_text(file_).rfind("keyboard.up.0=key:5\n[section]\nkeyboard.up.0=key:30\n", 0), 0u);
    kui_gb_binds_forget();
    EXPECT_EQ(kui_gb_binds_get_slot(path(), 0, 0), 30);
}

TEST_F(IniAgreement, NesChangesReadBackFromHandEditedFiles)
{
    const struct Case {
        const char *what;
        const char *file;
    } cases[] = {
        {"a key twice", "[player1]\nup = W\nup = S\n"},
        {"a section twice", "[player1]\nup = W\n[player2]\nup = I\n[player1]\nup = S\n"},
        {"a section in other letter case, which no reader opens", "[Player1]\nup = W\n"},
        {"a header without its \"]\" closes the section", "[player1]\nup = W\n[player2\nup = S\n"},
    };
    for (const Case &c : cases) {
        write_text(file_, std::string(c.file) + "[camera]\n");
        kui_nes_binds_forget();
        kui_nes_binds_init(path());
        kui_nes_binds_set(path(), 0, 0, 30);
        kui_nes_binds_forget();
        EXPECT_EQ(kui_nes_binds_get(path(), 0, 0), 30) << c.what << "\n" << read_text(file_);
    }
}

TEST_F(IniAgreement, GenesisChangesReadBackFromHandEditedFiles)
{
    const struct Case {
        const char *what;
        const char *file;
        int before; // player 1's Up as read before the change
    } cases[] = {
        {"a section twice", "[input.p1]\nkey.Up = 5\n[input.p1]\nkey.Up = 6\n", 6},
        {"a key twice", "[input.p1]\nkey.Up = 5\nkey.Up = 7\n", 7},
        {"a header without its \"]\" leaves the section open", "[input.p1]\nkey.A = 5\n[input.p2\nkey.Up = 7\n", 7},
    };
    for (const Case &c : cases) {
        write_text(file_, c.file);
        kui_genesis_binds_forget();
        EXPECT_EQ(kui_genesis_binds_get_key(path(), 0, 0), c.before) << c.what;
        kui_genesis_binds_set_key(path(), 0, 0, 30);
        kui_genesis_binds_forget();
        EXPECT_EQ(kui_genesis_binds_get_key(path(), 0, 0), 30) << c.what << "\n" << read_text(file_);
    }
}

} // namespace
