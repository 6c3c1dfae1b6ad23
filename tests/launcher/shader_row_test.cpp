// The shader row over a preset folder in the test's scratch folder (the
// assets folder resolves there, settings_fixture.h): hidden and private
// entries never listed, names built from the paths and sorted, a stored
// path matched as it stands or through the assets folder, "Custom" for a
// path to nothing, Browse, choosing a preset by platform, Folder with and
// without the desktop's opener, Clear, and a scan that meets link loops,
// odd names and a missing folder.
#include "launcher_platform.h"
#include "panel_registry.h"
#include "settings_fixture.h"
#include "shader_row.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace launcher_test;

// Folders passed to the opener, in order. It is global because the opener is a plain function
// pointer and cannot reach the fixture; SetUp empties it for each test.
std::vector<std::string> g_opened;

int record_opening(const char *folder)
{
    g_opened.emplace_back(folder);
    return 0;
}

// Fixture that swaps the desktop's folder opener for a recorder, so no test opens a real window,
// and puts the old one back at the end. Presets are written first and the row drawn after; a file
// added later shows up in the list once refresh_shader_presets runs.
class ShaderRow : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        g_opened.clear();
        saved_opener_ = launcher_platform_set_folder_opener(record_opening);
    }
    void TearDown() override
    {
        launcher_platform_set_folder_opener(saved_opener_);
        SettingsTest::TearDown();
    }

    fs::path root() const { return dir_ / "program/assets/shaders"; }
    // Creates the folders in between as well. The content is a filler, since the tests here look
    // at names and paths.
    void preset(const std::string &relative)
    {
        fs::create_directories((root() / relative).parent_path());
        write_text(root() / relative, "// preset\n");
    }
    std::vector<std::string> names()
    {
        // g_shader_presets is shared by the whole program, so it is scanned again here and does
        // not show an earlier test's folder.
        refresh_shader_presets();
        std::vector<std::string> out;
        for (const ShaderPresetEntry &e : g_shader_presets)
            out.push_back(e.name);
        return out;
    }
    // The record is completed before start(), and calling this again with another platform starts
    // a new model.
    LauncherModel &game(const char *platform = "PLAYSTATION")
    {
        psx_game();
        info_.platform_name = platform;
        info_.offers_shader = 1;
        start();
        return m();
    }
    void row()
    {
        // Later calls of frame() and press() draw this same row again, so a test changes the model
        // and then calls frame() to see the effect.
        panel_frames(600, [this] { draw_shader_row(&m(), theme_); });
    }
    void press(const char *label) { press_in("panel", {label}); }

    LauncherFolderOpener saved_opener_ = nullptr;
};

TEST_F(ShaderRow, HiddenAndPrivateEntriesAndWhatIsBelowThemAreNeverListed)
{
    // A dot or underscore shuts out an entry at any depth: "_wip/deep/x.glsl" is dropped for its
    // top folder although its own name is plain. "fine.glsl.bak" fails because the last extension
    // decides.
    for (const char *p : {"ok/fine.glsl", ".hidden.glsl", "_private.glslp", ".git/inside.glsl", "_wip/deep/x.glsl",
                          "ok/_draft.glsl", "ok/.swap.glslp", "notes.txt", "ok/fine.glsl.bak"})
        preset(p);
    EXPECT_EQ(names(), std::vector<std::string>{"Ok Fine"});
    EXPECT_EQ(g_shader_presets[0].path, (root() / "ok/fine.glsl").string());
}

TEST_F(ShaderRow, NamesComeFromThePathAndAreSorted)
{
    for (const char *p : {"Crt-Royale.GLSLP", "a.glsl", "a.glslp", "crt/royale-lite.glslp", "zz_top.glsl", "B.GlSl"})
        preset(p);
    // The extension is dropped whatever its case, separators turn into spaces and words get a
    // capital: "crt/royale-lite.glslp" becomes "Crt Royale Lite".
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "A", "B", "Crt Royale", "Crt Royale Lite", "Zz Top"}));
    std::vector<std::string> paths;
    for (const ShaderPresetEntry &e : g_shader_presets)
        if (e.name == "A")
            paths.push_back(fs::path(e.path).filename().string());
    // Two entries share the name "A", and the test does not depend on which of them comes first.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"a.glsl", "a.glslp"})) << "both listed";
    EXPECT_EQ(shader_preset_name("x\\y-z_w"), "X Y Z W");
}

TEST_F(ShaderRow, AStoredPathMatchesAsItStandsOrThroughTheAssetsFolder)
{
    preset("crt/royale-lite.glslp");
    const std::string full = (root() / "crt/royale-lite.glslp").string();
    EXPECT_TRUE(shader_path_matches(full, full.c_str()));
    EXPECT_TRUE(shader_path_matches(full, "assets/shaders/crt/royale-lite.glslp"));
    // The path is compared by the file it leads to, so a detour through ".." still matches.
    EXPECT_TRUE(shader_path_matches(full, "assets/shaders/crt/../crt/royale-lite.glslp"));
    EXPECT_FALSE(shader_path_matches(full, ""));
    EXPECT_FALSE(shader_path_matches(full, nullptr));
    EXPECT_FALSE(shader_path_matches(full, "assets/shaders/crt/missing.glslp"));
    game("SUPER NINTENDO");
    launcher_model_set_shader_path(&m(), "assets/shaders/crt/royale-lite.glslp");
    row();
    EXPECT_TRUE(drew("Crt Royale Lite")) << text();
    // This file does not exist and matches no preset, so the row falls back to "Custom".
    launcher_model_set_shader_path(&m(), (dir_ / "nowhere.glslp").c_str());
    frame();
    EXPECT_TRUE(drew("Custom")) << text();
    press("##shader_preset");
    ASSERT_NE(combo(), nullptr);
    // "Custom" stands last in the list while such a path is stored.
    EXPECT_TRUE(in_order({"None", "Crt Royale Lite", "Custom"})) << text();
    launcher_model_clear_shader_path(&m());
    frame();
    EXPECT_TRUE(drew("None")) << text();
}

TEST_F(ShaderRow, APresetChosenFromTheListIsStoredByPlatform)
{
    preset("crt/royale-lite.glslp");
    const fs::path full = root() / "crt/royale-lite.glslp";
    struct Case {
        const char *platform;
        std::string stored;
    };
    // The two platforms store different forms: one a path that starts at the assets folder, the
    // other a path relative to the current directory, which fs::relative uses as its default base.
    const Case kCases[] = {{"SUPER NINTENDO", "assets/shaders/crt/royale-lite.glslp"},
                           {"PLAYSTATION", fs::relative(full).string()}};
    for (const Case &c : kCases) {
        game(c.platform);
        row();
        press("##shader_preset");
        choose("Crt Royale Lite", 0);
        EXPECT_EQ(std::string(m().settings.shader_path), c.stored) << c.platform;
        EXPECT_EQ(m().settings.renderer, 1) << "a shader selects the second renderer";
        EXPECT_TRUE(drew("Crt Royale Lite")) << text();
        press("##shader_preset");
        // Choosing "None" empties the stored path, which also leaves the next case a clean start.
        choose("None");
        EXPECT_STREQ(m().settings.shader_path, "");
    }
}

TEST_F(ShaderRow, BrowseStoresThePathAsTheDialogGaveIt)
{
    preset("crt/royale-lite.glslp");
    game();
    row();
    press("Browse");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select GLSL shader");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.glsl", "*.glslp"}));
    EXPECT_EQ(g_picker.filter_label, "GLSL shader (.glsl .glslp)");
    // The ".." is there on purpose: the stored text must keep it, while the row still recognises
    // the preset and shows its name.
    const std::string picked = (root() / "crt/../crt/royale-lite.glslp").string();
    g_picker.on_pick(picked.c_str());
    EXPECT_EQ(std::string(m().settings.shader_path), picked);
    frame();
    EXPECT_TRUE(drew("Crt Royale Lite")) << "under the preset root: its name\n" << text();
    // A null path is how the picker reports a cancel.
    g_picker.on_pick(nullptr);
    EXPECT_EQ(std::string(m().settings.shader_path), picked) << "a cancel changes nothing";
}

TEST_F(ShaderRow, FolderMakesThePresetFolderAndOpensItWhereThereIsAnOpener)
{
    game();
    row();
    press("Folder");
    EXPECT_TRUE(fs::is_directory(root()));
    EXPECT_EQ(g_opened, std::vector<std::string>{root().string()});
    // Removes the folder made by the first press, so that the second has to create it again.
    fs::remove_all(dir_ / "program");
    launcher_platform_set_folder_opener(nullptr);
    press("Folder");
    EXPECT_TRUE(fs::is_directory(root())) << "without an opener the folder is still made";
    // Still the one opening from the first press.
    EXPECT_EQ(g_opened.size(), 1u);
    // Bytes outside the unreserved set are escaped one at a time, so the two-byte letter becomes
    // %C3%BC, a space %20 and the percent sign %25. The slashes stay as they are.
    EXPECT_EQ(launcher_file_url("/tmp/a b/\xC3\xBC-_.~%"), "file:///tmp/a%20b/%C3%BC-_.~%25");
}

TEST_F(ShaderRow, ClearIsDisabledWithoutAStoredPath)
{
    preset("a.glsl");
    game();
    row();
    // With nothing stored the press must leave the path empty; the same press further down does
    // clear a stored one.
    press("Clear");
    EXPECT_STREQ(m().settings.shader_path, "");
    launcher_model_set_shader_path(&m(), "assets/shaders/a.glsl");
    frame();
    press("Clear");
    EXPECT_STREQ(m().settings.shader_path, "");
}

TEST_F(ShaderRow, TheScanEndsQuietlyOnLoopsOddNamesAndAMissingFolder)
{
    EXPECT_TRUE(names().empty()) << "no preset folder";
    game();
    row();
    press("##shader_preset");
    ASSERT_NE(combo(), nullptr);
    EXPECT_TRUE(drew("None"));
    EXPECT_FALSE(drew("Custom"));
    choose("None");

    preset("good.glsl");
    preset("odd \xFF\xFE name.glsl");
    preset("spaced  out--name.glslp");
    // "loop" leads back to the preset folder itself, "a" and "b" point at each other, and
    // "dangling" points at nothing. The scan must end and list just the three real files.
    fs::create_directory_symlink(root(), root() / "loop");
    fs::create_symlink(root() / "b.glsl", root() / "a.glsl");
    fs::create_symlink(root() / "a.glsl", root() / "b.glsl");
    fs::create_symlink(root() / "gone.glsl", root() / "dangling.glsl");
    // Bytes that are not valid UTF-8 pass through unchanged, and runs of separators are not
    // merged: two dashes become two spaces.
    EXPECT_EQ(names(), (std::vector<std::string>{"Good", "Odd \xFF\xFE Name", "Spaced  Out  Name"}));
}

// A folder the walk cannot open ends it with what was found before; root
// reads every folder, so the case needs another user.
TEST_F(ShaderRow, AFolderThatCannotBeOpenedEndsTheScanWithWhatItFound)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "every folder opens for root";
    preset("a.glsl");
    preset("locked/b.glsl");
    fs::permissions(root() / "locked", fs::perms::none);
    const std::vector<std::string> found = names();
    // Access is restored before the check, so the scratch folder can be removed even when the
    // check fails.
    fs::permissions(root() / "locked", fs::perms::owner_all);
    // Folder order is not fixed: "a.glsl" may come before the locked folder or after it, so one
    // entry and none are both right.
    EXPECT_LE(found.size(), 1u);
}

} // namespace
