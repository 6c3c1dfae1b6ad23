// Mod runtime switches, the title netplay profile and the host pause with
// its refuse probe.
#include "mod_runtime.h"

#include "mod_catalog.h"
#include "mod_legacy_settings.h"

#include <cstdio>

namespace {

constexpr int kHostPauseDepth = 8;

struct ModRuntimeSwitches {
    bool netplay_content_negotiation;
    bool hide_hidden_features;
    bool netplay_lobby_view;
    const PSXModNetplayProfile *netplay_profile; // null: none registered
    int (*pause_refuse_probe)(void);
    const char *pause_reasons[kHostPauseDepth]; // borrowed texts, bottom first
    int pause_depth;
    void (*progress_hook)(void);
    int netplay_aspect; // 0 4:3, 1 16:9, 2 21:9
};

ModRuntimeSwitches s_mod_runtime;

} // namespace

namespace VelmorantV4 {

void mod_runtime_set_netplay_content_negotiation(bool on)
{
    s_mod_runtime.netplay_content_negotiation = on;
}

bool mod_runtime_netplay_content_negotiation()
{
    return s_mod_runtime.netplay_content_negotiation;
}

void mod_runtime_set_hide_hidden_features(bool hide)
{
    s_mod_runtime.hide_hidden_features = hide;
}

bool mod_runtime_hide_hidden_features()
{
    return s_mod_runtime.hide_hidden_features;
}

void mod_runtime_set_netplay_lobby_view(bool on)
{
    s_mod_runtime.netplay_lobby_view = on;
}

bool mod_runtime_netplay_lobby_view()
{
    return s_mod_runtime.netplay_lobby_view;
}

const std::filesystem::path &mod_runtime_effective_disc_path()
{
    static const std::filesystem::path none;
    return none;
}

// The package store of the run: the catalog of the mods root.
ModPackageManager &mod_runtime_packages()
{
    static ModPackageManager packages;
    return packages;
}

bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &, uint32_t,
                            const std::filesystem::path &, std::string *error)
{
    ModPackageManager &packages = mod_runtime_packages();
    packages.excluded_package_ids.clear();
    packages.set_root(mods_root);
    if (!packages.scan(error))
        return false;
    for (const std::string &line : packages.load_errors)
        std::fprintf(stderr, "velmorant: mod manifest ignored: %s\n", line.c_str());
    if (!packages.load_state(error))
        return false;
    // The old keys of settings.toml beside the mods root become feature
    // choices once; a failure leaves the selections as loaded.
    std::string warning;
    if (!migrate_legacy_video_settings(packages, mods_root.parent_path() / "settings.toml", &warning))
        std::fprintf(stderr, "velmorant: warning: %s\n", warning.c_str());
    return true;
}

bool mod_runtime_commit(const std::filesystem::path &, std::string *, bool)
{
    return true;
}

bool mod_runtime_commit_netplay(const std::filesystem::path &, std::string *)
{
    return true;
}

bool mod_runtime_commit_netplay_view(const std::filesystem::path &, std::string *)
{
    return true;
}

bool mod_runtime_commit_for_netplay(const std::filesystem::path &, std::string *)
{
    return true;
}

bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path &, std::string *)
{
    return true;
}

bool mod_runtime_netplay_view_active()
{
    return false;
}

bool mod_runtime_savestate_scope(std::string &scope, std::string *)
{
    scope.clear();
    return true;
}

const KestalLauncherCModProvider *mod_runtime_launcher_provider()
{
    return nullptr;
}

} // namespace VelmorantV4

extern "C" {

const PSXModNetplayProfile *psx_mod_netplay_profile(void)
{
    return s_mod_runtime.netplay_profile;
}

int psx_mod_netplay_rollback_supported(void)
{
    const PSXModNetplayProfile *profile = s_mod_runtime.netplay_profile;
    return profile && profile->rollback_supported != 0;
}

int psx_mod_netplay_has_state_digest(void)
{
    const PSXModNetplayProfile *profile = s_mod_runtime.netplay_profile;
    return profile && profile->state_digest;
}

uint32_t psx_mod_netplay_state_digest(void)
{
    return psx_mod_netplay_has_state_digest() ? s_mod_runtime.netplay_profile->state_digest() : 0;
}

void psx_host_pause_set_refuse_probe(int (*probe)(void))
{
    s_mod_runtime.pause_refuse_probe = probe;
}

int psx_host_pause_refused(void)
{
    return s_mod_runtime.pause_refuse_probe && s_mod_runtime.pause_refuse_probe() != 0;
}

int psx_host_pause_push(const char *reason)
{
    ModRuntimeSwitches &m = s_mod_runtime;
    if (psx_host_pause_refused() || m.pause_depth >= kHostPauseDepth)
        return 0;
    m.pause_reasons[m.pause_depth++] = reason ? reason : "host";
    return 1;
}

void psx_host_pause_pop(void)
{
    if (s_mod_runtime.pause_depth > 0)
        s_mod_runtime.pause_reasons[--s_mod_runtime.pause_depth] = nullptr;
}

int psx_host_pause_depth(void)
{
    return s_mod_runtime.pause_depth;
}

const char *psx_host_pause_reason(void)
{
    const ModRuntimeSwitches &m = s_mod_runtime;
    return m.pause_depth > 0 ? m.pause_reasons[m.pause_depth - 1] : nullptr;
}

int psx_mod_feature_set_option(const char *, const char *, const char *, const char *)
{
    return 0;
}

int psx_mod_set_option_live(const char *, const char *, const char *, const char *)
{
    return 0;
}

int psx_mod_feature_enable(const char *, const char *, int)
{
    return 0;
}

int psx_mod_save_selection(void)
{
    return 0;
}

int psx_mod_option_live_capable(const char *, const char *)
{
    return 0;
}

int psx_mod_option_live_host_only(const char *, const char *)
{
    return 0;
}

int psx_mod_netplay_aspect(void)
{
    return s_mod_runtime.netplay_aspect;
}

int psx_mod_netplay_set_aspect(int code)
{
    const PSXModNetplayProfile *profile = s_mod_runtime.netplay_profile;
    if (!profile || code < 0 || code >= 3 || !(profile->aspects & (1u << code)))
        return 0;
    s_mod_runtime.netplay_aspect = code;
    return 1;
}

void mod_runtime_set_progress_hook(void (*hook)(void))
{
    s_mod_runtime.progress_hook = hook;
}

void mod_controller_source_reset(void) {}

void mod_pad_transform_reset(void) {}

void psx_mod_internal_resolution_reset(void) {}

void psx_host_enh_reset(void) {}

void render_pass_reset_session(void) {}

void psx_mod_set_adaptive_backdrop_preload(int) {}

int mod_texture_banks_begin_session(int flag)
{
    return flag == 0 ? 1 : 0;
}

void mod_runtime_activate_plugins(void) {}

const char *mod_runtime_activation_error(void)
{
    return nullptr;
}

void func_override_install(void) {}

void mod_runtime_on_savestate_loaded(void) {}

void psx_projection_reset_session(void) {}
}
