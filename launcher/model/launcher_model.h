// The launcher's whole state in one flat record: what the host said about
// the game, the system profile in force, the selected image and its
// identification, the disc set, the persistent settings, the BIOS and card
// status and the state of the views. The entry point owns one model per
// launcher run; the pages read its fields and change them only through the
// launcher_model_* operations.
//
// The record owns no heap memory. Texts are fixed NUL-terminated buffers,
// and every copy into them is cut to the buffer. Pointers into the host's
// game record, its lists and callbacks are borrowed for the launcher run.
// An operation whose feature the host does not offer does nothing.
#pragma once

#include "launcher_records.h"
#include "system_profile.h"

#include <cstddef>
#include <cstdint>

enum {
    LM_PATH = 512,
    LM_PLAYERS = 8,
    LM_DISCS = 8,
    LM_CARDS = 2,
    LM_PAK_PORTS = 4,
    LM_ASSISTS = 8,
    LM_SERVERS = 16,
    LM_BUTTONS = 24,
    LM_LABEL = 32,
    LM_HOTKEYS = 20,
    LM_CAMERA_ACTIONS = 12,
    LM_MESSAGE = 1024,
    LM_REQUIREMENT = 640,
    LM_CACHED_PATH = 1024,
};

// Views.
enum {
    LM_VIEW_DASHBOARD = 0,
    LM_VIEW_SETTINGS = 1,
    LM_VIEW_CONTROLLER = 2,
    LM_VIEW_NETPLAY = 3,
    LM_VIEW_MODS = 4,
    LM_VIEW_ASSIST = 5,
    LM_VIEW_CREDITS = 6,
    LM_VIEW_LOBBY = 7,
    LM_VIEW_NETPLAY_MODE = 8,
    LM_VIEW_SIGN_IN = 9,
};

// Pending launcher actions, which the entry point reads.
enum { LM_ACTION_NONE = 0, LM_ACTION_PLAY = 1, LM_ACTION_CLOSE = 2, LM_ACTION_RESTART = 3 };

// Image status codes.
enum {
    LM_ROM_UNKNOWN = 0,    // nothing selected, or a disc profile
    LM_ROM_VERIFIED = 1,
    LM_ROM_UNCHECKED = 2,  // the game has no fingerprint
    LM_ROM_WRONG = 3,      // a known dump of another kind
    LM_ROM_UNRECOGNIZED = 4,
    LM_ROM_ARCHIVE = 5,
    LM_ROM_UNREADABLE = 6,
};

// The host's features, one byte each (1 when the game record offers it).
struct LauncherOffers {
    uint8_t widescreen_toggle, msu1, integer_scaling, hd_pack, solar_sensor, light_gun, mouse, motion_sensor;
    uint8_t sharp_scaling, affine_smoothing, frame_blend, run_ahead, shader, netplay, renderer_pipeline;
    uint8_t pad_types, player_pad_types, window_sizes, renderer_choice, internal_resolution, texture_filter;
    uint8_t fmv_filter, screen_model, scanlines, interpolation, rewind, vsync, variable_refresh, bios_choice;
    uint8_t adaptive_view, virtual_stylus, binding_reset, rom_patch, deadzone_steps, setup_hooks, hides_bindings;
    uint8_t game_running;  // opened from the running game: "RESUME", no card manager
    uint8_t reopen_hotkey; // the game has the hotkey that reopens the launcher
    // Settings rows no host record offers: zero at start, so the Settings
    // panels leave these rows out.
    uint8_t supersampling, anti_aliasing, skip_fmv, hq_sound;
    uint8_t hide_linear_filtering, hide_smooth_motion, aspect_experimental;
};

// The code-generation and setup callbacks and texts the host lends; the
// generate and toolchain part only when it sets its setup hooks.
struct LauncherSetupHooks {
    int32_t setup_demanded;
    int32_t host_persists_setup;
    KestalPrepareDiscFn prepare_disc;
    const char *prepare_label;
    const char *prepare_note;
    const char *prepare_blocker;
    void (*persist_setup)(void *user, const char *disc_path, const char *bios_path);
    void *persist_setup_user;
    void (*persist_setup_discs)(void *user, const char *const *disc_paths, int32_t count, const char *bios_path);
    KestalBiosPrepareFn bios_prepare;
    const char *bios_prepare_texts[5]; // title, note, button, busy, done
    int32_t codegen_offered;
    const char *generate_texts[3]; // label, busy, done
    KestalSetupJobFn prepare_generate;
    KestalSetupJobFn rebuild;
    int32_t build_after_generate;
    int32_t restart_after_build;
    const char *rebuild_texts[2]; // scheduling, exiting
    KestalSetupJobFn pgo;
    const char *pgo_texts[2];
    KestalSetupJobFn fmv_timing;
    const char *fmv_timing_texts[2];
    int32_t setup_required;
    int32_t offers_toolchain;
    int (*toolchain_ready)(void);
    int (*ensure_toolchain)(int mode, const char *zip_path, char *error, size_t error_size,
                            KestalProgressFn progress, void *job);
    int (*toolchain_update_available)(char *installed, size_t installed_size, char *latest, size_t latest_size);
    const char *(*toolchain_repair_note)(void);
};

// A list the host lends: the pointer and its usable count.
struct LauncherLabels {
    const char *const *labels;
    int32_t count;
};

// The "Report Message" dialog's form, filled by the player menu.
struct LauncherReportForm {
    char message_id[40];
    char name[64];
    int32_t reason;
    char text[512];
    char result[128];
    uint8_t open;
};

// The transient state of the lobby screens.
struct LauncherLobby {
    char player_name[64];
    char account[256];
    char host_address[64]; // the LAN address shown
    char host_port[16];    // the port text, kept as typed
    char preferred_address[64];
    char lobby_url[256]; // the lobby server's address
    char join_address[64];
    char join_port[16];
    char lobby_name[96];
    char sign_in_text[96];
    int32_t selected_lobby;
    int32_t input_delay;
    int32_t match_option;
    int32_t room_size;
    uint8_t signed_in;
    uint8_t netplay_mode; // 0 not chosen, 1 LAN and direct IP, 2 online
    // The netplay status line, long enough for the longest message whole.
    char status[199];
    // The lobby this player is in over LAN or direct IP, and the list.
    uint8_t in_lan_lobby;
    char lan_lobby_address[96];
    uint8_t list_requested;
    // The player-name dialog.
    uint8_t name_dialog_open;
    uint8_t name_dialog_shown;
    char name_edit[64];
    char name_error[128];
    // The host-lobby dialog.
    uint8_t host_dialog_open;
    uint8_t host_lan; // 1: a LAN lobby
    char lobby_password[64];
    char lobby_name_error[128];
    uint8_t host_max_players; // the host's choice; the room maximum bounds it
    // The join password prompt, "Join Direct" and "Network Settings".
    uint8_t join_password_open;
    char join_password[64];
    uint8_t join_direct_open;
    uint8_t network_open;
    // This machine's LAN addresses.
    int32_t address_count;
    KestalLauncherCNetplayAddress addresses[8];
    char public_address[64];
    uint8_t public_address_asked;
    char relay[200];
    // The match settings as the Lobby Settings dialog shows them; the
    // input prediction is the rollback window.
    uint8_t manual_delay;
    int32_t input_prediction;
    uint8_t manual_prediction;
    uint8_t rollback;
    uint8_t multitap_analog;
    // Dialog flags the footer sets, and the lobby chat input.
    uint8_t settings_open;
    uint8_t mods_open;
    uint8_t automatch_open;
    uint8_t offer_opened; // "Match found" was opened for the current offer
    char chat_input[256];
    uint32_t chat_seen;
    uint8_t chat_refocus;
    char server_chat_input[256];
    uint32_t server_chat_seen;
    uint8_t server_chat_refocus;
    LauncherReportForm report;
    uint8_t moderation_open; // opens the "Ignored & Blocked" dialog
};

// The binding labels of one player row, as the binding layer writes them.
struct LauncherRowLabels {
    char key[LM_BUTTONS][LM_LABEL];    // primary keys
    char second[LM_BUTTONS][LM_LABEL]; // second keys
    char pad[LM_BUTTONS][LM_LABEL];    // gamepad sources
};

// Binding capture (the controller pages).
struct LauncherCapture {
    uint8_t active;
    int32_t target;
    int32_t slot;
    uint8_t gamepad;
    uint8_t map_all;
    uint8_t map_all_gamepad;
    int32_t map_all_step;
    uint8_t wait_release; // a gamepad capture waits until the pad is let go
    uint8_t mouse_buttons_allowed;
    uint8_t camera_active;
    int32_t camera_key;
    uint8_t assist;
    uint8_t hotkey_active;
    int32_t hotkey;
};

// The setup jobs' state, shown by the busy indicator and the status and
// error lines (cleared at every start).
struct LauncherJob {
    uint8_t running;
    float pulse;    // the busy indicator's phase, 0..1
    float progress; // the last fraction reported; -1 none
    char title[128];
    char status[256];
    char error[256];
    char relaunch_path[LM_PATH]; // the program or helper to start after the launcher closes
    uint8_t result_ready;        // a job produced a usable result
    int32_t exit_request;        // 3: close the launcher for a restart
    char mods_message[256];
};

// The first-run setup wizard (page 0 the toolchain, page 1 the BIOS and
// disc) and the confirmations and prompts of the setup flow.
struct LauncherWizard {
    uint8_t open;
    int32_t page;
    uint8_t auto_download;  // the toolchain may be downloaded
    uint8_t toolchain_done; // the toolchain step is done
    uint8_t update_available;
    uint8_t keep_toolchain; // the player keeps the installed toolchain
    char installed_version[64];
    char latest_version[64];
    char toolchain_zip[LM_PATH];
    uint8_t pgo_confirm;
    uint8_t fmv_timing_confirm;
    uint8_t bios_from_wizard; // the pending BIOS change came from the wizard
    uint8_t bios_error_prompt;
    uint8_t regen_confirm; // confirm generating a proposed BIOS in
    uint8_t bios_play_prompt;
};

struct LauncherModel {
    // 1. The game as the host describes it.
    const char *title;
    const char *subtitle; // under the title when no wordmark is shown; null: none
    const char *region;
    const char *platform_name;
    const char *sidecar_name; // the image sidecar; "rom.cfg" when null
    uint8_t assist_tools_offered;
    const char *credits; // the credits page's text; null: none
    const char *assist_description; // the Assist Tools page's text; null: the page's own
    LauncherOffers offers;

    // 2. Paths and callbacks the host lends.
    const char *battery_save_path;
    uint8_t has_battery_save;
    const char *password_text_path;
    const char *password_save_path;
    int32_t password_save_min;
    int32_t password_offset;
    const char *msu1_ips_path;
    const char *patch_cache_dir;     // where prepared patched images are kept
    const char *patch_expected_sha1; // the SHA-1 the patched image must have; null: any
    KestalDiscVerifyFn disc_verify;
    KestalMemcardInspectFn memcard_inspect;
    KestalBiosVerifyFn bios_verify;
    KestalBiosVerifyUserFn bios_verify_with_user;
    void *bios_verify_user;
    KestalCartInfoFn cart_info;
    KestalDescribeFileFn describe_file;
    void *describe_file_user;
    const KestalLauncherCModProvider *mod_provider;
    const KestalLauncherCCardService *card_service; // null when the host offers none
    const KestalLauncherCNetplayCallbacks *netplay;
    void (*netplay_view_hook)(int entering);
    const char *openbios_note_suppressor;
    LauncherSetupHooks setup;

    // 3. Choice lists the host lends.
    LauncherLabels renderers;
    const char *const *renderer_ids; // as many as the renderer labels, or null
    const char *renderer_note;       // shown under the renderer choice, or null
    LauncherLabels internal_resolutions;
    const int32_t *internal_resolution_values;
    const char *internal_resolution_note;
    LauncherLabels aspects;
    LauncherLabels display_layouts;
    LauncherLabels texture_filters;
    const int32_t *texture_filter_values;
    LauncherLabels languages;
    LauncherLabels assists; // at most 8
    int32_t assist_key_defaults[LM_ASSISTS];
    int32_t assist_pad_defaults[LM_ASSISTS];
    int32_t direct_shortcut; // 0-based assist action; -1 none
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t fast_forward_scale;
    LauncherLabels netplay_servers; // at most 16, only with netplay
    int32_t default_pad_type;
    uint32_t aspect_mask;
    const char *media_noun;
    int32_t pak_ports;
    // Texts and lists of the Settings panels no host record carries: empty
    // or null at start.
    LauncherLabels audio_devices;   // the host's audio output device names
    const char *msu1_help;          // the MSU-1 row's help text
    const char *aspect_row_label;   // "Aspect ratio" when null or empty
    const char *aspect_tooltip;
    const char *required_bios_name; // the console's named retail BIOS
    const char *identity_note;      // under the online player name

    // 4. The fingerprint of the expected image, and the players.
    uint32_t known_crc32;
    uint8_t has_crc32;
    const uint8_t *expected_sha256; // sha256_count digests of 32 bytes
    int32_t sha256_count;
    const char *const *expected_sha1;
    int32_t sha1_count;
    const KestalLauncherCKnownDump *known_dumps;
    int32_t known_dump_count;
    const char *image_note;
    int32_t player_count;

    // 5. The system profile in force.
    const SystemProfile *profile;

    // 6. The selected image.
    uint8_t rom_selected;
    char rom_path[LM_PATH];
    char rom_sha1[41];
    char rom_name[128];
    char rom_size[48];
    uint8_t crc_match, sha256_match, sha1_match;
    int32_t rom_status;
    char rom_sha256[65];
    char rom_crc32[9];
    char rom_ident[128];
    char rom_message[LM_MESSAGE];
    uint8_t image_locked;
    const char *artwork_dir;
    uint8_t quick_controls;

    // 7. The disc set.
    const KestalLauncherCDisc *discs;
    int32_t disc_count;
    int32_t disc_selected; // -1 without discs
    char disc_user_path[LM_DISCS][LM_PATH];
    char disc_label[LM_DISCS][LM_LABEL];

    // 8. The disc identity the host's verifier reported.
    char disc_serial[16];
    char disc_region[8];
    uint8_t disc_identified;
    int32_t disc_verdict;
    int32_t disc_verdict_extra; // the disc's track count (0: not reported)
    int32_t disc_content_ok;    // also: the tracks match the game's
    char disc_sha256[65];
    char disc_message[160];
    // Why the player's choices cannot be saved in the program's folder
    // (its folder and the system's reason); empty when they can.
    char unsaved_note[LM_PATH + 64];

    // 9. Patches.
    char patched_path[LM_PATH];
    char patched_sha1[41];
    char patch_message[256];
    uint8_t msu1_offer;
    uint8_t msu1_patched;

    // 10, 11. The settings, and the host's defaults.
    KestalLauncherCSettings settings;
    KestalLauncherCSettings defaults;
    uint8_t has_defaults;

    // 12. The BIOS.
    uint8_t bios_ok;
    uint8_t bios_retail;
    uint8_t bios_needs_prepare;
    uint8_t bios_elsewhere;
    char bios_message[256];
    char bios_proposed[LM_PATH]; // awaiting confirmation
    char bios_previous[LM_PATH]; // before an uncommitted change
    uint8_t bios_change_pending;

    // 13. Memory cards.
    uint16_t card_mask[LM_CARDS]; // bit i: block i + 1 in use
    uint8_t card_valid[LM_CARDS];
    uint8_t card_inspected[LM_CARDS];
    uint8_t card_fresh[LM_CARDS];

    // 14. Transfer paks.
    KestalLauncherCCartInfo pak_info[LM_PAK_PORTS];
    uint8_t pak_info_valid[LM_PAK_PORTS];

    // 15. Views and modals.
    int32_t view;
    int32_t pending_action;
    uint8_t handoff_request; // another regional build runs the chosen disc
    int32_t config_player;
    uint8_t confirm_restore_defaults;
    uint8_t confirm_skip_launcher;
    uint8_t netplay_view;
    uint8_t netplay_view_at_start;
    uint8_t zapper_mouse;
    uint8_t zapper_crosshair;
    char password[128];
    LauncherLobby lobby;

    // 16. Capture and binding labels.
    LauncherCapture capture;
    char gamepad_name[LM_PLAYERS][64];
    int32_t gamepad_index[LM_PLAYERS];
    LauncherRowLabels row_labels[LM_PLAYERS]; // row r: player r + 1
    char hotkey_labels[LM_HOTKEYS][LM_LABEL];
    char camera_labels[LM_CAMERA_ACTIONS][LM_LABEL]; // the NES's camera keys

    // 17. Setup jobs and the setup wizard.
    LauncherJob job;
    LauncherWizard wizard;

    // 18. The Mods view: the status line every mod operation writes, the
    // selected feature and package (indexes in provider order), which list
    // is shown and the search text both lists share.
    char status_text[256];
    int32_t mod_feature_selected;
    int32_t mod_package_selected;
    uint8_t mods_view_packages;
    char mod_search[96];
};

// ---- Start, commit, views ----

// Fills the model from the host's settings (copied whole; may be null), its
// game record (may be null) and the image named on the command line (may be
// null).
void launcher_model_init(LauncherModel *m, const KestalLauncherCSettings *settings,
                         const KestalLauncherCGameInfo *info, const char *image_path);
// Copies the settings out (when out is given), then remembers a verified
// cartridge image in the image sidecar.
void launcher_model_commit(LauncherModel *m, KestalLauncherCSettings *out);
void launcher_model_set_view(LauncherModel *m, int view); // views above 9 are ignored
void launcher_model_open_config(LauncherModel *m, int player);
const char *launcher_view_name(int view);
int launcher_model_can_restore_defaults(const LauncherModel *m);
void launcher_model_request_restore_defaults(LauncherModel *m);
void launcher_model_cancel_restore_defaults(LauncherModel *m);
void launcher_model_restore_defaults(LauncherModel *m);
int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag);
// The renderer index and id made consistent with the host's lists.
void launcher_model_apply_renderer_settings(LauncherModel *m);

// ---- The image ----

void launcher_model_set_rom(LauncherModel *m, const char *path);
void lm_identify_rom(LauncherModel *m, const uint8_t *bytes, size_t count);
int launcher_model_rom_headline(const LauncherModel *m, char *out, size_t size);
int launcher_model_rom_report(const LauncherModel *m, char *out, size_t size);
void lm_rom_requirement(const LauncherModel *m, char out[LM_REQUIREMENT]);
const char *launcher_model_rom_path(const LauncherModel *m);
const char *launcher_model_effective_rom_path(const LauncherModel *m);
bool launcher_model_rom_verified(const LauncherModel *m);
bool launcher_model_rom_has_fingerprint(const LauncherModel *m);

// Remembered images: one-line sidecar files holding an absolute path.
int lm_load_cached_rom_path(const KestalLauncherCGameInfo *info, const char *given, char out[LM_CACHED_PATH]);
int lm_try_cached_rom_name(const char *name, char out[LM_CACHED_PATH]);
int lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t size);
// Writes value and a newline to folder/name (replacing the file), or
// removes the file when value is empty. False when it could not.
bool lm_write_sidecar_in_dir(const char *folder, const char *name, const char *value);
// Whether a path can be one line of a sidecar: it holds no CR or LF (the
// readers end a line at either). When not, says on standard error that the
// path is not remembered in name.
bool lm_sidecar_can_hold(const char *name, const char *path);

// ---- The disc set ----

int launcher_model_disc_count(const LauncherModel *m);
int launcher_model_disc_selected(const LauncherModel *m);
int launcher_model_disc_number(const LauncherModel *m, int slot);
const char *launcher_model_disc_label(LauncherModel *m, int slot);
const char *launcher_model_disc_path(const LauncherModel *m, int slot);
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int slot);
int launcher_model_disc_ready(const LauncherModel *m, int slot);
int launcher_model_discs_ready_count(const LauncherModel *m);
void launcher_model_select_disc(LauncherModel *m, int slot);
void launcher_model_set_disc_path(LauncherModel *m, int slot, const char *path);
int launcher_model_autofill_sibling_discs(LauncherModel *m);
// Brings the disc set in line with a newly selected image.
void lm_sync_disc_selection(LauncherModel *m);

// ---- BIOS, memory cards and the consoles' options ----

void launcher_model_refresh_bios_status(LauncherModel *m);
bool launcher_model_bios_applies(const LauncherModel *m);
bool launcher_model_bios_missing(const LauncherModel *m);
void launcher_model_set_bios_path(LauncherModel *m, const char *path);
void lm_inspect_memcard(LauncherModel *m, int card);
void launcher_model_set_memcard_path(LauncherModel *m, int card, const char *path);
void launcher_model_toggle_memcard(LauncherModel *m, int card);
uint16_t launcher_model_memcard_blocks_used(const LauncherModel *m, int card);
// 1 when a blank card was written at path and taken for the card.
int launcher_model_new_memcard(LauncherModel *m, int card, const char *path);
bool launcher_model_multitap_available(const LauncherModel *m);
bool launcher_model_multitap_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap(LauncherModel *m);
int launcher_model_visible_player_count(const LauncherModel *m);
bool launcher_model_multitap_analog_available(const LauncherModel *m);
bool launcher_model_multitap_analog_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap_analog(LauncherModel *m);
bool launcher_model_virtual_stylus_available(const LauncherModel *m);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *m);
void launcher_model_toggle_virtual_stylus(LauncherModel *m);
int launcher_model_pak_ports(const LauncherModel *m);
// The pak layout: the game record names pak ports, and the Dashboard shows
// the paks in a panel of their own instead of in the controller panel.
bool launcher_model_pak_layout(const LauncherModel *m);
void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *m, int port);
bool launcher_model_tpak_enabled(const LauncherModel *m, int port);
// Asks the host's cartridge-info callback about the port's cartridge again.
void lm_refresh_tpak_info(LauncherModel *m, int port);
void launcher_model_toggle_tpak(LauncherModel *m, int port);
void launcher_model_set_audio_device(LauncherModel *m, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *m);
void launcher_model_import_sram(LauncherModel *m, const char *path);
void launcher_model_clear_sram(LauncherModel *m);
// Copies src over dst; false (dst unchanged) when src cannot be read whole
// or dst cannot be written.
bool lm_copy_file(const char *src, const char *dst);
void launcher_model_toggle_msu1(LauncherModel *m);
void launcher_model_set_msu1_dir(LauncherModel *m, const char *path);
void launcher_model_set_solar_zip(LauncherModel *m, const char *text);
void launcher_model_set_solar_country(LauncherModel *m, const char *text);
void launcher_model_set_solar_source(LauncherModel *m, int source);
void launcher_model_set_solar_manual_step(LauncherModel *m, int step);
void launcher_model_set_solar_full_sun(LauncherModel *m, int level);
void launcher_model_toggle_integer_scale(LauncherModel *m);
void launcher_model_toggle_hdpack(LauncherModel *m);
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path);
void launcher_model_password_reload(LauncherModel *m);
void launcher_model_password_commit(LauncherModel *m, const char *text);
void launcher_model_toggle_zapper_mouse(LauncherModel *m);
void launcher_model_toggle_zapper_crosshair(LauncherModel *m);

// ---- Settings operations and labels ----
//
// A setting's cycle moves to its next value, a setter clamps into its
// bounds, and its label is the text its button shows: a constant text or
// one formatted into a static buffer of that label operation, valid until
// the operation is called again. Operations of a feature the host does not
// offer do nothing. Main thread only.

int launcher_model_cycle_scale(LauncherModel *m); // 1..6, anything else to 1; the new scale
void launcher_model_set_scale(LauncherModel *m, int scale);
const char *launcher_model_scale_label(const LauncherModel *m);
int launcher_model_cycle_fullscreen(LauncherModel *m); // off, borderless, exclusive; the new mode
void launcher_model_set_fullscreen(LauncherModel *m, int mode);
int launcher_model_toggle_fullscreen(LauncherModel *m);
const char *launcher_model_fullscreen_label(const LauncherModel *m);
void launcher_model_toggle_filter(LauncherModel *m);
void launcher_model_cycle_scaling_filter(LauncherModel *m); // nearest, linear, sharp fractional
const char *launcher_model_scaling_filter_label(const LauncherModel *m);
void launcher_model_toggle_affine_filter(LauncherModel *m);
void launcher_model_toggle_frame_blend(LauncherModel *m);
void launcher_model_set_run_ahead(LauncherModel *m, int frames);
void launcher_model_toggle_widescreen(LauncherModel *m);
void launcher_model_toggle_adaptive_view(LauncherModel *m);
// One button through the display modes: the aspects the host names or
// allows, then adaptive view when offered.
void launcher_model_cycle_view_mode(LauncherModel *m);
const char *launcher_model_view_mode_label(const LauncherModel *m);
const char *launcher_model_aspect_label(const LauncherModel *m);
int launcher_model_aspect_offered(const LauncherModel *m, int aspect);
void launcher_model_cycle_aspect(LauncherModel *m);
void launcher_model_cycle_display_layout(LauncherModel *m);
const char *launcher_model_display_layout_label(const LauncherModel *m);
void launcher_model_ws_cells_delta(LauncherModel *m, int delta);
const char *launcher_model_ws_cells_label(const LauncherModel *m);
int launcher_model_cycle_freq(LauncherModel *m); // the audio rate; the new rate
const char *launcher_model_freq_label(const LauncherModel *m);
void launcher_model_volume_delta(LauncherModel *m, int delta);
int launcher_model_cycle_window_size(LauncherModel *m); // the window width; the new width
const char *launcher_model_window_size_label(const LauncherModel *m);
void launcher_model_toggle_renderer(LauncherModel *m);
int launcher_model_renderer_count(const LauncherModel *m);
int launcher_model_renderer_offered(const LauncherModel *m);
const char *launcher_model_renderer_id(const LauncherModel *m);
void launcher_model_set_renderer_id(LauncherModel *m, const char *id);
void launcher_model_set_renderer(LauncherModel *m, int index);
const char *launcher_model_renderer_note(const LauncherModel *m);
const char *launcher_model_renderer_label_at(const LauncherModel *m, int index);
const char *launcher_model_renderer_label(const LauncherModel *m);
// Vsync modes: 1 on, 2 off, 3 adaptive, 4 variable refresh rate (only
// when the host offers it).
void launcher_model_set_vsync(LauncherModel *m, int mode);
void launcher_model_cycle_vsync(LauncherModel *m);
void launcher_model_toggle_vsync(LauncherModel *m);
const char *launcher_model_vsync_label(const LauncherModel *m);
// The name of the first enabled mod feature that forces vsync off, as the
// mod provider lists them; null when none does.
const char *launcher_model_vsync_forced_off_by(const LauncherModel *m);
int launcher_model_cycle_supersampling(LauncherModel *m);
const char *launcher_model_supersampling_label(const LauncherModel *m);
int launcher_model_render_pipeline_offered(const LauncherModel *m);
int launcher_model_render_pipeline_children_enabled(const LauncherModel *m);
int launcher_model_internal_resolution_offered(const LauncherModel *m);
int launcher_model_internal_resolution_count(const LauncherModel *m);
const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int index);
int launcher_model_internal_resolution_index(const LauncherModel *m); // -1 when not listed
const char *launcher_model_internal_resolution_label(const LauncherModel *m);
void launcher_model_set_internal_resolution(LauncherModel *m, int index);
const char *launcher_model_internal_resolution_note(const LauncherModel *m);
void launcher_model_apply_internal_resolution_settings(LauncherModel *m);
void launcher_model_cycle_aa(LauncherModel *m);
const char *launcher_model_aa_label(const LauncherModel *m);
int launcher_model_toggle_texture_filter(LauncherModel *m);
int launcher_model_normalize_texture_filter(const LauncherModel *m, int value);
const char *launcher_model_texture_filter_label(const LauncherModel *m);
void launcher_model_cycle_fmv_filter(LauncherModel *m);
const char *launcher_model_fmv_filter_label(const LauncherModel *m);
void launcher_model_set_shader_path(LauncherModel *m, const char *path);
void launcher_model_clear_shader_path(LauncherModel *m);
int launcher_model_cycle_screen_kind(LauncherModel *m); // 1 when it wrapped to the first kind
int launcher_model_screen_kind_count(const LauncherModel *m);
const char *launcher_model_screen_kind_name(const LauncherModel *m, int index);
void launcher_model_set_screen_kind(LauncherModel *m, int index);
const char *launcher_model_screen_kind_label(const LauncherModel *m);
void launcher_model_toggle_scanlines(LauncherModel *m);
void launcher_model_set_scanline_strength_pct(LauncherModel *m, int percent);
int launcher_model_scanline_strength_pct(const LauncherModel *m);
int launcher_model_toggle_frame_interp(LauncherModel *m);
int launcher_model_cycle_interp_fps(LauncherModel *m);
const char *launcher_model_interp_fps_label(const LauncherModel *m);
void launcher_model_toggle_spu_hq(LauncherModel *m);
void launcher_model_toggle_rewind_enabled(LauncherModel *m);
void launcher_model_cycle_rewind_depth(LauncherModel *m);
const char *launcher_model_rewind_depth_label(const LauncherModel *m);
void launcher_model_cycle_rewind_interval(LauncherModel *m);
const char *launcher_model_rewind_interval_label(const LauncherModel *m);
int launcher_model_toggle_skip_fmv(LauncherModel *m);
int launcher_model_toggle_turbo_loads(LauncherModel *m);
void launcher_model_cycle_language(LauncherModel *m);
const char *launcher_model_language_label(const LauncherModel *m);
// Player 1's deadzone in steps of 5 up to 50, then 0; stored for players 1
// and 2 and returned.
int launcher_model_cycle_deadzone_pct(LauncherModel *m);
const char *launcher_model_deadzone_pct_label(const LauncherModel *m);

typedef void (*LauncherCycleFn)(LauncherModel *m);
typedef const char *(*LauncherLabelFn)(const LauncherModel *m);
typedef void (*LauncherLabelVisitFn)(const char *label, void *user);
// Calls visit with every label a cycling setting shows, starting with the
// current one, until a label repeats (at most 64); the number of labels.
// The cycle runs on a static copy of the model: the model is not changed,
// and the labels stay valid until the next enumeration.
int launcher_model_each_cycle_label(const LauncherModel *m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelVisitFn visit, void *user);
// A cycle that answers its new value, in the form the enumeration takes.
template <int (*Cycle)(LauncherModel *)> void lm_cycle_fn(LauncherModel *m)
{
    (void)Cycle(m);
}

// ---- Players, input sources and binding capture ----
//
// Player arguments are clamped to 0..7. A capture runs until it is
// cancelled, another starts or map-all ends; the input loop feeds it.

int launcher_model_cycle_player_src(LauncherModel *m, int player); // none, keyboard, gamepad; the player
void launcher_model_set_source(LauncherModel *m, int player, int source, int device_index, const char *name,
                               const char *guid);
// The gamepad the player's row is connected to now (the binding layer's
// pairing of rows and gamepads), kept with the source, GUID and name.
void launcher_model_set_gamepad_instance(LauncherModel *m, int player, int device_index);
void launcher_model_set_mouse_source(LauncherModel *m, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
void launcher_model_set_mouse_bind(LauncherModel *m, int index, int button);
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value);
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode);
// The player's pad type (players 2 to 8 share one).
int launcher_model_pad_mode(const LauncherModel *m, int player);
// The buttons a player may bind: the pad type's row of the profile, else
// the profile's pad; 12 without a profile; at most 24.
int launcher_model_active_button_count(const LauncherModel *m, int player);
int launcher_model_deadzone_delta(LauncherModel *m, int player, int delta);
void launcher_model_set_deadzone(LauncherModel *m, int player, int value);
void launcher_model_request_skip_toggle(LauncherModel *m);
void launcher_model_skip_confirm(LauncherModel *m);
void launcher_model_skip_cancel(LauncherModel *m);
// Capture of a key (or gamepad input) for a button; the profile's bindable
// button count.
int launcher_model_begin_capture(LauncherModel *m, int button);
int launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot);
int launcher_model_begin_pad_capture(LauncherModel *m, int button);
// Captures every PS1 button in turn (d-pad, left stick, face buttons,
// right stick, shoulders, Start, Select, stick clicks).
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_begin_assist_capture(LauncherModel *m, int action, int gamepad);
void launcher_model_set_captured_key(LauncherModel *m, int key);
void launcher_model_set_captured_pad(LauncherModel *m, int input);
// The assist binding of one captured gamepad button: 1000 + (1 << button)
// for the direct-shortcut action, button + 1 otherwise; 0 when the button
// cannot be stored.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int action, int button);
void launcher_model_reset_player_bindings(LauncherModel *m, int player);
void launcher_model_reset_assist_bindings(LauncherModel *m);
// The fast-forward speed given in multiples of normal speed: clamped to
// the host's range and stored in its units, rounded (halves away from
// zero); a value that is not finite is ignored.
void launcher_model_set_fast_forward_speed(LauncherModel *m, double times);
void launcher_model_set_fast_forward_mode(LauncherModel *m, int mode); // 0 hold, 1 toggle
void launcher_model_toggle_assist_tools(LauncherModel *m);
void launcher_model_cancel_capture(LauncherModel *m);
void launcher_model_begin_hk_capture(LauncherModel *m, int index);
void launcher_model_cancel_hk_capture(LauncherModel *m);
void launcher_model_begin_camera_capture(LauncherModel *m, int index);
void launcher_model_cancel_camera_capture(LauncherModel *m);
const char *launcher_model_player_src_label(const LauncherModel *m, int player);

// Name tables: an empty text outside them.
const char *launcher_button_name(int index);
const char *launcher_hotkey_name(int index);
// The player's message for a netplay relay error code; null for a null,
// empty or unknown code.
const char *launcher_model_relay_error_text(const char *code, int flag);

// ---- Patches ----
//
// A patch file applied to the verified source image gives the image the
// game was built for; the result is kept in the host's cache folder under
// "<source SHA-1>-<patch SHA-1><extension>".

void launcher_model_set_rom_patch(LauncherModel *m, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *m);
void launcher_model_toggle_rom_patch(LauncherModel *m);
// Prepares the image to launch: 1 when it is ready (patched, or with no
// patch to apply); 0 with the reason in patch_message, the image prepared
// before kept.
int launcher_model_prepare_rom_patch(LauncherModel *m);
// Writes a copy of the selected image with the host's MSU-1 IPS patch next
// to it and selects that copy; or declines the offer for this run.
void launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);
// The MSU-1 copy's path: the image's stem + ".msu1" + its extension. False
// when it would not fit in 599 characters.
bool lm_msu1_target_path(const char *image_path, char out[600]);
// A whole file in a newly allocated buffer (at least one byte), which the
// caller frees with free(); false when it cannot be opened or read whole.
bool lm_read_whole_file(const char *path, uint8_t **out_data, size_t *out_size);
// The final component's extension ('.' included) when it is shorter than
// 13 characters; ".rom" otherwise.
const char *lm_path_extension(const char *path);

// ---- Setup jobs ----
//
// Long host operations (generating, rebuilding, installing the toolchain,
// preparing a BIOS, importing mod content) run one at a time on the
// preparation thread while the launcher keeps drawing; a starter begins a
// job, and the poll, called once per frame, shows its progress and applies
// its outcome. Main thread only, except the job's callback.

// Job kinds.
enum {
    LM_JOB_PREPARE_DISC = 0,
    LM_JOB_REBUILD = 1,
    LM_JOB_TOOLCHAIN = 2,
    LM_JOB_PGO = 3,
    LM_JOB_FMV_TIMING = 4,
    LM_JOB_BIOS_PREPARE = 5,
    LM_JOB_MOD_IMPORT = 6,
};

// Whether a preparation job is under way (its busy flag).
bool launcher_model_job_running(const LauncherModel *m);
// The program or helper a finished rebuild asks to start; "" for none.
const char *launcher_model_relaunch_path(const LauncherModel *m);
void launcher_model_poll_prepare_disc(LauncherModel *m);
void launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
void launcher_model_start_rebuild(LauncherModel *m);
// Starts the rebuild job without checking for a running one: the poll
// chains it right after a generate.
void launcher_model_begin_rebuild_locked(LauncherModel *m);
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
void launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
void launcher_model_begin_bios_prepare(LauncherModel *m);
void launcher_model_start_ensure_toolchain(LauncherModel *m);
void launcher_model_skip_toolchain_update(LauncherModel *m);
bool launcher_model_can_advance_toolchain(const LauncherModel *m);
void launcher_model_import_mod_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                                        const char *resource_id, const char *source_path);
void launcher_model_start_pending_mod_import(LauncherModel *m);
// The job's progress callback (user value: the job record).
void prep_progress_cb(void *job, float fraction, const char *text);
// The setup part of the model's start: the toolchain probe and whether the
// wizard opens, and on which page.
void lm_setup_probe(LauncherModel *m);

// ---- The setup wizard, BIOS proposals and readiness ----

// Writes rom.cfg, disc.cfg and bios.cfg (unless the host persists the
// setup itself) and hands the choice to the host's persist callbacks.
void lm_persist_setup_sidecars(LauncherModel *m);
// The player chose a BIOS file (empty: the built-in BIOS).
void launcher_model_request_bios_path(LauncherModel *m, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *m);
void launcher_model_bios_confirm_cancel(LauncherModel *m);
void lm_bios_commit_pending(LauncherModel *m);
void lm_bios_revert_uncommitted(LauncherModel *m);
void lm_bios_kick_generate(LauncherModel *m);
void launcher_model_bios_play_prompt(LauncherModel *m);
void launcher_model_bios_play_use_openbios(LauncherModel *m);
void launcher_model_bios_play_generate(LauncherModel *m);
void launcher_model_bios_play_cancel(LauncherModel *m);
bool launcher_model_bios_blocks_play(const LauncherModel *m);
// Another title's disc is selected, and this build can make one of its own
// for it: the setup then offers Generate & rebuild, not a confirmation.
bool launcher_model_setup_new_title_disc(const LauncherModel *m);
bool launcher_model_setup_media_confirm_only(const LauncherModel *m);
bool launcher_model_setup_needs_bios_regen(const LauncherModel *m);
bool launcher_model_bios_prepare_available(const LauncherModel *m);
const char *launcher_model_bios_prepare_title(const LauncherModel *m);
const char *launcher_model_bios_prepare_note(const LauncherModel *m);
const char *launcher_model_bios_prepare_button(const LauncherModel *m);
// Why a BIOS regeneration cannot start now; null when nothing blocks it.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m);
bool launcher_model_can_start_bios_regen(const LauncherModel *m);
void launcher_model_setup_start_bios_regen(LauncherModel *m);
bool launcher_model_can_finish_setup(const LauncherModel *m);
void launcher_model_finish_setup(LauncherModel *m);
// Whether the host offers the first-run setup, and opening it (a click on
// the disabled PLAY does): on the toolchain page while build tools are
// still needed, else on the media page.
bool launcher_model_setup_offered(const LauncherModel *m);
void launcher_model_open_setup(LauncherModel *m);
bool launcher_model_can_open_mods(const LauncherModel *m);
bool launcher_model_can_launch(const LauncherModel *m);
bool launcher_model_netplay_disc_ok(const LauncherModel *m);

// ---- Texts and digests ----

// Appends formatted text while at least one byte of the buffer is free;
// never writes past size and always leaves the buffer terminated.
void lm_appendf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

uint32_t kestalui_crc32_compute(const void *data, size_t length);
void kestalui_sha1_compute(const void *data, size_t length, uint8_t digest[20]);
void kestalui_sha1_hex(const uint8_t digest[20], char text[41]);
void kestalui_sha256_compute(const void *data, size_t length, uint8_t digest[32]);
