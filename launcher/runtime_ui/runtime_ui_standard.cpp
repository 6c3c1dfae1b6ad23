// The standard item set: the fixed table, the view-mode choice built from
// the host's modes, the two-press prompts, and the hand-over of the arrays
// made here to the engine.
#include "runtime_ui_standard.h"

#include <cstdlib>

namespace {

// Where an item's highest value comes from.
enum MaxFrom { kFixedMax, kWindowScaleMax, kResolutionScaleMax, kStateSlotMax };

// One row of the table below. The strings are literals and are handed to the engine as pointers,
// so they outlive it without being copied.
struct StandardItem {
    int bit;
    const char *key;
    const char *path;
    const char *label;
    const char *help;
    int32_t kind;
    int32_t min;
    int32_t max;
    // Unless this is kFixedMax, the row's own max is ignored and highest takes the limit from the
    // host's configuration; such rows hold 0 there.
    MaxFrom max_from;
    int32_t step;
    // Null for the view mode too, although it is a choice: item_from puts in the labels made for
    // this host.
    const char *const *choices; // fixed choice labels, valued 0, 1, ...
    uint64_t choice_count;
    const char *prompt;         // the two-press prompt of an action
};

// A label's position is its value, because items using these tables get no choice_values.
// Reordering a table would change what the host is told.
const char *const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char *const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

constexpr int32_t kToggle = KESTAL_RUNTIME_UI_TOGGLE, kRange = KESTAL_RUNTIME_UI_RANGE,
                  kChoice = KESTAL_RUNTIME_UI_CHOICE, kAction = KESTAL_RUNTIME_UI_ACTION;

// The items in the order they are made.
const StandardItem kStandardItems[] = {
    {KESTAL_STD_FULLSCREEN, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
     kChoice, 0, 2, kFixedMax, 1, kFullscreenChoices, 3, nullptr},
    {KESTAL_STD_WINDOW_SCALE, "display.window_scale", "Display", "Window scale",
     "Resize the window in native-size steps.", kRange, 1, 0, kWindowScaleMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_VIEW_MODE, "display.view_mode", "Display", "View mode",
     "Native, fixed widescreen, or live window aspect.", kChoice, 0, 2, kFixedMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_WIDESCREEN_HUD, "display.widescreen_hud", "Display", "Edge HUD",
     "Anchor status groups to widescreen edges.", kToggle, 0, 1, kFixedMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_MENU_LOOK, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.",
     kRange, 0, 100, kFixedMax, 10, nullptr, 0, nullptr},
    {KESTAL_STD_MENU_LOOK, "display.menu_opacity", "Display", "Menu opacity",
     "How solid the menus' backgrounds are.", kRange, 0, 100, kFixedMax, 10, nullptr, 0, nullptr},
    {KESTAL_STD_INTEGER_SCALE, "graphics.integer_scale", "Graphics", "Integer scaling",
     "Snap output to whole native-pixel multiples.", kToggle, 0, 1, kFixedMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_LINEAR_FILTER, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.",
     kToggle, 0, 1, kFixedMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_TEXTURE_FILTER, "graphics.texture_filter", "Graphics", "Texture filtering",
     "Choose nearest or linear sampling.", kChoice, 0, 1, kFixedMax, 1, kTextureFilterChoices, 2, nullptr},
    {KESTAL_STD_FMV_FILTER, "graphics.fmv_filter", "Graphics", "FMV filtering",
     "Choose how full-motion video is scaled up.", kChoice, 0, 3, kFixedMax, 1, kFmvFilterChoices, 4, nullptr},
    {KESTAL_STD_RESOLUTION_SCALE, "graphics.resolution_scale", "Graphics", "Resolution scale",
     "Set the internal rendering resolution.", kRange, 1, 0, kResolutionScaleMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_COLOR_CORRECTION, "graphics.color_correction", "Graphics", "Color correction",
     "Use display-aware handheld color correction.", kToggle, 0, 1, kFixedMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_LCD_GHOSTING, "graphics.lcd_ghosting", "Graphics", "LCD ghosting",
     "Simulate the original LCD response.", kToggle, 0, 1, kFixedMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_AUDIO, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", kToggle, 0, 1,
     kFixedMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_VOLUME, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", kRange, 0, 100,
     kFixedMax, 5, nullptr, 0, nullptr},
    {KESTAL_STD_RESUME, "system.resume", "System", "Resume game", "Close settings and return to the game.", kAction,
     0, 0, kFixedMax, 0, nullptr, 0, nullptr},
    {KESTAL_STD_STATE_SLOT, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.",
     kRange, 1, 0, kStateSlotMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_SAVE_STATE, "system.save_state", "System", "Save state", "Save the current state.", kAction, 0, 0,
     kFixedMax, 0, nullptr, 0, nullptr},
    {KESTAL_STD_LOAD_STATE, "system.load_state", "System", "Load state", "Load the current state slot.", kAction, 0,
     0, kFixedMax, 0, nullptr, 0, nullptr},
    {KESTAL_STD_PAUSE_IN_MENU, "system.pause_in_menu", "System", "Pause in menu",
     "Hold the game while a menu is open.", kToggle, 0, 1, kFixedMax, 1, nullptr, 0, nullptr},
    {KESTAL_STD_RESET, "system.reset", "System", "Reset game", "Reset the emulated machine.", kAction, 0, 0,
     kFixedMax, 0, nullptr, 0, nullptr},
    {KESTAL_STD_RETURN_TO_LAUNCHER, "system.return_to_launcher", "System", "Return to launcher",
     "Close the game, open the launcher. Press twice.", kAction, 0, 0, kFixedMax, 0, nullptr, 0,
     "Press again for the launcher"},
    {KESTAL_STD_QUIT, "system.quit", "System", "Quit game", "Close the game. Press twice.", kAction, 0, 0,
     kFixedMax, 0, nullptr, 0, "Press again to quit"},
};

// One bit may select several rows: bit 19 (0x80000) brings in both the dimming and the opacity
// item, and each counts separately.
bool chosen(const KestalRuntimeUiStandardConfig &c, int bit)
{
    return (c.standard_items >> bit) & 1u;
}

// A configuration filled with zeros therefore gets the defaults.
int32_t or_default(int32_t value, int32_t fallback)
{
    return value > 0 ? value : fallback;
}

// With window_scale_max 0 the window scale runs from 1 to 8; with 4 it runs from 1 to 4.
int32_t highest(const KestalRuntimeUiStandardConfig &c, const StandardItem &s)
{
    switch (s.max_from) {
    case kWindowScaleMax:
        return or_default(c.window_scale_max, 8);
    case kResolutionScaleMax:
        return or_default(c.resolution_scale_max, 8);
    case kStateSlotMax:
        return or_default(c.state_slot_max, 10);
    default:
        return s.max;
    }
}

// A null extra_items counts as no items whatever extra_count says, so the sizing and the copying
// below agree and nothing is read through null.
uint64_t extra_count(const KestalRuntimeUiStandardConfig &c)
{
    return c.extra_items ? c.extra_count : 0;
}

// The arrays made for the engine; each is freed unless handed over.
struct Arrays {
    // There is no destructor: whoever gives up before the hand-over must call release. The arrays
    // come from calloc because they are given back with free.
    KestalRuntimeUiItem *items = nullptr;
    const char **prompts = nullptr;
    const char **view_labels = nullptr;
    int32_t *view_values = nullptr;
    uint64_t view_count = 0;

    // Works after a partial allocation too, since the pointers start null and free accepts null.
    // The pointers are not cleared, so it may run once at most.
    void release()
    {
        std::free(items);
        std::free(prompts);
        std::free(view_labels);
        std::free(view_values);
    }
};

// The view modes offered, in order: native always, then fixed and adaptive
// as the host offers them.
bool make_view_modes(const KestalRuntimeUiStandardConfig &c, Arrays &a)
{
    // Three slots cover the largest set of modes. If one allocation fails, the other stays in a
    // for the caller to release.
    a.view_labels = static_cast<const char **>(std::calloc(3, sizeof(const char *)));
    a.view_values = static_cast<int32_t *>(std::calloc(3, sizeof(int32_t)));
    if (!a.view_labels || !a.view_values)
        return false;
    // Adds to both arrays at the same index, which keeps each label with its value. When just the
    // adaptive mode is offered, the labels are Native and Adaptive, the values 0 and 2 and the
    // count 2, so 2 means adaptive whether or not the fixed mode is there.
    const auto offer = [&](const char *label, int32_t value) {
        a.view_labels[a.view_count] = label;
        a.view_values[a.view_count++] = value;
    };
    offer(c.native_label ? c.native_label : "Native", 0);
    if (c.view_modes & KESTAL_VIEW_MODE_FIXED)
        offer(c.fixed_label ? c.fixed_label : "16:9 fixed", 1);
    if (c.view_modes & KESTAL_VIEW_MODE_ADAPTIVE)
        offer(c.adaptive_label ? c.adaptive_label : "Adaptive", 2);
    return true;
}

// Reads the view-mode arrays from a, so allocate must have succeeded first. Fields it does not set
// stay zero, among them choice_values for the other items.
KestalRuntimeUiItem item_from(const KestalRuntimeUiStandardConfig &c, const StandardItem &s, const Arrays &a)
{
    KestalRuntimeUiItem item{};
    item.key = s.key;
    item.path = s.path;
    item.label = s.label;
    item.help = s.help;
    item.kind = s.kind;
    item.min = s.min;
    item.max = highest(c, s);
    item.step = s.step;
    item.choices = s.choices;
    item.choice_count = s.choice_count;
    // The values go in along with the labels because a label's position is not its value once the
    // fixed mode is left out.
    if (s.bit == KESTAL_STD_VIEW_MODE) {
        item.choices = a.view_labels;
        item.choice_count = a.view_count;
        item.choice_values = a.view_values;
    }
    return item;
}

// Allocates the arrays for n items; false when one cannot be had.
bool allocate(const KestalRuntimeUiStandardConfig &c, uint64_t n, Arrays &a)
{
    // Zero-filled, so entries and fields not written later read as null or 0.
    a.items = static_cast<KestalRuntimeUiItem *>(std::calloc(n, sizeof(KestalRuntimeUiItem)));
    if (!a.items)
        return false;
    // The two actions named here are the table's only rows with a prompt. A further row with one
    // would have to be added to this test, or its prompt would be dropped when neither of these is
    // chosen.
    if (chosen(c, KESTAL_STD_RETURN_TO_LAUNCHER) || chosen(c, KESTAL_STD_QUIT)) {
        a.prompts = static_cast<const char **>(std::calloc(n, sizeof(const char *)));
        if (!a.prompts)
            return false;
    }
    // Without the view mode there is nothing more to allocate, and that counts as success.
    return !chosen(c, KESTAL_STD_VIEW_MODE) || make_view_modes(c, a);
}

} // namespace

// Goes over the table twice with the same test, first to count and then to fill, so the filled
// entries match the allocated ones exactly.
extern "C" KestalRuntimeUi *kestal_runtime_ui_create_standard(const KestalRuntimeUiStandardConfig *config)
{
    if (!config)
        return nullptr;
    const KestalRuntimeUiStandardConfig &c = *config;
    uint64_t n = extra_count(c);
    for (const StandardItem &s : kStandardItems)
        n += chosen(c, s.bit);
    // A menu without items is refused here, before anything is allocated.
    if (n == 0)
        return nullptr;
    Arrays a;
    if (!allocate(c, n, a)) {
        a.release();
        return nullptr;
    }
    uint64_t filled = 0;
    for (const StandardItem &s : kStandardItems) {
        if (!chosen(c, s.bit))
            continue;
        // Prompts run parallel to the items, so this index must be used before the next statement
        // advances it. Rows without a prompt store null, and so do the extra items, whose entries
        // are left as calloc made them.
        if (a.prompts)
            a.prompts[filled] = s.prompt;
        a.items[filled++] = item_from(c, s, a);
    }
    // Copies the structures only; the texts and tables they point to remain the host's.
    for (uint64_t i = 0; i < extra_count(c); ++i)
        a.items[filled++] = c.extra_items[i];
    // Works on a copy, which leaves the caller's configuration as it was while items and
    // item_count are replaced.
    KestalRuntimeUiConfig base = c.base;
    base.items = a.items;
    base.item_count = filled;
    KestalRuntimeUi *ui = kestal_runtime_ui_create(&base);
    // Until this succeeds the arrays still belong to this function, so a failure must release them
    // here.
    if (!ui) {
        a.release();
        return nullptr;
    }
    // From here the engine owns the arrays, and a.release must no longer run. Arrays that were not
    // needed are handed over as null.
    ui->owned_items = a.items;
    ui->owned_view_labels = a.view_labels;
    ui->owned_view_values = a.view_values;
    ui->confirm_texts = a.prompts;
    return ui;
}
