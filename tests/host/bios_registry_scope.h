// The BIOS registry as seeded at start-up for the length of a scope:
// backends registered before or during it are dropped, so that every test
// sees only the built-in ones.
#pragma once

#include "psx_bios.h"

#include <cstdint>

class BiosRegistryScope {
public:
    BiosRegistryScope() : seeded_((psx_bios_registry_reset(), psx_bios_registry_seeded_count())) {}
    ~BiosRegistryScope() { psx_bios_registry_reset(); }
    BiosRegistryScope(const BiosRegistryScope &) = delete;
    BiosRegistryScope &operator=(const BiosRegistryScope &) = delete;
    uint32_t seeded() const { return seeded_; }

private:
    uint32_t seeded_;
};
