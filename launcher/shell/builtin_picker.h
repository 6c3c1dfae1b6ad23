// The launcher's own file and folder browser, drawn with ImGui, so that
// every pick works where the desktop has no dialog program. One browse at a
// time lives in g_picker; the view pass hosts it as a modal popup, or the
// setup wizard draws it inline for an embedded request. The answer goes to
// the request's callback through builtin_picker_finish. Nothing here
// throws: every file-system question is asked with an error code, and
// problems show in the status line. Main thread only.
#pragma once

#include "launcher_model.h"
#include "launcher_pick.h"
#include "launcher_theme.h"

#include <functional>
#include <string>
#include <vector>

struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;
    bool focus_file = false; // focus the file field the next time it is drawn
    int kind = PICK_OPEN;    // values other than save and folder open a file
    char title[96] = "Select file";
    char folder[1024] = {};  // the folder shown, and the folder field's text
    char file[1024] = {};    // the chosen or typed file
    char status[256] = {};   // shown under the listing in the warning colour
    bool overwrite_armed = false;
    std::vector<std::string> filters;
    std::string filter_label;
    std::function<void(const char *)> on_pick;
};
extern BuiltinPickerState g_picker;

// One listed row: the entry's full path and whether it is a folder.
struct PickerEntry {
    std::string path;
    bool is_dir;
};

// Starts a browse, dropping one in progress without calling its callback.
void open_builtin_picker(LauncherModel *m, PickRequest &&request);
// One frame of the browser at the cursor; in_popup closes the current
// popup on a confirm or a cancel.
void draw_builtin_rom_picker_contents(LauncherModel *m, const LauncherTheme &theme, bool in_popup);
// The pattern test on the path's file name, ignoring letter case.
bool builtin_picker_matches(const char *path);
// Ends the browse (null: cancelled): the state is reset before the
// callback runs, so the callback may start another browse.
void builtin_picker_finish(const char *path);
// The modal popup the view pass hosts a browse in that is not embedded.
void draw_builtin_picker_host(LauncherModel *m, const LauncherTheme &theme);

// The steps the frame is made of, for the frame and for tests.
// The folder as listed this frame: folders first, then the matching
// files, by lower-cased name; sets the status when the folder cannot be
// listed and no message is shown.
std::vector<PickerEntry> builtin_picker_list(void);
// Enter in the folder field.
void builtin_picker_enter_folder(void);
void builtin_picker_up(void);
void builtin_picker_home(void);
void builtin_picker_choose(const PickerEntry &entry);
// An edit of the file field.
void builtin_picker_file_edited(void);
// The confirm button; true when the browse finished.
bool builtin_picker_confirm(bool in_popup);
