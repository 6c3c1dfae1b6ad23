// Selections: the version in use, on/off states and option values from
// stored choices and manifest defaults, the constraint tests and the
// turning on and off of what features require, and the manager's setters,
// which store a change only when it is accepted.
#include "mod_selection.h"

#include "mod_catalog.h"

namespace VelmorantV4 {

// Turns stored selections plus manifest defaults into answers: which version is in use, whether a
// feature is on, what value an option has. A stored choice wins over the manifest, and legacy
// packages keep their state on the selection itself instead of per feature. The feature setters
// edit a working copy, switch on what a feature requires or switch off what no longer has its
// requirements, test the package's constraints, and only then store the copy. Apart from
// set_quick_visible, the setters change memory only and leave saving to the caller.
const ModPackage *find_selected(const ModCatalog &catalog, const std::string &package_id,
                                const ModSelection &selection)
{
    const auto versions = catalog.find(package_id);
    return versions == catalog.end() ? nullptr : find_selected_version(versions->second, selection);
}

// With no version chosen, the newest installed one is used; the result points into the map passed
// in and is null when nothing fits.
const ModPackage *find_selected_version(const std::map<std::string, ModPackage> &versions,
                                        const ModSelection &selection)
{
    // A chosen version that is not installed gives null instead of falling back to another one, so
    // the selection stays unresolved rather than silently changing version.
    if (!selection.version.empty()) {
        const auto named = versions.find(selection.version);
        return named == versions.end() ? nullptr : &named->second;
    }
    const ModPackage *kept = nullptr;
    // The map is ordered by text, where "1.10.0" comes before "1.9.0", so its last entry need not
    // be the newest and each version is compared as a semantic version. On a tie the earlier entry
    // is kept.
    for (const auto &[version, package] : versions)
        if (!kept || compare_semver(version, kept->version) > 0)
            kept = &package;
    return kept;
}

// Legacy means exactly one feature, and that one flagged. set_enabled and set_option take only
// such packages, while the per-feature setters refuse legacy features.
bool package_is_legacy(const ModPackage &package)
{
    return package.features.size() == 1 && package.features.front().legacy;
}

bool feature_on(const ModFeature &feature, const ModSelection &selection)
{
    if (feature.legacy)
        return selection.enabled;
    const auto entry = selection.features.find(feature.id);
    // An entry can exist just because an option was set, so its presence says nothing about on or
    // off. Only enabled_set marks a real choice; without it the manifest default decides.
    if (entry != selection.features.end() && entry->second.enabled_set)
        return entry->second.enabled;
    return feature.default_enabled;
}

bool feature_on(const ModPackage &package, const ModSelection &selection, const std::string &feature)
{
    const ModFeature *found = find_feature(package, feature);
    // An unknown feature id counts as off.
    return found && feature_on(*found, selection);
}

// Null covers three cases: unknown feature, legacy feature, and no stored entry. Legacy values are
// read from the selection directly.
const ModFeatureSelection *find_feature_selection(const ModPackage &package, const ModSelection &selection,
                                                  const std::string &feature)
{
    const ModFeature *found = find_feature(package, feature);
    if (!found || found->legacy)
        return nullptr;
    const auto entry = selection.features.find(feature);
    return entry == selection.features.end() ? nullptr : &entry->second;
}

// Looks for a stored value first, then the declared default, then gives an empty string. A stored
// value is returned as it is, without testing it against the option's declaration.
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option)
{
    const ModFeature *found = find_feature(package, feature);
    // Legacy options are stored at the top of the selection, where set_option writes them; other
    // features keep theirs in their own entry.
    if (found && found->legacy) {
        const auto value = selection.values.find(option);
        if (value != selection.values.end())
            return value->second;
    } else if (const ModFeatureSelection *chosen = find_feature_selection(package, selection, feature)) {
        const auto value = chosen->values.find(option);
        if (value != chosen->values.end())
            return value->second;
    }
    const ModOption *declared = find_option(package, feature, option);
    return declared ? declared->default_value : std::string();
}

// Every condition must match as exact text, so "1" does not equal "01". An empty list matches.
bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                      const ModConditions &conditions)
{
    for (const auto &[option, value] : conditions)
        if (effective_option_value(package, selection, feature, option) != value)
            return false;
    return true;
}

namespace {

std::string option_label(const ModPackage &package, const std::string &feature, const std::string &option)
{
    const ModOption *found = find_option(package, feature, option);
    return found ? found->label : option;
}

} // namespace

bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint,
                          const std::function<std::string(const std::string &)> &value_of, std::string *error)
{
    // This function evaluates ordering only; any other kind fails without a message, and
    // runtime_constraint_satisfied sends it elsewhere.
    if (constraint.kind != ModConstraintKind::ordered_integer)
        return false;
    const bool rising = constraint.direction == ModOrderDirection::nondecreasing;
    // Comparing neighbours is enough because the order is transitive, and a list of fewer than two
    // options holds. For a nondecreasing list, 2, 5, 5 passes, while 2, 5, 4 fails at the last
    // pair and names those two options.
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string &previous = constraint.options[i - 1], &next = constraint.options[i];
        int64_t a = 0, b = 0;
        if (!parse_canonical_int64(value_of(previous), a) || !parse_canonical_int64(value_of(next), b)) {
            if (error)
                *error = "constraint references a non-integer value";
            return false;
        }
        // Equal neighbours are accepted in both directions.
        if (rising ? a <= b : a >= b)
            continue;
        if (error)
            *error = option_label(package, constraint.feature, previous) +
                     (rising ? " must be less than or equal to " : " must be greater than or equal to ") +
                     option_label(package, constraint.feature, next);
        return false;
    }
    return true;
}

// Answers for the selection it is given, so passing a working copy yields the value as it would be
// once the change is stored.
std::string prospective_option_value(const ModPackage &package, const ModSelection &selection,
                                     const std::string &feature, const std::string &option)
{
    return effective_option_value(package, selection, feature, option);
}

namespace {

// Callers may pass null when they need only the verdict, as the cascade does.
void set_message(std::string *message, std::string text)
{
    if (message)
        *message = std::move(text);
}

bool required_feature_satisfied(const ModPackage &package, const ModSelection &selection,
                                const ModConstraint &constraint, std::string *message)
{
    const ModFeature *required = find_feature(package, constraint.requires_feature);
    // The message uses the manifest's name when there is one, else the id, so it stays readable
    // even when the required feature does not exist.
    const std::string name = required && !required->name.empty() ? required->name : constraint.requires_feature;
    if (!required || !feature_on(*required, selection)) {
        set_message(message, "requires " + name + " to be enabled");
        return false;
    }
    // Without a requires_option, the feature being on is enough. Otherwise its value, stored or
    // default, must equal requires_value as text.
    if (constraint.requires_option.empty() ||
        prospective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
            constraint.requires_value)
        return true;
    const ModOption *option = find_option(package, constraint.requires_feature, constraint.requires_option);
    const std::string label = option && !option->label.empty() ? option->label : constraint.requires_option;
    // For a feature "Wide view" with an option "Aspect" this reads "requires Wide view Aspect =
    // 16:9".
    set_message(message, "requires " + name + " " + label + " = " + constraint.requires_value);
    return false;
}

ModFeatureSelection &feature_entry(ModSelection &selection, const std::string &feature)
{
    // Creates the entry when it is missing. A new entry without enabled_set still follows the
    // manifest default.
    return selection.features[feature];
}

void choose(ModSelection &selection, const std::string &feature, bool on)
{
    ModFeatureSelection &entry = feature_entry(selection, feature);
    entry.enabled = on;
    // Marks the state as chosen, so a later change of the manifest default no longer affects it.
    entry.enabled_set = true;
}

} // namespace

bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *message)
{
    const ModFeature *owner = find_feature(package, constraint.feature);
    // A constraint binds only while its owning feature is on. Switching the owner off therefore
    // always satisfies it, which is what the cascade relies on.
    if (!owner || !feature_on(*owner, selection))
        return true;
    switch (constraint.kind) {
    case ModConstraintKind::ordered_integer:
        return constraint_satisfied(
            package, constraint,
            [&](const std::string &option) {
                return prospective_option_value(package, selection, constraint.feature, option);
            },
            message);
    case ModConstraintKind::requires_feature:
        return required_feature_satisfied(package, selection, constraint, message);
    }
    // Reached only for a kind the switch does not list; it fails, so an unhandled constraint
    // cannot pass unnoticed.
    set_message(message, "unsupported constraint kind");
    return false;
}

// Stops at the first failing constraint in manifest order. Both outputs are optional and are
// written only on failure.
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string *failing_feature, std::string *message)
{
    for (const ModConstraint &constraint : package.constraints) {
        std::string reason;
        if (runtime_constraint_satisfied(package, selection, constraint, &reason))
            continue;
        if (failing_feature)
            *failing_feature = constraint.feature;
        set_message(message, reason);
        return false;
    }
    return true;
}

// Turns on everything the feature requires, directly or through other features, but not the
// feature itself, which the caller sets. A failure can leave some requirements already applied, so
// the selection passed in should be a disposable copy.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature,
                                std::set<std::string> &in_progress, std::string *error)
{
    // The set holds the features on the current recursion path. If A requires B and B requires A,
    // the second visit to A finds it there and returns true, which ends the cycle.
    if (!in_progress.insert(feature).second)
        return true;
    for (const ModConstraint &constraint : package.constraints) {
        if (constraint.kind != ModConstraintKind::requires_feature || constraint.feature != feature)
            continue;
        const ModFeature *required = find_feature(package, constraint.requires_feature);
        // A required feature must exist and not be legacy, since choose writes a per-feature entry
        // that feature_on ignores for legacy features.
        bool ok = required && !required->legacy;
        if (ok) {
            choose(selection, constraint.requires_feature, true);
            // Replaces the player's own value for that option. When two requirements demand
            // different values, the later one stands, and the setter's final constraint test then
            // refuses the change.
            if (!constraint.requires_option.empty())
                feature_entry(selection, constraint.requires_feature).values[constraint.requires_option] =
                    constraint.requires_value;
            ok = apply_feature_requirements(package, selection, constraint.requires_feature, in_progress, error);
        } else {
            set_message(error, feature + ": has an invalid feature requirement");
        }
        if (!ok) {
            in_progress.erase(feature);
            return false;
        }
    }
    // Removed on the way out, so the set describes the path rather than all visited features, and
    // a feature required from two sides is processed for each.
    in_progress.erase(feature);
    return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection)
{
    // Repeats until a pass changes nothing, because switching one feature off can break a
    // constraint already tested. Say C requires B, B requires A, C's constraint is listed first,
    // and A goes off: pass one drops B, pass two drops C, pass three finds nothing. It ends
    // because features are only ever switched off here.
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint &constraint : package.constraints) {
            if (constraint.kind != ModConstraintKind::requires_feature)
                continue;
            const ModFeature *owner = find_feature(package, constraint.feature);
            // Ordering constraints never reach this test, so a broken order is left for the setter
            // to refuse.
            if (!owner || owner->legacy || !feature_on(*owner, selection) ||
                runtime_constraint_satisfied(package, selection, constraint))
                continue;
            choose(selection, constraint.feature, false);
            changed = true;
        }
    }
}

// Takes a single comparator with one version, or a bare version.
bool version_satisfies(const std::string &version, const std::string &range)
{
    if (range.empty() || range == "*")
        return true;
    const auto after = [&](size_t n) { return range.substr(n); };
    // The two-character operators are tested before the one-character ones; otherwise ">=1.2.0"
    // would match ">" and leave "=1.2.0" to be compared.
    if (range.rfind(">=", 0) == 0)
        return compare_semver(version, after(2)) >= 0;
    if (range.rfind("<=", 0) == 0)
        return compare_semver(version, after(2)) <= 0;
    // Indexing the first character is valid because an empty range has already returned.
    if (range[0] == '>')
        return compare_semver(version, after(1)) > 0;
    if (range[0] == '<')
        return compare_semver(version, after(1)) < 0;
    if (range[0] == '^') {
        const SemanticVersion have = parse_semver(version), base = parse_semver(after(1));
        // "^1.2.0" accepts 1.2.0 and 1.9.3 but not 1.1.0 or 2.0.0. Major version zero gets no
        // special treatment: "^0.2.0" accepts 0.9.0.
        return have.valid && base.valid && have.major == base.major && compare_semver(version, after(1)) >= 0;
    }
    // Without an operator the texts must be identical; no semantic comparison takes place.
    return version == range;
}

// ---- The manager's queries and setters over its stored selections ----

const ModSelection &stored_or_default(const std::map<std::string, ModSelection> &selections,
                                      const std::string &package_id)
{
    // One shared empty selection lets the function return a reference for an unknown package
    // without inserting an entry, so merely asking about a package never adds it to the stored
    // selections.
    static const ModSelection none;
    const auto found = selections.find(package_id);
    return found == selections.end() ? none : found->second;
}

namespace {

// Its constant false lets a setter report and leave in one statement.
bool fail(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

// A package with no stored selection resolves to its newest installed version, so the queries also
// work for packages the player never touched.
const ModPackage *ModPackageManager::selected_package(const std::string &package_id) const
{
    return find_selected(catalog, package_id, stored_or_default(selections, package_id));
}

const ModFeature *ModPackageManager::selected_feature(const std::string &package_id,
                                                      const std::string &feature_id) const
{
    const ModPackage *package = selected_package(package_id);
    return package ? find_feature(*package, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string &package_id, const std::string &feature_id) const
{
    const ModFeature *feature = selected_feature(package_id, feature_id);
    return feature && feature_on(*feature, stored_or_default(selections, package_id));
}

std::string ModPackageManager::feature_option_value(const std::string &package_id, const std::string &feature_id,
                                                    const std::string &option_id) const
{
    const ModPackage *package = selected_package(package_id);
    return package ? effective_option_value(*package, stored_or_default(selections, package_id), feature_id, option_id)
                   : std::string();
}

std::string ModPackageManager::feature_option_value(const ModResolution &resolution, const std::string &package_id,
                                                    const std::string &feature_id, const std::string &option_id) const
{
    const ModPackage *package = selected_package(package_id);
    return package ? effective_option_value(*package, stored_or_default(resolution.selections, package_id), feature_id,
                                            option_id)
                   : std::string();
}

bool ModPackageManager::quick_visible(const std::string &package_id, const std::string &feature_id) const
{
    // The stored choice is looked up before the manifest, under a key such as "pack/feature", so a
    // player can hide a feature the manifest marks as quick.
    const auto stored = quick_mods.find(package_id + "/" + feature_id);
    if (stored != quick_mods.end())
        return stored->second;
    const ModFeature *feature = selected_feature(package_id, feature_id);
    return feature && feature->quick;
}

bool ModPackageManager::set_quick_visible(const std::string &package_id, const std::string &feature_id,
                                          bool visible, std::string *error)
{
    if (!selected_feature(package_id, feature_id))
        return fail(error, "unknown feature: " + package_id + "/" + feature_id);
    // This setter saves at once. The copy restores the map when saving fails, so that memory does
    // not show a change the caller was told had failed.
    std::map<std::string, bool> before = quick_mods;
    quick_mods[package_id + "/" + feature_id] = visible;
    if (save_state(error))
        return true;
    quick_mods = std::move(before);
    return false;
}

// Lists selections whose package is absent from the catalog or has no versions left. They are only
// reported, not removed, so the choices apply again once the package is back. An installed package
// whose chosen version is missing is not listed.
std::vector<std::string> ModPackageManager::dormant_selections() const
{
    std::vector<std::string> ids;
    for (const auto &[id, selection] : selections) {
        const auto package = catalog.find(id);
        if (package == catalog.end() || package->second.empty())
            ids.push_back(id);
    }
    return ids;
}

bool ModPackageManager::set_enabled(const std::string &package_id, bool enabled, std::string *error)
{
    if (!catalog.count(package_id))
        return fail(error, "package is not installed");
    const ModPackage *package = selected_package(package_id);
    // The package is installed at this point, so null means that the version named by the
    // selection is not.
    if (!package)
        return fail(error, "package/version is not installed");
    if (!package_is_legacy(*package))
        return fail(error, "feature-style packages must be enabled per feature");
    selections[package_id].enabled = enabled;
    return true;
}

// The version must match an installed one as exact text. Feature states and option values stay
// stored and are read against the newly chosen version from then on.
bool ModPackageManager::select_version(const std::string &package_id, const std::string &version,
                                       std::string *error)
{
    const auto package = catalog.find(package_id);
    if (package == catalog.end() || !package->second.count(version))
        return fail(error, "package version is not installed");
    selections[package_id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string &package_id, const std::string &option_id,
                                   const std::string &value, std::string *error)
{
    const ModPackage *package = selected_package(package_id);
    if (!package)
        return fail(error, "package/version is not installed");
    if (!package_is_legacy(*package))
        return fail(error, "feature-style package options must name a feature");
    // The options of a legacy package are declared under the feature id "legacy", so that fixed id
    // is used for the lookup.
    const ModOption *option = find_option(*package, "legacy", option_id);
    if (!option)
        return fail(error, "unknown package option");
    if (!valid_option_value(*option, value))
        return fail(error, "invalid option value");
    selections[package_id].values[option_id] = value;
    return true;
}

namespace {

// Stores the working copy when every constraint of the package holds.
bool accept_if_constraints_hold(std::map<std::string, ModSelection> &selections, const ModPackage &package,
                                const std::string &package_id, ModSelection &working, std::string *error)
{
    std::string feature, message;
    // Tests all constraints of the package, not only those of the changed feature, and the message
    // names the feature that failed, which may be a different one.
    if (!package_constraints_satisfied(package, working, &feature, &message))
        return fail(error, package_id + "/" + feature + ": " + message);
    // Reached only when the change is accepted; a refusal leaves the stored selection as it was.
    // The working copy is moved from and must not be used afterwards.
    selections[package_id] = std::move(working);
    return true;
}

} // namespace

bool ModPackageManager::set_feature_enabled(const std::string &package_id, const std::string &feature_id, bool on,
                                            std::string *error)
{
    const ModPackage *package = selected_package(package_id);
    const ModFeature *feature = package ? find_feature(*package, feature_id) : nullptr;
    if (!feature || feature->legacy)
        return fail(error, "unknown package feature");
    // Requirements and cascades edit this copy, so an early return discards everything they did.
    ModSelection working = stored_or_default(selections, package_id);
    std::set<std::string> in_progress;
    // Turning a feature on pulls in its requirements first, because the final test would refuse it
    // while any of them was off or had another value.
    if (on && !apply_feature_requirements(*package, working, feature_id, in_progress, error))
        return false;
    ModFeatureSelection &entry = working.features[feature_id];
    entry.enabled = on;
    entry.enabled_set = true;
    // Only turning off cascades. If turning a feature on forces a value that breaks another active
    // feature, the change is refused instead of that feature being switched off.
    if (!on)
        cascade_unsatisfied_feature_requirements(*package, working);
    return accept_if_constraints_hold(selections, *package, package_id, working, error);
}

bool ModPackageManager::set_feature_option(const std::string &package_id, const std::string &feature_id,
                                           const std::string &option_id, const std::string &value,
                                           std::string *error)
{
    const ModPackage *package = selected_package(package_id);
    const ModFeature *feature = package ? find_feature(*package, feature_id) : nullptr;
    // A null option stands for a missing package, feature or option alike, so the test below may
    // read feature once the option is known to exist.
    const ModOption *option = feature ? find_option(*package, feature_id, option_id) : nullptr;
    if (!option || feature->legacy)
        return fail(error, "unknown feature option");
    if (!valid_option_value(*option, value))
        return fail(error, "invalid feature option value");
    ModSelection working = stored_or_default(selections, package_id);
    // Stores the value without marking the feature as chosen, so setting an option does not switch
    // its feature on or off.
    working.features[feature_id].values[option_id] = value;
    // A new value can break a requirement: if B needs A's quality to be "high", setting it to
    // "low" turns B off. Setting "high" again does not bring B back, as the cascade left it
    // explicitly off.
    cascade_unsatisfied_feature_requirements(*package, working);
    return accept_if_constraints_hold(selections, *package, package_id, working, error);
}

} // namespace VelmorantV4
