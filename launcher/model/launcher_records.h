/*
 * The records through which the launcher and its host meet: the host's
 * description of the game (KestalLauncherCGameInfo) with the lists and
 * callbacks it points to, the persistent settings record the host passes in
 * and receives back (KestalLauncherCSettings), and the verdict records the
 * host's callbacks fill. Plain C records shared by both sides.
 *
 * Texts inside records are fixed byte arrays holding NUL-terminated UTF-8
 * (the size includes the NUL); the writer always terminates and cuts what
 * does not fit. Texts, lists and callbacks lent by pointer stay valid for
 * the whole launcher run. A flag is on when nonzero; a list whose pointer is
 * null or whose count is below 1 is empty. The host zeroes the game record
 * before filling it, so every field it leaves alone is zero or null.
 */
#ifndef KESTAL_LAUNCHER_RECORDS_H
#define KESTAL_LAUNCHER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KESTAL_LAUNCHER_PLAYERS = 8,
    KESTAL_LAUNCHER_BUTTONS = 24,
    KESTAL_LAUNCHER_ASSISTS = 8,
    KESTAL_LAUNCHER_PATH = 512,
    KESTAL_LAUNCHER_GUID = 40,
};

/* The mod provider's table (below); the game record points to it. */
typedef struct KestalLauncherCModProvider KestalLauncherCModProvider;

/* The judgement of a chosen disc image (zeroed by the caller). */
typedef struct KestalLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t identified; /* an ISO 9660 data track was found */
    int32_t verdict;    /* 1 usable, 2 usable with a caveat, 3 not usable */
    int32_t reserved0;
    int32_t content_ok; /* 0: not the disc content the game requires */
    char sha256[65];
    char message[160]; /* why the required content does not match */
    int32_t reserved1;
    int32_t handoff; /* another regional build runs this disc (launch code 4) */
} KestalLauncherCDiscVerify;

/* The judgement of a chosen BIOS image. */
typedef struct KestalLauncherCBiosVerify {
    int32_t ok;        /* usable now */
    int32_t crc_shown; /* the message reports the file's CRC-32 */
    char message[160];
    int32_t prepare_offered; /* a preparation action is offered */
    int32_t handled_elsewhere;
} KestalLauncherCBiosVerify;

/* A memory-card image summary (zeroed by the caller). */
typedef struct KestalLauncherCMemcard {
    uint32_t formatted;   /* the full-size image holds the card header */
    uint32_t used_blocks; /* directory blocks in use */
    uint8_t used[15];     /* per block 1..15: in use */
} KestalLauncherCMemcard;

/* What the host's cartridge-info callback reports about the cartridge in
 * a transfer pak (64-bit profile; zeroed by the caller). */
typedef struct KestalLauncherCCartInfo {
    char title[32];
    char kind[48]; /* the cartridge's mapper and extras, as the host names them */
    uint32_t rom_size;
    uint32_t ram_size;
    int32_t has_battery;
    int32_t has_clock;
    int32_t color; /* the cartridge uses the colour handheld's features */
    int32_t header_ok;
    char save_note[48]; /* what the host found of the cartridge's save */
} KestalLauncherCCartInfo;

/* One known dump of a cartridge game; any text may be null or empty. */
typedef struct KestalLauncherCKnownDump {
    const char *name;
    const char *sha256; /* hexadecimal */
    const char *sha1;   /* hexadecimal */
    const char *crc32;  /* hexadecimal */
    int32_t accepted;   /* the game runs from this dump */
    const char *note;
} KestalLauncherCKnownDump;

/* One disc of the game's disc set. */
typedef struct KestalLauncherCDisc {
    int32_t number; /* 0: position + 1 */
    const char *label;
    const char *path;
} KestalLauncherCDisc;

/* The match a netplay layer hands to the host. */
typedef struct KestalLauncherCNetplayLaunch {
    int32_t ready; /* the record holds a match */
    int32_t local_slot;
    int32_t input_player;
    char bind_addr[64];
    char peer_addr[64];
    uint32_t session_id;
    int32_t input_delay;
    int32_t prediction;
    int32_t reserved0;
    int32_t player_count; /* 0 or less: the slot count */
    uint32_t player_mask;
    int32_t flag;
    int32_t force_turn;
    int32_t rollback;
    int32_t reserved1[3];
    int32_t guest_memcard;
    int32_t host_spectates;
    int32_t has_extra;
    uint8_t extra_value[32];
    int32_t extra_number;
    int32_t reserved2;
    int32_t hub; /* a further flag: the match runs through a hub */
    int32_t reserved3;
} KestalLauncherCNetplayLaunch;

struct KestalLauncherCSettings;

/* One lobby chat line as the netplay service hands it out. */
typedef struct KestalLauncherCNetplayChatLine {
    char name[64];
    char message_id[40]; /* the id a report refers to */
    char account[40];    /* the sender's account id; empty when signed out */
    char text[256];
    int32_t own;         /* sent by this player */
    int32_t system;      /* a notice of the service */
    uint32_t sequence;   /* grows with each new line */
} KestalLauncherCNetplayChatLine;

/* One row of the lobby list. */
typedef struct KestalLauncherCNetplayLobby {
    char id[40]; /* "lan:" + address and port for a LAN or direct lobby */
    char name[160]; /* empty: shown as "Unnamed lobby" */
    int32_t player_count;
    int32_t max_players; /* 1 or less: unknown */
    int32_t locked;      /* a password is needed */
    int32_t latency_ms;  /* negative: not measured */
    int32_t kind;        /* 0 standard, 1 two linked consoles */
    char country[4];     /* two letters */
    int32_t spectators_allowed;
    int32_t max_spectators;
    int32_t spectator_count;
    int32_t latency_estimated;
} KestalLauncherCNetplayLobby;

/* One player online on the lobby server for this game. */
typedef struct KestalLauncherCNetplayOnlinePlayer {
    char name[64];
    char account[40]; /* the key of the moderation list */
    char country[4];
    char lobby[64]; /* the lobby the player is in */
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
} KestalLauncherCNetplayOnlinePlayer;

/* One automatch queue of the lobby server. */
typedef struct KestalLauncherCNetplayQueue {
    char id[48]; /* passed to automatch_join */
    char title[64];
    char description[128];
    char release[52];
} KestalLauncherCNetplayQueue;

/* The opponent automatch found. */
typedef struct KestalLauncherCNetplayMatchOffer {
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;   /* negative: not measured */
    int32_t seconds_left; /* before the offer is declined by itself */
} KestalLauncherCNetplayMatchOffer;

/* One LAN address of this machine. */
typedef struct KestalLauncherCNetplayAddress {
    char address[64];
    char label[64]; /* e.g. the network adapter */
} KestalLauncherCNetplayAddress;

/* One seat or spectator place of the current lobby. */
typedef struct KestalLauncherCNetplayMember {
    int32_t slot; /* seat (0 = P1) or spectator slot from the first spectator slot */
    char name[64]; /* empty: place not occupied */
    char account[40];
    int32_t ready; /* a usable copy of the game is selected */
    int32_t is_host;
    int32_t latency_ms; /* negative: unknown */
    int32_t is_self;
    int32_t bios_known; /* the two BIOS fields are valid */
    int32_t has_scph;
    int32_t uses_openbios;
    int32_t is_spectator;
    int32_t card_capable;
    int32_t has_card;
    int32_t card_offered;
    char country[4];
    int32_t mods_checked; /* the three content fields are valid */
    int32_t missing_mods;
    int32_t missing_files;
    char files[256]; /* "package/feature" items separated by ";" */
} KestalLauncherCNetplayMember;

/* One package of the lobby's mod plan. */
typedef struct KestalLauncherCNetplayPlanEntry {
    char package[96];
    char version[32];
    char title[64];
    int32_t installed;
    char note[96]; /* contains "image": made for another dump */
    int32_t built_in;
    uint8_t service0[4];
    char host_runs[192]; /* lines separated by "\n" */
    char features[192];  /* feature ids separated by "," */
} KestalLauncherCNetplayPlanEntry;

/* The netplay service a host may lend the launcher: pointer-sized slots
 * numbered from 0, user data first; every operation takes the user data
 * first and any slot may be null. Reserved slots keep the numbering of
 * operations the launcher does not call; 7, 9 and 21 carry the start-up and
 * command-line hand-off queries, which the lobby screens do not use.
 * Slots 46-49, 74, 84-88, 103, 107-110, 118 and 119 hold operations the
 * shell's netplay pages call that no other numbering places: the lobby
 * count, presence, sign-out and its error, the spectator switch, the
 * players online, the lobby kinds, the automatch state and queues and the
 * match offer. */
typedef struct KestalLauncherCNetplayCallbacks {
    /* 0 */ void *user;
    /* 1 */ const char *(*lobby_server_label)(void *user);
    /* 2 */ void (*set_lobby_url)(void *user, const char *url);
    /* 3 */ void (*connect)(void *user);
    /* 4 */ int (*is_connected)(void *user);
    /* 5 */ void (*pump)(void *user);
    /* 6 */ void (*set_player_name)(void *user, const char *name);
    /* 7 */ /* 0 accepted; reason receives why not. */
    int (*ingest_launch_record)(void *user, const char *text, char *reason, size_t reason_size);
    /* 8 */ void (*request_lobby_list)(void *user);
    /* 9 */ const char *(*default_player_name)(void *user);
    /* 10 */ int (*lobby_get)(void *user, int index, KestalLauncherCNetplayLobby *out);
    /* 11 */ int (*local_address)(void *user, char *buf, int size);
    /* 12 */ int (*public_address)(void *user, char *buf, int size);
    /* 13 */ int (*create_lobby)(void *user, const char *name, const char *endpoint, const char *password,
                               const struct KestalLauncherCSettings *settings, int lan, int max_players);
    /* 14 */ int (*join_lobby)(void *user, const KestalLauncherCNetplayLobby *lobby, const char *password, const char *bind);
    /* 15 */ void (*leave_lobby)(void *user);
    /* 16 */ int (*in_lobby)(void *user);
    /* 17 */ int (*is_host)(void *user);
    /* 18 */ int (*member_count)(void *user);
    /* 19 */ int (*member_get)(void *user, int index, KestalLauncherCNetplayMember *out);
    /* 20 */ int (*host_move_member)(void *user, int from_slot, int to_slot);
    /* 21 */ int (*match_option)(void *user); /* below 0: no answer */
    /* 22 */ void *reserved_22;
    /* 23 */ void (*set_mods_ready)(void *user, int ready);
    /* 24 */ int (*start_match)(void *user, const struct KestalLauncherCSettings *settings);
    /* 25 */ int (*launch_ready)(void *user);
    /* 26 */ void (*launch_done)(void *user);
    /* 27 */ int (*launch_get)(void *user, KestalLauncherCNetplayLaunch *out);
    /* 28 */ int (*local_address_get)(void *user, int index, KestalLauncherCNetplayAddress *out);
    /* 29 */ void (*kick)(void *user, int slot);
    /* 30 */ const char *(*last_error)(void *user);
    /* 31 */ void (*clear_last_error)(void *user);
    /* 32 */ int (*input_delay)(void *user);
    /* 33 */ void (*set_input_delay)(void *user, int frames);
    /* 34 */ int (*settings_flag_a)(void *user);
    /* 35 */ void *reserved_35;
    /* 36 */ int (*room_max_players)(void *user);
    /* 37 */ int (*settings_flag_b)(void *user);
    /* 38 */ void *reserved_38;
    /* 39 */ int (*rollback_enabled)(void *user);
    /* 40 */ void (*set_rollback)(void *user, int on);
    /* 41 */ int (*input_prediction)(void *user);
    /* 42 */ void (*set_input_prediction)(void *user, int frames);
    /* 43 */ int (*multitap_analog)(void *user);
    /* 44 */ void (*set_multitap_analog)(void *user, int on);
    /* 45 */ int (*is_connecting)(void *user);
    /* 46 */ int (*lobby_count)(void *user); /* rows lobby_get hands out */
    /* 47 */ void (*set_presence)(void *user, int presence); /* 1 LAN, 2 online */
    /* 48 */ void (*sign_out)(void *user);
    /* 49 */ const char *(*sign_in_error)(void *user); /* why the sign-in failed */
    /* 50 */ void (*cancel_downloads)(void *user);
    /* 51 */ int (*download_progress)(void *user);
    /* 52 */ int (*transfer_error)(void *user, char *buf, int size);
    /* 53 */ int (*linked_lobby)(void *user);
    /* 54 */ int (*lobby_link_mode)(void *user);
    /* 55 */ void *reserved_55;
    /* 56 */ void (*mod_offer_changed)(void *user);
    /* 57 */ int (*plan_count)(void *user);
    /* 58 */ int (*plan_get)(void *user, int index, KestalLauncherCNetplayPlanEntry *out);
    /* 59 */ int (*plan_missing_count)(void *user);
    /* 60 */ int (*download_all)(void *user);
    /* 61 */ int (*downloads_supported)(void *user);
    /* 62 */ int (*download_entry)(void *user, int index);
    /* 63 */ int (*entry_progress)(void *user, int index);
    /* 64 */ int (*request_seat)(void *user, int slot);
    /* 65 */ int (*request_swap)(void *user, int slot);
    /* 66 */ int (*incoming_swap)(void *user, char *name, int size, int *slot);
    /* 67 */ void (*answer_swap)(void *user, int accept);
    /* 68 */ int (*swap_result)(void *user);
    /* 69 */ void (*clear_swap_result)(void *user);
    /* 70 */ void *reserved_70;
    /* 71 */ void *reserved_71;
    /* 72 */ int (*spectators_enabled)(void *user);
    /* 73 */ int (*spectator_slots)(void *user);
    /* 74 */ void (*set_spectators_enabled)(void *user, int on);
    /* 75 */ void *reserved_75;
    /* 76 */ int (*first_spectator_slot)(void *user, int zero);
    /* 77 */ void (*set_card_offer)(void *user, int available, int offer);
    /* 78 */ int (*guest_cards_allowed)(void *user);
    /* 79 */ void (*set_guest_cards_allowed)(void *user, int allow);
    /* 80 */ int (*chat_send)(void *user, const char *text);
    /* 81 */ int (*chat_count)(void *user);
    /* 82 */ int (*chat_get)(void *user, int index, KestalLauncherCNetplayChatLine *out);
    /* 83 */ int (*host_may_spectate)(void *user);
    /* 84 */ int (*online_player_count)(void *user);
    /* 85 */ int (*online_player_get)(void *user, int index, KestalLauncherCNetplayOnlinePlayer *out);
    /* 86 */ int (*lobby_kinds_offered)(void *user);
    /* 87 */ int (*lobby_kind)(void *user); /* 0 standard, 1 linked consoles */
    /* 88 */ void (*set_lobby_kind)(void *user, int kind);
    /* 89 */ int (*check_player_name)(void *user, const char *name);
    /* 90 */ int (*accounts_enabled)(void *user);
    /* 91 */ int (*sign_in)(void *user); /* nonzero: the sign-in could not start */
    /* 92 */ int (*sign_in_state)(void *user); /* 2: signed in */
    /* 93 */ const char *(*account_name)(void *user);
    /* 94 */ const char *(*account_detail)(void *user);
    /* 95 */ void *reserved_95;
    /* 96 */ void *reserved_96;
    /* 97 */ int (*check_account_name)(void *user, const char *name);
    /* 98 */ /* Sends a chat line (its message id) to the server's moderation queue
     * with a reason and a note; 0 when sent. */
    int (*report_message)(void *user, const char *const *message_ids, int count, const char *reason,
                          const char *note);
    /* 99 */ void (*set_blocked_accounts)(void *user, const char *ids);
    /* 100 */ void (*set_lan_discovery)(void *user, int on);
    /* 101 */ void (*shell_op_101)(void *user);
    /* 102 */ int (*automatch_mode_count)(void *user);
    /* 103 */ int (*automatch_queue_get)(void *user, int index, KestalLauncherCNetplayQueue *out);
    /* 104 */ int (*automatch_join)(void *user, const char *mode);
    /* 105 */ void (*automatch_leave)(void *user);
    /* 106 */ void (*shell_op_106)(void *user);
    /* 107 */ int (*automatch_offered)(void *user); /* the slot: supported; nonzero: offered */
    /* 108 */ int (*automatch_state)(void *user); /* 1 queued, 2 offer to answer, 3 waiting */
    /* 109 */ int (*automatch_seconds)(void *user); /* in the queue */
    /* 110 */ int (*automatch_waiting)(void *user); /* players waiting in the queue */
    /* 111 */ const char *(*matchmaking_status)(void *user);
    /* 112 */ int (*connection_type_count)(void *user);
    /* 113 */ const char *(*connection_type_get)(void *user, int index, int *id);
    /* 114 */ int (*connection_type)(void *user);
    /* 115 */ void (*set_connection_type)(void *user, int id);
    /* 116 */ int (*room_player_limit)(void *user, int lan);
    /* 117 */ int (*set_room_size)(void *user, int players); /* >= 0: rollback on when nonzero */
    /* 118 */ int (*match_offer_get)(void *user, KestalLauncherCNetplayMatchOffer *out);
    /* 119 */ void (*answer_match_offer)(void *user, int accept);
    /* 120 */ void (*shell_op_120)(void *user, int on);
    /* 121 */ int (*relay_info)(void *user, char *buf, int size);
    /* 122 */ void (*set_local_ready)(void *user, int ready);
    /* 123 */ int (*relay_detail)(void *user);
    /* 124 */ void (*shell_op_124)(void *user, int on);
} KestalLauncherCNetplayCallbacks;

/* The memory-card manager's card service: the host keeps one editable
 * draft per card slot and runs numbered operations on it. */
typedef int32_t KestalCardOp;
enum {
    KESTAL_CARD_LOAD = 0,        /* path: the card file */
    KESTAL_CARD_DISCARD = 1,     /* drop the draft's unsaved changes */
    KESTAL_CARD_COPY = 2,        /* value: source save; arg: target slot */
    KESTAL_CARD_DELETE = 3,      /* value: save index */
    KESTAL_CARD_IMPORT = 4,      /* path: a single-save file */
    KESTAL_CARD_EXPORT = 5,      /* value: save index; path: target file */
    KESTAL_CARD_SAVE = 6,        /* the whole draft to its card file */
    KESTAL_CARD_SAVE_AS = 7,     /* path: a new file, never overwritten */
    KESTAL_CARD_SET_PRIMARY = 8, /* path: the primary backup folder */
    KESTAL_CARD_SET_SECONDARY = 9,
};
enum { KESTAL_CARD_SERVICE_VERSION = 1, KESTAL_CARD_MESSAGE = 1024, KESTAL_CARD_BLOCKS = 15,
       KESTAL_CARD_ICON_FRAMES = 3, KESTAL_CARD_ICON_PIXELS = 256 };

/* One operation, built anew for each call. */
typedef struct KestalLauncherCCardRequest {
    KestalCardOp op;
    int32_t slot;        /* 0 Memory Card 1, 1 Memory Card 2 */
    int32_t arg;         /* the target slot of a copy */
    int32_t flag;        /* 1 for discard, delete, save and save-as */
    uint64_t value;      /* the save index of copy, delete and export */
    uint64_t generation; /* the draft generation the request is based on */
    const char *path;    /* UTF-8; empty, never null, when none */
} KestalLauncherCCardRequest;

/* One save of a draft; the five texts are never null. */
typedef struct KestalLauncherCCardSave {
    const char *file;
    const char *title;
    const char *region;
    const char *game_id;
    const char *raw_title; /* Shift-JIS as the card stores it */
    uint64_t size;
    uint32_t blocks;
    uint32_t icon_frames; /* 0 to 3 */
    uint32_t icons[KESTAL_CARD_ICON_FRAMES][KESTAL_CARD_ICON_PIXELS]; /* RGBA, red in the low byte */
} KestalLauncherCCardSave;

/* The state of one slot's draft. */
typedef struct KestalLauncherCCardState {
    const char *path;        /* may be null */
    const char *unavailable; /* why the card cannot be used; may be null */
    const char *message;     /* one line about the card; may be null */
    int32_t loaded;
    int32_t valid;
    int32_t structure_ok;
    int32_t writable;
    int32_t dirty;
    int32_t blocks_free;
    uint16_t used_blocks; /* bit b: block b + 1 in use */
    uint64_t generation;  /* changes whenever the draft changes */
    uint64_t save_count;
    const KestalLauncherCCardSave *saves;
} KestalLauncherCCardState;

/* The card service table; the manager is offered only for version 1. */
typedef struct KestalLauncherCCardService {
    int32_t version;
    void *(*open)(void); /* a service handle, or null */
    void (*close)(void *handle);
    const KestalLauncherCCardState *(*get)(void *handle, int slot); /* null: no news */
    int (*run)(void *handle, const KestalLauncherCCardRequest *request, char message[KESTAL_CARD_MESSAGE]);
    const char *(*backup_folder)(void *handle, int index); /* 0 primary, 1 secondary; null: none */
} KestalLauncherCCardService;

typedef int (*KestalDiscVerifyFn)(const char *path, KestalLauncherCDiscVerify *out);
typedef int (*KestalMemcardInspectFn)(const char *path, KestalLauncherCMemcard *out);
typedef int (*KestalBiosVerifyFn)(const char *path, KestalLauncherCBiosVerify *out);
typedef int (*KestalPrepareDiscFn)(const char *source, char *out_path, size_t out_size, char *error,
                                   size_t error_size);
typedef void (*KestalProgressFn)(void *user, float fraction, const char *text);
typedef int (*KestalBiosPrepareFn)(const char *path, char *error, size_t error_size, KestalProgressFn progress,
                                   void *user);
typedef int (*KestalCartInfoFn)(const char *cart_path, const char *save_path, KestalLauncherCCartInfo *out);
/* Describes a file that matches no known dump: 1 with a text in out. */
typedef int (*KestalDescribeFileFn)(void *user, const uint8_t *bytes, size_t count, char *out, size_t out_size);
typedef int (*KestalBiosVerifyUserFn)(void *user, const char *bios_path, const char *image_path,
                                      KestalLauncherCBiosVerify *out);
typedef int (*KestalSetupJobFn)(const char *input, char *out, size_t out_size, char *error, size_t error_size,
                                KestalProgressFn progress, void *job);

/* The host's description of the game, in record order. Fields the host
 * does not name are other console profiles' and stay zero here. */
typedef struct KestalLauncherCGameInfo {
    const char *title;  /* "Unknown Game" when null */
    const char *region; /* used when a disc's region cannot be determined */
    uint32_t known_crc32;
    int32_t has_crc32;
    const uint8_t *expected_sha256; /* count digests of 32 bytes */
    int32_t expected_sha256_count;
    const char *const *expected_sha1;
    int32_t expected_sha1_count;
    int32_t offers_widescreen_toggle;
    int32_t player_count; /* 0 means 2, else 1..8 */
    int32_t offers_msu1;
    void *msu1_opaque;
    const char *msu1_ips_path;
    const char *battery_save_path;
    const char *platform_name; /* selects the system profile */
    const char *system_id;     /* short system name; selects the theme */
    const char *config_ini_path;
    const char *keybinds_path;
    int32_t offers_pad_types;
    int32_t offers_player_pad_types; /* each player may choose the pad type */
    int32_t default_pad_type;        /* 0..2 */
    int32_t pad_device_locked;
    uint32_t aspect_mask; /* bit 1 allows 16:9, bit 2 21:9 */
    int32_t offers_window_sizes;
    int32_t offers_renderer_choice;
    int32_t offers_internal_resolution;
    int32_t further_flag0;
    int32_t offers_texture_filter;
    int32_t offers_screen_model;
    int32_t offers_interpolation;
    int32_t further_flag1;
    int32_t further_flag2;
    int32_t further_flag3;
    int32_t bios_choice_applies; /* the BIOS page and its checks apply */
    int32_t offers_deadzone_steps;
    const char *media_noun; /* "ROM" when null */
    const char *const *language_labels;
    int32_t language_count;
    KestalDiscVerifyFn disc_verify;
    KestalMemcardInspectFn memcard_inspect;
    void *opaque0;
    const char *const *aspect_labels;
    int32_t aspect_label_count;
    int32_t aspect_labels_flag;
    void *opaque1;
    void *opaque2;
    const char *const *renderer_labels;
    int32_t renderer_label_count;
    const char *const *renderer_ids;
    const char *renderer_note; /* shown under the renderer choice; null for none */
    int32_t pak_ports;
    KestalCartInfoFn transfer_pak_info;
    int32_t hides_bindings; /* the controller view ends before its binding tables */
    int32_t offers_mouse;
    int32_t offers_integer_scaling;
    int32_t offers_hd_pack;
    const char *password_text_path;
    void *opaque4;
    const char *password_save_path;
    void *opaque5;
    int32_t save_minimum_size;
    int32_t record_offset;
    int32_t offers_light_gun;
    int32_t offers_solar_sensor;
    int32_t offers_adaptive_view;
    int32_t offers_netplay;
    const KestalLauncherCNetplayCallbacks *netplay;
    int32_t sign_in_at_start;
    const char *sign_in_text;
    int32_t setup_demanded; /* open the setup wizard at start */
    KestalBiosVerifyFn bios_verify;
    KestalPrepareDiscFn prepare_disc;
    const char *prepare_label;
    const char *prepare_note;
    const char *image_sidecar_name; /* "rom.cfg" when null */
    void (*persist_setup)(void *user, const char *disc_path, const char *bios_path);
    void *persist_setup_user;
    const KestalLauncherCModProvider *mod_provider;
    int32_t offers_motion_sensor;
    int32_t offers_sharp_scaling;
    int32_t offers_affine_smoothing;
    const char *const *display_layout_labels;
    int32_t display_layout_count;
    int32_t codegen_offered; /* "Generate & rebuild" is offered */
    const char *generate_label;
    const char *generating_text;
    const char *generated_text;
    KestalSetupJobFn prepare_generate; /* generate the sources */
    KestalSetupJobFn rebuild;
    int32_t build_after_generate;
    int32_t restart_after_build;
    const char *rebuild_scheduling_text;
    const char *rebuild_exiting_text;
    KestalSetupJobFn pgo;
    const char *pgo_scheduling_text;
    const char *pgo_exiting_text;
    KestalSetupJobFn fmv_timing;
    const char *fmv_timing_scheduling_text;
    const char *fmv_timing_exiting_text;
    int32_t setup_required;
    int32_t offers_toolchain;
    int (*toolchain_ready)(void);
    int (*ensure_toolchain)(int mode, const char *zip_path, char *error, size_t error_size,
                            KestalProgressFn progress, void *job);
    uint64_t reserved0;
    int32_t offers_rewind;
    int32_t offers_vsync;
    int32_t setup_hooks_present; /* 0: every code-generation and setup field is ignored */
    int (*toolchain_update_available)(char *installed, size_t installed_size, char *latest, size_t latest_size);
    const char *(*toolchain_repair_note)(void);
    uint8_t reserved1[16];
    const struct KestalLauncherCSettings *defaults;
    int32_t assist_flag;
    void *opaque6;
    void *opaque7;
    int32_t offers_player_binding_reset;
    const char *const *assist_labels; /* at most 8 */
    int32_t assist_label_count;
    int32_t reserved2[2];
    int32_t offers_shader;
    int32_t offers_fmv_filter;
    const int32_t *assist_key_defaults; /* 8 entries */
    const int32_t *assist_pad_defaults; /* 8 entries */
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t offers_rom_patch;
    const char *rom_patch_cache_dir;
    const char *rom_patch_sha1;
    const char *rom_patch_values[2];
    const KestalLauncherCDisc *discs; /* at most 8 used */
    int32_t disc_count;
    const char *icon_path;
    void (*persist_setup_discs)(void *user, const char *const *disc_paths, int32_t count, const char *bios_path);
    int32_t offers_virtual_stylus;
    int32_t offers_frame_blend;
    int32_t offers_run_ahead;
    int32_t settings_preloaded;
    int32_t reopen_hotkey;
    int32_t offers_scanlines;
    const char *const *netplay_servers; /* at most 16 */
    int32_t netplay_server_count;
    int32_t reserved3[4];
    const char *openbios_note_suppressor;
    int32_t reserved4[3];
    KestalBiosVerifyUserFn bios_verify_with_user;
    void *bios_verify_user;
    int32_t host_persists_setup;
    const char *const *internal_resolution_labels;
    const int32_t *internal_resolution_values;
    int32_t internal_resolution_count;
    const char *internal_resolution_note;
    int32_t offers_renderer_pipeline;
    void (*netplay_view_hook)(int entering);
    KestalBiosPrepareFn bios_prepare;
    const char *bios_prepare_title;
    const char *bios_prepare_note;
    const char *bios_prepare_button;
    const char *bios_prepare_busy;
    const char *bios_prepare_done;
    int32_t direct_shortcut; /* 1-based assist action bound to one button; 0 none */
    const char *const *texture_filter_labels;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    const KestalLauncherCKnownDump *known_dumps;
    int32_t known_dump_count;
    const char *image_note;
    KestalDescribeFileFn describe_unknown_file;
    void *describe_unknown_file_user;
    int32_t fast_forward_scale; /* units per 1x of the fast-forward speed */
    int32_t image_locked;       /* the disc may not be changed */
    const char *artwork_dir;
    int32_t quick_controls;
    int32_t further_flag5;
    const KestalLauncherCCardService *card_service;
    int32_t offers_variable_refresh;
    int32_t further_flag6;
    /* Why generating cannot run from this folder (its button stays off and
     * the text stands beside it); null when it can. */
    const char *prepare_blocker;
} KestalLauncherCGameInfo;

/* The persistent settings, read by the launcher at start and written back
 * on every return through its window. Arrays by player have 8 entries. */
typedef struct KestalLauncherCSettings {
    int32_t output_method; /* video output kind; the host sets 2 */
    int32_t window_scale;
    int32_t fullscreen; /* 0 off, 1 borderless, 2 exclusive */
    int32_t ignore_aspect_ratio;
    int32_t linear_filtering;
    int32_t widescreen;
    int32_t widescreen_legacy; /* not used by the launcher */
    int32_t audio_enabled;
    int32_t audio_rate;
    int32_t volume; /* 0..100 */
    int32_t input_source[KESTAL_LAUNCHER_PLAYERS]; /* 0 none, 1 keyboard, 2 gamepad */
    int32_t deadzone_pct[KESTAL_LAUNCHER_PLAYERS];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_folder[KESTAL_LAUNCHER_PATH];
    int32_t pad_type[KESTAL_LAUNCHER_PLAYERS]; /* 1 analog, 2 digital */
    int32_t display_aspect;                    /* 0 4:3, 1 16:9, 2 21:9 */
    int32_t window_width;
    int32_t renderer; /* 0 software, 1 hardware */
    int32_t supersampling;
    int32_t anti_aliasing;
    int32_t texture_filter;
    int32_t screen_model;
    int32_t frame_interpolation;
    int32_t interpolation_target; /* frames per second; 0 the display's rate */
    int32_t hq_sound;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language; /* index into the game's language labels */
    char bios_path[KESTAL_LAUNCHER_PATH];
    char memcard_path[2][KESTAL_LAUNCHER_PATH];
    int32_t memcard_enabled[2]; /* 1 on, -1 off, 0 not set (on) */
    char audio_device[128];
    char transfer_pak_cart[4][KESTAL_LAUNCHER_PATH];
    char transfer_pak_save[4][KESTAL_LAUNCHER_PATH];
    int32_t transfer_pak_enabled[4];
    int32_t keyboard_mouse_p1;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_buttons[3];
    int32_t integer_scaling;
    int32_t hd_pack;
    char hd_pack_folder[KESTAL_LAUNCHER_PATH];
    int32_t widescreen_cells;
    int32_t adaptive_view;
    char player_name[64];
    KestalLauncherCNetplayLaunch netplay_launch; /* zeroed on every return but play or restart */
    char gamepad_guid[KESTAL_LAUNCHER_PLAYERS][KESTAL_LAUNCHER_GUID];
    float motion_sensitivity;
    int32_t sharp_scaling;
    int32_t affine_smoothing;
    char solar_postal_code[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    uint8_t reserved0[8];
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_tools_enabled; /* the Assist Tools page's switch, 0 or 1 */
    int32_t key_binds[KESTAL_LAUNCHER_PLAYERS][KESTAL_LAUNCHER_BUTTONS];
    int32_t pad_binds[KESTAL_LAUNCHER_PLAYERS][KESTAL_LAUNCHER_BUTTONS];
    int32_t fast_forward_speed; /* in units of the game record's fast-forward scale */
    int32_t assist_keys[KESTAL_LAUNCHER_ASSISTS];
    int32_t assist_pads[KESTAL_LAUNCHER_ASSISTS]; /* rewind, save states, fast forward, its toggle */
    int32_t rewind_depth;
    int32_t rewind_interval;
    uint8_t reserved1[64];
    char shader_path[KESTAL_LAUNCHER_PATH];
    int32_t fmv_filter;
    int32_t vsync; /* 1 on, 2 off, 3 adaptive, 4 variable refresh rate */
    int32_t rom_patch_enabled;
    char rom_patch_path[KESTAL_LAUNCHER_PATH];
    char rom_patch_source[KESTAL_LAUNCHER_PATH];
    char rom_patch_sha1[41];
    char rom_patch_crc32[9];
    int32_t rewind_enabled;
    int32_t current_disc; /* 1-based disc number */
    int32_t virtual_stylus;
    int32_t frame_blend;
    int32_t run_ahead;
    char renderer_name[64];
    int32_t gamepad_device[KESTAL_LAUNCHER_PLAYERS]; /* device index + 1 */
    int32_t scanlines;
    int32_t scanline_strength;
    int32_t netplay_server;
    int32_t internal_resolution;
    int32_t light_gun_mouse_aim;
    int32_t light_gun_crosshair;
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t fast_forward_mode; /* 0 hold, 1 toggle */
} KestalLauncherCSettings;

/* The mod provider's records (filled by the provider; texts cut and
 * terminated). */
typedef struct KestalLauncherCModAuthorLink {
    char name[64];
    char url[256];
} KestalLauncherCModAuthorLink;

enum { KESTAL_MOD_AUTHOR_LINKS = 8 };

typedef struct KestalLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    KestalLauncherCModAuthorLink author_links[KESTAL_MOD_AUTHOR_LINKS];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    int32_t has_enabled_feature;
    int32_t option_count;
    int32_t removable;
} KestalLauncherCModPackage;

typedef struct KestalLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
} KestalLauncherCModVersion;

/* Option types. */
enum {
    KESTAL_MOD_OPTION_BOOL = 0,
    KESTAL_MOD_OPTION_CHOICE = 1,
    KESTAL_MOD_OPTION_INT = 2,
    KESTAL_MOD_OPTION_DECIMAL = 3,
};

typedef struct KestalLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96]; /* the heading it is listed under; "General" by default */
    char value[128];
    char default_value[128];
    int32_t type;
    int64_t minimum;
    int64_t maximum;
    int64_t step; /* integer options */
    int32_t choice_count;
    int32_t disabled;
} KestalLauncherCModOption;

typedef struct KestalLauncherCModChoice {
    char value[128];
    char label[128];
} KestalLauncherCModChoice;

/* Feature channels. */
enum { KESTAL_MOD_CHANNEL_STABLE = 0, KESTAL_MOD_CHANNEL_EXPERIMENTAL = 1, KESTAL_MOD_CHANNEL_DEVELOPER = 2 };

typedef struct KestalLauncherCModFeature {
    char feature_id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char feature_name[128];
    char author[96];
    KestalLauncherCModAuthorLink author_links[KESTAL_MOD_AUTHOR_LINKS];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic_text[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t camera_input; /* the feature adds live 3D camera input */
    int32_t hidden;
    int32_t channel;
    int32_t quick_visible;
    int32_t vsync_off;
} KestalLauncherCModFeature;

typedef struct KestalLauncherCModDiagnostic {
    int32_t severity; /* 2 */
    char title[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
} KestalLauncherCModDiagnostic;

typedef struct KestalLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t ready;
    char kind[64]; /* "file" by default, "folder" or "directory" */
} KestalLauncherCModResource;

/* A commit's progress report: fraction 0..1, or below 0 with only a
 * message; answering 0 asks the commit to stop. */
typedef int (*KestalModCommitProgressFn)(void *context, float fraction, const char *message);

/* The mod provider: the table through which the launcher lists and changes
 * the player's mods. The mod runtime fills it; the host passes it by
 * pointer. Every operation takes user_data first; a null slot is an
 * operation the provider lacks, and the launcher skips what needs it.
 * Records are zeroed by the launcher before a call fills them; operations
 * answer nonzero on success, and error() then explains a failure. */
struct KestalLauncherCModProvider {
    void *user_data;
    int (*package_count)(void *user);
    int (*package_get)(void *user, int index, KestalLauncherCModPackage *out);
    int (*option_get)(void *user, const char *package_id, int index, KestalLauncherCModOption *out);
    int (*choice_get)(void *user, const char *package_id, const char *option_id, int index,
                      KestalLauncherCModChoice *out);
    int (*version_count)(void *user, const char *package_id);
    int (*version_get)(void *user, const char *package_id, int index, KestalLauncherCModVersion *out);
    int (*install)(void *user, const char *archive_path);
    int (*remove)(void *user, const char *package_id, const char *version);
    int (*enable)(void *user, const char *package_id, int enabled);
    int (*select)(void *user, const char *package_id, const char *version);
    int (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
    int (*commit)(void *user, const char *image_path);
    const char *(*error)(void *user); /* may be null or empty */
    int (*feature_count)(void *user);
    int (*feature_get)(void *user, int index, KestalLauncherCModFeature *out);
    int (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int index,
                              KestalLauncherCModOption *out);
    int (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              int index, KestalLauncherCModChoice *out);
    int (*feature_enable)(void *user, const char *package_id, const char *feature_id, int enabled);
    int (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              const char *value);
    int (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
    int (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int index,
                          KestalLauncherCModDiagnostic *out);
    const char *package_extension;    /* the install picker's file extension; null: the launcher's own */
    const char *package_filter_label; /* the install picker's filter description; null: the launcher's own */
    int (*commit_netplay)(void *user, const char *image_path);
    int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
    int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                                KestalLauncherCModResource *out);
    int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                     const char *resource_id, const char *path); /* empty path: unbound */
    int (*load_error_count)(void *user);
    int (*load_error_get)(void *user, int index, KestalLauncherCModDiagnostic *out);
    int32_t hide_hidden_features;
    int32_t prepare_before_commit;
    int (*prepare_needed)(void *user, const char *image_path);
    void *(*selection_generation)(void *user);
    int (*feature_set_quick)(void *user, const char *package_id, const char *feature_id, int shown);
    int (*commit_with_progress)(void *user, const char *image_path, KestalModCommitProgressFn progress,
                                void *context);
    int (*import_resource)(void *user, const char *package_id, const char *feature_id, const char *resource_id,
                           const char *source_path, const char *input_path, KestalProgressFn progress, void *job,
                           char *error, size_t error_size);
};

/* The layouts both sides rely on. */
#ifdef __cplusplus
#define KESTAL_RECORD_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), #type " layout")
#else
#define KESTAL_RECORD_SIZE(type, bytes) _Static_assert(sizeof(type) == (bytes), #type " layout")
#endif
KESTAL_RECORD_SIZE(KestalLauncherCDiscVerify, 276);
KESTAL_RECORD_SIZE(KestalLauncherCBiosVerify, 176);
KESTAL_RECORD_SIZE(KestalLauncherCMemcard, 24);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayLaunch, 248);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayChatLine, 412);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayLobby, 240);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayOnlinePlayer, 184);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayQueue, 292);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayMatchOffer, 204);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayAddress, 128);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayMember, 424);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayPlanEntry, 684);
KESTAL_RECORD_SIZE(KestalLauncherCNetplayCallbacks, 125 * sizeof(void *));
KESTAL_RECORD_SIZE(KestalLauncherCCartInfo, 152);
KESTAL_RECORD_SIZE(KestalLauncherCKnownDump, 48);
KESTAL_RECORD_SIZE(KestalLauncherCDisc, 24);
KESTAL_RECORD_SIZE(KestalLauncherCModAuthorLink, 320);
KESTAL_RECORD_SIZE(KestalLauncherCModProvider, 288);
KESTAL_RECORD_SIZE(KestalLauncherCCardService, 48);
KESTAL_RECORD_SIZE(KestalLauncherCCardRequest, 40);
KESTAL_RECORD_SIZE(KestalLauncherCCardState, 80);
KESTAL_RECORD_SIZE(KestalLauncherCCardSave, 3128);
#undef KESTAL_RECORD_SIZE
#ifdef __cplusplus
#define KESTAL_AT(type, field, at) static_assert(offsetof(type, field) == (at), #type "." #field)
#else
#define KESTAL_AT(type, field, at) _Static_assert(offsetof(type, field) == (at), #type "." #field)
#endif
KESTAL_AT(KestalLauncherCNetplayChatLine, message_id, 64);
KESTAL_AT(KestalLauncherCNetplayChatLine, account, 104);
KESTAL_AT(KestalLauncherCNetplayChatLine, text, 144);
KESTAL_AT(KestalLauncherCNetplayChatLine, own, 400);
KESTAL_AT(KestalLauncherCNetplayChatLine, sequence, 408);
KESTAL_AT(KestalLauncherCNetplayLobby, max_players, 204);
KESTAL_AT(KestalLauncherCNetplayLobby, locked, 208);
KESTAL_AT(KestalLauncherCNetplayLobby, name, 40);
KESTAL_AT(KestalLauncherCNetplayLobby, player_count, 200);
KESTAL_AT(KestalLauncherCNetplayLobby, latency_ms, 212);
KESTAL_AT(KestalLauncherCNetplayLobby, kind, 216);
KESTAL_AT(KestalLauncherCNetplayLobby, country, 220);
KESTAL_AT(KestalLauncherCNetplayLobby, latency_estimated, 236);
KESTAL_AT(KestalLauncherCNetplayOnlinePlayer, account, 64);
KESTAL_AT(KestalLauncherCNetplayOnlinePlayer, country, 104);
KESTAL_AT(KestalLauncherCNetplayOnlinePlayer, lobby, 108);
KESTAL_AT(KestalLauncherCNetplayOnlinePlayer, in_lobby, 172);
KESTAL_AT(KestalLauncherCNetplayOnlinePlayer, is_self, 180);
KESTAL_AT(KestalLauncherCNetplayQueue, title, 48);
KESTAL_AT(KestalLauncherCNetplayQueue, description, 112);
KESTAL_AT(KestalLauncherCNetplayQueue, release, 240);
KESTAL_AT(KestalLauncherCNetplayMatchOffer, handle, 64);
KESTAL_AT(KestalLauncherCNetplayMatchOffer, country, 128);
KESTAL_AT(KestalLauncherCNetplayMatchOffer, queue, 132);
KESTAL_AT(KestalLauncherCNetplayMatchOffer, latency_ms, 196);
KESTAL_AT(KestalLauncherCNetplayMatchOffer, seconds_left, 200);
KESTAL_AT(KestalLauncherCNetplayMember, ready, 108);
KESTAL_AT(KestalLauncherCNetplayMember, is_host, 112);
KESTAL_AT(KestalLauncherCNetplayMember, latency_ms, 116);
KESTAL_AT(KestalLauncherCNetplayMember, is_self, 120);
KESTAL_AT(KestalLauncherCNetplayMember, bios_known, 124);
KESTAL_AT(KestalLauncherCNetplayMember, has_scph, 128);
KESTAL_AT(KestalLauncherCNetplayMember, uses_openbios, 132);
KESTAL_AT(KestalLauncherCNetplayMember, is_spectator, 136);
KESTAL_AT(KestalLauncherCNetplayMember, card_capable, 140);
KESTAL_AT(KestalLauncherCNetplayMember, has_card, 144);
KESTAL_AT(KestalLauncherCNetplayMember, card_offered, 148);
KESTAL_AT(KestalLauncherCNetplayMember, country, 152);
KESTAL_AT(KestalLauncherCNetplayMember, mods_checked, 156);
KESTAL_AT(KestalLauncherCNetplayMember, missing_mods, 160);
KESTAL_AT(KestalLauncherCNetplayMember, missing_files, 164);
KESTAL_AT(KestalLauncherCNetplayMember, files, 168);
KESTAL_AT(KestalLauncherCNetplayPlanEntry, version, 96);
KESTAL_AT(KestalLauncherCNetplayPlanEntry, title, 128);
KESTAL_AT(KestalLauncherCNetplayPlanEntry, installed, 192);
KESTAL_AT(KestalLauncherCNetplayPlanEntry, note, 196);
KESTAL_AT(KestalLauncherCNetplayPlanEntry, built_in, 292);
KESTAL_AT(KestalLauncherCNetplayPlanEntry, host_runs, 300);
KESTAL_AT(KestalLauncherCNetplayPlanEntry, features, 492);
KESTAL_AT(KestalLauncherCNetplayAddress, label, 64);
KESTAL_AT(KestalLauncherCNetplayCallbacks, lobby_server_label, 1 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, join_lobby, 14 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, launch_get, 27 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, last_error, 30 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, room_max_players, 36 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, plan_count, 57 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, chat_send, 80 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, sign_in_state, 92 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, report_message, 98 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, room_player_limit, 116 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, relay_detail, 123 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, shell_op_124, 124 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, lobby_count, 46 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, online_player_get, 85 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, automatch_queue_get, 103 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, set_room_size, 117 * sizeof(void *));
KESTAL_AT(KestalLauncherCNetplayCallbacks, answer_match_offer, 119 * sizeof(void *));
KESTAL_AT(KestalLauncherCCardService, open, 8);
KESTAL_AT(KestalLauncherCCardService, close, 16);
KESTAL_AT(KestalLauncherCCardService, get, 24);
KESTAL_AT(KestalLauncherCCardService, run, 32);
KESTAL_AT(KestalLauncherCCardService, backup_folder, 40);
KESTAL_AT(KestalLauncherCCardRequest, arg, 8);
KESTAL_AT(KestalLauncherCCardRequest, flag, 12);
KESTAL_AT(KestalLauncherCCardRequest, value, 16);
KESTAL_AT(KestalLauncherCCardRequest, generation, 24);
KESTAL_AT(KestalLauncherCCardRequest, path, 32);
KESTAL_AT(KestalLauncherCCardState, message, 16);
KESTAL_AT(KestalLauncherCCardState, loaded, 24);
KESTAL_AT(KestalLauncherCCardState, blocks_free, 44);
KESTAL_AT(KestalLauncherCCardState, used_blocks, 48);
KESTAL_AT(KestalLauncherCCardState, generation, 56);
KESTAL_AT(KestalLauncherCCardState, save_count, 64);
KESTAL_AT(KestalLauncherCCardState, saves, 72);
KESTAL_AT(KestalLauncherCCardSave, raw_title, 32);
KESTAL_AT(KestalLauncherCCardSave, size, 40);
KESTAL_AT(KestalLauncherCCardSave, blocks, 48);
KESTAL_AT(KestalLauncherCCardSave, icon_frames, 52);
KESTAL_AT(KestalLauncherCCardSave, icons, 56);
#undef KESTAL_AT

#ifdef __cplusplus
}
#endif

#endif /* KESTAL_LAUNCHER_RECORDS_H */
