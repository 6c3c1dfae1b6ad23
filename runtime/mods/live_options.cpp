// Live options, plugin lookups, the HD texture pack control and the
// in-game menu's selection changes.
#include "live_options.h"

#include "mod_commit.h"
#include "mod_runtime.h"
#include "plugin_activation.h"

#include "content/hd_textures.h"
#include "core/exec/host_hooks.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace VelmorantV4 {
namespace {

constexpr size_t kPathBuffer = 4096;
constexpr size_t kErrorBuffer = 512;

// The map is built on first use, so a plugin that registers during static initialisation already
// finds it constructed.
std::map<std::string, PsxModOptionChangedFn> &option_changed_plugins()
{
    static std::map<std::string, PsxModOptionChangedFn> callbacks;
    return callbacks;
}

// Uses find, since indexing the map would add an empty callback for each id merely asked about.
PsxModOptionChangedFn option_changed_callback(const std::string &plugin_id)
{
    const auto it = option_changed_plugins().find(plugin_id);
    return it == option_changed_plugins().end() ? nullptr : it->second;
}

// A path's UTF-8 text.
std::string utf8(const std::filesystem::path &path)
{
    // u8string yields char8_t text, whose bytes are copied unchanged into an ordinary string for
    // the C interfaces.
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char *>(text.data()), text.size());
}

// Guards the calls that read the committed plan: an initialised session can still have a plan that
// did not resolve.
bool session_live()
{
    const RuntimeMods &m = state();
    return m.initialized && m.plan.ok;
}

// The pointers are compared as text and must not be null; the exported functions test them before
// coming here.
bool is_feature(const PlanPlugin &p, const char *package, const char *feature)
{
    return p.package_id == package && p.feature_id == feature;
}

bool feature_in_plan(const char *package, const char *feature)
{
    for (const PlanPlugin &p : state().plan.plugins)
        if (is_feature(p, package, feature))
            return true;
    return false;
}

// dst gets text with its zero when it fits and is not empty.
int copy_whole(const std::string &text, char *dst, size_t dst_len)
{
    // The terminating zero counts: 15 characters fit a 16-byte buffer and 16 do not. Text is never
    // cut short, and dst is left alone on failure, so callers empty it beforehand.
    if (text.empty() || text.size() + 1 > dst_len)
        return 0;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return 1;
}

void empty_buffer(char *dst, size_t dst_len)
{
    // Runs ahead of the callers' own argument checks, so it has to tolerate a null buffer and a
    // zero length.
    if (dst && dst_len)
        dst[0] = 0;
}

// Steps 5 and 6: the feature's callbacks in plan order; true when one
// applied the value.
bool offer_to_plugins(const char *package, const char *feature, const char *option, const char *value)
{
    // The loop does not stop at the first success, so each plugin of the feature with a callback
    // hears of the value, and one acceptance is enough.
    bool applied = false;
    for (const PlanPlugin &p : state().plan.plugins) {
        if (!is_feature(p, package, feature))
            continue;
        // Callbacks are found by the plugin's own id, so plugins sharing a feature can each have
        // one.
        const PsxModOptionChangedFn callback = option_changed_callback(p.id);
        if (!callback)
            continue;
        // Lives for one turn of the loop, so the running plugin is set for this callback alone and
        // the current-plugin lookups work inside it.
        PluginCallScope call(&p, nullptr);
        if (callback(option, value) != 0)
            applied = true;
    }
    return applied;
}

int fail_selection_change(const std::string &error)
{
    // Stores the reason in the session and returns 0, so a caller can fail in one statement.
    state().error = error;
    return 0;
}

// Step 6 of the selection changes: the selection resolved again for the
// launcher's diagnostics; the running plan stays.
int finish_selection_change()
{
    RuntimeMods &m = state();
    std::string error;
    // Saving comes first: if it fails, the previous last_resolution stays in place.
    if (!m.catalog.save_state(&error))
        return fail_selection_change(error);
    // Without a measured disc there is nothing to resolve against, so the old result is replaced
    // by an empty one marked not ok and cannot pass for a current one.
    if (!m.measured_disc_path.empty()) {
        m.last_resolution = m.catalog.resolve(m.game_id, m.disc_sha256, m.measured_digest, false);
    } else {
        m.last_resolution = {};
        m.last_resolution.ok = false;
    }
    // Cleared only on success, so the message of an earlier failed change does not outlive a
    // change that worked.
    m.error.clear();
    return 1;
}

// "replacements" set to "true": every texture pack resource of the
// feature must be installed for its game.
bool texture_packs_valid(const ModPackage &package, const std::string &feature, std::string &error)
{
    for (const ModResource &r : package.resources) {
        // Resources of other features and those without a texture game id are passed over, so a
        // feature without texture packs counts as valid.
        if (r.feature != feature || r.texture_game_id.empty())
            continue;
        const std::string folder = utf8(state().catalog.feature_resource_path(package.id, feature, r.id));
        char resolved[kPathBuffer] = {};
        char message[1024] = {};
        // The first pack that fails ends the check, and its message is the one reported. The
        // resolved path is filled in for the call and not used afterwards.
        if (!gpu_hd_textures_validate_install(folder.c_str(), r.texture_game_id.c_str(), resolved, sizeof resolved,
                                              message, sizeof message)) {
            error = message;
            return false;
        }
    }
    return true;
}

} // namespace

std::string live_option_key(const std::string &package, const std::string &feature, const std::string &option)
{
    // The separator keeps neighbouring parts from running together: without it, package "ab" with
    // feature "c" would share a key with package "a" and feature "bc".
    return package + '\x1F' + feature + '\x1F' + option;
}

bool mod_runtime_feature_host_only(const std::string &package, const std::string &feature)
{
    if (!state().initialized)
        return false;
    // Looks in the catalog's selection, not in the running plan. An unknown feature counts as not
    // host-only, which makes a live change to it refused under netplay.
    const ModFeature *f = state().catalog.selected_feature(package, feature);
    return f && f->host_only;
}

void live_options_reset_for_tests()
{
    option_changed_plugins().clear();
}

} // namespace VelmorantV4

using namespace VelmorantV4;

extern "C" {

int psx_mod_register_option_changed_plugin(const char *plugin_id, PsxModOptionChangedFn callback)
{
    // Needs no session or plan, so plugins may register before either exists. The id is not
    // matched against anything until a live option is used.
    if (!plugin_id || !*plugin_id || !callback)
        return 0;
    option_changed_plugins()[plugin_id] = callback;
    return 1;
}

int psx_mod_option_live_capable(const char *package, const char *feature)
{
    if (!package || !feature || !session_live())
        return 0;
    // One plugin with a callback is enough, even when others of the same feature have none.
    for (const PlanPlugin &p : state().plan.plugins)
        if (is_feature(p, package, feature) && option_changed_callback(p.id))
            return 1;
    return 0;
}

int psx_mod_option_live_host_only(const char *package, const char *feature)
{
    if (!package || !feature || !session_live())
        return 0;
    // Tells a feature without plan plugins from one whose plugins are all host-only; without it,
    // an empty match would count as host-only.
    bool any = false;
    for (const PlanPlugin &p : state().plan.plugins) {
        if (!is_feature(p, package, feature))
            continue;
        if (!p.netplay_host_only)
            return 0;
        any = true;
    }
    return any ? 1 : 0;
}

int psx_mod_set_option_live(const char *package, const char *feature, const char *option, const char *value)
{
    if (!package || !feature || !option || !value)
        return 0;
    // Tested before the session and the plan, so under netplay a feature that is not in the plan
    // also gets -1, unless the catalog calls it host-only.
    if (g_psx_host.netplay_active() && !mod_runtime_feature_host_only(package, feature))
        return -1;
    if (!session_live() || !feature_in_plan(package, feature) || !psx_mod_option_live_capable(package, feature))
        return 0;
    std::map<std::string, std::string> &values = live_option_values();
    const std::string key = live_option_key(package, feature, option);
    // Keeps "no live value yet" apart from an earlier live value that was an empty string, since
    // the two are undone differently.
    std::optional<std::string> previous;
    if (const auto it = values.find(key); it != values.end())
        previous = it->second;
    // Stored before the callbacks run, so a callback that looks the option up already sees the new
    // value.
    values[key] = value;
    if (offer_to_plugins(package, feature, option, value))
        return 1;
    // With no earlier live value the entry must go, not become empty, so that the plan's value
    // shows again. If the plan says "low" and a live "high" finds no taker, erasing the key makes
    // lookups return "low".
    if (previous)
        values[key] = *previous;
    else
        values.erase(key);
    return 0;
}

int psx_mod_option_value(const char *package, const char *feature, const char *option, char *dst,
                         unsigned dst_len)
{
    empty_buffer(dst, dst_len);
    if (!package || !feature || !option || !dst || dst_len == 0 || !session_live())
        return 0;
    const std::map<std::string, std::string> &values = live_option_values();
    const auto it = values.find(live_option_key(package, feature, option));
    const RuntimeMods &m = state();
    // A live entry wins even when it is empty. copy_whole then returns 0 and the plan's value is
    // not used in its place.
    const std::string value =
        it != values.end() ? it->second : m.catalog.feature_option_value(m.plan, package, feature, option);
    return copy_whole(value, dst, dst_len);
}

int psx_mod_current_option_value(const char *option, char *dst, int dst_len)
{
    // Must precede the casts: a negative length would turn into a huge unsigned one.
    if (dst_len <= 0)
        return 0;
    empty_buffer(dst, static_cast<size_t>(dst_len));
    const PlanPlugin *p = state().current_plugin;
    // No plugin is current outside a callback, so the lookup then ends with an empty buffer.
    if (!p)
        return 0;
    return psx_mod_option_value(p->package_id.c_str(), p->feature_id.c_str(), option, dst,
                                static_cast<unsigned>(dst_len));
}

int psx_mod_current_resource_path(const char *name, char *dst, unsigned dst_len)
{
    empty_buffer(dst, dst_len);
    const PlanPlugin *p = state().current_plugin;
    if (!name || !*name || !dst || dst_len == 0 || !p || !session_live())
        return 0;
    // Package, feature and name must match, since two features may use the same resource name. The
    // path comes from the committed plan, so a selection changed in the menu during play has no
    // effect here.
    for (const ModResolution::Resource &r : state().plan.resources)
        if (r.package_id == p->package_id && r.feature_id == p->feature_id && r.resource_id == name)
            return copy_whole(utf8(r.path), dst, dst_len);
    return 0;
}

int psx_mod_set_hd_texture_pack(const char *resource_name, int replacements, int dumping)
{
    char path[kPathBuffer];
    // The lookup goes through the running plugin, so outside a plugin callback this call fails.
    if (!psx_mod_current_resource_path(resource_name, path, sizeof path)) {
        std::fprintf(stderr, "velmorant: HD textures require a selected pack folder\n");
        return 0;
    }
    // Starts out zeroed so that it prints as an empty string if no message is written.
    char error[kErrorBuffer] = {};
    if (!gpu_hd_textures_configure(path, replacements, dumping, error, sizeof error)) {
        std::fprintf(stderr, "velmorant: HD textures: %s\n", error);
        return 0;
    }
    std::printf("velmorant: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
                dumping ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int enabled)
{
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    // An empty root means no pack is open.
    if (!diag.root || !*diag.root)
        return 0;
    gpu_hd_textures_set_dump_enabled(enabled);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void)
{
    char error[kErrorBuffer] = {};
    const int result = gpu_hd_textures_reload(error, sizeof error);
    if (!result) {
        std::fprintf(stderr, "velmorant: HD textures: %s\n", error);
        return 0;
    }
    // Passes on the reload's own nonzero result, so callers should test for nonzero and not for 1.
    return result;
}

int psx_mod_feature_enable(const char *package, const char *feature, int enable)
{
    if (!package || !feature)
        return 0;
    RuntimeMods &m = state();
    const ModFeature *record = m.catalog.selected_feature(package, feature);
    const ModPackage *selected = m.catalog.selected_package(package);
    std::string error;
    // Runs before the catalog is changed, and only when switching on, so a feature whose pack has
    // gone missing can still be switched off. An unknown package skips the check and goes on to
    // the catalog call.
    if (enable && selected && !texture_install_check(*selected, feature, &error, false))
        return fail_selection_change(error);
    // A legacy feature has no switch of its own: the whole package is switched.
    const bool switched = record && record->legacy ? m.catalog.set_enabled(package, enable != 0, &error)
                                                   : m.catalog.set_feature_enabled(package, feature, enable != 0, &error);
    if (!switched)
        return fail_selection_change(error);
    return finish_selection_change();
}

int psx_mod_feature_set_option(const char *package, const char *feature, const char *option, const char *value)
{
    if (!package || !feature || !option || !value)
        return 0;
    RuntimeMods &m = state();
    const ModFeature *record = m.catalog.selected_feature(package, feature);
    const ModPackage *selected = m.catalog.selected_package(package);
    std::string error;
    // Only the step to "true" is checked, so replacements can be turned off while the pack folder
    // is unusable.
    if (selected && std::strcmp(option, "replacements") == 0 && std::strcmp(value, "true") == 0 &&
        !texture_packs_valid(*selected, feature, error))
        return fail_selection_change(error);
    // A legacy feature's options are stored on the package and not on the feature.
    const bool stored = record && record->legacy ? m.catalog.set_option(package, option, value, &error)
                                                 : m.catalog.set_feature_option(package, feature, option, value, &error);
    if (!stored)
        return fail_selection_change(error);
    return finish_selection_change();
}

int psx_mod_save_selection(void)
{
    RuntimeMods &m = state();
    if (!m.initialized)
        return 0;
    std::string error;
    // The reason goes to stderr and not into the session's error, unlike in the selection changes
    // above.
    if (!m.catalog.save_state(&error)) {
        std::fprintf(stderr, "velmorant: mods: could not save state.toml: %s\n", error.c_str());
        return 0;
    }
    return 1;
}

const char *mod_runtime_current_package_folder(void)
{
    // Static so that the returned pointer outlives the call. The next successful call overwrites
    // the text, so a caller that keeps it must copy it.
    static std::string folder;
    const PlanPlugin *p = state().current_plugin;
    if (!p || !session_live())
        return nullptr;
    for (const ModPackage *package : state().plan.packages)
        if (package && package->id == p->package_id) {
            folder = utf8(package->directory);
            return folder.c_str();
        }
    return nullptr;
}

int mod_runtime_current_resource_is(const char *path)
{
    const PlanPlugin *p = state().current_plugin;
    if (!path || !*path || !p || !session_live())
        return 0;
    // The text must match exactly, with no normalising: "/packs/a" and "/packs/./a" count as
    // different paths.
    for (const ModResolution::Resource &r : state().plan.resources)
        if (r.package_id == p->package_id && r.feature_id == p->feature_id && !r.path.empty() &&
            utf8(r.path) == path)
            return 1;
    return 0;
}

} // extern "C"
