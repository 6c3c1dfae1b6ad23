// The launcher's mod provider table, its queries over the session's catalog
// and last resolution, and its changes and commits.
#include "mod_provider.h"

#include "mod_catalog.h"
#include "live_options.h"
#include "mod_commit.h"

#include "content/hd_textures.h"
#include "core/base/launch_timing.h"
#include "devices/disc/disc_content.h"

#include <cstring>
#include <set>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace VelmorantV4 {
namespace {

// Copies text into a record field, cut and terminated.
template <size_t N> void cut(char (&field)[N], const std::string &text)
{
    // One byte is kept for the terminator: in an 8-byte field the 9 characters "textures1" become
    // the 7 characters "texture", with the zero at index 7.
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

ModPackageManager &catalog()
{
    return state().catalog;
}

// The n-th package id of the catalog (byte order), or null.
const std::string *package_id_at(int n)
{
    if (n < 0)
        return nullptr;
    const ModCatalog &ids = catalog().catalog;
    if (static_cast<size_t>(n) >= ids.size())
        return nullptr;
    auto it = ids.begin();
    std::advance(it, n);
    // The pointer refers to the key inside the catalog, so it is good only while that entry
    // exists.
    return &it->first;
}

// A null id gives null like an unknown one, so callers need a single test. The result points into
// the catalog and shouldn't be kept across a change to it.
const ModPackage *selected(const char *package_id)
{
    return package_id ? catalog().selected_package(package_id) : nullptr;
}

// A feature that is only implicitly enabled counts as use too, which keeps its package from being
// offered for removal.
bool package_in_use(const ModPackage &p)
{
    for (const ModFeature &f : p.features)
        if (catalog().feature_enabled(p.id, f.id) || catalog().feature_implicitly_enabled(p.id, f.id))
            return true;
    return false;
}

void fill_links(const ModPackage &p, KestalLauncherCModAuthorLink (&links)[KESTAL_MOD_AUTHOR_LINKS],
                int32_t &count)
{
    // The count doubles as the write index, so it ends as the number of filled entries; links
    // beyond the array's size are dropped.
    count = 0;
    for (const ModAuthorLink &link : p.author_links) {
        if (count == KESTAL_MOD_AUTHOR_LINKS)
            break;
        cut(links[count].name, link.name);
        cut(links[count].url, link.url);
        ++count;
    }
}

// The current value of a package option: the package's stored value, else
// the option's default.
std::string package_option_value(const ModPackage &p, const ModOption &o)
{
    const ModSelection &s = stored_or_default(catalog().selections, p.id);
    const auto found = s.values.find(o.id);
    return found != s.values.end() ? found->second : o.default_value;
}

// Whether the option's disabled_by option of the same feature holds "true"
// among the package's stored values (else its default); for feature options
// too, where the feature's own stored value is not consulted.
bool option_disabled(const ModPackage &p, const ModOption &o)
{
    if (o.disabled_by.empty())
        return false;
    const ModOption *by = find_option(p, o.feature, o.disabled_by);
    // A disabled_by name that matches no option of the feature gives null, and the option then
    // stays available.
    return by && package_option_value(p, *by) == "true";
}

// The caller picks the value, because option_get reports the package's value and
// feature_option_get the feature's own. The record must already be zeroed, as only the fields
// below are set.
void fill_option(const ModPackage &p, const ModOption &o, const std::string &value, KestalLauncherCModOption *out)
{
    cut(out->id, o.id);
    cut(out->label, o.label);
    cut(out->description, o.description);
    cut(out->group, o.group);
    cut(out->value, value);
    cut(out->default_value, o.default_value);
    out->type = static_cast<int32_t>(o.type);
    out->minimum = o.min;
    out->maximum = o.max;
    out->step = o.step;
    out->choice_count = static_cast<int32_t>(o.choices.size());
    out->disabled = option_disabled(p, o) ? 1 : 0;
}

// Accepts a null option so that a failed lookup can be passed straight in; out must not be null,
// which both callers check. The record is cleared only after the index is accepted, so a failed
// call leaves it as it was.
int fill_choice(const ModOption *o, int n, KestalLauncherCModChoice *out)
{
    if (!o || n < 0 || static_cast<size_t>(n) >= o->choices.size())
        return 0;
    std::memset(out, 0, sizeof *out);
    cut(out->value, o->choices[n].value);
    cut(out->label, o->choices[n].label);
    return 1;
}

// The n-th option the feature owns, or null.
const ModOption *feature_option_at(const ModPackage &p, const std::string &feature, int n)
{
    // The index drops only on options of this feature, as the ownership test comes first. With
    // owners A, B, A and n = 1 for A, the first A lowers n to 0, B is passed over, and the third
    // option is returned.
    for (const ModOption &o : p.options)
        if (o.feature == feature && n-- == 0)
            return &o;
    return nullptr;
}

// Whether the lobby shows only the title profile's loading feature, and
// whether a feature is it. The profile's own pair names the loading feature.
bool lobby_filter_active()
{
    const PSXModNetplayProfile *profile = psx_mod_netplay_profile();
    return profile && profile->loading_feature && mod_runtime_netplay_lobby_view();
}

bool netplay_loading_feature(const std::string &package, const std::string &feature)
{
    const PSXModNetplayProfile *profile = psx_mod_netplay_profile();
    // Both names are tested for null before the comparisons, since comparing a std::string with a
    // null character pointer is undefined.
    return profile && profile->loading_package && profile->loading_feature && package == profile->loading_package &&
           feature == profile->loading_feature;
}

// Both pointers are set together or both null, so testing the feature alone is enough. They point
// into the catalog and are meant for immediate use.
struct FeatureRef {
    const ModPackage *package = nullptr;
    const ModFeature *feature = nullptr;
};

// The n-th listed feature: package by package, manifest order, filtered in
// the lobby view.
FeatureRef feature_at(int n)
{
    if (n < 0)
        return {};
    // Read once, so a single walk applies the same filter to all packages.
    const bool filter = lobby_filter_active();
    for (const auto &entry : catalog().catalog) {
        const ModPackage *p = catalog().selected_package(entry.first);
        if (!p)
            continue;
        for (const ModFeature &f : p->features) {
            // Filtered features are skipped before the index drops, so the visible ones are
            // numbered without gaps. Unfiltered, with packages of 2 and 3 features, n = 3 gives
            // the second feature of the second package.
            if (filter && !netplay_loading_feature(p->id, f.id))
                continue;
            if (n-- == 0)
                return {p, &f};
        }
    }
    return {};
}

bool diagnostic_concerns(const ModResolution::Diagnostic &d, const std::string &package, const std::string &feature)
{
    // A diagnostic can name two features, and it counts for either of them, so a conflict shows up
    // on both sides.
    return (d.package_id == package && d.feature_id == feature) ||
           (d.other_package_id == package && d.other_feature_id == feature);
}

// The features whose vsync is forced off by the program, "<package>/<feature>".
const std::set<std::string> &vsync_off_features()
{
    static const std::set<std::string> features;
    return features;
}

// The n-th resource of the feature that is shown: not hidden and active.
const ModResource *resource_at(const ModPackage &p, const std::string &feature, int n)
{
    for (const ModResource &r : p.resources) {
        // Hidden and inactive resources take no index, so the same n may mean another resource
        // after a selection change. The count and get queries both use this walk and therefore
        // agree.
        if (r.feature != feature || r.hidden || !catalog().feature_resource_active(p.id, feature, r.id))
            continue;
        if (n-- == 0)
            return &r;
    }
    return nullptr;
}

// The texture pack check of a folder for a game, cached per game and path.
const TextureInstallStatus &texture_status(const std::string &game_id, const std::string &path)
{
    auto &cache = texture_install_status();
    // The newline keeps the two parts apart, so that "ab" with "c" and "a" with "bc" can't share a
    // key.
    const std::string key = game_id + "\n" + path;
    auto found = cache.find(key);
    if (found == cache.end()) {
        char detail[4096] = {};
        char message[1024] = {};
        const int ok =
            gpu_hd_textures_validate_install(path.c_str(), game_id.c_str(), detail, sizeof detail, message, sizeof message);
        // Failures are cached as well as successes, and the folder isn't looked at again until the
        // cache is cleared, as texture_binding_valid does. Only the message is kept; the detail
        // text is dropped.
        found = cache.emplace(key, TextureInstallStatus{ok != 0, message}).first;
    }
    return found->second;
}

void fill_resource_status(const ModResource &r, const fs::path &path, KestalLauncherCModResource *out)
{
    const std::string text = path.string();
    // Tested before the empty path: a texture resource with nothing chosen still goes to the
    // texture check and shows that check's message, not "Not selected".
    if (!r.texture_game_id.empty()) {
        const TextureInstallStatus &status = texture_status(r.texture_game_id, text);
        cut(out->status, status.message);
        out->ready = status.ok ? 1 : 0;
        return;
    }
    if (text.empty()) {
        // ready stays 0 here because the caller has zeroed the record.
        cut(out->status, "Not selected");
        return;
    }
    // The error_code overloads report an unreadable path as false instead of throwing, so it shows
    // up as missing.
    std::error_code ec;
    const bool folder = r.format == "folder" || r.format == "directory";
    const bool ready = folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec);
    cut(out->status, ready ? "Selected" : "Selected path is missing");
    out->ready = ready ? 1 : 0;
}

// ---- Queries ----

int package_count(void *)
{
    // Counts package ids, not versions: an id with three versions counts once.
    return static_cast<int>(catalog().catalog.size());
}

int package_get(void *, int n, KestalLauncherCModPackage *out)
{
    const std::string *id = package_id_at(n);
    // The out test is folded in, so a bad index, an id without a selected version and a null
    // record all end in the same return of 0.
    const ModPackage *p = id && out ? catalog().selected_package(*id) : nullptr;
    if (!p)
        return 0;
    std::memset(out, 0, sizeof *out);
    cut(out->id, p->id);
    cut(out->version, p->version);
    cut(out->name, p->name);
    cut(out->author, p->author);
    fill_links(*p, out->author_links, out->author_link_count);
    cut(out->description, p->description);
    cut(out->license, p->license);
    cut(out->source_name, p->source_name);
    cut(out->source_url, p->source_url);
    // Only explicitly enabled features count here, while removable below also looks at implicit
    // ones. A package can therefore report no enabled feature and still not be removable.
    for (const ModFeature &f : p->features)
        if (catalog().feature_enabled(p->id, f.id))
            out->has_enabled_feature = 1;
    out->option_count = static_cast<int32_t>(p->options.size());
    out->removable = p->origin == ModPackageOrigin::installed && !package_in_use(*p) ? 1 : 0;
    return 1;
}

int option_get(void *, const char *package_id, int n, KestalLauncherCModOption *out)
{
    const ModPackage *p = selected(package_id);
    // The index runs over all options of the package, whichever feature owns them;
    // feature_option_get numbers them per feature instead.
    if (!p || !out || n < 0 || static_cast<size_t>(n) >= p->options.size())
        return 0;
    std::memset(out, 0, sizeof *out);
    const ModOption &o = p->options[n];
    fill_option(*p, o, package_option_value(*p, o), out);
    return 1;
}

int choice_get(void *, const char *package_id, const char *option_id, int n, KestalLauncherCModChoice *out)
{
    const ModPackage *p = selected(package_id);
    if (!p || !option_id || !out)
        return 0;
    // The first option with this id is used, whatever feature owns it; feature_choice_get also
    // takes the feature id to tell equal ids apart.
    for (const ModOption &o : p->options)
        if (o.id == option_id)
            return fill_choice(&o, n, out);
    return 0;
}

int version_count(void *, const char *package_id)
{
    if (!package_id)
        return 0;
    const auto found = catalog().catalog.find(package_id);
    return found == catalog().catalog.end() ? 0 : static_cast<int>(found->second.size());
}

int version_get(void *, const char *package_id, int n, KestalLauncherCModVersion *out)
{
    if (!package_id || !out || n < 0)
        return 0;
    const auto found = catalog().catalog.find(package_id);
    if (found == catalog().catalog.end() || static_cast<size_t>(n) >= found->second.size())
        return 0;
    auto it = found->second.begin();
    std::advance(it, n);
    const ModPackage &version = it->second;
    const ModPackage *chosen = catalog().selected_package(package_id);
    std::memset(out, 0, sizeof *out);
    cut(out->version, version.version);
    out->selected = chosen && chosen->version == version.version ? 1 : 0;
    // The use test applies to the selected version only. With 1.0 and 1.1 both installed and 1.1
    // selected and in use, 1.0 is removable and 1.1 is not.
    if (out->selected && package_in_use(*chosen))
        out->removable = 0;
    else
        out->removable = version.origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

const char *error_text(void *)
{
    // The pointer stays valid only until the stored error next changes, so a caller that needs the
    // text longer must copy it.
    return state().error.c_str();
}

int feature_count(void *)
{
    int n = 0;
    // Counting by probing feature_at keeps the count in step with feature_get, lobby filter
    // included.
    while (feature_at(n).feature)
        ++n;
    return n;
}

int feature_get(void *, int n, KestalLauncherCModFeature *out)
{
    const FeatureRef ref = feature_at(n);
    if (!ref.feature || !out)
        return 0;
    const ModPackage &p = *ref.package;
    const ModFeature &f = *ref.feature;
    std::memset(out, 0, sizeof *out);
    cut(out->feature_id, f.id);
    cut(out->package_id, p.id);
    cut(out->package_version, p.version);
    cut(out->package_name, p.name);
    cut(out->feature_name, f.name);
    cut(out->description, f.description);
    cut(out->group, f.group);
    // A feature without an author of its own shows the package's author, while the links always
    // come from the package.
    cut(out->author, f.author.empty() ? p.author : f.author);
    fill_links(p, out->author_links, out->author_link_count);
    cut(out->source_name, p.source_name);
    cut(out->source_url, p.source_url);
    out->enabled = catalog().feature_enabled(p.id, f.id) ? 1 : 0;
    out->hidden = f.hidden ? 1 : 0;
    const int channel = static_cast<int>(f.channel);
    // A channel value outside 0 to 2 is reported as 0, so the launcher receives only those three
    // values.
    out->channel = channel >= 0 && channel <= 2 ? channel : 0;
    out->quick_visible = catalog().quick_visible(p.id, f.id) ? 1 : 0;
    // The same ownership test as in feature_option_at, so indexes from 0 to this count minus one
    // are the ones feature_option_get accepts.
    for (const ModOption &o : p.options)
        if (o.feature == f.id)
            ++out->option_count;
    out->vsync_off = f.vsync_off || vsync_off_features().count(p.id + "/" + f.id) ? 1 : 0;
    // Only the first diagnostic that concerns the feature is copied, as a summary;
    // diagnostic_count and diagnostic_get give the full list.
    for (const ModResolution::Diagnostic &d : state().last_resolution.diagnostics) {
        if (diagnostic_concerns(d, p.id, f.id)) {
            out->has_diagnostic = 1;
            cut(out->diagnostic_text, d.message);
            break;
        }
    }
    return 1;
}

int feature_option_get(void *, const char *package_id, const char *feature_id, int n, KestalLauncherCModOption *out)
{
    const ModPackage *p = selected(package_id);
    const ModOption *o = p && feature_id && out ? feature_option_at(*p, feature_id, n) : nullptr;
    if (!o)
        return 0;
    std::memset(out, 0, sizeof *out);
    // The value comes from the feature's own lookup, not from package_option_value, so it can
    // differ from what option_get reports for the same option.
    fill_option(*p, *o, catalog().feature_option_value(p->id, o->feature, o->id), out);
    return 1;
}

int feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id, int n,
                       KestalLauncherCModChoice *out)
{
    const ModPackage *p = selected(package_id);
    if (!p || !feature_id || !option_id || !out)
        return 0;
    // An unknown option gives null here, which fill_choice turns into 0.
    return fill_choice(find_option(*p, feature_id, option_id), n, out);
}

int diagnostic_count(void *, const char *package_id, const char *feature_id)
{
    if (!package_id || !feature_id)
        return 0;
    int n = 0;
    for (const ModResolution::Diagnostic &d : state().last_resolution.diagnostics)
        n += diagnostic_concerns(d, package_id, feature_id) ? 1 : 0;
    return n;
}

int diagnostic_get(void *, const char *package_id, const char *feature_id, int n, KestalLauncherCModDiagnostic *out)
{
    if (!package_id || !feature_id || !out || n < 0)
        return 0;
    for (const ModResolution::Diagnostic &d : state().last_resolution.diagnostics) {
        // The order of the two tests matters: short-circuiting lowers n only for diagnostics that
        // concern this feature, so n counts within the same set as diagnostic_count.
        if (!diagnostic_concerns(d, package_id, feature_id) || n-- > 0)
            continue;
        std::memset(out, 0, sizeof *out);
        out->severity = 2;
        cut(out->title, d.title);
        cut(out->message, d.message);
        // The other side is told from the caller's point of view. For a diagnostic between A/x and
        // B/y, asking for A/x reports B/y, and asking for B/y reports A/x.
        const bool own = d.package_id == package_id && d.feature_id == feature_id;
        cut(out->other_package, own ? d.other_package_id : d.package_id);
        cut(out->other_feature, own ? d.other_feature_id : d.feature_id);
        return 1;
    }
    return 0;
}

int feature_resource_count(void *, const char *package_id, const char *feature_id)
{
    const ModPackage *p = selected(package_id);
    if (!p || !feature_id)
        return 0;
    int n = 0;
    while (resource_at(*p, feature_id, n))
        ++n;
    return n;
}

int feature_resource_get(void *, const char *package_id, const char *feature_id, int n,
                         KestalLauncherCModResource *out)
{
    const ModPackage *p = selected(package_id);
    const ModResource *r = p && feature_id && out ? resource_at(*p, feature_id, n) : nullptr;
    if (!r)
        return 0;
    std::memset(out, 0, sizeof *out);
    cut(out->id, r->id);
    cut(out->label, r->label);
    cut(out->description, r->description);
    cut(out->file_patterns, r->file_patterns);
    cut(out->file_description, r->file_description);
    cut(out->kind, r->format);
    out->required = r->required ? 1 : 0;
    // The effective path is sent even when nothing exists there, so the launcher can show it next
    // to the status filled in below.
    const fs::path path = catalog().feature_resource_path(p->id, feature_id, r->id);
    cut(out->path, path.string());
    fill_resource_status(*r, path, out);
    return 1;
}

// ---- Changes ----

int fail(const std::string &error)
{
    // The fixed result of 0 lets callers store the text and report failure in one return
    // statement.
    state().error = error;
    return 0;
}

// The last resolution of the selection: resolved again for the measured
// disc, else empty and not ok.
void refresh_last_resolution()
{
    RuntimeMods &m = state();
    // Without a measured disc there is nothing to resolve against, so diagnostics from an earlier
    // resolution are dropped rather than kept stale.
    if (m.measured_disc_path.empty())
        m.last_resolution = ModResolution{};
    else
        m.last_resolution = m.catalog.resolve(m.game_id, m.disc_sha256, m.measured_digest, false);
}

// A selection change: the catalog step, then the save and the refresh.
template <typename Step> int change_selection(Step step)
{
    std::string error;
    // Short-circuiting keeps a failed step from being saved. Either failure returns before the
    // refresh, so the last resolution and its diagnostics stay as they were.
    if (!step(error) || !catalog().save_state(&error))
        return fail(error);
    // Needed because feature_get and the diagnostic queries read the stored resolution and would
    // otherwise describe the selection before the change.
    refresh_last_resolution();
    state().error.clear();
    return 1;
}

int install(void *, const char *archive_path)
{
    // Here and in the calls below, a null argument returns 0 without touching the error text,
    // which may then still hold an earlier message.
    if (!archive_path)
        return 0;
    return change_selection([&](std::string &error) {
        std::string id, version;
        // The order is fixed: install_archive supplies the id and version, scan brings the new
        // files into the catalog, and only then can that version be selected. The first failure
        // stops the chain.
        return catalog().install_archive(fs::path(archive_path), &id, &version, &error) &&
               catalog().scan(&error) && catalog().select_version(id, version, &error);
    });
}

int remove_version(void *, const char *package_id, const char *version)
{
    if (!package_id || !version)
        return 0;
    return change_selection(
        [&](std::string &error) { return catalog().remove_version(package_id, version, &error); });
}

int enable(void *, const char *package_id, int enabled)
{
    if (!package_id)
        return 0;
    return change_selection(
        [&](std::string &error) { return catalog().set_enabled(package_id, enabled != 0, &error); });
}

int select_version(void *, const char *package_id, const char *version)
{
    if (!package_id || !version)
        return 0;
    return change_selection(
        [&](std::string &error) { return catalog().select_version(package_id, version, &error); });
}

int set_option(void *, const char *package_id, const char *option_id, const char *value)
{
    if (!package_id || !option_id || !value)
        return 0;
    return change_selection(
        [&](std::string &error) { return catalog().set_option(package_id, option_id, value, &error); });
}

// A texture pack bound to a resource that names a game is checked first,
// unless the feature's "replacements" option is "false".
bool texture_binding_valid(const std::string &package, const std::string &feature, const std::string &resource,
                           const std::string &path, std::string &error)
{
    const ModPackage *p = catalog().selected_package(package);
    const ModResource *r = p ? find_resource(*p, feature, resource) : nullptr;
    // Nothing to check in these cases: an empty path names no pack, and an unknown resource is
    // left to set_feature_resource_path, which runs next.
    if (path.empty() || !r || r->texture_game_id.empty())
        return true;
    // Emptied before the check, whatever its result, so the next status query looks at the folders
    // again instead of repeating an old answer.
    texture_install_status().clear();
    // This reads the value in force now, so to bind a folder unchecked the option has to be set to
    // "false" before the path.
    if (catalog().feature_option_value(package, feature, "replacements") == "false")
        return true;
    char detail[4096] = {};
    char message[1024] = {};
    // Validated directly instead of through texture_status, since a refusal needs its message as
    // the error text that change_selection then stores.
    if (gpu_hd_textures_validate_install(path.c_str(), r->texture_game_id.c_str(), detail, sizeof detail, message,
                                         sizeof message))
        return true;
    error = message;
    return false;
}

int feature_resource_set_path(void *, const char *package_id, const char *feature_id, const char *resource_id,
                              const char *path)
{
    if (!package_id || !feature_id || !resource_id || !path)
        return 0;
    return change_selection([&](std::string &error) {
        // The check runs first, so a refused pack leaves the previous binding in place and nothing
        // is saved.
        return texture_binding_valid(package_id, feature_id, resource_id, path, error) &&
               catalog().set_feature_resource_path(package_id, feature_id, resource_id, fs::path(path), &error);
    });
}

int feature_enable(void *, const char *package_id, const char *feature_id, int enabled)
{
    if (!package_id || !feature_id)
        return 0;
    // Goes through the runtime's own entry point, not change_selection, so none of the save,
    // refresh and error steps of that helper run here.
    return psx_mod_feature_enable(package_id, feature_id, enabled);
}

int feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                       const char *value)
{
    if (!package_id || !feature_id || !option_id || !value)
        return 0;
    return psx_mod_feature_set_option(package_id, feature_id, option_id, value);
}

int feature_set_quick(void *, const char *package_id, const char *feature_id, int shown)
{
    if (!package_id || !feature_id)
        return 0;
    std::string error;
    // Not routed through change_selection: the last resolution isn't refreshed, only the error
    // text is updated.
    if (!catalog().set_quick_visible(package_id, feature_id, shown != 0, &error))
        return fail(error);
    state().error.clear();
    return 1;
}

// ---- Commits ----

int finish_commit(bool ok, const std::string &error, HostLaunchTimingScope &timing)
{
    if (!ok)
        return fail(error);
    state().error.clear();
    timing.set_ok();
    return 1;
}

int commit(void *, const char *image_path)
{
    HostLaunchTimingScope timing(HOST_LAUNCH_PROVIDER_COMMIT, nullptr, nullptr);
    std::string error;
    // A null image path becomes an empty path, because constructing a path from a null pointer is
    // undefined.
    const bool ok = mod_runtime_prepare_for_launcher(fs::path(image_path ? image_path : ""), &error, {});
    return finish_commit(ok, error, timing);
}

// The netplay commit the title profile and the negotiation switch choose;
// clearing for a session without negotiation succeeds whatever it reports.
bool netplay_commit_step(const fs::path &disc, std::string &error)
{
    // The profile takes precedence: when there is one, the negotiation switch isn't consulted at
    // all.
    if (psx_mod_netplay_profile())
        return mod_runtime_commit_netplay(disc, &error);
    if (!mod_runtime_netplay_content_negotiation()) {
        // The call may leave text in error, but with a true result finish_commit ignores it and
        // clears the stored message.
        mod_runtime_clear_for_netplay(&error);
        return true;
    }
    return mod_runtime_commit_for_netplay(disc, &error);
}

int commit_netplay(void *, const char *image_path)
{
    HostLaunchTimingScope timing(HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT, nullptr, nullptr);
    const fs::path disc = fs::path(image_path ? image_path : "");
    std::string error;
    // Checked before any netplay step, so a disc that doesn't match fails with the check's own
    // message and nothing is committed or cleared.
    if (!required_disc_content_matches(disc, required_disc_sha256(), &error, required_disc_fps()))
        return finish_commit(false, error, timing);
    // finish_commit takes error by reference, so it sees the text written by the step whichever
    // argument is evaluated first.
    return finish_commit(netplay_commit_step(disc, error), error, timing);
}

// The entries are matched by position, so their order must follow the struct's declaration;
// swapping two with the same signature would still compile. The table isn't const because two of
// its fields are set at run time, and the callbacks ignore their leading pointer argument.
KestalLauncherCModProvider s_provider = {
    nullptr,
    package_count,
    package_get,
    option_get,
    choice_get,
    version_count,
    version_get,
    install,
    remove_version,
    enable,
    select_version,
    set_option,
    commit,
    error_text,
    feature_count,
    feature_get,
    feature_option_get,
    feature_choice_get,
    feature_enable,
    feature_set_option,
    diagnostic_count,
    diagnostic_get,
    nullptr, // package_extension: the launcher's own
    nullptr, // package_filter_label: the launcher's own
    commit_netplay,
    feature_resource_count,
    feature_resource_get,
    feature_resource_set_path,
    nullptr, // load_error_count: no load-failure list
    nullptr, // load_error_get
    0,       // hide_hidden_features: set at run time
    0,       // prepare_before_commit: PLAY commits directly
    nullptr, // prepare_needed
    nullptr, // selection_generation
    nullptr, // feature_set_quick: stored when the table is handed out
    nullptr, // commit_with_progress
    nullptr, // import_resource
};

} // namespace

const KestalLauncherCModProvider *mod_runtime_launcher_provider()
{
    s_provider.feature_set_quick = feature_set_quick;
    // The table is static, so the pointer stays valid for the whole program and the same object is
    // returned each time.
    return &s_provider;
}

void mod_provider_set_hide_hidden_features(bool hide)
{
    // Writes to the shared table, so a launcher that already holds the provider pointer sees the
    // new value the next time it reads the field.
    s_provider.hide_hidden_features = hide ? 1 : 0;
}

} // namespace VelmorantV4
