// What the player chose for one package: the version in use, the legacy
// package's on/off state and values, and per feature its on/off state,
// option values and resource paths. Querying a package without a stored
// selection behaves as querying with a default one.
#pragma once

#include "mod_package.h"

#include <map>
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

// The selection's entry of a feature-style feature of the package, or null
// (also for the legacy feature and a feature the package has not got).
const ModFeatureSelection *find_feature_selection(const ModPackage &package, const ModSelection &selection,
                                                  const std::string &feature);

// The option's value under the selection: the stored text when there is
// one (the package's values for the legacy feature, the feature's values
// otherwise), else the manifest's default, else empty.
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option);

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

} // namespace VelmorantV4
