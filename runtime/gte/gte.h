// Geometry coprocessor (COP2): register file, register moves and commands.
//
// The registers live in CPUState::gte_data / gte_ctrl in canonical form (16-bit
// registers extended, mirrors equal to their sources). A command unpacks them
// into a GTEState, runs on that copy and packs it back, so translated code may
// also store into the arrays directly.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

namespace Velmorant::GTE {

// Unpacked working copy of the 64 registers. IRGB/ORGB are derived from IR1-IR3.
struct GTEState {
    int16_t v[3][3];    // V0-V2: X, Y, Z
    uint32_t sxy[3];    // SXY0-SXY2, X in the low half
    uint32_t sxyp;      // copy of SXY2
    uint16_t sz[4];     // SZ0-SZ3
    uint32_t rgbc;      // R, G, B, CODE from bit 0 up
    uint32_t rgb[3];    // colour FIFO RGB0-RGB2
    uint32_t res1;
    int16_t rt[9];      // rotation matrix, row order
    int32_t tr[3];      // TRX, TRY, TRZ
    int16_t llm[9];     // light matrix
    int32_t bk[3];      // RBK, GBK, BBK
    int16_t lcm[9];     // light colour matrix LR1..LB3
    int32_t fc[3];      // RFC, GFC, BFC
    int32_t ofx, ofy;   // screen offset, 16.16
    uint16_t h;         // projection distance
    int16_t dqa;
    int32_t dqb;
    int16_t zsf3, zsf4;
    int16_t ir[4];      // IR0-IR3
    int32_t mac[4];     // MAC0-MAC3
    uint16_t otz;
    uint32_t lzcs, lzcr;
    uint32_t flag;
};

// Register moves on a working copy (same rules as the context moves, except
// that IR writes update nothing else and IRGB writes set only IR1-IR3).
void gte_mtc2(GTEState *s, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState *s, uint32_t reg);
void gte_ctc2(GTEState *s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState *s, uint32_t reg);

void gte_unpack(const CPUState *cpu, GTEState *s);
void gte_pack(const GTEState *s, CPUState *cpu);

// MACn and IRn (n = 1..3) from a 44-bit sum: overflow flags, shift, saturation.
void gte_store_mac_ir(GTEState *s, int n, int64_t value, int shift, bool lm);

// Commands: each clears FLAG, runs, sets FLAG bit 31 and returns FLAG.
uint32_t gte_rtps(GTEState *s, uint32_t cmd);
uint32_t gte_rtpt(GTEState *s, uint32_t cmd);
uint32_t gte_nclip(GTEState *s, uint32_t cmd);
uint32_t gte_op(GTEState *s, uint32_t cmd);
uint32_t gte_dpcs(GTEState *s, uint32_t cmd);
uint32_t gte_intpl(GTEState *s, uint32_t cmd);
uint32_t gte_mvmva(GTEState *s, uint32_t cmd);
uint32_t gte_ncds(GTEState *s, uint32_t cmd);
uint32_t gte_cdp(GTEState *s, uint32_t cmd);
uint32_t gte_ncdt(GTEState *s, uint32_t cmd);
uint32_t gte_nccs(GTEState *s, uint32_t cmd);
uint32_t gte_cc(GTEState *s, uint32_t cmd);
uint32_t gte_ncs(GTEState *s, uint32_t cmd);
uint32_t gte_nct(GTEState *s, uint32_t cmd);
uint32_t gte_sqr(GTEState *s, uint32_t cmd);
uint32_t gte_dpcl(GTEState *s, uint32_t cmd);
uint32_t gte_dpct(GTEState *s, uint32_t cmd);
uint32_t gte_avsz3(GTEState *s, uint32_t cmd);
uint32_t gte_avsz4(GTEState *s, uint32_t cmd);
uint32_t gte_gpf(GTEState *s, uint32_t cmd);
uint32_t gte_gpl(GTEState *s, uint32_t cmd);
uint32_t gte_ncct(GTEState *s, uint32_t cmd);

// One projected vertex; depth cueing (MAC0, IR0) only for the last one.
void gte_rtps_internal(GTEState *s, const int16_t *vector, bool last, uint32_t cmd);

// Entry i (0..256) of the division's reciprocal table.
uint8_t gte_unr_table(uint32_t i);

} // namespace Velmorant::GTE

extern "C" {

// Sees RTPS/RTPT before they run; a non-zero result restores control words
// 0-7 (rotation and translation) after the command.
typedef int (*PsxProjectionCommandFn)(CPUState *cpu, uint32_t command);
extern PsxProjectionCommandFn g_psx_projection_command;

// The command without timing.
void psx_hle_gte_execute(CPUState *cpu, uint32_t command);
// Restores canonical form after the context was replaced (state load).
void gte_canonicalize_cpu_state(CPUState *cpu);
// Commands are not counted: always 0.
uint64_t gte_get_exec_count(void);
// Command words without an assigned function seen so far.
uint64_t gte_unassigned_command_count(void);

// ---- NCLIP memory and queries ----
typedef struct GteNclipSiteStat {
    uint32_t site; // 0 = free
    uint32_t calls, overrides, fallbacks, last_frame;
} GteNclipSiteStat;

typedef struct GteNclipFuncStat {
    uint32_t key; // 0 = free
    uint32_t calls, disagreements, saturated, last_frame;
} GteNclipFuncStat;

void gte_nclip_exact_set_enabled(int enabled);
int gte_nclip_exact_enabled(void);
int gte_nclip_exact_sign(int32_t native_value, uint32_t site);
int gte_nclip_native_wide_sign(int32_t mac0, int *sign);
int gte_nclip_native_wide_previous_sign(int32_t mac0, int *sign);
int gte_nclip_zero_positive(int native_nonzero, uint32_t site);
void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements);
uint32_t gte_nclip_func_stats(GteNclipFuncStat *out, uint32_t capacity);
uint32_t gte_nclip_site_stats(GteNclipSiteStat *out, uint32_t capacity);
void gte_nclip_stats_reset(void);
}
