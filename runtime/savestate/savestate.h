// Save-state slots and the save and load requests. Twelve numbered slots
// (0..11, shown to the player as slots 1 to 12; their file names and
// PSX_LOAD_SLOT count from 0) and the quick slot (12), each a container
// ".pst" with a thumbnail ".thumb" and the HD-texture residency ".hdres", in
// one folder per BIOS kind. Requests are only queued; the interrupt check's safe point performs
// them through savestate_poll.
#pragma once
#include "psx_cpu.h"

#include <stddef.h>
#include <stdint.h>
#include <time.h>

extern "C" {
#define SAVESTATE_SLOTS 13
#define SAVESTATE_QUICK_SLOT 12
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96
#define SAVESTATE_THUMB_MAGIC 0x48545350u // "PSTH"

typedef struct savestate_thumb_header {
    uint32_t magic;
    uint32_t width;
    uint32_t height;
} savestate_thumb_header;

// ---- Slots and their files ----
// The title the slots belong to (its game.toml id) and its program as it
// loads (text at load_address), set before savestate_configure: the slots
// then live in a folder of the title's own, and the slots saved before
// titles had folders that hold this program are taken into it. A null or
// empty id: no title (one folder for all).
void savestate_set_title(const char *id, const uint8_t *text, size_t text_len, uint32_t load_address);
void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum);
void savestate_set_disc_scope(int disc);
// 1 when hash is none or 64 lower-case hex digits; any change cancels the
// queued requests.
int savestate_set_content_scope(const char *hash);
int savestate_slot_path(int slot, char *buffer, size_t size);
// Makes the slots' folder when it is missing; 0 with the system's reason
// ("cannot make the folder ...: Permission denied") when it cannot be made.
int savestate_ensure_dir(char *reason, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, time_t *out);
int savestate_read_slot(int slot, uint8_t **out_data, size_t *out_len);
int savestate_write_slot(int slot, const uint8_t *data, size_t len);
int savestate_slot_compatible(int slot, char *reason, size_t size);
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t *pixels, uint32_t width, uint32_t height);
// 1 when the residency was written or there was none to write (any old
// file removed); 0 when writing failed.
int savestate_write_hd_residency(int slot);
void savestate_read_hd_residency(int slot);
const char *savestate_dir(void);
const char *savestate_root_dir(void);
const char *savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t *bios, uint32_t *entry);
int savestate_configured(void);
int savestate_content_scope_valid(void);
// The file name of a slot with another extension ("pst", "thumb", "hdres").
int savestate_slot_file(int slot, const char *extension, char *buffer, size_t size);
// The number the player knows a numbered slot by: slot + 1.
int savestate_slot_number(int slot);
// The slot as messages name it: "slot 1" .. "slot 12", or "quick slot".
typedef struct savestate_slot_label {
    char text[16];
} savestate_slot_label;
savestate_slot_label savestate_slot_name(int slot);

// ---- Requests and the safe-point poll ----
typedef struct savestate_status {
    uint32_t generation;
    int32_t pending;
    int32_t last_ok;
    uint32_t last_op; // 0 save, 1 load
    int32_t last_slot;
} savestate_status;

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t *data, size_t len);
void savestate_poll(CPUState *cpu, uint32_t hint);
int savestate_pending(void);
void savestate_get_status(savestate_status *out);
int savestate_status_json(char *buffer, size_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
void savestate_set_title_blocked(int blocked);
int savestate_title_blocked(void);
// Drops every queued request as failed (title blocking, a new content scope).
void savestate_cancel_pending(void);
// No request queued or deferred, no result recorded (generation 0), no
// flags to take, no title block, the monotonic clock and the default
// continuation.
void savestate_requests_reset(void);
uint32_t savestate_resolve_resume_pc(CPUState *cpu, uint32_t hint);
int savestate_resume_pc_ok(uint32_t pc);
double savestate_mono_ms(void);
// The clock the poll's deferral reads (tests give a fake one); null
// restores the monotonic clock.
void savestate_set_clock(double (*clock)(void));
// What a finished load continues with: psx_scheduler_resume_at by default
// (it does not return). Tests put their own continuation here.
void savestate_set_resume(void (*resume)(uint32_t pc));
}
