// What differs between the consoles the launcher serves and is fixed by the
// console rather than by the game: the pad's buttons, players and card
// slots, the panels and hotkeys the pages show, the picker's patterns, and
// whether images are discs judged by the host or cartridges identified by
// hashing. One constant row per console; the model keeps a pointer to the
// row its host's platform name chooses.
#pragma once

#include "launcher_records.h"

#include <cstdint>

struct SystemProfileButton {
    const char *name;
    int32_t id;
};

struct SystemProfilePadType {
    int32_t id;
    const char *label;
    int32_t button_count;
};

// Save kinds.
enum { SYSTEM_SAVE_NONE = 0, SYSTEM_SAVE_BATTERY = 1, SYSTEM_SAVE_CARDS = 2 };

enum { SYSTEM_PROFILE_BUTTONS = 24, SYSTEM_PROFILE_PAGE_FLAGS = 16 };

// The PS1 buttons in the order the binding tables show them, three columns
// of eight (d-pad and left stick; Cross, Circle, Square, Triangle and the
// right stick; L1, L2, R1, R2, Start, Select, L3, R3), and map-all visits
// them.
inline constexpr int kPsxGamepadBindOrder[SYSTEM_PROFILE_BUTTONS] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                                                     20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

// Answers a memory-card summary when the host has no inspect callback.
typedef int (*SystemCardInspectFn)(const char *path, KestalLauncherCMemcard *out);
// Fills a disc identity when the host's disc verifier is missing or fails.
typedef int (*SystemSerialFallbackFn)(const char *path, KestalLauncherCDiscVerify *out);

struct SystemProfile {
    const char *id = nullptr;           // "psx", "snes", ...; operations compare it with "psx"
    const char *display_name = nullptr; // the platform name of the row
    const char *second_id = nullptr; // the id again; null for some rows; not consulted
    const char *media_noun = nullptr;   // not consulted: the model takes the host's noun
    const SystemProfileButton *buttons = nullptr;
    int32_t button_count = 0; // bounds every per-button operation (at most 24)
    const char *pad_image = nullptr;
    const char *pad_analog_image = nullptr;
    const char *pad_digital_image = nullptr;
    int32_t max_players = 0;
    int32_t player_attributes[2] = {}; // the second counts players on the controller pages when 2 or more
    const SystemProfilePadType *pad_types = nullptr;
    int32_t pad_type_count = 0;
    int32_t pad_type_attribute = 0;
    // The binding table's layout: button indices column by column, and the
    // columns and rows; none for a table in profile order.
    const int32_t *binding_order = nullptr;
    int32_t binding_order_shape[2] = {};
    int32_t pak_ports_follow_players = 0;
    int32_t save_kind = 0;
    int32_t card_slots = 0; // with memory cards: 1 or 2 (any other value shows 2)
    SystemCardInspectFn card_inspector = nullptr;
    int32_t page_flags[SYSTEM_PROFILE_PAGE_FLAGS] = {};
    int32_t widescreen_cells = 0;
    int32_t disc_based = 0; // images judged by the host's disc verifier; no image sidecar on PLAY
    SystemSerialFallbackFn serial_fallback = nullptr;
    uint32_t hotkey_mask = 0; // bit n shows hotkey n on the hotkey page
    const char *const *dashboard_panels = nullptr; // each list ends with a null
    const char *const *settings_panels = nullptr;
    const char *const *controller_panels = nullptr;
    const char *const *screen_models = nullptr;
    int32_t screen_model_count = 0;
    const char *const *file_patterns = nullptr;
    int32_t file_pattern_count = 0;
    const char *picker_label = nullptr;
    const char *const *renderer_labels = nullptr; // replaces the two default renderer labels
    int32_t hide_sample_rate = 0;
    const char *brand_image = nullptr;
    const char *wordmark_image = nullptr;
    int32_t key_slots = 1; // keys a button may take: 2 gives each a second key
    int32_t gamepad_bindings = 0; // the binding table binds gamepad inputs too
};

extern const SystemProfile kSystemProfilePsx;
extern const SystemProfile kSystemProfileSnes;
extern const SystemProfile kSystemProfileN64;
extern const SystemProfile kSystemProfileGenesis;
extern const SystemProfile kSystemProfileGba;
extern const SystemProfile kSystemProfileNes;
extern const SystemProfile kSystemProfileGbc;
extern const SystemProfile kSystemProfileGb;
extern const SystemProfile kSystemProfileNds;
extern const SystemProfile kSystemProfile_smsgg;
extern const SystemProfile kSystemProfile_vb;

// The row for the host's game record: its platform name compared with the
// rows' names and aliases ignoring case; any other name picks psx when the
// host offers a PlayStation-style feature (pad types, window sizes, a
// renderer choice, internal resolutions or a BIOS choice), else snes. A
// null record picks snes.
const SystemProfile *system_profile_choose(const KestalLauncherCGameInfo *info);

// The row's pad button count capped at 24; 12 without a row.
int system_profile_button_limit(const SystemProfile *profile);
// The keys a button of the row may take: 1 or 2; 1 without a row.
int system_profile_key_slots(const SystemProfile *profile);
// Whether the row is the one with that id ("psx", "snes", ...); the
// PlayStation's.
bool system_profile_is(const SystemProfile *profile, const char *id);
bool system_profile_is_psx(const SystemProfile *profile);
