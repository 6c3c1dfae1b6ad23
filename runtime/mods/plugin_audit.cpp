// The plugin audit: which registered plugins no mod manifest declares, so
// that they can never run. Manifests are read by the package store's reader;
// one it refuses is reported with its path and the reason.
#include "mod_catalog.h"
#include "plugin_registry.h"

#include <set>
#include <system_error>

namespace VelmorantV4 {
namespace {

namespace fs = std::filesystem;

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
        ModPackage package;
        std::string error;
        if (!ModPackageManager::read_manifest(it->path(), package, &error)) {
            audit.errors.push_back(error);
            continue;
        }
        for (const ModPlugin &plugin : package.plugins)
            declared.insert(plugin.id);
        ++audit.manifests;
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
