// The gamepad mapping store and its input.ini: a new file, the lines it
// reads and how it writes them back, remembered gamepads with their names
// and deadzones, the repair of half-swapped directions, the consoles' front
// ends, and files it must leave alone.
#include "pad_front_ends.h"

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

// These are positions in the PSX spec's key table, which the C calls take as a plain index. The
// table runs from 0 (up) to 23, so 24 is the first index the tests below use as out of range.
constexpr int kTriangle = 4, kCross = 6, kSquare = 7, kL2 = 9, kLsUp = 16;
constexpr const char *kGuid = "030000005e0400008e02000010010000";
constexpr const char *kOtherGuid = "03000000de280000ff11000001000000";

// Gives each test a scratch folder with its own input.ini path. The stores live outside the
// fixture and only four can exist at once, so they are dropped before and after each test.
// Otherwise one test's store could answer for the next, or leave it without a free one.
class PadBinds : public ::testing::Test {
protected:
    void SetUp() override { kui_pad_binds_forget_all(); }
    void TearDown() override { kui_pad_binds_forget_all(); }

    // An empty GUID asks for the general [mapping]; any other GUID asks for that gamepad's profile
    // first.
    std::string label(const char *guid, int index, const PadBindsSpec &spec = kPsxPadSpec)
    {
        // The buffer starts as "junk" so that a call which writes nothing fails the comparison
        // instead of passing as an empty label.
        char out[KUI_PAD_SOURCE] = "junk";
        kui_pad_binds_label(&spec, path(), guid, index, out, sizeof out);
        return out;
    }

    // Loads input.ini of the given text afresh.
    void load(const std::string &text, const PadBindsSpec &spec = kPsxPadSpec)
    {
        write_text(file_, text);
        // A test may load several texts over the same path without forgetting the store in
        // between, so init has to read the file again each time. It may also write the file back,
        // when it is old or needs a repair.
        kui_pad_binds_init(&spec, path());
    }

    const char *path() const { return file_.c_str(); }
    std::string file() const { return read_text(file_); }

    // Must stay above file_: members are built in the order they are declared, and file_ takes its
    // path from this folder.
    ScratchDir dir_;
    const fs::path file_ = dir_ / "input.ini";
};

TEST_F(PadBinds, ANewPs1FileIsTheHeaderAndTheDefaultMapping)
{
    kui_psx_pad_binds_init(path());
    const std::string golden = read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_input_default.ini");
    // Ends the test here if the reference text came back empty, so that the comparison below is
    // between real contents.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(file(), golden);
    // The [gamepads] section is written only once there is a named gamepad to list.
    EXPECT_EQ(file().find("\n[gamepads]\n"), std::string::npos);
    // Keys are padded to 9 characters before " = ", which is why "up" is followed by eight blanks.
    // The expected strings further down depend on this width.
    EXPECT_NE(file().find("\nup        = dpup\n"), std::string::npos);
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename(), "input.ini") << "no temporary file is left";
    EXPECT_EQ(label("", kCross), "a");
    EXPECT_EQ(kui_psx_pad_binds_known_count(path()), 0);
}

TEST_F(PadBinds, MappingValues)
{
    // The label and the written line are checked apart because they differ for an unbound key: the
    // file says "none" while the label shows the default, "a" for cross.
    const struct {
        const char *what;
        const char *line;
        const char *label;
        const char *written;
    } cases[] = {
        {"the first of a list", "cross = b, a", "b", "cross     = b\n"},
        {"None is unbound (the label shows the default)", "cross = None", "a", "cross     = none\n"},
        {"DISABLED is unbound", "cross = DISABLED", "a", "cross     = none\n"},
        {"lower-cased and trimmed", "Cross =   LeftTrigger+  ", "lefttrigger+", "cross     = lefttrigger+\n"},
        {"an empty value is unbound", "cross =", "a", "cross     = none\n"},
        {"none up to a byte that is no text is unbound", "cross = none\xf1\xb1 left", "a", "cross     = none\n"},
        {"a key outside the table is ignored", "turbo = a", "a", "cross     = a\n"},
    };
    for (const auto &c : cases) {
        // A line for the right stick keeps the file current: it is not
        // rewritten on load, and a change writes it.
        load(std::string("[mapping]\nrs_up = righty-\n") + c.line + "\n");
        EXPECT_EQ(label("", kCross), c.label) << c.what;
        // Remembering a gamepad the fresh file does not list is the change that makes the store
        // write. The deadzone of -1 means none is given.
        kui_psx_pad_binds_remember(path(), kGuid, "Pad", -1);
        // The text loaded has no line for "up", so this one shows that missing keys are filled in
        // with their defaults.
        EXPECT_NE(file().find(std::string("[mapping]\n") + "up        = dpup\n"), std::string::npos) << c.what;
        // The new gamepad's own section holds a cross line too, but its blanks are filled with
        // defaults. A "none" found here therefore comes from the general mapping.
        EXPECT_NE(file().find(std::string("\n") + c.written), std::string::npos) << c.what << "\n" << file();
    }
}

TEST_F(PadBinds, GamepadsAndTheirSections)
{
    // The first GUID is in upper case under [gamepads] and in lower case in its section, and both
    // must end in one profile. Its name has "#" and ";" in it, which do not start a comment inside
    // a value.
    load("[gamepads]\n"
         "030000005E0400008E02000010010000 = Xbox Pad #2; blue\n"
         "[mapping.030000005e0400008e02000010010000]\n"
         "name = Other Name\n"
         "deadzone = 250\n"
         "name_custom = 7\n"
         "cross = x\n"
         "[mapping.03000000de280000ff11000001000000]\n"
         "name = Wheel\n"
         "deadzone = -5\n"
         "[mapping.unknown_not_in_gamepads]\n"
         "square = y\n");
    // Three profiles: the one in [gamepads], and two that exist only through their [mapping.…]
    // section. The last of these shows that the GUID need not be hexadecimal.
    ASSERT_EQ(kui_psx_pad_binds_known_count(path()), 3);
    char name[KUI_PAD_NAME];
    kui_psx_pad_binds_name(path(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Xbox Pad #2; blue") << "an upper-case GUID made a lower-case profile; [gamepads] names it";
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path(), kGuid), 100) << "250 reads as 100";
    // Any nonzero number would do in the file: 7 reads back as 1.
    EXPECT_EQ(kui_psx_pad_binds_name_is_custom(path(), kGuid), 1);
    EXPECT_EQ(label(kGuid, kCross), "x");
    EXPECT_EQ(label(kGuid, kSquare), "x") << "the default where the section says nothing";
    kui_psx_pad_binds_name(path(), kOtherGuid, name, sizeof name);
    EXPECT_STREQ(name, "Wheel") << "a name key names a gamepad [gamepads] does not";
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path(), kOtherGuid), 0) << "-5 reads as 0";
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path(), "0000"), 10) << "no profile: the spec's default";
    EXPECT_EQ(label("unknown_not_in_gamepads", kSquare), "y");
}

TEST_F(PadBinds, TheFileAsWritten)
{
    load("; mine\n[mapping]\nls_up = lefty-\n");
    // Setting one button of an unknown gamepad creates its whole profile: the other entries are
    // filled from the general mapping and the defaults, which is why the section checked below
    // starts with "up = dpup".
    kui_psx_pad_binds_set(path(), kGuid, kCross, KUI_PAD_KIND_BUTTON, SDL_CONTROLLER_BUTTON_Y, 0);
    kui_psx_pad_binds_save_profile(path(), kGuid, "My Pad", 1, 25);
    kui_psx_pad_binds_remember(path(), kOtherGuid, "", 40);
    const std::string text = file();
    // Checks the order of the parts: the user's leading comment, then [gamepads], then the general
    // mapping, with a blank line closing each section.
    EXPECT_TRUE(text.starts_with("; mine\n[gamepads]\n" + std::string(kGuid) + " = My Pad\n\n[mapping]\n")) << text;
    const std::string profile =
        "\n[mapping." + std::string(kGuid) + "]\ndeadzone  = 25\nname_custom = 1\nup        = dpup\n";
    EXPECT_NE(text.find(profile), std::string::npos) << text;
    EXPECT_NE(text.find("\ncross     = y\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[mapping." + std::string(kOtherGuid) + "]\ndeadzone  = 40\nname_custom = 0\n"),
              std::string::npos)
        << "an unnamed gamepad has its section but no [gamepads] line\n" << text;
    // The last binding of the last profile ends the file, followed by the blank line that closes
    // every section.
    EXPECT_TRUE(text.ends_with("rs_right  = rightx+\n\n")) << text;

    // Drops only what is in memory. The label call below has no init before it, so it must load
    // the file itself, and its answer can only come from what was saved.
    kui_pad_binds_forget_all();
    EXPECT_EQ(label(kGuid, kCross), "y") << "the file reads back";
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path(), kGuid), 25);
    EXPECT_EQ(file(), text) << "and is not rewritten";
}

TEST_F(PadBinds, BindingKinds)
{
    kui_psx_pad_binds_init(path());
    // Direction counts for axes only, and 0 is taken as positive: the right trigger with 0 becomes
    // "righttrigger+". An axis code without a name still gives a binding, "axis+". Kind 0 clears
    // the entry whatever its code is.
    const struct {
        int kind, code, direction;
        const char *source;
    } cases[] = {
        {KUI_PAD_KIND_BUTTON, SDL_CONTROLLER_BUTTON_DPAD_UP, 0, "dpup"},
        {KUI_PAD_KIND_BUTTON, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, "leftshoulder"},
        {KUI_PAD_KIND_AXIS, SDL_CONTROLLER_AXIS_LEFTX, -1, "leftx-"},
        {KUI_PAD_KIND_AXIS, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0, "righttrigger+"},
        {KUI_PAD_KIND_AXIS, 77, 1, "axis+"},
        {0, 3, 0, "lefttrigger"}, // unbound: the general mapping shows through
    };
    // Each pass overwrites the same entry, so after the loop L2 is in the state of the last case,
    // unbound, which the check below expects in the file.
    for (const auto &c : cases) {
        kui_psx_pad_binds_set(path(), kGuid, kL2, c.kind, c.code, c.direction);
        EXPECT_EQ(label(kGuid, kL2), c.source) << c.source;
    }
    // Only the profile can have written this line, since the general mapping still has L2 on its
    // default.
    EXPECT_NE(file().find("\nl2        = none\n"), std::string::npos);
    kui_psx_pad_binds_set(path(), kGuid, 24, KUI_PAD_KIND_BUTTON, 0, 0);
    kui_psx_pad_binds_set(path(), "", kL2, KUI_PAD_KIND_BUTTON, 0, 0);
    EXPECT_EQ(kui_psx_pad_binds_known_count(path()), 1) << "bad indexes and empty GUIDs claim nothing";
    kui_psx_pad_binds_reset(path(), kGuid);
    EXPECT_EQ(label(kGuid, kL2), "lefttrigger");
    // An index outside the table has no default to fall back on, so it gets this fixed text.
    EXPECT_EQ(label(kGuid, 24), "(unbound)");
}

TEST_F(PadBinds, LabelsFallBackFromTheProfileToTheGeneralMappingToTheDefault)
{
    // The profile's "none" for cross falls through to the general "b". The general "none" for
    // ls_up falls through to the default "lefty-". Triangle has no line at all and gets its
    // default "y".
    load("[mapping]\nls_up = none\ncross = b\n[mapping.0300aa]\ncross = none\n");
    EXPECT_EQ(label("0300aa", kCross), "b") << "the profile's entry is empty";
    EXPECT_EQ(label("0300AA", kCross), "b") << "GUIDs in any case";
    EXPECT_EQ(label("", kTriangle), "y");
    EXPECT_EQ(label("", kLsUp), "lefty-") << "an unbound general entry shows the default";
    char out[4] = "xyz";
    kui_psx_pad_binds_label(path(), "", kCross, out, sizeof out);
    EXPECT_STREQ(out, "b");
    // Three characters and the terminator fit into four bytes, so "(unbound)" becomes "(un".
    kui_psx_pad_binds_label(path(), "", -1, out, sizeof out);
    EXPECT_STREQ(out, "(un") << "cut to the capacity";
}

TEST_F(PadBinds, RememberingAGamepad)
{
    kui_psx_pad_binds_init(path());
    kui_psx_pad_binds_remember(path(), kGuid, "Xbox Controller", 30);
    // "Gamepad" is treated as a placeholder and does not replace a real name, but the rest of the
    // call still counts: the deadzone of 250 is stored as 100.
    kui_psx_pad_binds_remember(path(), kGuid, "Gamepad", 250);
    char name[KUI_PAD_NAME];
    kui_psx_pad_binds_name(path(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Xbox Controller") << "\"Gamepad\" keeps the name";
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path(), kGuid), 100);
    // Renaming also marks the name as custom, and that mark is what keeps the next remember call
    // from putting the controller's own name back.
    kui_psx_pad_binds_rename(path(), kGuid, "Couch pad");
    kui_psx_pad_binds_remember(path(), kGuid, "Xbox Controller", 20);
    kui_psx_pad_binds_name(path(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Couch pad") << "a custom name survives";
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path(), kGuid), 20) << "while the deadzone updates";
    kui_psx_pad_binds_remember(path(), kGuid, "Other", -1);
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path(), kGuid), 20) << "a negative deadzone is not stored";
    // Here a negative deadzone resets the value to the default of 10, whereas remember leaves the
    // stored 20 alone. The 0 clears the custom mark even though the empty name changes nothing.
    kui_psx_pad_binds_save_profile(path(), kGuid, "", 0, -1);
    EXPECT_EQ(kui_psx_pad_binds_name_is_custom(path(), kGuid), 0);
    EXPECT_EQ(kui_psx_pad_binds_deadzone(path(), kGuid), 10) << "negative: the default";
    kui_psx_pad_binds_name(path(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Couch pad") << "an empty name keeps the old one";
    kui_psx_pad_binds_delete(path(), kGuid);
    EXPECT_EQ(kui_psx_pad_binds_known_count(path()), 0);
    // The GUID must be gone from both its [gamepads] line and its section header, or the next load
    // would bring the gamepad back.
    EXPECT_EQ(file().find(kGuid), std::string::npos);
}

TEST_F(PadBinds, SixteenGamepadsAreRemembered)
{
    kui_psx_pad_binds_init(path());
    // Makes the GUIDs 0300100 to 0300116. The first sixteen fill the slots 0 to 15 in order, and
    // the last one finds no room.
    for (int i = 0; i < 17; ++i)
        kui_psx_pad_binds_remember(path(), ("0300" + std::to_string(100 + i)).c_str(), "Pad", 10);
    EXPECT_EQ(kui_psx_pad_binds_known_count(path()), 16);
    EXPECT_EQ(file().find("0300116"), std::string::npos) << "the 17th is not remembered";
    char guid[KUI_PAD_GUID], lab[KUI_PAD_NAME];
    ASSERT_EQ(kui_psx_pad_binds_known_at(path(), 15, guid, sizeof guid, lab, sizeof lab), 1);
    EXPECT_STREQ(guid, "0300115");
    EXPECT_EQ(kui_psx_pad_binds_known_at(path(), 16, guid, sizeof guid, lab, sizeof lab), 0);
    EXPECT_EQ(kui_psx_pad_binds_known_at(path(), -1, guid, sizeof guid, lab, sizeof lab), 0);
    // 0300103 was the fourth gamepad, in slot 3. The newcomer appears at that index rather than at
    // the end, so an index is not a lasting handle for a gamepad once one has been deleted.
    kui_psx_pad_binds_delete(path(), "0300103");
    kui_psx_pad_binds_remember(path(), "0300116", "Pad", 10);
    ASSERT_EQ(kui_psx_pad_binds_known_at(path(), 3, guid, sizeof guid, lab, sizeof lab), 1);
    EXPECT_STREQ(guid, "0300116") << "a freed slot is taken again";
}

TEST_F(PadBinds, KnownLabels)
{
    kui_psx_pad_binds_init(path());
    kui_psx_pad_binds_remember(path(), kGuid, "", 10);
    // Seven characters are one too few for the GUID ending in the label, and the name "Gamepad"
    // counts as no name, so the label is the bare "Controller".
    kui_psx_pad_binds_remember(path(), "abcdefg", "Gamepad", 10);
    kui_psx_pad_binds_remember(path(), "abcdefgh", "", 10);
    kui_psx_pad_binds_remember(path(), "0300cc", "Arcade Stick", 10);
    // An unnamed gamepad is shown by the last eight characters of its GUID. The literals are split
    // after \xA6 because a hex escape takes in every hex digit that follows it, and "1" or "a"
    // would become part of it.
    const char *labels[] = {"Controller \xE2\x80\xA6" "10010000", "Controller", "Controller \xE2\x80\xA6" "abcdefgh",
                            "Arcade Stick"};
    for (int n = 0; n < 4; ++n) {
        char guid[KUI_PAD_GUID], lab[KUI_PAD_NAME];
        ASSERT_EQ(kui_psx_pad_binds_known_at(path(), n, guid, sizeof guid, lab, sizeof lab), 1);
        EXPECT_STREQ(lab, labels[n]) << guid;
    }
}

TEST_F(PadBinds, AnOldFileIsRewrittenOnceKeepingOtherSections)
{
    // This text has no stick lines, which makes it an old file. The CRs and blank lines are there
    // to be dropped, and the two sections that are not the store's own are there to be kept.
    const std::string old = "; my notes\r\n"
                            "\r\n"
                            "[controller]\n"
                            "enabled = true\n"
                            "deadzone = 5000\n"
                            "\n"
                            "[mapping]\n"
                            "up = dpup\n"
                            "cross = b\n"
                            "[gamepads]\n"
                            "0300aa = Old\n"
                            "[Other.Program]\n"
                            "key = value  \n"
                            "[mapping.0300aa]\n"
                            "cross = x\n";
    load(old);
    const std::string text = file();
    // Foreign sections keep their order and text, down to the blanks after "value", and move ahead
    // of the store's own sections.
    EXPECT_TRUE(text.starts_with("; my notes\n[controller]\nenabled = true\ndeadzone = 5000\n"
                                 "[Other.Program]\nkey = value  \n[gamepads]\n0300aa = Old\n\n[mapping]\n"))
        << text;
    EXPECT_NE(text.find("\nls_up     = lefty-\n"), std::string::npos) << "every button has its line now";
    EXPECT_NE(text.find("\ncross     = b\n"), std::string::npos);
    // The 5000 under [controller] is not taken over: the profile gets the default deadzone of 10.
    EXPECT_NE(text.find("[mapping.0300aa]\ndeadzone  = 10\nname_custom = 0\n"), std::string::npos) << text;
    kui_pad_binds_forget_all();
    kui_psx_pad_binds_init(path());
    EXPECT_EQ(file(), text) << "once only";
}

TEST_F(PadBinds, HalfSwappedDirectionsHeal)
{
    // In the general mapping "down" has no line and so keeps its default dpdown, which "up" holds
    // as well; up then goes back to dpup. Left and right have traded places completely, so no
    // direction is lost and nothing is changed.
    load("[mapping]\nup = dpdown\nleft = dpright\nright = dpleft\nls_up = lefty-\n"
         "[mapping.0300aa]\nup = dpdown\ndown = dpup\n");
    EXPECT_EQ(label("", 0), "dpup") << "up held down's default while down still had it";
    EXPECT_EQ(label("", 2), "dpright") << "a whole swap stays";
    EXPECT_EQ(label("0300aa", 0), "dpdown") << "the profile's whole swap stays";
    EXPECT_NE(file().find("\nup        = dpup\n"), std::string::npos) << "and the repair is written";

    // The N64 heals its d-pad entries (4..7) only.
    load("[mapping]\ndpad_up = dpdown\na = b\nc_up = righty+\nstick_up = lefty+\n", kN64PadSpec);
    EXPECT_EQ(label("", 4, kN64PadSpec), "dpup");
    // This entry and the two below also hold a source that is another key's default, but they lie
    // outside 4..7 and stay as the user set them.
    EXPECT_EQ(label("", 0, kN64PadSpec), "b");
    EXPECT_EQ(label("", 10, kN64PadSpec), "righty+");
    EXPECT_EQ(label("", 14, kN64PadSpec), "lefty+");

    // A new pad takes the general mapping with the defaults for its blanks,
    // healed then as reading its file back would heal it.
    load("[mapping]\nrs_up = righty-\nup = none\nleft = dpup\n");
    // Up is blank and takes its default dpup, which left already holds. Left therefore goes back
    // to dpleft before the profile is saved.
    kui_psx_pad_binds_remember(path(), kGuid, "Pad", -1);
    EXPECT_EQ(label(kGuid, 0), "dpup");
    EXPECT_EQ(label(kGuid, 2), "dpleft");
    kui_pad_binds_forget_all();
    kui_psx_pad_binds_init(path());
    EXPECT_EQ(label(kGuid, 2), "dpleft") << "the pad reads back as it was made";
}

TEST_F(PadBinds, TheOtherConsoles)
{
    kui_snes_pad_binds_init(path());
    const std::string snes = file();
    EXPECT_TRUE(snes.starts_with("; tarnwickle input mapping.")) << snes;
    EXPECT_NE(snes.find("\n[mapping]\nup          = dpup\n"), std::string::npos) << snes;
    EXPECT_NE(snes.find("\nselect      = back\n"), std::string::npos) << "keys padded to 11";
    EXPECT_NE(snes.find("\na           = b\n"), std::string::npos) << "SNES A takes the gamepad's b";

    const fs::path n64 = dir_ / "n64" / "input.ini";
    fs::create_directories(n64.parent_path());
    kui_n64_pad_binds_init(n64.c_str());
    kui_n64_pad_binds_remember(n64.c_str(), kGuid, "Pad", -1);
    // No deadzone was given, so this is the N64 spec's own default, 15 where the PSX has 10.
    EXPECT_EQ(kui_n64_pad_binds_deadzone(n64.c_str(), kGuid), 15);
    char out[KUI_PAD_SOURCE];
    kui_n64_pad_binds_source(n64.c_str(), kGuid, 2, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger+");
    EXPECT_NE(read_text(n64).find("\nstick_right = leftx+\n"), std::string::npos);
    EXPECT_EQ(kui_snes_pad_binds_known_count(path()), 0) << "each console has a store of its own";
    // The N64 calls in between must not have touched the SNES file.
    EXPECT_EQ(file(), snes);

    // Old token names match in any case, but only as a whole: the long token starts with "dpadup"
    // and still gives null, as does "dpad_up" with its underscore.
    const struct {
        const char *token, *name;
    } tokens[] = {{"DPadUp", "dpup"}, {"LB", "leftshoulder"}, {"r3", "rightstick"}, {"Start", "start"},
                  {"dpad_up", nullptr}, {"", nullptr}, {"dpadupdpadupdpadupdpadup", nullptr}};
    for (const auto &t : tokens) {
        const char *name = kui_snes_pad_binds_legacy_token(t.token);
        EXPECT_STREQ(name ? name : "null", t.name ? t.name : "null") << t.token;
    }
    EXPECT_EQ(kui_snes_pad_binds_legacy_token(nullptr), nullptr);
    // Pairs of a UI row and the store index it stands for. The two orders differ, as rows 10 and
    // 11 show by giving 5 and 4, and a row outside the table gives -1.
    const int positions[][2] = {{0, 0}, {4, 6}, {9, 11}, {10, 5}, {11, 4}, {12, -1}, {-1, -1}};
    for (const auto &p : positions)
        EXPECT_EQ(kui_snes_pad_binds_index_from_ui(p[0]), p[1]) << p[0];
}

TEST_F(PadBinds, SiblingPaths)
{
    // The folder ends at the last separator of either kind, and a null or bare file name has no
    // folder. "/a/b/input.ini" is 14 characters and needs 15 bytes with its terminator. With 14
    // the result is empty, not a cut path that would name another file.
    const struct {
        const char *file, *name;
        int cap;
        const char *out;
    } cases[] = {
        {"C:\\games/n64\\input.cfg", "input.ini", 64, "C:\\games/n64\\input.ini"},
        {"/a\\b/c.cfg", "input.ini", 64, "/a\\b/input.ini"},
        {"input.cfg", "input.ini", 64, "input.ini"},
        {nullptr, "input.ini", 64, "input.ini"},
        {"/a/input.cfg", "", 64, ""},
        {"/a/b/input.cfg", "input.ini", 14, ""},
        {"/a/b/input.cfg", "input.ini", 15, "/a/b/input.ini"},
    };
    for (const auto &c : cases) {
        char out[64] = "junk";
        kui_pad_binds_sibling_path(c.file, c.name, out, c.cap);
        EXPECT_STREQ(out, c.out) << (c.file ? c.file : "null") << " " << c.cap;
    }
    char out[64];
    kui_n64_pad_binds_path("input.cfg", out, sizeof out);
    EXPECT_STREQ(out, "input.ini");
}

TEST_F(PadBinds, FourStoresAtMost)
{
    const char *const keys[] = {"x"};
    // The five specs have equal contents, yet each needs a store of its own: a store belongs to
    // the spec's address, not to its values.
    const PadBindsSpec specs[5] = {
        {keys, nullptr, 1, 0, 10, 0, "", nullptr, 0}, {keys, nullptr, 1, 0, 10, 0, "", nullptr, 0},
        {keys, nullptr, 1, 0, 10, 0, "", nullptr, 0}, {keys, nullptr, 1, 0, 10, 0, "", nullptr, 0},
        {keys, nullptr, 1, 0, 10, 0, "", nullptr, 0},
    };
    for (int i = 0; i < 4; ++i)
        kui_pad_binds_init(&specs[i], (dir_ / ("s" + std::to_string(i))).c_str());
    testing::internal::CaptureStderr();
    // All four stores are taken, so this call only reports to stderr. It keeps nothing and creates
    // no file, as the checks below show.
    kui_pad_binds_remember(&specs[4], path(), kGuid, "Pad", 10);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pad_binds] no free store for spec "), std::string::npos) << err;
    EXPECT_NE(err.find(" raise KUI_PAD_MAX_STORES\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(kui_pad_binds_known_count(&specs[4], path()), 0);
    EXPECT_EQ(kui_pad_binds_deadzone(&specs[4], path(), kGuid), 10);
    EXPECT_EQ(read_text(dir_ / "s0"), "[mapping]\nx           = none\n\n") << "no defaults, no header";
}

TEST_F(PadBinds, BadInputIsCutOrSkipped)
{
    // Only 0300bb and 0300cc are meant to survive. The name with a NUL byte is built with an
    // explicit length of 8, because a plain literal would end at the NUL and the line would look
    // harmless.
    load("[gamepads]\n"
         "0300 bad = Spaces\n"
         "0300[x] = Brackets\n"
         "0300aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa = Too long\n"
         "0300bb = " + std::string(80, 'n') + "\n"
         "0300cc = Caf\xC3\xA9 \xFF junk\n"
         "0300dd = " + std::string("nul\0byte", 8) + "\n"
         "[mapping]\nls_up = lefty-\ncross = " + std::string(300, 'b') + "\n");
    EXPECT_EQ(kui_psx_pad_binds_known_count(path()), 2) << "GUIDs with other characters or too long are skipped";
    char name[KUI_PAD_NAME];
    kui_psx_pad_binds_name(path(), "0300bb", name, sizeof name);
    // A long name is cut to 63 bytes, unlike a long GUID or a long line, which is skipped whole.
    EXPECT_EQ(std::string(name), std::string(63, 'n'));
    kui_psx_pad_binds_name(path(), "0300cc", name, sizeof name);
    EXPECT_STREQ(name, "Caf\xC3\xA9") << "cut at the first byte that is no UTF-8, without the blank then at its "
                                         "end, which the file cannot hold";
    EXPECT_EQ(label("", kCross), "a") << "a line over 255 characters is skipped";

    // Written out as it stands, this name would add a section header and a binding to the file. It
    // ends at its first line break, so only "Evil" is stored.
    kui_psx_pad_binds_rename(path(), "0300bb", "Evil\n[mapping]\ncross = none");
    // GUIDs passed in by a call obey the same character rule as those read from the file, since
    // they end up inside a section header.
    kui_psx_pad_binds_remember(path(), "0300 ee", "Spaces", 10);
    kui_psx_pad_binds_remember(path(), "0300]\n[mapping", "Bracket", 10);
    const std::string text = file();
    EXPECT_NE(text.find("\n0300bb = Evil\n"), std::string::npos) << "a name ends at its line break\n" << text;
    EXPECT_EQ(kui_psx_pad_binds_known_count(path()), 2);
    kui_pad_binds_forget_all();
    EXPECT_EQ(label("", kCross), "a") << text;
}

// An input.ini that is there but cannot be read (a folder in its place) is
// never replaced; the store still answers from its defaults.
TEST_F(PadBinds, AFileThatCannotBeReadIsLeftAlone)
{
    // Makes input.ini a folder with something in it, so it can be neither read as a file nor
    // simply replaced by one.
    fs::create_directories(file_ / "inside");
    kui_psx_pad_binds_init(path());
    // The change cannot be saved, but it is kept in memory: the label below reads "b" for this
    // gamepad while the general mapping stays on "a".
    kui_psx_pad_binds_set(path(), kGuid, kCross, KUI_PAD_KIND_BUTTON, SDL_CONTROLLER_BUTTON_B, 0);
    EXPECT_TRUE(fs::is_directory(file_ / "inside"));
    EXPECT_EQ(label(kGuid, kCross), "b");
    EXPECT_EQ(label("", kCross), "a");
    // KUI_PAD_PATH characters leave no room for the terminator in a buffer of that size.
    const std::string long_path(KUI_PAD_PATH, 'p');
    EXPECT_EQ(kui_psx_pad_binds_known_count(long_path.c_str()), 0) << "a path too long to keep is refused";
}

} // namespace
