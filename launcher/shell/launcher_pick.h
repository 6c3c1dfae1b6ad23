// Every request the launcher makes for a file or a folder: one PickRequest
// handed to ui_pick, which shows the desktop's dialog and, when that cannot
// run, the launcher's own browser. The answer reaches the asker only
// through the request's callback (null: cancelled): at once for a desktop
// dialog, on a later frame for the browser. Main thread only.
#pragma once

#include "launcher_model.h"

#include <functional>
#include <string>
#include <vector>

enum { PICK_OPEN = 0, PICK_SAVE = 1, PICK_FOLDER = 2 };

// Move-only; a move leaves the source empty, callback included.
struct PickRequest {
    int kind = PICK_OPEN;              // any other value: not offered to the desktop, opened by the browser
    std::string title;                 // empty: the dialog's own default
    std::vector<std::string> filters;  // "*.cue" and the like; empty: every file
    std::string filter_label;
    std::string start_path;            // a file or folder where browsing starts
    bool embedded = false;             // the browser draws inside the setup wizard
    std::function<void(const char *)> on_pick;

    PickRequest() = default;
    PickRequest(PickRequest &&other) noexcept;
    PickRequest &operator=(PickRequest &&other) noexcept;
    PickRequest(const PickRequest &) = delete;
    PickRequest &operator=(const PickRequest &) = delete;
};

enum { PICK_BUFFER = 512 };
// The path a desktop dialog chose; valid during the callback only.
extern char g_pick_buf[PICK_BUFFER];
// Set once a desktop dialog failed to run and the browser took over.
extern bool g_native_picker_failed;

void ui_pick(LauncherModel *m, PickRequest request);
void ui_pick_file(LauncherModel *m, const char *title, std::vector<std::string> filters, const char *filter_label,
                  std::function<void(const char *)> on_pick);
void ui_pick_folder(LauncherModel *m, const char *title, std::function<void(const char *)> on_pick);

// A game-image request without callback: "Select game file" for a null or
// empty title, the non-null patterns among the first count, and the start
// path of the selected image or KESTAL_DISC_HINT when they name files.
PickRequest rom_pick_request(LauncherModel *m, const char *title, const char *const *patterns, int count,
                             const char *filter_label, bool embedded);
// The same request applying the chosen image (launcher_model_set_rom).
void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embedded);
// The same request setting one disc of the set.
void request_disc_slot_picker(LauncherModel *m, int slot, const char *title, const char *const *patterns, int count,
                              const char *filter_label, bool embedded);
// The BIOS image, offered to launcher_model_request_bios_path.
void request_bios_picker(LauncherModel *m, const char *title, bool embedded);
