// The NES store and its keybinds.ini: the default file, the camera keys
// an older file gains, the sections and values it reads, key names, the
// single lines every change writes among the runner's own, the Zapper
// switches, ranges, and files it must leave alone.
#include "nes_binds.h"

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

// Indices into a player's eight keys, 0 to 7, in the order up, down, left, right, a, b, start,
// select.
constexpr int kUp = 0, kA = 4, kStart = 6, kSelect = 7;
// The lines stand in table order, which gives the camera indices used below: look_left is 2, and
// toggle, the last, is 11. Whole files are compared with this text.
constexpr const char *kCameraDefaults = "[camera]\n"
                                        "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\n"
                                        "look_right = Keypad 6\nroll_left = Keypad 7\nroll_right = Keypad 9\n"
                                        "zoom_in = Keypad +\nzoom_out = Keypad -\nsprite_smaller = Keypad 1\n"
                                        "sprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

class NesBinds : public ::testing::Test {
protected:
    void SetUp() override { kui_nes_binds_forget(); }
    void TearDown() override { kui_nes_binds_forget(); }

    void load(const std::string &text)
    {
        write_text(file_, text);
        // Init may write as well as read: a file that lacks camera keys gains them here, so file()
        // after load() can differ from the text passed in.
        kui_nes_binds_init(path());
    }

    int get(int player, int key) const { return kui_nes_binds_get(path(), player, key); }
    const char *path() const { return file_.c_str(); }
    std::string file() const { return read_text(file_); }
    static std::string golden()
    {
        return read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_nes_keybinds_default.ini");
    }

    ScratchDir dir_;
    const fs::path file_ = dir_ / "keybinds.ini";
};

TEST_F(NesBinds, AMissingFileIsWrittenWithTheDefaults)
{
    // Loading is enough to create the file; no binding has to change first.
    kui_nes_binds_init(path());
    EXPECT_EQ(file(), golden());
    EXPECT_EQ(get(0, kSelect), SDL_SCANCODE_BACKSLASH);
    EXPECT_EQ(get(1, kStart), SDL_SCANCODE_BACKSLASH) << "player 1's select and player 2's start share it";
    EXPECT_EQ(get(1, kSelect), SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(get(2, kUp), 0) << "players 3 and 4 are unbound";
    EXPECT_EQ(kui_nes_camera_bind_get(path(), 11), SDL_SCANCODE_KP_0);

    kui_nes_binds_forget();
    kui_nes_binds_init(path());
    EXPECT_EQ(file(), golden()) << "read back, the default file names every camera key: nothing is added";
    EXPECT_EQ(get(1, kA), SDL_SCANCODE_K);
    EXPECT_EQ(get(0, kSelect), SDL_SCANCODE_BACKSLASH);
    // Starting from -1 shows that both outputs are filled. Either may also be null, as the last
    // call of the test checks.
    int mouse = -1, crosshair = -1;
    kui_nes_zapper_get(path(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 1);
    kui_nes_zapper_get(path(), nullptr, nullptr);
}

TEST_F(NesBinds, AnOlderFileGainsTheCameraKeys)
{
    load("[player1]\nup = W\n");
    // With no [camera] section at all, the whole of it is appended after a blank line, and the
    // lines before stay as they were.
    EXPECT_EQ(file(), std::string("[player1]\nup = W\n\n") + kCameraDefaults);
    EXPECT_EQ(get(0, kUp), SDL_SCANCODE_W);

    kui_nes_binds_forget();
    load("[camera]\nlook_up = K\n\n[other]\nx = 1\n");
    EXPECT_EQ(kui_nes_camera_bind_get(path(), 0), SDL_SCANCODE_K);
    // look_up already has a line, so its K is kept. The other eleven go in ahead of the blank line
    // that ends the section; placed after it, they would run into [other].
    std::string expected = kCameraDefaults;
    expected.replace(expected.find("Keypad 8"), 8, "K");
    EXPECT_EQ(file(), expected + "\n[other]\nx = 1\n") << "the missing keys join the section, in table order";
}

TEST_F(NesBinds, ZapperValues)
{
    // "true", "yes" and "1" switch on, in any case and with blanks around them. The value is
    // compared whole, so "yes!" is off, and so are "on" and "2".
    const struct {
        const char *value;
        int on;
    } cases[] = {{"TRUE", 1},  {"Yes", 1},          {"1", 1},     {"true", 1},  {"  true  ", 1},
                 {"on", 0},    {"false", 0},        {"0", 0},     {"yes!", 0},  {"", 0},
                 {"2", 0},     {"trueeeeeeeeeeeeeee", 0}};
    for (const auto &c : cases) {
        kui_nes_binds_forget();
        load(std::string("[zapper]\nmouse = ") + c.value + "\ncrosshair=" + c.value + "\nother = no\n");
        int mouse = -1, crosshair = -1;
        kui_nes_zapper_get(path(), &mouse, &crosshair);
        EXPECT_EQ(mouse, c.on) << c.value;
        EXPECT_EQ(crosshair, c.on) << c.value;
    }
}

TEST_F(NesBinds, SectionsAndKeys)
{
    // Player 1's up is the Up key by default, so SDL_SCANCODE_UP means the line was passed over
    // and K that it was taken. The broken header "[player2" also ends [player1]; otherwise its K
    // would land there. A known key with an unknown name is not passed over: "Blorp" unbinds it,
    // giving 0.
    const struct {
        const char *what;
        const char *text;
        int player, key, code;
    } cases[] = {
        {"a player section", "[player3]\nup = K\n", 2, kUp, SDL_SCANCODE_K},
        {"Player1 is no player", "[Player1]\nup = K\n", 0, kUp, SDL_SCANCODE_UP},
        {"nor player5", "[player5]\nup = K\n[player4]\nup = J\n", 3, kUp, SDL_SCANCODE_J},
        {"blanks inside the brackets", "[ player1 ]\nup = K\n", 0, kUp, SDL_SCANCODE_UP},
        {"a header without its bracket selects nothing", "[player1]\n[player2\nup = K\n", 0, kUp, SDL_SCANCODE_UP},
        {"keys in any case", "[player1]\n  UP\t=  k  \n", 0, kUp, SDL_SCANCODE_K},
        {"a line without an equals sign", "[player1]\nup K\n", 0, kUp, SDL_SCANCODE_UP},
        {"comments", "[player1]\n# up = K\n; up = K\n", 0, kUp, SDL_SCANCODE_UP},
        {"an unknown key", "[player1]\nturbo = K\n", 0, kUp, SDL_SCANCODE_UP},
        {"a name that is no key", "[player1]\nup = Blorp\n", 0, kUp, 0},
        {"CR LF", "[player2]\r\na = Space\r\n", 1, kA, SDL_SCANCODE_SPACE},
        {"lines before any section", "up = K\n", 0, kUp, SDL_SCANCODE_UP},
        {"the runner's gamepad sections", "[gamepad1]\nup = dpup\n", 0, kUp, SDL_SCANCODE_UP},
    };
    for (const auto &c : cases) {
        kui_nes_binds_forget();
        load(c.text);
        EXPECT_EQ(get(c.player, c.key), c.code) << c.what;
    }
}

TEST_F(NesBinds, KeyNames)
{
    // The numbers are SDL scancodes. Short forms such as "LShift" work beside SDL's own "Left
    // Shift", in any case. What is not recognized gives 0, and an overlong name must not be cut
    // down until it matches "lshift".
    const struct {
        const char *name;
        int code;
    } cases[] = {
        {"LShift", 225},  {"escape", 41},    {"lalt", 0},       {"Left Shift", 225}, {"ESC", 41},
        {"enter", 40},    {"Return", 40},    {"TAB", 43},       {"space", 44},       {"rshift", 229},
        {"lctrl", 224},   {"RCtrl", 228},    {"backslash", 49}, {"\\", 49},          {"backspace", 42},
        {"Keypad 8", 96}, {"x", 27},         {"None", 0},       {"Mouse1", 0},       {"", 0},
        {"ralt", 0},      {"lshiftlshiftlshiftlshiftlshiftlshift", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nes_kb_name_to_scancode(c.name), c.code) << c.name;
    EXPECT_EQ(nes_kb_name_to_scancode(nullptr), 0);
}

TEST_F(NesBinds, ChangesWriteTheirLinesAndKeepTheRest)
{
    // The text ends with an empty [camera] section, so loading already fills that in. The set then
    // changes one line: the "a" of [gamepad1] and the unknown "turbo" must stay.
    const std::string foreign = "; the runner's notes\r\n[player2]\r\na = K\r\nturbo = 1\r\n\r\n"
                                "[gamepad1]\r\na = a,b\r\n\r\n[camera]\r\n";
    load(foreign);
    std::string expected = "; the runner's notes\n[player2]\na = J\nturbo = 1\n\n[gamepad1]\na = a,b\n\n";
    expected += kCameraDefaults;
    kui_nes_binds_set(path(), 1, kA, SDL_SCANCODE_J);
    EXPECT_EQ(file(), expected) << "line ends come back as LF";

    // [player4] is not in the file yet, so the set appends the section with just the one line.
    // Setting it to 0 afterwards rewrites that line as "None" and does not remove it.
    kui_nes_binds_set(path(), 3, kStart, SDL_SCANCODE_RETURN);
    EXPECT_NE(file().find("\n\n[player4]\nstart = Return\n"), std::string::npos);
    kui_nes_binds_set(path(), 3, kStart, 0);
    EXPECT_NE(file().find("[player4]\nstart = None\n"), std::string::npos);
    kui_nes_camera_bind_set(path(), 2, SDL_SCANCODE_H);
    EXPECT_NE(file().find("\nlook_left = H\n"), std::string::npos);
    kui_nes_camera_bind_reset(path());
    EXPECT_EQ(kui_nes_camera_bind_get(path(), 2), SDL_SCANCODE_KP_4);
    EXPECT_NE(file().find(kCameraDefaults), std::string::npos);

    kui_nes_binds_forget();
    kui_nes_binds_init(path());
    EXPECT_EQ(get(1, kA), SDL_SCANCODE_J) << "what is written reads back";
    EXPECT_EQ(get(3, kStart), 0);
}

TEST_F(NesBinds, ResettingPlayer3WritesEightNones)
{
    load("[player3]\nup = K\n\n[player1]\nup = W\n");
    // Player 3 is unbound by default, so a reset still writes each key, as "None". The "up" line
    // is changed where it stands and the other seven join it before the blank line, ahead of
    // [player1].
    kui_nes_binds_reset(path(), 2);
    EXPECT_NE(file().find("[player3]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
                          "start = None\nselect = None\n\n[player1]\nup = W\n"),
              std::string::npos)
        << file();
    // Here the defaults are real keys. Select is written as the backslash character itself, the
    // name that KeyNames reads as 49.
    kui_nes_binds_reset(path(), 0);
    EXPECT_NE(file().find("[player1]\nup = Up\ndown = Down\nleft = Left\nright = Right\na = Z\nb = X\n"
                          "start = Return\nselect = \\\n"),
              std::string::npos)
        << file();

    kui_nes_binds_forget();
    load("[player1]\nup = W\n");
    kui_nes_binds_reset(path(), 2);
    EXPECT_NE(file().find("\n\n[player3]\nup = None\n"), std::string::npos) << "the section is added";
}

TEST_F(NesBinds, TheZapperSwitchesAreWrittenWithoutLoading)
{
    write_text(file_, "[zapper]\ncrosshair = true\n");
    // Any value but 0 switches on, so 5 becomes "true". The crosshair line is changed in place and
    // the missing mouse line added after it. The exact comparison also shows that no camera keys
    // were added, as loading would have done.
    kui_nes_zapper_set(path(), 5, 0);
    EXPECT_EQ(file(), "[zapper]\ncrosshair = false\nmouse = true\n");
    int mouse = -1, crosshair = -1;
    kui_nes_zapper_get(path(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
}

TEST_F(NesBinds, RangesAndFilesItMustLeaveAlone)
{
    kui_nes_binds_init(path());
    const std::string text = file();
    // Four players, eight keys and twelve camera keys make 4, 8 and 12 the first numbers outside.
    // Changes there leave the file alone, and reads give 0.
    kui_nes_binds_set(path(), 4, kUp, SDL_SCANCODE_K);
    kui_nes_binds_set(path(), -1, kUp, SDL_SCANCODE_K);
    kui_nes_binds_set(path(), 0, 8, SDL_SCANCODE_K);
    kui_nes_binds_reset(path(), 4);
    kui_nes_camera_bind_set(path(), 12, SDL_SCANCODE_K);
    kui_nes_camera_bind_set(path(), -1, SDL_SCANCODE_K);
    EXPECT_EQ(file(), text);
    EXPECT_EQ(get(4, kUp), 0);
    EXPECT_EQ(get(0, -1), 0);
    EXPECT_EQ(kui_nes_camera_bind_get(path(), 12), 0);

    kui_nes_binds_forget();
    const fs::path folder = dir_ / "folder.ini";
    // The folder cannot be read as a file, so neither loading nor a change may put one in its
    // place.
    fs::create_directories(folder / "inside");
    kui_nes_binds_init(folder.c_str());
    kui_nes_binds_set(folder.c_str(), 0, kUp, SDL_SCANCODE_K);
    EXPECT_TRUE(fs::is_directory(folder / "inside")) << "a file that cannot be read is not replaced";
    EXPECT_EQ(kui_nes_binds_get(folder.c_str(), 0, kUp), SDL_SCANCODE_K) << "the table keeps the change";

    kui_nes_binds_forget();
    const fs::path unwritable = dir_ / "missing" / "keybinds.ini";
    // The parent folder is missing and is not created. The defaults still fill the table, so
    // reading a key works without a file.
    kui_nes_binds_init(unwritable.c_str());
    EXPECT_FALSE(fs::exists(unwritable));
    EXPECT_EQ(kui_nes_binds_get(unwritable.c_str(), 0, kUp), SDL_SCANCODE_UP);
}

} // namespace
