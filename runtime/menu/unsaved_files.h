// Files the run could not save: each failure on standard error, and each
// file once on screen, so that the player learns that a choice, a card or a
// binding was not kept while the game plays on.
#pragma once

#include <string>

// The file that was not saved and the system's reason.
void host_unsaved_file(const std::string &file, const std::string &why);
// The C form, for the console's devices (the host hooks' file_not_saved).
extern "C" void host_unsaved_file_c(const char *file, const char *why);
// Every file may be said again (tests).
void host_unsaved_files_reset();
