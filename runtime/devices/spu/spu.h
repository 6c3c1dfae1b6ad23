// SPU sound processor.
#pragma once
#include <stdint.h>

extern "C" {
// Half-word registers 0x1F801C00..0x1F801FFF.
uint32_t spu_read(uint32_t phys);
void spu_write(uint32_t phys, uint32_t value);
// SPUCNT; bit 6 enables the SPU interrupt.
uint16_t spu_ctrl_read(void);

// ---- Channel 4 (DMA) ----
// One word into sound RAM at the transfer address; returns the new address.
uint32_t spu_dma_write(uint32_t word);
// One word from sound RAM at the transfer address.
uint32_t spu_dma_read(void);

// ---- Audio trace ----
// Appends an event {kind, a, b} to the audio trace.
void audio_trace_event(int kind, uint32_t a, uint32_t b);

// ---- CD audio input ----
// Stereo 16-bit frames at 44.1 kHz (left, right) from the CD-ROM drive's XA
// and CD audio paths. A null pointer or a count of 0 or less adds nothing.
void spu_cd_audio_push(const int16_t *frames, int32_t count);
// Empties the CD input and zeroes its counters.
void spu_cd_audio_reset(void);
uint64_t spu_cd_audio_pushed_frames(void);   // since the last reset
uint32_t spu_cd_audio_buffered_frames(void); // held for the mixer
}
