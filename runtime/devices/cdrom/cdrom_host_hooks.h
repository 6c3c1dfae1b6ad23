// What the CD-ROM drive asks of the subsystems above it: the save-state
// subsystem's disc token (save-slot names of a multi-disc game name the
// disc) and the netplay session's CD bisect log. Start-up fills the table;
// until then no disc token is kept and no session exists.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct CdromHostHooks {
    // Save-slot names gain "_disc<n>" for n > 0; 0 clears the token.
    void (*set_disc_scope)(int disc);
    // The session logs every CD-ROM command.
    int (*cd_bisect_active)(void);
    uint32_t (*sim_tick)(void);
    int (*resimulating)(void);
} CdromHostHooks;

extern CdromHostHooks g_cdrom_host;

// Puts every non-null entry of hooks into the table; null restores the
// answers of absent subsystems.
void cdrom_host_hooks_install(const CdromHostHooks *hooks);
}
