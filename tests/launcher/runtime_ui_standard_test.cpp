// The standard menu items: the items the bits choose and their order, the
// view modes, the maxima, the two-press prompts and the extra items.
#include "runtime_ui_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace rui_test;
using Rows = std::vector<std::string>;

// Each argument is a bit position, not a mask, so positions 0 and 3 give 1 + 8 = 9. The shifted
// one is 64 bits wide because positions may lie above 31. Naming a position twice changes nothing.
uint64_t bits(std::initializer_list<int> chosen)
{
    uint64_t b = 0;
    for (int bit : chosen)
        b |= uint64_t{1} << bit;
    return b;
}

// A test fills in config_ and builds an engine from it. Within one test config_ keeps its fields
// between builds, so a later build inherits whatever the test does not overwrite.
class StandardItems : public ::testing::Test {
protected:
    // The base config carries no items, so what the tests find in an engine comes from
    // standard_items or extra_items.
    StandardItems() { config_.base = host_.config(nullptr, 0); }

    // The engine's items by key, in order.
    static Rows keys(const KestalRuntimeUi *ui)
    {
        Rows out;
        for (uint64_t i = 0; i < ui->config.item_count; ++i)
            out.push_back(ui->config.items[i].key);
        return out;
    }

    // The pointer leads into the engine's own item array and is good only while that engine lives.
    // An unknown key records a failure but does not end the test, so callers assert on the result
    // before using it.
    const KestalRuntimeUiItem *find(const KestalRuntimeUi *ui, const std::string &key)
    {
        for (uint64_t i = 0; i < ui->config.item_count; ++i)
            if (key == ui->config.items[i].key)
                return &ui->config.items[i];
        ADD_FAILURE() << "no item " << key;
        return nullptr;
    }

    Host host_;
    KestalRuntimeUiStandardConfig config_{};
};

TEST_F(StandardItems, EveryBitInTableOrder)
{
    // Sets all 64 bits, those past the table included. The 22 bits from 0 to 21 give 23 items,
    // since the menu look bit makes both display.menu_dim and display.menu_opacity.
    config_.standard_items = ~uint64_t{0};
    Ui ui = make_standard(config_);
    ASSERT_TRUE(ui);
    EXPECT_EQ(keys(ui.get()),
              (Rows{"display.fullscreen", "display.window_scale", "display.view_mode", "display.widescreen_hud",
                    "display.menu_dim", "display.menu_opacity", "graphics.integer_scale", "graphics.linear_filter",
                    "graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale",
                    "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled", "audio.volume",
                    "system.resume", "system.state_slot", "system.save_state", "system.load_state",
                    "system.pause_in_menu", "system.reset", "system.return_to_launcher", "system.quit"}))
        << "bits 22 and above make no item";
    EXPECT_EQ(section_names(ui.get()), (Rows{"Display", "Graphics", "Audio", "System"}));
    ASSERT_EQ(kestal_runtime_ui_open_section(ui.get(), "Graphics"), 1);
    // The host has no values yet, so rows read as 0: switches show Off, choices show their first
    // label, and the resolution scale shows 0 although its range starts at 1.
    EXPECT_EQ(view_rows(ui.get()), (Rows{"Integer scaling=Off", "Linear filter=Off", "Texture filtering=Nearest",
                                         "FMV filtering=Nearest", "Resolution scale=0", "Color correction=Off",
                                         "LCD ghosting=Off"}));
    const KestalRuntimeUiItem *volume = find(ui.get(), "audio.volume");
    ASSERT_TRUE(volume);
    EXPECT_STREQ(volume->help, "Set the in-game mixer volume.");
    EXPECT_EQ(volume->step, 5);
    const KestalRuntimeUiItem *fullscreen = find(ui.get(), "display.fullscreen");
    ASSERT_TRUE(fullscreen);
    // Set after the engine was built; the row must still show the label that belongs to value 2.
    host_.values["display.fullscreen"] = 2;
    ASSERT_EQ(kestal_runtime_ui_open_section(ui.get(), "Display"), 1);
    EXPECT_EQ(view_rows(ui.get())[0], "Fullscreen=Exclusive");
}

TEST_F(StandardItems, MenuLookBitMakesTwoItems)
{
    config_.standard_items = bits({KESTAL_STD_MENU_LOOK});
    Ui ui = make_standard(config_);
    ASSERT_TRUE(ui);
    EXPECT_EQ(section_names(ui.get()), Rows{"Display"});
    ASSERT_EQ(kestal_runtime_ui_open_section(ui.get(), "Display"), 1);
    // The section is already open and no input follows, so the rows have to take the host's
    // current values when they are asked for.
    host_.values = {{"display.menu_dim", 60}, {"display.menu_opacity", 100}};
    EXPECT_EQ(view_rows(ui.get()), (Rows{"Game dimming=60", "Menu opacity=100"}));
    // The prompt and view label arrays exist only when a chosen item needs them. Neither menu look
    // item does.
    EXPECT_EQ(ui->confirm_texts, nullptr);
    EXPECT_EQ(ui->owned_view_labels, nullptr);
}

TEST_F(StandardItems, ExtraItemsFollowTheStandardOnes)
{
    const KestalRuntimeUiItem extras[] = {item("x.one", "Graphics"), item("x.two", "Graphics")};
    config_.standard_items = bits({KESTAL_STD_FULLSCREEN, KESTAL_STD_RESUME});
    config_.extra_items = extras;
    config_.extra_count = 2;
    Ui ui = make_standard(config_);
    ASSERT_TRUE(ui);
    // Sections stand in the order their first item appears. Graphics comes last here because only
    // the extras use it, while the full table puts it second.
    EXPECT_EQ(section_names(ui.get()), (Rows{"Display", "System", "Graphics"}));
    EXPECT_EQ(keys(ui.get()), (Rows{"display.fullscreen", "system.resume", "x.one", "x.two"}));
    EXPECT_NE(ui->config.items + 2, extras) << "the extra records are copied";

    // With no array to read from, the count must be ignored; following it would read 1000 records
    // through a null pointer.
    config_.extra_items = nullptr;
    config_.extra_count = 1000;
    Ui without = make_standard(config_);
    ASSERT_TRUE(without);
    EXPECT_EQ(keys(without.get()), (Rows{"display.fullscreen", "system.resume"}))
        << "a count without items adds nothing";
}

TEST_F(StandardItems, ViewModesOffered)
{
    // Native is offered in every case, first and with value 0. The values are fixed per mode
    // rather than positions in the list: adaptive keeps 2 even when it is the second entry. A null
    // fixed_label gives "16:9 fixed", and the extra low bit in the last mask adds no entry.
    const struct {
        uint32_t modes;
        const char *fixed_label;
        Rows labels;
        std::vector<int32_t> values;
    } cases[] = {
        {0, nullptr, {"Native"}, {0}},
        {KESTAL_VIEW_MODE_ADAPTIVE, nullptr, {"Native", "Adaptive"}, {0, 2}},
        {KESTAL_VIEW_MODE_FIXED, nullptr, {"Native", "16:9 fixed"}, {0, 1}},
        {KESTAL_VIEW_MODE_FIXED | KESTAL_VIEW_MODE_ADAPTIVE | 1u, "Wide", {"Native", "Wide", "Adaptive"}, {0, 1, 2}},
    };
    for (const auto &c : cases) {
        config_.standard_items = bits({KESTAL_STD_VIEW_MODE});
        config_.view_modes = c.modes;
        config_.fixed_label = c.fixed_label;
        Ui ui = make_standard(config_);
        ASSERT_TRUE(ui);
        const KestalRuntimeUiItem &view = ui->config.items[0];
        // Must hold before the next lines, which use the count as the length of both arrays.
        ASSERT_EQ(view.choice_count, c.labels.size()) << c.modes;
        EXPECT_EQ(Rows(view.choices, view.choices + view.choice_count), c.labels);
        EXPECT_EQ(std::vector<int32_t>(view.choice_values, view.choice_values + view.choice_count), c.values);
        // The item borrows arrays that the engine owns, because the labels differ per config. They
        // must live as long as the item does.
        EXPECT_EQ(view.choices, ui->owned_view_labels);
        EXPECT_EQ(view.choice_values, ui->owned_view_values);
    }

    // The view mode bit and the "Wide" label are left over from the loop; the label plays no part
    // because only adaptive is offered.
    config_.view_modes = KESTAL_VIEW_MODE_ADAPTIVE;
    config_.native_label = "Original";
    Ui ui = make_standard(config_);
    ASSERT_TRUE(ui);
    ASSERT_EQ(kestal_runtime_ui_open_section(ui.get(), "Display"), 1);
    EXPECT_EQ(view_rows(ui.get()), Rows{"View mode=Original"});
    press(ui.get(), KESTAL_RUNTIME_UI_IN_RIGHT);
    // One step moves from entry 0 to entry 1, but what reaches the host is that entry's value, 2,
    // not its index.
    EXPECT_EQ(host_.values["display.view_mode"], 2) << "stepping right from native gives adaptive";
    EXPECT_EQ(view_rows(ui.get()), Rows{"View mode=Adaptive"});
}

TEST_F(StandardItems, Maxima)
{
    // Zero and negative maxima fall back to the defaults 8, 8 and 10. Positive ones are taken as
    // given, even above the default: 99 slots stay 99.
    const struct {
        int32_t window, resolution, slots;
        int32_t want_window, want_resolution, want_slots;
    } cases[] = {{0, 0, 0, 8, 8, 10}, {-4, -1, -9, 8, 8, 10}, {3, 16, 99, 3, 16, 99}};
    for (const auto &c : cases) {
        config_.standard_items = bits({KESTAL_STD_WINDOW_SCALE, KESTAL_STD_RESOLUTION_SCALE, KESTAL_STD_STATE_SLOT});
        config_.window_scale_max = c.window;
        config_.resolution_scale_max = c.resolution;
        config_.state_slot_max = c.slots;
        Ui ui = make_standard(config_);
        ASSERT_TRUE(ui);
        const struct {
            const char *key;
            int32_t max;
        } ranges[] = {{"display.window_scale", c.want_window},
                      {"graphics.resolution_scale", c.want_resolution},
                      {"system.state_slot", c.want_slots}};
        for (const auto &r : ranges) {
            const KestalRuntimeUiItem *it = find(ui.get(), r.key);
            ASSERT_TRUE(it);
            EXPECT_EQ(it->kind, KESTAL_RUNTIME_UI_RANGE);
            // The lower end stays 1 whatever maximum the config asks for.
            EXPECT_EQ(it->min, 1) << r.key;
            EXPECT_EQ(it->max, r.max) << r.key;
        }
    }
}

TEST_F(StandardItems, PromptsOnlyWithTheTwoPressActions)
{
    config_.standard_items = bits({KESTAL_STD_RESUME, KESTAL_STD_RESET});
    Ui plain = make_standard(config_);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->confirm_texts, nullptr);
    ASSERT_EQ(kestal_runtime_ui_open_section(plain.get(), "System"), 1);
    // Moves straight to the second row. Resume is row 0 and reset is row 1, following the table
    // order.
    plain->row = 1;
    press(plain.get(), KESTAL_RUNTIME_UI_IN_ACCEPT);
    EXPECT_EQ(host_.actions, Rows{"system.reset"}) << "without prompts an action runs on the first accept";

    // Reset precedes both of these actions in the table, so it is item 0 and the action under test
    // is item 1. confirm_texts runs parallel to the items, with null for an item that acts on the
    // first press.
    for (int bit : {KESTAL_STD_RETURN_TO_LAUNCHER, KESTAL_STD_QUIT}) {
        config_.standard_items = bits({KESTAL_STD_RESET, bit});
        Ui ui = make_standard(config_);
        ASSERT_TRUE(ui);
        ASSERT_TRUE(ui->confirm_texts) << bit;
        EXPECT_EQ(ui->confirm_texts[0], nullptr);
        EXPECT_STREQ(ui->confirm_texts[1],
                     bit == KESTAL_STD_QUIT ? "Press again to quit" : "Press again for the launcher");
    }
}

TEST_F(StandardItems, NothingChosenGivesNoEngine)
{
    EXPECT_EQ(kestal_runtime_ui_create_standard(nullptr), nullptr);
    config_.standard_items = 0;
    EXPECT_EQ(kestal_runtime_ui_create_standard(&config_), nullptr);
    // The mask is not zero, yet bit 40 names no item. The refusal therefore has to depend on the
    // items made, not on the mask alone.
    config_.standard_items = uint64_t{1} << 40;
    EXPECT_EQ(kestal_runtime_ui_create_standard(&config_), nullptr) << "bits without items choose nothing";
}

} // namespace
