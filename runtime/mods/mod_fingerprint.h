// Plan fingerprints: the committed plan's, this machine's portable one, the
// check of the session's plan fingerprint, and the verification of a plan's
// resources that a portable plan needs.
#pragma once

#include "mod_resolver.h"

#include <string>
#include <vector>

namespace VelmorantV4 {

// True when every resource carries its verified bytes and a 64-character
// SHA-256; else false with "<package>/<feature>: netplay requires a verified
// size and SHA-256 for resource <id>" for the first that does not.
bool netplay_resources_verified(const std::vector<ModResolution::Resource> &resources, std::string *error);

} // namespace VelmorantV4
