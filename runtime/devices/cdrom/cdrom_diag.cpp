// CD-ROM diagnostics: the register trace and the command history. Their
// rings are not kept yet; the drive reports to these entry points so that
// they can be filled without touching the controller.
#include "cdrom_internal.h"

void cdrom_trace(uint8_t, uint32_t, uint32_t) {}

void cdrom_command_history(uint8_t, uint8_t, const uint8_t *, int) {}

void cdrom_diag_reset(void) {}
