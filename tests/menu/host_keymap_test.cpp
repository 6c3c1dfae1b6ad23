// The host key map: the KeyMap section of config.ini, the defaults, the
// three matchers and the labels the 8x8 overlays show.
#include "menu_fixture.h"

#include "menu/host_keymap.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using menu_test::MenuTest;

// A test starts with the default map, because MenuTest::SetUp resets the map and then loads a null
// path. Tests that need other bindings call load(), which replaces the whole map, and then ask the
// host_keymap functions by event, key code, keyboard state, count or label. The map is global, so
// the fixture's resets keep one test's bindings out of the next.
class HostKeymap : public MenuTest {
protected:
    // Loads config.ini with text; what the loader wrote to standard error.
    std::string load(const std::string &text)
    {
        // config() writes the same config.ini each time, so a test may call load() repeatedly and
        // the path stays equal to config_path().
        const std::string path = config(text);
        // The capture starts right before the load and ends right after it, so the result holds
        // this load's messages alone.
        testing::internal::CaptureStderr();
        host_keymap_load(path.c_str());
        return testing::internal::GetCapturedStderr();
    }

    // Built as MenuTest::config() builds it, because the expected warnings begin with this path,
    // followed by the line number.
    std::string config_path() const { return (dir_ / "config.ini").string(); }

    // The entry is dereferenced unchecked, so action must be one that has an entry;
    // HOST_ACTION_COUNT is not for this helper.
    static int count(uint32_t action) { return host_keymap_action(action)->count; }

    static std::string label(uint32_t action)
    {
        // The longest label expected here, "Ctrl+Alt+Shift+F5", has 17 characters. The text is
        // copied into the returned string before buf goes out of scope.
        char buf[32];
        return host_keymap_label(action, buf, sizeof buf);
    }
};

// One key event and the answer it must get: matches is 1 where the event fires the action and 0
// where it must not.
struct Press {
    const char *what;
    uint32_t action;
    SDL_Keycode key;
    SDL_Scancode scancode;
    // An SDL modifier mask. Left and right keys are separate bits, and the rows use both sides to
    // show that either one satisfies a binding.
    uint16_t modifiers;
    int matches;
};

TEST_F(HostKeymap, TheDefaultsBindEveryActionAsTheTableSays)
{
    // Modifiers must fit in both directions: Return without Alt does not fire Fullscreen, and F
    // with Ctrl does not fire DisplayPerf. Without the second rule Ctrl+F would do both things at
    // once. Lock keys, GUI and Mode are left out of the comparison, so an active Num Lock does not
    // disable F7.
    const Press presses[] = {
        {"Alt+Return", HOST_ACTION_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, 1},
        {"right Alt+Return", HOST_ACTION_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_RALT, 1},
        {"Ctrl+F", HOST_ACTION_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, KMOD_RCTRL, 1},
        {"plain Return", HOST_ACTION_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 0},
        {"Tab", HOST_ACTION_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, 0, 1},
        {"Keypad +", HOST_ACTION_VOLUME_UP, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, 1},
        {"Keypad -", HOST_ACTION_VOLUME_DOWN, SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0, 1},
        {"F", HOST_ACTION_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, 0, 1},
        {"Ctrl+F is not DisplayPerf", HOST_ACTION_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL, 0},
        {"F8", HOST_ACTION_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0, 1},
        {"F7", HOST_ACTION_SAVESTATE_MENU, SDLK_F7, SDL_SCANCODE_F7, 0, 1},
        {"F6", HOST_ACTION_SCANLINES, SDLK_F6, SDL_SCANCODE_F6, 0, 1},
        {"F9", HOST_ACTION_TURBO_TOGGLE, SDLK_F9, SDL_SCANCODE_F9, 0, 1},
        {"Ctrl+M", HOST_ACTION_CAPTURE_MARK, SDLK_m, SDL_SCANCODE_M, KMOD_LCTRL, 1},
        {"Ctrl+L", HOST_ACTION_OPEN_LAUNCHER, SDLK_l, SDL_SCANCODE_L, KMOD_LCTRL, 1},
        {"F10", HOST_ACTION_OPEN_LAUNCHER, SDLK_F10, SDL_SCANCODE_F10, 0, 1},
        {"F5", HOST_ACTION_QUICK_SAVE, SDLK_F5, SDL_SCANCODE_F5, 0, 1},
        {"Shift+F5 is no save", HOST_ACTION_QUICK_SAVE, SDLK_F5, SDL_SCANCODE_F5, KMOD_LSHIFT, 0},
        {"Shift+F5", HOST_ACTION_QUICK_LOAD, SDLK_F5, SDL_SCANCODE_F5, KMOD_RSHIFT, 1},
        {"plain F5 is no load", HOST_ACTION_QUICK_LOAD, SDLK_F5, SDL_SCANCODE_F5, 0, 0},
        {"Caps, Num and GUI are ignored", HOST_ACTION_SAVESTATE_MENU, SDLK_F7, SDL_SCANCODE_F7,
         KMOD_CAPS | KMOD_NUM | KMOD_LGUI | KMOD_MODE, 1},
        {"Ctrl+F7 is not F7", HOST_ACTION_SAVESTATE_MENU, SDLK_F7, SDL_SCANCODE_F7, KMOD_LCTRL, 0},
        {"no action 13", HOST_ACTION_COUNT, SDLK_F7, SDL_SCANCODE_F7, 0, 0},
    };
    for (const Press &p : presses)
        EXPECT_EQ(host_keymap_match_event(p.action, p.key, p.scancode, p.modifiers), p.matches) << p.what;
}

TEST_F(HostKeymap, BeforeAnyLoadNothingIsBoundAndTheMenuKeysAreLabelled)
{
    // SetUp has loaded the defaults already, so the reset is what brings back the state before a
    // load. Matching and labelling differ there: F8 does not fire Rewind, yet its label is "F8",
    // while Scanlines has no such label and gives "".
    host_keymap_reset();
    EXPECT_EQ(host_keymap_match_event(HOST_ACTION_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0), 0);
    EXPECT_EQ(label(HOST_ACTION_SAVESTATE_MENU), "F7");
    EXPECT_EQ(label(HOST_ACTION_REWIND), "F8");
    EXPECT_EQ(label(HOST_ACTION_SCANLINES), "");
}

TEST_F(HostKeymap, TheFileBindsRebindsAndUnbinds)
{
    // Each row is a complete file and one question about it. A line for an action takes its
    // defaults away, and an action without a line keeps them: "Turbo = F2" leaves TurboToggle on
    // F9.
    const struct Case {
        const char *what;
        const char *file;
        uint32_t action;
        SDL_Keycode key;
        SDL_Scancode scancode;
        uint16_t modifiers;
        int matches;
    } cases[] = {
        {"a lower-case header opens the section", "[keymap]\nQuickSave = F2\n", HOST_ACTION_QUICK_SAVE, SDLK_F2,
         SDL_SCANCODE_F2, 0, 1},
        {"a rebound action loses its default", "[KeyMap]\nQuickSave = F2\n", HOST_ACTION_QUICK_SAVE, SDLK_F5,
         SDL_SCANCODE_F5, 0, 0},
        {"None leaves Rewind unbound", "[KeyMap]\nRewind = None\n", HOST_ACTION_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0,
         0},
        {"(unbound) too", "[KeyMap]\nRewind = (UNBOUND)\n", HOST_ACTION_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0, 0},
        {"without a Rewind line F8 comes back", "[KeyMap]\nScanlines = F3\n", HOST_ACTION_REWIND, SDLK_F8,
         SDL_SCANCODE_F8, 0, 1},
        {"ctrl+alt+Return needs both", "[KeyMap]\nFullscreen = ctrl+alt+Return\n", HOST_ACTION_FULLSCREEN,
         SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LCTRL | KMOD_RALT, 1},
        {"ctrl+alt+Return does not fire on Alt+Return", "[KeyMap]\nFullscreen = ctrl+alt+Return\n",
         HOST_ACTION_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, 0},
        {"prefixes in any order and repeated", "[KeyMap]\nRewind = Alt+shift+ALT+ Home\n", HOST_ACTION_REWIND,
         SDLK_HOME, SDL_SCANCODE_HOME, KMOD_LSHIFT | KMOD_LALT, 1},
        {"names are compared whole: Turbo is not TurboToggle", "[KeyMap]\nTurbo = F2\n", HOST_ACTION_TURBO_TOGGLE,
         SDLK_F9, SDL_SCANCODE_F9, 0, 1},
        {"a later line replaces an earlier one", "[KeyMap]\nScanlines = F2\nScanlines = F3\n",
         HOST_ACTION_SCANLINES, SDLK_F2, SDL_SCANCODE_F2, 0, 0},
        {"a second KeyMap section continues",
         "[KeyMap]\nRewind = F2\n[Launcher]\nScanlines = F11\n[KEYMAP]\nScanlines = F3\n", HOST_ACTION_SCANLINES,
         SDLK_F3, SDL_SCANCODE_F3, 0, 1},
        {"other sections are not read", "[Launcher]\nScanlines = F11\n", HOST_ACTION_SCANLINES, SDLK_F11,
         SDL_SCANCODE_F11, 0, 0},
        {"lines before any header are not read", "Scanlines = F11\n[KeyMap]\n", HOST_ACTION_SCANLINES, SDLK_F11,
         SDL_SCANCODE_F11, 0, 0},
        {"comments, blanks and lines without =", "[KeyMap]\n  # Scanlines = F2\n\t; Scanlines = F2\n\nScanlines\n",
         HOST_ACTION_SCANLINES, SDLK_F6, SDL_SCANCODE_F6, 0, 1},
        {"a header without its bracket", "[KeyMap\r\nScanlines = F2\r\n", HOST_ACTION_SCANLINES, SDLK_F2,
         SDL_SCANCODE_F2, 0, 1},
        {"two keys for one action", "[KeyMap]\nQuickLoad = F2 , Ctrl+F4\n", HOST_ACTION_QUICK_LOAD, SDLK_F4,
         SDL_SCANCODE_F4, KMOD_RCTRL, 1},
    };
    // A load must not inherit from the one before. The two rows that unbind Rewind stand right
    // before a file with no Rewind line, in which F8 has to fire again.
    for (const Case &c : cases) {
        load(c.file);
        EXPECT_EQ(host_keymap_match_event(c.action, c.key, c.scancode, c.modifiers), c.matches) << c.what;
    }
}

TEST_F(HostKeymap, FiveKeysStoreFourAndTheRestIsDropped)
{
    // The empty result shows that the fifth key is dropped without a message. Equal keys are not
    // merged, or five times F5 would count as one.
    EXPECT_EQ(load("[KeyMap]\nQuickSave = F5, F5, F5, F5, F5\n"), "");
    EXPECT_EQ(count(HOST_ACTION_QUICK_SAVE), 4);
}

// Commas part a value's keys, but a comma that would leave its item with
// no key name is the comma key, and one that completes a name is part of
// it: every key the launcher writes reads back.
TEST_F(HostKeymap, ACommaIsAKeyWhereNoOtherKeyCouldStand)
{
    // In "A, ," the first comma ends the item A; the second has no key name beside it, so it is
    // the comma key, which makes two bindings. In "F1,,F2" and ", F3" a named key follows, and no
    // comma key comes out.
    const struct Case {
        const char *value;
        // The expected bindings in file order. A stored modifier holds both side bits, so Ctrl is
        // KMOD_LCTRL | KMOD_RCTRL.
        std::vector<std::pair<SDL_Keycode, uint32_t>> keys;
        const char *warned; // the name said to be none, or ""
    } cases[] = {
        {",", {{SDLK_COMMA, 0}}, ""},
        {" , ", {{SDLK_COMMA, 0}}, ""},
        {"Keypad ,", {{SDLK_KP_COMMA, 0}}, ""},
        {"Ctrl+,", {{SDLK_COMMA, KMOD_LCTRL | KMOD_RCTRL}}, ""},
        {"Shift+Keypad ,", {{SDLK_KP_COMMA, KMOD_LSHIFT | KMOD_RSHIFT}}, ""},
        {"A, ,", {{SDLK_a, 0}, {SDLK_COMMA, 0}}, ""},
        {",, A", {{SDLK_COMMA, 0}, {SDLK_a, 0}}, ""},
        {"Keypad ,, F2", {{SDLK_KP_COMMA, 0}, {SDLK_F2, 0}}, ""},
        {"F1,,F2", {{SDLK_F1, 0}, {SDLK_F2, 0}}, ""},
        {", F3", {{SDLK_F3, 0}}, ""},
        {"#", {{SDLK_HASH, 0}}, ""},
        {"Keypad #, ;", {{SDLK_KP_HASH, 0}, {SDLK_SEMICOLON, 0}}, ""},
        {"Foo, F4", {{SDLK_F4, 0}}, "Foo"},
    };
    for (const Case &c : cases) {
        const std::string said = load(std::string("[KeyMap]\nTurbo = ") + c.value + "\n");
        // Two truth values are compared, so the Foo row fails if its message is missing. F4 must
        // still be bound in that row: one bad name does not discard the rest of the value.
        EXPECT_EQ(said.find("'" + std::string(c.warned) + "' is no key name") != std::string::npos, *c.warned != 0)
            << c.value << ": " << said;
        const HostKeyAction *a = host_keymap_action(HOST_ACTION_TURBO);
        // An ASSERT, because the loop below would otherwise read bindings the load did not store.
        ASSERT_EQ(a->count, static_cast<int>(c.keys.size())) << c.value;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(a->bindings[i].key, c.keys[i].first) << c.value << " key " << i;
            EXPECT_EQ(a->bindings[i].modifiers, c.keys[i].second) << c.value << " key " << i;
        }
    }
}

// A value or an action named twice: the last line counts, in any copy of
// the section, as the launcher edits it.
TEST_F(HostKeymap, TheLastLineOfAnActionCounts)
{
    // Turbo has F1 in the first section, F3 in an unrelated one and F4 in the second copy, so F4
    // fires and F1 does not. Rewind stands in the first copy alone and keeps F2: the second copy
    // adds to the first and does not replace it.
    load("[KeyMap]\nTurbo = F1\nRewind = F2\n[Other]\nTurbo = F3\n[keymap]\nTurbo = F4\n");
    EXPECT_EQ(host_keymap_match(HOST_ACTION_TURBO, SDLK_F4, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_ACTION_TURBO, SDLK_F1, 0), 0);
    EXPECT_EQ(host_keymap_match(HOST_ACTION_REWIND, SDLK_F2, 0), 1);
}

TEST_F(HostKeymap, ACommentInAValueIsPartOfTheKeyName)
{
    EXPECT_EQ(load("[KeyMap]\nOpenLauncher = F10 # the menu\n"),
              config_path() + ":2: [KeyMap] OpenLauncher: 'F10 # the menu' is no key name; ignored\n");
    EXPECT_EQ(count(HOST_ACTION_OPEN_LAUNCHER), 0);
    // This flag tells an action whose line gave no usable key from one the file never names. The
    // second kind gets its defaults; this one must stay without Ctrl+L and F10.
    EXPECT_EQ(host_keymap_action(HOST_ACTION_OPEN_LAUNCHER)->explicit_unbound, 1);
    EXPECT_EQ(host_keymap_match_event(HOST_ACTION_OPEN_LAUNCHER, SDLK_l, SDL_SCANCODE_L, KMOD_LCTRL), 0)
        << "no default either";
}

// The key the AZERTY layout's Q position types is "a": its scan code is
// still Q's.
TEST_F(HostKeymap, AScanCodeMatchSurvivesALayoutChange)
{
    load("[KeyMap]\nScanlines = Q\n");
    // The event has the key code of A and the scan code of Q, and the scan code decides.
    // host_keymap_match has no scan code to go by, so below it misses A and finds Q.
    EXPECT_EQ(host_keymap_match_event(HOST_ACTION_SCANLINES, SDLK_a, SDL_SCANCODE_Q, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_ACTION_SCANLINES, SDLK_a, 0), 0);
    EXPECT_EQ(host_keymap_match(HOST_ACTION_SCANLINES, SDLK_q, 0), 1);
    // Scan code 0 is SDL_SCANCODE_UNKNOWN, which cannot identify a position, so the key code is
    // compared instead.
    EXPECT_EQ(host_keymap_match_event(HOST_ACTION_SCANLINES, SDLK_q, 0, 0), 1) << "no scan code: the key code";
}

TEST_F(HostKeymap, TheKeyboardStateIsMatchedByScanCodeAndModifiers)
{
    // SDL's keyboard state has 512 entries, one per scan code, so a scan code can index this array
    // directly.
    uint8_t keys[512] = {};
    EXPECT_EQ(host_keymap_down(HOST_ACTION_TURBO, keys, 0), 0);
    keys[SDL_SCANCODE_TAB] = 1;
    EXPECT_EQ(host_keymap_down(HOST_ACTION_TURBO, keys, 0), 1);
    // Tab is still held, but Turbo is bound without modifiers, so Shift stops it just as in the
    // event matcher.
    EXPECT_EQ(host_keymap_down(HOST_ACTION_TURBO, keys, KMOD_LSHIFT), 0);
    EXPECT_EQ(host_keymap_down(HOST_ACTION_TURBO, nullptr, 0), 0);
    EXPECT_EQ(host_keymap_down(HOST_ACTION_COUNT, keys, 0), 0);
    // Tab stays down as well: another held key does not keep Ctrl+F from matching.
    keys[SDL_SCANCODE_F] = 1;
    EXPECT_EQ(host_keymap_down(HOST_ACTION_FULLSCREEN, keys, KMOD_RCTRL), 1);
}

TEST_F(HostKeymap, LabelsAreWhatThe8x8OverlaysCanShow)
{
    // Modifiers come out in the fixed order Ctrl, Alt, Shift, whatever the file's order, and keep
    // their mixed case. Key names are put in capitals, and several punctuation keys are spelled as
    // words.
    const struct Case {
        const char *value;
        const char *label;
    } cases[] = {
        {"=", "EQUAL"},
        {"Keypad +", "KEYPAD +"},
        {"Shift+Alt+ctrl+F5", "Ctrl+Alt+Shift+F5"},
        {"f", "F"},
        {"'", "APOS"},
        {"-", "MINUS"},
        {"/", "SLASH"},
        {"\\", "BSLH"},
        {"`", "GRAVE"},
        {"[", "LBRK"},
        {"PageDown", "PAGEDOWN"},
    };
    for (const Case &c : cases) {
        load(std::string("[KeyMap]\nRewind = ") + c.value + "\n");
        EXPECT_EQ(label(HOST_ACTION_REWIND), c.label) << c.value;
    }
    load("[KeyMap]\nRewind = None\n");
    EXPECT_EQ(label(HOST_ACTION_REWIND), "") << "explicitly unbound";
    load("");
    EXPECT_EQ(label(HOST_ACTION_REWIND), "F8");
    // Fullscreen has two default bindings, Alt+Return and Ctrl+F; the label names the first.
    EXPECT_EQ(label(HOST_ACTION_FULLSCREEN), "Alt+RETURN");
    EXPECT_EQ(label(HOST_ACTION_COUNT), "");
    // Four bytes hold three characters and the terminator, so "Alt+RETURN" is cut to "Alt".
    char tiny[4];
    EXPECT_STREQ(host_keymap_label(HOST_ACTION_FULLSCREEN, tiny, sizeof tiny), "Alt");
    // A null buffer gives an empty string and not a null pointer, so the result can be printed
    // directly.
    EXPECT_STREQ(host_keymap_label(HOST_ACTION_FULLSCREEN, nullptr, 8), "");
}

// ---- Bad input ----

TEST_F(HostKeymap, ALongLineIsReadWholeAsTheLaunchersWriterReadsIt)
{
    // A comment stays one however long it runs: a key name past its
    // 511th character is part of it, as it is for the launcher's writer,
    // which edits the earlier line.
    const std::string comment = "#" + std::string(510, 'x') + "Scanlines = F3\n";
    // The "#" and 510 fillers make 511 characters before "Scanlines = F3". A reader that broke the
    // line there would take the tail for a line of its own and bind F3; F2 has to stay.
    load("[KeyMap]\nScanlines = F2\n" + comment);
    EXPECT_EQ(host_keymap_match(HOST_ACTION_SCANLINES, SDLK_F2, 0), 1);
    EXPECT_EQ(count(HOST_ACTION_SCANLINES), 1);
    // So is a header: the section a long line opens is the one its "]" closes.
    load("[Other" + std::string(600, ' ') + "[KeyMap]\nScanlines = F3\n");
    // The header's name runs from the first "[" to the "]", so it is not KeyMap. Its Scanlines
    // line is skipped and the default F6 remains.
    EXPECT_EQ(host_keymap_match(HOST_ACTION_SCANLINES, SDLK_F6, 0), 1) << "not the KeyMap section";
    // A value is cut to 255 characters: the second key falls off its end.
    const std::string value = "F2," + std::string(260, ' ') + "F4";
    // "F2," and 260 blanks fill 263 characters, which puts F4 beyond the 255 that are kept. The
    // cut gives no message.
    EXPECT_EQ(load("[KeyMap]\nRewind = " + value + "\n"), "");
    EXPECT_EQ(count(HOST_ACTION_REWIND), 1);
    EXPECT_EQ(host_keymap_match(HOST_ACTION_REWIND, SDLK_F2, 0), 1);
    // And the line after a long one is numbered as the next line.
    EXPECT_EQ(load("[KeyMap]\n#" + std::string(1200, 'y') + "\nRewind = Nokey\n"),
              config_path() + ":3: [KeyMap] Rewind: 'Nokey' is no key name; ignored\n");
}

TEST_F(HostKeymap, UnknownNamesAndBytesAreSkippedWithTheirMessage)
{
    const std::string errors =
        load("[KeyMap]\nReset = Ctrl+R\nPauseDimmed = P\nBogus = F2\nScan\xfflines = F2\n"
             "Rewind = \xff\xfe\nQuickSave = Ctrl+, Shift+\n");
    EXPECT_EQ(errors, config_path() + ":6: [KeyMap] Rewind: '\xff\xfe' is no key name; ignored\n")
        << "the file, the line and the action";
    EXPECT_EQ(count(HOST_ACTION_REWIND), 0);
    // This line too took the default F5 away, although it bound nothing and wrote no message.
    EXPECT_EQ(count(HOST_ACTION_QUICK_SAVE), 0) << "prefixes without a key";
    EXPECT_EQ(host_keymap_match(HOST_ACTION_SCANLINES, SDLK_F6, 0), 1) << "the mangled name left the default";
}

TEST_F(HostKeymap, AMissingOrUnreadableFileGivesTheDefaults)
{
    // A missing file, a folder and an empty path. host_keymap_load is called directly because
    // load() would first write a readable file.
    for (const std::string &path : {(dir_ / "missing.ini").string(), dir_.path().string(), std::string()}) {
        host_keymap_load(path.c_str());
        EXPECT_EQ(host_keymap_match(HOST_ACTION_REWIND, SDLK_F8, 0), 1) << path;
        EXPECT_EQ(count(HOST_ACTION_FULLSCREEN), 2) << path;
    }
    host_keymap_load(nullptr);
    EXPECT_EQ(count(HOST_ACTION_OPEN_LAUNCHER), 2);
}

} // namespace
