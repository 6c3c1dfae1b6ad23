/*
 * Interrupt lines of the console's interrupt controller: every device raises
 * its line here, and start-up registers the CAUSE word whose IP2 bit follows
 * the pending-and-enabled state.
 */
#ifndef PSX_IRQ_H
#define PSX_IRQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bit numbers of I_STAT and I_MASK. */
#define PSX_IRQ_VBLANK 0
#define PSX_IRQ_GPU 1
#define PSX_IRQ_CDROM 2
#define PSX_IRQ_DMA 3
#define PSX_IRQ_TMR0 4
#define PSX_IRQ_TMR1 5
#define PSX_IRQ_TMR2 6
#define PSX_IRQ_SIO0 7 /* controller and memory-card port */
#define PSX_IRQ_SIO1 8
#define PSX_IRQ_SPU 9
#define PSX_IRQ_LIGHTPEN 10
#define PSX_IRQ_LINE_COUNT 11
#define PSX_IRQ_LINE_MASK 0x7FFu

/* Sets I_STAT bit `line` (0..31), refreshes CAUSE.IP2 and notes the raise
 * in the device trace. Root counters pass their index as source, other
 * devices their own codes. */
void psx_irq_raise(int line, int source);

/* Registers the guest CAUSE word (null allowed) and refreshes IP2 at once. */
void psx_irq_set_cause_ptr(uint32_t *cause);

#ifdef __cplusplus
}
#endif

#endif /* PSX_IRQ_H */
