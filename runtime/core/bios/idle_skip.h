// Idle skip: recognising polling loops that wait for the next event and
// moving guest time past their iterations in one step.
//
// The detector watches the interrupt checks at which nothing is pending.
// When the same check point keeps coming back with the same registers except
// one that counts down by 1 (or a memory word that does, at an audited loop
// head), no device register was touched and every iteration took the same
// number of cycles, it advances the clock by whole iterations up to the next
// device event and applies the count those iterations would have made.
#pragma once
#include "psx_cpu.h"

extern "C" {
typedef void (*PsxIdleHostWriter)(uint32_t address, uint32_t value);

// The switch: -1 until read, then 0 or 1. Start-up sets it from
// PSX_IDLE_SKIP or the game configuration; left at -1 it is read from
// PSX_IDLE_SKIP (on when it begins with "1") at first use.
extern int32_t g_idle_skip_enabled;
// Memory-counter loops allowed: -1 until read, then 0 or 1, set like the
// switch (PSX_IDLE_SKIP_EXT).
extern int32_t g_idle_skip_ext;
// Non-zero while overlay execution runs nested interrupt checks: the
// detector then does nothing.
extern int32_t g_idle_note_suppress;

// What was skipped: skips, cycles, and the loop head and iteration length of
// the last one.
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

// 0 under netplay or the rollback self-check, else the switch.
int psx_idle_skip_is_enabled(void);
// The writer of guest memory counters (start-up installs the bus's).
void psx_idle_skip_set_host_writer(PsxIdleHostWriter write);
// The bus's store tracker: the word that turns last-store recording on and
// the last word store's address and value. A null pointer selects a private
// dummy word for that role.
void psx_idle_skip_set_store_tracker(int32_t *track_flag, uint32_t *last_address, uint32_t *last_value);
// Audited loop heads where memory-counter loops may be skipped: the first 16
// are kept; null or a negative count keeps none.
void psx_idle_skip_set_store_counter_sites(const uint32_t *sites, int count);
// Detection only at the audited sites. Resets the observation; switching it
// on also turns store recording off until a site is reached.
void psx_idle_skip_set_audited_only(int on);

// Clears the detector's observation after a snapshot load; `now` is the
// restored clock.
void psx_idle_skip_resync_after_restore(uint64_t now);
// Offers an interrupt check with nothing pending to the idle detector; pc is
// where execution resumes.
void psx_idle_note_check(CPUState *cpu, uint32_t pc);
// 1 when a note at a check whose pc or MMIO access count differs from the
// last note's leaves the detector as that note alone leaves it (it starts
// the observation there, clears it or does nothing, whatever came before),
// so a run of such notes ends as its last one.
int psx_idle_notes_restart(void);
}

constexpr int kIdleSkipMaxSites = 16;

// What start-up installed, as the detector reads it.
struct IdleSkipConfig {
    PsxIdleHostWriter host_write; // null: none installed
    int32_t *track;               // never null: the bus's word or a dummy
    uint32_t *last_address;
    uint32_t *last_value;
    uint32_t sites[kIdleSkipMaxSites];
    int site_count;
    int audited_only;
};

const IdleSkipConfig &idle_skip_config();
// Whether any tracker word is a private dummy: memory counters cannot be
// followed then.
bool idle_skip_tracker_is_dummy();
