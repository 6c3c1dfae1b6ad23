// Handler escapes. No handler runs nested yet (delivery is not in place), so
// there is never anything to escape from.
#include "core/handler_escape.h"

extern "C" {
void psx_rfe_mark_escape(void) {}
void psx_restore_state_escape(void) {}
void psx_rfe_escape_check(CPUState *) {}
void psx_snapshot_host_call_reset(void) {}
}
