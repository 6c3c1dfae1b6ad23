// The Mods view against the test provider, in ImGui frames: the list
// switch, the package list with its search and selection, removal, the
// version combo, option groups, install with its extension, the failed
// packages and the ROM patch row. Buttons are pressed as keyboard
// navigation presses them.
#include "builtin_picker.h"
#include "fake_mod_provider.h"
#include "mod_options.h"
#include "mods_page.h"
#include "pages_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher_test {
namespace {

// Matches may overlap, since the search resumes one character past each hit: "aa" is found twice
// in "aaa".
size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Packages, options, refusals and recorded calls live in fake_mod::g, which outlives a test, so
// both ends of a test reset it. provider_ is the fixture's own table, so a test can swap it or
// null a slot.
class ModsPage : public PagesTest {
protected:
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
    // Choose provider_ first. info_ takes its address before start(), and the view and selection
    // are set after start(), so they replace whatever start() leaves there. Because info_ holds a
    // pointer, a slot changed after open() is seen by the next frames, which
    // AnOptionChangeGoesToTheProvider relies on.
    void open(bool packages_view = true)
    {
        psx_game();
        info_.mod_provider = &provider_;
        start();
        m().mods_view_packages = packages_view ? 1 : 0;
        m().mod_package_selected = 0;
    }
    void page(int frames = 3)
    {
        panel_frames(1000, [this] { draw_mods(&m(), theme_); }, frames);
    }
    // Adds packages p0..p(n-1), each at version 1.0.
    void packages(int n, bool removable = false)
    {
        for (int i = 0; i < n; ++i) {
            const std::string id = "p" + std::to_string(i), name = "Package " + std::to_string(i);
            fake_mod::Package p = fake_mod::package(id.c_str(), name.c_str());
            p.record.removable = removable ? 1 : 0;
            fake_mod::g.packages.push_back(p);
        }
    }

    test_support::ScopedEnv env_;
    KestalLauncherCModProvider provider_{};
};

TEST_F(ModsPage, APackageOnlyProviderShowsPackagesWithTheirEnabledState)
{
    provider_ = fake_mod::package_table();
    packages(2);
    fake_mod::g.packages[0].record.has_enabled_feature = 1;
    // Starts on the features view, so page() itself has to turn the 0 into 1. p0 has an enabled
    // feature and p1 has none, so both tags must be drawn.
    open(false);
    page();
    EXPECT_EQ(m().mods_view_packages, 1) << "forced to the packages";
    EXPECT_FALSE(drew("Features"));
    EXPECT_TRUE(drew("[enabled]"));
    EXPECT_TRUE(drew("[disabled]"));
    EXPECT_TRUE(drew("Enabled"));
    press("##mod_detail", "Enabled");
    EXPECT_EQ(fake_mod::g.calls, (std::vector<std::string>{"enable:p0:0"}));
}

TEST_F(ModsPage, AFeatureProviderShowsTheSwitchAndNoEnabledState)
{
    packages(1);
    open(true);
    page();
    EXPECT_TRUE(drew("Features"));
    EXPECT_TRUE(drew("Installed packages"));
    EXPECT_FALSE(drew("[enabled]") || drew("[disabled]"));
    EXPECT_TRUE(drew("Package 0"));
    m().mods_view_packages = 0;
    page();
    EXPECT_FALSE(drew("Package 0")) << "the features list instead";
}

TEST_F(ModsPage, PackageNamesWithHashesAreShownWhole)
{
    packages(2);
    // ImGui hides a label from "##" on and takes the id only from "###" on. Used directly as a
    // label, this name would show as "Big".
    std::snprintf(fake_mod::g.packages[1].record.name, sizeof fake_mod::g.packages[1].record.name, "%s",
                  "Big##Pack###2");
    open();
    page();
    ASSERT_EQ(m().mod_package_selected, 0) << "the detail pane shows Package 0";
    EXPECT_TRUE(drew("Big##Pack###2")) << text();
    ImGuiWindow *list = window("##mod_list");
    ASSERT_NE(list, nullptr);
    // Rebuilds the id ImGui gives the entry: the window's id seeds the hash of the index, as
    // PushID(int) does, and the result seeds the hash of "##package". The index must be an int,
    // because its raw bytes are hashed.
    const int index = 1; // the entry's scope is its index
    activate_ = ImHashStr("##package", 0, ImHashData(&index, sizeof index, list->ID));
    frame();
    frame();
    EXPECT_EQ(m().mod_package_selected, 1);
}

TEST_F(ModsPage, ASearchInCapitalsMatchesLowerCaseAndKeepsAHiddenSelection)
{
    packages(2);
    std::snprintf(fake_mod::g.packages[0].record.author, 96, "%s", "lena");
    std::snprintf(fake_mod::g.packages[1].record.author, 96, "%s", "max");
    open();
    m().mod_package_selected = 1;
    std::snprintf(m().mod_search, sizeof m().mod_search, "%s", "LENA");
    page();
    // Name and version together identify a list entry. The bare "Package 1" would not do for the
    // negative check, as the detail pane still shows that package.
    EXPECT_TRUE(drew("Package 0\n1.0"));
    EXPECT_FALSE(drew("Package 1\n1.0"));
    EXPECT_EQ(m().mod_package_selected, 1);
    EXPECT_TRUE(drew("by:  max")) << "the detail pane still shows the selection";
    std::snprintf(m().mod_search, sizeof m().mod_search, "%s", "nobody");
    page();
    EXPECT_TRUE(drew("No matching packages."));
    EXPECT_EQ(m().mod_package_selected, 1);
}

TEST_F(ModsPage, TheSearchRule)
{
    KestalLauncherCModPackage p = fake_mod::package("psx.hd", "HD Pack", "1.0", "Lena").record;
    std::snprintf(p.description, sizeof p.description, "%s", "Sharper textures");
    // The cases fit one text made of the fields joined by single blanks and compared without
    // regard to case: "pack psx" runs from the end of the name into the id, "a s" from "Lena" into
    // "Sharper".
    for (const char *yes : {"", "hd pack", "PSX.HD", "lena", "SHARPER", "pack psx", "a s"})
        EXPECT_TRUE(mod_text_matches(yes, p)) << yes;
    // Blanks in the search count: " x " fails although "psx" and "textures" contain an x, and
    // "hdpack" lacks the blank of "HD Pack".
    for (const char *no : {"hdpack", "lenas", " x "})
        EXPECT_FALSE(mod_text_matches(no, p)) << no;
}

TEST_F(ModsPage, ASelectionThatIsGoneMovesToTheFirstListedPackage)
{
    packages(2);
    open();
    m().mod_package_selected = 7;
    page();
    EXPECT_EQ(m().mod_package_selected, 0);
}

TEST_F(ModsPage, RemovingMovesTheSelectionUpExceptAtTheTop)
{
    struct Case {
        int selected, after;
    };
    // Index 0 has nothing above it and stays; 3 becomes 2. Each round resets the fake, or ids
    // would repeat and the recorded calls would mix.
    for (const Case c : {Case{0, 0}, Case{3, 2}}) {
        fake_mod::reset();
        packages(4, true);
        open();
        m().mod_package_selected = c.selected;
        page();
        press("##mod_detail", "Remove");
        ASSERT_NE(window("Remove mod package?"), nullptr) << c.selected;
        EXPECT_TRUE(drew("Remove Package " + std::to_string(c.selected) + " 1.0 from this installation?"));
        press("Remove mod package?", "Remove");
        EXPECT_EQ(m().mod_package_selected, c.after);
        EXPECT_EQ(fake_mod::g.calls, (std::vector<std::string>{"remove:p" + std::to_string(c.selected) + ":1.0"}));
        frame();
        EXPECT_EQ(window("Remove mod package?"), nullptr);
    }
    // Goes on with the last round's packages. The selection had moved to 2, so it is put back to
    // 3; a refused removal must leave it there and show the provider's own error as the status.
    fake_mod::g.refuse = true;
    fake_mod::g.error = "The package is in use.";
    m().mod_package_selected = 3;
    page();
    press("##mod_detail", "Remove");
    press("Remove mod package?", "Remove");
    EXPECT_EQ(m().mod_package_selected, 3);
    EXPECT_STREQ(m().status_text, "The package is in use.");
}

TEST_F(ModsPage, CancelLeavesThePackage)
{
    packages(1, true);
    open();
    page();
    press("##mod_detail", "Remove");
    press("Remove mod package?", "Cancel");
    EXPECT_TRUE(fake_mod::g.calls.empty());
    frame();
    EXPECT_EQ(window("Remove mod package?"), nullptr);
}

TEST_F(ModsPage, OnlyTwoVersionsOrMoreOfferTheCombo)
{
    packages(1);
    fake_mod::g.packages[0].versions = {{"1.0", 1, 0}};
    open();
    page();
    // "1.0" is drawn in other places too, so the count with one version serves as the base. A
    // second version must add exactly one, the combo's preview, as a closed combo draws none of
    // its entries.
    const size_t single = occurrences(text(), "1.0");
    fake_mod::g.packages[0].versions.push_back({"0.9", 0, 1});
    page();
    EXPECT_EQ(occurrences(text(), "1.0"), single + 1) << "the combo previews the version";
}

TEST_F(ModsPage, GeneralHeadsOptionsWithoutAGroupAfterAnotherGroup)
{
    provider_ = fake_mod::package_table();
    packages(1);
    fake_mod::g.packages[0].options = {fake_mod::option("a", "Alpha", KESTAL_MOD_OPTION_BOOL, "false", ""),
                                       fake_mod::option("b", "Beta", KESTAL_MOD_OPTION_BOOL, "false", "")};
    fake_mod::g.packages[0].record.option_count = 2;
    open();
    page();
    EXPECT_FALSE(drew("General"));
    EXPECT_TRUE(drew("Alpha") && drew("Beta"));
    // Alpha now stands under "Video". Beta, still without a group, would seem to belong there too,
    // so a "General" heading has to come between them.
    fake_mod::g.packages[0].options[0] = fake_mod::option("a", "Alpha", KESTAL_MOD_OPTION_BOOL, "false", "Video");
    page();
    EXPECT_TRUE(drew("Video"));
    EXPECT_TRUE(drew("General"));
    EXPECT_LT(text().find("Video"), text().find("General"));
}

TEST_F(ModsPage, AnOptionChangeGoesToTheProvider)
{
    provider_ = fake_mod::package_table();
    packages(1);
    fake_mod::g.packages[0].options = {fake_mod::option("fast", "Fast", KESTAL_MOD_OPTION_BOOL, "false")};
    fake_mod::g.packages[0].record.option_count = 1;
    open();
    page();
    ImGuiWindow *detail = window("##mod_detail");
    ASSERT_NE(detail, nullptr);
    // The option's id string is the outer scope and "##bool" the control within it. A length of 0
    // makes ImHashStr read up to the terminator.
    activate_ = ImHashStr("##bool", 0, ImHashStr("fast", 0, detail->ID));
    frame();
    frame();
    EXPECT_EQ(fake_mod::g.calls, (std::vector<std::string>{"set_option:p0:fast:true"}));
    // The page reaches this slot through the pointer in info_, so no second open() is needed. With
    // no call made, there is no provider error to show, and the general message stands in.
    provider_.set_option = nullptr;
    activate_ = ImHashStr("##bool", 0, ImHashStr("fast", 0, detail->ID));
    frame();
    frame();
    EXPECT_STREQ(m().status_text, "The mod operation failed.") << "a missing slot fails";
}

TEST_F(ModsPage, OptionsAreSearchedByLabelDescriptionAndGroup)
{
    provider_ = fake_mod::package_table();
    packages(1);
    fake_mod::Option a = fake_mod::option("a", "Alpha", KESTAL_MOD_OPTION_BOOL, "false", "Video");
    fake_mod::Option b = fake_mod::option("b", "Beta", KESTAL_MOD_OPTION_BOOL, "false", "Sound");
    std::snprintf(b.record.description, sizeof b.record.description, "%s", "Louder music");
    fake_mod::g.packages[0].options = {a, b};
    fake_mod::g.packages[0].record.option_count = 2;
    open();
    for (const char *search : {"MUSIC", "sound"}) {
        std::snprintf(m().mod_search, sizeof m().mod_search, "%s", search);
        page();
        EXPECT_TRUE(drew("Beta")) << search;
        EXPECT_FALSE(drew("Alpha")) << search;
    }
}

TEST_F(ModsPage, InstallUsesTheProvidersExtensionOrTheDefault)
{
    struct Case {
        const char *extension, *label, *pattern;
    };
    // A null and an empty extension both fall back to ".psxmod"; a given one is used with its dot,
    // in label and pattern alike.
    const Case kCases[] = {
        {nullptr, "Install .psxmod", "*.psxmod"},
        {"", "Install .psxmod", "*.psxmod"},
        {".zip", "Install .zip", "*.zip"},
    };
    for (const Case &c : kCases) {
        fake_mod::reset();
        g_picker = BuiltinPickerState{};
        provider_.package_extension = c.extension;
        open();
        page();
        EXPECT_TRUE(drew(c.label)) << c.label;
        press("panel", c.label);
        ASSERT_TRUE(g_picker.open) << c.label;
        EXPECT_EQ(g_picker.filters, (std::vector<std::string>{c.pattern}));
        EXPECT_EQ(g_picker.filter_label, "Velmorant mod package (.psxmod)");
        // The chosen path reaches the provider as it is: even in the ".zip" round a ".psxmod" path
        // is passed on.
        builtin_picker_finish("/downloads/a.psxmod");
        EXPECT_EQ(fake_mod::g.calls, (std::vector<std::string>{"install:/downloads/a.psxmod"}));
        EXPECT_STREQ(m().status_text, "Package installed. Changes apply when you press PLAY.");
        page();
        EXPECT_TRUE(drew("Package installed. Changes apply when you press PLAY."));
    }
    fake_mod::g.refuse = true;
    fake_mod::g.error = "Not a mod package.";
    press("panel", "Install .zip");
    builtin_picker_finish("/downloads/b.psxmod");
    EXPECT_STREQ(m().status_text, "Not a mod package.");
    press("panel", "Install .zip");
    builtin_picker_finish(nullptr);
    EXPECT_STREQ(m().status_text, "Not a mod package.") << "a cancelled pick does nothing";
}

TEST_F(ModsPage, FailedPackagesAreListedWithTheProjectsCheckCommand)
{
    KestalLauncherCModDiagnostic d{};
    std::snprintf(d.message, sizeof d.message, "%s", "manifest.toml: missing id");
    std::snprintf(d.title, sizeof d.title, "%s", "mods/broken.psxmod");
    fake_mod::g.load_errors = {d};
    open();
    page();
    EXPECT_TRUE(drew("1 mod package could not be loaded"));
    EXPECT_TRUE(drew("velmorant --audit-mod-plugins <path>"));
    EXPECT_TRUE(drew("manifest.toml: missing id"));
    EXPECT_TRUE(drew("mods/broken.psxmod"));
    fake_mod::g.load_errors.push_back(d);
    page();
    EXPECT_TRUE(drew("2 mod packages could not be loaded"));
}

TEST_F(ModsPage, ProviderTextsAreDrawnAsTheyStandAndCutToTheirFields)
{
    packages(1);
    KestalLauncherCModPackage &p = fake_mod::g.packages[0].record;
    // Taken as a format, this name would make ImGui read arguments that were never given, so it
    // must be drawn as data.
    std::snprintf(p.name, sizeof p.name, "%s", "100%s %n%d");
    // Every byte is an L, so an unbounded string read would run past the field. The page must stop
    // one short of its size, as if the last byte were the terminator: 4 bytes would show "LLL".
    std::memset(p.license, 'L', sizeof p.license); // no terminator
    open();
    page();
    EXPECT_TRUE(drew("100%s %n%d")) << text();
    EXPECT_TRUE(drew("License: " + std::string(sizeof p.license - 1, 'L'))) << text();
}

TEST_F(ModsPage, TheRomPatchRowAndNothingWithoutProviderOrPatches)
{
    psx_game();
    start();
    page();
    EXPECT_EQ(text().find_first_not_of(" \n"), std::string::npos) << text();
    m().offers.rom_patch = 1;
    page();
    EXPECT_TRUE(drew("Enable ROM patch"));
    EXPECT_TRUE(drew("No patch selected"));
    EXPECT_FALSE(drew("Install"));
    press("##rom_patch", "Enable ROM patch");
    EXPECT_TRUE(drew("Select a patch file first."));
    press("##rom_patch", "Browse...");
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
    builtin_picker_finish("/patches/fix.ips");
    // Picking a file stores its path and leaves the patch enabled, so the switch needs no second
    // press.
    EXPECT_STREQ(m().settings.rom_patch_path, "/patches/fix.ips");
    EXPECT_EQ(m().settings.rom_patch_enabled, 1);
}

} // namespace
} // namespace launcher_test
