// The desktop's file, folder and save dialogs and its warning box, run as
// a dialog program (zenity, else kdialog, found on PATH) with an argument
// array, never through a shell. Where neither exists the callers use the
// launcher's built-in browser.
//
// Every "try" form empties the buffer first and answers -1 for a null
// buffer or a size of 0 and when the dialog failed to run (no program, a
// crash, an unexpected exit code), so that the caller can fall back to the
// built-in browser; 0 when the dialog was cancelled or gave an empty path,
// and 1 with the path copied (cut to the buffer). The plain forms answer 1
// or 0.
#pragma once

#include <cstddef>

// Whether a dialog program was found.
int launcher_native_file_picker_available(void);
int launcher_pick_rom(char *out, size_t size);
int launcher_try_pick_folder(const char *title, char *out, size_t size);
int launcher_pick_folder(const char *title, char *out, size_t size);
int launcher_try_pick_folder_in(const char *title, const char *start, char *out, size_t size);
// An open-file dialog; when patterns are given (count above 0) a chosen
// file that no pattern accepts shows the warning box and answers 0.
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *filter_label,
                           char *out, size_t size);
int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *filter_label,
                       char *out, size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count,
                                const char *filter_label, char *out, size_t size);
int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *filter_label,
                            char *out, size_t size);
// An open-file (save 0) or save-file (save 1, asking before overwriting)
// dialog starting at start (a file or a folder followed by "/"), offering
// the patterns under filter_label without checking the answer against them.
int launcher_try_pick_path(int save, const char *title, const char *start, const char *const *patterns, int count,
                           const char *filter_label, char *out, size_t size);
// The code of the last dialog that failed to run: its exit code, or -1 when
// it could not start; 0 after a dialog that ran.
int launcher_picker_last_error(void);
// Whether the chosen file's extension is accepted by one of the patterns
// ("*" and "*.*" accept any file; "*.ext" the extension ignoring case).
bool launcher_picker_filter_accepts(const char *path, const char *const *patterns, int count);
// Runs the self-test when KESTAL_UI_PICKER_SELFTEST asks for it; 1 when it
// ran.
int launcher_file_picker_selftest(void);
