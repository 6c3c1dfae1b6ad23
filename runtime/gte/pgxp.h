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

// ---- Value model and memory shadow (pgxp_shadow.cpp) ----
// The precise shadow of one 32-bit guest value: the unrounded 16.16 values of
// its two halves, a depth and a homogeneous projection, valid only while its
// generation is the current one and its native value is the one seen.
typedef struct PGXPValue {
    int32_t x, y;        // low and high half, 16.16
    uint16_t z;          // depth (SZ units)
    uint16_t flags;      // kPgxp* bits
    uint32_t native;     // the guest value shadowed
    uint32_t generation; // generation when written
    float projection[4]; // x, y, z, w; z doubles as the unclamped depth
} PGXPValue;

// Precise value of a whole register (CPU mode).
typedef struct PGXPScalar {
    double value;
    int32_t native;
    uint32_t generation;
} PGXPScalar;

// A captured word shadow, for putting it back later.
typedef struct PGXPWordShadow {
    uint32_t address, native, generation, valid;
    int32_t x, y;
    uint16_t z, flags;
    float projection[4];
} PGXPWordShadow;

// Saved switches of a projective render pass's forced tracking.
typedef struct PgxpProjectiveScope {
    uint32_t previous_enabled, previous_cpu_mode, open;
} PgxpProjectiveScope;

enum {
    kPgxpXValid = 1 << 0,
    kPgxpYValid = 1 << 1,
    kPgxpZValid = 1 << 2,
    kPgxpProjectionValid = 1 << 3,
    kPgxpXNear = 1 << 4, // x may differ from the native low half by one unit
    kPgxpYNear = 1 << 5,
    kPgxpUnclampedDepth = 1 << 6,
};

constexpr uint32_t kPgxpMemoryRecords = 0x440000; // RAM, GPU-DMA arena, mod arena
constexpr uint32_t kPgxpScratchRecords = 256;
constexpr uint32_t kPgxpGprShadows = 34; // 0-31, HI, LO
constexpr uint32_t kPgxpGteShadows = 32;

// 1 while tracking runs: enabled and not suppressed.
extern int32_t g_pgxp_active;

// The shadow of a guest word, or null (unmapped address, no memory shadow).
PGXPValue *pgxp_ptr(uint32_t address);
// The same before writing it: an open checkpoint logs the record first.
PGXPValue *pgxp_ptr_w(uint32_t address);
// Register shadows: general (0-33), GTE data (0-31), GTE control (0-31);
// null out of range.
PGXPValue *pgxp_gpr_shadow(uint32_t index);
PGXPValue *pgxp_gte_data_shadow(uint32_t index);
PGXPValue *pgxp_gte_ctrl_shadow(uint32_t index);
PGXPScalar *pgxp_gpr_scalar(uint32_t index);
PGXPScalar *pgxp_gte_data_scalar(uint32_t index);
PGXPScalar *pgxp_gte_ctrl_scalar(uint32_t index);

// Whether the shadow was written in the current generation.
int pgxp_value_current(const PGXPValue *value);
// Brings a current shadow in line with the native value v now seen: a
// changed half loses its precise value (and the depth), a changed word its
// projection.
void pgxp_value_validate(PGXPValue *value, uint32_t v);
// A shadow that knows nothing but its native value.
void pgxp_value_write_plain(PGXPValue *value, uint32_t v);

// A store went through the raw write paths: the word's shadow is stale.
void pgxp_invalidate_word(uint32_t address);
// Every shadow is stale (one generation step; deferred while suppressed).
void pgxp_invalidate_all(void);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t generation);

// Tracking pauses while suppressed (nested); the last end performs an
// invalidation deferred meanwhile. Both return the new active state.
int pgxp_suppress_begin(void);
int pgxp_suppress_end(void);
int pgxp_active(void);

// Nestable checkpoint of all shadows; begin returns the depth before it.
int pgxp_checkpoint_begin(void);
void pgxp_checkpoint_rollback(void);
int pgxp_checkpoint_depth(void);

// Captures a word's shadow (1), or 0 for a null out or an address that is
// unaligned, above 0xBFFFFFFF or neither RAM, scratchpad nor GPU-DMA memory.
int pgxp_capture_word_shadow(uint32_t address, uint32_t native, PGXPWordShadow *out);
// Puts a captured shadow back inside an open checkpoint; 1 on success.
int pgxp_restore_word_shadow(uint32_t address, uint32_t native, const PGXPWordShadow *shadow);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t native, const PGXPWordShadow *shadow);

// Forces tracking with CPU mode on for a projective render pass.
int pgxp_projective_scope_begin(PgxpProjectiveScope *scope);
void pgxp_projective_scope_end(PgxpProjectiveScope *scope);

// The value model as at power-on: no shadow memory, generation 1, no
// checkpoint, tracking off.
void pgxp_shadow_reset(void);

// ---- GTE side (pgxp_gte.cpp); every hook returns at once unless active ----
// A screen register written by MTC2/LWC2 (12-15), a screen register stored by
// SWC2, the end of a command, a projected point (16.16, clamped) with its SZ3
// and SXY2 word, and an MVMVA result.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
void pgxp_gte_op_end(uint32_t funct);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t sz3, uint32_t sxy2);
void pgxp_gte_mvmva(const PgxpMvmvaRecord *record);
// The last push kept its unclamped depth; it carries a projection record.
void pgxp_gte_mark_unclamped(uint32_t depth);
void pgxp_gte_set_projection(const float record[4]);
// A screen shadow copied to a memory word whose bits above the 11-bit
// coordinates changed from old to new (1), or nothing (0).
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t old_word, uint32_t new_word);
// Screen shadow 0-3 (SXY0-2, SXYP) when current with both halves; the
// checked form also wants its native to equal the word.
int pgxp_get_gte_sxy(uint32_t index, int32_t *x, int32_t *y);
int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t word, int check, int32_t *x, int32_t *y);

// A screen shadow's (index 0-3) or a memory word's homogeneous projection
// record: 1 when tracking is enabled with projection records, the shadow
// current, of this native word and with x, y and the record valid.
int pgxp_get_gte_projection(uint32_t index, uint32_t word, float record[4]);
int pgxp_load_projection(uint32_t address, uint32_t word, float record[4]);
// The unclamped depth a memory word's shadow keeps (current, of this word,
// with depth and the unclamped bit), while tracking runs with projection
// preservation; else 0.
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);

// RTPS/RTPT's unrounded projection from the MAC sums s1-s3 (before the
// shift), checked against IR1, IR2 and SZ3: 1 exact, 2 clamped (only with
// preservation on), 0 refused; x, y in 16.16 with the ratio num/den on x.
int pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int shift, int32_t ir1, int32_t ir2, uint32_t sz3,
                         uint32_t hs, int32_t ofx, int32_t ofy, int32_t num, int32_t den, int32_t *x, int32_t *y);
// Whether a preserved projection agrees with its SXY word (counted).
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t word);
// NCLIP from the precise SXY0-SXY2 of these words (units of 2^-32 of MAC0):
// 1 when all three are current, matching and accepted.
int pgxp_gte_nclip_precise(const uint32_t words[3], int64_t *out);

// ---- GPU side (pgxp_gte.cpp) ----
// The precise 16.16 position and depth of a packet vertex word at address
// (0xFFFFFFFF: not from guest memory) whose native coordinates are sx, sy:
// 2 from its shadow, 1 from the correction cache, 0 native (sx, sy << 16;
// depth kept from a shadow beyond tolerance). Counted in the statistics.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int32_t *x, int32_t *y,
                            uint16_t *depth);
// The same answer without statistics or outputs.
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int sx, int sy);
// A memory word's precise halves and depth: 1 when current, matching, both
// halves valid and a depth; else 0 with a word-miss record.
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *depth);

// ---- CPU side (pgxp_cpu.cpp) ----
// Called by the interpreter after each instruction of its kind, while
// g_pgxp_active: loads (LB-LWR) with the address and loaded value; stores
// (SB-SWR) with the address and stored value; COP2 transfers (MFC2, CFC2,
// MTC2, CTC2, LWC2, SWC2) with the value moved and the address (0 for the
// register moves); ALU results with the source values in register order
// (rs, rt; rs and the immediate; for SLL, SRL, SRA rt and the shift amount);
// multiply/divide with HI, LO, rs and rt.
typedef struct CPUState CPUState;
void psx_pgxp_load(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_cop2(CPUState *cpu, uint32_t insn, uint32_t value, uint32_t address);
void psx_pgxp_alu(CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState *cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
// psx_pgxp_alu's rules by kind, for a caller that has decoded the
// instruction: while g_pgxp_active, rd not register 0, a and b the values of
// rs and rt (or the immediate) before it ran. rt 0 gives an immediate
// operand; sub picks SUB(U); ori marks ORI; kind is SLL 0, SRL 2, SRA 3
// with the shifted value and amount. Moves (rd from src) include ADDU and
// OR with register 0; plain covers the comparisons.
void psx_pgxp_alu_move(uint32_t rd, uint32_t src, uint32_t result);
void psx_pgxp_alu_add(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result, int sub);
void psx_pgxp_alu_bitwise(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result, int ori);
void psx_pgxp_alu_or(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result);
void psx_pgxp_alu_addi(uint32_t rd, uint32_t rs, uint32_t a, int32_t k, uint32_t result);
void psx_pgxp_alu_shift(uint32_t rd, uint32_t rt, uint32_t value, uint32_t amount, uint32_t kind, uint32_t result);
void psx_pgxp_alu_lui(uint32_t rd, uint32_t result);
void psx_pgxp_alu_plain(uint32_t rd, uint32_t result);

// ---- Switches ----
// The switches as at power-on (all off but position fallback, tolerance
// 0.5) and the value model's power-on state.
void pgxp_settings_reset(void);
// Enabling allocates the memory shadow on first use (a failed allocation
// leaves tracking off). A change invalidates every shadow and returns whether
// tracking runs; no change returns whether the memory shadow exists.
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
// Homogeneous projection records on screen shadows; a change invalidates
// every shadow.
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking(void);
// The guest words read for the PC and frame of store-ring entries (null:
// 0).
void pgxp_set_trace_sources(const uint32_t *pc_word, const uint32_t *frame_word);
// The suppression depth and whether tracking runs now.
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

// ---- Requests and session arming (pgxp_session.cpp) ----
// A mod's request for tracking; CPU mode and culling count only with it.
void pgxp_mod_request(int requested, int cpu_mode, int culling);
int pgxp_mod_requested(int *cpu_mode, int *culling);
// Reads and clears the request.
int pgxp_mod_request_take(int *cpu_mode, int *culling);
// The session's corrections, for the next arming; returns texture.
int psx_pgxp_session_request_corrections(int geometry, int texture);
// Clears the mod request and the session request.
void psx_pgxp_session_reset(void);

// What start-up arms from: the video settings' switches.
typedef struct PgxpArmSettings {
    uint32_t geometry, texture, cpu_mode;
    float tolerance;
    uint32_t position_fallback, tolerance_given, position_fallback_given, preserve_projection;
    uint32_t player_withheld; // the player's switches do not count
    uint32_t culling_barred;
} PgxpArmSettings;

typedef struct PgxpPlan {
    int32_t geometry, texture, cpu_mode, culling;
} PgxpPlan;

// Turns the settings, PSX_GEOMETRY_CORRECTION, PSX_PERSPECTIVE_TEXTURING,
// PSX_PGXP_CPU_MODE, PSX_PGXP_CULLING (unset, 0 or 1) and the requests
// (taken) into the plan and applies it: tolerance, position fallback,
// preserve projection, culling, the geometry-correction cache, texture
// correction (through the host hooks) and CPU mode. The report (fifteen
// words, or null): the three settings switches, the four variables (-1
// unset), the mod request and its two flags, withheld, barred, and the
// session request with its two switches. Returns plan.
PgxpPlan *psx_pgxp_session_arm(PgxpPlan *plan, const PgxpArmSettings *settings, uint32_t report[15]);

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

// The renderers' notes: a triangle by its count of precise vertices (three
// or more, one or two, none), its detail record (appended to the triangle
// ring with the sequence and, while a checkpoint is open, pass 1), a quad
// with all or some of its vertices precise, a precise NCLIP that disagreed
// with the native sign and one whose cull was applied.
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const PgxpTriRecord *record);
void pgxp_note_rect_bypass(int all_precise);
void pgxp_note_nclip(int disagreed, int culled);

// The word-miss ring has its capacity, the triangle ring too (ring null
// until the first triangle is noted); the store ring is allocated by the
// first enable of tracking, until then ring null and capacity 0.
uint64_t pgxp_tri_ring(const PgxpTriRecord **ring, uint32_t *capacity);
uint64_t pgxp_store_ring(const PgxpStoreRecord **ring, uint32_t *capacity);
uint64_t pgxp_word_miss_ring(const PgxpMissRecord **ring, uint32_t *capacity);

// ---- Shadow ----
// One shadow entry: space 1 the general registers (keys 0..33, HI and LO at
// 32 and 33), 2 the GTE data registers (0..31), 0 guest memory by address.
// 0 for a key out of range or without shadow; else 1 with the entry (live:
// written in the current generation).
int pgxp_debug_shadow(int space, uint32_t key, int32_t *live, uint32_t *value, uint32_t *flags, int32_t *x16,
                      int32_t *y16, uint16_t *z);

// ---- Test hooks ----
// Writes screen shadow 0-3 (flags 7 with a depth, else 3), current or
// stale; reads one back (valid: current with a half valid).
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t native, int32_t x, int32_t y, uint16_t z, int current);
void pgxp_test_get_gte_sxy(uint32_t index, uint32_t *native, int32_t *x, int32_t *y, uint16_t *z, int *valid);

// ---- Order-table hints (nothing calls them yet) ----
// An address in the window whose masked form (& ~0x7FFC) is 0x800F0000 is
// remembered (untagged, or by the tag "CODE", "GLOW", "BOX_" packed first
// character lowest); both return the masked form.
uint32_t psx_kx_note_wood_batch_ot(uint32_t address);
uint32_t psx_kx_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
// The "CODE" address, else "GLOW", else "BOX_", else the untagged one.
uint32_t psx_kx_wood_batch_ot(void);
uint32_t psx_kx_note_sibling_ot_hint(uint32_t address);
uint32_t psx_kx_sibling_ot_hint(void);
}
