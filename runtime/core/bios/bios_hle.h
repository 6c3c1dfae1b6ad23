// BIOS high-level emulation: six kernel event calls of the B0 table served
// on the host (call HLE), the BIOS shell's first call skipped (boot skip),
// and a ring of every A0, B0 and C0 call seen while the hook is installed.
#pragma once
#include "psx_cpu.h"

extern "C" {

// g_psx_bios_hle_hook (psx_cpu.h, which direct calls' approvals test):
// installed while call HLE or boot skip is on; non-zero when it handled the
// call at the given physical address (the dispatcher then returns to ra).

enum {
    PSX_HLE_ROUTE_BIOS = 0,      // passed to the BIOS code
    PSX_HLE_ROUTE_SERVED = 1,    // served here
    PSX_HLE_ROUTE_BOOT_SKIP = 2, // the shell call skipped
};

#define PSX_HLE_RING_SIZE 16384u

// One call, or a run of identical calls. Field names are the keys the debug
// server prints.
typedef struct PsxHleRecord {
    uint64_t seq;
    uint64_t cycle;      // guest cycle of the first occurrence
    uint64_t cycle_last; // of the latest repeat
    uint32_t vec;        // 0xA0, 0xB0, 0xC0, or the shell entry for a boot skip
    uint32_t fn;         // t1 (0 for a boot skip)
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t v0;     // the result when served here, else 0
    uint32_t repeat; // identical calls this record stands for
    uint32_t tcb;    // current guest thread, 0 when none
    uint8_t route;
    uint8_t exc; // made inside a nested exception handler
} PsxHleRecord;

typedef struct PsxBiosHleRequest {
    uint32_t call_hle_requested;
    uint32_t keep_intro;
    uint32_t boot_skip_requested;
    uint32_t call_hle_supported;
    uint32_t boot_skip_supported;
    uint32_t game_entry_known;
} PsxBiosHleRequest;

typedef struct PsxBiosHlePlan {
    uint32_t call_hle;
    uint32_t boot_skip;
    uint32_t call_hle_unavailable;
    uint32_t boot_skip_unavailable;
} PsxBiosHlePlan;

// Decides what runs from what was asked for and what the image supports.
PsxBiosHlePlan *psx_bios_hle_plan(PsxBiosHlePlan *out, const PsxBiosHleRequest *request);
// Both features off, the hook removed and the call ring empty.
void psx_bios_hle_reset(void);
// Switches both features (each only where the active image gives its
// address), re-arms the shell skip and installs or removes the hook.
void psx_bios_hle_configure(int call_hle, int boot_skip);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
// Boot skip on and the game not started yet: the boot may run at full speed.
int psx_bios_hle_boot_turbo_active(void);
const char *psx_bios_hle_backend_name(void);

// The dispatcher hook; phys is the dispatch address with its top three bits
// cleared.
int bios_hle_dispatch(CPUState *cpu, uint32_t phys);

// Records ever appended; the record with that sequence number while the
// ring still holds it, else null.
uint64_t psx_hle_ring_seq(void);
const PsxHleRecord *psx_hle_ring_entry(uint64_t seq);

// Start-up: PSX_BIOS_HLE and PSX_BIOS_HLE_KEEP_INTRO replace the call HLE
// and keep-intro requests when set.
void psx_bios_hle_apply_env(PsxBiosHleRequest *request);
// Start-up: plans, reports what the active image cannot do, configures and
// prints the backend line.
void psx_bios_hle_start(const PsxBiosHleRequest *request);
}
