// A save-state section fed to its unit as a load feeds it: the unit's check
// and its reader must agree (a section the check passes is one the reader
// takes, so the container can check every section before it applies the
// first), a refused section leaves the unit as it was, and a taken one
// writes back a section the check passes again. The unit then runs a while
// from the state it took. The console is powered on once; each input
// starts from the unit's power-on section.
#pragma once
#include "fuzz_support.h"

#include "savestate/state_units.h"

#include <climits>
#include <cstring>

namespace fuzz {

inline Bytes section_of(const PsxStateUnit &unit)
{
    Bytes b(unit.bytes());
    unit.write(b.data());
    return b;
}

inline int section_input(const char *unit_name, const uint8_t *data, size_t size, void (*run)())
{
    if (size > INT_MAX)
        return 0;
    static const PsxStateUnit *unit = [&] {
        console_power_on();
        return psx_state_unit_find(unit_name);
    }();
    FUZZ_CHECK(unit != nullptr);
    // The unit's power-on state, put back from its own section (a reset may
    // run self-checks far longer than a run of the harness).
    static const Bytes power_on = section_of(*unit);
    {
        Quiet quiet;
        FUZZ_CHECK(unit->read(power_on.data(), static_cast<uint32_t>(power_on.size())) == 1);
    }
    const uint32_t length = static_cast<uint32_t>(size);
    // A copy: the section never lies at the start of a buffer of its own.
    const Bytes section(data, data + size);
    const uint8_t *at = section.empty() ? nullptr : section.data();
    const Bytes before = section_of(*unit);
    const int valid = unit->validate(at, length);
    int taken = 0;
    {
        Quiet quiet;
        taken = unit->read(at, length);
    }
    FUZZ_CHECK(valid == taken);
    if (!taken) {
        FUZZ_CHECK(section_of(*unit) == before);
        return 0;
    }
    const Bytes written = section_of(*unit);
    FUZZ_CHECK(unit->validate(written.data(), static_cast<uint32_t>(written.size())) == 1);
    Quiet quiet;
    run();
    return 0;
}

} // namespace fuzz
