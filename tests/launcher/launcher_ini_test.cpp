// The binding file's key editor and the light gun's options in it.
#include "launcher_ini.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

namespace {

using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

TEST(LauncherIni, AKeyLineIsReplacedOrAddedToItsSection)
{
    struct Case {
        const char *what;
        const char *before;
        const char *after;
    };
    const Case cases[] = {
        {"no file", nullptr, "[zapper]\nmouse = true\n"},
        {"replaced ignoring case", "[Zapper]\nMOUSE=false\nother = 1\n", "[Zapper]\nmouse = true\nother = 1\n"},
        {"a commented-out line", "[zapper]\n# mouse = false\n", "[zapper]\nmouse = true\n"},
        {"after the section's last line", "[zapper]\na = 1\n\n[keys]\nmouse = 9\n",
         "[zapper]\na = 1\nmouse = true\n\n[keys]\nmouse = 9\n"},
        {"a new section after a blank line", "[keys]\nup = 1\n", "[keys]\nup = 1\n\n[zapper]\nmouse = true\n"},
        {"a key of another section stays", "[keys]\nmouse = 1\n", "[keys]\nmouse = 1\n\n[zapper]\nmouse = true\n"},
        {"line ends", "[zapper]\r\nmouse = false\r\n", "[zapper]\nmouse = true\n"},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        if (c.before)
            write_text(dir / "keybinds.ini", c.before);
        EXPECT_EQ(launcher_ini_kv_write((dir / "keybinds.ini").c_str(), "zapper", "mouse", "true"), 1) << c.what;
        EXPECT_EQ(read_text(dir / "keybinds.ini"), c.after) << c.what;
    }
}

TEST(LauncherIni, AFileThatCannotBeWrittenIsLeftAlone)
{
    ScratchDir dir;
    EXPECT_EQ(launcher_ini_kv_write((dir / "missing" / "keybinds.ini").c_str(), "zapper", "mouse", "true"), 0);
    EXPECT_EQ(launcher_ini_kv_write(nullptr, "zapper", "mouse", "true"), 0);
    EXPECT_EQ(launcher_ini_kv_write((dir / "k.ini").c_str(), "zapper", "", "true"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "k.ini"));
}

TEST(LauncherIni, TheLightGunsOptionsAreCachedAndWritten)
{
    ScratchDir dir;
    write_text(dir / "keybinds.ini", "[zapper]\ncrosshair = true\n");
    launcher_binds_register_file((dir / "keybinds.ini").c_str());
    launcher_binds_set_zapper(5, 0);
    launcher_binds_register_file(nullptr);
    EXPECT_EQ(launcher_binds_zapper_mouse(), 1);
    EXPECT_EQ(launcher_binds_zapper_crosshair(), 0);
    EXPECT_EQ(read_text(dir / "keybinds.ini"), "[zapper]\ncrosshair = false\nmouse = true\n");
}

} // namespace
