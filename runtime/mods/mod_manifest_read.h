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

// The entries of an array of tables under key; null when absent.
const toml::array *entries(const toml::value &table, const char *key);

// when_option/when_value and the `when` table of an entry of feature into
// conditions, each checked against the feature's options; kind ("resource",
// "requirement", ...) begins every message.
void read_conditions(const toml::value &table, const std::vector<ModOption> &options, const std::string &feature,
                     ModConditions &conditions, const char *kind);

} // namespace VelmorantV4::mod_manifest
