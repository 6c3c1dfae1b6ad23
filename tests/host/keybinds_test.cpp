// Keyboard bindings: keybinds.ini as written and read, key names, moving a
// key between inputs, session bindings, suppression, and the pad word and
// stick bytes of a keyboard state.
#include "input_fixture.h"

#include "scratch_files.h"
#include "core/exec/host_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using input_test::InputTest;
using test_files::ScratchDir;

// The values are row numbers as the binding calls take them, and also indexes into a session's
// array, so the order must match the program's rows: kCross is 4, the row labelled "Cross (X)".
enum Row { kUp, kDown, kLeft, kRight, kCross, kCircle, kSquare, kTriangle, kL1, kR1 };
// The stick rows share this numbering. Rows run from 0 to 23, so kRsRight is the last valid one
// and 24 the first that is refused.
constexpr int kLsUp = 16, kLsDown = 17, kLsLeft = 18, kLsRight = 19, kRsLeft = 22, kRsRight = 23;
constexpr int kKeyX = SDL_SCANCODE_X, kKeyS = SDL_SCANCODE_S, kKeyQ = SDL_SCANCODE_Q, kKeyA = SDL_SCANCODE_A;
// Mouse buttons lie above the 512 keyboard codes: Mouse1 is 513 and Mouse5 is 517. They cannot be
// looked up in a KeyState, whose last index is 511.
constexpr int kMouse1 = 513;

using test_files::read_text;

using KeyState = std::array<uint8_t, 512>;

// Builds a keyboard state in which only the given codes are held. Codes must lie in 0 to 511, as
// the index is not checked.
KeyState keys(std::initializer_list<int> held)
{
    KeyState k{};
    for (int code : held)
        k[code] = 1;
    return k;
}

class Keybinds : public InputTest {
protected:
    // Loads a keybinds.ini of the given text from a scratch folder.
    int load(const std::string &text)
    {
        // The file must be in place before the init call, which looks for it in the folder of the
        // program path. No program needs to exist at that path. The result is nonzero on success.
        test_files::write_text(dir_ / "keybinds.ini", text);
        return psx_keybinds_init((dir_ / "velmorant").string().c_str());
    }

    ScratchDir dir_;
};

TEST_F(Keybinds, AMissingFileIsWrittenWithTheDefaults)
{
    ASSERT_NE(psx_keybinds_init((dir_ / "velmorant").string().c_str()), 0);
    const std::string golden = read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "keybinds_default.ini");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(read_text(dir_ / "keybinds.ini"), golden);
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename(), "keybinds.ini") << "no temporary file is left";
}

TEST_F(Keybinds, FilePathFromTheProgramPath)
{
    fs::create_directories(dir_ / "folder");
    // The last path component is dropped as the program's name, unless the path ends in a slash or
    // names an existing folder. So bin/velmorant and bin/ both lead to bin/keybinds.ini, while
    // folder, created above, leads to folder/keybinds.ini.
    const struct {
        std::string path;
        fs::path file;
    } cases[] = {
        {(dir_ / "bin" / "velmorant").string(), dir_ / "bin" / "keybinds.ini"},
        {(dir_ / "bin").string() + "/", dir_ / "bin" / "keybinds.ini"},
        {(dir_ / "folder").string(), dir_ / "folder" / "keybinds.ini"},
    };
    for (const auto &c : cases) {
        fs::create_directories(c.file.parent_path());
        EXPECT_NE(psx_keybinds_init(c.path.c_str()), 0) << c.path;
        EXPECT_TRUE(fs::is_regular_file(c.file)) << c.path;
    }
    EXPECT_EQ(psx_keybinds_init((dir_ / "missing" / "velmorant").string().c_str()), 0)
        << "a file that cannot be created";
}

TEST_F(Keybinds, LoadCases)
{
    // An expected code of 0 means unbound. In the long-line row, "cross = Q" plus 300 spaces makes
    // 309 characters. Trimmed, it would bind Q, so X staying in place shows that the line was
    // dropped whole and not cut short.
    const struct {
        const char *what;
        std::string text;
        int player, row, primary, alternate;
    } cases[] = {
        {"primary and alternate", "[player1]\ncross = X, Mouse1\n", 1, kCross, kKeyX, kMouse1},
        {"rows the file does not name keep their values", "[player1]\ncross = X, Mouse1\n", 1, kCircle, 4, 0},
        {"players the file does not name keep their values", "[player1]\ncross = X, Mouse1\n", 2, kCircle, 4, 0},
        {"keys and values are trimmed, keys any case", "[player2]\n  CIRCLE\t=  Q ,  S  \n", 2, kCircle, kKeyQ, kKeyS},
        {"a section named Player1 selects no player", "[Player1]\ncross = Q\n", 1, kCross, kKeyX, 0},
        {"an unknown section is ignored", "[controls]\ncross = Q\n", 1, kCross, kKeyX, 0},
        {"a section without its bracket selects no player", "[player1]\n[player2\ncross = Q\n", 1, kCross, kKeyX, 0},
        {"player 6 does not exist", "[player6]\ncross = Q\n", 1, kCross, kKeyX, 0},
        {"a name that is no key keeps the binding", "[player1]\ncross = Blorp\n", 1, kCross, kKeyX, 0},
        {"an alternate that is no key keeps its binding", "[player1]\ncross = Q, Blorp\n", 1, kCross, kKeyQ, 0},
        {"None unbinds", "[player1]\ncross = None\n", 1, kCross, 0, 0},
        {"a line without = is skipped", "[player1]\ncross Q\ncircle = Q\n", 1, kCircle, kKeyQ, 0},
        {"an unknown key is ignored", "[player1]\nturbo = Q\n", 1, kL1, kKeyQ, 0},
        {"a line over 255 characters is skipped",
         "[player1]\ncross = Q" + std::string(300, ' ') + "\ncircle = Q\n", 1, kCross, kKeyX, 0},
        {"comments", "# [player1]\n[player1]\n; cross = Q\n", 1, kCross, kKeyX, 0},
        {"an all-None player reverts to the defaults",
         [] {
             // Each row of player 3 gets no primary and Q as its alternate. Cross then has its
             // default primary X back while its alternate stays Q. Later rows name Q as well and
             // cross still keeps it, so loading does not move a key between rows as the setters
             // do.
             std::string t = "[player3]\n";
             for (int r = 0; r < PSX_KEYBIND_ROWS; ++r)
                 t += std::string(psx_keybinds_button_name(r)) + " = None, Q\n";
             return t;
         }(),
         3, kCross, kKeyX, kKeyQ},
    };
    for (const auto &c : cases) {
        // Bindings outlive a load, so each case has to start from the defaults again.
        input_test::reset_input_state();
        // The default for circle is S. With A (4) there instead, a case that leaves circle out
        // shows whether its value was kept or reset.
        psx_keybinds_set_button(1, kCircle, 4); // A, moved away from the triangle
        psx_keybinds_set_button(2, kCircle, 4);
        ASSERT_NE(load(c.text), 0) << c.what;
        EXPECT_EQ(psx_keybinds_get_button(c.player, c.row), c.primary) << c.what;
        EXPECT_EQ(psx_keybinds_get_button_alt(c.player, c.row), c.alternate) << c.what;
    }
}

TEST_F(Keybinds, ANameThatIsNoKeyIsReportedAndTheFileLeftAsWritten)
{
    const std::string text = "[player1]\nup = Banana\ncross = X, Mouse9\n";
    testing::internal::CaptureStderr();
    ASSERT_NE(load(text), 0);
    const std::string file = (dir_ / "keybinds.ini").string();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Keybinds] " + file + " line 2: up = Banana names no key or mouse button; up stays Up\n"
              "[Keybinds] " + file + " line 3: cross = Mouse9 names no key or mouse button; cross stays None\n");
    EXPECT_EQ(psx_keybinds_get_button(1, kUp), SDL_SCANCODE_UP);
    EXPECT_EQ(read_text(dir_ / "keybinds.ini"), text);
}

// A keybinds.ini the writer may not replace (here a folder of that name)
// is left as it is, and the reason is said.
TEST_F(Keybinds, AFileTheWriterMayNotReplaceIsLeftAndSaid)
{
    // The inner folder makes keybinds.ini a non-empty folder, so a rename onto it or a plain
    // removal would fail too, and its survival shows that nothing was deleted.
    fs::create_directories(dir_ / "keybinds.ini" / "inside");
    // The hook's lambda captures nothing, and a static pointer can be used inside it without a
    // capture.
    static std::vector<std::string> *s_said;
    std::vector<std::string> said;
    s_said = &said;
    PsxHostHooks hooks = g_psx_host;
    hooks.file_not_saved = [](const char *file, const char *why) { s_said->push_back(std::string(file) + ": " + why); };
    psx_host_hooks_install(&hooks);
    psx_keybinds_init((dir_ / "velmorant").string().c_str());
    const int saved = psx_keybinds_save();
    // The hooks and the list they write to are locals, so the hooks come out before the test
    // returns. Init and save together are expected to report just once.
    psx_host_hooks_install(nullptr);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(said, std::vector<std::string>{(dir_ / "keybinds.ini").string() +
                                             ": the file is there but cannot be read"});
    EXPECT_TRUE(fs::is_directory(dir_ / "keybinds.ini" / "inside"));
}

TEST_F(Keybinds, SavedBindingsReadBack)
{
    psx_keybinds_set_button(1, kCross, kKeyQ);
    psx_keybinds_set_button_alt(1, kCross, kMouse1);
    psx_keybinds_set_button(4, kRsLeft, SDL_SCANCODE_F1);
    // No file exists yet, so this call writes the bindings just set and not the defaults.
    ASSERT_NE(psx_keybinds_init((dir_ / "velmorant").string().c_str()), 0);
    const std::string text = read_text(dir_ / "keybinds.ini");
    // Names are padded to ten characters: cross takes five spaces and rs_left three. The leading
    // newline ties the match to the start of a line.
    EXPECT_NE(text.find("\ncross     = Q, Mouse1\n"), std::string::npos);
    EXPECT_NE(text.find("\nrs_left   = F1\n"), std::string::npos);
    EXPECT_NE(text.find("\nrs_up     = None\n"), std::string::npos);
    // Clears the bindings in memory, so the values below can come only from the file.
    input_test::reset_input_state();
    ASSERT_NE(psx_keybinds_init((dir_ / "velmorant").string().c_str()), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), kKeyQ);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), kMouse1);
    EXPECT_EQ(psx_keybinds_get_button(4, kRsLeft), SDL_SCANCODE_F1);
    EXPECT_EQ(psx_keybinds_get_button(1, kL1), 0) << "Q moved from L1 to cross";
}

TEST_F(Keybinds, KeyNames)
{
    // A result of 0 stands for None, an empty name and an unknown name alike, so the code alone
    // does not tell them apart. Button codes run from 513 to 517, with middle 514 and right 515.
    // "Mouse 1" with a space is not a name, though "Mouse X1" is.
    const std::pair<const char *, int> cases[] = {
        {"X", kKeyX},           {"x", kKeyX},         {"Return", 40},      {"enter", 40},       {"ENTER", 40},
        {"Right Shift", 229},   {"rshift", 229},      {"lctrl", 224},      {"Escape", 41},      {"esc", 41},
        {"Backslash", 49},      {"backspace", 42},    {"F1", 58},          {"Mouse1", kMouse1}, {"mouse5", 517},
        {"Mouse6", 0},          {"Mouse 1", 0},       {"LMB", kMouse1},    {"mouse middle", 514}, {"RMB", 515},
        {"Mouse X1", 516},      {"mouse x2", 517},    {"None", 0},         {"", 0},             {"Blorp", 0},
    };
    for (const auto &[name, code] : cases)
        EXPECT_EQ(name_to_scancode(name), code) << name;
    EXPECT_EQ(name_to_scancode(nullptr), 0);
}

TEST_F(Keybinds, AKeyMovesBetweenInputs)
{
    psx_keybinds_set_button(1, kCross, kKeyS);
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), 0) << "S left the circle";
    psx_keybinds_set_button(1, kCircle, kKeyS);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), 0) << "binding S to circle leaves cross unbound";
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), kKeyS);

    psx_keybinds_set_button_alt(1, kSquare, kKeyQ);
    EXPECT_EQ(psx_keybinds_get_button(1, kL1), 0) << "an alternate takes the key off the primaries";
    psx_keybinds_set_button_alt(1, kTriangle, kKeyQ);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kSquare), 0) << "and off the other alternates";
    psx_keybinds_set_button(1, kR1, kKeyQ);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kTriangle), 0) << "a primary takes it off every alternate";
    EXPECT_EQ(psx_keybinds_get_button(2, kL1), kKeyQ) << "other players keep theirs";

    // The Up arrow is by default on both the d-pad and the left stick. Code 0 is no key, so
    // setting it must not clear the arrow from its other row.
    psx_keybinds_set_button(1, kUp, 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kLsUp), SDL_SCANCODE_UP) << "unbinding removes nothing elsewhere";
}

TEST_F(Keybinds, BadPlayersAndRowsAreRefused)
{
    const auto before = std::to_array<int>({psx_keybinds_get_button(1, kCross), psx_keybinds_get_button(1, kCircle)});
    // This takes Q off L1 and leaves S on circle. If a bad player fell back to player 1 in the
    // loop, S would leave circle and appear as the alternate of cross; the next two checks look
    // for just that.
    psx_keybinds_set_button_alt(1, kCircle, kKeyQ);
    for (int player : {0, 6, -1})
        psx_keybinds_set_button_alt(player, kCross, kKeyS);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0) << "a bad player writes nothing";
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), before[1]) << "and removes nothing";
    // Reads differ for a bad player: the alternate falls back to player 1, while the primary,
    // checked further down, is 0.
    EXPECT_EQ(psx_keybinds_get_button_alt(0, kCircle), kKeyQ) << "a bad player reads player 1's alternate";
    EXPECT_EQ(psx_keybinds_get_button_alt(9, kCircle), kKeyQ);
    psx_keybinds_set_button(6, kCross, kKeyQ);
    psx_keybinds_set_button(1, 24, kKeyQ);
    psx_keybinds_set_button_alt(1, -1, kKeyQ);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), before[0]);
    EXPECT_EQ(psx_keybinds_get_button(0, kCross), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 24), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 24), 0);
    EXPECT_STREQ(psx_keybinds_button_name(24), "");
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    EXPECT_EQ(psx_keybinds_button_count(), 24);
    EXPECT_EQ(psx_keybinds_pad_word(keys({}).data(), 6), -1);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
}

TEST_F(Keybinds, PadWordAndSticks)
{
    // The word is active low: 0xFFFF is nothing held and each held input clears its bit, so X and
    // Return give 0xFFFF & ~0x4008 = 0xBFF7. The stick bytes start as 1, 2, 3, 4 so that untouched
    // ones show. Opposite arrows clear all four d-pad bits, while on the stick right and down win
    // with 255.
    const struct {
        const char *what;
        std::initializer_list<int> held;
        int word;
        std::array<uint8_t, 4> sticks;
    } cases[] = {
        {"nothing", {}, 0xFFFF, {1, 2, 3, 4}},
        {"X and Return: cross and start", {kKeyX, SDL_SCANCODE_RETURN}, 0xFFFF & ~0x4000 & ~0x0008, {1, 2, 3, 4}},
        {"the arrows drive the d-pad and the left stick",
         {SDL_SCANCODE_LEFT, SDL_SCANCODE_UP},
         0xFFFF & ~0x0080 & ~0x0010,
         {0, 0, 3, 4}},
        {"opposite directions: right and down win",
         {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN},
         0xFFFF & ~0x00F0,
         {255, 255, 3, 4}},
        {"a key bound only to stick rows never touches the pad word", {SDL_SCANCODE_F1}, 0xFFFF, {1, 2, 255, 4}},
    };
    psx_keybinds_set_button(1, kRsRight, SDL_SCANCODE_F1);
    for (const auto &c : cases) {
        const KeyState k = keys(c.held);
        EXPECT_EQ(psx_keybinds_pad_word(k.data(), 1), c.word) << c.what;
        std::array<uint8_t, 4> sticks = {1, 2, 3, 4};
        psx_keybinds_sticks(k.data(), 1, sticks.data());
        EXPECT_EQ(sticks, c.sticks) << c.what;
    }
    EXPECT_EQ(psx_keybinds_dpad_active(keys({SDL_SCANCODE_DOWN}).data(), 1), 1);
    EXPECT_EQ(psx_keybinds_dpad_active(keys({kKeyX}).data(), 1), 0);
}

TEST_F(Keybinds, SessionBindingsReplaceBothBindings)
{
    // Q leaves L1 here, so once the alternate is back, holding Q clears the cross bit alone.
    psx_keybinds_set_button_alt(1, kCross, kKeyQ);
    // Zero means unbound, so for this session the other 23 inputs have no key at all.
    std::array<int32_t, 24> session{};
    session[kCross] = kKeyA;
    ASSERT_EQ(psx_keybinds_set_session_player(1, session.data()), 1);
    EXPECT_EQ(psx_keybinds_pad_word(keys({kKeyA}).data(), 1), 0xFFFF & ~0x4000);
    EXPECT_EQ(psx_keybinds_pad_word(keys({kKeyX, kKeyQ}).data(), 1), 0xFFFF) << "primary and alternate are off";
    EXPECT_EQ(psx_keybinds_pad_word(keys({kKeyX}).data(), 2), 0xFFFF & ~0x4000) << "player 2 keeps its own";
    psx_keybinds_clear_session_players();
    EXPECT_EQ(psx_keybinds_pad_word(keys({kKeyQ}).data(), 1), 0xFFFF & ~0x4000) << "the alternate again";
    EXPECT_EQ(psx_keybinds_set_session_player(6, session.data()), 0);
    EXPECT_EQ(psx_keybinds_set_session_player(1, nullptr), 0);
}

TEST_F(Keybinds, WhichCodesAPlayersInputsAreBoundTo)
{
    psx_keybinds_set_button_alt(1, kCross, SDL_SCANCODE_K);
    std::array<int32_t, 24> session{};
    session[kCross] = kKeyA;
    struct Case {
        const char *what;
        int player, code, bound;
    } cases[] = {
        {"a default primary: Right Shift is Select", 1, SDL_SCANCODE_RSHIFT, 1},
        {"an alternate", 1, SDL_SCANCODE_K, 1},
        {"a key no input uses", 1, SDL_SCANCODE_LSHIFT, 0},
        {"another player's alternate", 2, SDL_SCANCODE_K, 0},
        {"a bad player", 6, SDL_SCANCODE_RSHIFT, 0},
        {"a bad code", 1, 600, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_keybinds_code_bound(c.player, c.code), c.bound) << c.what;
    ASSERT_EQ(psx_keybinds_set_session_player(1, session.data()), 1);
    EXPECT_EQ(psx_keybinds_code_bound(1, kKeyA), 1) << "the session's binding";
    EXPECT_EQ(psx_keybinds_code_bound(1, SDL_SCANCODE_RSHIFT), 0) << "replaced by the session's";
    psx_keybinds_clear_session_players();
}

TEST_F(Keybinds, ASuppressedKeyWaitsForItsRelease)
{
    const KeyState down = keys({kKeyX}), up = keys({});
    psx_keybinds_suppress_control(1, kKeyX);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, kKeyX), 1);
    EXPECT_EQ(psx_keybinds_pad_word(down.data(), 1), 0xFFFF) << "held since before";
    EXPECT_EQ(psx_keybinds_pad_word(down.data(), 1), 0xFFFF) << "still held";
    std::array<uint8_t, 512> host{};
    psx_keybinds_host_keys(down.data(), host.data());
    EXPECT_EQ(host[kKeyX], 0) << "host hotkeys do not see it either";
    // Reading a state with the key up is what ends the suppression. Without this read the next
    // press would still be hidden.
    EXPECT_EQ(psx_keybinds_pad_word(up.data(), 1), 0xFFFF);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, kKeyX), 0) << "seen released";
    EXPECT_EQ(psx_keybinds_pad_word(down.data(), 1), 0xFFFF & ~0x4000) << "pressed anew";
    psx_keybinds_host_keys(down.data(), host.data());
    EXPECT_EQ(host[kKeyX], 1);

    // A release by hand ends the suppression at once, with no state needed in which the key is up.
    psx_keybinds_suppress_control(1, kKeyX);
    psx_keybinds_release_control(1, kKeyX);
    EXPECT_EQ(psx_keybinds_pad_word(down.data(), 1), 0xFFFF & ~0x4000) << "released by hand";
    psx_keybinds_suppress_control(1, kKeyX);
    psx_keybinds_suppress_control(1, kKeyX);
    psx_keybinds_release_control(1, kKeyX);
    psx_keybinds_host_keys(down.data(), host.data());
    EXPECT_EQ(host[kKeyX], 1) << "suppressed twice, released once";
    psx_keybinds_suppress_control(1, kKeyA);
    const KeyState both = keys({kKeyX, kKeyA});
    psx_keybinds_host_keys(both.data(), host.data());
    EXPECT_EQ(host[kKeyX], 1);
    EXPECT_EQ(host[kKeyA], 0) << "another key suppressed";
    psx_keybinds_release_control(1, kKeyA);
    // Valid codes run from 1 to 517: 0 is no key and 518 lies just past Mouse5.
    for (int code : {0, 518})
        psx_keybinds_suppress_control(1, code);
    psx_keybinds_suppress_control(6, kKeyX);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 518), 0);
    EXPECT_EQ(psx_keybinds_control_suppressed(6, kKeyX), 0);
    // The output still holds X as 1 from the call before, so a 0 now shows that it is written even
    // without an input state.
    psx_keybinds_host_keys(nullptr, host.data());
    EXPECT_EQ(host[kKeyX], 0) << "no state: all released";
}

} // namespace
