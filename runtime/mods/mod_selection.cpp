#include "mod_selection.h"

namespace VelmorantV4 {

const ModFeatureSelection *find_feature_selection(const ModPackage &package, const ModSelection &selection,
                                                  const std::string &feature)
{
    const ModFeature *found = find_feature(package, feature);
    if (!found || found->legacy)
        return nullptr;
    const auto entry = selection.features.find(feature);
    return entry == selection.features.end() ? nullptr : &entry->second;
}

std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option)
{
    const ModFeature *found = find_feature(package, feature);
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
    if (constraint.kind != ModConstraintKind::ordered_integer)
        return false;
    const bool rising = constraint.direction == ModOrderDirection::nondecreasing;
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string &previous = constraint.options[i - 1], &next = constraint.options[i];
        int64_t a = 0, b = 0;
        if (!parse_canonical_int64(value_of(previous), a) || !parse_canonical_int64(value_of(next), b)) {
            if (error)
                *error = "constraint references a non-integer value";
            return false;
        }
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

} // namespace VelmorantV4
