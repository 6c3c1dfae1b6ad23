/*
 * The launcher's colour and spacing theme: one record per console look,
 * passed to every launcher page and used by both renderers of the in-game
 * settings menu. Colours are RGBA floats 0..1 in numbered slots; every
 * launcher and menu drawing names them by slot. A plain C record, shared
 * with the C side of the menu engine.
 */
#ifndef KESTAL_LAUNCHER_THEME_H
#define KESTAL_LAUNCHER_THEME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LAUNCHER_THEME_COLOURS = 17, LAUNCHER_THEME_METRICS = 10 };

/* Colour slots by their role. */
enum {
    LT_BACKGROUND = 0,  /* window background */
    LT_BACKGROUND2 = 1, /* second background */
    LT_PANEL = 2,       /* panels, child regions, popups, toasts */
    LT_HOVERED = 3,     /* hovered row */
    LT_BUTTON = 4,      /* buttons and frames */
    LT_SELECTED = 5,    /* selected row, hovered button */
    LT_BORDER = 6,      /* rules and borders */
    LT_PRIMARY = 7,     /* the primary button colour */
    LT_PRESSED = 8,     /* pressed row or button */
    LT_ON_PRIMARY = 9,  /* text on the primary colour */
    LT_ACCENT = 10,     /* titles, selected values, status lines */
    LT_TEXT = 11,
    LT_DIM_TEXT = 12,   /* unselected rows, hints, help lines */
    LT_GOOD = 13,
    LT_WARNING = 14,
    LT_OUTLINE = 15,    /* focus ring and hover outline */
    LT_SCANLINE = 16,   /* scanline shade of the CRT backdrop */
};

/* Metrics by their role (the same values in every theme; metrics 8 and 9,
 * 34 and 13, are the launcher pages' own). */
enum {
    LT_METRIC_SMALLEST_GAP = 0,   /* 4 */
    LT_METRIC_GAP = 1,            /* 8: item spacing, small gaps */
    LT_METRIC_LABEL_GAP = 2,      /* 16: label gap, frame padding */
    LT_METRIC_WINDOW_PADDING = 3, /* 24 */
    LT_METRIC_ROUNDING = 4,       /* 6: panes and controls */
    LT_METRIC_WINDOW_ROUNDING = 5, /* 14 */
    LT_METRIC_ROW_HEIGHT = 6,     /* 44 */
    LT_METRIC_FONT_SIZE = 7,      /* 18 pixels */
};

typedef struct LauncherTheme {
    float colour[LAUNCHER_THEME_COLOURS][4]; /* red, green, blue, alpha */
    float metric[LAUNCHER_THEME_METRICS];
    float focus_ring_width;
    int32_t scanlines; /* the CRT backdrop draws its scanlines */
} LauncherTheme;

/* The theme for a short console name ("psx", "n64", "gbc", ...): the first
 * three characters at most decide, letters in either case; an unknown or
 * null name gives the default theme. */
LauncherTheme launcher_theme_by_name(const char *name);
LauncherTheme launcher_theme_n64(void);
LauncherTheme launcher_theme_nes(void);
LauncherTheme launcher_theme_gbc(void);
LauncherTheme launcher_theme_gb(void);
LauncherTheme launcher_theme_genesis(void);

#ifdef __cplusplus
}
#endif

#endif
