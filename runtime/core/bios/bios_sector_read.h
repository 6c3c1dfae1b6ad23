/*
 * The built-in BIOS's CD-ROM sector read (ROM 0x1FC03A78) done natively,
 * with its event polling turned into idle waits that charge guest time up
 * to the next observable event in one step.
 *
 * The replacement follows the continuation-passing contract of translated
 * code: its state lives in guest registers and the guest stack, every BIOS
 * call leaves through the A0/B0 vectors with ra set to one of the routine's
 * own resume addresses, and the resume stubs re-enter it with cpu->pc set to
 * that address. Anything it does not handle runs the translated body.
 *
 * With VELMORANT_BIOS_SECTOR_READ_OVERRIDE defined, the replacement takes
 * the translated routine's own name, OpenBIOS_func_1FC03A78; the generator
 * then keeps its translation as psx_lle_OpenBIOS_func_1FC03A78. Define it
 * only for programs that link that BIOS unit: the addresses below belong to
 * its image.
 */
#ifndef PSX_BIOS_SECTOR_READ_H
#define PSX_BIOS_SECTOR_READ_H

#include "psx_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of the routine: from its start (pc 0 or its own address; a0
 * sectors, a1 first sector, a2 destination) or at a resume address. Returns
 * to the dispatcher with cpu->pc set; translated_body runs whatever the
 * replacement does not handle. */
void psx_bios_sector_read(CPUState *cpu, PsxTranslatedFn translated_body);

/* The build's idle-wait family: none (-1). */
int psx_build_idle_wait_configure(void);

#ifdef VELMORANT_BIOS_SECTOR_READ_OVERRIDE
void OpenBIOS_func_1FC03A78(CPUState *cpu);
void psx_lle_OpenBIOS_func_1FC03A78(CPUState *cpu);
#endif

#ifdef __cplusplus
}
#endif

#endif /* PSX_BIOS_SECTOR_READ_H */
