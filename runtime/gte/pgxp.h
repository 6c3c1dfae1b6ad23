// Precision geometry: a precise shadow of guest values for renderers, its
// switches, statistics and trace rings.
#pragma once
#include <stdint.h>

extern "C" {

// What MVMVA computed, for the precise shadow of its results.
typedef struct PgxpMvmvaRecord {
    uint32_t mx, v, cv, shift;
    int32_t matrix[9];
    int32_t vector[3];
    int64_t translation[3]; // translation terms x 4096
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
} PgxpMvmvaRecord;

void pgxp_invalidate_word(uint32_t phys);

// GTE hooks: a screen register written by MTC2/LWC2 (12-15), a screen register
// stored by SWC2, the end of a command, a projected point (16.16, clamped),
// and an MVMVA result.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
void pgxp_gte_op_end(uint32_t funct);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t sz3, uint32_t sxy2);
void pgxp_gte_mvmva(const PgxpMvmvaRecord *record);

// ---- Switches ----
// The switches as at power-on: all off but position fallback, tolerance 0.5.
void pgxp_settings_reset(void);
// Stores the switch; returns whether tracking runs, which it never does yet.
int pgxp_set_enabled(int on);
int pgxp_enabled(void);
void pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
void pgxp_set_position_fallback(int on);
int pgxp_position_fallback(void);
void pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection(void);
void pgxp_set_culling(int on);
int pgxp_culling(void);
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
// The suppression depth and whether tracking runs now.
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

// ---- Statistics ----
typedef struct PgxpStats {
    uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject,
        depth_only, w_valid, produced, swc2_stores, ppp_produced, ppp_window_fallback, tri_precise, tri_mixed,
        tri_native, rect_bypass, rect_partial, nclip_precise, nclip_disagree, nclip_corrected;
    uint64_t word_lookups, word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
} PgxpStats;

// Copies the statistics (nothing for a null destination).
void pgxp_get_stats(PgxpStats *out);

// ---- Trace rings: record s in slot s % capacity; the getters return the
// records ever written ----
typedef struct PgxpTriRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t source; // 0xFFFFFFFF: not from guest memory
    uint8_t op, pass;
    uint8_t result[3], word_index[3];
    int16_t native_x[3], native_y[3];
    uint32_t word[3];
    int32_t x16[3], y16[3];
    uint16_t z[3];
} PgxpTriRecord;

typedef struct PgxpStoreRecord {
    uint64_t seq;
    uint32_t frame, pc, address, value;
    uint8_t op, reg, src_live;
    uint16_t src_flags, dst_flags;
    int32_t x16, y16;
} PgxpStoreRecord;

typedef struct PgxpMissRecord {
    uint64_t seq;
    uint32_t address, packet, shadow;
    uint8_t flags, live, reason; // reason 1 untracked, 2 mismatch, 3 partial, 4 no z
} PgxpMissRecord;

constexpr uint32_t kPgxpTriRingCapacity = 65536;
constexpr uint32_t kPgxpStoreRingCapacity = 262144;
constexpr uint32_t kPgxpMissRingCapacity = 8192;

// The triangle and word-miss rings have their capacity; the store ring is
// allocated by the first enable of tracking, until then ring null and
// capacity 0. Nothing records into them yet.
uint64_t pgxp_tri_ring(const PgxpTriRecord **ring, uint32_t *capacity);
uint64_t pgxp_store_ring(const PgxpStoreRecord **ring, uint32_t *capacity);
uint64_t pgxp_word_miss_ring(const PgxpMissRecord **ring, uint32_t *capacity);

// ---- Shadow ----
// One shadow entry: space 1 the general registers (keys 0..33, HI and LO at
// 32 and 33), 2 the GTE data registers (0..31), 0 guest memory by address.
// 0 for a key out of range or without shadow (no memory shadow exists yet);
// else 1 with the entry.
int pgxp_debug_shadow(int space, uint32_t key, int32_t *live, uint32_t *value, uint32_t *flags, int32_t *x16,
                      int32_t *y16, uint16_t *z);
}
