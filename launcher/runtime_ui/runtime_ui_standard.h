/*
 * The standard settings every console's in-game menu shares, chosen by
 * bits: the same keys, labels, help texts and ranges everywhere, followed by
 * items of the host's own. The host answers each key in its callbacks.
 */
#ifndef KESTAL_RUNTIME_UI_STANDARD_H
#define KESTAL_RUNTIME_UI_STANDARD_H

#include "runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of standard_items, each one item (menu_dim two). The items appear in
 * the order of this list, not of the bits: sections Display, Graphics,
 * Audio, System. */
enum {
    KESTAL_STD_FULLSCREEN = 0,          /* display.fullscreen */
    KESTAL_STD_WINDOW_SCALE = 1,        /* display.window_scale */
    KESTAL_STD_VIEW_MODE = 2,           /* display.view_mode */
    KESTAL_STD_WIDESCREEN_HUD = 3,      /* display.widescreen_hud */
    KESTAL_STD_MENU_LOOK = 19,          /* display.menu_dim, display.menu_opacity */
    KESTAL_STD_INTEGER_SCALE = 4,       /* graphics.integer_scale */
    KESTAL_STD_LINEAR_FILTER = 5,       /* graphics.linear_filter */
    KESTAL_STD_TEXTURE_FILTER = 6,      /* graphics.texture_filter */
    KESTAL_STD_FMV_FILTER = 16,         /* graphics.fmv_filter */
    KESTAL_STD_RESOLUTION_SCALE = 7,    /* graphics.resolution_scale */
    KESTAL_STD_COLOR_CORRECTION = 8,    /* graphics.color_correction */
    KESTAL_STD_LCD_GHOSTING = 9,        /* graphics.lcd_ghosting */
    KESTAL_STD_AUDIO = 10,              /* audio.enabled */
    KESTAL_STD_VOLUME = 11,             /* audio.volume */
    KESTAL_STD_RESUME = 12,             /* system.resume */
    KESTAL_STD_STATE_SLOT = 21,         /* system.state_slot */
    KESTAL_STD_SAVE_STATE = 13,         /* system.save_state */
    KESTAL_STD_LOAD_STATE = 14,         /* system.load_state */
    KESTAL_STD_PAUSE_IN_MENU = 20,      /* system.pause_in_menu */
    KESTAL_STD_RESET = 15,              /* system.reset */
    KESTAL_STD_RETURN_TO_LAUNCHER = 17, /* system.return_to_launcher, two presses */
    KESTAL_STD_QUIT = 18,               /* system.quit, two presses */
};

/* Bits of view_modes: the native mode is always offered. */
enum { KESTAL_VIEW_MODE_FIXED = 1u << 1, KESTAL_VIEW_MODE_ADAPTIVE = 1u << 2 };

typedef struct KestalRuntimeUiStandardConfig {
    KestalRuntimeUiConfig base; /* its items and item_count are replaced */
    uint64_t standard_items;
    uint32_t view_modes;
    const char *native_label;   /* view mode 0; null: "Native" */
    const char *fixed_label;    /* view mode 1; null: "16:9 fixed" */
    const char *adaptive_label; /* view mode 2; null: "Adaptive" */
    int32_t window_scale_max;     /* 0 or less: 8 */
    int32_t resolution_scale_max; /* 0 or less: 8 */
    const KestalRuntimeUiItem *extra_items; /* copied after the standard ones */
    uint64_t extra_count;
    int32_t state_slot_max;       /* 0 or less: 10 */
} KestalRuntimeUiStandardConfig;

/* A new engine over the chosen standard items and the extra items, which
 * owns the arrays made here; null when nothing is chosen or on failure. The
 * extra items' texts and tables must outlive the engine. */
KestalRuntimeUi *kestal_runtime_ui_create_standard(const KestalRuntimeUiStandardConfig *config);

#ifdef __cplusplus
}
#endif

#endif
