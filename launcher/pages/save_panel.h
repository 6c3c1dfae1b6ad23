// The Dashboard's save panel: for memory cards one card per slot with its
// block use, an Enabled switch and the Browse and New buttons (and the
// Quick Mods card when the host asks for it); for a battery save the save
// row, which the game panel also draws: the game's password and the save
// file with Import and Clear.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <cstdint>

// The cards a profile shows: its slot count when 1 or 2, else 2.
int save_card_count(const SystemProfile *profile);
// The blocks in use: the set bits 0..14 of the usage mask.
int save_blocks_used(uint16_t mask);
// The cells' columns and width for cells of 300 (or the whole width when
// one column is narrower than that).
struct SaveCellLayout {
    int columns;
    float width;
};
SaveCellLayout save_cell_layout(int cells, float available, float gap);
// Whether the battery save counts as present: its path is given and the
// file opens for reading with a size.
bool save_file_present(const char *path);
// A card's name: the file name part of its path, else "Memory Card <n>".
void save_card_name(const char *path, int slot, char *out, size_t size);

// Whether the game has a password record (a text or a save file for it).
bool save_has_password(const LauncherModel *m);

void draw_save_row(LauncherModel *m, const LauncherTheme &theme);
// The password row out of edit mode, its buffer empty (the row's start).
void save_panel_forget(void);
