// The in-game menu engine: sections and folders from item paths,
// navigation by input codes, value changes through the host's callbacks,
// two-press confirmations, the status line, the toast and bad input.
#include "runtime_ui_fixture.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace rui_test;
using Rows = std::vector<std::string>;

constexpr int kMenu = KESTAL_RUNTIME_UI_IN_MENU, kBack = KESTAL_RUNTIME_UI_IN_BACK, kUp = KESTAL_RUNTIME_UI_IN_UP,
              kDown = KESTAL_RUNTIME_UI_IN_DOWN, kLeft = KESTAL_RUNTIME_UI_IN_LEFT, kRight = KESTAL_RUNTIME_UI_IN_RIGHT,
              kAccept = KESTAL_RUNTIME_UI_IN_ACCEPT;
constexpr int kToggle = KESTAL_RUNTIME_UI_TOGGLE, kRange = KESTAL_RUNTIME_UI_RANGE,
              kChoice = KESTAL_RUNTIME_UI_CHOICE, kAction = KESTAL_RUNTIME_UI_ACTION, kText = KESTAL_RUNTIME_UI_TEXT;

// Opens the menu on the named section's page.
void open_on(KestalRuntimeUi *ui, const char *section)
{
    // ASSERT returns from this helper only. If the section is missing the test is marked failed,
    // but the caller goes on.
    ASSERT_EQ(kestal_runtime_ui_open_section(ui, section), 1) << section;
}

TEST(RuntimeUiPages, FoldersAndSectionsFromPaths)
{
    Host host;
    // The first part of a path names the section and the rest are folders in it. "e" lies two
    // levels down, so on the Display page it shows only as the folder Other. "Display2" begins
    // like "Display", so a comparison must not stop at the shared letters.
    const KestalRuntimeUiItem items[] = {
        item("a", "Display"), item("b", "Display/Advanced"), item("c", "Display/Advanced"), item("d", "Display2"),
        item("e", "Display/Other/Deep"), item("f", "Display"),
    };
    Ui ui = make_ui(host.config(items, std::size(items)));
    ASSERT_TRUE(ui);
    EXPECT_EQ(section_names(ui.get()), (Rows{"Display", "Display2"}));
    // While no section is entered, the view's rows are the section names themselves.
    EXPECT_EQ(view_rows(ui.get()), (Rows{"Display", "Display2"}));

    open_on(ui.get(), "Display");
    EXPECT_EQ(view_rows(ui.get()), (Rows{"a=0", "Advanced>", "Other>", "f=0"}))
        << "a folder is listed once, where the first item leading into it stands";
    // Filled beforehand, so that an untouched buffer cannot pass for an emptied one.
    char name[16] = "x";
    EXPECT_EQ(kestal_runtime_ui_page_entry(ui.get(), 0, name, sizeof name), &items[0]);
    EXPECT_STREQ(name, "") << "an item row leaves the name empty";
    // A folder row gives its name through the buffer and null as the item.
    EXPECT_EQ(kestal_runtime_ui_page_entry(ui.get(), 1, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Advanced");
    EXPECT_EQ(kestal_runtime_ui_page_entry(ui.get(), 1, name, 4), nullptr);
    EXPECT_STREQ(name, "Adv") << "the name is cut to the buffer";
    // The page has rows 0 to 3. An index past them also returns null, so null alone does not tell
    // a folder from a missing row.
    EXPECT_EQ(kestal_runtime_ui_page_entry(ui.get(), 4, name, sizeof name), nullptr);

    ASSERT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 1), 1);
    EXPECT_EQ(view_rows(ui.get()), (Rows{"b=0", "c=0"}));
    char title[64];
    kestal_runtime_ui_page_title(ui.get(), title, sizeof title);
    EXPECT_STREQ(title, "Display > Advanced");
    EXPECT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 0), 0) << "an item row is no folder";

    // Opening another section leaves the folder that was entered and starts at that section's
    // root.
    open_on(ui.get(), "Display2");
    EXPECT_EQ(view_rows(ui.get()), (Rows{"d=0"})) << "Display2 is not inside Display";
}

TEST(RuntimeUiPages, ItemsWithoutPathAreInSettings)
{
    Host host;
    // A null path, an empty path and the literal "Settings" all lead to the same section.
    const KestalRuntimeUiItem items[] = {item("null", nullptr), item("empty", ""), item("named", "Settings"),
                                         item("folder", "Settings/More")};
    Ui ui = make_ui(host.config(items, std::size(items)));
    ASSERT_TRUE(ui);
    EXPECT_EQ(section_names(ui.get()), (Rows{"Settings"}));
    open_on(ui.get(), "Settings");
    EXPECT_EQ(view_rows(ui.get()), (Rows{"null=0", "empty=0", "named=0", "More>"}));
    EXPECT_EQ(kestal_runtime_ui_section_item_count(ui.get(), 0), 1u)
        << "the section query counts only items whose path is the section's name";
    // The page lists four rows where this query finds one item, so an index from one must not be
    // used with the other.
    EXPECT_EQ(kestal_runtime_ui_section_item(ui.get(), 0, 0), &items[2]);
    EXPECT_EQ(kestal_runtime_ui_section_item(ui.get(), 0, 1), nullptr);
    EXPECT_EQ(kestal_runtime_ui_section_item_count(ui.get(), 1), 0u);
    EXPECT_EQ(kestal_runtime_ui_section_item(ui.get(), 1, 0), nullptr);
}

TEST(RuntimeUiPages, InvalidPathsNeverShow)
{
    // Leading, doubled and trailing slashes. An invalid path drops the whole item: "Main/x/" does
    // not even leave a folder x on the Main page. The valid item beside it proves that the rest
    // still shows.
    const char *invalid[] = {"/Lead", "Two//Slashes", "Trail/", "/", "Main/", "Main//x", "Main/x/"};
    for (const char *path : invalid) {
        Host host;
        const KestalRuntimeUiItem items[] = {item("bad", path), item("good", "Main")};
        Ui ui = make_ui(host.config(items, std::size(items)));
        ASSERT_TRUE(ui);
        EXPECT_EQ(section_names(ui.get()), (Rows{"Main"})) << path;
        open_on(ui.get(), "Main");
        EXPECT_EQ(view_rows(ui.get()), (Rows{"good=0"})) << path;
    }
}

TEST(RuntimeUiNavigation, MenuKeyOpensAndCloses)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A")};
    Ui ui = make_ui(host.config(items, 1));
    ASSERT_TRUE(ui);
    EXPECT_FALSE(kestal_runtime_ui_is_open(ui.get()));
    // A result of 0 means the input was not used and is free for the host. 9 is none of the known
    // codes.
    for (int code : {kBack, kUp, kDown, kLeft, kRight, kAccept, 9})
        EXPECT_EQ(press(ui.get(), code), 0) << "a closed menu leaves code " << code << " to the host";
    // The last two arguments are "pressed" and "held": 1, 1 is a key repeat and 0, 0 a release.
    EXPECT_EQ(kestal_runtime_ui_handle_input(ui.get(), kMenu, 1, 1), 0) << "a held menu key does not open";
    EXPECT_EQ(kestal_runtime_ui_handle_input(ui.get(), kMenu, 0, 0), 0) << "a release does not open";
    EXPECT_TRUE(host.visibility.empty());

    EXPECT_EQ(press(ui.get(), kMenu), 1);
    EXPECT_TRUE(kestal_runtime_ui_is_open(ui.get()));
    // The host hears 1 when the menu opens and 0 when it closes. The refused inputs above reported
    // nothing.
    EXPECT_EQ(host.visibility, std::vector<int>{1});
    // Once open, the menu answers 1 to whatever arrives, even to what it has no use for, so none
    // of it reaches the host as unhandled.
    EXPECT_EQ(kestal_runtime_ui_handle_input(ui.get(), kAccept, 0, 0), 1) << "releases are consumed";
    EXPECT_EQ(press(ui.get(), 9), 1) << "unknown codes are consumed";
    EXPECT_EQ(kestal_runtime_ui_handle_input(ui.get(), kMenu, 1, 1), 1);
    EXPECT_TRUE(kestal_runtime_ui_is_open(ui.get())) << "a held menu key does not close";
    EXPECT_EQ(press(ui.get(), kMenu), 1);
    EXPECT_FALSE(kestal_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(host.visibility, (std::vector<int>{1, 0}));
}

TEST(RuntimeUiNavigation, BackLeavesFolderThenPageThenMenu)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A"), item("b", "A/F"), item("c", "B")};
    Ui ui = make_ui(host.config(items, std::size(items)));
    ASSERT_TRUE(ui);
    press(ui.get(), kMenu);
    // Moves from section A to B on the section list. The B page then holds the single row c.
    press(ui.get(), kDown);
    press(ui.get(), kAccept);
    EXPECT_EQ(view_rows(ui.get()), (Rows{"c=0"})) << "accept on the section list enters the section";
    press(ui.get(), kBack);
    EXPECT_EQ(ui->section, 1u) << "the section list keeps its selection";
    press(ui.get(), kUp);
    press(ui.get(), kAccept);
    // Row 1 of the A page is the folder F, so this accept goes one level deeper and depth becomes
    // 1.
    press(ui.get(), kDown);
    press(ui.get(), kAccept);
    EXPECT_EQ(ui->depth, 1u);
    // The repeat is consumed without effect. Otherwise one long press would run through folder,
    // page and menu and close everything.
    EXPECT_EQ(kestal_runtime_ui_handle_input(ui.get(), kBack, 1, 1), 1);
    EXPECT_EQ(ui->depth, 1u) << "a held back key does nothing";
    press(ui.get(), kBack);
    EXPECT_EQ(ui->depth, 0u);
    EXPECT_EQ(ui->in_section, 1u);
    EXPECT_EQ(ui->row, 1u) << "leaving the folder restores its row";
    press(ui.get(), kBack);
    // Each fresh press undoes one level: first the folder, then the section page, and only on the
    // section list the menu itself.
    EXPECT_EQ(ui->in_section, 0u);
    EXPECT_EQ(ui->row, 0u);
    EXPECT_TRUE(kestal_runtime_ui_is_open(ui.get()));
    press(ui.get(), kBack);
    EXPECT_FALSE(kestal_runtime_ui_is_open(ui.get()));
}

TEST(RuntimeUiNavigation, SelectionWrapsAround)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A"), item("b", "A"), item("c", "A"), item("d", "B"),
                                         item("e", "C")};
    Ui ui = make_ui(host.config(items, std::size(items)));
    ASSERT_TRUE(ui);
    press(ui.get(), kMenu);
    // Three sections: up from 0 goes to 2, and down from 2 goes back to 0.
    press(ui.get(), kUp);
    EXPECT_EQ(ui->section, 2u) << "up on the first section selects the last";
    press(ui.get(), kDown);
    EXPECT_EQ(ui->section, 0u) << "down on the last section selects the first";
    press(ui.get(), kAccept);
    const struct {
        int code;
        // Starting at row 0 of three: up wraps to 2 and goes on to 1, then down passes 2, wraps to
        // 0 and reaches 1.
        uint64_t row;
    } steps[] = {{kUp, 2}, {kUp, 1}, {kDown, 2}, {kDown, 0}, {kDown, 1}};
    for (const auto &step : steps) {
        press(ui.get(), step.code);
        EXPECT_EQ(ui->row, step.row);
    }
    EXPECT_EQ(kestal_runtime_ui_handle_input(ui.get(), kDown, 1, 1), 1);
    EXPECT_EQ(ui->row, 2u) << "held keys move the selection too";
}

TEST(RuntimeUiNavigation, NoSectionsKeepsIndexZero)
{
    Host host;
    // The only path is invalid, so the engine is created but has no section to show.
    const KestalRuntimeUiItem items[] = {item("bad", "/x")};
    Ui ui = make_ui(host.config(items, 1));
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->section_count, 0u);
    press(ui.get(), kMenu);
    // Wrapping over a count of 0 must neither divide by zero nor step to -1, and accept has no
    // section to enter. The keys are still consumed.
    for (int code : {kUp, kDown, kAccept, kLeft}) {
        EXPECT_EQ(press(ui.get(), code), 1);
        EXPECT_EQ(ui->section, 0u);
        EXPECT_EQ(ui->in_section, 0u);
    }
    EXPECT_EQ(kestal_runtime_ui_view_row_count(ui.get()), 0u);
    char title[16] = "x";
    kestal_runtime_ui_page_title(ui.get(), title, sizeof title);
    EXPECT_STREQ(title, "");
}

TEST(RuntimeUiNavigation, DisabledItemsArePassedOver)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A"), item("b", "A"), item("c", "A/F"), item("d", "A")};
    KestalRuntimeUiConfig config = host.config(items, std::size(items));
    config.nav_flags = KESTAL_RUNTIME_UI_NAV_SKIP_DISABLED;
    Ui ui = make_ui(config);
    ASSERT_TRUE(ui);
    // The items are disabled after the engine was made and it still takes effect, so the enabled
    // state is asked of the host when it is needed and not stored at creation.
    host.disabled = {"a", "d"};
    open_on(ui.get(), "A");
    EXPECT_EQ(ui->row, 1u) << "the first enabled row is selected on entry";
    const struct {
        int code;
        // Rows 0 and 3 are disabled and row 2 is the folder. Down from 2 passes 3 and 0 and lands
        // on 1; up from 1 passes 0 and 3 and lands on 2.
        uint64_t row;
    } steps[] = {{kDown, 2}, {kDown, 1}, {kUp, 2}, {kUp, 1}};
    for (const auto &step : steps) {
        press(ui.get(), step.code);
        EXPECT_EQ(ui->row, step.row) << "folder rows stay selectable";
    }

    KestalRuntimeUiItem only_items[] = {item("x", "A"), item("y", "A")};
    config = host.config(only_items, std::size(only_items));
    // The assignment above replaced the whole config, flags included, so the flag has to be set
    // again.
    config.nav_flags = KESTAL_RUNTIME_UI_NAV_SKIP_DISABLED;
    Ui all_disabled = make_ui(config);
    host.disabled = {"x", "y"};
    open_on(all_disabled.get(), "A");
    EXPECT_EQ(all_disabled->row, 0u);
    // With no enabled row to find, the search has to give up after one round instead of going on
    // forever.
    for (int code : {kUp, kDown, kDown}) {
        press(all_disabled.get(), code);
        EXPECT_EQ(all_disabled->row, 0u) << "with every row disabled the selection stays";
    }

    // The flags belong to an engine's config, so a new engine is made to try the menu without
    // skipping.
    config.nav_flags = 0;
    Ui no_skip = make_ui(config);
    open_on(no_skip.get(), "A");
    press(no_skip.get(), kDown);
    EXPECT_EQ(no_skip->row, 1u) << "without the flag disabled rows are selectable";
    // Row y is now selected although it is disabled. A step would have made the 4 a 5.
    host.values["y"] = 4;
    press(no_skip.get(), kRight);
    EXPECT_EQ(host.values["y"], 4) << "but a disabled item does not change";
}

TEST(RuntimeUiValues, ChoiceWithValuesSteps)
{
    // Steps go by position in this table, not by the number. -1 stands at position 2, so right
    // gives 2 and left gives 1. The item's own limits of 0 and 3 play no part, as -1 lies outside
    // them.
    static const int32_t values[] = {0, 1, -1, 2};
    static const char *const labels[] = {"Zero", "One", "Minus", "Two"};
    KestalRuntimeUiItem choice = item("c", "A", kChoice, 0, 3);
    choice.choices = labels;
    choice.choice_count = 4;
    choice.choice_values = values;
    const struct {
        int from;
        int code;
        int to;
        const char *shown_before;
    } cases[] = {
        {-1, kRight, 2, "Minus"}, {-1, kLeft, 1, "Minus"}, {7, kRight, 1, "?"},
        {2, kRight, 0, "Two"},    {0, kLeft, 2, "Zero"},   {7, kLeft, 2, "?"},
    };
    for (const auto &c : cases) {
        Host host;
        Ui ui = make_ui(host.config(&choice, 1));
        host.values["c"] = c.from;
        open_on(ui.get(), "A");
        EXPECT_EQ(view_rows(ui.get()), Rows{std::string("c=") + c.shown_before}) << c.from;
        press(ui.get(), c.code);
        EXPECT_EQ(host.values["c"], c.to) << "from " << c.from << " by code " << c.code;
    }
}

TEST(RuntimeUiValues, ChoiceWithoutValuesCyclesFromMin)
{
    static const char *const labels[] = {"One", "Two", "Three"};
    // Without a table the values count up from min, so 1 is "One" and 3 is "Three". Stepping past
    // either end wraps around, and accept acts like right.
    KestalRuntimeUiItem labelled = item("c", "A", kChoice, 1, 3);
    labelled.choices = labels;
    labelled.choice_count = 3;
    const struct {
        int from;
        int code;
        int to;
        const char *shown_after;
    } cases[] = {{3, kRight, 1, "One"}, {1, kLeft, 3, "Three"}, {2, kRight, 3, "Three"}, {1, kAccept, 2, "Two"}};
    for (const auto &c : cases) {
        Host host;
        Ui ui = make_ui(host.config(&labelled, 1));
        host.values["c"] = c.from;
        open_on(ui.get(), "A");
        press(ui.get(), c.code);
        EXPECT_EQ(host.values["c"], c.to) << "from " << c.from;
        EXPECT_EQ(view_rows(ui.get()), Rows{std::string("c=") + c.shown_after});
    }
    Host host;
    KestalRuntimeUiItem empty = item("c", "A", kChoice, 5, 4); // no values at all
    Ui ui = make_ui(host.config(&empty, 1));
    open_on(ui.get(), "A");
    press(ui.get(), kRight);
    EXPECT_TRUE(host.sets.empty()) << "a choice without values does not change";
}

TEST(RuntimeUiValues, RangeStepsWithinItsBounds)
{
    // A step is added and then limited: 98 + 5 gives 103 and becomes 100, 3 - 5 becomes 0. With
    // min 10 above max 5, 7 - 1 = 6 is first raised to 10 and then cut to 5. Near INT32_MAX and
    // INT32_MIN the sum leaves 32 bits, so it has to be formed in a wider type before it is
    // limited.
    const struct {
        KestalRuntimeUiItem it;
        int from;
        int code;
        int to;
    } cases[] = {
        {item("r", "A", kRange, 0, 100, 5), 98, kRight, 100},
        {item("r", "A", kRange, 0, 100, 5), 3, kLeft, 0},
        {item("r", "A", kRange, 0, 100, 5), 50, kAccept, 55},
        {item("r", "A", kRange, 0, 100, 0), 50, kRight, 51},  // steps below 2 mean 1
        {item("r", "A", kRange, 0, 100, -3), 50, kLeft, 49},
        {item("r", "A", kRange, 10, 5, 1), 7, kLeft, 5},      // min above max: max wins
        {item("r", "A", 9, 0, 10, 2), 4, kRight, 6},          // unknown kinds act as ranges
        {item("r", "A", kRange, INT32_MIN, INT32_MAX, 10), INT32_MAX - 3, kRight, INT32_MAX},
        {item("r", "A", kRange, INT32_MIN, INT32_MAX, 10), INT32_MIN + 3, kLeft, INT32_MIN},
    };
    for (const auto &c : cases) {
        Host host;
        Ui ui = make_ui(host.config(&c.it, 1));
        host.values["r"] = c.from;
        open_on(ui.get(), "A");
        press(ui.get(), c.code);
        EXPECT_EQ(host.values["r"], c.to) << "from " << c.from << " kind " << c.it.kind;
        // A successful change shows "Saved" for 90 frames and reports exactly one change to the
        // host.
        EXPECT_STREQ(ui->status, "Saved");
        EXPECT_EQ(ui->status_frames, 90u);
        EXPECT_EQ(host.changed, 1);
    }
}

TEST(RuntimeUiValues, NoChangeWritesNothing)
{
    Host host;
    const KestalRuntimeUiItem range = item("r", "A", kRange, 0, 100, 5);
    Ui ui = make_ui(host.config(&range, 1));
    // Already at the upper limit: 105 is cut back to 100, which equals the old value, so the set
    // callback is not called and nothing is announced.
    host.values["r"] = 100;
    open_on(ui.get(), "A");
    press(ui.get(), kRight);
    EXPECT_TRUE(host.sets.empty());
    EXPECT_EQ(ui->status_frames, 0u);
    EXPECT_STREQ(ui->status, "");
    EXPECT_EQ(host.changed, 0);
}

TEST(RuntimeUiValues, RefusalsChangeAndShowNothing)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("r", "A"), item("t", "A", kToggle, 0, 1), item("act", "A", kAction),
                                         item("txt", "A", kText)};
    Ui ui = make_ui(host.config(items, std::size(items)));
    // The host turns these keys down, so the callbacks run but report failure.
    host.refused = {"r", "t", "act", "txt"};
    open_on(ui.get(), "A");
    // Tries accept and right on the range, the toggle and the action. The text row is left out of
    // the loop because accept would start an edit there; it is tried through the commit call
    // instead.
    for (int row = 0; row < 3; ++row) {
        press(ui.get(), kAccept);
        press(ui.get(), kRight);
        press(ui.get(), kDown);
    }
    EXPECT_EQ(ui->status_frames, 0u);
    EXPECT_EQ(host.changed, 0);
    EXPECT_TRUE(host.actions.empty());
    EXPECT_EQ(kestal_runtime_ui_commit_text(ui.get(), &items[3], "new"), 0);
    EXPECT_EQ(ui->status_frames, 0u);

    host.refused.clear();
    // Now reading fails instead of writing. The range and the toggle show "?", the action shows
    // its ">" regardless, as it has no value to read.
    host.failing_get = {"r", "t"};
    EXPECT_EQ(view_rows(ui.get()), (Rows{"r=?", "t=?", "act=>", "txt="}));
    // The row is set directly, as the loop above left the selection elsewhere.
    ui->row = 0;
    press(ui.get(), kRight);
    ui->row = 1;
    press(ui.get(), kAccept);
    EXPECT_TRUE(host.sets.empty()) << "a value that cannot be read is not changed";
}

TEST(RuntimeUiValues, HeldKeysStepRangesOnly)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("r", "A", kRange, 0, 10, 1), item("t", "A", kToggle, 0, 1),
                                         item("act", "A", kAction), item("txt", "A", kText), item("f", "A/F")};
    static const char *const labels[] = {"X", "Y"};
    KestalRuntimeUiItem choice = item("c", "A", kChoice, 0, 1);
    choice.choices = labels;
    choice.choice_count = 2;
    // The order fixes the row numbers used below: 0 range, 1 toggle, 2 action, 3 text, 4 the
    // folder F, 5 choice.
    const KestalRuntimeUiItem all[] = {items[0], items[1], items[2], items[3], items[4], choice};
    Ui ui = make_ui(host.config(all, std::size(all)));
    open_on(ui.get(), "A");
    // Selects a row and sends a key repeat to it without a first press, so what happens comes from
    // the repeat alone.
    const auto hold = [&](uint64_t row, int code) {
        ui->row = row;
        kestal_runtime_ui_handle_input(ui.get(), code, 1, 1);
    };
    hold(0, kRight);
    hold(0, kRight);
    EXPECT_EQ(host.values["r"], 2) << "a held key keeps stepping a range";
    hold(5, kRight);
    EXPECT_EQ(host.values["c"], 1) << "and cycling a choice";
    // If repeats counted, a held key would flip the toggle back and forth and leave its state to
    // chance. An action would likewise run many times.
    hold(1, kRight);
    hold(1, kAccept);
    EXPECT_EQ(host.values["t"], 0) << "but never flips a toggle";
    hold(2, kAccept);
    EXPECT_TRUE(host.actions.empty()) << "runs an action";
    hold(3, kAccept);
    EXPECT_EQ(ui->editing, 0u) << "starts an edit";
    hold(4, kAccept);
    EXPECT_EQ(ui->depth, 0u) << "or enters a folder";

    // A fresh press this time, so it is the key and not the repeat that is turned down.
    press(ui.get(), kRight); // row 4 is the folder: left and right do not enter it
    EXPECT_EQ(ui->depth, 0u);
    ui->row = 1;
    // The toggle goes from 0 to 1 by left and back to 0 by accept. The direction does not matter,
    // since there are only two states.
    press(ui.get(), kLeft);
    EXPECT_EQ(host.values["t"], 1) << "left and right flip a toggle";
    press(ui.get(), kAccept);
    EXPECT_EQ(host.values["t"], 0) << "and so does accept";
    ui->row = 2;
    press(ui.get(), kRight);
    EXPECT_TRUE(host.actions.empty()) << "only accept runs an action";
    press(ui.get(), kAccept);
    EXPECT_EQ(host.actions, std::vector<std::string>{"act"});
    EXPECT_STREQ(ui->status, "Done");
    EXPECT_EQ(ui->status_frames, 90u);
}

TEST(RuntimeUiValues, TextItemsEditAndCommit)
{
    Host host;
    const KestalRuntimeUiItem text = item("name", "A", kText);
    Ui ui = make_ui(host.config(&text, 1));
    // Longer than the 128-byte edit buffer, so the edit starts with the first 127 characters.
    host.texts["name"] = std::string(200, 'n');
    open_on(ui.get(), "A");
    EXPECT_EQ(kestal_runtime_ui_wants_text_input(ui.get()), 0);
    press(ui.get(), kAccept);
    EXPECT_EQ(ui->editing, 1u);
    EXPECT_EQ(std::string(ui->edit_text), std::string(127, 'n')) << "the edit buffer ends in its terminator";
    EXPECT_EQ(kestal_runtime_ui_wants_text_input(ui.get()), 1);
    // The commit writes the given text to the host and not the contents of the edit buffer, and it
    // leaves the edit open.
    EXPECT_EQ(kestal_runtime_ui_commit_text(ui.get(), &text, "Player"), 1);
    EXPECT_EQ(host.texts["name"], "Player");
    EXPECT_STREQ(ui->status, "Saved");
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(ui->editing, 1u) << "the renderer that edits ends the edit";
    EXPECT_EQ(view_rows(ui.get()), Rows{"name=Player"});
    // Four bytes take "Pla" and the terminator, so a small buffer is cut and stays a valid string.
    char buf[4] = "xyz";
    kestal_runtime_ui_current_text(ui.get(), &text, buf, sizeof buf);
    EXPECT_STREQ(buf, "Pla");

    host.failing_get = {"name"};
    // Accept starts the edit over. The text of the last edit must not stay behind when the new one
    // cannot be read.
    press(ui.get(), kAccept);
    EXPECT_STREQ(ui->edit_text, "") << "a failing read starts an empty edit";
    kestal_runtime_ui_current_text(ui.get(), &text, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    // Closing the menu ends an open edit. Otherwise the host would go on collecting typed text for
    // a menu that is not shown.
    kestal_runtime_ui_close(ui.get());
    EXPECT_EQ(ui->editing, 0u);
    EXPECT_EQ(kestal_runtime_ui_wants_text_input(ui.get()), 0);
}

TEST(RuntimeUiValues, ValueTexts)
{
    static const char *const labels[] = {"Low", "High"};
    // The labels belong to the values from min on: 10 is "Low" and 11 is "High". 9 and 12 lie one
    // step outside on either side and show "?".
    KestalRuntimeUiItem choice = item("choice", "A", kChoice, 10, 11);
    choice.choices = labels;
    choice.choice_count = 2;
    const KestalRuntimeUiItem items[] = {item("range", "A"), item("toggle", "A", kToggle), choice,
                                         item("action", "A", kAction), item("unlabelled", "A", kChoice)};
    const struct {
        std::map<std::string, int> values;
        Rows rows;
    } cases[] = {
        {{{"range", -7}, {"toggle", 0}, {"choice", 10}, {"unlabelled", 2}},
         {"range=-7", "toggle=Off", "choice=Low", "action=>", "unlabelled=2"}},
        {{{"range", 0}, {"toggle", 5}, {"choice", 11}}, {"range=0", "toggle=On", "choice=High", "action=>", "unlabelled=0"}},
        {{{"choice", 12}}, {"range=0", "toggle=Off", "choice=?", "action=>", "unlabelled=0"}},
        {{{"choice", 9}}, {"range=0", "toggle=Off", "choice=?", "action=>", "unlabelled=0"}},
    };
    for (const auto &c : cases) {
        Host host;
        host.values = c.values;
        Ui ui = make_ui(host.config(items, std::size(items)));
        open_on(ui.get(), "A");
        EXPECT_EQ(view_rows(ui.get()), c.rows);
    }
    Host host;
    KestalRuntimeUiConfig config = host.config(items, std::size(items));
    // The remaining callbacks stay in place, so only the reading is missing. The action's ">"
    // again needs no value.
    config.get = nullptr;
    Ui ui = make_ui(config);
    open_on(ui.get(), "A");
    EXPECT_EQ(view_rows(ui.get()), (Rows{"range=?", "toggle=?", "choice=?", "action=>", "unlabelled=?"}))
        << "without a get callback nothing can be read";
}

TEST(RuntimeUiConfirm, PromptedActionsNeedASecondPress)
{
    Host host;
    KestalRuntimeUiStandardConfig config{};
    // The host brings no items of its own here; the whole System section comes from the standard
    // items.
    config.base = host.config(nullptr, 0);
    // One bit for each standard item. The rows follow the engine's order and not the order in
    // which the bits are named here.
    config.standard_items = 1u << KESTAL_STD_RETURN_TO_LAUNCHER | 1u << KESTAL_STD_QUIT | 1u << KESTAL_STD_RESUME;
    Ui ui = make_standard(config);
    ASSERT_TRUE(ui);
    open_on(ui.get(), "System");
    ASSERT_EQ(view_rows(ui.get()), (Rows{"Resume game=>", "Return to launcher=>", "Quit game=>"}));
    // Selects a row directly and presses accept once, since moving by keys is not what is being
    // checked.
    const auto accept_row = [&](uint64_t row) {
        ui->row = row;
        press(ui.get(), kAccept);
    };

    accept_row(0);
    EXPECT_EQ(host.actions, std::vector<std::string>{"system.resume"}) << "an action without a prompt runs at once";
    host.actions.clear();

    accept_row(2);
    EXPECT_TRUE(host.actions.empty());
    EXPECT_STREQ(ui->status, "Press again to quit");
    // The prompt stays for 180 frames, twice as long as "Saved" or "Done", and that is also the
    // time left for the second press.
    EXPECT_EQ(ui->status_frames, 180u);
    accept_row(2);
    EXPECT_EQ(host.actions, std::vector<std::string>{"system.quit"});
    EXPECT_STREQ(ui->status, "Done");
    // Running the action clears the confirmation, so a third press would begin again with the
    // prompt.
    EXPECT_EQ(ui->pending_confirm, nullptr);
    host.actions.clear();

    accept_row(2);
    // Stands in for the frames passing. The confirmation is only as good as the visible prompt, so
    // the next press asks again instead of quitting.
    ui->status_frames = 0; // the prompt has gone
    accept_row(2);
    EXPECT_TRUE(host.actions.empty()) << "after the prompt has gone a new first press is needed";
    // Only one confirmation can be pending. Asking for the launcher replaces the one for quitting,
    // the next press on row 2 asks again, and only the one after that quits.
    accept_row(1);
    EXPECT_STREQ(ui->status, "Press again for the launcher");
    accept_row(2);
    EXPECT_TRUE(host.actions.empty()) << "the pending confirmation moved to the other action";
    accept_row(2);
    EXPECT_EQ(host.actions, std::vector<std::string>{"system.quit"});
}

TEST(RuntimeUiConfirm, HostConfirmations)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A", kAction), item("b", "A", kAction)};
    Ui ui = make_ui(host.config(items, std::size(items)));
    // The host's own confirmation answers 0 on the first call and 1 on the second. A null prompt
    // gets the default text.
    EXPECT_EQ(kestal_runtime_ui_confirm(ui.get(), &items[0], nullptr), 0);
    EXPECT_STREQ(ui->status, "Press again to confirm");
    EXPECT_EQ(ui->status_frames, 180u);
    EXPECT_EQ(kestal_runtime_ui_confirm(ui.get(), &items[1], "Sure?"), 0) << "another item starts over";
    EXPECT_STREQ(ui->status, "Sure?");
    EXPECT_EQ(kestal_runtime_ui_confirm(ui.get(), &items[1], "Sure?"), 1);
    EXPECT_EQ(ui->pending_confirm, nullptr);
    // With a null item there is nothing to confirm, so nothing becomes pending.
    EXPECT_EQ(kestal_runtime_ui_confirm(ui.get(), nullptr, "x"), 0);

    EXPECT_EQ(kestal_runtime_ui_confirm(ui.get(), &items[0], "First"), 0);
    // Another text takes the place of the prompt, so the user no longer sees what a second press
    // would confirm.
    kestal_runtime_ui_set_status(ui.get(), "Other news");
    EXPECT_EQ(kestal_runtime_ui_confirm(ui.get(), &items[0], "First"), 0) << "a status line drops the confirmation";

    // The call above has asked again for "a", which is still pending. This is another struct with
    // another path but the same key, and it completes that confirmation.
    const KestalRuntimeUiItem same_key = item("a", "Elsewhere", kAction);
    EXPECT_EQ(kestal_runtime_ui_confirm(ui.get(), &same_key, "First"), 1) << "items compare by key";
    EXPECT_EQ(kestal_runtime_ui_confirm(ui.get(), &items[0], ""), 0);
    EXPECT_EQ(kestal_runtime_ui_confirm(ui.get(), &items[0], ""), 1)
        << "an empty prompt shows the default one, so that the second press can come";
}

TEST(RuntimeUiConfirm, ClosingDropsAPendingConfirmation)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A", kAction)};
    Ui ui = make_ui(host.config(items, 1));
    press(ui.get(), kMenu);
    // An ordinary status text, with no confirmation behind it, outlives the closing of the menu.
    kestal_runtime_ui_set_status(ui.get(), "Kept");
    press(ui.get(), kMenu);
    EXPECT_STREQ(ui->status, "Kept") << "closing without a confirmation keeps the status line";
    EXPECT_EQ(ui->status_frames, 180u);

    press(ui.get(), kMenu);
    kestal_runtime_ui_confirm(ui.get(), &items[0], "Really?");
    // This press closes the menu. The prompt goes together with the confirmation, so that
    // reopening the menu does not leave one half of the pair.
    press(ui.get(), kMenu);
    EXPECT_STREQ(ui->status, "");
    EXPECT_EQ(ui->status_frames, 0u);
    EXPECT_EQ(ui->pending_confirm, nullptr);

    // The menu is closed here and the confirmation is accepted all the same, so close has to drop
    // it before it decides that there is nothing to close.
    kestal_runtime_ui_confirm(ui.get(), &items[0], "Really?");
    kestal_runtime_ui_close(ui.get());
    EXPECT_EQ(ui->status_frames, 0u) << "also when the menu was already closed";
}

TEST(RuntimeUiFolders, DepthAndPathLimits)
{
    Host host;
    const std::string long90(90, 'x');
    // Two folder names of 90 and the slash between them make 181 characters. A third would make
    // 272, past the limit.
    const std::string long_path = "L/" + long90 + "/" + long90 + "/" + long90;
    // "D" has nine folder levels, one more than can be entered. Each page on the way has a single
    // row, so index 0 is the next folder.
    const KestalRuntimeUiItem items[] = {item("deep", "D/1/2/3/4/5/6/7/8/9"), item("long", long_path.c_str())};
    Ui ui = make_ui(host.config(items, std::size(items)));
    open_on(ui.get(), "D");
    for (int level = 1; level <= 8; ++level) {
        ASSERT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 0), 1) << level;
        EXPECT_EQ(ui->depth, static_cast<uint64_t>(level));
    }
    EXPECT_STREQ(ui->folder, "1/2/3/4/5/6/7/8");
    EXPECT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 0), 0) << "a ninth level is refused";
    // The accept key takes the same refusal as the direct call and must leave depth, path and row
    // as they were.
    press(ui.get(), kAccept);
    EXPECT_EQ(ui->depth, 8u);
    EXPECT_STREQ(ui->folder, "1/2/3/4/5/6/7/8");
    // Leaving cuts one name off the path each time, until the path is empty at the section's root.
    // There is no further level to leave after that.
    for (int level = 7; level >= 0; --level) {
        ASSERT_EQ(kestal_runtime_ui_leave_folder(ui.get()), 1);
        EXPECT_EQ(ui->depth, static_cast<uint64_t>(level));
    }
    EXPECT_STREQ(ui->folder, "");
    EXPECT_EQ(kestal_runtime_ui_leave_folder(ui.get()), 0);

    open_on(ui.get(), "L");
    ASSERT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 0), 1);
    ASSERT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 0), 1);
    EXPECT_EQ(std::strlen(ui->folder), 181u);
    EXPECT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 0), 0) << "a folder path over 191 characters is refused";
    press(ui.get(), kAccept);
    EXPECT_EQ(ui->depth, 2u);
    EXPECT_EQ(std::strlen(ui->folder), 181u);
}

TEST(RuntimeUiFolders, LeavingRestoresTheRow)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A"), item("b", "A"), item("c", "A/F"), item("d", "A/F"),
                                         item("e", "A/F/G")};
    Ui ui = make_ui(host.config(items, std::size(items)));
    open_on(ui.get(), "A");
    // The A page has the rows a, b and F, so two steps down select the folder. Inside F the rows
    // are c, d and G, and two steps again select the folder.
    press(ui.get(), kDown);
    press(ui.get(), kDown);
    press(ui.get(), kAccept);
    EXPECT_EQ(ui->row, 0u) << "a new folder starts at its first row";
    press(ui.get(), kDown);
    press(ui.get(), kDown);
    press(ui.get(), kAccept);
    EXPECT_STREQ(ui->folder, "F/G");
    // Each level remembers its own row, so both presses bring back the row from which the folder
    // was entered.
    press(ui.get(), kBack);
    EXPECT_EQ(ui->row, 2u);
    press(ui.get(), kBack);
    EXPECT_EQ(ui->row, 2u);
    EXPECT_EQ(kestal_runtime_ui_view_selected_row(ui.get()), 2u);

    // Row 0 is selected while folder row 2 is entered by number, which makes the saved row differ
    // from the folder's own.
    ui->row = 0;
    ASSERT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 2), 1);
    kestal_runtime_ui_leave_folder(ui.get());
    EXPECT_EQ(ui->row, 0u) << "entering by row number saves the selected row";
}

TEST(RuntimeUiLifecycle, OpenCloseAndSections)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A"), item("b", "B"), item("c", "B/F")};
    Ui ui = make_ui(host.config(items, std::size(items)));
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->section, 0u);
    EXPECT_EQ(ui->in_section, 0u);
    // The state before anything is set: a backdrop dimmed to 150 of 255 and a fully opaque menu.
    EXPECT_EQ(ui->backdrop_dim, 150.0f / 255.0f);
    EXPECT_EQ(ui->menu_opacity, 1.0f);
    EXPECT_FALSE(kestal_runtime_ui_toast_visible(ui.get()));

    // An unknown or null name must fail before the menu is opened; no visibility call is made.
    EXPECT_EQ(kestal_runtime_ui_open_section(ui.get(), "Missing"), 0);
    EXPECT_EQ(kestal_runtime_ui_open_section(ui.get(), nullptr), 0);
    EXPECT_FALSE(kestal_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(kestal_runtime_ui_open_section(ui.get(), "B"), 1);
    EXPECT_TRUE(kestal_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(ui->section, 1u);
    EXPECT_EQ(ui->in_section, 1u);
    EXPECT_EQ(host.visibility, std::vector<int>{1});
    // Goes into F, the second row of section B, so that reopening the section has a folder to
    // leave.
    kestal_runtime_ui_enter_folder(ui.get(), 1);
    EXPECT_EQ(kestal_runtime_ui_open_section(ui.get(), "B"), 1);
    EXPECT_EQ(ui->depth, 0u) << "opening a section starts at its root";
    EXPECT_EQ(host.visibility, std::vector<int>{1}) << "an open menu is not opened again";

    kestal_runtime_ui_enter_section(ui.get(), 5);
    EXPECT_EQ(ui->section, 1u) << "a section outside the list is not entered";
    // Back on the section list the rows are the two sections, and the selected row is the section
    // that was left.
    kestal_runtime_ui_leave_section(ui.get());
    EXPECT_EQ(ui->in_section, 0u);
    EXPECT_EQ(kestal_runtime_ui_view_row_count(ui.get()), 2u);
    EXPECT_EQ(kestal_runtime_ui_view_selected_row(ui.get()), 1u);
    kestal_runtime_ui_enter_section(ui.get(), 0);
    EXPECT_EQ(ui->section, 0u);
    EXPECT_EQ(ui->in_section, 1u);

    ui->row = 0;
    // The menu is already open, so this only resets the place and sends no visibility call. The
    // list checked below has a single 1 before the 0.
    kestal_runtime_ui_open(ui.get());
    EXPECT_EQ(ui->in_section, 0u) << "open returns to the section list";
    EXPECT_EQ(ui->section, 0u);
    kestal_runtime_ui_close(ui.get());
    kestal_runtime_ui_close(ui.get());
    EXPECT_EQ(host.visibility, (std::vector<int>{1, 0})) << "a closed menu is not closed again";
    kestal_runtime_ui_open(ui.get());
    // The engine is destroyed while open. The host still gets its final 0, so whatever it tied to
    // the menu being visible can be undone.
    ui.reset();
    EXPECT_EQ(host.visibility, (std::vector<int>{1, 0, 1, 0})) << "destroying an open menu closes it";
}

TEST(RuntimeUiLifecycle, StatusToastAndBackdrop)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A")};
    Ui ui = make_ui(host.config(items, 1));
    // The status buffer keeps 47 characters and the terminator.
    kestal_runtime_ui_set_status(ui.get(), std::string(60, 's').c_str());
    EXPECT_EQ(std::string(ui->status), std::string(47, 's'));
    EXPECT_EQ(ui->status_frames, 180u);
    // The carry belongs to the countdown of the current text, so clearing the status has to reset
    // it too, or it would carry over into the next one.
    ui->status_carry = 0.5f;
    kestal_runtime_ui_set_status(ui.get(), "");
    EXPECT_EQ(ui->status_frames, 0u);
    EXPECT_EQ(ui->status_carry, 0.0f);
    kestal_runtime_ui_set_status(ui.get(), nullptr);
    EXPECT_STREQ(ui->status, "");

    // The title is cut at 95 characters and the body at 319, each in its own buffer.
    kestal_runtime_ui_set_toast(ui.get(), std::string(100, 't').c_str(), std::string(400, 'b').c_str());
    EXPECT_EQ(std::string(ui->toast_title), std::string(95, 't'));
    EXPECT_EQ(std::string(ui->toast_body), std::string(319, 'b'));
    EXPECT_TRUE(kestal_runtime_ui_toast_visible(ui.get()));
    // One of the two texts is enough to show the toast. It is hidden only when both are empty or
    // null.
    kestal_runtime_ui_set_toast(ui.get(), nullptr, "body only");
    EXPECT_TRUE(kestal_runtime_ui_toast_visible(ui.get()));
    kestal_runtime_ui_set_toast(ui.get(), "", nullptr);
    EXPECT_FALSE(kestal_runtime_ui_toast_visible(ui.get()));

    // Both values are limited to 0 to 1, and NaN becomes 0. NaN compares false with everything, so
    // a limit written as two plain comparisons could let it through.
    const struct {
        float dim, opacity, want_dim, want_opacity;
    } cases[] = {{0.25f, 0.75f, 0.25f, 0.75f}, {-1.0f, 2.0f, 0.0f, 1.0f}, {NAN, NAN, 0.0f, 0.0f}};
    for (const auto &c : cases) {
        kestal_runtime_ui_set_backdrop(ui.get(), c.dim, c.opacity);
        EXPECT_EQ(ui->backdrop_dim, c.want_dim);
        EXPECT_EQ(ui->menu_opacity, c.want_opacity);
    }
}

TEST(RuntimeUiLifecycle, RowTextsAreCut)
{
    Host host;
    // Item labels and folder names come by different ways, the item's label field and a part of a
    // path, so both are made too long.
    const std::string long_label(120, 'l'), long_folder = "A/" + std::string(120, 'f');
    KestalRuntimeUiItem items[] = {item("a", "A"), item("b", long_folder.c_str())};
    items[0].label = long_label.c_str();
    Ui ui = make_ui(host.config(items, std::size(items)));
    open_on(ui.get(), "A");
    KestalRuntimeUiViewRow row;
    ASSERT_EQ(kestal_runtime_ui_view_row(ui.get(), 0, &row), 1);
    EXPECT_EQ(std::string(row.label), std::string(95, 'l'));
    ASSERT_EQ(kestal_runtime_ui_view_row(ui.get(), 1, &row), 1);
    EXPECT_EQ(std::string(row.label), std::string(95, 'f'));
    // A folder row has no item behind it and counts as enabled, so a renderer must check for null
    // before using the item.
    EXPECT_EQ(row.item, nullptr);
    EXPECT_EQ(row.enabled, 1);
    // An index past the last row and a missing output struct both answer 0.
    EXPECT_EQ(kestal_runtime_ui_view_row(ui.get(), 2, &row), 0);
    EXPECT_EQ(kestal_runtime_ui_view_row(ui.get(), 0, nullptr), 0);

    // Eight bytes take "A" whole. The title of the folder page, "A > " and 120 letters, has to be
    // cut.
    char title[8];
    kestal_runtime_ui_page_title(ui.get(), title, sizeof title);
    EXPECT_STREQ(title, "A");
    ASSERT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 1), 1);
    kestal_runtime_ui_page_title(ui.get(), title, sizeof title);
    EXPECT_STREQ(title, "A > f") << "copied while four bytes of room remain";
    // A four-byte buffer gives an empty title, not even the section's letter, but it is still
    // terminated.
    char tiny[4] = "xyz";
    kestal_runtime_ui_page_title(ui.get(), tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "");
}

TEST(RuntimeUiBadInput, CreateRefusesEmptyDescriptions)
{
    Host host;
    const KestalRuntimeUiItem items[] = {item("a", "A")};
    EXPECT_EQ(kestal_runtime_ui_create(nullptr), nullptr);
    // Items and count must both be there: a null list with a count of 1 is refused just like a
    // real list with a count of 0.
    KestalRuntimeUiConfig config = host.config(nullptr, 1);
    EXPECT_EQ(kestal_runtime_ui_create(&config), nullptr);
    config = host.config(items, 0);
    EXPECT_EQ(kestal_runtime_ui_create(&config), nullptr);

    // Zeroed apart from the items, so all callbacks are null and each one has to be checked before
    // it is called.
    KestalRuntimeUiConfig bare{};
    bare.items = items;
    bare.item_count = 1;
    Ui ui = make_ui(bare);
    ASSERT_TRUE(ui) << "every callback may be absent";
    press(ui.get(), kMenu);
    // The first accept enters the section. The other keys act on a range that can be neither read
    // nor set; they change nothing but are consumed.
    for (int code : {kAccept, kRight, kLeft, kAccept, kBack})
        EXPECT_EQ(press(ui.get(), code), 1);
    // Without an enabled callback an item counts as enabled, while a null item does not.
    EXPECT_EQ(kestal_runtime_ui_item_enabled(ui.get(), &items[0]), 1);
    EXPECT_EQ(kestal_runtime_ui_item_enabled(ui.get(), nullptr), 0);
}

TEST(RuntimeUiBadInput, NullEngineDoesNothing)
{
    KestalRuntimeUiItem it = item("a", "A");
    KestalRuntimeUiViewRow row;
    // Filled before each call that writes text, as such a call has to leave an empty string even
    // without an engine, so that a caller may print the buffer unchecked.
    char buf[8] = "x";
    int value = 0;
    kestal_runtime_ui_destroy(nullptr);
    kestal_runtime_ui_open(nullptr);
    kestal_runtime_ui_close(nullptr);
    kestal_runtime_ui_adjust_current(nullptr, 1, 1, 0);
    kestal_runtime_ui_enter_section(nullptr, 0);
    kestal_runtime_ui_leave_section(nullptr);
    kestal_runtime_ui_set_status(nullptr, "x");
    kestal_runtime_ui_set_toast(nullptr, "x", "y");
    kestal_runtime_ui_set_backdrop(nullptr, 0, 0);
    // Rendering without an engine must leave the frame alone, not blank it.
    uint32_t pixel = 7;
    kestal_runtime_ui_render_argb8888(nullptr, &pixel, 1, 1, 4);
    EXPECT_EQ(pixel, 7u);
    EXPECT_EQ(kestal_runtime_ui_is_open(nullptr), 0);
    EXPECT_EQ(kestal_runtime_ui_handle_input(nullptr, kMenu, 1, 0), 0);
    EXPECT_EQ(kestal_runtime_ui_open_section(nullptr, "A"), 0);
    EXPECT_EQ(kestal_runtime_ui_enter_folder(nullptr, 0), 0);
    EXPECT_EQ(kestal_runtime_ui_leave_folder(nullptr), 0);
    EXPECT_EQ(kestal_runtime_ui_page_entry_count(nullptr), 0u);
    EXPECT_EQ(kestal_runtime_ui_page_entry(nullptr, 0, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(kestal_runtime_ui_section_item_count(nullptr, 0), 0u);
    EXPECT_EQ(kestal_runtime_ui_section_item(nullptr, 0, 0), nullptr);
    EXPECT_EQ(kestal_runtime_ui_item_enabled(nullptr, &it), 0);
    EXPECT_EQ(kestal_runtime_ui_current_value(nullptr, &it, &value), 0);
    EXPECT_EQ(kestal_runtime_ui_commit_text(nullptr, &it, "x"), 0);
    EXPECT_EQ(kestal_runtime_ui_wants_text_input(nullptr), 0);
    EXPECT_EQ(kestal_runtime_ui_confirm(nullptr, &it, "x"), 0);
    EXPECT_EQ(kestal_runtime_ui_toast_visible(nullptr), 0);
    EXPECT_EQ(kestal_runtime_ui_view_row_count(nullptr), 0u);
    EXPECT_EQ(kestal_runtime_ui_view_selected_row(nullptr), 0u);
    // A 0 here means the row struct was not filled in, so its fields are not looked at.
    EXPECT_EQ(kestal_runtime_ui_view_row(nullptr, 0, &row), 0);
    std::strcpy(buf, "x");
    kestal_runtime_ui_page_title(nullptr, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "x");
    kestal_runtime_ui_current_text(nullptr, &it, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

} // namespace
