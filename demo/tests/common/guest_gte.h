/*
 * The geometry coprocessor's usable bit for the test programs that use it
 * without the BIOS's start-up: the console raises the coprocessor-unusable
 * exception for every GTE instruction until SR has CU2 set.
 */
#ifndef VELMORANT_GUEST_GTE_H
#define VELMORANT_GUEST_GTE_H

#include <stdint.h>

/* Sets SR.CU2, as a program does before its first GTE instruction. */
static inline void gte_mark_usable(void)
{
#if defined(__mips__)
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr | 0x40000000u));
#endif
}

#endif /* VELMORANT_GUEST_GTE_H */
