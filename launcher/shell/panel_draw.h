// The small drawing routines every launcher panel uses: a left-eliding
// text fitter, a letter-spaced section caption, a check or cross mark and
// a key/value table row.
#pragma once

#include "launcher_theme.h"

#include <imgui.h>

#include <cstddef>

// A colour slot of the theme as ImGui's colour.
ImVec4 theme_slot(const LauncherTheme &theme, int slot);

// The text cut at its start to fit max_width pixels in the current font,
// "…" in front; whole UTF-8 sequences are dropped, so the tail never starts
// inside one. Always terminated; returns out.
char *elide_left(const char *text, float max_width, char *out, size_t out_size);
// The text cut at its end to fit max_width pixels, "…" after it; only whole
// UTF-8 sequences are kept, so no character is split. Always terminated;
// returns out.
char *elide_right(const char *text, float max_width, char *out, size_t out_size);
// The caption with an accent bar, drawn byte by byte with 2.2 pixels of
// tracking.
void eyebrow_tracked(const LauncherTheme &theme, const char *caption);
// A check (ok) or cross in a square one line high.
void state_mark(bool ok, const LauncherTheme &theme);
// A row of a three-column table: the key (dim), the value, then the cursor
// in the third column, with the mark when show_mark is set.
void kv_row(const char *key, const char *value, const LauncherTheme &theme, bool show_mark, bool ok);
