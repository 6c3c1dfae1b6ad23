// SPU sound processor: the register file, 512 KiB of sound RAM, 24 voices
// and the mixer. The SPU has no thread and no scheduler work of its own:
// every access first mixes the output that became due (spu_catch_up).
#pragma once
#include <stdint.h>

extern "C" {
// Resets the whole module: sound RAM, registers, voices, envelopes, reverb,
// capture and the CD input; the mixer's clock restarts at the next catch-up.
// SPUCNT is 0 afterwards, so the SPU is silent until the guest enables it.
void spu_init(void);

// Register file 0x1F801C00-0x1F801DFF and the live-volume window
// 0x1F801E00-0x1F801E5F, one halfword per access (the low 16 bits of a
// write). Both catch the mixer up first.
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
// SPUCNT, without catching up; bit 6 enables the SPU interrupt.
uint16_t spu_ctrl_read(void);

// Mixes every output frame (one per 768 guest cycles) due up to the current
// guest cycle, in chunks of at most 2,048 frames.
void spu_catch_up(void);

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
