// The mod session record with its statics, accessors and setters, the
// session's initialisation from the mods folder, the title netplay profile
// and the host pause with its refuse probe.
#include "mod_runtime.h"
#include "mod_hooks.h"

#include "mod_catalog.h"
#include "mod_legacy_settings.h"
#include "mod_provider.h"
#include "projection.h"
#include "texture_banks.h"

#include "core/exec/host_hooks.h"
#include "devices/disc/disc_content.h"
#include "devices/spu/spu.h"

#include <cstdio>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Keeps the mod session's state in two places: the record returned by state(), and a file-local
// record of switches, callbacks and the host pause stack. mod_runtime_initialize drops the
// previous session through reset_session, then fills the record in order: catalog root, scan,
// state file, legacy settings, texture folders, disc digest. The reset clears only the
// mounted-disc callbacks and the disc request provider from the switch record, so feature
// switches, the refuse probe, the progress hook and stacked pauses carry over to the next session.
// Accessors hand out references or pointers into this shared state, not copies.
constexpr int kHostPauseDepth = 8;
constexpr const char *kTexturePlugin = "psx.hd-textures";

struct ModRuntimeSwitches {
    bool netplay_content_negotiation;
    bool hide_hidden_features;
    bool netplay_lobby_view;
    int (*pause_refuse_probe)(const char *reason);
    const char *pause_reasons[kHostPauseDepth]; // borrowed texts, bottom first
    // Number of stacked reasons and also the index of the next free slot, so it stays between 0
    // and kHostPauseDepth.
    int pause_depth;
    void (*progress_hook)(void);
    ModMountedDiscPathFn mounted_disc_path;
    ModMountedDiscIndexFn mounted_disc_index;
    ModDiscRequestProvider disc_request_provider;
    // Set and cleared together with disc_request_provider, so a provider never stands without the
    // plugin it came from.
    const VelmorantV4::ModResolution::Plugin *disc_request_owner;
};

// Static storage zeroes the whole record before any code runs: switches off, callbacks null, pause
// stack empty.
ModRuntimeSwitches s_mod_runtime;

std::string &session_plan_fp()
{
    static std::string fingerprint;
    return fingerprint;
}

// The catalog and selections as they were before a netplay commit.
std::optional<VelmorantV4::ModPackageManager> &offline_manager_before_netplay()
{
    static std::optional<VelmorantV4::ModPackageManager> manager;
    return manager;
}

// Everything a session held, dropped: steps 1 to 6 of initialisation.
void reset_session(VelmorantV4::RuntimeMods &m)
{
    // The callbacks and the request provider live outside RuntimeMods, so clearing the record's
    // fields would not reach them.
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    VelmorantV4::mod_runtime_clear_disc_request_provider();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    offline_manager_before_netplay().reset();
    session_plan_fp().clear();
    m.catalog.set_root({});
    VelmorantV4::clear_function_entry_hooks();
    m.disc_extents.clear();
    m.derived_disc_patches.clear();
    // A DiscExtent only borrows its bytes, so the extent list and the payload buffers are dropped
    // in the same reset.
    m.extent_payloads.clear();
    m.audio_tracks.clear();
    m.extent_start_sector = 0;
    psx_mod_clear_function_replacements();
    m.plan = {};
    m.committed = false;
    VelmorantV4::reset_live_option_overrides();
    m.last_resolution = {};
    // The indexes store positions in the plan, which was emptied above; keeping them would leave
    // lookups pointing at entries that are gone.
    for (VelmorantV4::RuntimeMods::SectorMap &index : m.sector_indexes)
        index.clear();
    m.game_id.clear();
    m.error.clear();
    m.disc_sha256.clear();
    m.measured_digest.clear();
    m.measured_disc_path.clear();
    m.effective_disc_path.clear();
    m.entry_address = 0;
    m.initialized = false;
    m.writes_applied = false;
    m.disc_patches_enabled = false;
    m.disc_overlay_disabled = false;
}

// The game id as a folder name: anything but ASCII letters, digits, '-'
// and '_' becomes '_'; nothing at all is "game".
std::string texture_folder_name(const std::string &game_id)
{
    std::string name = game_id;
    for (char &c : name) {
        // Explicit ASCII ranges keep the result independent of the locale. Each refused byte gives
        // one underscore: "AB.12 x" becomes "AB_12_x", and a two-byte UTF-8 letter becomes two
        // underscores.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!keep)
            c = '_';
    }
    // Only an empty id gets the fallback; an id made wholly of refused characters stays a row of
    // underscores.
    return name.empty() ? "game" : name;
}

// A target of "*" matches any game, while a package that lists no targets matches none.
bool targets_game(const VelmorantV4::ModPackage &package, const std::string &game_id)
{
    for (const VelmorantV4::ModTarget &target : package.targets)
        if (target.game_id == game_id || target.game_id == "*")
            return true;
    return false;
}

// All three must agree: the resource belongs to this feature, its id is "pack", and its format is
// a folder. A "pack" resource of another format gets no generated folder.
bool has_pack_folder_resource(const VelmorantV4::ModPackage &package, const std::string &feature)
{
    for (const VelmorantV4::ModResource &r : package.resources)
        if (r.feature == feature && r.id == "pack" && (r.format == "folder" || r.format == "directory"))
            return true;
    return false;
}

// "replacements" and then "dumps" inside the pack folder.
void create_pack_subfolders(const fs::path &pack)
{
    for (const char *name : {"replacements", "dumps"}) {
        std::error_code ec;
        // create_directories also makes the missing parents, so the pack folder itself appears
        // here, and an existing folder is no error. The error_code form reports failure without
        // throwing; the first failure ends the work, leaving the texture folders optional.
        fs::create_directories(pack / name, ec);
        if (ec) {
            std::fprintf(stderr, "velmorant: texture pack folder: %s\n", ec.message().c_str());
            return;
        }
    }
}

// A texture pack feature without a pack folder of the player's gets
// "texture-packs/<game>" in the mods root as its generated default.
void prepare_texture_pack_folder(VelmorantV4::ModPackageManager &catalog, const VelmorantV4::ModPackage &package,
                                 const std::string &feature, const std::string &folder)
{
    // A path that is already set is left untouched, which keeps a player's own folder from being
    // replaced by the generated one.
    if (!catalog.feature_resource_path(package.id, feature, "pack").empty() ||
        !has_pack_folder_resource(package, feature))
        return;
    std::string error;
    // The path is given relative to the mods root: for game id "AB.12" it is texture-packs/AB_12,
    // shared by the game's texture features that have no folder yet.
    if (!catalog.set_generated_feature_resource_default(package.id, feature, "pack",
                                                        fs::path("texture-packs") / folder, &error)) {
        std::fprintf(stderr, "velmorant: texture pack folder: %s\n", error.c_str());
        return;
    }
    // The path is asked for again because the answer was empty before the default was set.
    create_pack_subfolders(catalog.feature_resource_path(package.id, feature, "pack"));
}

void prepare_texture_pack_folders(VelmorantV4::RuntimeMods &m)
{
    const std::string folder = texture_folder_name(m.game_id);
    // The ids are copied first so that the second loop holds no iterator into the selections while
    // it changes the catalog. Packages without a stored selection are not visited.
    std::vector<std::string> ids;
    for (const auto &entry : m.catalog.selections)
        ids.push_back(entry.first);
    for (const std::string &id : ids) {
        const VelmorantV4::ModPackage *package = m.catalog.selected_package(id);
        // The package is null when the selection is dormant or names a version that is not
        // installed.
        if (!package || !targets_game(*package, m.game_id))
            continue;
        for (const VelmorantV4::ModPlugin &plugin : package->plugins)
            if (plugin.id == kTexturePlugin)
                prepare_texture_pack_folder(m.catalog, *package, plugin.feature, folder);
    }
}

} // namespace

namespace VelmorantV4 {

RuntimeMods *g_runtime_mods_made = nullptr;

RuntimeMods &state()
{
    static RuntimeMods *const session = [] {
        static RuntimeMods made;
        // The pointer is published only after the record is constructed, so a reader that finds it
        // non-null sees a complete record. The enclosing static makes this run once, even with
        // concurrent first calls.
        g_runtime_mods_made = &made;
        return &made;
    }();
    return *session;
}

// Not part of RuntimeMods and not cleared by reset_session, so verdicts outlast a session until
// they are cleared explicitly.
std::map<std::string, TextureInstallStatus> &texture_install_status()
{
    static std::map<std::string, TextureInstallStatus> status;
    return status;
}

std::map<std::string, std::string> &live_option_values()
{
    static std::map<std::string, std::string> values;
    return values;
}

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
    // The provider is told of the switch as well, so the setter has to be used for the two to
    // agree.
    mod_provider_set_hide_hidden_features(hide);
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

const fs::path &mod_runtime_root()
{
    return state().catalog.root;
}

const fs::path &mod_runtime_effective_disc_path()
{
    return state().effective_disc_path;
}

const std::string &mod_runtime_session_plan_fp()
{
    return session_plan_fp();
}

void mod_runtime_set_session_plan_fp(const std::string &fingerprint)
{
    session_plan_fp() = fingerprint;
}

ModPackageManager &mod_runtime_packages()
{
    return state().catalog;
}

ModDiscRequestProvider mod_runtime_disc_request_provider()
{
    return s_mod_runtime.disc_request_provider;
}

const ModResolution::Plugin *mod_runtime_disc_request_owner()
{
    return s_mod_runtime.disc_request_owner;
}

void mod_runtime_clear_disc_request_provider()
{
    s_mod_runtime.disc_request_provider = nullptr;
    s_mod_runtime.disc_request_owner = nullptr;
}

ModMountedDiscPathFn mod_runtime_mounted_disc_path_fn()
{
    return s_mod_runtime.mounted_disc_path;
}

ModMountedDiscIndexFn mod_runtime_mounted_disc_index_fn()
{
    return s_mod_runtime.mounted_disc_index;
}

void (*mod_runtime_progress_hook())(void)
{
    return s_mod_runtime.progress_hook;
}

void reset_live_option_overrides()
{
    live_option_values().clear();
}

void mod_runtime_reset_for_tests()
{
    reset_session(state());
    // Assigning over the record keeps its address, so g_runtime_mods_made and references obtained
    // from state() stay valid.
    state() = RuntimeMods();
    texture_install_status().clear();
    psx_mod_netplay_profile_reset_for_tests();
    // Plugin services outlive a session on purpose (banks stay from one
    // session to the next); a test starts without them.
    mod_texture_banks_reset_session();
    psx_projection_reset_session();
}

bool mod_runtime_initialize(const fs::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const fs::path &disc, std::string *error)
{
    RuntimeMods &m = state();
    // The reset comes before any step that can fail, so a failed initialisation leaves no earlier
    // session behind and initialized stays false.
    reset_session(m);
    m.catalog.set_root(mods_root);
    m.game_id = game_id;
    // Drops the top three address bits, which select the MIPS segment, leaving the physical
    // address: 0x80010000 and 0xA0010000 both become 0x00010000.
    m.entry_address = entry_pc & 0x1FFFFFFFu;
    // The state file is read only after a successful scan. On failure the reason stays in the
    // record too, so a caller passing a null error loses nothing.
    if (!m.catalog.scan(&m.error) || !m.catalog.load_state(&m.error)) {
        if (error)
            *error = m.error;
        return false;
    }
    std::string warning;
    // The settings file sits beside the mods folder: for /games/mods it is /games/settings.toml. A
    // failed migration only prints its warning.
    if (!migrate_legacy_video_settings(m.catalog, mods_root.parent_path() / "settings.toml", &warning))
        std::fprintf(stderr, "velmorant: %s\n", warning.c_str());
    for (const std::string &line : m.catalog.load_errors)
        std::fprintf(stderr, "velmorant: mod manifest ignored: %s\n", line.c_str());
    for (const std::string &id : m.catalog.dormant_selections())
        std::printf("velmorant: mod selection kept but inactive: %s is not in this build's mod catalog\n",
                    id.c_str());
    // Needs both game_id and the loaded selections, so it cannot move above load_state.
    prepare_texture_pack_folders(m);
    // An unreadable disc does not fail initialisation: the digest is left empty, and the error is
    // cleared so that a successful session carries no stale text.
    if (!disc_content_sha256(disc, m.disc_sha256, &m.error)) {
        m.disc_sha256.clear();
        m.error.clear();
    }
    m.initialized = true;
    return true;
}

std::optional<ModPackageManager> &mod_runtime_offline_catalog()
{
    return offline_manager_before_netplay();
}

} // namespace VelmorantV4

extern "C" {

void psx_host_pause_set_refuse_probe(int (*probe)(const char *))
{
    s_mod_runtime.pause_refuse_probe = probe;
}

int psx_host_pause_push(const char *reason)
{
    ModRuntimeSwitches &m = s_mod_runtime;
    // The probe is asked first, even when the stack is full. A caller that gets 0 must not pop,
    // since that would remove another caller's reason.
    if ((m.pause_refuse_probe && m.pause_refuse_probe(reason) != 0) || m.pause_depth >= kHostPauseDepth)
        return 0;
    // The pointer is stored, not the text, so the string must stay alive until its pop.
    m.pause_reasons[m.pause_depth++] = reason ? reason : "host";
    return 1;
}

void psx_host_pause_pop(void)
{
    // The depth is lowered before indexing: at depth 2, slot 1 is cleared and slot 0 becomes the
    // top.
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

void mod_runtime_set_progress_hook(void (*hook)(void))
{
    s_mod_runtime.progress_hook = hook;
}

// Initialisation clears both callbacks, so they have to be installed after mod_runtime_initialize
// to last into the session.
void mod_runtime_set_mounted_disc_resolver(ModMountedDiscPathFn path_fn, ModMountedDiscIndexFn index_fn)
{
    s_mod_runtime.mounted_disc_path = path_fn;
    s_mod_runtime.mounted_disc_index = index_fn;
}

void psx_mod_set_disc_request_provider(ModDiscRequestProvider provider)
{
    if (!provider) {
        VelmorantV4::mod_runtime_clear_disc_request_provider();
        return;
    }
    const VelmorantV4::RuntimeMods &m = VelmorantV4::state();
    // A request outside these conditions is dropped silently, and a provider accepted earlier
    // stays in place.
    if (!m.initialized || !m.plan.ok || !m.activating || !m.current_plugin || m.own_view ||
        g_psx_host.netplay_active())
        return;
    s_mod_runtime.disc_request_provider = provider;
    s_mod_runtime.disc_request_owner = m.current_plugin;
}

}
