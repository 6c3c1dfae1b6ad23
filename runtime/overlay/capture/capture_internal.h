// The capture unit's state and the operations its files share: the DMA
// block table and preservation (capture_hooks.cpp), snapshot writing
// (capture_file.cpp), history (capture_history.cpp) and autocapture
// (autocapture.cpp). Nothing outside the unit includes this except its tests.
#pragma once
#include "code_provider.h"

#include <SDL_atomic.h>
#include <SDL_mutex.h>
#include <SDL_thread.h>
#include <stdint.h>
#include <stdio.h>

constexpr uint32_t kCaptureMaxBlocks = 4096;
constexpr uint32_t kCapturePathBytes = 768;
constexpr uint32_t kCaptureDirBytes = 600;
constexpr uint32_t kCaptureIdBytes = 64;
constexpr uint32_t kCapturePageBytes = 4096;
constexpr uint32_t kCaptureBitmapBytes = 0x40000; // one bit per word of 8 MiB
constexpr uint32_t kCaptureSegPlanes = 3;
constexpr uint32_t kCaptureBytesPerPage = 128; // bitmap bytes of one page's 1,024 words
constexpr uint32_t kCapturePageWordsMax = 64;  // page bitmap words of 8 MiB

// A frozen copy of everything a capture file needs, taken on the main
// thread and written on another.
struct PsxCaptureSnapshot {
    uint8_t *ram;        // g_psx_ram_size bytes
    uint8_t *dispatch;   // kCaptureBitmapBytes
    uint8_t *segments;   // kCaptureSegPlanes planes of kCaptureBitmapBytes
    uint8_t *executed;   // kCaptureBitmapBytes
    uint32_t *pages;     // word_count page-bitmap words
    uint32_t word_count;
    uint32_t ram_size;
    uint64_t signature;  // 0 until written successfully
    uint64_t sequence;
    uint64_t retry_frame;
    uint32_t attempts;
};

struct CaptureBlock {
    uint32_t address;
    uint32_t length;
    uint8_t *copy;
};

struct CapturePreserveNode {
    PsxCaptureSnapshot *snap;
    CapturePreserveNode *next;
    uint32_t failures;
};

struct CaptureFile {
    char path[kCapturePathBytes];
    SDL_mutex *commit_mutex;
    int enabled;
    uint8_t active;
    uint64_t latest_commit_seq;
    SDL_atomic_t snapshot_seq;
};

struct CaptureHistory {
    uint8_t enabled;
    char persist_dir[kCaptureDirBytes];
    char game_id[kCaptureIdBytes];
    char addendum[kCaptureDirBytes];
    char session[kCaptureIdBytes];
    uint32_t sequence;
    uint64_t last_sig;
    uint8_t written;
};

struct CapturePreserve {
    CapturePreserveNode *head, *tail;
    SDL_mutex *mutex;
    SDL_cond *cond;
    int stop;
    SDL_Thread *thread;
    uint32_t retry_unit_ms; // the writer's wait per failure (100)
    // Creates the writer thread (null when none can be had); tests replace it.
    SDL_Thread *(*create_thread)(SDL_ThreadFunction body, const char *name);
};

struct Autocapture {
    int enabled;
    SDL_atomic_t write_state; // 0 idle, 1 writing, 2 written
    PsxCaptureSnapshot *job;
    SDL_Thread *thread;
    uint64_t provider_sig_pending;
    uint64_t provider_retry_frame;
    uint32_t provider_attempts;
    uint64_t sig_at_req;
    int reg_at_req;
    uint32_t backoff;
    uint32_t futile;
    uint32_t triggers;
    uint64_t last_check, last_check_ms, last_sample_ms;
    uint64_t last_disp, last_insns;
    uint64_t last_delta, last_insns_delta;
    uint64_t next_ok, next_ok_ms;
    int gate;
    // Where the tick reads the time and the provider; tests replace them.
    uint64_t (*now_ms)(void);
    const PsxCodeProvider *(*provider)(void);
};

struct CaptureState {
    CaptureBlock blocks[kCaptureMaxBlocks];
    uint32_t count;
    CaptureFile file;
    CaptureHistory history;
    CapturePreserve preserve;
    Autocapture autocap;
};

extern CaptureState g_capture;

// ---- Snapshots (capture_hooks.cpp) ----
PsxCaptureSnapshot *capture_snapshot_create(uint32_t first, uint32_t end);
void capture_snapshot_free(PsxCaptureSnapshot *snap);
// 1 when the preserve writer thread exists (started when needed).
int preserve_writer_start(void);
// Queues snap for the preserve writer; 0 (snap untouched) when no writer or
// node can be had.
int preserve_queue_push(PsxCaptureSnapshot *snap);
// Clears every word's evidence of pages [first_page, end_page).
void capture_clear_evidence(uint32_t first_page, uint32_t end_page);
// Whether the capture is active, activating it when the game has started
// and code has run from RAM: code the game copies into RAM itself reaches
// no DMA hook, so its first evidence counts as the first block would.
int capture_activate(void);

// ---- The capture file (capture_file.cpp) ----
void capture_executed_pages(uint32_t *out, uint32_t words, const uint8_t *executed, uint32_t first, uint32_t end,
                            int widen);
// The windows of page range [first_page, end_page) into f; *first_window
// is cleared once a window was written. 0 on a stream error.
int write_json_window(FILE *f, uint32_t first_page, uint32_t end_page, int *first_window, const uint32_t *pages,
                      const uint8_t *dispatch, const uint8_t *segments, const uint8_t *executed, const uint8_t *ram,
                      uint32_t ram_size);
// The snapshot's signature; 0 when its file, its ".d" copy or the move over
// the latest file failed (the callers retry).
uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t *pages, const uint8_t *dispatch,
                                   const uint8_t *segments, const uint8_t *executed, const uint8_t *ram,
                                   uint32_t ram_size, const char *reason, uint64_t sequence);
uint64_t capture_snapshot_write(PsxCaptureSnapshot *snap, const char *reason);
uint64_t capture_next_sequence(void);
// The path's folder: the text before its last '/' or '\', "." when none.
void capture_path_folder(const char *path, char *out, size_t size);

// ---- History (capture_history.cpp), under the commit mutex ----
// bytes: the snapshot's capture file content.
void capture_history_record(const char *reason, uint64_t signature, const uint8_t *bytes, size_t length);
// The JSON of a history "snapshot" path: control bytes as \u00XX, quote and
// backslash escaped.
void capture_escape_path(const char *in, char *out, size_t size);

// ---- Autocapture (autocapture.cpp) ----
int autocap_write_start(void);
void autocap_provider_request_try(const PsxCodeProvider *provider, uint64_t frame);

// Everything back to the power-on state (writers stopped first, blocks and
// queued snapshots freed); the mutexes are kept. Tests.
void overlay_capture_reset(void);
