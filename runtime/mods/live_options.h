// Live options and feature toggling: the option-changed callbacks plugins
// register, the live values that sit in front of the committed plan until
// the next plan installation, the option and resource lookups plugins make
// during activation and play, the plugins' control of the HD texture pack,
// and the in-game menu's selection changes. Main thread only.
#pragma once
#include <string>

namespace VelmorantV4 {

// package, 0x1F, feature, 0x1F, option: the key of live_option_values().
std::string live_option_key(const std::string &package, const std::string &feature, const std::string &option);
// Whether the feature declares itself host-only in the selected version.
bool mod_runtime_feature_host_only(const std::string &package, const std::string &feature);
// The registered callbacks forgotten (tests).
void live_options_reset_for_tests();

} // namespace VelmorantV4

extern "C" {
// A nonzero result means the plugin applied the value.
typedef int (*PsxModOptionChangedFn)(const char *option, const char *value);

// 0 for a null or empty id or a null callback; else stores it (replacing
// an earlier one) and returns 1.
int psx_mod_register_option_changed_plugin(const char *plugin_id, PsxModOptionChangedFn callback);

// Both 0 unless the session is initialised with a valid plan.
// 1 when a plan plugin of the feature has an option-changed callback.
int psx_mod_option_live_capable(const char *package, const char *feature);
// 1 when at least one plan plugin of the feature exists and all are host-only.
int psx_mod_option_live_host_only(const char *package, const char *feature);

// 1 when a plugin applied the value (it stays), 0 when refused or no
// plugin accepted it (the earlier value is put back), -1 under netplay
// for a feature that is not host-only.
int psx_mod_set_option_live(const char *package, const char *feature, const char *option, const char *value);
// The live value, else the plan's; 1 when it is not empty and fits with
// its zero (dst is emptied first and stays empty otherwise).
int psx_mod_option_value(const char *package, const char *feature, const char *option, char *dst,
                         unsigned dst_len);
// The same for the plugin whose callback is running; 0 outside one.
int psx_mod_current_option_value(const char *option, char *dst, int dst_len);
// The committed plan's path (UTF-8) of the running plugin's resource.
int psx_mod_current_resource_path(const char *name, char *dst, unsigned dst_len);

// The running plugin's resource as the HD texture pack folder.
int psx_mod_set_hd_texture_pack(const char *resource_name, int replacements, int dumping);
// 0 without an open texture pack session.
int psx_mod_set_hd_texture_dump(int enabled);
int psx_mod_reload_hd_texture_pack(void);

// The in-game menu's selection changes: saved at once, in force from the
// next commit. 1 success, 0 failure with the reason in the session's error.
int psx_mod_feature_enable(const char *package, const char *feature, int enable);
int psx_mod_feature_set_option(const char *package, const char *feature, const char *option, const char *value);
// Writes state.toml; 0 unless the session is initialised.
int psx_mod_save_selection(void);

// The folder of the package whose plugin callback is running, or null.
const char *mod_runtime_current_package_folder(void);
// 1 when path is exactly the committed path of one of the running
// plugin's own resources (a file the player bound, which may lie anywhere).
int mod_runtime_current_resource_is(const char *path);
}
