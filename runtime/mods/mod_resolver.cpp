// The resolver's first half: effective selections, which packages are
// active for this game and image, their validation (dependencies,
// conflicts, constraints, stored option values, built-in resolvers) and
// their dependency order; then the gate that stops at the first error
// before anything is assembled.
#include "mod_resolve_steps.h"

#include "plugin_registry.h"

#include <algorithm>

namespace VelmorantV4 {

using mod_resolve::Run;

namespace {

// fresh has to stay the first enumerator: visits[id] zero-initialises a new entry, and that is how
// a package not reached yet reads as fresh.
enum class Visit { fresh, visiting, finished };

bool any_feature_on(const ModPackage &package, const ModSelection &selection)
{
    return std::any_of(package.features.begin(), package.features.end(),
                       [&](const ModFeature &f) { return feature_on(f, selection); });
}

// An empty digest accepts any file, and so does "*" for the game; an empty game_id is no wildcard.
// A target of "*" with both digests empty matches everything, while one that sets both digests
// needs both to match.
bool target_matches(const ModTarget &t, const std::string &game_id, const std::string &exe_sha256,
                    const std::string &disc_sha256)
{
    return (t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
           (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256);
}

void activate(Run &run, const std::string &game_id, const std::string &exe_sha256, const std::string &disc_sha256)
{
    for (const auto &[id, versions] : run.manager.catalog) {
        const ModSelection &sel = stored_or_default(run.selections, id);
        const ModPackage *package = find_selected_version(versions, sel);
        if (!package) {
            // Only a package with an entry in the effective selections is reported; any other
            // without a usable version is skipped silently.
            if (run.selections.count(id))
                run.result.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Asked before the targets, so a package with every feature off raises no error for being
        // made for another game.
        if (!any_feature_on(*package, sel))
            continue;
        const auto matches = [&](const ModTarget &t) { return target_matches(t, game_id, exe_sha256, disc_sha256); };
        // One matching target is enough. An empty target list matches nothing and ends in the
        // error.
        if (std::any_of(package->targets.begin(), package->targets.end(), matches))
            run.active.emplace(id, package);
        else
            run.result.errors.push_back("package does not target this game/image: " + id);
    }
}

// The stored value of an option that validation looks at, or null.
const std::string *stored_value(const ModSelection &sel, const ModOption &option, const ModFeature &feature)
{
    // A legacy feature keeps its values in the selection itself, any other in its own entry under
    // sel.features. Values of a feature that is off stay null, so a bad value left there does not
    // stop the resolve.
    const std::map<std::string, std::string> *values = nullptr;
    if (feature.legacy) {
        if (sel.enabled)
            values = &sel.values;
    } else if (feature_on(feature, sel)) {
        const auto chosen = sel.features.find(feature.id);
        if (chosen != sel.features.end())
            values = &chosen->second.values;
    }
    if (!values)
        return nullptr;
    const auto found = values->find(option.id);
    return found == values->end() ? nullptr : &found->second;
}

// Needs run.active complete, because dependencies and conflicts are looked up there: an installed
// package that is switched off counts as missing. Problems are appended without returning, so one
// pass reports them together.
void validate(Run &run, const std::string &id, const ModPackage &package)
{
    std::vector<std::string> &errors = run.result.errors;
    const ModSelection &sel = stored_or_default(run.selections, id);
    for (const ModRequirement &dependency : package.dependencies) {
        const auto active = run.active.find(dependency.id);
        if (active == run.active.end())
            errors.push_back(id + " requires enabled package " + dependency.id);
        else if (!version_satisfies(active->second->version, dependency.version))
            errors.push_back(id + " requires " + dependency.id + " " + dependency.version);
    }
    // Only the package listing the conflict reports it; when two active packages list each other,
    // two errors result.
    for (const std::string &conflict : package.conflicts)
        if (run.active.count(conflict))
            errors.push_back(id + " conflicts with " + conflict);
    std::string failing_feature, reason;
    if (!package_constraints_satisfied(package, sel, &failing_feature, &reason))
        errors.push_back(id + "/" + failing_feature + ": " + reason);
    for (const ModOption &option : package.options) {
        const ModFeature *feature = find_feature(package, option.feature);
        const std::string *value = feature ? stored_value(sel, option, *feature) : nullptr;
        // value is non-null only when feature is, so feature->id can be read here. An option
        // without a stored value passes.
        if (value && !valid_option_value(option, *value))
            errors.push_back(id + "/" + feature->id + ": invalid value for " + option.id);
    }
    if (package.resolver.rfind(mod_resolve::kBuiltinResolverPrefix, 0) == 0) {
        // sizeof counts the terminating zero, hence the minus one: the prefix has 8 characters, so
        // "builtin:abc" leaves "abc".
        const std::string resolver = package.resolver.substr(sizeof mod_resolve::kBuiltinResolverPrefix - 1);
        if (!mod_find_builtin_resolver(resolver))
            errors.push_back(id + ": built-in resolver is unavailable: " + resolver);
    }
}

// Depth-first post-order: every package after the active packages it
// depends on, dependencies taken in id order.
void visit_package(Run &run, std::map<std::string, Visit> &visits, const std::string &id)
{
    Visit &state = visits[id]; // map nodes stay put while others are added
    if (state == Visit::finished)
        return;
    // Meeting a package still being visited means a cycle. With a needing b and b needing a, the
    // second visit to a records the error and returns, which ends the recursion; b and a are still
    // appended, and resolve drops the list later.
    if (state == Visit::visiting) {
        run.result.errors.push_back("dependency cycle includes " + id);
        return;
    }
    state = Visit::visiting;
    const ModPackage *package = run.active.at(id);
    std::vector<std::string> needed;
    // Inactive dependencies are left out because active.at would throw for them; validate has
    // already reported them.
    for (const ModRequirement &dependency : package->dependencies)
        if (run.active.count(dependency.id))
            needed.push_back(dependency.id);
    std::sort(needed.begin(), needed.end());
    for (const std::string &dependency : needed)
        visit_package(run, visits, dependency);
    // Appending comes after the recursion, which puts dependencies first: if a needs c and b, the
    // order is b, c, a.
    state = Visit::finished;
    run.result.packages.push_back(package);
}

} // namespace

ModResolution ModPackageManager::resolve(const std::string &game_id, const std::string &exe_sha256,
                                         const std::string &disc_sha256, bool skip_prepared_media) const
{
    ModResolution result;
    Run run{*this, skip_prepared_media, {}, {}, result};
    run.selections = effective_selections(&result.implicit_features, &result.diagnostics, &result.errors);
    activate(run, game_id, exe_sha256, disc_sha256);
    for (const auto &[id, package] : run.active)
        validate(run, id, *package);
    // Shared by all the starting points below, so a package already placed as a dependency is not
    // appended again.
    std::map<std::string, Visit> visits;
    for (const auto &[id, package] : run.active)
        visit_package(run, visits, id);
    // Errors from effective_selections, activation, validation and ordering all count here. Only
    // the package list is cleared; errors, diagnostics and implicit features go back to the
    // caller, with ok still false.
    if (!result.errors.empty()) {
        result.packages.clear();
        return result;
    }
    mod_resolve::assemble(run);
    mod_resolve::check_and_finish(run, disc_sha256);
    return result;
}

} // namespace VelmorantV4
