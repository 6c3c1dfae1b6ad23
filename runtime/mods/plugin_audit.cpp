// The plugin audit: which registered plugins no mod manifest declares, so
// that they can never run.
//
// The package store's manifest reader does not read [[plugin]] entries yet.
// Until it does, the audit reads manifests with a reader of its own that
// refuses what the package header rules refuse cheaply (format version, id,
// version, name, targets) and collects the ids of the [[plugin]] entries.
#include "mod_manifest_read.h"
#include "plugin_registry.h"

#include "config/toml_reader.h"

#include <set>
#include <stdexcept>
#include <system_error>

namespace VelmorantV4 {
namespace {

namespace fs = std::filesystem;
using mod_manifest::entries;
using mod_manifest::refuse;

constexpr int64_t kFirstFormat = 1, kLastFormat = 11;
constexpr int64_t kPluginFormat = 5;

void check_header(const toml::value &root)
{
    const int64_t format = toml::find<int64_t>(root, "format_version");
    const std::string id = toml::find<std::string>(root, "id");
    const std::string version = toml::find<std::string>(root, "version");
    const std::string name = toml::find<std::string>(root, "name");
    if (format < kFirstFormat || format > kLastFormat)
        refuse("unsupported format_version");
    if (!mod_id_valid(id))
        refuse("invalid package id");
    if (!parse_semver(version).valid)
        refuse("invalid semantic version");
    if (name.empty())
        refuse("package name is empty");
}

void check_targets(const toml::value &root)
{
    const toml::array *targets = entries(root, "target");
    if (targets)
        for (const toml::value &t : *targets)
            if (toml::find<std::string>(t, "game_id").empty())
                refuse("target game_id is empty");
    if (!targets || targets->empty())
        refuse("package has no [[target]] entries");
}

std::vector<std::string> plugin_ids(const toml::value &root)
{
    const toml::array *plugins = entries(root, "plugin");
    if (!plugins)
        return {};
    if (!root.contains("feature"))
        refuse("plugins require explicit [[feature]] ownership");
    if (toml::find<int64_t>(root, "format_version") < kPluginFormat)
        refuse("plugins require format_version 5");
    std::set<std::string> features;
    for (const toml::value &f : toml::find(root, "feature").as_array())
        features.insert(toml::find<std::string>(f, "id"));
    std::vector<std::string> ids;
    for (const toml::value &p : *plugins) {
        if (!features.count(toml::find<std::string>(p, "feature")))
            refuse("plugin references unknown feature");
        ids.push_back(toml::find<std::string>(p, "id"));
        if (!mod_id_valid(ids.back()))
            refuse("invalid plugin id");
    }
    return ids;
}

// The plugin ids a manifest declares; throws with the reason it is refused.
std::vector<std::string> read_manifest_plugin_ids(const fs::path &manifest)
{
    const toml::value root = VelmorantV4::toml_reader::parse_checked(manifest);
    check_header(root);
    check_targets(root);
    return plugin_ids(root);
}

void audit_root(const fs::path &root, std::set<std::string> &declared, ModPluginAudit &audit)
{
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        audit.errors.push_back(root.string() + ": not a directory");
        return;
    }
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().filename() != "manifest.toml" || !it->is_regular_file(type_ec))
            continue;
        try {
            const std::vector<std::string> ids = read_manifest_plugin_ids(it->path());
            declared.insert(ids.begin(), ids.end());
            ++audit.manifests;
        } catch (const std::exception &e) {
            audit.errors.push_back(it->path().string() + ": " + e.what());
        }
    }
    if (ec)
        audit.errors.push_back(root.string() + ": " + ec.message());
}

} // namespace

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path> &roots)
{
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const fs::path &root : roots)
        audit_root(root, declared, audit);
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string &id : mod_registered_plugin_ids())
        if (!declared.count(id))
            audit.undeclared.push_back(id);
    return audit;
}

} // namespace VelmorantV4
