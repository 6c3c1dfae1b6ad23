// runtime/mods: mod packages (manifests, the catalog and its state, archive
// installation, selections and their resolution) and the mod runtime
// (sessions, disc virtualisation, the plugin interface with its registry and
// hooks, built-in plugins, overrides, render passes, the OpenXR state
// holders with the headset pose maths, and the launcher's mod provider).
//
// The mod session: one process-wide record, RuntimeMods, reached through
// state(), with the switches start-up sets, initialisation from the mods
// folder, the commits that install a resolved plan whole or refuse it, the
// plan's main-executable writes and disc changes, the save-state content
// scope, and the title netplay profile a mod may register, the host pause's
// refuse probe and the session services start-up calls when a session
// begins. Plugin activation and its hooks are plugin_activation.h and
// mod_hooks.h.
#pragma once
#include <stdint.h>

#include "mod_catalog.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The launcher's mod provider table; its layout belongs to the provider.
struct KestalLauncherCModProvider;

extern "C" {
// Start-up's callbacks naming the mounted disc of a multi-disc set: its
// image path (null or empty: none) and its index.
typedef const char *(*ModMountedDiscPathFn)(void);
typedef int (*ModMountedDiscIndexFn)(void);
// A plugin's provider of disc changes: writes the disc index it asks for.
typedef int (*ModDiscRequestProvider)(int32_t *disc_index);

// Counts of the active plugin hooks, which the dispatcher tests before it
// looks further; set when plugins are activated. The guest function count
// is the core's g_psx_mod_guest_functions; both counts are defined in the
// core (core/exec/host_hooks.cpp), whose dispatcher tests them.
extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_instruction_hooks;
}

namespace VelmorantV4 {

// The mod session of the process.
struct RuntimeMods {
    // Sectors appended after the disc's last one: 2,336 bytes each (the
    // Mode-2 sector without sync and header), owned elsewhere.
    struct DiscExtent {
        uint32_t first_sector = 0;
        uint32_t sector_count = 0;
        const uint8_t *data = nullptr;
    };
    // Bytes laid over the disc's user data at a user-data offset.
    struct DerivedDiscPatch {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    // An added CD audio track: its own sectors (2,352 bytes each), or the
    // disc's sectors from source_sector when data is null.
    struct AudioTrack {
        uint32_t start_sector = 0;
        uint32_t sector_count = 0;
        uint32_t source_sector = 0;
        const uint8_t *data = nullptr;
    };
    // The nesting context of mod hooks around nested guest calls.
    struct HookContext {
        const void *pointer = nullptr;
        uint8_t depth = 0;
    };
    // The per-sector indexes of the committed plan's disc changes.
    enum SectorIndex { raw_writes = 0, user_writes = 1, raw_overlays = 2, user_overlays = 3 };
    // An ordered map from sector number to positions in the plan, kept as
    // two columns: a read looks its sector up in one contiguous array of
    // sector numbers, where a tree's nodes would each be a cache miss after
    // the drive's file read.
    //
    // A write index also keeps its sectors' writes laid out for the read:
    // per sector the guards, then the stores (a write's bytes or each of its
    // fields), all in one array with their bytes in one pool, so that a read
    // walks contiguous memory instead of each write's record and buffers.
    class SectorMap {
    public:
        // A guard or a store: size bytes at byte offset `at` of the pass's
        // space. Up to four bytes are held in `bytes` itself (a disc write
        // is mostly one word), more at offset `bytes` of the pool.
        struct Piece {
            uint64_t at;
            uint32_t size;
            uint32_t bytes;
            const uint8_t *data(const uint8_t *pool) const
            {
                return size <= sizeof bytes ? reinterpret_cast<const uint8_t *>(&bytes) : pool + bytes;
            }
        };
        // The pieces of one sector: guards [first, stores), stores [stores, end).
        struct Pieces {
            const Piece *first, *stores, *end;
            const uint8_t *pool;
        };

        void assign(const std::map<uint32_t, std::vector<uint64_t>> &entries);
        // A write index: the entries, and the listed writes laid out.
        void assign(const std::map<uint32_t, std::vector<uint64_t>> &entries,
                    const std::vector<ModResolution::Write> &writes);
        void clear();
        bool empty() const { return sectors_.empty(); }
        size_t size() const { return sectors_.size(); }
        size_t count(uint32_t sector) const { return find(sector) ? 1 : 0; }
        // The positions listed under the sector, or null.
        const std::vector<uint64_t> *find(uint32_t sector) const;
        // The laid-out writes of the sector; false when it has none.
        bool pieces(uint32_t sector, Pieces &out) const;

    private:
        // The sector's slot in the columns, or size() when it is not listed.
        size_t slot(uint32_t sector) const;

        std::vector<uint32_t> sectors_; // ascending
        std::vector<std::vector<uint64_t>> positions_;
        std::vector<uint32_t> guards_, stores_; // per slot, and the end after the last
        std::vector<Piece> pieces_;
        std::vector<uint8_t> pool_;
    };

    std::vector<DiscExtent> disc_extents;
    std::vector<DerivedDiscPatch> derived_disc_patches;
    std::vector<std::vector<uint8_t>> extent_payloads;
    std::vector<AudioTrack> audio_tracks;
    uint32_t extent_start_sector = 0;
    bool activating = false;
    ModPackageManager catalog;
    ModResolution plan;
    ModResolution last_resolution;
    std::array<SectorMap, 4> sector_indexes;
    std::string game_id;
    std::string error;
    std::string disc_sha256;
    std::string measured_digest;
    std::filesystem::path measured_disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t entry_address = 0;
    bool initialized = false;
    bool committed = false;
    bool writes_applied = false;
    bool disc_patches_enabled = false;
    bool disc_overlay_disabled = false;
    bool own_view = false;
    const ModResolution::Plugin *current_plugin = nullptr;
    HookContext hook_context;
};

// The session record, made on first use.
RuntimeMods &state();
// The record once state() made it, else null: the per-dispatch test reads
// it without a call or the first-use check.
extern RuntimeMods *g_runtime_mods_made;

// The session's texture pack checks: key (texture game id, a newline, the
// pack folder) -> verdict.
struct TextureInstallStatus {
    bool ok = false;
    std::string message;
};
std::map<std::string, TextureInstallStatus> &texture_install_status();

// The plugin disc request provider and its owner (null, null: none).
ModDiscRequestProvider mod_runtime_disc_request_provider();
const ModResolution::Plugin *mod_runtime_disc_request_owner();
void mod_runtime_clear_disc_request_provider();
// The mounted-disc callbacks start-up installed, or null.
ModMountedDiscPathFn mod_runtime_mounted_disc_path_fn();
ModMountedDiscIndexFn mod_runtime_mounted_disc_index_fn();
// The host heartbeat for long plugin disc reads, or null.
void (*mod_runtime_progress_hook())(void);

// Session resets: the plugin hook tables of the last activation (with the
// SPU's PCM overlay and the hook counts), the function-entry count (the
// plugins' entry hooks and the game's netplay hooks), and the live option
// values.
void clear_function_entry_hooks();
void update_function_entry_count();
void reset_live_option_overrides();
// The live option values, by live_option_key (live_options.h).
std::map<std::string, std::string> &live_option_values();
// The session as first made: uninitialised, on an empty root, with no
// cached texture pack checks, texture banks or projection captures (tests).
void mod_runtime_reset_for_tests();

// Whether netplay peers negotiate their mod content.
void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
// Whether features marked hidden are left out of the launcher's lists.
void mod_runtime_set_hide_hidden_features(bool hide);
bool mod_runtime_hide_hidden_features();
// Whether the launcher shows the netplay lobby view.
void mod_runtime_set_netplay_lobby_view(bool on);
bool mod_runtime_netplay_lobby_view();
// The catalog's root folder.
const std::filesystem::path &mod_runtime_root();
// The private disc image to mount instead of the stock one (a derived disc
// in the mods cache); empty while the stock disc is used.
const std::filesystem::path &mod_runtime_effective_disc_path();
// The plan fingerprint this session must reproduce (the host's under
// netplay); empty outside netplay.
const std::string &mod_runtime_session_plan_fp();
void mod_runtime_set_session_plan_fp(const std::string &fingerprint);
// Loads the mod catalog of mods_root for the title (its id and entry point)
// and the disc image chosen so far, of which only the content digest is
// taken, then the player's selections from the state file, after resetting
// the whole session; false with the reason in error when the catalog or the
// state file cannot be read. Migration problems, refused manifests, dormant
// selections and texture folder problems are printed, not fatal.
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &disc, std::string *error);
// Commits the selected mods for the disc: the disc check, its measurement,
// media preparation, resolution and installation of the plan; false with
// the reason in error, the previous plan kept. launch is set for the
// player's launches (the package state is then saved), clear for netplay.
// With no catalog there is nothing to commit, so it succeeds.
bool mod_runtime_commit(const std::filesystem::path &disc, std::string *error, bool launch);
// The launcher's commit: a launch commit with progress reported to progress
// (fraction -1 when unknown; false cancels) on this thread only.
bool mod_runtime_prepare_for_launcher(const std::filesystem::path &disc, std::string *error,
                                      const std::function<bool(float, const std::string &)> &progress);
// No preparation is cached by this build: false.
bool mod_runtime_try_prepare_cached(const std::filesystem::path &disc);
// Runs the media preparers of the selected features for the disc.
bool mod_runtime_prepare_resources(const std::filesystem::path &disc, std::string *error);
// The committed plan's fingerprint (empty before a commit).
const std::string &mod_runtime_fingerprint();
// This machine's fingerprint of the selections for the disc when every
// resource of the plan is verified; empty when not portable or not
// resolvable. The second form uses the measured disc.
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path &disc, std::string *error);
std::string mod_runtime_plan_fingerprint_portable();
// True outside netplay, or when this machine's portable fingerprint is the
// session's.
bool mod_runtime_verify_session_plan_fp(std::string *error);

// The netplay commits (mod_netplay.h): by the title's netplay profile, for
// this player's own view, for a lobby match, for a direct peer; the vanilla
// session; whether an own-view plan with a plugin is committed.
bool mod_runtime_commit_netplay(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_netplay_view(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_for_netplay(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_clear_for_netplay(std::string *error);
bool mod_runtime_netplay_view_active();
// The catalog and selections saved by the first netplay commit that
// changed them, restored when netplay ends (mod_netplay.h).
std::optional<ModPackageManager> &mod_runtime_offline_catalog();
// The save-state content scope of the committed plan: empty for plans of
// shared packages only, the plan fingerprint when an isolated package is
// active, hashed with the immediate selectors while they are live; false
// with the reason when no scope can be established.
bool mod_runtime_savestate_scope(std::string &scope, std::string *error);
// The launcher's mod provider table (mod_provider.h), with the quick-mods
// setter stored into its slot; the host puts it into the game-info record.
const KestalLauncherCModProvider *mod_runtime_launcher_provider();

// The run's package store, as initialisation left it: state().catalog.
ModPackageManager &mod_runtime_packages();
} // namespace VelmorantV4

extern "C" {
// A title's netplay profile, as a mod registers it.
typedef struct PSXModNetplayProfile {
    const char *simulation_plugin; // plugin that runs the title simulation
    const char *profile_id;        // the profile's netplay version text
    uint32_t rollback_supported;
    uint32_t savestates_supported;
    uint32_t boot_skip;        // netplay forces the BIOS boot skip
    uint32_t aspects;          // allowed display aspects, bit i for aspect i
    const char *renderer_plugin;
    uint32_t (*state_digest)(void); // optional digest of the simulation state
    uint32_t requires_texture_banks;
    const char *settings_package;
    const char *settings_feature;
    const char *renderer_option;
    const char *renderer_value;
    const char *loading_package;
    const char *loading_feature;
    const char *loading_plugin;
} PSXModNetplayProfile;

// The title netplay profile's registration and queries (netplay_profile.cpp).
// Registers the profile (kept by pointer for the whole run): 1 when
// accepted or the same pointer again, 0 when a check fails or another
// profile is registered.
int psx_mod_register_netplay_profile(const PSXModNetplayProfile *profile);
const PSXModNetplayProfile *psx_mod_netplay_profile(void);
const char *psx_mod_netplay_version(const char *fallback);
// Without a profile rollback is allowed; with one, as the profile says.
int psx_mod_netplay_rollback_supported(void);
// Save states are allowed unless a title netplay session forbids them.
int psx_mod_netplay_savestates_supported(void);
// The session id told apart by profile, aspect and loader choice.
uint32_t psx_mod_netplay_session_id(uint32_t base);
// The identity peers compare: base (empty or 64 hex digits) alone without a
// profile, else hashed with everything of the profile that changes play.
int psx_mod_netplay_content_identity(const char *base, char out[65]);
// The state digest of an active title netplay session, when it has one.
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
// Whether the renderer may run this title's netplay (1 is OpenGL).
int psx_mod_netplay_renderer_allowed(int renderer);
int psx_mod_netplay_loading_feature(const char *package, const char *feature);
void psx_mod_netplay_set_loading(int selected);
int psx_mod_netplay_loading(void);
// Forgets the registered profile and its session flags (tests).
void psx_mod_netplay_profile_reset_for_tests(void);

// The probe the host pause asks before pushing, with the reason as given
// (possibly null): nonzero refuses. Null removes it.
void psx_host_pause_set_refuse_probe(int (*probe)(const char *reason));
// The host pause: a stack of up to 8 reasons (borrowed texts); the host's
// pause loop holds the game while it is not empty. A push is refused (0)
// when the probe refuses or 8 reasons are stacked; a null reason is "host".
int psx_host_pause_push(const char *reason);
// Removes the top reason (nothing when the stack is empty).
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
// The top reason, null when the stack is empty.
const char *psx_host_pause_reason(void);

// The title netplay profile's display aspect choice: 0 4:3, 1 16:9, 2 21:9.
int psx_mod_netplay_aspect(void);
// Chooses it: 1 when a profile is registered, the code is below 3 and the
// profile allows that aspect (bit `code` of its aspects); else 0.
int psx_mod_netplay_set_aspect(int code);

// ---- Session services ----
// The heartbeat called during long mod work; null removes it.
void mod_runtime_set_progress_hook(void (*hook)(void));
// Clear the render-pass state of the last session.
void render_pass_reset_session(void);
// Activates the committed plugins; the failure text, or null.
void mod_runtime_activate_plugins(void);
const char *mod_runtime_activation_error(void);

// The mounted-disc callbacks of a multi-disc set (null, null clears them).
void mod_runtime_set_mounted_disc_resolver(ModMountedDiscPathFn path_fn, ModMountedDiscIndexFn index_fn);
// A plugin's disc request provider, accepted only while an initialised
// session with a good plan activates that plugin outside netplay; null
// always clears it.
void psx_mod_set_disc_request_provider(ModDiscRequestProvider provider);

// ---- Main-executable writes ----
// Every dispatched guest function entry: the plan's writes at the game's
// entry, once per boot.
void mod_runtime_on_dispatch(uint32_t address);
// After a save-state load: the plan's writes again (guarded when they were
// not applied yet) and the plugins' state-loaded callbacks.
void mod_runtime_on_savestate_loaded(void);
// 1 when the package's snapshot records are live in this session.
int mod_runtime_snapshot_package_active(const char *package_id);

// ---- Disc changes ----
// Lets the CD-ROM layer apply the plan's disc changes.
void mod_runtime_enable_disc_patches(void);
// Applies the committed plan's disc changes to a sector just read (raw: a
// whole 2,352-byte sector, else 2,048 bytes of user data), once enabled.
void mod_runtime_patch_disc_sector(int32_t sector, int raw, uint8_t *buffer, uint32_t length);

// ---- Title netplay session flags ----
void psx_mod_netplay_set_active(int active);
// Empty clears it; else 64 hex digits (lowered) with a profile that has a
// settings package or a loading plugin; 0 when refused.
int psx_mod_netplay_set_options_identity(const char *identity);
int psx_mod_netplay_is_active(void);
}
