// What the player chose for one package: the version in use, the legacy
// package's on/off state and values, and per feature its on/off state,
// option values and resource paths. Querying a package without a stored
// selection behaves as querying with a default one.
#pragma once

#include "mod_package.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace VelmorantV4 {

struct ModFeatureSelection {
    bool enabled = false;
    bool enabled_set = false; // false: the manifest's default_enabled applies
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

struct ModSelection {
    bool enabled = false; // a legacy package's state
    std::string version;  // empty: the highest installed version
    std::map<std::string, std::string> values; // a legacy package's option values
    std::map<std::string, ModFeatureSelection> features;
};

using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>; // id -> version -> package

// The version of the package the selection uses: the named version, or the
// highest installed one by semantic order when none is named (equal ones:
// the first by text). Null when the id or the named version is not installed.
const ModPackage *find_selected(const ModCatalog &catalog, const std::string &package_id,
                                const ModSelection &selection);
// The same over the installed versions of one package.
const ModPackage *find_selected_version(const std::map<std::string, ModPackage> &versions,
                                        const ModSelection &selection);

// The package's entry of the map, or an empty selection (not enabled, no
// version, no values, no feature selections) that outlives the call.
const ModSelection &stored_or_default(const std::map<std::string, ModSelection> &selections,
                                      const std::string &package_id);

// A package whose only feature is the implicit "legacy" one keeps its
// on/off state and values in the selection itself.
bool package_is_legacy(const ModPackage &package);

// The feature's on/off state under the selection: the selection's enabled
// for the legacy feature, else an explicit choice, else default_enabled.
bool feature_on(const ModFeature &feature, const ModSelection &selection);
// The same by id; false for a feature the package has not got.
bool feature_on(const ModPackage &package, const ModSelection &selection, const std::string &feature);

// The selection's entry of a feature-style feature of the package, or null
// (also for the legacy feature and a feature the package has not got).
const ModFeatureSelection *find_feature_selection(const ModPackage &package, const ModSelection &selection,
                                                  const std::string &feature);

// The option's value under the selection: the stored text when there is
// one (the package's values for the legacy feature, the feature's values
// otherwise), else the manifest's default, else empty.
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option);

// The path in effect for a resource under the selection: a non-empty
// per-feature binding as stored; else the package's default_path when it
// names an existing entry of the resource's kind inside the package folder
// (links followed; a refused default gives the empty path, never the
// generated one); else, for a resource without default_path, generated.
// Empty for a feature the package has not got and for the legacy feature.
std::filesystem::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                              const std::string &feature, const std::string &resource,
                                              const std::filesystem::path &generated);

// Whether every condition's option has its value under the selection
// (byte for byte, in ascending option order); true for no conditions.
bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                      const ModConditions &conditions);

// The test of an ordered_integer constraint over the values value_of
// gives (option id -> value text). Any other kind gives false. A violated
// pair names both options' labels in *error when given.
bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint,
                          const std::function<std::string(const std::string &)> &value_of,
                          std::string *error = nullptr);

// The option lookup of the constraint tests: effective_option_value.
std::string prospective_option_value(const ModPackage &package, const ModSelection &selection,
                                     const std::string &feature, const std::string &option);

// Whether one constraint holds under the selection; a constraint binds only
// while its own feature is on. The reason goes to *message when given.
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *message = nullptr);
// Whether every constraint of the package holds; the first failing one's
// feature and reason go to the out-parameters.
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string *failing_feature, std::string *message);

// Turns on, with their required option values, the features the feature
// requires, and what those require in turn. in_progress holds the chain
// being followed, which ends a cycle. Fails on a requirement naming a
// feature that does not exist or the legacy feature.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature,
                                std::set<std::string> &in_progress, std::string *error = nullptr);
// Turns off, as explicit choices, the features whose required features
// are no longer on with their required values, until nothing changes.
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection);

// Whether the version lies in a requirement's range: "" and "*" take any,
// ">=", "<=", ">", "<" compare, "^" keeps the major number; any other text
// must equal the version.
bool version_satisfies(const std::string &version, const std::string &range);

} // namespace VelmorantV4
