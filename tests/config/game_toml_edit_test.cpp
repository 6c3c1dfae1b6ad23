// The [controller] edit of a hand-written game.toml: one line set, every
// other line as it was.
#include "config/game_toml_edit.h"

#include "scratch_files.h"

#include <gtest/gtest.h>


namespace {

namespace fs = std::filesystem;
using VelmorantV4::upsert_game_toml_controller_bool;

using test_files::read_text;

// One edit as whole file texts. The complete result is compared, so any change to a line that
// should have stayed fails the case, as does a changed blank line or line end.
struct EditCase {
    const char *what;
    std::string before;
    bool value;
    std::string after;
};

TEST(GameTomlControllerEdit, GoldenOutputs)
{
    // An existing key line is replaced whole, losing its indent and comment. Otherwise the new
    // line goes after the table's last non-blank line, ahead of the blank lines that part it from
    // the next table. Without a table, a blank line and a new [controller] are appended, even to
    // an empty file. A missing final line feed stays missing when the table ends the file, but an
    // appended table always ends with one. Lines inside multi-line strings and arrays count as
    // neither headers nor keys.
    const EditCase cases[] = {
        {"no table, last line without a line feed", "[game]\nname = \"T\"", true,
         "[game]\nname = \"T\"\n\n[controller]\nmultitap_analog = true\n"},
        {"no table, empty file", "", false, "\n[controller]\nmultitap_analog = false\n"},
        {"indented line without spaces and with a comment is replaced whole",
         "[controller]\n  multitap_analog=false # old\nmode = \"analog\"\n", true,
         "[controller]\nmultitap_analog = true\nmode = \"analog\"\n"},
        {"a shorter key is not matched", "[controller]\nmultitap = true\n", false,
         "[controller]\nmultitap = true\nmultitap_analog = false\n"},
        {"a longer key is not matched", "[controller]\nmultitap_analog_extra = 1\n", true,
         "[controller]\nmultitap_analog_extra = 1\nmultitap_analog = true\n"},
        {"spaces or a tab before the equals sign", "[controller]\nmultitap_analog   = false\nx = 1\n", true,
         "[controller]\nmultitap_analog = true\nx = 1\n"},
        {"a tab before the equals sign", "[controller]\nmultitap_analog\t= false\n", true,
         "[controller]\nmultitap_analog = true\n"},
        {"a commented-out line is not matched", "[controller]\nmode = 1\n# multitap_analog = true\n\n[video]\n",
         false, "[controller]\nmode = 1\n# multitap_analog = true\nmultitap_analog = false\n\n[video]\n"},
        {"two blank lines before the next table stay after the new line", "[controller]\nmode = 1\n\n\n[video]\n",
         true, "[controller]\nmode = 1\nmultitap_analog = true\n\n\n[video]\n"},
        {"an empty table gets the line after its header", "[controller]\n\n[video]\n", true,
         "[controller]\nmultitap_analog = true\n\n[video]\n"},
        {"the header as the last line", "[game]\n[controller]", true, "[game]\n[controller]\nmultitap_analog = true"},
        {"the header as the last line, with a line feed", "[controller]\n", false,
         "[controller]\nmultitap_analog = false\n"},
        {"carriage-return line ends become line feeds", "[game]\r\nname = 1\r\n[controller]\r\nmode = 1\r\n", true,
         "[game]\nname = 1\n[controller]\nmode = 1\nmultitap_analog = true\n"},
        {"a line in the next table is not the table's", "[controller]\n[video]\nmultitap_analog = false\n", true,
         "[controller]\nmultitap_analog = true\n[video]\nmultitap_analog = false\n"},
        {"blanks inside the header's brackets", "[ controller ]\nmultitap_analog = false\n", true,
         "[ controller ]\nmultitap_analog = true\n"},
        {"a quoted, indented header with a comment", "  [\"controller\"] # here\nmode = 1", true,
         "  [\"controller\"] # here\nmode = 1\nmultitap_analog = true"},
        {"a dotted header is another table", "[controller.sub]\nx = 1\n", true,
         "[controller.sub]\nx = 1\n\n[controller]\nmultitap_analog = true\n"},
        {"array lines inside the table are not headers",
         "[controller]\nbinds = [\n  [1, 2],\n]\nmultitap_analog = false\n", true,
         "[controller]\nbinds = [\n  [1, 2],\n]\nmultitap_analog = true\n"},
        {"a table ending in a multi-line array gets the line after it",
         "[controller]\nbinds = [\n  [1, 2], # [\n  \"]\",\n]\n\n[video]\n", false,
         "[controller]\nbinds = [\n  [1, 2], # [\n  \"]\",\n]\nmultitap_analog = false\n\n[video]\n"},
        {"a multi-line array before the table", "binds = [\n  [1, 2],\n]\n[controller]\nmode = 1\n", true,
         "binds = [\n  [1, 2],\n]\n[controller]\nmode = 1\nmultitap_analog = true\n"},
        {"a multi-line string is not read as lines of the file",
         "[game]\nnotes = \"\"\"\n[controller]\nmultitap_analog = false\n\"\"\"\n", true,
         "[game]\nnotes = \"\"\"\n[controller]\nmultitap_analog = false\n\"\"\"\n\n[controller]\n"
         "multitap_analog = true\n"},
        {"a multi-line literal string inside the table",
         "[controller]\ntext = '''\n[x]\nmultitap_analog = 1\n'''\nmode = 1\n", false,
         "[controller]\ntext = '''\n[x]\nmultitap_analog = 1\n'''\nmode = 1\nmultitap_analog = false\n"},
        {"comments and blank lines elsewhere stay", "# title\n\n[game] # g\nid = 'X'\n\n[controller]\n", true,
         "# title\n\n[game] # g\nid = 'X'\n\n[controller]\nmultitap_analog = true\n"},
    };
    for (const EditCase &c : cases) {
        // A fresh folder for each case, so no result can come from the file an earlier case left.
        test_files::ScratchDir dir;
        const fs::path file = dir / "game.toml";
        test_files::write_text(file, c.before);
        EXPECT_TRUE(upsert_game_toml_controller_bool(file, "multitap_analog", c.value)) << c.what;
        // Checked as well as the return value: true alone would not show where the line was put.
        EXPECT_EQ(read_text(file), c.after) << c.what;
    }
}

TEST(GameTomlControllerEdit, AnEditThatWouldNotParseIsRefused)
{
    // In each row the line edit would leave text that is not valid TOML. A [controller] table
    // appended beside an inline table, dotted keys or an array of tables of that name defines it
    // twice. With the key set twice, changing one line leaves the duplicate. Replacing only the
    // first line of "multitap_analog = [" would leave "1," and "]" behind.
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"an array of tables of that name", "[[controller]]\nx = 1\n"},
        {"an inline table of that name", "controller = { mode = 1 }\n"},
        {"dotted keys of that name", "controller.mode = 1\n"},
        {"a key already set twice", "[controller]\nmultitap_analog = false\nmultitap_analog = false\n"},
        {"the key's value spans lines", "[controller]\nmultitap_analog = [\n  1,\n]\n"},
        {"a file that does not parse", "[game\nname = 1\n"},
    };
    for (const auto &c : cases) {
        test_files::ScratchDir dir;
        const fs::path file = dir / "game.toml";
        test_files::write_text(file, c.text);
        EXPECT_FALSE(upsert_game_toml_controller_bool(file, "multitap_analog", true)) << c.what;
        // A refusal must leave the hand-written text exactly as it was, also when the file was
        // broken before the edit.
        EXPECT_EQ(read_text(file), c.text) << c.what;
    }
}

// A dangling link differs from a missing file, which is created: here neither the link may be
// replaced nor its target made. is_symlink looks at the link itself, while exists on the target's
// name shows that no file appeared.
TEST(GameTomlControllerEdit, ALinkToNothingIsLeftAlone)
{
    test_files::ScratchDir dir;
    fs::create_symlink("missing.toml", dir / "game.toml");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", true));
    EXPECT_TRUE(fs::is_symlink(dir / "game.toml"));
    EXPECT_FALSE(fs::exists(dir / "missing.toml"));
}

// A missing file is treated like an empty one, so the result is the same as in the empty-file row
// of GoldenOutputs, leading blank line included.
TEST(GameTomlControllerEdit, AMissingFileGetsTheTable)
{
    test_files::ScratchDir dir;
    EXPECT_TRUE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", true));
    EXPECT_EQ(read_text(dir / "game.toml"), "\n[controller]\nmultitap_analog = true\n");
}

TEST(GameTomlControllerEdit, RefusalsLeaveTheFileAlone)
{
    test_files::ScratchDir dir;
    const fs::path file = dir / "game.toml";
    const std::string text = "[controller]\nmode = 1\n";
    test_files::write_text(file, text);
    // A null or empty key is refused before anything is written, although the file itself could be
    // edited.
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, nullptr, true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, "", true));
    EXPECT_EQ(read_text(file), text);

    // An entry that exists but cannot be read as a file is never replaced
    // by a lone table.
    fs::create_directories(dir / "folder.toml");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "folder.toml", "multitap_analog", true));
    EXPECT_TRUE(fs::is_directory(dir / "folder.toml"));

    // "plain" is a regular file used as if it were a folder, so nothing below it can be opened or
    // created. Unlike in AMissingFileGetsTheTable, the edit cannot make the file and has to report
    // false.
    test_files::write_text(dir / "plain", "");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "plain" / "game.toml", "multitap_analog", true))
        << "a file that cannot be written";
}

TEST(GameTomlControllerEdit, TheFileIsReplacedWholeWithItsPermissions)
{
    test_files::ScratchDir dir;
    const fs::path file = dir / "game.toml";
    test_files::write_text(file, "[controller]\n");
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022. If the
    // replacement file did not take over the old permissions, the comparison below would show it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(upsert_game_toml_controller_bool(file, "multitap_analog", false));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    size_t entries = 0;
    // directory_iterator skips "." and "..", so the count is 1 when only game.toml is left.
    for ([[maybe_unused]] const fs::directory_entry &e : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

// The edit has to follow the link and replace the file it points to. Replacing the entry at the
// link's own path would turn the link into a regular file and leave the shared file at its old
// text.
TEST(GameTomlControllerEdit, ALinkedFileIsEditedWhereTheLinkPoints)
{
    test_files::ScratchDir dir;
    test_files::write_text(dir / "shared.toml", "[controller]\n");
    // The target is relative, so it must be resolved from the link's folder and not from the
    // working directory of the test run.
    fs::create_symlink("shared.toml", dir / "game.toml");
    ASSERT_TRUE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", true));
    EXPECT_TRUE(fs::is_symlink(dir / "game.toml"));
    // Read through the target's own name, so the new line is known to be in the shared file and
    // not in a copy at the link's path.
    EXPECT_EQ(read_text(dir / "shared.toml"), "[controller]\nmultitap_analog = true\n");
}

} // namespace
