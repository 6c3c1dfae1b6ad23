// BIOS backends: registry, activation and the active-BIOS globals. Only the
// active descriptor exists so far; no backend is activated yet.
#include "psx_bios.h"

extern "C" {
PsxBiosImage psx_bios_image = {};
}
