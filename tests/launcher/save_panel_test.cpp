// The save panel and the save row, drawn in an ImGui context of the test's
// own (pages_fixture.h), with the built-in browser standing in for the
// desktop's dialog (no dialog program on PATH): the cards a profile shows,
// the block count, the Enabled switch, Browse, New writing a card the
// console's card reader takes as formatted (and a card that cannot be made
// leaving the slot as it was), the Quick Mods card and the battery save
// row with its cut name.
#include "devices/sio/memcard.h"
#include "pages_fixture.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "scoped_env.h"

#include <unistd.h>

#include <vector>

namespace {

using namespace launcher_test;

// The block mask every card reports.
uint16_t g_card_mask = 0;

// Ignores the path and spreads the low 15 bits of g_card_mask over the block flags, so 0x0007
// marks blocks 0, 1 and 2 as used. The path need not exist.
int inspect(const char *, KestalLauncherCMemcard *out)
{
    for (int b = 0; b < 15; ++b)
        out->used[b] = (g_card_mask >> b) & 1;
    out->formatted = 1;
    return 1;
}

// PATH names an empty place for as long as the fixture lives, so Browse and New open the built-in
// browser, which tests answer through g_picker and builtin_picker_finish(). The card mask is a
// global that outlives a test, hence its reset in the constructor.
class SavePanel : public PagesTest {
protected:
    SavePanel() : no_dialog_("PATH", (dir_ / "empty-path").c_str()) { g_card_mask = 0; }

    // The model keeps the pointer it is given, so a caller's profile must outlive the frames drawn
    // with it. Null leaves the profile that psx() chose.
    LauncherModel &cards_game(const SystemProfile *profile = nullptr)
    {
        psx();
        if (profile)
            m().profile = profile;
        return m();
    }
    // The default width has room for two cards side by side, which need 300 + 8 + 300 = 608.
    void save_frames(float width = 616)
    {
        panel_frames(width, [this] { panel_save_draw(&m(), shell_); });
    }
    std::string card_path(int card) { return m().settings.memcard_path[card]; }

    test_support::ScopedEnv no_dialog_;
};

TEST_F(SavePanel, TheProfilesSlotCountGivesOneOrTwoCards)
{
    struct Case {
        int slots, cards;
    };
    // Zero slots fall back to two cards and three are cut to two. The two-card case runs before
    // the one-card case, so the check for mcp1 also shows that a card drawn earlier does not
    // linger.
    for (const Case c : {Case{0, 2}, Case{1, 1}, Case{2, 2}, Case{3, 2}}) {
        // A copy, so that changing the slot count leaves the shared profile alone.
        SystemProfile profile = kSystemProfilePsx;
        profile.card_slots = c.slots;
        EXPECT_EQ(save_card_count(&profile), c.cards) << c.slots;
        cards_game(&profile);
        save_frames();
        EXPECT_NE(window("mcp0"), nullptr);
        EXPECT_EQ(window("mcp1") != nullptr, c.cards == 2) << c.slots;
        EXPECT_EQ(window("mcp2"), nullptr);
    }
    EXPECT_EQ(save_card_count(nullptr), 2);
}

TEST_F(SavePanel, CellsStandSideBySideAsTheWidthAllows)
{
    struct Case {
        int cells;
        float width;
        int columns;
        float cell;
    };
    // Cells are 300 wide with gaps of 8, so three need 3 * 300 + 2 * 8 = 916 and a width of 915
    // drops to two columns. Two need 608, so 607 gives one. A panel narrower than a cell shrinks
    // the cell to fit, while spare width never stretches it.
    const Case kCases[] = {
        {3, 916, 3, 300}, {3, 915, 2, 300}, {2, 616, 2, 300}, {2, 607, 1, 300}, {2, 250, 1, 250}, {1, 1000, 1, 300},
    };
    for (const Case &c : kCases) {
        const SaveCellLayout l = save_cell_layout(c.cells, c.width, 8);
        EXPECT_EQ(l.columns, c.columns) << c.width;
        EXPECT_FLOAT_EQ(l.width, c.cell) << c.width;
    }
    cards_game();
    // Adds the Quick Mods cell, mcc2, after the two card cells.
    m().quick_controls = 1;
    save_frames(916);
    ImGuiWindow *first = window("mcc0"), *mods = window("mcc2");
    ASSERT_TRUE(first && mods);
    EXPECT_FLOAT_EQ(mods->Pos.y, first->Pos.y) << "Quick Mods beside the cards";
    EXPECT_FLOAT_EQ(mods->Size.y, 250.0f);
    save_frames(300);
    // Looked up again because the layout has been redrawn at the new width.
    first = window("mcc0");
    mods = window("mcc2");
    ASSERT_TRUE(first && mods);
    EXPECT_GT(mods->Pos.y, window("mcc1")->Pos.y) << "one column: stacked";
}

TEST_F(SavePanel, TheBlockCountIgnoresBit15)
{
    struct Case {
        uint16_t mask;
        int used;
    };
    // 0x4005 has bits 0, 2 and 14 set and counts 3. 0x8000 has only bit 15 and counts 0, as a card
    // has 15 blocks, numbered 0 to 14.
    for (const Case c : {Case{0, 0}, Case{0x7FFF, 15}, Case{0x8000, 0}, Case{0xFFFF, 15}, Case{0x4005, 3}})
        EXPECT_EQ(save_blocks_used(c.mask), c.used) << c.mask;
    cards_game();
    // Written straight into the model with all 16 bits set; the panel must still not show more
    // than 15.
    m().card_mask[0] = 0xFFFF;
    m().card_inspected[0] = 1;
    save_frames();
    EXPECT_TRUE(drew("15 / 15")) << text();
}

TEST_F(SavePanel, AMissingCardShowsItsNameAndTheModelsCount)
{
    info_.memcard_inspect = inspect;
    // Three bits, matching the "3 / 15" expected below. The count has to come from the inspect
    // callback, as the folder in the path is never made.
    g_card_mask = 0x0007;
    cards_game();
    launcher_model_set_memcard_path(&m(), 0, (dir_ / "nowhere" / "mine.mcd").c_str());
    // An empty path leaves no file name to show, so the card falls back to its numbered title,
    // slot index 1 being card 2.
    m().settings.memcard_path[1][0] = '\0';
    save_frames();
    EXPECT_TRUE(drew("mine.mcd")) << text();
    EXPECT_TRUE(drew("3 / 15")) << text();
    EXPECT_TRUE(drew("Memory Card 2")) << "a card without a path";
}

TEST_F(SavePanel, TheEnabledSwitchTurnsTheCardOffAndOn)
{
    cards_game();
    save_frames();
    // The flag is read by its sign: above zero is on, zero or below is off. The checks hold to
    // that and do not fix one exact value for off.
    ASSERT_GT(m().settings.memcard_enabled[0], 0);
    press("mcp0", "Enabled");
    EXPECT_LE(m().settings.memcard_enabled[0], 0);
    EXPECT_GT(m().settings.memcard_enabled[1], 0) << "the other card stays";
    press("mcp0", "Enabled");
    EXPECT_GT(m().settings.memcard_enabled[0], 0);
}

TEST_F(SavePanel, BrowseTakesAnImageForTheCard)
{
    cards_game();
    save_frames();
    press("mcp1", "Browse");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select memory card image");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"}));
    // The test never creates this file: Browse stores the chosen path as it is, unlike New, which
    // has to produce a card first.
    const std::string mine = (dir_ / "mine.mcr").string();
    builtin_picker_finish(mine.c_str());
    EXPECT_EQ(card_path(1), mine);
}

TEST_F(SavePanel, NewWritesAFormattedCardOrLeavesTheSlotAsItWas)
{
    // Asks the console's own card reader instead of the fixed mask. The conventions are opposite:
    // memcard_summary_path() returns 0 on success, while this callback returns 1 for a card and 0
    // for anything else.
    info_.memcard_inspect = [](const char *path, KestalLauncherCMemcard *out) {
        memcard_summary s;
        if (memcard_summary_path(path, &s) != 0 || !s.valid)
            return 0;
        out->formatted = 1;
        return 1;
    };
    cards_game();
    fs::create_directories(dir_ / "a-folder.mcd");
    write_text(dir_ / "taken.mcd", "someone's card");
    // Three ways to fail: the target is a folder, its parent folder does not exist, or a file that
    // is not a card already has the name.
    std::vector<std::string> refused = {(dir_ / "a-folder.mcd").string(), (dir_ / "missing" / "x.mcd").string(),
                                        (dir_ / "taken.mcd").string()};
    // Root is not held back by permission bits, so the locked folder would not refuse the write
    // and the case is left out.
    if (geteuid() != 0) {
        fs::create_directories(dir_ / "locked");
        // Read and execute without write: the folder can be entered, but no file can be created in
        // it.
        fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        refused.push_back((dir_ / "locked" / "x.mcd").string());
    }
    save_frames();
    const std::string before = card_path(1);
    for (const std::string &path : refused) {
        press("mcp1", "New");
        ASSERT_TRUE(g_picker.open);
        EXPECT_STREQ(g_picker.title, "Create new memory card");
        EXPECT_EQ(g_picker.kind, PICK_SAVE);
        builtin_picker_finish(path.c_str());
        EXPECT_EQ(card_path(1), before) << path;
    }
    // Refusing must also leave the existing file's contents untouched, not just the slot.
    EXPECT_EQ(test_files::read_text(dir_ / "taken.mcd"), "someone's card");
    const std::string made = (dir_ / "new.mcd").string();
    press("mcp1", "New");
    builtin_picker_finish(made.c_str());
    EXPECT_EQ(card_path(1), made);
    memcard_summary s;
    // Reads the new file back from disk, so the card is judged by its contents and not by the path
    // in the slot.
    ASSERT_EQ(memcard_summary_path(made.c_str(), &s), 0);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.used_blocks, 0u);
    save_frames();
    EXPECT_TRUE(drew("new.mcd")) << text();
    EXPECT_TRUE(drew("0 / 15")) << text();
    if (geteuid() != 0)
        fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

// A provider of three features, two of them offered in Quick Mods.
struct QuickProvider {
    // The callbacks are plain functions that ignore their context pointer, so the state is static.
    // It outlasts a test, which therefore has to set both lists itself.
    static inline std::vector<KestalLauncherCModFeature> features;
    static inline std::vector<std::string> enabled;
    static int count(void *) { return static_cast<int>(features.size()); }
    // Does no range check; the caller must keep the index below what count() returned.
    static int get(void *, int i, KestalLauncherCModFeature *out)
    {
        *out = features[static_cast<size_t>(i)];
        return 1;
    }
    // Only records the call, as in "a on". The feature list stays as it was, so the switch's
    // stored state does not change.
    static int enable(void *, const char *, const char *feature, int on)
    {
        enabled.push_back(std::string(feature) + (on ? " on" : " off"));
        return 1;
    }
};

// Fields not set here stay zero. Every feature shares the package id "pkg", which the Quick Mods
// test relies on when it works out a switch's id.
KestalLauncherCModFeature feature(const char *id, const char *name, const char *group, bool quick)
{
    KestalLauncherCModFeature f{};
    lm_copy(f.feature_id, id);
    lm_copy(f.package_id, "pkg");
    lm_copy(f.feature_name, name);
    lm_copy(f.group, group);
    f.quick_visible = quick;
    return f;
}

TEST_F(SavePanel, QuickModsListsTheOfferedFeaturesInOrder)
{
    // Given out of order on purpose: sorting by group and then name must turn Zeta, Alpha, Gamma
    // into Gamma (a), Alpha (b), Zeta (b). Hidden belongs to group a but is not offered.
    QuickProvider::features = {feature("z", "Zeta", "b", true), feature("h", "Hidden", "a", false),
                               feature("a", "Alpha", "b", true), feature("g", "Gamma", "a", true)};
    QuickProvider::enabled.clear();
    KestalLauncherCModProvider provider{};
    provider.feature_count = QuickProvider::count;
    provider.feature_get = QuickProvider::get;
    provider.feature_enable = QuickProvider::enable;
    info_.mod_provider = &provider;
    info_.disc_verify = [](const char *, KestalLauncherCDiscVerify *v) {
        v->verdict = 1;
        return 1;
    };
    cards_game();
    m().quick_controls = 1;
    save_frames(916);
    // Positions in the drawn text stand for the order on screen.
    const size_t gamma = text().find("Gamma"), alpha = text().find("Alpha"), zeta = text().find("Zeta");
    ASSERT_NE(gamma, std::string::npos) << text();
    EXPECT_LT(gamma, alpha) << "group a first";
    EXPECT_LT(alpha, zeta) << "then by name";
    EXPECT_FALSE(drew("Hidden"));
    ImGuiWindow *list = window("##quick_mod_list");
    ASSERT_NE(list, nullptr);
    // Rebuilds the switch's ImGui id from the inside out: the list window seeds the package id,
    // which seeds the feature id, which seeds the widget label. A change to the id nesting in the
    // panel has to be repeated here.
    activate_ = ImHashStr("##enabled", 0, ImHashStr("a", 0, ImHashStr("pkg", 0, list->ID)));
    frame();
    frame();
    // One entry only: two frames ran, but the switch must report a single press.
    EXPECT_EQ(QuickProvider::enabled, (std::vector<std::string>{"a on"}));
}

class SaveRow : public SavePanel {
protected:
    // The model is given a raw pointer into save_, which is a member so that the pointer stays
    // good after this returns. Do not reassign save_ while the model is in use.
    void battery_game(const fs::path &save)
    {
        save_ = save.string();
        cartridge_game();
        start();
        m().has_battery_save = 1;
        m().battery_save_path = save_.c_str();
    }
    std::string save_;
};

TEST_F(SaveRow, AnUnreadableSaveReadsAsNoSaveYetAndCannotBeCleared)
{
    battery_game(dir_ / "missing.srm");
    EXPECT_FALSE(save_file_present(save_.c_str()));
    EXPECT_FALSE(save_file_present(""));
    EXPECT_FALSE(save_file_present(nullptr));
    panel_frames(500, [this] { draw_save_row(&m(), theme_); });
    EXPECT_TRUE(drew("no save yet")) << text();
    // The pointer over Clear finds it disabled.
    const float pad = ImGui::GetStyle().WindowPadding.x;
    const ImGuiID clear = ImHashStr("Clear", 0, window("panel")->ID);
    // Aims at the Clear button by hand: 42 pixels in from the right end of the 500 wide row and 15
    // below its top, both after the window padding. Moving the button means changing these
    // numbers.
    ImGui::GetIO().MousePos = ImVec2(pad + 500 - 42, pad + 15);
    // ImGui works out the hovered window at the start of a frame from the windows of the frame
    // before, so one frame is not enough after moving the pointer.
    frame();
    frame();
    EXPECT_EQ(GImGui->HoveredId, clear);
    EXPECT_TRUE(GImGui->HoveredIdDisabled);
    // No reload call follows; drawing the row again must be enough for it to notice the file.
    write_text(save_, "SRAM");
    frame();
    frame();
    EXPECT_EQ(GImGui->HoveredId, clear);
    EXPECT_FALSE(GImGui->HoveredIdDisabled) << "present: Clear is live";
}

TEST_F(SaveRow, ALongSaveNameEndsInAnEllipsisWithoutSplittingACharacter)
{
    std::string name;
    // 80 characters of three bytes make 240, and ".srm" brings the name to 244 bytes: too long for
    // the row, yet within the usual 255-byte limit for a file name.
    for (int i = 0; i < 80; ++i)
        name += "\xE3\x82\xBB"; // a three-byte character
    battery_game(dir_ / (name + ".srm"));
    write_text(save_, "SRAM");
    panel_frames(500, [this] { draw_save_row(&m(), theme_); });
    const std::string ellipsis = "\xE2\x80\xA6";
    const size_t at = text().find(ellipsis);
    ASSERT_NE(at, std::string::npos) << text();
    const size_t start = text().find("\xE3\x82\xBB");
    ASSERT_LT(start, at);
    // The distance is counted in bytes, so a cut inside a character would leave a remainder of 1
    // or 2.
    EXPECT_EQ((at - start) % 3, 0u) << "whole characters before the ellipsis";
    // Zero would also pass the check above, so this rules out a name cut away entirely.
    EXPECT_GT(at - start, 0u);
}

TEST_F(SaveRow, ThePasswordRowEditsFromTheStoredValue)
{
    battery_game(dir_ / "save.srm");
    const std::string password = (dir_ / "password.txt").string();
    write_text(password, "ABCD\n");
    // The model holds only the pointer, so the local string has to outlive the frames below. The
    // reload then brings the file's text into the model.
    m().password_text_path = password.c_str();
    launcher_model_password_reload(&m());
    panel_frames(500, [this] { draw_save_row(&m(), theme_); });
    EXPECT_TRUE(drew("ABCD")) << text();
    press("panel", "Edit");
    frame();
    // The Edit button gives way to Save and Cancel during editing, so its absence tells which
    // state the row is in.
    EXPECT_FALSE(drew("Edit")) << "editing";
    press("panel", "Cancel");
    frame();
    EXPECT_TRUE(drew("Edit"));
    // Nothing is typed between Edit and Save. Had the field started empty, the file would lose its
    // text here.
    press("panel", "Edit");
    press("panel", "Save");
    EXPECT_EQ(test_files::read_text(password), "ABCD\n") << "the stored value, saved back";
}

} // namespace
