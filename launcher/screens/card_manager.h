// The memory-card manager: two card drafts side by side, kept by the host's
// card service (KestalLauncherCCardService) and mirrored here for drawing.
// The manager never reads or writes a card file itself; every change is an
// operation sent to the service, after which both drafts are read back.
// Main thread only.
#pragma once

#include "launcher_model.h"
#include "launcher_records.h"
#include "launcher_theme.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cardview {

struct Save {
    std::string file, title, region, game_id, raw_title;
    uint64_t size = 0;
    uint32_t blocks = 0;
    std::vector<std::array<uint32_t, KESTAL_CARD_ICON_PIXELS>> icons; // RGBA, red in the low byte
};

struct Card {
    std::vector<Save> saves;
    std::vector<std::string> messages;
    std::array<bool, KESTAL_CARD_BLOCKS> used{}; // block 1 first
    int blocks_free = 0;
    bool valid = false, structure_ok = false;
};

// The manager's mirror of one slot's draft.
struct View {
    std::string path, unavailable;
    int selected = -1;
    uint64_t generation = 0;
    bool loaded = false, dirty = false, writable = false;
    Card card;
};

// One save of one draft as it was when the reference was taken; also the
// drag-and-drop payload "PS1_CARD_SAVE".
struct Drag {
    int slot;
    int64_t index;
    uint64_t generation;
};

} // namespace cardview

namespace card_manager_ui {

constexpr uint64_t kCurrentGeneration = ~0ull; // the slot's own generation
constexpr const char *kPayload = "PS1_CARD_SAVE";

// What the unsaved-changes guard is to do once the draft may be replaced.
enum Next { NEXT_NONE = 0, NEXT_OPEN = 1, NEXT_RELOAD = 2, NEXT_CLOSE = 3, NEXT_EXIT = 4 };

struct Guard {
    int action = NEXT_NONE;
    int slot = 0;
    std::string path;
    std::function<void()> then;
    bool shown = false;
};

struct SavePrompt {
    bool request = false, shown = false;
    int slot = 0;
    uint64_t generation = 0;
    std::string path; // empty: the card's own file
};

struct DeletePrompt {
    bool request = false, shown = false;
    int slot = -1;
    int64_t index = 0;
    uint64_t generation = 0;
    std::string file, title;
};

// The one pending file request, run between frames.
struct Picker {
    bool pending = false;
    int kind = 0;
    std::string path;
    std::function<void(const std::string &)> callback;
};

struct State {
    const KestalLauncherCCardService *api = nullptr;
    void *service = nullptr;
    bool open = false, details = false, exit_ready = false;
    int details_slot = 0;
    std::string notice;
    std::array<cardview::View, 2> cards;
    Guard guard;
    SavePrompt save_prompt;
    DeletePrompt delete_prompt;
    Picker picker;
    double icon_clock = -1.0; // seconds for the icon animation; below 0 the UI clock
};

State &state();

// ---- Talking to the service ----

// Sends one operation; throws std::runtime_error with the service's text
// on failure, refreshes both views on success.
void command(int op, int slot, uint64_t value, int arg, const std::string &path, bool flag, uint64_t generation);
bool load(int slot, const std::string &path);
bool save_now(int slot, const std::string &path);
void copy_entry(const cardview::Drag &drag, int target_slot);
void shutdown();
// The save panel's button: whether it is shown for this model, and the
// opening steps (shutdown, open, load both slots, show the manager).
bool offered(const LauncherModel *m);
void open_manager(const LauncherModel *m);

// ---- Requests, confirmations and the guard ----

void request_open(int slot, std::function<void()> then);
void request_replace(int slot, int next, const std::string &path, std::function<void()> then);
void continue_guard();
void request_save(int slot, bool as);
void request_export(int slot);
void request_import(int slot);
void request_delete(int slot);
void copy_selected(LauncherModel *m, int slot);
// The dialog buttons, as the dialogs press them.
void guard_keep_editing();
void guard_discard();
void guard_save_and_continue();
void guard_save_as_and_continue();
void confirm_save();
void confirm_delete();
// The manager's close button, and the launcher window's close request
// (false when nothing is dirty and the launcher may close).
void close_manager();
bool intercept_exit();
bool has_unsaved_changes();
// The name proposed for an exported save: the save's file name with
// separators, ".." and control characters made "_", and ".mcs" appended.
std::string export_name(const std::string &file);
// The folder of a card path ("" for a bare name).
std::string folder_of(const std::string &path);

// ---- File requests ----

// Records a request; throws "A file selection is already pending" while
// another waits.
void pick(int kind, const std::string &path, std::function<void(const std::string &)> callback);
// Runs the pending request (between frames): the desktop dialog when one
// runs, else the built-in browser answering on a later frame.
void dispatch_pick(LauncherModel *m);

// ---- Drawing ----

void draw(LauncherModel *m, const LauncherTheme &theme);
void pane(LauncherModel *m, int slot, float width, float height);
void dialogs();
// A payload dropped on a pane: a copy into slot when it has exactly the
// size of a cardview::Drag (false, ignored, otherwise).
bool drop_payload(int slot, const void *data, int size);
// The text cut to whole UTF-8 characters followed by "..." to fit width
// pixels of the current font; "..." alone when nothing fits.
std::string fit(const std::string &text, float width);
// The icon frame shown at a time for a save with frames frames (0.32 s a
// frame with 2 frames, else 0.22 s); 0 without frames.
int icon_frame(size_t frames, double seconds);

// The manager window's sizes on a display with a font size.
struct WindowSizes {
    float min_w, min_h, max_w, max_h, first_w, first_h;
};
WindowSizes window_sizes(float display_w, float display_h, float font_size);
// The panes' size inside the canvas; scrolls when the canvas is narrower
// than the panes' minimum width.
struct PaneLayout {
    float width, height;
    bool scrolls;
};
PaneLayout pane_layout(float available_w, float available_h, float spacing, float font_size, float scrollbar);

} // namespace card_manager_ui
