// The console rows and the rule that picks one.
#include "system_profile.h"

#include <cstring>
#include <iterator>

namespace {

// Holds one constant row per console, with its buttons, panels, file patterns and labels, and
// picks the row for a game. The rows point into the tables above them, and both have static
// storage, so the pointers stay valid for the whole run and nobody frees them. The choice tries
// the game's platform name against an alias table first, then looks for features that suggest a
// PlayStation, and otherwise settles on the Super Nintendo row. The small queries at the end
// accept a null profile and answer with a default, so callers can ask before a row has been
// chosen.
constexpr int kButtonsWithoutProfile = 12;

// Works on true arrays only; a pointer does not compile. It would count a closing nullptr too, so
// it is used for the tables without one.
#define COUNT(table) static_cast<int32_t>(std::size(table))

// ---- Shared lists ----

const char *const kDashboardPlain[] = {"game", "controller", nullptr};
// Panel lists go into the rows without a count, so the closing nullptr is the only sign of their
// end and must stay last.
const char *const kControllerPanels[] = {"controller_config", nullptr};
const char *const kSettingsVideoAudio[] = {"video", "audio", nullptr};
const char *const kSettingsVideoAudioHotkeys[] = {"video", "audio", "hotkeys", nullptr};
const char *const kSettingsVideoAudioSystem[] = {"video", "audio", "system", nullptr};

// Shared by the NES, Game Boy Color and Game Boy rows, so a change here reaches all three. In this
// and the other button tables each number equals the entry's position; keep that when inserting
// one.
const SystemProfileButton kEightButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};

// Shared by the SNES and DS rows. Start is 10 here but 6 in the eight-button table, so a button
// number means something only together with its own table.
const SystemProfileButton kTwelveButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};

// Both handheld rows use these patterns and the screen list below, so each of them offers the
// other's files.
const char *const kHandheldPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
// The labels carry no numbers, so a screen is known only by its position; adding one in the middle
// shifts those after it.
const char *const kHandheldScreens[] = {
    "DMG", "Game Boy Pocket", "Game Boy Light", "Black & White", "Amber (Phosphor)", "Super Game Boy",
    "Super Game Boy (No Border)",
};

// ---- PlayStation ----

const SystemProfileButton kPsxButtons[] = {
    {"Up", 0},           {"Down", 1},          {"Left", 2},          {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},       {"Cross", 6},         {"Square", 7},        {"L1", 8},             {"L2", 9},
    {"R1", 10},          {"R2", 11},           {"L3", 12},           {"R3", 13},            {"Start", 14},
    {"Select", 15},      {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23},
};
// The only dashboard with a save panel, matching the only row whose saves are cards.
const char *const kPsxDashboard[] = {"game", "controller", "save", nullptr};
const char *const kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// Every image kind the program's --disc takes.
const char *const kPsxPatterns[] = {"*.cue", "*.bin", "*.iso", "*.img", "*.car", "*.chd"};

// ---- The cartridge consoles ----

const int32_t kSnesBindingOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The patterns and the row's picker_label are separate texts; a new extension has to be added to
// both.
const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

// The stick's four directions are listed as buttons of their own, after the C buttons.
const SystemProfileButton kN64Buttons[] = {
    {"Up", 0},          {"Down", 1},           {"Left", 2},           {"Right", 3},           {"A", 4},
    {"B", 5},           {"Z", 6},              {"L", 7},              {"R", 8},               {"Start", 9},
    {"C-Up", 10},       {"C-Down", 11},        {"C-Left", 12},        {"C-Right", 13},        {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16},    {"Stick Right", 17},
};
// The d-pad, A and B; Z, Start and the stick; the C buttons, L and R.
const int32_t kN64BindingOrder[] = {0, 1, 2, 3, 4, 5, 6, 9, 14, 15, 16, 17, 10, 11, 12, 13, 7, 8};
// The tpak panel appears on this console's dashboard alone.
const char *const kN64Dashboard[] = {"game", "controller", "tpak", nullptr};
const char *const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};

const SystemProfileButton kGenesisButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"C", 6},  {"X", 7},    {"Y", 8},    {"Z", 9},     {"Start", 10}, {"Mode", 11},
};
// Genesis is the only row that supplies a table of pad types; both types share the one button
// table above.
const SystemProfilePadType kGenesisPadTypes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// "*.bin" is also in the PlayStation, Game Boy Advance and Virtual Boy lists, so an extension
// alone does not tell the console.
const char *const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};

const SystemProfileButton kGbaButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"L", 6}, {"R", 7}, {"Start", 8},
    {"Select", 9},
};
// The only settings list with a solar panel.
const char *const kGbaSettings[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char *const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char *const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};

const char *const kNesPatterns[] = {"*.nes"};
// Goes into the row with neither a count nor a closing nullptr, so its length of two cannot be
// read from the row.
const char *const kNesRenderers[] = {"Accelerated", "Software"};

const char *const kNdsDashboard[] = {"game", "controller", "identity", nullptr};
const char *const kNdsSettings[] = {"video", "audio", "input", nullptr};
const char *const kNdsPatterns[] = {"*.nds", "*.srl"};

const SystemProfileButton kSmsButtons[] = {
    {"Up", 0},      {"Down", 1},    {"Left", 2},  {"Right", 3},         {"Button 1", 4}, {"Button 2", 5},
    {"Start", 6},   {"Pause", 7},   {"Turbo 1", 8}, {"Turbo 2", 9},     {"Reset", 10},   {"Light Phaser", 11},
};

// This pad has two sets of directions, so no entry is a plain "Up" or "Down"; code that looks for
// those names finds nothing here.
const SystemProfileButton kVbButtons[] = {
    {"L-Up", 0}, {"L-Down", 1}, {"L-Left", 2}, {"L-Right", 3}, {"R-Up", 4}, {"R-Down", 5}, {"R-Left", 6},
    {"R-Right", 7}, {"A", 8}, {"B", 9}, {"L", 10}, {"R", 11}, {"Start", 12}, {"Select", 13},
};
const char *const kVbPatterns[] = {"*.vb", "*.vboy", "*.bin"};

// The platform names that choose each row, in the order they are tried.
struct PlatformAlias {
    // Compared as a whole name, ignoring ASCII case.
    const char *name;
    // Points at one of the static rows; several names may share a row.
    const SystemProfile *row;
};

// Both strings must be non-null. Only A to Z are folded, without the locale, so bytes outside
// ASCII have to match exactly.
bool same_ignoring_case(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        // 'G' is 71 and becomes 103, which is 'g'.
        const int lx = x >= 'A' && x <= 'Z' ? x + 32 : x, ly = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (lx != ly)
            return false;
    }
    // The loop stops at the shorter string's end, so both must end together: "GAME BOY" against
    // "GAME BOY COLOR" compares the terminator with a space and fails.
    return *a == *b;
}

bool offers_playstation_feature(const KestalLauncherCGameInfo &info)
{
    // Any one of these is enough; it is consulted only when the platform name settled nothing.
    return info.offers_pad_types || info.offers_window_sizes || info.offers_renderer_choice ||
           info.offers_internal_resolution || info.bios_choice_applies;
}

} // namespace

// The only disc-based row, and the only one with card saves and with separate analog and digital
// pad images. Its id is what system_profile_is_psx compares, so changing it would turn that test
// off. In this and the other rows the initializers must follow the order in which the struct
// declares its fields.
const SystemProfile kSystemProfilePsx = {
    .id = "psx",
    .display_name = "PLAYSTATION",
    .second_id = "psx",
    .media_noun = "Disc",
    .buttons = kPsxButtons,
    .button_count = COUNT(kPsxButtons),
    .pad_image = "pad.tga",
    .pad_analog_image = "pad_analog.tga",
    .pad_digital_image = "pad_digital.tga",
    .max_players = 8,
    .player_attributes = {1, 2},
    .save_kind = SYSTEM_SAVE_CARDS,
    .card_slots = 2,
    .page_flags = {0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1},
    .disc_based = 1,
    .hotkey_mask = 0xEC391,
    .dashboard_panels = kPsxDashboard,
    .settings_panels = kPsxSettings,
    .controller_panels = kControllerPanels,
    .file_patterns = kPsxPatterns,
    .file_pattern_count = COUNT(kPsxPatterns),
    .picker_label = "PlayStation disc image (.cue .bin .iso .img .car .chd)",
    .hide_sample_rate = 1,
    .brand_image = "brand_psx.tga",
    .key_slots = 2,
};

// Also the fallback row, so a change here shows for every game whose platform is not recognised.
// Its binding order has 12 entries, matching the 3 by 4 shape; the shape and the list must change
// together.
const SystemProfile kSystemProfileSnes = {
    .id = "snes",
    .display_name = "SUPER NINTENDO",
    .media_noun = "ROM",
    .buttons = kTwelveButtons,
    .button_count = COUNT(kTwelveButtons),
    .pad_image = "pad_snes.tga",
    .max_players = 2,
    .player_attributes = {1, 0},
    .pad_type_attribute = 1,
    .binding_order = kSnesBindingOrder,
    .binding_order_shape = {3, 4},
    .save_kind = SYSTEM_SAVE_BATTERY,
    .card_slots = 1,
    .hotkey_mask = 0xC7FF,
    .dashboard_panels = kDashboardPlain,
    .settings_panels = kSettingsVideoAudioHotkeys,
    .controller_panels = kControllerPanels,
    .file_patterns = kSnesPatterns,
    .file_pattern_count = COUNT(kSnesPatterns),
    .picker_label = "SNES ROM (.sfc .smc .fig .swc)",
    .brand_image = "brand_snes.tga",
    .gamepad_bindings = 1,
};

// The 3 by 6 shape covers the 18 entries of the binding order, in three groups of six. There is no
// hotkeys panel and no hotkey mask; across all the rows the two are either both present or both
// absent.
const SystemProfile kSystemProfileN64 = {
    .id = "n64",
    .display_name = "NINTENDO 64",
    .second_id = "n64",
    .media_noun = "ROM",
    .buttons = kN64Buttons,
    .button_count = COUNT(kN64Buttons),
    .pad_image = "pad_n64.tga",
    .max_players = 4,
    .player_attributes = {1, 0},
    .pad_type_attribute = 1,
    .binding_order = kN64BindingOrder,
    .binding_order_shape = {3, 6},
    .pak_ports_follow_players = 1,
    .save_kind = SYSTEM_SAVE_BATTERY,
    .card_slots = 1,
    .dashboard_panels = kN64Dashboard,
    .settings_panels = kSettingsVideoAudio,
    .controller_panels = kControllerPanels,
    .file_patterns = kN64Patterns,
    .file_pattern_count = COUNT(kN64Patterns),
    .picker_label = "N64 ROM (.z64 .n64 .v64)",
    .brand_image = "brand_n64.tga",
    .gamepad_bindings = 1,
};

// Reached by two platform names, with and without "SEGA". It is the only row that sets
// widescreen_cells.
const SystemProfile kSystemProfileGenesis = {
    .id = "genesis",
    .display_name = "SEGA GENESIS",
    .second_id = "genesis",
    .media_noun = "ROM",
    .buttons = kGenesisButtons,
    .button_count = COUNT(kGenesisButtons),
    .pad_image = "pad_genesis.tga",
    .max_players = 4,
    .player_attributes = {1, 0},
    .pad_types = kGenesisPadTypes,
    .pad_type_count = COUNT(kGenesisPadTypes),
    .pad_type_attribute = 1,
    .save_kind = SYSTEM_SAVE_BATTERY,
    .card_slots = 1,
    .widescreen_cells = 1,
    .dashboard_panels = kDashboardPlain,
    .settings_panels = kSettingsVideoAudio,
    .controller_panels = kControllerPanels,
    .file_patterns = kGenesisPatterns,
    .file_pattern_count = COUNT(kGenesisPatterns),
    .picker_label = "Sega Genesis ROM (.bin/.md/.gen/.smd)",
    .brand_image = "brand_genesis.tga",
    .gamepad_bindings = 1,
};

// Has its own screen models rather than the handheld list, since the two lists differ in both
// names and length.
const SystemProfile kSystemProfileGba = {
    .id = "gba",
    .display_name = "GAME BOY ADVANCE",
    .second_id = "gba",
    .media_noun = "ROM",
    .buttons = kGbaButtons,
    .button_count = COUNT(kGbaButtons),
    .pad_image = "pad_gba.tga",
    .max_players = 1,
    .player_attributes = {1, 0},
    .save_kind = SYSTEM_SAVE_BATTERY,
    .card_slots = 1,
    .hotkey_mask = 0x3F5,
    .dashboard_panels = kDashboardPlain,
    .settings_panels = kGbaSettings,
    .controller_panels = kControllerPanels,
    .screen_models = kGbaScreens,
    .screen_model_count = COUNT(kGbaScreens),
    .file_patterns = kGbaPatterns,
    .file_pattern_count = COUNT(kGbaPatterns),
    .picker_label = "Game Boy Advance ROM (.gba)",
    .brand_image = "brand_gba.tga",
};

// Four platform names lead here, the plain "NINTENDO" and two Famicom names among them. It is the
// only row with renderer labels.
const SystemProfile kSystemProfileNes = {
    .id = "nes",
    .display_name = "NINTENDO ENTERTAINMENT SYSTEM",
    .second_id = "nes",
    .media_noun = "ROM",
    .buttons = kEightButtons,
    .button_count = COUNT(kEightButtons),
    .pad_image = "pad_nes.tga",
    .max_players = 4,
    .player_attributes = {1, 0},
    .save_kind = SYSTEM_SAVE_BATTERY,
    .card_slots = 1,
    .dashboard_panels = kDashboardPlain,
    .settings_panels = kSettingsVideoAudioSystem,
    .controller_panels = kControllerPanels,
    .file_patterns = kNesPatterns,
    .file_pattern_count = COUNT(kNesPatterns),
    .picker_label = "NES ROM (.nes)",
    .renderer_labels = kNesRenderers,
    .hide_sample_rate = 1,
    .brand_image = "brand_nes.tga",
};

// Differs from the Game Boy row only in its identifiers, names, images and picker label; a change
// to behaviour meant for both has to be made twice.
const SystemProfile kSystemProfileGbc = {
    .id = "gbc",
    .display_name = "GAME BOY COLOR",
    .second_id = "gbc",
    .media_noun = "ROM",
    .buttons = kEightButtons,
    .button_count = COUNT(kEightButtons),
    .pad_image = "pad_gbc.tga",
    .max_players = 1,
    .player_attributes = {1, 0},
    .save_kind = SYSTEM_SAVE_BATTERY,
    .card_slots = 1,
    .dashboard_panels = kDashboardPlain,
    .settings_panels = kSettingsVideoAudioSystem,
    .controller_panels = kControllerPanels,
    .screen_models = kHandheldScreens,
    .screen_model_count = COUNT(kHandheldScreens),
    .file_patterns = kHandheldPatterns,
    .file_pattern_count = COUNT(kHandheldPatterns),
    .picker_label = "Game Boy Color ROM (.gbc/.gb)",
    .brand_image = "brand_gbc.tga",
    .key_slots = 2,
};

// Has its own alias, and whole-name matching keeps "GAME BOY COLOR" and "GAME BOY ADVANCE" from
// landing here.
const SystemProfile kSystemProfileGb = {
    .id = "gb",
    .display_name = "GAME BOY",
    .second_id = "gb",
    .media_noun = "ROM",
    .buttons = kEightButtons,
    .button_count = COUNT(kEightButtons),
    .pad_image = "pad_gb.tga",
    .max_players = 1,
    .player_attributes = {1, 0},
    .save_kind = SYSTEM_SAVE_BATTERY,
    .card_slots = 1,
    .dashboard_panels = kDashboardPlain,
    .settings_panels = kSettingsVideoAudioSystem,
    .controller_panels = kControllerPanels,
    .screen_models = kHandheldScreens,
    .screen_model_count = COUNT(kHandheldScreens),
    .file_patterns = kHandheldPatterns,
    .file_pattern_count = COUNT(kHandheldPatterns),
    .picker_label = "Game Boy ROM (.gb/.gbc)",
    .brand_image = "brand_gb.tga",
    .key_slots = 2,
};

// Uses the SNES button table but sets no binding order. Like the Master System row it declares no
// save kind, and so gives no number of card slots either.
const SystemProfile kSystemProfileNds = {
    .id = "nds",
    .display_name = "NINTENDO DS",
    .second_id = "nds",
    .media_noun = "ROM",
    .buttons = kTwelveButtons,
    .button_count = COUNT(kTwelveButtons),
    .pad_image = "pad_nds.tga",
    .max_players = 1,
    .player_attributes = {1, 0},
    .save_kind = SYSTEM_SAVE_NONE,
    .dashboard_panels = kNdsDashboard,
    .settings_panels = kNdsSettings,
    .controller_panels = kControllerPanels,
    .file_patterns = kNdsPatterns,
    .file_pattern_count = COUNT(kNdsPatterns),
    .picker_label = "Nintendo DS ROM (.nds .srl)",
    .hide_sample_rate = 1,
    .brand_image = "brand_nds.tga",
};

// The only row without file patterns and a picker label, so code that builds a file dialog has to
// cope with a profile that supplies neither.
const SystemProfile kSystemProfile_smsgg = {
    .id = "smsgg",
    .display_name = "MASTER SYSTEM",
    .media_noun = "ROM",
    .buttons = kSmsButtons,
    .button_count = COUNT(kSmsButtons),
    .pad_image = "pad_smsgg.tga",
    .max_players = 2,
    .player_attributes = {1, 0},
    .save_kind = SYSTEM_SAVE_NONE,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashboardPlain,
    .settings_panels = kSettingsVideoAudioHotkeys,
    .controller_panels = kControllerPanels,
    .brand_image = "brand_smsgg.tga",
};

// Its 14 buttons are more than the 12 assumed when there is no profile, so a caller that passes
// null would miss Start and Select.
const SystemProfile kSystemProfile_vb = {
    .id = "vb",
    .display_name = "VIRTUAL BOY",
    .media_noun = "ROM",
    .buttons = kVbButtons,
    .button_count = COUNT(kVbButtons),
    .pad_image = "pad_vb.tga",
    .max_players = 4,
    .player_attributes = {1, 0},
    .pad_type_attribute = 1,
    .save_kind = SYSTEM_SAVE_BATTERY,
    .card_slots = 1,
    .hotkey_mask = 0x7FF,
    .dashboard_panels = kDashboardPlain,
    .settings_panels = kSettingsVideoAudioHotkeys,
    .controller_panels = kControllerPanels,
    .file_patterns = kVbPatterns,
    .file_pattern_count = COUNT(kVbPatterns),
    .picker_label = "Virtual Boy ROM (.vb .vboy .bin)",
    .brand_image = "brand_vb.tga",
    .gamepad_bindings = 1,
};

namespace {

// The first match wins. Each row's display name is listed along with some alternatives; a new row
// needs an entry here, or its games fall through to the feature test and the fallback.
const PlatformAlias kPlatformAliases[] = {
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"NINTENDO 64", &kSystemProfileN64},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"GENESIS", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"NINTENDO", &kSystemProfileNes},
    {"FAMICOM", &kSystemProfileNes},
    {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"MASTER SYSTEM", &kSystemProfile_smsgg},
    {"VIRTUAL BOY", &kSystemProfile_vb},
};

} // namespace

// Never returns null, and the result is a static row that the caller must not free.
const SystemProfile *system_profile_choose(const KestalLauncherCGameInfo *info)
{
    if (!info)
        return &kSystemProfileSnes;
    // A matching name wins over any feature the game offers. A missing name skips the table and an
    // unknown one runs through it, and both end at the feature test.
    if (info->platform_name)
        for (const PlatformAlias &alias : kPlatformAliases)
            if (same_ignoring_case(info->platform_name, alias.name))
                return alias.row;
    // "PSX" is not an alias, for instance, so a game with that name gets the PlayStation row only
    // if it offers one of the listed features.
    return offers_playstation_feature(*info) ? &kSystemProfilePsx : &kSystemProfileSnes;
}

int system_profile_button_limit(const SystemProfile *profile)
{
    // The same number as the SNES table has, in keeping with the fallback row.
    if (!profile)
        return kButtonsWithoutProfile;
    // Cut to the shared maximum, so a row with a longer table cannot push a loop past it.
    return profile->button_count < SYSTEM_PROFILE_BUTTONS ? profile->button_count : SYSTEM_PROFILE_BUTTONS;
}

int system_profile_key_slots(const SystemProfile *profile)
{
    // Any count is folded to 1 or 2: a row that leaves it at 0 gets one slot, and a value of 5
    // would get two.
    return profile && profile->key_slots > 1 ? 2 : 1;
}

bool system_profile_is(const SystemProfile *profile, const char *id)
{
    // Exact and case-sensitive, unlike the platform names: "PSX" does not match "psx". A null
    // profile or a row without an id is false, but the id passed in must not be null.
    return profile && profile->id && std::strcmp(profile->id, id) == 0;
}

bool system_profile_is_psx(const SystemProfile *profile)
{
    // Tests the chosen row and not the game, so it is also true when the row came from the feature
    // test.
    return system_profile_is(profile, "psx");
}
