// Mod runtime switches start-up sets, the title netplay profile a mod may
// register, and the host pause's refuse probe.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <string>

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
// Loads the mod catalog of mods_root for the title; false with the reason in
// error when mods are unavailable. This build carries no mod package
// catalog, so mods are always unavailable.
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &disc, std::string *error);
// Commits the selected mods for the disc; false with the reason in error.
// With no catalog there is nothing to commit, so it succeeds.
bool mod_runtime_commit(const std::filesystem::path &disc, std::string *error, bool apply_writes);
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

// The probe the host pause asks before pushing: nonzero refuses. Null
// removes it.
void psx_host_pause_set_refuse_probe(int (*probe)(void));
// 1 when a probe is installed and refuses.
int psx_host_pause_refused(void);
}
