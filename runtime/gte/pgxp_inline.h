// Precision geometry's value model as its CPU rules run it on every
// tracked instruction: the state of the shadows and switches, the small
// accessors and copy rules, and the cheap paths of the ALU and load rules.
// The PGXP files share them, and a tracking interpreter's loop runs the
// rules' cheap paths inline (the track_* rules at the end), so that the
// common case makes no call.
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
// Whether an operand is absent or a shadow of its value with no more than
// valid halves, each its value's own half: the operands of integer code
// whose halves the rules made valid (from a zero half, say).
PSX_INLINE bool native_halves(const Operand &o)
{
    const PGXPValue *v = o.shadow;
    return !v || (v->native == o.value && (v->flags & ~(kPgxpXValid | kPgxpYValid)) == 0 &&
                  (!(v->flags & kPgxpXValid) || v->x == static_cast<int32_t>(o.value << 16)) &&
                  (!(v->flags & kPgxpYValid) || v->y == static_cast<int32_t>(o.value & 0xFFFF0000u)));
}

// d becomes result's shadow with the valid halves `valid` (of kPgxpXValid,
// kPgxpYValid), each the result's own.
PSX_INLINE void write_own_halves(PGXPValue *d, uint32_t result, uint16_t valid)
{
    shadow_write_plain(d, result);
    d->x = valid & kPgxpXValid ? static_cast<int32_t>(result << 16) : 0;
    d->y = valid & kPgxpYValid ? static_cast<int32_t>(result & 0xFFFF0000u) : 0;
    d->flags = valid;
}

// Whether an operand carries half h (its bits 0-10 those of the result's).
PSX_INLINE bool carries_native(const Operand &o, uint32_t result, int h)
{
    const uint16_t valid = h ? kPgxpYValid : kPgxpXValid;
    return o.shadow && (o.shadow->flags & valid) && (((result ^ o.value) >> (16 * h)) & 0x7FF) == 0;
}

// The bitwise rule's shadow for operands with native halves (native_halves),
// written to d (which may be one of theirs).
PSX_INLINE void bitwise_of_native(PGXPValue *d, Operand a, Operand b, uint32_t result, bool ori)
{
    // A carried half is the operand's whole half moved to the result's, which
    // is the result's own half; so are the zero halves and ORI's low half.
    const bool x = carries_native(a, result, 0) || carries_native(b, result, 0) || (result & 0xFFFF) == 0 ||
                   (ori && (!a.shadow || (a.value & 0xFFFF) == 0));
    const bool y = carries_native(a, result, 1) || carries_native(b, result, 1) || result <= 0xFFFF;
    write_own_halves(d, result, (x ? kPgxpXValid : 0) | (y ? kPgxpYValid : 0));
}

// The scalar of register r holding v (valid false: none, (double)v);
// register 0's is 0.
PSX_INLINE double gpr_scalar(uint32_t r, uint32_t v, bool *valid)
{
    *valid = true;
    if (r == 0)
        return 0;
    return register_scalar(gpr_scalar_shadow(r), gpr_shadow(r), v, valid);
}

// The destination's scalar: written when a scalar rule applied in CPU mode,
// else dropped.
PSX_INLINE void finish_scalar(uint32_t r, bool have, double value, uint32_t result, bool cpu)
{
    if (r == 0)
        return;
    if (have && cpu)
        set_scalar(gpr_scalar_shadow(r), value, result);
    else
        drop(gpr_scalar_shadow(r));
}

// A move of register src (0: a constant 0) into rd, with its scalar.
PSX_INLINE void move_rule(uint32_t rd, uint32_t src, uint32_t result)
{
    copy_validated(gpr_shadow(rd), src ? gpr_shadow(src) : nullptr, result);
    bool have = false;
    const double value = gpr_scalar(src, result, &have);
    finish_scalar(rd, have, value, result, cpu_mode());
}

// A shift's destination scalar: the source's (have, s) scaled when the
// shift of value by amount (kind 0 left, 2 logical right, 3 arithmetic
// right) keeps it.
PSX_INLINE void finish_shift_scalar(uint32_t rd, bool have, double s, uint32_t value, uint32_t amount, uint32_t kind,
                                    uint32_t result, bool cpu)
{
    const bool left = kind == 0;
    const bool fits = !left || (static_cast<int32_t>(result) >> amount) == static_cast<int32_t>(value);
    have = have && fits && !(kind == 2 && static_cast<int32_t>(value) < 0);
    // Scaling by a power of two is exact (the scalars stay far from the
    // limits of a double).
    const double scale = static_cast<double>(uint64_t{1} << amount);
    finish_scalar(rd, have, have ? (left ? s * scale : s / scale) : 0, result, cpu);
}

// LUI's result: both halves valid, its own; and a result with no shadow
// rule (SLT and the like), plain.
PSX_INLINE void lui_rule(uint32_t rd, uint32_t result)
{
    PGXPValue *d = gpr_shadow(rd);
    shadow_write_plain(d, result);
    d->y = static_cast<int32_t>(result & 0xFFFF0000u);
    d->flags = kPgxpXValid | kPgxpYValid;
    drop(gpr_scalar_shadow(rd));
}
PSX_INLINE void plain_rule(uint32_t rd, uint32_t result)
{
    shadow_write_plain(gpr_shadow(rd), result);
    drop(gpr_scalar_shadow(rd));
}

// ---- A tracking loop's rules ----
// A loop that hands each result to the ALU and load rules keeps a word
// `known` of the registers whose shadows it knows to be native: bit r set
// when register r's shadow is absent or stale, or of its value with native
// halves (native_halves). The track_* rules take operands known so on an
// inline path that tests one bit per operand; other operands go through the
// full rule, which then learns their bits. The shadows and scalars either
// way are the full rule's, and the destination's bit is kept. A clear bit is
// only unknown: the loop starts with none set but register 0's (registers
// change between loops), and every register it writes goes through one of
// these rules. Registers are 0-31; a rule's destination is not 0 (the full
// rules are psx_pgxp_alu_*'s and psx_pgxp_load's).

// Bit r of known set to whether register r holding v is native.
PSX_INLINE uint32_t track_learn(uint32_t known, uint32_t r, uint32_t v)
{
    const PGXPValue *s = gpr_shadow(r);
    const bool native = !shadow_current(s) || native_halves(Operand{s, v});
    return (known & ~(1u << r)) | (native ? 1u << r : 0u);
}

// A loop's first word: register 0's bit (its shadow is never written, so the
// bit holds while the loop runs; the rules read it for ADDIU and SUBU of
// register 0).
PSX_INLINE uint32_t track_begin() { return track_learn(0, 0, 0); }

// Whether the registers of `regs` (a mask) are known native.
PSX_INLINE bool track_known(uint32_t known, uint32_t regs) { return (regs & ~known) == 0; }

// gpr_scalar of a register known native: a shadow with both halves valid
// gives v itself (its halves are v's own).
PSX_INLINE double known_scalar(uint32_t r, uint32_t v, bool *valid)
{
    *valid = true;
    if (r == 0)
        return 0;
    const PGXPScalar *scalar = gpr_scalar_shadow(r);
    if (scalar_current(scalar, v))
        return scalar->value;
    const PGXPValue *s = gpr_shadow(r);
    const uint16_t both = kPgxpXValid | kPgxpYValid;
    *valid = shadow_current(s) && (s->flags & both) == both && (v <= 0xFFFF || v >= 0xFFFF8000u);
    return static_cast<int32_t>(v);
}

// The full rules, then the bits of the operands (but register 0's) and the
// destination learnt.
uint32_t track_full_bitwise(uint32_t known, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                            uint32_t result, bool ori);
uint32_t track_full_add(uint32_t known, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                        uint32_t result, bool sub);
uint32_t track_full_addi(uint32_t known, uint32_t rd, uint32_t rs, uint32_t a, int32_t k, uint32_t result);
uint32_t track_full_shift(uint32_t known, uint32_t rd, uint32_t rt, uint32_t value, uint32_t amount, uint32_t kind,
                          uint32_t result);
uint32_t track_full_load(uint32_t known, uint32_t insn, uint32_t address, uint32_t value);

// A move of register src (0: a constant 0) into rd (psx_pgxp_alu_move): rd
// becomes what src is, so its bit is src's.
PSX_INLINE void track_move(uint32_t &known, uint32_t rd, uint32_t src, uint32_t result)
{
    move_rule(rd, src, result);
    const uint32_t native = src ? (known >> src) & 1u : 1u;
    known = (known & ~(1u << rd)) | (native << rd);
}

// AND, OR, XOR, NOR of registers rs and rt, and ANDI, ORI, XORI with rt 0
// and b the immediate (psx_pgxp_alu_bitwise).
PSX_INLINE void track_bitwise(uint32_t &known, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                              uint32_t result, bool ori)
{
    if (__builtin_expect(!track_known(known, (1u << rs) | (1u << rt)), 0)) {
        known = track_full_bitwise(known, rd, rs, rt, a, b, result, ori);
        return;
    }
    const Operand oa{rs ? current(gpr_shadow(rs)) : nullptr, a}, ob{rt ? current(gpr_shadow(rt)) : nullptr, b};
    bitwise_of_native(gpr_shadow(rd), oa, ob, result, ori);
    drop(gpr_scalar_shadow(rd));
    known |= 1u << rd;
}

// OR of registers (psx_pgxp_alu_or): with register 0, a move.
PSX_INLINE void track_or(uint32_t &known, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                         uint32_t result)
{
    if (rs == 0 || rt == 0)
        track_move(known, rd, rt == 0 ? rs : rt, result);
    else
        track_bitwise(known, rd, rs, rt, a, b, result, false);
}

// ADDU, SUBU (ADD, SUB) of registers (psx_pgxp_alu_add): an addition of
// native operands is plain or has the result's own halves.
PSX_INLINE void track_add(uint32_t &known, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                          uint32_t result, bool sub)
{
    if ((!sub && rs == 0) || rt == 0) { // a move through register 0
        track_move(known, rd, rt == 0 ? rs : rt, result);
        return;
    }
    if (__builtin_expect(!track_known(known, (1u << rs) | (1u << rt)), 0)) {
        known = track_full_add(known, rd, rs, rt, a, b, result, sub);
        return;
    }
    bool hs = false, ht = false;
    const double sa = known_scalar(rs, a, &hs), sb = known_scalar(rt, b, &ht);
    const bool cpu = cpu_mode(), exact = result == (sub ? a - b : a + b);
    const uint32_t low = sub ? (a & 0xFFFF) - (b & 0xFFFF) : (a & 0xFFFF) + (b & 0xFFFF);
    const bool present = shadow_current(gpr_shadow(rs)) || shadow_current(gpr_shadow(rt));
    const bool own = cpu && exact && low <= 0xFFFF && present; // the halves add to the result's own
    write_own_halves(gpr_shadow(rd), result, own ? kPgxpXValid | kPgxpYValid : 0);
    finish_scalar(rd, (hs || ht) && exact, sub ? sa - sb : sa + sb, result, cpu);
    known |= 1u << rd;
}

// ADDIU (ADDI) of rs and k (psx_pgxp_alu_addi): of a native operand, a move
// (k 0), or plain or the result's own halves.
PSX_INLINE void track_addi(uint32_t &known, uint32_t rd, uint32_t rs, uint32_t a, int32_t k, uint32_t result)
{
    if (__builtin_expect(!track_known(known, 1u << rs), 0)) {
        known = track_full_addi(known, rd, rs, a, k, result);
        return;
    }
    bool have = false;
    const double s = known_scalar(rs, a, &have);
    const bool cpu = cpu_mode(), exact = result == a + static_cast<uint32_t>(k);
    PGXPValue *d = gpr_shadow(rd);
    if (k == 0) {
        copy_validated(d, rs ? gpr_shadow(rs) : nullptr, result);
    } else {
        const PGXPValue *v = current(gpr_shadow(rs));
        const bool own = v && (v->flags & (kPgxpXValid | kPgxpYValid)) && cpu && exact &&
                         (a & 0xFFFF) + static_cast<uint32_t>(k) <= 0xFFFF;
        write_own_halves(d, result, own ? kPgxpXValid | kPgxpYValid : 0);
    }
    finish_scalar(rd, have && exact, s + k, result, cpu);
    known |= 1u << rd;
}

// A shift of register rt holding value by amount, kind 0 left, 2 logical
// right, 3 arithmetic right (psx_pgxp_alu_shift): of a native operand,
// plain or, by 16 in CPU mode, the half moved as valid as it was and the
// zero or sign half valid, each the result's own.
PSX_INLINE void track_shift(uint32_t &known, uint32_t rd, uint32_t rt, uint32_t value, uint32_t amount,
                            uint32_t kind, uint32_t result)
{
    if (__builtin_expect(!track_known(known, 1u << rt) || kind == 1, 0)) {
        known = track_full_shift(known, rd, rt, value, amount, kind, result);
        return;
    }
    const bool cpu = cpu_mode(), left = kind == 0;
    bool have = false;
    const double s = cpu ? known_scalar(rt, value, &have) : 0; // before rd, which may be rt, is written
    const PGXPValue *v = current(gpr_shadow(rt));
    uint16_t valid = 0;
    if (amount == 16 && cpu && v)
        valid = left ? kPgxpXValid | (v->flags & kPgxpXValid ? kPgxpYValid : 0)
                     : kPgxpYValid | (v->flags & kPgxpYValid ? kPgxpXValid : 0);
    write_own_halves(gpr_shadow(rd), result, valid);
    finish_shift_scalar(rd, have, s, value, amount, kind, result, cpu);
    known |= 1u << rd;
}

// LUI, and a result with no shadow rule (SLT and the like).
PSX_INLINE void track_lui(uint32_t &known, uint32_t rd, uint32_t result)
{
    lui_rule(rd, result);
    known |= 1u << rd;
}
PSX_INLINE void track_plain(uint32_t &known, uint32_t rd, uint32_t result)
{
    plain_rule(rd, result);
    known |= 1u << rd;
}

// LB and LBU into rt (psx_pgxp_load): the value, plain.
PSX_INLINE void track_load_byte(uint32_t &known, uint32_t insn, uint32_t rt, uint32_t address, uint32_t value)
{
    if (__builtin_expect(!g_pgxp_active, 0)) {
        known = track_full_load(known, insn, address, value);
        return;
    }
    if (rt == 0)
        return;
    plain_rule(rt, value);
    known |= 1u << rt;
}

// LW into rt from address (psx_pgxp_load): the word's shadow, validated.
PSX_INLINE void track_load_word(uint32_t &known, uint32_t insn, uint32_t rt, uint32_t address, uint32_t value)
{
    if (__builtin_expect(!g_pgxp_active || (address & 3), 0)) {
        known = track_full_load(known, insn, address, value);
        return;
    }
    if (rt == 0)
        return;
    drop(gpr_scalar_shadow(rt));
    PGXPValue *d = gpr_shadow(rt);
    copy_validated(d, word_shadow_w(address), value);
    known = (known & ~(1u << rt)) | (native_halves(Operand{d, value}) ? 1u << rt : 0u);
}

} // namespace Velmorant::PGXP
