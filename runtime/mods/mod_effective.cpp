// Effective selections: the stored selections with every active
// cross-package requirement met. Nothing here is stored; the features a
// requirement turns on are off again once the requirement is not active.
#include "mod_catalog.h"

#include <set>
#include <tuple>

namespace VelmorantV4 {

namespace {

using RequirementKey = std::tuple<std::string, std::string, std::string, std::string>;

struct EffectiveWalk {
    const ModCatalog &catalog;
    std::map<std::string, ModSelection> selections;
    std::set<RequirementKey> handled;
    std::vector<ModResolution::ImplicitFeature> *implicit;
    std::vector<ModResolution::Diagnostic> *diagnostics;
    std::vector<std::string> *messages;

    const ModSelection &selection_of(const std::string &package_id) const
    {
        static const ModSelection none;
        const auto found = selections.find(package_id);
        return found == selections.end() ? none : found->second;
    }

    void report(const std::string &package_id, const ModFeatureRequirement &q, const std::string &reason)
    {
        ModResolution::Diagnostic d;
        d.message = package_id + "/" + q.feature + " requires " + q.package + "/" + q.requires_feature + ", but " +
                    reason;
        d.title = "requirement:" + q.package + "/" + q.requires_feature;
        d.package_id = package_id;
        d.feature_id = q.feature;
        d.other_package_id = q.package;
        d.other_feature_id = q.requires_feature;
        if (messages)
            messages->push_back(d.message);
        if (diagnostics)
            diagnostics->push_back(std::move(d));
    }

    bool installed(const std::string &package_id) const
    {
        const auto found = catalog.find(package_id);
        return found != catalog.end() && !found->second.empty();
    }

    // Whether the requirement is active now and not yet handled in this call.
    bool takes(const std::string &package_id, const ModPackage &owner, const ModFeatureRequirement &q)
    {
        const ModSelection &own = selection_of(package_id);
        if (!feature_on(owner, own, q.feature) || !conditions_match(owner, own, q.feature, q.conditions))
            return false;
        return handled.insert({package_id, q.feature, q.package, q.requires_feature}).second;
    }

    // Meets one requirement; true when it turned a feature on.
    bool meet(const std::string &package_id, const ModFeatureRequirement &q)
    {
        if (!installed(q.package)) {
            report(package_id, q, "package " + q.package + " is not in this build's mod catalog");
            return false;
        }
        const ModSelection &target = selection_of(q.package);
        const ModPackage *required = find_selected(catalog, q.package, target);
        if (!required) {
            report(package_id, q, "the selected version of " + q.package + " is not installed");
            return false;
        }
        if (!version_satisfies(required->version, q.version)) {
            report(package_id, q, q.package + " " + required->version + " does not satisfy " + q.version);
            return false;
        }
        const ModFeature *feature = find_feature(*required, q.requires_feature);
        if (!feature || feature->legacy) {
            report(package_id, q, q.package + " " + required->version + " has no feature " + q.requires_feature);
            return false;
        }
        if (feature_on(*feature, target))
            return false;
        ModSelection working = target;
        ModFeatureSelection &entry = working.features[q.requires_feature];
        entry.enabled = true;
        entry.enabled_set = true;
        std::set<std::string> in_progress;
        std::string error;
        if (!apply_feature_requirements(*required, working, q.requires_feature, in_progress, &error)) {
            report(package_id, q, error);
            return false;
        }
        selections[q.package] = std::move(working);
        if (implicit)
            implicit->push_back({q.package, q.requires_feature, package_id, q.feature});
        return true;
    }

    bool pass()
    {
        bool changed = false;
        for (const auto &[package_id, versions] : catalog) {
            const ModPackage *owner = find_selected(catalog, package_id, selection_of(package_id));
            if (!owner)
                continue;
            for (const ModFeatureRequirement &q : owner->requirements)
                if (takes(package_id, *owner, q) && meet(package_id, q))
                    changed = true;
        }
        return changed;
    }
};

} // namespace

std::map<std::string, ModSelection>
ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature> *implicit,
                                        std::vector<ModResolution::Diagnostic> *diagnostics,
                                        std::vector<std::string> *messages) const
{
    EffectiveWalk walk{catalog, selections, {}, implicit, diagnostics, messages};
    while (walk.pass()) {
    }
    return std::move(walk.selections);
}

bool ModPackageManager::feature_implicitly_enabled(const std::string &package_id,
                                                   const std::string &feature_id) const
{
    if (feature_enabled(package_id, feature_id))
        return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    effective_selections(&implicit);
    for (const ModResolution::ImplicitFeature &f : implicit)
        if (f.package_id == package_id && f.feature_id == feature_id)
            return true;
    return false;
}

} // namespace VelmorantV4
