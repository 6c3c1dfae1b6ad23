// SPU sound processor: the register file, 512 KiB of sound RAM, 24 voices
// (and 24 private voices that only mods can start) and the mixer. The SPU
// has no thread and no scheduler work of its own: every access first mixes
// the output that became due (spu_catch_up). Mixed frames go into the output
// ring that the host audio path drains; CD audio comes in through the CD
// input ring.
#pragma once
#include "audio_trace.h"

#include <stdint.h>

extern "C" {
// Resets the whole module: sound RAM, registers, voices, envelopes, reverb,
// capture, the sample banks (the epoch changes), the CD input, the event
// ring and the float shadow; the output ring is emptied (its drop counter
// kept) and the mixer's clock restarts at the next catch-up. SPUCNT is 0
// afterwards, so the SPU is silent until the guest enables it.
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

// ---- Channel 4 (DMA) and sound RAM ----
// One word into sound RAM at the transfer address; returns the new address.
// A word that would cross the end of sound RAM is dropped whole.
uint32_t spu_dma_write(uint32_t word);
// One word from sound RAM at the transfer address (0 when it would cross
// the end of sound RAM).
uint32_t spu_dma_read(void);
// Always 1: the SPU never holds a transfer back.
int spu_dma_ready(void);
uint8_t *spu_get_ram(void);
uint8_t *spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void); // 524,288
// Copies min(length, 0x80000 - address) bytes of sound RAM; 0 for an
// address above 0x7FFFF or a null destination.
uint32_t spu_ram_peek(uint32_t address, uint8_t *destination, uint32_t length);

// ---- CD audio input ----
// Stereo 16-bit frames at 44.1 kHz (left, right) from the CD-ROM drive's XA
// and CD audio paths, appended to the 352,800-frame CD ring after the mixer
// caught up; a full ring discards its oldest frames. A null pointer or a
// count of 0 or less adds nothing (the catch-up still happens).
void spu_cd_audio_push(const int16_t *frames, int32_t count);
// Empties the CD ring and zeroes its counters.
void spu_cd_audio_reset(void);
uint64_t spu_cd_audio_pushed_frames(void);   // since the last reset
uint32_t spu_cd_audio_buffered_frames(void); // held for the mixer
uint64_t spu_cd_audio_overflow_frames(void); // discarded for lack of room
uint64_t spu_cd_audio_underflow_frames(void); // output frames that found none

// The CD ring's save-state section: a frame count N (0-352,800), then the N
// buffered frames, oldest first.
uint32_t spu_cd_snapshot_bytes(void); // 4 + 4N
void spu_cd_snapshot_write(uint8_t *destination);
// 1 when the section would be taken (exactly 4 + 4N bytes, N within the
// ring); nothing is changed.
int spu_cd_snapshot_validate(const uint8_t *source, uint32_t length);
// 1 when the section was taken; 0, for a section the check refuses,
// changes nothing.
int spu_cd_snapshot_read(const uint8_t *source, uint32_t length);

// ---- Output ring (16,384 frames) and the host's hooks on it ----
// Nonzero from the gate means that no output is to be queued.
typedef bool (*SpuOutputGate)(void);
// Receives each mixed chunk (stereo frames, left first) and may change it in
// place before it is traced and queued.
typedef void (*SpuPcmOverlay)(int16_t *frames, int32_t count);
void spu_set_output_gate(SpuOutputGate gate);
void spu_set_pcm_overlay(SpuPcmOverlay overlay); // null removes it
uint32_t spu_output_available(void);
// Copies min(n, queued) frames, oldest first (4 bytes each), and removes
// them; returns the count.
uint32_t spu_output_pop(int16_t *destination, uint32_t n);
void spu_output_drop(uint32_t n); // the min(n, queued) oldest frames
void spu_output_flush(void);      // empties the ring; the drop count stays
uint64_t spu_output_overflow_drops(void);

// ---- Mod sample banks and private voices ----
// The register block a mod passes to start a private voice (addresses in
// 8-byte units within the bank).
typedef struct spu_private_voice_params {
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, adsr_vol, repeat;
} spu_private_voice_params;

// Registers bank 1-31 with a private copy of `length` bytes (1-524,288, a
// multiple of 16). A registered bank is never replaced: registering it again
// succeeds only with identical bytes. 1 on success.
int spu_register_sample_bank(uint32_t bank, const uint8_t *data, uint32_t length);
// Changes at every spu_init (and is never 0 after it): banks are then gone.
uint32_t spu_sample_bank_epoch(void);
// The next key-on of hardware voice 0-23 plays from the bank (0: sound RAM).
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);
// Starts private voice 0-23 on a registered bank; mode bit 0 noise, bit 1
// reverb. 1 on success.
int spu_private_voice_play(uint32_t voice, uint32_t bank, const spu_private_voice_params *params, uint32_t mode);
void spu_private_voice_stop(uint32_t mask); // release
int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
uint32_t spu_private_voice_active(void); // bit mask

// ---- Save-state section ----
// 6,460 bytes while private voices are enabled, else 3,316; sections of
// 3,312 and 6,456 bytes (without the trailing frame phase) are read too.
uint32_t spu_snapshot_bytes(void);
void spu_snapshot_write(uint8_t *destination);
int spu_snapshot_len_ok(uint32_t length);
// 1 when spu_snapshot_read would restore the section (its length and every
// field); nothing is changed.
int spu_snapshot_validate(const uint8_t *source, uint32_t length);
// 1 when restored. A section of another length or with a field out of range
// is refused whole: the SPU is left as it was.
int spu_snapshot_read(const uint8_t *source, uint32_t length);
// CRC-32 of the section's registers, hardware voices and the rest.
void spu_snapshot_part_digests(uint32_t out[3]);
}
