// What the manifest reader's sections share: the three ways of reading a
// key, and the reading of an entry's activation conditions. Every refusal
// throws std::runtime_error with its one message (the TOML library throws
// its own for a missing key or another type); read_manifest puts the path
// in front.
#pragma once

#include "mod_package.h"

#include <toml.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace VelmorantV4::mod_manifest {

[[noreturn]] inline void refuse(const std::string &message)
{
    throw std::runtime_error(message);
}

// Present with its type, or the library throws.
template <class T> T required(const toml::value &table, const char *key)
{
    return toml::find<T>(table, key);
}

// When present it must have the type; absent gives the fallback.
template <class T> T optional(const toml::value &table, const char *key, const T &fallback)
{
    return table.contains(key) ? toml::find<T>(table, key) : fallback;
}

// Absent or of another type gives the fallback, silently.
template <class T> T lenient(const toml::value &table, const char *key, const T &fallback)
{
    return toml::find_or<T>(table, key, fallback);
}

inline bool one_of(const std::string &text, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (text == name)
            return true;
    return false;
}

// The entries of an array of tables under key; null when absent.
const toml::array *entries(const toml::value &table, const char *key);

// One manifest's read: the document, the package being filled and the
// format version that gates newer keys.
struct ManifestReader {
    const toml::value &root;
    ModPackage &package;
    int64_t format = 0;

    // A top-level `feature` key: the manifest declares its features.
    bool explicit_features() const { return root.contains("feature"); }
    void gate(int64_t version, const char *message) const
    {
        if (format < version)
            refuse(message);
    }
    // The owning feature of an entry: read when the manifest declares
    // features, else the implicit one.
    std::string owner(const toml::value &entry) const
    {
        return explicit_features() ? required<std::string>(entry, "feature") : std::string("legacy");
    }
};

// Refuses the first key of table that is not one of allowed, with prefix
// and the key.
void refuse_unknown_keys(const toml::value &table, std::initializer_list<const char *> allowed,
                         const std::string &prefix);

// The sections after the requirements, in the order they are read.
void read_patches(ManifestReader &r);
void read_overlays(ManifestReader &r);
void read_plugins(ManifestReader &r);
void read_derived_discs(ManifestReader &r);
void check_host_only_features(ManifestReader &r);

// when_option/when_value and the `when` table of an entry of feature into
// conditions, each checked against the feature's options; kind ("resource",
// "requirement", ...) begins every message.
void read_conditions(const toml::value &table, const std::vector<ModOption> &options, const std::string &feature,
                     ModConditions &conditions, const char *kind);

} // namespace VelmorantV4::mod_manifest
