// Feature resources: which path is in effect for a package's resource (the
// player's binding, the package's own default inside its folder, a default
// the program generated, or none), the binding of a picked file or folder,
// the generated defaults, and whether a resource applies under the
// feature's current option values. Nothing here throws: file system
// questions are asked with error codes.
#include "mod_catalog.h"

#include <system_error>

namespace VelmorantV4 {

namespace fs = std::filesystem;

namespace {

// Either spelling means a folder; any other format is taken as a regular file. The check and the
// error wording both rely on this.
bool wants_folder(const ModResource &resource)
{
    return resource.format == "folder" || resource.format == "directory";
}

// Whether the path exists, links followed, as the kind the resource expects.
bool has_kind(const fs::path &path, const ModResource &resource)
{
    std::error_code ec;
    // A missing entry gives false whether it shows up as an error code or as a not-found status,
    // which is neither a directory nor a regular file.
    const fs::file_status status = fs::status(path, ec);
    if (ec)
        return false;
    return wants_folder(resource) ? fs::is_directory(status) : fs::is_regular_file(status);
}

// The package's own default when it names an entry of the right kind that
// lies, after links, inside the package folder; else the empty path.
fs::path package_default(const fs::path &directory, const ModResource &resource)
{
    // An absolute default_path replaces directory in this join, so the containment test further
    // down is what refuses one that leads elsewhere.
    const fs::path candidate = directory / fs::path(resource.default_path);
    if (!has_kind(candidate, resource))
        return {};
    std::error_code ec;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec)
        return {};
    // Both sides must be canonical before they are compared; otherwise a package folder reached
    // through a link would make its own files look outside.
    const fs::path real_directory = fs::canonical(directory, ec);
    if (ec)
        return {};
    // With the folder /m/p, the file /m/p/tex/a.png gives "tex/a.png" and passes, while /m/q/a.png
    // gives "../q/a.png" and is refused. The folder itself gives "." and passes. An empty result
    // means no relative path exists between the two.
    const fs::path inside = real.lexically_relative(real_directory);
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..")
        return {};
    return candidate;
}

// Returns false in every case so that callers can report and leave in one statement; error may be
// null.
bool fail(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
    return false;
}

// A drive ("D:"), a share or root written with backslashes: forms a state
// file may carry from another system, which this one would read as names.
bool foreign_root(const std::string &text)
{
    // "D:/media" and "\\host\share" are caught on every system, including those where
    // std::filesystem sees no root in them. The length test guards text[1].
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    return drive || (!text.empty() && text[0] == '\\');
}

} // namespace

// The order is the player's binding, then the package's default, then generated. An unknown or
// legacy feature has no path at all.
fs::path effective_resource_path(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                                 const std::string &resource, const fs::path &generated)
{
    const ModFeature *owner = find_feature(package, feature);
    if (!owner || owner->legacy)
        return {};
    if (const ModFeatureSelection *chosen = find_feature_selection(package, selection, feature)) {
        // An empty binding counts as none and falls through to the defaults. A non-empty one is
        // returned without asking whether the path still exists.
        const auto bound = chosen->resources.find(resource);
        if (bound != chosen->resources.end() && !bound->second.empty())
            return fs::path(bound->second);
    }
    const ModResource *declared = find_resource(package, feature, resource);
    // A declared default settles the answer: if package_default refuses it, the result is empty
    // and generated is not tried.
    if (declared && !declared->default_path.empty() && !package.directory.empty())
        return package_default(package.directory, *declared);
    return generated;
}

fs::path ModPackageManager::feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                                  const std::string &resource_id) const
{
    const ModPackage *package = selected_package(package_id);
    if (!package)
        return {};
    const ModResource *declared = find_resource(*package, feature_id, resource_id);
    // An unshared resource depends only on its own package. A shared one is looked up by its
    // source name, first among the player's bindings in sources, then across the catalog.
    if (!declared || declared->shared_source.empty())
        return effective_resource_path(*package, stored_or_default(selections, package_id), feature_id, resource_id,
                                       generated_resource_default(package_id, feature_id, resource_id));
    const auto bound = sources.find(declared->shared_source);
    if (bound != sources.end())
        return bound->second;
    // Any selected package that binds or defaults the same source answers.
    for (const auto &[id, versions] : catalog) {
        // A package without a stored selection is passed over, even if selected_package finds a
        // version for it. The first non-empty path in catalog order wins, and the asking package
        // takes part like the others.
        const auto stored = selections.find(id);
        const ModPackage *other = selected_package(id);
        if (!other || stored == selections.end())
            continue;
        for (const ModResource &r : other->resources) {
            if (r.shared_source != declared->shared_source)
                continue;
            fs::path path = effective_resource_path(*other, stored->second, r.feature, r.id,
                                                    generated_resource_default(id, r.feature, r.id));
            if (!path.empty())
                return path;
        }
    }
    return {};
}

bool ModPackageManager::set_feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                                  const std::string &resource_id, const fs::path &path,
                                                  std::string *error)
{
    const ModFeature *feature = selected_feature(package_id, feature_id);
    // selected_package is dereferenced only after selected_feature has found the feature in it.
    const ModResource *declared = feature ? find_resource(*selected_package(package_id), feature_id, resource_id)
                                          : nullptr;
    if (!declared || feature->legacy)
        return fail(error, "unknown feature resource");
    if (path.empty())
        return fail(error, "resource path is empty");
    if (!has_kind(path, *declared))
        return fail(error, wants_folder(*declared) ? "selected resource path is not a directory"
                                                   : "selected resource path is not a file");
    // Every check is done by now, so a refused path leaves the earlier binding untouched. A shared
    // pick is stored once under the source name and so serves each resource that names this
    // source.
    if (declared->shared_source.empty())
        selections[package_id].features[feature_id].resources[resource_id] = path.string();
    else
        sources[declared->shared_source] = path;
    return true;
}

bool ModPackageManager::set_generated_feature_resource_default(const std::string &package_id,
                                                               const std::string &feature_id,
                                                               const std::string &resource_id, const fs::path &path,
                                                               std::string *error)
{
    const ModPackage *package = selected_package(package_id);
    const ModResource *declared = package ? find_resource(*package, feature_id, resource_id) : nullptr;
    // Shared resources are refused because their path is kept per source, not per feature. The
    // root tests matter since joining a rooted path to root would discard root. Whether the file
    // exists is not checked here.
    if (!declared || !declared->shared_source.empty() || path.empty() || path.has_root_name() ||
        path.has_root_directory() || foreign_root(path.string()))
        return fail(error, "invalid generated resource default");
    // "gen/a.bin" passes, while "gen/../a.bin" and "./a.bin" are refused. A trailing slash, as in
    // "gen/", yields an empty last element and is refused too.
    for (const fs::path &element : path)
        if (element.empty() || element == "." || element == "..")
            return fail(error, "generated resource default must stay relative to mods root");
    std::error_code ec;
    fs::path absolute = fs::absolute(root / path, ec);
    if (ec)
        return fail(error, ec.message());
    // Kept absolute, so a later change of the working directory does not move it. A second call
    // for the same three ids replaces the first path.
    generated_resource_defaults[{package_id, feature_id, resource_id}] = std::move(absolute);
    return true;
}

// The empty path means no default was generated, which effective_resource_path passes on as having
// no path.
fs::path ModPackageManager::generated_resource_default(const std::string &package_id, const std::string &feature_id,
                                                       const std::string &resource_id) const
{
    const auto found = generated_resource_defaults.find({package_id, feature_id, resource_id});
    return found == generated_resource_defaults.end() ? fs::path() : found->second;
}

bool ModPackageManager::feature_resource_active(const std::string &package_id, const std::string &feature_id,
                                                const std::string &resource_id) const
{
    const ModPackage *package = selected_package(package_id);
    const ModResource *declared = package ? find_resource(*package, feature_id, resource_id) : nullptr;
    // An undeclared resource is never active, and the null test must come first because the call
    // dereferences both pointers. Only the conditions are asked about here, not whether the
    // resource has a path.
    return declared && conditions_match(*package, stored_or_default(selections, package_id), declared->feature,
                                        declared->conditions);
}

} // namespace VelmorantV4
