// Effective selections: the stored selections with every active
// cross-package requirement met. Nothing here is stored; the features a
// requirement turns on are off again once the requirement is not active.
#include "mod_catalog.h"

#include <functional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_set>

namespace VelmorantV4 {

namespace {

// Views of the catalog's own texts, which outlive the walk.
using RequirementKey = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>;

// Works on a copy of the stored selections and turns on the features that active requirements of
// other packages ask for, pass after pass until one changes nothing. Each pass visits the selected
// version of every catalog package; takes() picks the requirements active now and marks them
// handled, and meet() applies or reports them. A requirement is handled at most once per walk,
// which bounds the number of passes and keeps a failure from being reported twice.
struct RequirementKeyHash {
    size_t operator()(const RequirementKey &key) const
    {
        // The multipliers make a text's position count: with a plain XOR, equal texts in two
        // places would cancel out and swapped pairs would collide. A collision costs only time,
        // since the set compares whole keys.
        const std::hash<std::string_view> hash;
        return hash(std::get<0>(key)) ^ (hash(std::get<1>(key)) * 3) ^ (hash(std::get<2>(key)) * 5) ^
               (hash(std::get<3>(key)) * 7);
    }
};

struct EffectiveWalk {
    const ModCatalog &catalog;
    std::map<std::string, ModSelection> selections;
    std::unordered_set<RequirementKey, RequirementKeyHash> handled;
    std::vector<ModResolution::ImplicitFeature> *implicit;
    std::vector<ModResolution::Diagnostic> *diagnostics;
    std::vector<std::string> *messages;

    const ModSelection &selection_of(const std::string &package_id) const
    {
        // Static because a reference to it is returned and kept by callers after this function
        // ends.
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
        // The text is copied here first, because the diagnostic is moved away below.
        if (messages)
            messages->push_back(d.message);
        if (diagnostics)
            diagnostics->push_back(std::move(d));
    }

    // Whether the requirement is active under the owner's selection now and
    // not yet handled in this call.
    bool takes(const std::string &package_id, const ModPackage &owner, const ModSelection &own,
               const ModFeatureRequirement &q)
    {
        // An inactive requirement returns before it is marked handled, so a later pass can still
        // take it once its feature has been turned on.
        if (!feature_on(owner, own, q.feature) || !conditions_match(owner, own, q.feature, q.conditions))
            return false;
        return handled.insert({package_id, q.feature, q.package, q.requires_feature}).second;
    }

    // Meets one requirement; true when it turned a feature on.
    bool meet(const std::string &package_id, const ModFeatureRequirement &q)
    {
        const auto versions = catalog.find(q.package);
        if (versions == catalog.end() || versions->second.empty()) {
            report(package_id, q, "package " + q.package + " is not in this build's mod catalog");
            return false;
        }
        const auto stored = selections.find(q.package);
        const ModSelection &target = stored == selections.end() ? selection_of(q.package) : stored->second;
        const ModPackage *required = find_selected_version(versions->second, target);
        if (!required) {
            report(package_id, q, "the selected version of " + q.package + " is not installed");
            return false;
        }
        // The selected version is only tested; another installed version that would satisfy the
        // range is not chosen instead.
        if (!version_satisfies(required->version, q.version)) {
            report(package_id, q, q.package + " " + required->version + " does not satisfy " + q.version);
            return false;
        }
        const ModFeature *feature = find_feature(*required, q.requires_feature);
        // A legacy feature cannot be required and is reported as if it were absent.
        if (!feature || feature->legacy) {
            report(package_id, q, q.package + " " + required->version + " has no feature " + q.requires_feature);
            return false;
        }
        // Already met, so nothing is reported or recorded, and no further pass is asked for.
        if (feature_on(*feature, target))
            return false;
        // Changes are made on a copy, so a failure in apply_feature_requirements leaves the walk's
        // selection as it was.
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
        if (stored == selections.end())
            selections.emplace(q.package, std::move(working));
        else
            stored->second = std::move(working);
        // Recorded only once the selection is stored. The feature turned on comes first, then the
        // one that required it.
        if (implicit)
            implicit->push_back({q.package, q.requires_feature, package_id, q.feature});
        return true;
    }

    bool pass()
    {
        bool changed = false;
        for (const auto &[package_id, versions] : catalog) {
            // A's selection, looked up again only after a change of R:
            // map nodes stay where they are when others are added.
            const ModSelection *own = &selection_of(package_id);
            // A package whose selected version is not found is skipped as an owner, without a
            // report.
            const ModPackage *owner = find_selected_version(versions, *own);
            if (!owner)
                continue;
            for (const ModFeatureRequirement &q : owner->requirements)
                if (takes(package_id, *owner, *own, q) && meet(package_id, q)) {
                    changed = true;
                    // The package had no entry of its own if own still points at the shared empty
                    // selection, and meet() may just have added one.
                    own = &selection_of(package_id);
                }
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
    // With packages A, B, C in catalog order, where C requires a feature of B that in turn
    // requires one of A, pass 1 turns on B's, pass 2 A's, and pass 3 finds nothing and ends the
    // loop.
    while (walk.pass()) {
    }
    // The move is needed because a member of a local is copied, not moved, by a plain return.
    return std::move(walk.selections);
}

bool ModPackageManager::feature_implicitly_enabled(const std::string &package_id,
                                                   const std::string &feature_id) const
{
    // A feature enabled in the stored selections does not count as implicit, even if a requirement
    // asks for it too.
    if (feature_enabled(package_id, feature_id))
        return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    // Runs the whole walk again on each call and uses only the list; without the other two
    // outputs, failed requirements go unreported here.
    effective_selections(&implicit);
    for (const ModResolution::ImplicitFeature &f : implicit)
        if (f.package_id == package_id && f.feature_id == feature_id)
            return true;
    return false;
}

} // namespace VelmorantV4
