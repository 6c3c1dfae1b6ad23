// The settings menu engine: lifecycle, input, navigation, value changes,
// the status line, two-press confirmations and the toast.
#include "runtime_ui.h"

#include "lm_text.h"
#include "runtime_ui_pages.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr float kInitialBackdropDim = 150.0f / 255.0f;

void notify_visibility(KestalRuntimeUi *ui, int open)
{
    if (ui->config.visibility)
        ui->config.visibility(ui->config.user_data, open);
}

// Shows text for frames frames (none for an empty text), keeping any
// pending confirmation.
void show_status(KestalRuntimeUi *ui, const char *text, uint32_t frames)
{
    lm_copy(ui->status, text);
    // Tests the copied text, so an empty one gets no frames and counts as not showing.
    ui->status_frames = ui->status[0] ? frames : 0;
    ui->status_carry = 0.0f;
}

// "Saved" or "Done" after a change the host accepted.
void show_done(KestalRuntimeUi *ui, const char *text)
{
    show_status(ui, text, KESTAL_RUNTIME_UI_DONE_FRAMES);
    // The new text has replaced any prompt. If the item stayed pending, the frames just set would
    // make confirmation_awaited accept a press for a prompt that is no longer on screen.
    ui->pending_confirm = nullptr;
}

// Path and depth must be reset together, because depth counts the folders in the path and the rows
// saved in row_stack.
void to_root(KestalRuntimeUi *ui)
{
    ui->folder[0] = '\0';
    ui->depth = 0;
}

// Leaves ui->section alone, so the list comes back with the same section selected.
void to_section_list(KestalRuntimeUi *ui)
{
    ui->in_section = 0;
    ui->row = 0;
    to_root(ui);
}

// Compares key texts rather than addresses, so another record with the same key can complete a
// confirmation. A null key equals an empty one.
bool same_key(const KestalRuntimeUiItem *a, const KestalRuntimeUiItem *b)
{
    return std::strcmp(a->key ? a->key : "", b->key ? b->key : "") == 0;
}

// The pending confirmation is for item and its prompt still shows.
bool confirmation_awaited(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item)
{
    // The frame test makes a late press ask again: a pending item whose prompt has run out no
    // longer counts.
    return ui->pending_confirm && same_key(ui->pending_confirm, item) && ui->status_frames != 0;
}

void await_confirmation(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, const char *prompt)
{
    show_status(ui, prompt, KESTAL_RUNTIME_UI_PROMPT_FRAMES);
    // Keeps the pointer, not a copy, so the item record must stay valid while the confirmation is
    // pending.
    ui->pending_confirm = item;
}

// Scans the current page, so callers must set the section and folder first. If no row can be
// selected, the selection stays on row 0.
void select_first_row(KestalRuntimeUi *ui)
{
    ui->row = 0;
    if (!(ui->config.nav_flags & KESTAL_RUNTIME_UI_NAV_SKIP_DISABLED))
        return;
    const uint64_t rows = kestal_runtime_ui_page_entry_count(ui);
    for (uint64_t r = 0; r < rows; ++r) {
        RuiEntry entry;
        rui_page_walk(ui, r, &entry);
        if (rui_entry_selectable(ui, entry)) {
            ui->row = r;
            return;
        }
    }
}

// Enters the folder named by entry: false at the deepest level or when
// the folder path would grow past its buffer.
bool enter_folder(KestalRuntimeUi *ui, const RuiEntry &entry)
{
    if (entry.item || entry.folder_len == 0 || ui->depth >= KESTAL_RUNTIME_UI_MAX_DEPTH)
        return false;
    char name[KESTAL_RUNTIME_UI_ROW_TEXT_SIZE];
    rui_copy_span(name, sizeof name, entry.folder, entry.folder_len);
    const size_t old_len = std::strlen(ui->folder);
    const size_t sep = old_len ? 1 : 0;
    // Measured on the copy in name, so the size test and the memcpy below agree on the length.
    const size_t name_len = std::strlen(name);
    // The 1 taken off leaves room for the terminator. Entering "CRT" from "Video" needs 5 + 1 + 3
    // = 9 characters for "Video/CRT".
    if (old_len + sep + name_len > KESTAL_RUNTIME_UI_FOLDER_SIZE - 1)
        return false;
    // Saves the selection before select_first_row overwrites it; leaving the folder takes it back.
    // The depth test above keeps this index inside the stack.
    ui->row_stack[ui->depth++] = ui->row;
    if (sep)
        ui->folder[old_len] = '/';
    // One byte more than the name brings its terminator along, replacing the one the slash may
    // have overwritten.
    std::memcpy(ui->folder + old_len + sep, name, name_len + 1);
    select_first_row(ui);
    return true;
}

// Moves the page selection one row up (dir -1) or down (+1), wrapping; with
// disabled items passed over, it stays when no row can be selected.
void step_row(KestalRuntimeUi *ui, int dir)
{
    const uint64_t rows = kestal_runtime_ui_page_entry_count(ui);
    if (rows == 0)
        return;
    const bool skip = ui->config.nav_flags & KESTAL_RUNTIME_UI_NAV_SKIP_DISABLED;
    // A selection beyond the end, possible when the page has become shorter, starts from row 0.
    uint64_t row = ui->row < rows ? ui->row : 0;
    // At most one full round: the last try lands on the starting row again, so the loop ends even
    // when every row is disabled. With 3 rows, up from row 0 tries 2, then 1, then 0.
    for (uint64_t tries = 0; tries < rows; ++tries) {
        row = dir < 0 ? (row == 0 ? rows - 1 : row - 1) : (row + 1 >= rows ? 0 : row + 1);
        RuiEntry entry;
        rui_page_walk(ui, row, &entry);
        if (!skip || rui_entry_selectable(ui, entry)) {
            ui->row = row;
            return;
        }
    }
}

void step_section(KestalRuntimeUi *ui, int dir)
{
    const uint64_t n = ui->section_count;
    if (n == 0) {
        ui->section = 0;
        return;
    }
    const uint64_t s = ui->section < n ? ui->section : 0;
    // Wraps at both ends: with 4 sections, up from 0 gives 3 and down from 3 gives 0.
    ui->section = dir < 0 ? (s == 0 ? n - 1 : s - 1) : (s + 1 >= n ? 0 : s + 1);
}

const char *confirm_prompt(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item)
{
    if (!ui->confirm_texts)
        return nullptr;
    const KestalRuntimeUiItem *items = ui->config.items;
    // confirm_texts runs parallel to config.items, so an item's position in that array is also its
    // prompt's index. An item from outside the array has no such index and gets no prompt.
    if (item < items || item >= items + ui->config.item_count)
        return nullptr;
    const char *prompt = ui->confirm_texts[item - items];
    return prompt && *prompt ? prompt : nullptr;
}

// For an item with a prompt, the first press only shows it; a second press while it still shows
// runs the action. Items without a prompt run at once.
void run_action(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item)
{
    if (const char *prompt = confirm_prompt(ui, item)) {
        if (!confirmation_awaited(ui, item)) {
            await_confirmation(ui, item, prompt);
            return;
        }
        // Cleared before the callback, so one confirmation allows one run even if the action
        // returns 0 and show_done is not reached.
        ui->pending_confirm = nullptr;
    }
    // After a result of 0 the status stays as the callback left it, so an action can show its own
    // message or ask through kestal_runtime_ui_confirm.
    if (ui->config.action(ui->config.user_data, item))
        show_done(ui, "Done");
}

// The value after one step of a choice in direction dir; false when the
// choice has no values.
bool next_choice(const KestalRuntimeUiItem *item, int current, int dir, int *out)
{
    // Uses 64 bits because max - min + 1 can overflow an int. Without a choice_count, min 2 and
    // max 5 give 4 choices; with one, max is not consulted.
    const int64_t count = item->choice_count ? static_cast<int64_t>(item->choice_count)
                                             : static_cast<int64_t>(item->max) - item->min + 1;
    if (count <= 0)
        return false;
    // Adding count before the remainder keeps a step down from going negative: index 0 of 3 with
    // dir -1 gives (0 + 3 - 1) % 3 = 2, the last value. A current value missing from the list
    // counts as index 0.
    if (item->choice_values) {
        int64_t index = 0;
        for (int64_t i = 0; i < count; ++i)
            if (item->choice_values[i] == current) {
                index = i;
                break;
            }
        *out = item->choice_values[(index + count + dir) % count];
    } else {
        *out = static_cast<int>(item->min + (current + count - item->min + dir) % count);
    }
    return true;
}

// Stops at the bounds instead of wrapping: 95 with step 10 and max 100 gives 100. Steps below 2
// count as 1, and the 64-bit sum cannot overflow near the limits of int.
int next_range(const KestalRuntimeUiItem *item, int current, int delta)
{
    const int64_t step = item->step < 2 ? 1 : item->step;
    int64_t value = delta < 0 ? current - step : current + step;
    if (value < item->min)
        value = item->min;
    if (value > item->max)
        value = item->max;
    return static_cast<int>(value);
}

// Reads the current value from the host, works out the next one and offers it to set. Without a
// set callback or a readable value nothing happens.
void change_value(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, int delta, int repeat)
{
    const KestalRuntimeUiConfig &c = ui->config;
    int current = 0;
    if (!c.set || !kestal_runtime_ui_current_value(ui, item, &current))
        return;
    int value = current;
    if (item->kind == KESTAL_RUNTIME_UI_TOGGLE) {
        // A held key would otherwise flip the toggle back and forth.
        if (repeat)
            return;
        value = current == 0 ? 1 : 0;
    } else if (item->kind == KESTAL_RUNTIME_UI_CHOICE) {
        if (!next_choice(item, current, delta < 0 ? -1 : 1, &value))
            return;
    } else {
        value = next_range(item, current, delta);
    }
    // At the end of a range the value does not move, so the host is not called and no "Saved"
    // appears. A value the host refuses also ends here, before changed is called.
    if (value == current || !c.set(c.user_data, item, value))
        return;
    show_done(ui, "Saved");
    if (c.changed)
        c.changed(c.user_data);
}

void start_edit(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item)
{
    ui->edit_text[0] = '\0';
    // A failed callback may have left part of a text behind, so the buffer is emptied again.
    if (ui->config.get_text &&
        !ui->config.get_text(ui->config.user_data, item, ui->edit_text, sizeof ui->edit_text))
        ui->edit_text[0] = '\0';
    // Guards against a callback that filled the whole buffer without a terminator.
    ui->edit_text[sizeof ui->edit_text - 1] = '\0';
    ui->editing = 1;
}

void act_on_item(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, int delta, int confirm, int repeat)
{
    // Needed even though navigation can pass over disabled rows, because without that flag they
    // can still be selected.
    if (!kestal_runtime_ui_item_enabled(ui, item))
        return;
    // Texts and actions react only to a fresh accept press; left, right and held keys do nothing
    // on them.
    const bool press = confirm && !repeat;
    switch (item->kind) {
    case KESTAL_RUNTIME_UI_TEXT:
        if (press)
            start_edit(ui, item);
        return;
    case KESTAL_RUNTIME_UI_ACTION:
        if (press && ui->config.action)
            run_action(ui, item);
        return;
    default:
        change_value(ui, item, delta, repeat);
    }
}

void page_input(KestalRuntimeUi *ui, int code, int repeat)
{
    switch (code) {
    case KESTAL_RUNTIME_UI_IN_BACK:
        // Goes up one folder, or back to the section list when already at the page's root. Repeats
        // are ignored so that a held key does not climb through several levels.
        if (!repeat && !kestal_runtime_ui_leave_folder(ui))
            to_section_list(ui);
        break;
    case KESTAL_RUNTIME_UI_IN_UP:
    case KESTAL_RUNTIME_UI_IN_DOWN:
        step_row(ui, code == KESTAL_RUNTIME_UI_IN_UP ? -1 : 1);
        break;
    case KESTAL_RUNTIME_UI_IN_ACCEPT:
        // Passes both a step of +1 and confirm, so accept opens folders, starts edits and runs
        // actions, and also moves a value forward.
        kestal_runtime_ui_adjust_current(ui, 1, 1, repeat);
        break;
    case KESTAL_RUNTIME_UI_IN_LEFT:
    case KESTAL_RUNTIME_UI_IN_RIGHT:
        // With confirm at 0, left and right can change values but cannot open a folder.
        kestal_runtime_ui_adjust_current(ui, code == KESTAL_RUNTIME_UI_IN_LEFT ? -1 : 1, 0, repeat);
        break;
    }
}

void section_list_input(KestalRuntimeUi *ui, int code, int repeat)
{
    switch (code) {
    case KESTAL_RUNTIME_UI_IN_BACK:
        if (!repeat)
            kestal_runtime_ui_close(ui);
        break;
    case KESTAL_RUNTIME_UI_IN_UP:
    case KESTAL_RUNTIME_UI_IN_DOWN:
        step_section(ui, code == KESTAL_RUNTIME_UI_IN_UP ? -1 : 1);
        break;
    case KESTAL_RUNTIME_UI_IN_ACCEPT:
        if (!repeat)
            kestal_runtime_ui_enter_section(ui, ui->section);
        break;
    }
}

float clamp_unit(float v)
{
    return v > 1.0f ? 1.0f : v > 0.0f ? v : 0.0f; // NaN gives 0
}

} // namespace

extern "C" {

KestalRuntimeUi *kestal_runtime_ui_create(const KestalRuntimeUiConfig *config)
{
    if (!config || !config->items || config->item_count == 0)
        return nullptr;
    // The zeroed memory is the starting state: closed, no pending item, empty texts and null owned
    // pointers.
    auto *ui = static_cast<KestalRuntimeUi *>(std::calloc(1, sizeof(KestalRuntimeUi)));
    if (!ui)
        return nullptr;
    // Copies the record but not what it points to, so the items must stay valid while the menu
    // uses them. It comes before the section build, which receives nothing but ui.
    ui->config = *config;
    if (!rui_sections_build(ui)) {
        std::free(ui);
        return nullptr;
    }
    ui->backdrop_dim = kInitialBackdropDim;
    ui->menu_opacity = 1.0f;
    return ui;
}

void kestal_runtime_ui_destroy(KestalRuntimeUi *ui)
{
    if (!ui)
        return;
    // Tells the host while the menu is still intact. A menu that is already closed sends no second
    // notice.
    if (ui->open)
        notify_visibility(ui, 0);
    rui_sections_free(ui);
    // Pointers that were never set are still null from calloc, and free accepts null.
    std::free(ui->owned_items);
    std::free(ui->owned_view_labels);
    std::free(ui->owned_view_values);
    std::free(ui->confirm_texts);
    std::free(ui);
}

int kestal_runtime_ui_is_open(const KestalRuntimeUi *ui)
{
    return ui && ui->open;
}

// On an open menu this just returns to the section list; the host is told only when the menu was
// closed.
void kestal_runtime_ui_open(KestalRuntimeUi *ui)
{
    if (!ui)
        return;
    to_section_list(ui);
    if (!ui->open) {
        ui->open = 1;
        notify_visibility(ui, 1);
    }
}

void kestal_runtime_ui_close(KestalRuntimeUi *ui)
{
    if (!ui)
        return;
    // Runs before the open test, so an edit or a pending confirmation is dropped even if the menu
    // is already closed.
    ui->editing = 0;
    // Only a confirmation's prompt is wiped; another status, such as "Saved", may stay after
    // closing.
    if (ui->pending_confirm) {
        ui->pending_confirm = nullptr;
        show_status(ui, "", 0);
    }
    if (!ui->open)
        return;
    to_root(ui);
    // The state is final before the callback runs, so a host that asks whether the menu is open
    // gets the new answer.
    ui->open = 0;
    ui->in_section = 0;
    notify_visibility(ui, 0);
}

// Returns 1 when the menu used the input. While open it takes everything, releases and unknown
// codes included; while closed it takes only a fresh press of the menu key.
int kestal_runtime_ui_handle_input(KestalRuntimeUi *ui, int code, int down, int repeat)
{
    if (!ui)
        return 0;
    if (!ui->open) {
        if (code != KESTAL_RUNTIME_UI_IN_MENU || !down || repeat)
            return 0;
        kestal_runtime_ui_open(ui);
        return 1;
    }
    if (!down)
        return 1;
    if (code == KESTAL_RUNTIME_UI_IN_MENU) {
        if (!repeat)
            kestal_runtime_ui_close(ui);
    } else if (ui->in_section) {
        page_input(ui, code, repeat);
    } else {
        section_list_input(ui, code, repeat);
    }
    return 1;
}

void kestal_runtime_ui_adjust_current(KestalRuntimeUi *ui, int delta, int confirm, int repeat)
{
    RuiEntry entry;
    // rui_page_walk fills entry and returns the number of rows, so a selection at or past that
    // number ends here before entry is used.
    if (!ui || ui->row >= rui_page_walk(ui, ui->row, &entry))
        return;
    if (!entry.item) {
        if (confirm && !repeat)
            enter_folder(ui, entry);
        return;
    }
    act_on_item(ui, entry.item, delta, confirm, repeat);
}

void kestal_runtime_ui_enter_section(KestalRuntimeUi *ui, uint64_t section)
{
    if (!ui || section >= ui->section_count)
        return;
    ui->section = section;
    ui->in_section = 1;
    // The folder is reset before the first row is chosen, since that choice depends on the page
    // being shown.
    to_root(ui);
    select_first_row(ui);
}

int kestal_runtime_ui_open_section(KestalRuntimeUi *ui, const char *name)
{
    if (!ui || !name)
        return 0;
    for (uint64_t s = 0; s < ui->section_count; ++s) {
        if (std::strcmp(ui->sections[s], name) != 0)
            continue;
        // Opening must come first: it resets the menu to the section list and would undo an entry
        // made before it. An unknown name returns 0 without touching the menu.
        kestal_runtime_ui_open(ui);
        kestal_runtime_ui_enter_section(ui, s);
        return 1;
    }
    return 0;
}

void kestal_runtime_ui_leave_section(KestalRuntimeUi *ui)
{
    if (ui)
        to_section_list(ui);
}

int kestal_runtime_ui_enter_folder(KestalRuntimeUi *ui, uint64_t row)
{
    RuiEntry entry;
    if (!ui || row >= rui_page_walk(ui, row, &entry))
        return 0;
    return enter_folder(ui, entry) ? 1 : 0;
}

int kestal_runtime_ui_leave_folder(KestalRuntimeUi *ui)
{
    if (!ui || ui->depth == 0)
        return 0;
    // Cuts the last folder off the path: "Video/CRT" becomes "Video", and "Video" becomes empty.
    char *slash = std::strrchr(ui->folder, '/');
    if (slash)
        *slash = '\0';
    else
        ui->folder[0] = '\0';
    ui->row = ui->row_stack[--ui->depth];
    return 1;
}

int kestal_runtime_ui_item_enabled(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item)
{
    if (!ui || !item)
        return 0;
    // Without an enabled callback every item counts as enabled.
    return !ui->config.enabled || ui->config.enabled(ui->config.user_data, item) ? 1 : 0;
}

int kestal_runtime_ui_current_value(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, int *out)
{
    if (!ui || !item || !out || !ui->config.get)
        return 0;
    return ui->config.get(ui->config.user_data, item, out) ? 1 : 0;
}

void kestal_runtime_ui_current_text(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, char *buf,
                                    size_t size)
{
    if (!buf || size == 0)
        return;
    buf[0] = '\0';
    if (!ui || !item || !ui->config.get_text)
        return;
    if (!ui->config.get_text(ui->config.user_data, item, buf, size))
        buf[0] = '\0';
    // The caller gets a terminated text even if the callback filled all size bytes.
    buf[size - 1] = '\0';
}

// A refused text returns 0 and leaves the status and any pending confirmation as they were. The
// changed callback runs only after set_text accepts.
int kestal_runtime_ui_commit_text(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, const char *text)
{
    if (!ui || !item || !ui->config.set_text || !ui->config.set_text(ui->config.user_data, item, text))
        return 0;
    show_done(ui, "Saved");
    if (ui->config.changed)
        ui->config.changed(ui->config.user_data);
    return 1;
}

int kestal_runtime_ui_wants_text_input(const KestalRuntimeUi *ui)
{
    return ui && ui->open && ui->editing;
}

// Returns 0 and shows the prompt on the first call, then 1 on a second call for the same key while
// it still shows. That answer uses the confirmation up, so a third call asks again. Asking for
// another item replaces the pending one.
int kestal_runtime_ui_confirm(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, const char *prompt)
{
    if (!ui || !item)
        return 0;
    if (confirmation_awaited(ui, item)) {
        ui->pending_confirm = nullptr;
        return 1;
    }
    await_confirmation(ui, item, prompt && *prompt ? prompt : "Press again to confirm");
    return 0;
}

void kestal_runtime_ui_set_status(KestalRuntimeUi *ui, const char *text)
{
    if (!ui)
        return;
    show_status(ui, text, KESTAL_RUNTIME_UI_PROMPT_FRAMES);
    // The new text has taken the prompt's place, so a later press must not count as its
    // confirmation.
    ui->pending_confirm = nullptr;
}

void kestal_runtime_ui_set_toast(KestalRuntimeUi *ui, const char *title, const char *body)
{
    if (!ui)
        return;
    lm_copy(ui->toast_title, title);
    lm_copy(ui->toast_body, body);
}

// Either text is enough to show the toast; setting both empty hides it.
int kestal_runtime_ui_toast_visible(const KestalRuntimeUi *ui)
{
    return ui && (ui->toast_title[0] || ui->toast_body[0]);
}

void kestal_runtime_ui_set_backdrop(KestalRuntimeUi *ui, float dim, float opacity)
{
    if (!ui)
        return;
    ui->backdrop_dim = clamp_unit(dim);
    ui->menu_opacity = clamp_unit(opacity);
}

} // extern "C"
