// Plugin snapshot records: plugins that keep state of their own register,
// under their package's id, a provider that measures, saves, checks and
// restores it; save states store one 'MSNP' block of every active
// provider's record and a layout cookie beside it. Guards may refuse a save
// state for now and accept records of an older layout; loaded observers
// are told once after a save state with plugin records was loaded. A
// registration counts only while its package is active in the session.
// Main thread only.
#pragma once
#include <stdint.h>

extern "C" {

typedef struct PsxModSnapshotProvider {
    uint32_t tag; // nonzero: the record layout; a stored record must carry it
    uint32_t (*size)(void);
    int (*save)(void *dst, uint32_t size); // writes exactly size bytes; nonzero on success
    int (*validate)(const void *src, uint32_t size);
    void (*restore)(const void *src, uint32_t size);
    int (*ready)(void); // optional: 0 while a save state must not be taken
} PsxModSnapshotProvider;

// Registrations return 1 when stored, 0 when refused (nothing changes).
int psx_mod_register_snapshot_provider(const char *name, const PsxModSnapshotProvider *provider);
// tag and validate go together (both or neither); ready may be null.
int psx_mod_register_snapshot_guard(const char *name, int (*ready)(void), uint32_t tag,
                                    int (*validate)(const void *src, uint32_t size));
int psx_mod_register_snapshot_loaded_observer(const char *name,
                                              void (*callback)(const void *state, uint32_t state_size));

// 0 when an active registration's ready callback refuses now.
int psx_mod_snapshot_ready(void);
// 1 with the block (malloc'ed, the caller frees it) or null and 0 bytes
// when there is nothing to store; 0 on refusal or failure.
int psx_mod_snapshot_capture(void **block, uint32_t *size);
int psx_mod_snapshot_validate(const void *block, uint32_t size);
// Parses and restores the providers' records of a block.
void psx_mod_snapshot_read(const void *block, uint32_t size);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t stored);
// The observers of active names, each distinct callback once.
void psx_mod_snapshot_notify_loaded(const void *state, uint32_t state_size);
// Every registration and observer forgotten (tests).
void psx_mod_snapshot_reset_for_tests(void);
}
