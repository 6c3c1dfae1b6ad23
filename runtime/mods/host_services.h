// Host services for plugins: resident CD reads served from data a plugin
// holds, guest calls (charged or in an uncharged window), writes into RAM
// as CD DMA or as host stores, the SPU's sample banks and private voices,
// and uploads to SPU RAM and VRAM through the devices' own ports. Every
// service that changes guest or device state refuses (0) inside an
// own-view host-output scope.
#pragma once
#include "psx_cpu.h"
#include "devices/spu/spu.h"

#include <stdint.h>

extern "C" {
// Completes the guest's pending CD read of count sectors from lba with the
// count * 2,048 bytes at data, written to guest_address as CD DMA writes
// them; the drive accepts only when it reads exactly there and the range's
// last sector on the disc holds data's last 2,048 bytes. 1 when completed.
int psx_mod_resident_cd_read(uint32_t guest_address, const void *data, uint32_t lba, uint32_t count);
// Hands one 2,048-byte sector to the drive's running read stream, which
// takes it only at lba and when the disc holds the same bytes there.
int psx_mod_resident_cd_sector(uint32_t lba, const void *sector);

// Runs guest code from target until it returns to return_address with the
// four arguments in a0..a3: the callee's v0, every register put back.
uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
// The same in an uncharged window of at most budget cycles: within it the
// call costs no guest time; past it *budget_exhausted is 1 and the rest was
// charged. *cycles: the cycles counted in the window.
uint32_t psx_mod_call_guest_uncharged_counted(CPUState *cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget,
                                              int *budget_exhausted, uint64_t *cycles);
uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget, int *budget_exhausted);
// Words into RAM as CD-ROM DMA stores them (capture and changed-code
// tracking see them); lba >= 0 is recorded as their source sector.
int psx_mod_dma_write_ram(uint32_t guest_address, const void *data, uint32_t length, int lba);
// Bytes to the first word boundary, whole words, then the rest, through
// the host stores; 1 when the range lies in RAM and was written.
int psx_mod_host_write_ram(uint32_t guest_address, const void *data, uint32_t length);

int psx_mod_spu_sample_bank(uint32_t bank, const void *data, uint32_t length);
uint32_t psx_mod_spu_sample_bank_epoch(void);
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const spu_private_voice_params *params,
                                   uint32_t mode);
int psx_mod_spu_private_voice_stop(uint32_t voice_mask);
int psx_mod_spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
uint32_t psx_mod_spu_private_voice_active(void);
// Guest RAM to SPU RAM at spu_address through the transfer address and
// data ports in DMA-write mode; restore_control stops the transfer mode
// afterwards.
int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t byte_count, int restore_control);
// A width x height image of 16-bit pixels at guest_address into VRAM at
// (x, y), sent through the GPU ports as guest code sends it.
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t guest_address);
}
