// Overlay capture: the blocks CD-ROM DMA writes into RAM, the evidence of
// the overlay code they replace (preserved before it is overwritten), the
// capture file "overlay_captures.json" with its ".d" store of every distinct
// snapshot and its optional durable history, and autocapture, which
// snapshots RAM while the game runs and asks the code provider to compile.
#pragma once
#include <stdint.h>

extern "C" {
// ---- DMA hooks (the DMA controller, around every CD-ROM block to RAM) ----

// Before a CD-ROM block overwrites RAM at address (length in bytes):
// preserves the outgoing overlay when its pages held executed code, then
// clears that stale evidence.
void overlay_capture_before_dma(uint32_t address, uint32_t length);
// After the block landed at physical address; bytes are the written bytes.
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t *bytes);
// Blocks kept in the table (one per destination).
int overlay_capture_count(void);
// CRC-32 of the kept blocks inside [address, address + size), laid at their
// offsets over zeros; 0 when the buffer cannot be had.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);
// Shutdown: hands autocapture's unwritten snapshot to the preserve writer,
// then stops that writer once its queue is drained.
void overlay_capture_wait_pending(void);

// ---- The capture file and its history ----

// Path of the capture file (null or empty: "overlay_captures.json"); 0 when
// refused (768 bytes or more). Starts the preserve writer.
int overlay_capture_set_path(const char *path);
// The same with "<folder>/overlay_captures.json" (null folder: ".").
void overlay_capture_init(const char *folder);
void overlay_capture_set_out_dir(const char *folder);
// Switches the DMA hooks on or off.
void overlay_capture_set_enabled(int enabled);
// Durable history: on or off, a folder for immutable copies (may be null)
// and the game id (may be null), sanitised before it names files.
void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id);
// Writes a snapshot of live RAM [first, end) and its evidence on the calling
// thread; its signature, 0 when nothing was written (capture not active yet,
// or a failed write).
uint64_t overlay_capture_write_current(const char *reason, uint32_t first, uint32_t end, int widen);
// The whole of RAM, for shutdown and the debug command.
uint64_t overlay_capture_write_json(void);

// ---- Autocapture (once per presented frame) ----

void overlay_autocapture_set_enabled(int enabled);
void overlay_autocapture_tick(void);
// Joins a running writer and drops its snapshot (a failed one waiting for a
// retry is left for overlay_capture_wait_pending).
void overlay_autocapture_shutdown(void);
// Getters; every out-pointer may be null.
void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile);
const char *overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *job_held, uint32_t *job_attempts,
                                   int *provider_pending, uint32_t *provider_attempts);
}
