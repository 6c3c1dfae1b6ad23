// Per-device state digests: the machine reduced to CRC-32 values, one per
// device or part of one, so that two runs, or a run and its replay from a
// snapshot, compare cheaply frame by frame and the first diverging part can
// be named. Each digest covers the bytes the save-state container stores
// for that device (its section, written through the unit table); a CRC
// "over" several values feeds them, as little-endian bytes, into one running
// CRC-32. Main thread only; they change no emulated state.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {
// The core of the machine, in this order.
typedef struct PsxCoreDigestParts {
    uint32_t cpu;   // registers, pc, hi/lo, SR, CAUSE, EPC and the GTE's registers
    uint32_t clk;   // cycle count, interrupt status and mask, cycles since vblank, icache tags
    uint32_t tim;   // the three root counters
    uint32_t ram;   // guest main RAM
    uint32_t dirty; // the changed-code bitmap
    uint32_t mod;   // the mod runtime's state digest, 0 when none is supplied
    uint32_t total; // over the five above and, when supplied, the mod digest
} PsxCoreDigestParts;

// The sub-blocks of the SIO section.
typedef struct PsxSioDigestParts {
    uint32_t header;   // the port header
    uint32_t pads;
    uint32_t cards;    // memory cards
    uint32_t transfer; // transfer machine and pacing
    uint32_t tail;
} PsxSioDigestParts;

// Fills the parts (parts may be null); all zero for a null context.
void netplay_core_digest_parts(const CPUState *cpu, PsxCoreDigestParts *parts);
uint32_t netplay_core_digest(const CPUState *cpu);
// Over the core total and the CD-ROM digest; 0 for a null context.
uint32_t netplay_master_digest(const CPUState *cpu);
// The GPU section with its last 12 bytes (the 24-bit display's present
// bookkeeping) zeroed, then VRAM.
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_regs_digest(void);
// The SPU section's CRC chained with SPU RAM; with PSX_RB_SPU_DIG_REGS_ONLY
// exactly "1", SPU RAM is left out.
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
// Over the SPU digest and the MDEC section's CRC.
uint32_t netplay_aux_digest(void);
// The 1,024-byte scratchpad; 0 without one.
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
// The SIO section without its tail; the whole section when its sub-block
// ends do not fit it.
uint32_t netplay_sio_digest(void);
// Each sub-block's CRC-32; all zero when the ends do not add up to the
// section (parts may be null).
void netplay_sio_digest_parts(PsxSioDigestParts *parts);
// Both of the above over a section given with its five sub-block ends (the
// port header, pads, memory cards, transfer machine and pacing, the
// section's end); returns the digest and fills parts when given.
uint32_t netplay_sio_section_digest(const uint8_t *bytes, uint32_t size, const uint32_t ends[5],
                                    PsxSioDigestParts *parts);
// Over the aux, CD-ROM, scratchpad, DMA and SIO digests.
uint32_t netplay_baseline_ext_digest(void);
}
