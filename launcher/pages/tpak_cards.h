// Transfer paks of the consoles whose controllers take a pak: one card per
// port whose pak is plugged in, with the pak and cartridge pictures, the
// cartridge's title and save, the buttons that insert, change or remove it,
// and the battery save the pak uses. The controller panel draws a player's
// card; with the pak layout the Dashboard's "tpak" panel draws them all.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"
#include "shell_assets.h"

// The columns of the tpak panel's grid for cards in a panel available
// wide, and each card's width.
struct PakGrid {
    int columns;
    float width;
};
PakGrid pak_grid(int cards, float available, float gap);

void draw_pak_card(LauncherModel *m, const LauncherTheme &theme, const LauncherImages &images, int port, float width);
void pak_body_transfer(LauncherModel *m, const LauncherTheme &theme, const LauncherImages &images, int port);
// The pak-kind combo: None or Transfer Pak.
void pak_kind_picker(LauncherModel *m, int port, float width);
