// The BIOS registry as seeded at start-up, put back when the scope ends:
// backends a test registers are dropped again, so that every test sees
// only the built-in ones.
#pragma once

#include "psx_bios.h"

#include <cstdint>

class BiosRegistryScope {
public:
    BiosRegistryScope() : seeded_(psx_bios_registry_seeded_count()) {}
    ~BiosRegistryScope()
    {
        for (uint32_t i = seeded_; i < psx_bios_registry_count; ++i)
            psx_bios_registry[i] = nullptr;
        psx_bios_registry_count = seeded_;
    }
    BiosRegistryScope(const BiosRegistryScope &) = delete;
    BiosRegistryScope &operator=(const BiosRegistryScope &) = delete;
    uint32_t seeded() const { return seeded_; }

private:
    uint32_t seeded_;
};
