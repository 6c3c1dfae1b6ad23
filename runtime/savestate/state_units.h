// The units whose state the save states hold, with the operations every
// user of that state goes through: power-on reset, the section's size,
// writer, check and reader, and the unit's digest (CRC-32 of its section).
// The check decodes a whole section as the reader would, without assigning
// anything: a section it passes is one the reader takes. Save states,
// rewind, the device digests and the debug server's device commands iterate
// this one table instead of naming units one by one.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct PsxStateUnit {
    const char *name;    // as the debug server and diagnostics name it
    uint32_t section_id; // in the save-state container
    void (*reset)(void); // the unit's power-on state
    uint32_t (*bytes)(void);
    void (*write)(uint8_t *buffer);
    int (*validate)(const uint8_t *buffer, uint32_t length);
    int (*read)(const uint8_t *buffer, uint32_t length);
    uint32_t (*digest)(void);
} PsxStateUnit;

// The units in section order; *count receives their number.
const PsxStateUnit *psx_state_units(uint32_t *count);
// The unit of that name, or null.
const PsxStateUnit *psx_state_unit_find(const char *name);
// The unit whose section has that id, or null.
const PsxStateUnit *psx_state_unit_by_section(uint32_t section_id);
// The unit's section, written now into a buffer of the unit's own that is
// valid until its next call; *size receives the length. Null (size 0) for
// a unit not in the table, an empty section or a buffer that cannot grow.
const uint8_t *psx_state_unit_section(const PsxStateUnit *unit, uint32_t *size);
}
