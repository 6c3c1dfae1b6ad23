// Messages to the player outside the game's own screens: a line on standard
// error always, and a message box unless the run has no visible window.
#pragma once
#include <string>

// The run's window switches, set by start-up from the command line: no
// window at all, or a window that is never shown. Either one keeps message
// boxes from appearing.
extern bool g_headless;
extern bool g_hidden_window;

// Prints "title: text" on standard error, then shows a message box with the
// warning (or information) icon when a window may be shown. A box that
// cannot be shown (no display) is skipped silently.
void launcher_warning(const char *title, const std::string &text);
void launcher_information(const char *title, const std::string &text);
