// The steps of ModPackageManager::resolve after activation, validation and
// ordering: each active package's contribution to the plan, then the
// checks of the contributions against each other and the fingerprint.
#pragma once

#include "mod_catalog.h"

#include <map>
#include <string>

namespace VelmorantV4::mod_resolve {

// A resolver text of this prefix names a built-in resolver by the rest.
constexpr char kBuiltinResolverPrefix[] = "builtin:";

using ActiveMap = std::map<std::string, const ModPackage *>;

// One running call of resolve: what it reads and what it builds.
struct Run {
    const ModPackageManager &manager;
    bool skip_prepared_media = false;
    std::map<std::string, ModSelection> selections; // the effective selections
    ActiveMap active;
    ModResolution &result;
};

// Every package of result.packages, in order, adds its derived disc,
// writes, overlays, plugins and resources; errors do not stop the others.
void assemble(Run &run);
// Drops the contributions that collide with earlier ones, then either
// empties the plan (any error) or fingerprints it and sets ok.
void check_and_finish(Run &run, const std::string &disc_sha256);

} // namespace VelmorantV4::mod_resolve
