// Projection capture and replay: during a real frame every RTPS and RTPT
// is recorded with the rotation and translation registers it used; the
// frame's records are matched with the previous frame's; and when the
// game's render code re-runs inside a render pass, a projection that fits
// a recorded one runs with its matrix registers blended between the two
// frames at the pass's fraction. The GTE asks through its projection hook
// slot, which a session fills while it captures or replays; the GTE puts
// the registers back after the command, so the guest never sees a blend.
#pragma once
#include "motion.h"
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {

typedef struct PSXProjectionRecord {
    uint64_t key; // call site, command and vertices folded
    uint32_t vxy0;
    uint16_t vz0;
    uint32_t vxy1;
    uint16_t vz1;
    uint32_t vxy2;
    uint16_t vz2;
    uint32_t call_site; // ra & 0x1FFFFFFF
    uint32_t command;
    PSXMotionMatrix current;  // control registers 0 to 7
    PSXMotionMatrix previous; // filled when matched
    uint8_t blendable;
} PSXProjectionRecord;

typedef struct PSXProjectionStats {
    uint32_t captured, matched, changed, unmatched, refused, overflow, replay_hits;
} PSXProjectionStats;

typedef struct PSXProjectionSession PSXProjectionSession;

enum { PSX_PROJECTION_MAX_RECORDS = 0x40000 };

// A session for 1 .. 262,144 commands per frame; else (or without memory)
// null.
PSXProjectionSession *psx_projection_create(uint32_t capacity);
void psx_projection_destroy(PSXProjectionSession *session);
// Deactivates it and forgets its records, statistics and modes.
void psx_projection_invalidate(PSXProjectionSession *session);
// Invalidates every session and clears the GTE's hook: after a save-state
// load and at plugin activation.
void psx_projection_reset_session(void);
// Outside render passes: a new frame of records (the last becomes the
// previous), the hook installed.
void psx_projection_capture_begin(PSXProjectionSession *session);
// Stops capturing and matches the frame with the previous one; gap is the
// guest frames since the previous capture, limit the translation change
// allowed per frame.
void psx_projection_capture_end(PSXProjectionSession *session, uint32_t gap, double limit);
// Inside a render pass: fitting projections run blended at fraction (Q16,
// at most 65,536).
void psx_projection_replay_begin(PSXProjectionSession *session, uint32_t fraction);
void psx_projection_replay_end(PSXProjectionSession *session);
// Zeros for a null session; a null out is ignored.
void psx_projection_stats(const PSXProjectionSession *session, PSXProjectionStats *out);
// The GTE's hook: 1 when it replaced the matrix registers.
int psx_projection_command(CPUState *cpu, uint32_t command);
}
