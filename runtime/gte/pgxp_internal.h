// What the PGXP files share among themselves: the value model's state and
// its small accessors (inline, as the CPU hooks run them on every tracked
// instruction), the statistics being counted, the trace rings being written,
// the shadow copy rules and the acceptance test of a precise half against
// its native coordinate.
#pragma once
#include "pgxp.h"

#include "psx_cpu.h"

#include <cstddef>

namespace Velmorant::PGXP {

// The register shadows: CPU registers (0-31, HI, LO), GTE data and control
// registers, and their scalars.
struct Registers {
    PGXPValue gpr[kPgxpGprShadows], gte_data[kPgxpGteShadows], gte_ctrl[kPgxpGteShadows];
    PGXPScalar gpr_scalar[kPgxpGprShadows], data_scalar[kPgxpGteShadows], ctrl_scalar[kPgxpGteShadows];
};

struct LogRecord;

struct Checkpoint {
    int depth;
    uint8_t *bitmap;
    PGXPValue *block; // the memory shadow when the checkpoint began
    LogRecord *log;
    size_t count, capacity;
    bool lossy;
    Registers registers;
    uint32_t generation, suppress;
    bool deferred;
};

// The value model's state (pgxp_shadow.cpp keeps it; the hooks read the
// register shadows and the generation directly on every instruction).
struct PgxpShadow {
    PGXPValue *memory; // kPgxpMemoryRecords, allocated on the first enable
    PGXPValue scratch[kPgxpScratchRecords];
    Registers registers;
    uint32_t generation;
    bool enabled;
    uint32_t suppress;
    bool deferred_invalidate;
    bool failure_reported;
    Checkpoint checkpoint;
};

extern PgxpShadow g_shadow;

// The record of the RAM word at physical address p (below 8 MiB, its
// mirrors folded), while the memory shadow exists.
inline PGXPValue *ram_record(uint32_t p) { return &g_shadow.memory[((p & g_psx_ram_mask) & 0x7FFFFFu) >> 2]; }
// pgxp_ptr_w, with its path for RAM outside a checkpoint inline (the CPU
// hooks ask on every load and store).
inline PGXPValue *word_shadow_w(uint32_t address)
{
    const uint32_t p = address & 0x1FFFFFFFu;
    if (p <= 0x7FFFFFu && g_shadow.memory && g_shadow.checkpoint.depth == 0)
        return ram_record(p);
    return pgxp_ptr_w(address);
}

// Precision geometry's switches (pgxp.cpp keeps them; the hooks read them
// on every tracked instruction).
struct PgxpSettings {
    int32_t cpu_mode, projection_tracking, position_fallback, preserve_projection, culling;
    float tolerance;
};

extern PgxpSettings g_settings;

inline bool cpu_mode() { return g_settings.cpu_mode != 0; }
inline bool preserve_projection() { return g_settings.preserve_projection != 0; }

// Whether a shadow was written in the current generation.
inline bool shadow_current(const PGXPValue *value) { return value && value->generation == g_shadow.generation; }
// A shadow becomes the plain value v of the current generation.
inline void shadow_write_plain(PGXPValue *value, uint32_t v)
{
    *value = PGXPValue{};
    value->native = v;
    value->generation = g_shadow.generation;
}
// pgxp_value_validate, inline (the CPU hooks' copies run it): a changed
// half loses its precise value and the depth, a changed word its projection.
inline void shadow_validate(PGXPValue *value, uint32_t v)
{
    if (value->native != v)
        value->flags &= ~(kPgxpProjectionValid | kPgxpUnclampedDepth);
    if (((value->native ^ v) & 0xFFFFu) && (value->flags & kPgxpXValid))
        value->flags &= ~(kPgxpXValid | kPgxpZValid | kPgxpXNear);
    if (((value->native ^ v) >> 16) && (value->flags & kPgxpYValid))
        value->flags &= ~(kPgxpYValid | kPgxpZValid | kPgxpYNear);
    value->native = v;
}
// Register r's shadow and scalar shadow (r below kPgxpGprShadows).
inline PGXPValue *gpr_shadow(uint32_t r) { return &g_shadow.registers.gpr[r]; }
inline PGXPScalar *gpr_scalar_shadow(uint32_t r) { return &g_shadow.registers.gpr_scalar[r]; }

// The live statistics record.
PgxpStats &stats();

// A word-miss record of a failed precise word load (reason 1-4).
void note_word_miss(uint32_t address, uint32_t word, const PGXPValue *record, uint8_t reason);
// A store-ring entry (when the ring exists) for a store of value at address
// by opcode from register reg; src is the source shadow, dst the result.
void note_store(uint32_t address, uint32_t value, uint8_t opcode, uint8_t reg, const PGXPValue *src,
                const PGXPValue *dst);
// Allocates the store ring on the first enable; false when it cannot be had.
bool store_ring_allocate();

// The current shadow or null (absent, stale).
inline PGXPValue *current(PGXPValue *value) { return shadow_current(value) ? value : nullptr; }
// dst becomes src validated against native, or a plain native when src is
// absent or stale.
inline void copy_validated(PGXPValue *dst, PGXPValue *src, uint32_t native)
{
    if (!dst)
        return;
    if (shadow_current(src)) {
        // Validated in a copy, which both take (so that the fields just
        // written are not read back).
        PGXPValue v = *src;
        shadow_validate(&v, native);
        src->flags = v.flags;
        src->native = v.native;
        *dst = v;
    } else {
        shadow_write_plain(dst, native);
    }
}
// A scalar shadow current and of this native value; writing one.
inline bool scalar_current(const PGXPScalar *scalar, uint32_t native)
{
    return scalar && scalar->generation == g_shadow.generation && static_cast<uint32_t>(scalar->native) == native;
}
inline void set_scalar(PGXPScalar *scalar, double value, uint32_t native)
{
    if (scalar)
        *scalar = PGXPScalar{value, static_cast<int32_t>(native), g_shadow.generation};
}

// The precise value of a register holding v: its scalar when current and of
// v, else a current shadow of v with both halves valid whose high half is
// v's (a 16-bit value, sign- or zero-extended) gives its low half; valid
// false (and (double)v) when neither.
inline double register_scalar(const PGXPScalar *scalar, const PGXPValue *shadow, uint32_t v, bool *valid)
{
    *valid = true;
    if (scalar_current(scalar, v))
        return scalar->value;
    const uint16_t both = kPgxpXValid | kPgxpYValid;
    const bool extended16 = v <= 0xFFFF || v >= 0xFFFF8000u;
    if (shadow_current(shadow) && shadow->native == v && (shadow->flags & both) == both && extended16 &&
        shadow->y == static_cast<int32_t>(v & 0xFFFF0000u))
        return shadow->x / 65536.0 + (v < 0x10000 && (v & 0x8000) ? 65536.0 : 0.0);
    *valid = false;
    return static_cast<int32_t>(v);
}
// Drops a scalar shadow.
inline void drop(PGXPScalar *scalar)
{
    if (scalar)
        scalar->generation = 0;
}

// One operand of an ALU rule: its shadow when current, its value.
struct Operand {
    const PGXPValue *shadow;
    uint32_t value;
};
// The bitwise rule (AND, OR, XOR, NOR and their immediates; ori for ORI):
// d becomes the result's shadow, carrying the operands' usable halves whose
// low 11 bits match the result's and, from an operand carrying both, its
// depth. d may be one of the operands' shadows.
void alu_bitwise_full(PGXPValue *d, Operand a, Operand b, uint32_t result, bool ori);
// The same rule for operands that are absent or whose valid halves are
// their values' own, with no other flag (integer code's, mostly): the same
// shadow, cheaper. False, with d untouched, for other operands.
bool alu_bitwise_native(PGXPValue *d, Operand a, Operand b, uint32_t result, bool ori);

// Step 1 of the acceptance test for one half: whether the precise value
// agrees with the native coordinate (fraction bit `near`, native half bits).
inline bool half_consistent(int32_t precise, int32_t native, bool near, uint32_t native_half)
{
    const int64_t d = int64_t{precise} - int64_t{native} * 65536;
    if (near)
        return d >= -0xFFFF && d <= 0x1FFFF;
    const uint32_t sign = native < 0 ? 3u : 0u;
    if (!preserve_projection() || native < -1023 || native > 1022 || ((native_half >> 11) & 3) != sign)
        return (precise >> 16) == native;
    return d >= -0x3FFFF && d <= 0x4FFFF;
}

} // namespace Velmorant::PGXP
