// runtime/mods: mod packages (manifests, the catalog and its state, archive
// installation, selections and their resolution) and the mod runtime
// (sessions, disc virtualisation, the plugin interface with its registry and
// hooks, built-in plugins, overrides, render passes, the OpenXR state
// holders with the headset pose maths, and the launcher's mod provider).
//
// Mod runtime switches start-up sets, the title netplay profile a mod may
// register, the host pause's refuse probe, and the session services start-up
// calls when a session begins. This build carries no mod catalog and no
// plugin is ever committed, so the session services have nothing to clear,
// activate or commit: each answers as a session without mods.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <string>

// The launcher's mod provider table; its layout belongs to the provider.
struct KestalLauncherCModProvider;

namespace VelmorantV4 {
// Whether netplay peers negotiate their mod content.
void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
// Whether features marked hidden are left out of the launcher's lists.
void mod_runtime_set_hide_hidden_features(bool hide);
bool mod_runtime_hide_hidden_features();
// Whether the launcher shows the netplay lobby view.
void mod_runtime_set_netplay_lobby_view(bool on);
bool mod_runtime_netplay_lobby_view();
// The private disc image prepared for this run (a derived disc or a disc
// cache); empty while the stock disc is used, as always in this build.
const std::filesystem::path &mod_runtime_effective_disc_path();
// Loads the mod catalog of mods_root for the title (its id and entry point)
// and the disc image chosen so far, of which only the content digest is
// taken, then the player's selections from the state file; false with the
// reason in error when the catalog or the state file cannot be read. Each
// manifest the scan refuses is named on standard error. Commits are not
// carried by this build yet.
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &disc, std::string *error);
// Commits the selected mods for the disc; false with the reason in error.
// With no catalog there is nothing to commit, so it succeeds.
bool mod_runtime_commit(const std::filesystem::path &disc, std::string *error, bool apply_writes);

// The netplay commits: by the title's netplay profile, for the lobby view
// only, for a lobby match, for a direct peer. Nothing to commit: true.
bool mod_runtime_commit_netplay(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_netplay_view(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_for_netplay(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path &disc, std::string *error);
// Whether the netplay lobby view is active for the committed mods: never.
bool mod_runtime_netplay_view_active();
// The save-state content scope of the committed mods: empty (no mods).
bool mod_runtime_savestate_scope(std::string &scope, std::string *error);
// The provider table for the launcher's Mods page: none in this build.
const KestalLauncherCModProvider *mod_runtime_launcher_provider();

class ModPackageManager;
// The run's package store, as initialisation left it.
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

// The registered profile; no mod of this build registers one, so null.
const PSXModNetplayProfile *psx_mod_netplay_profile(void);
// Whether rollback netplay is allowed: only a registered profile that says
// so allows it.
int psx_mod_netplay_rollback_supported(void);
// Whether the registered profile supplies a state digest, and that digest
// (0 without one).
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);

// The probe the host pause asks before pushing: nonzero refuses. Null
// removes it.
void psx_host_pause_set_refuse_probe(int (*probe)(void));
// 1 when a probe is installed and refuses.
int psx_host_pause_refused(void);
// The host pause: a stack of up to 8 reasons (borrowed texts); the host's
// pause loop holds the game while it is not empty. A push is refused (0)
// when the probe refuses or 8 reasons are stacked; a null reason is "host".
int psx_host_pause_push(const char *reason);
// Removes the top reason (nothing when the stack is empty).
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
// The top reason, null when the stack is empty.
const char *psx_host_pause_reason(void);

// ---- Mod changes from the in-game menu ----
// The menu sets a feature's option (committed, then live), enables or
// disables a feature and saves the selection. This build commits no mod,
// so no feature exists: every change is refused (0) and nothing is saved.
int psx_mod_feature_set_option(const char *package, const char *feature, const char *option, const char *value);
int psx_mod_set_option_live(const char *package, const char *feature, const char *option, const char *value);
int psx_mod_feature_enable(const char *package, const char *feature, int on);
int psx_mod_save_selection(void);
// Whether the feature's options apply while the game runs, and whether
// only the netplay host may change them: never without a feature.
int psx_mod_option_live_capable(const char *package, const char *feature);
int psx_mod_option_live_host_only(const char *package, const char *feature);

// The title netplay profile's display aspect choice: 0 4:3, 1 16:9, 2 21:9.
int psx_mod_netplay_aspect(void);
// Chooses it: 1 when a profile is registered, the code is below 3 and the
// profile allows that aspect (bit `code` of its aspects); else 0.
int psx_mod_netplay_set_aspect(int code);

// ---- Session services ----
// The heartbeat called during long mod work; null removes it.
void mod_runtime_set_progress_hook(void (*hook)(void));
// Clear the mod controller source, the pad transform, the requested
// internal resolution, the host enhancement requests and the render-pass
// state of the last session.
void mod_controller_source_reset(void);
void mod_pad_transform_reset(void);
void psx_mod_internal_resolution_reset(void);
void psx_host_enh_reset(void);
void render_pass_reset_session(void);
void psx_mod_set_adaptive_backdrop_preload(int on);
// Retained texture banks for the session: with 0 none are needed (1).
int mod_texture_banks_begin_session(int flag);
// Activates the committed plugins; the failure text, or null.
void mod_runtime_activate_plugins(void);
const char *mod_runtime_activation_error(void);
// Installs the guest function override hook when overrides are registered.
void func_override_install(void);

// ---- After a save-state load ----
// Applies the committed mod plan's guarded writes again and calls the
// plugins' state-loaded callbacks: no plan is committed in this build.
void mod_runtime_on_savestate_loaded(void);
// Frees every projection capture session and clears the GTE's projection
// hook: no plugin creates one in this build.
void psx_projection_reset_session(void);
}
