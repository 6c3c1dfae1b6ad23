// The committed plan's writes into the main executable in guest RAM, at the
// game's entry and after save-state loads, and the save-state content scope.
#pragma once

#include "mod_resolver.h"

namespace VelmorantV4 {

// The text that opens the hashed scope while immediate selectors are live:
// fixed for good, since save-slot names are made from it.
inline constexpr char kImmediateScopeTag[] = "velmorant immediate scope v01\n";
static_assert(sizeof kImmediateScopeTag - 1 == 30, "the scope tag is 30 bytes");

// Stores one write's bytes (or its fields) into guest RAM and marks them as
// changed code.
void apply_main_write(const ModResolution::Write &write);

} // namespace VelmorantV4
