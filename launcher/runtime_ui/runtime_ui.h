/*
 * The in-game settings menu engine that every console host can use. A host
 * describes its menu as a flat array of items whose slash-separated paths
 * ("Display", "Display/Advanced") group them into sections and folders, and
 * answers each item's value through callbacks. The engine keeps the
 * navigation (section list, page, folder stack, selected row), turns seven
 * input codes into navigation and value changes, and keeps a status line, a
 * two-press confirmation and a toast. A renderer draws it.
 *
 * Every function accepts a null engine and then does nothing, returning 0
 * or null. Callbacks may be null; they report success with a non-zero
 * result and run synchronously inside the engine call that needs them. An
 * engine is used from one thread at a time. After creation the engine
 * allocates nothing.
 */
#ifndef KESTAL_RUNTIME_UI_H
#define KESTAL_RUNTIME_UI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Item kinds; any other value behaves as a range. */
enum {
    KESTAL_RUNTIME_UI_TOGGLE = 0,
    KESTAL_RUNTIME_UI_RANGE = 1,
    KESTAL_RUNTIME_UI_CHOICE = 2,
    KESTAL_RUNTIME_UI_ACTION = 3,
    KESTAL_RUNTIME_UI_TEXT = 4,
};

/* Input codes of kestal_runtime_ui_handle_input. */
enum {
    KESTAL_RUNTIME_UI_IN_MENU = 0, /* open or close */
    KESTAL_RUNTIME_UI_IN_BACK = 1,
    KESTAL_RUNTIME_UI_IN_UP = 2,
    KESTAL_RUNTIME_UI_IN_DOWN = 3,
    KESTAL_RUNTIME_UI_IN_LEFT = 4,  /* decrease */
    KESTAL_RUNTIME_UI_IN_RIGHT = 5, /* increase */
    KESTAL_RUNTIME_UI_IN_ACCEPT = 6,
};

/* Configuration flags. */
enum {
    KESTAL_RUNTIME_UI_LAYOUT_TOUCH = 1u << 0, /* layout_flags */
    KESTAL_RUNTIME_UI_NAV_SKIP_DISABLED = 1u << 0, /* nav_flags */
};

/* Fixed text sizes, terminator included. */
enum {
    KESTAL_RUNTIME_UI_FOLDER_SIZE = 192,
    KESTAL_RUNTIME_UI_MAX_DEPTH = 8,
    KESTAL_RUNTIME_UI_STATUS_SIZE = 48,
    KESTAL_RUNTIME_UI_EDIT_SIZE = 128,
    KESTAL_RUNTIME_UI_TOAST_TITLE_SIZE = 96,
    KESTAL_RUNTIME_UI_TOAST_BODY_SIZE = 320,
    KESTAL_RUNTIME_UI_ROW_TEXT_SIZE = 96,
};

/* Status durations in rendered frames. */
enum { KESTAL_RUNTIME_UI_DONE_FRAMES = 90, KESTAL_RUNTIME_UI_PROMPT_FRAMES = 180 };

/* One menu entry, owned by the caller and never changed by the engine. A
 * path is valid when it does not begin or end with "/" and holds no empty
 * component; items with invalid paths are never shown. */
typedef struct KestalRuntimeUiItem {
    const char *key;   /* unique key such as "display.fullscreen" */
    const char *path;  /* section, then folders; null or empty: "Settings" */
    const char *label;
    const char *help;  /* one-line help text */
    int32_t kind;
    int32_t min;
    int32_t max;
    int32_t step;      /* range step; below 2 means 1 */
    const char *const *choices;    /* choice labels; may be null */
    uint64_t choice_count;         /* 0: max - min + 1 values */
    const int32_t *choice_values;  /* null: choice i has the value min + i */
} KestalRuntimeUiItem;

/* The menu's description. The engine copies this record but nothing it
 * points to: the items and every text must outlive the engine. */
typedef struct KestalRuntimeUiConfig {
    const char *title;    /* null: "Settings" */
    const char *subtitle; /* drawn at the right end of the title line */
    const KestalRuntimeUiItem *items;
    uint64_t item_count;
    void *user_data;      /* first argument of every callback */
    int (*get)(void *user_data, const KestalRuntimeUiItem *item, int *out);
    int (*set)(void *user_data, const KestalRuntimeUiItem *item, int value);
    int (*action)(void *user_data, const KestalRuntimeUiItem *item);
    /* 0 disables the item; absent, every item is enabled */
    int (*enabled)(void *user_data, const KestalRuntimeUiItem *item);
    /* after every accepted set and text commit */
    void (*changed)(void *user_data);
    /* 1 when the menu opens, 0 when it closes */
    void (*visibility)(void *user_data, int open);
    int (*get_text)(void *user_data, const KestalRuntimeUiItem *item, char *buf, size_t size);
    int (*set_text)(void *user_data, const KestalRuntimeUiItem *item, const char *text);
    const char *theme;        /* theme name, see launcher_theme_by_name */
    const char *confirm_hint; /* accept control's name in hints; null: "Select" */
    const char *back_hint;    /* back control's name in hints; null: "Back" */
    uint32_t layout_flags;
    uint32_t nav_flags;
} KestalRuntimeUiConfig;

typedef struct KestalRuntimeUi {
    KestalRuntimeUiConfig config;
    char **sections;       /* owned copies of the section names */
    uint64_t section_count;
    uint64_t section;      /* current section */
    uint64_t row;          /* selected row of the current page */
    uint32_t open;
    uint32_t in_section;   /* 1: the page has the focus; 0: the section list */
    char folder[KESTAL_RUNTIME_UI_FOLDER_SIZE]; /* folders inside the section, "/"-joined */
    uint64_t depth;        /* folders entered, 0 to 8 */
    uint64_t row_stack[KESTAL_RUNTIME_UI_MAX_DEPTH]; /* the row selected on each enclosing page */
    uint32_t status_frames; /* frames the status line stays; 0 hides it */
    float status_carry;     /* part of a frame carried by a time-based countdown */
    char status[KESTAL_RUNTIME_UI_STATUS_SIZE];
    KestalRuntimeUiItem *owned_items;  /* the arrays kestal_runtime_ui_create_standard */
    const char **owned_view_labels;    /* hands over; freed with the engine */
    int32_t *owned_view_values;
    const char **confirm_texts; /* per item: the prompt of a two-press action, or null */
    const KestalRuntimeUiItem *pending_confirm; /* awaiting its second press */
    uint32_t editing;      /* a text item is being edited */
    char edit_text[KESTAL_RUNTIME_UI_EDIT_SIZE];
    float backdrop_dim;    /* 0..1: how dark the game gets behind the menu */
    float menu_opacity;    /* 0..1: opacity of the menu's panels */
    char toast_title[KESTAL_RUNTIME_UI_TOAST_TITLE_SIZE];
    char toast_body[KESTAL_RUNTIME_UI_TOAST_BODY_SIZE]; /* "\n" separates lines */
} KestalRuntimeUi;

/* One row of the focused list, for renderers. */
typedef struct KestalRuntimeUiViewRow {
    const KestalRuntimeUiItem *item; /* null for section and folder rows */
    char label[KESTAL_RUNTIME_UI_ROW_TEXT_SIZE];
    char value[KESTAL_RUNTIME_UI_ROW_TEXT_SIZE];
    int32_t enabled;
} KestalRuntimeUiViewRow;

/* Lifecycle. create returns a closed engine at the section list, or null
 * for a null description, no items or a failed allocation. destroy tells
 * the host the menu closed when it was open, then frees the engine. */
KestalRuntimeUi *kestal_runtime_ui_create(const KestalRuntimeUiConfig *config);
void kestal_runtime_ui_destroy(KestalRuntimeUi *ui);
int kestal_runtime_ui_is_open(const KestalRuntimeUi *ui);
void kestal_runtime_ui_open(KestalRuntimeUi *ui);
void kestal_runtime_ui_close(KestalRuntimeUi *ui);

/* Input: 1 when consumed. A closed menu takes only the menu key's press. */
int kestal_runtime_ui_handle_input(KestalRuntimeUi *ui, int code, int down, int repeat);
/* Acts on the selected row: delta -1 or +1 changes a value; confirm enters
 * a folder, runs an action or starts an edit. Held keys (repeat) keep
 * stepping ranges and choices and do nothing else. */
void kestal_runtime_ui_adjust_current(KestalRuntimeUi *ui, int delta, int confirm, int repeat);

/* Navigation. */
void kestal_runtime_ui_enter_section(KestalRuntimeUi *ui, uint64_t section);
int kestal_runtime_ui_open_section(KestalRuntimeUi *ui, const char *name);
void kestal_runtime_ui_leave_section(KestalRuntimeUi *ui);
int kestal_runtime_ui_enter_folder(KestalRuntimeUi *ui, uint64_t row);
int kestal_runtime_ui_leave_folder(KestalRuntimeUi *ui);

/* The current page: its title ("Graphics > Advanced") and rows. A folder
 * row's entry is null and its name goes to name. */
void kestal_runtime_ui_page_title(const KestalRuntimeUi *ui, char *buf, size_t size);
uint64_t kestal_runtime_ui_page_entry_count(const KestalRuntimeUi *ui);
const KestalRuntimeUiItem *kestal_runtime_ui_page_entry(const KestalRuntimeUi *ui, uint64_t index,
                                                        char *name, size_t size);
/* The items whose path is exactly the section's name. */
uint64_t kestal_runtime_ui_section_item_count(const KestalRuntimeUi *ui, uint64_t section);
const KestalRuntimeUiItem *kestal_runtime_ui_section_item(const KestalRuntimeUi *ui, uint64_t section,
                                                          uint64_t n);

/* Values through the callbacks. */
int kestal_runtime_ui_item_enabled(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item);
int kestal_runtime_ui_current_value(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, int *out);
void kestal_runtime_ui_current_text(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, char *buf,
                                    size_t size);
int kestal_runtime_ui_commit_text(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, const char *text);
int kestal_runtime_ui_wants_text_input(const KestalRuntimeUi *ui);

/* Two-press confirmation for hosts: 1 on the second press while the
 * prompt (null: "Press again to confirm") still shows. */
int kestal_runtime_ui_confirm(KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, const char *prompt);
void kestal_runtime_ui_set_status(KestalRuntimeUi *ui, const char *text);
/* The toast stays until replaced; two empty texts remove it. */
void kestal_runtime_ui_set_toast(KestalRuntimeUi *ui, const char *title, const char *body);
int kestal_runtime_ui_toast_visible(const KestalRuntimeUi *ui);
void kestal_runtime_ui_set_backdrop(KestalRuntimeUi *ui, float dim, float opacity);

/* The focused list (the page's rows, or the sections) as renderers see it. */
uint64_t kestal_runtime_ui_view_row_count(const KestalRuntimeUi *ui);
uint64_t kestal_runtime_ui_view_selected_row(const KestalRuntimeUi *ui);
int kestal_runtime_ui_view_row(const KestalRuntimeUi *ui, uint64_t index, KestalRuntimeUiViewRow *out);

/* Draws the menu, its status line and its toast over a 0xAARRGGBB image of
 * width x height pixels whose rows lie stride bytes apart (at least 4 x
 * width). Each drawn frame counts the status line down by one. */
void kestal_runtime_ui_render_argb8888(KestalRuntimeUi *ui, uint32_t *pixels, int width, int height,
                                       int stride);

#ifdef __cplusplus
}
#endif

#endif
