// The Mods view's features list and the files its features need, against
// the test provider in ImGui frames: groups and their scopes, the search,
// the selection, "Disable all" (all or nothing), the count-0 texts, the
// "Files" section and the prompt for missing required files through the
// built-in browser.
#include "builtin_picker.h"
#include "fake_mod_provider.h"
#include "mod_features.h"
#include "mod_links.h"
#include "mod_options.h"
#include "mod_resources.h"
#include "mods_page.h"
#include "pages_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher_test {
namespace {

using Calls = std::vector<std::string>;

// Each test fills the shared tables in fake_mod::g, draws the Mods view over them in ImGui frames,
// and then checks the drawn text, the calls the provider recorded and the model's status_text.
// open() has to come before page() or a click, because it starts the launcher model and puts it in
// a state that allows changes. Presses go by ImGui id, rebuilt from the scopes the view pushes, so
// a renamed scope in the view breaks the click. File requests land in g_picker, where a test gives
// the user's answer through builtin_picker_finish.
class ModFeatures : public PagesTest {
protected:
    // The fake provider's tables are global, so they are reset before a test as well as after it;
    // features or refusals left by an earlier test would otherwise show up here.
    void SetUp() override
    {
        PagesTest::SetUp();
        fake_mod::reset();
        mod_options_forget();
        // No desktop dialog: a file request opens the built-in browser.
        env_.set("PATH", (dir_ / "no-programs").c_str());
        provider_ = fake_mod::table();
    }
    void TearDown() override
    {
        mod_options_forget();
        fake_mod::reset();
        PagesTest::TearDown();
    }
    // The model's fields are written after start(), so they replace whatever start() left in them.
    void open()
    {
        psx_game();
        info_.mod_provider = &provider_;
        start();
        // A verified disc: the Mods view may change features.
        m().rom_selected = 1;
        std::snprintf(m().rom_path, sizeof m().rom_path, "%s", "/games/demo.cue");
        m().disc_verdict = 1;
        m().mods_view_packages = 0;
    }
    // Several frames are drawn because ImGui lays out windows partly from what it measured in the
    // frame before, so a single frame may not show the settled view.
    void page(int frames = 3)
    {
        panel_frames(1000, [this] { draw_mods(&m(), theme_); }, frames);
    }
    // The id of a feature's checkbox in the list: window, group scope,
    // package id, feature id.
    ImGuiID checkbox(const char *scope, const char *package_id, const char *feature_id)
    {
        // The list has to have been drawn by page() before its id can be used. If it is missing,
        // the expectation fails and the seed falls back to 0 instead of reading through a null
        // pointer.
        ImGuiWindow *list = window("##mod_feature_list");
        EXPECT_NE(list, nullptr);
        const ImGuiID s = ImHashStr(scope, 0, list ? list->ID : 0);
        // Read from the inside out: each hash is the seed of the next, as with nested PushID
        // calls. For feature e of the empty group the chain is the list window, "##general",
        // "pkg", "e", "##enabled".
        return ImHashStr("##enabled", 0, ImHashStr(feature_id, 0, ImHashStr(package_id, 0, s)));
    }
    // The item is named by id and not by position, so the layout does not matter. Two frames
    // follow, so that the press and what it changes have both been drawn before the test looks.
    void click(ImGuiID id)
    {
        activate_ = id;
        frame();
        frame();
    }
    // Every feature goes into the package "pkg". The order of the add calls fixes the index of a
    // feature, and mod_feature_selected counts by that index, not by the place in the sorted list.
    void add(const char *feature_id, const char *name, const char *group = "", int enabled = 0)
    {
        fake_mod::g.features.push_back(fake_mod::feature("pkg", feature_id, name, group, enabled));
    }

    test_support::ScopedEnv env_;
    // The launcher is given a pointer to this table, so it is a member that lasts as long as the
    // test's frames. A test sets fields such as hide_hidden_features on it before open().
    KestalLauncherCModProvider provider_{};
};

// The features are added as v, g, e and expected as e, g, v, since the empty name sorts before
// "General" and that before "Video". The empty group's scope is "##general" while a real group
// uses its own name, so the two headers keep separate ids.
TEST_F(ModFeatures, TheEmptyGroupComesFirstAsGeneralWithAScopeOfItsOwn)
{
    add("v", "Video one", "Video");
    add("g", "Real general", "General");
    add("e", "No group");
    open();
    page();
    const std::string t = text();
    ASSERT_NE(t.find("No group"), std::string::npos);
    EXPECT_LT(t.find("No group"), t.find("Real general"));
    EXPECT_LT(t.find("Real general"), t.find("Video one")) << "groups in byte order";
    click(checkbox("##general", "pkg", "e"));
    EXPECT_EQ(fake_mod::g.calls, (Calls{"feature_enable:pkg:e:1"}));
    click(checkbox("General", "pkg", "g"));
    // The recorded calls pile up until a test clears them, so the second check lists the first
    // click again.
    EXPECT_EQ(fake_mod::g.calls, (Calls{"feature_enable:pkg:e:1", "feature_enable:pkg:g:1"}))
        << "the real General is a header of its own";
}

// ImGui normally cuts a label at "##" and restarts the id at "###". Names from a manifest may
// contain both, so they have to be drawn as plain text with the id taken from elsewhere.
TEST_F(ModFeatures, NamesAndGroupsWithHashesAreShownWholeAndKeepTheirIds)
{
    add("a", "Alpha");
    add("c", "Cam##era", "Look##and###feel");
    open();
    page();
    ASSERT_EQ(m().mod_feature_selected, 0) << "the detail pane shows Alpha, not the entry under test";
    EXPECT_TRUE(drew("Cam##era")) << text();
    EXPECT_TRUE(drew("Look##and###feel")) << text();
    ImGuiWindow *list = window("##mod_feature_list");
    ASSERT_NE(list, nullptr);
    // The hash restarts at "###", so this equals the id of "###feel" under the list window. PushID
    // hashes the same way, which keeps the rebuilt id equal to the view's.
    const ImGuiID group = ImHashStr("Look##and###feel", 0, list->ID);
    // "##entry" selects the feature and "##enabled" switches it; the selection made here causes no
    // provider call, as the single call expected below shows.
    click(ImHashStr("##entry", 0, ImHashStr("c", 0, ImHashStr("pkg", 0, group))));
    EXPECT_EQ(m().mod_feature_selected, 1);
    click(checkbox("Look##and###feel", "pkg", "c"));
    EXPECT_EQ(fake_mod::g.calls, (Calls{"feature_enable:pkg:c:1"}));
}

TEST_F(ModFeatures, ASearchOpensClosedHeadersAndFindsTags)
{
    add("a", "Alpha", "Video");
    add("b", "Beta", "Sound");
    // The channel gives Beta its EXP tag and makes it match the word "experimental", which occurs
    // in neither its name nor its group.
    fake_mod::g.features[1].channel = 1;
    open();
    page();
    ImGuiWindow *list = window("##mod_feature_list");
    ASSERT_NE(list, nullptr);
    // The header's id restarts at "###group", so the text before it does not count; the pushed
    // scope "Video" is what tells this header from the one of "Sound".
    click(ImHashStr("Video###group", 0, ImHashStr("Video", 0, list->ID)));
    page();
    // The name followed by the package on a second line is the form of a list entry. The name
    // alone could also come from the detail pane, which shows the selected feature.
    EXPECT_FALSE(drew("Alpha\npkg")) << "the header was closed";
    // The capitals are on purpose: "ALPHA" has to find "Alpha", so the search ignores case.
    std::snprintf(m().mod_search, sizeof m().mod_search, "%s", "ALPHA");
    page();
    EXPECT_TRUE(drew("Alpha\npkg")) << "a search opens every header";
    EXPECT_FALSE(drew("Beta\npkg"));
    std::snprintf(m().mod_search, sizeof m().mod_search, "%s", "experimental");
    page();
    EXPECT_TRUE(drew("Beta\npkg"));
    EXPECT_TRUE(drew("EXP"));
    std::snprintf(m().mod_search, sizeof m().mod_search, "%s", "nothing like it");
    page();
    EXPECT_TRUE(drew("No matching features."));
}

// A refusal halfway has to undo what was already done. Here a goes off, b refuses, a is switched
// on again and c is not reached, which gives exactly three calls.
TEST_F(ModFeatures, DisableAllIsAllOrNothing)
{
    add("a", "A", "", 1);
    add("b", "B", "", 1);
    add("c", "C", "", 1);
    fake_mod::g.refuse_feature = "b";
    fake_mod::g.error = "B is needed by the save.";
    open();
    disable_all_mod_features(&m());
    EXPECT_EQ(fake_mod::g.calls,
              (Calls{"feature_enable:pkg:a:0", "feature_enable:pkg:b:0", "feature_enable:pkg:a:1"}));
    // The provider's own state is checked too, because the right calls alone would not show that a
    // is enabled again.
    for (const KestalLauncherCModFeature &f : fake_mod::g.features)
        EXPECT_EQ(f.enabled, 1) << f.feature_id;
    EXPECT_STREQ(m().status_text, "B is needed by the save.");
    fake_mod::g.refuse_feature.clear();
    fake_mod::g.calls.clear();
    page();
    // The second round goes through the button instead of the function, with the refusal lifted,
    // so all three features go off in order.
    press("panel", "Disable all");
    EXPECT_EQ(fake_mod::g.calls,
              (Calls{"feature_enable:pkg:a:0", "feature_enable:pkg:b:0", "feature_enable:pkg:c:0"}));
    EXPECT_STREQ(m().status_text, "All mod features disabled. Changes apply on PLAY.");
}

// The hidden mark on the feature and hide_hidden_features on the provider are both set here.
// Secret is enabled, yet "Disable all" leaves it as it is, since the user could not see what was
// changed.
TEST_F(ModFeatures, ConcealedFeaturesAreNeitherListedNorTouched)
{
    add("shown", "Shown", "", 1);
    add("secret", "Secret", "", 1);
    fake_mod::g.features[1].hidden = 1;
    provider_.hide_hidden_features = 1;
    open();
    page();
    EXPECT_TRUE(drew("Shown\npkg"));
    EXPECT_FALSE(drew("Secret\npkg"));
    disable_all_mod_features(&m());
    EXPECT_EQ(fake_mod::g.calls, (Calls{"feature_enable:pkg:shown:0"}));
}

// The indices are Zulu 0, Yankee 1, Secret 2 and Xray 3. When Xray goes, index 3 is past the end
// and the selection moves to 1, the first entry as sorted by group, not to index 0 of the
// provider's array.
TEST_F(ModFeatures, TheSelectionFollowsARemovedFeatureToTheFirstOfTheList)
{
    add("z", "Zulu", "B");
    add("y", "Yankee", "A");
    add("s", "Secret", "A");
    add("x", "Xray", "B");
    fake_mod::g.features[2].hidden = 1;
    provider_.hide_hidden_features = 1;
    open();
    m().mod_feature_selected = 3;
    page();
    EXPECT_EQ(m().mod_feature_selected, 3);
    EXPECT_TRUE(drew("Xray"));
    fake_mod::g.features.pop_back(); // its package was removed
    page();
    EXPECT_EQ(m().mod_feature_selected, 1) << "Yankee heads the sorted list";
    // Index 2 still exists in the provider but is concealed, so it cannot stay selected. The
    // search leaves only Zulu, and its index is 0.
    m().mod_feature_selected = 2;
    std::snprintf(m().mod_search, sizeof m().mod_search, "%s", "zulu");
    page();
    EXPECT_EQ(m().mod_feature_selected, 0) << "the first of the filtered list";
}

// With nothing to select, a leftover index of 4 has to fall back to 0. "Disable all" reports
// success without any provider call, both for an empty list and for a feature that is already off.
TEST_F(ModFeatures, NoFeaturesAndDisableAllWithNoneEnabled)
{
    open();
    m().mod_feature_selected = 4;
    page();
    EXPECT_EQ(m().mod_feature_selected, 0);
    EXPECT_TRUE(drew("No mod features installed."));
    EXPECT_TRUE(drew("Install or select a feature to configure it."));
    press("panel", "Disable all");
    EXPECT_TRUE(fake_mod::g.calls.empty());
    EXPECT_STREQ(m().status_text, "All mod features disabled. Changes apply on PLAY.");
    add("a", "A");
    disable_all_mod_features(&m());
    EXPECT_TRUE(fake_mod::g.calls.empty());
    EXPECT_STREQ(m().status_text, "All mod features disabled. Changes apply on PLAY.");
}

// The provider's error text is preferred; when it is empty, a general sentence takes its place, so
// a refusal does not pass in silence.
TEST_F(ModFeatures, ARefusedChangeShowsTheProvidersReason)
{
    add("a", "A");
    open();
    fake_mod::g.refuse = true;
    fake_mod::g.error = "Needs a newer runtime.";
    change_mod_feature(&m(), fake_mod::g.features[0], true);
    EXPECT_STREQ(m().status_text, "Needs a newer runtime.");
    fake_mod::g.error.clear();
    change_mod_feature(&m(), fake_mod::g.features[0], true);
    EXPECT_STREQ(m().status_text, "The mod operation failed.");
}

TEST_F(ModFeatures, TheDetailPaneShowsTagsValidationAndTheSource)
{
    add("a", "Alpha", "Video", 1);
    KestalLauncherCModFeature &f = fake_mod::g.features[0];
    f.channel = 2;
    f.has_diagnostic = 1;
    // The percent signs would be taken as conversions if this text were passed to ImGui as a
    // format string, and there would be no arguments for them.
    std::snprintf(f.diagnostic_text, sizeof f.diagnostic_text, "%s", "Clashes with %s and %d");
    std::snprintf(f.package_version, sizeof f.package_version, "%s", "2.1");
    fake_mod::Diagnostic d;
    // The package and feature ids have to match the selected feature, as they tie the diagnostic
    // to it; other_package and other_feature only fill the "Also involved" line.
    d.package_id = "pkg";
    d.feature_id = "a";
    d.record.severity = 2;
    std::snprintf(d.record.message, sizeof d.record.message, "%s", "Texture folder missing");
    std::snprintf(d.record.title, sizeof d.record.title, "%s", "textures");
    std::snprintf(d.record.other_package, sizeof d.record.other_package, "%s", "other");
    std::snprintf(d.record.other_feature, sizeof d.record.other_feature, "%s", "lights");
    fake_mod::g.diagnostics.push_back(d);
    open();
    page();
    EXPECT_TRUE(drew("DEVELOPER"));
    EXPECT_TRUE(drew("DEV"));
    EXPECT_TRUE(drew("From pkg 2.1"));
    EXPECT_TRUE(drew("Clashes with %s and %d")) << "manifest texts are drawn as they stand";
    EXPECT_TRUE(drew("Validation"));
    EXPECT_TRUE(drew("Resource: textures"));
    EXPECT_TRUE(drew("Also involved: other / lights"));
}

// ---- Files ----

class ModResources : public ModFeatures {
protected:
    // Resources belong to feature a of "pkg", so a test has to add that feature as well.
    void add_resource(const char *id, const char *label, int required, const char *kind = "file")
    {
        fake_mod::g.resources.push_back(fake_mod::resource("pkg", "a", id, label, required, kind));
    }
    // The reference points into a vector, so a later add_resource may leave it dangling; the tests
    // add all resources first and change their fields afterwards.
    KestalLauncherCModResource &resource(size_t i) { return fake_mod::g.resources[i].record; }
};

// The optional pack between the two required files is passed over. A path given to
// builtin_picker_finish stands for a chosen file and nullptr for a cancel, and the next request
// opens before the call returns. The canceled disc makes no set_path call, and the feature stays
// enabled.
TEST_F(ModResources, TwoMissingFilesArePromptedInTurnAndACancelStopsWithANote)
{
    add("a", "Alpha");
    add_resource("bios", "Console BIOS", 1);
    add_resource("pack", "Sound pack", 0);
    add_resource("disc", "Second disc", 1);
    open();
    page();
    click(checkbox("##general", "pkg", "a"));
    ASSERT_TRUE(g_picker.open) << "enabling asks for the first missing file";
    EXPECT_STREQ(g_picker.title, "Console BIOS");
    builtin_picker_finish("/bios/scph.bin");
    EXPECT_STREQ(m().status_text, "Console BIOS verified. Changes apply on PLAY.");
    ASSERT_TRUE(g_picker.open) << "then for the next required one";
    EXPECT_STREQ(g_picker.title, "Second disc");
    builtin_picker_finish(nullptr);
    EXPECT_STREQ(m().status_text, "Second disc not selected. Select it under Files before PLAY.");
    EXPECT_FALSE(g_picker.open);
    EXPECT_EQ(fake_mod::g.calls, (Calls{"feature_enable:pkg:a:1", "set_path:pkg:a:bios:/bios/scph.bin"}));
}

// A refused file ends the prompts at once: the second required file is still missing, but the
// picker stays closed so that the reason remains on the status line.
TEST_F(ModResources, ARejectedFileStopsTheWalk)
{
    add("a", "Alpha");
    add_resource("one", "One", 1);
    add_resource("two", "Two", 1);
    fake_mod::g.refuse_path = "/bad.bin";
    fake_mod::g.error = "Not the right file.";
    open();
    change_mod_feature(&m(), fake_mod::g.features[0], true);
    ASSERT_TRUE(g_picker.open);
    builtin_picker_finish("/bad.bin");
    EXPECT_STREQ(m().status_text, "Not the right file.");
    EXPECT_FALSE(g_picker.open);
}

TEST_F(ModResources, PatternsSplitAtCommasAndFolderKindsAreExact)
{
    add("a", "Alpha");
    add_resource("img", "Image", 1);
    std::snprintf(resource(0).file_patterns, sizeof resource(0).file_patterns, "%s", "*.bin,, *.img,");
    std::snprintf(resource(0).file_description, sizeof resource(0).file_description, "%s", "Disc images");
    open();
    pick_mod_feature_resource(&m(), "pkg", "a", resource(0));
    ASSERT_TRUE(g_picker.open);
    // Empty pieces are dropped, both between two commas and after the last one, but a piece is not
    // trimmed, so the second pattern keeps its leading space.
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.bin", " *.img"}));
    EXPECT_EQ(g_picker.filter_label, "Disc images");
    EXPECT_NE(g_picker.kind, PICK_FOLDER);
    struct Case {
        const char *kind;
        bool folder;
    };
    // The comparison is case-sensitive, so "Folder" is treated as a file.
    for (const Case &c : {Case{"folder", true}, Case{"directory", true}, Case{"Folder", false}, Case{"file", false}}) {
        std::snprintf(resource(0).kind, sizeof resource(0).kind, "%s", c.kind);
        EXPECT_EQ(mod_resource_is_directory(resource(0)), c.folder) << c.kind;
        // The picker is cleared for each case, so that the kind of the previous request cannot
        // make the check pass.
        g_picker = BuiltinPickerState{};
        pick_mod_feature_resource(&m(), "pkg", "a", resource(0));
        EXPECT_EQ(g_picker.kind == PICK_FOLDER, c.folder) << c.kind;
    }
}

TEST_F(ModResources, TheFilesSectionButtons)
{
    add("a", "Alpha");
    add_resource("req", "Required file", 1);
    add_resource("opt", "Optional file", 0);
    add_resource("tex", "Texture folder", 0, "folder");
    // The three resources cover the different rows: required with a path, optional with a path,
    // and an optional folder without one, which shows its status text as well.
    std::snprintf(resource(0).path, sizeof resource(0).path, "%s", "/data/req.bin");
    std::snprintf(resource(1).path, sizeof resource(1).path, "%s", "/data/opt.bin");
    std::snprintf(resource(2).status, sizeof resource(2).status, "%s", "Not installed yet");
    open();
    page();
    EXPECT_TRUE(drew("Files"));
    EXPECT_TRUE(drew("Required file"));
    EXPECT_TRUE(drew("Optional file (optional)"));
    EXPECT_TRUE(drew("req.bin"));
    EXPECT_TRUE(drew("Not selected"));
    EXPECT_TRUE(drew("Not installed yet"));
    EXPECT_TRUE(drew("Change file"));
    EXPECT_TRUE(drew("Select folder"));
    ImGuiWindow *detail = window("##mod_feature_detail");
    ASSERT_NE(detail, nullptr);
    // Only the optional file with a selection offers to clear it.
    size_t clears = 0;
    for (size_t at = text().find("Clear selection"); at != std::string::npos; at = text().find("Clear selection", at + 1))
        ++clears;
    EXPECT_EQ(clears, 1u);
    click(ImHashStr("Clear selection", 0, ImHashStr("opt", 0, detail->ID)));
    // Clearing is a set_path call with an empty path, hence nothing after the last colon.
    EXPECT_EQ(fake_mod::g.calls, (Calls{"set_path:pkg:a:opt:"}));
    EXPECT_STREQ(m().status_text, "Optional file selection cleared. Changes apply on PLAY.");
}

TEST_F(ModResources, OpenFolderOnAFolderThatIsGone)
{
    add("a", "Alpha");
    add_resource("tex", "Texture folder", 0, "folder");
    std::snprintf(resource(0).path, sizeof resource(0).path, "%s", (dir_ / "removed").c_str());
    open();
    page();
    ImGuiWindow *detail = window("##mod_feature_detail");
    ASSERT_NE(detail, nullptr);
    click(ImHashStr("Open folder", 0, ImHashStr("tex", 0, detail->ID)));
    EXPECT_STREQ(m().status_text, "Could not open folder: The selected folder does not exist.");
    std::filesystem::create_directories(dir_ / "removed");
    static std::string s_opened;
    // The opener is a plain function pointer, so the lambda can capture nothing and the URL goes
    // to a static string. Returning 0 counts as success, which leads to the "opened" message.
    const ModUrlOpener previous = mod_links_set_url_opener([](const char *url) {
        s_opened = url;
        return 0;
    });
    click(ImHashStr("Open folder", 0, ImHashStr("tex", 0, detail->ID)));
    // The opener is shared by the whole program, so the previous one is put back before other
    // tests run.
    mod_links_set_url_opener(previous);
    EXPECT_STREQ(m().status_text, "Texture folder opened.");
    EXPECT_EQ(s_opened.rfind("file:", 0), 0u) << s_opened;
}

TEST_F(ModFeatures, ShowInQuickModsWhenTheProfileShowsThem)
{
    add("a", "Alpha");
    open();
    m().quick_controls = 0;
    page();
    EXPECT_FALSE(drew("Show in Quick Mods"));
    m().quick_controls = 1;
    page();
    ASSERT_TRUE(drew("Show in Quick Mods"));
    press("##mod_feature_detail", "Show in Quick Mods");
    EXPECT_EQ(fake_mod::g.calls, (Calls{"feature_set_quick:pkg:a:1"}));
    // A refused change of the Quick Mods mark takes the same way to the status line as a refused
    // enable.
    fake_mod::g.refuse = true;
    fake_mod::g.error = "Quick Mods are full.";
    press("##mod_feature_detail", "Show in Quick Mods");
    EXPECT_STREQ(m().status_text, "Quick Mods are full.");
}

} // namespace
} // namespace launcher_test
