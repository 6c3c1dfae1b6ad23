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
// A loop that hands each result to the ALU and load rules keeps, in a
// TrackState, what it knows of every register's shadow and scalar, so that
// the common rules need neither read nor write them: a register is known
// when its shadow is absent or stale, or of its value with native halves
// (native_halves), and its byte then says which (current, the valid halves)
// and whether its scalar is current, and if so whether it is the value
// itself. The track_* rules take known operands inline from those bytes;
// an unknown operand's byte is learnt from its shadow first, and the
// operands still unknown then (not native) go through the full rule.
//
// A register the inline rules write is pending: its shadow and scalar are
// not written but kept in its byte, as the register's own halves with the
// byte's valid halves and a scalar of the value itself, or none (a scalar
// of another value is written at once). track_flush writes the pending
// registers as the full rules would have left them, and the loop writes
// them wherever something else can read them: a full rule's operands before
// it, everything before the devices are serviced or the full step runs a
// word (after which the loop starts again from track_begin, as those may
// change shadows and their generation) and when it ends. (Its other calls
// out, the executed-code marks and the transfer policy's questions, read
// no shadow.) A pending register holds the value its rule saw, since every
// register the loop writes goes through these rules; tracking stops only in
// a device service, so that nothing is pending where a load's rule finds it
// stopped.
//
// Registers are 0-31; a rule's destination is not 0 (the full rules are
// psx_pgxp_alu_*'s and psx_pgxp_load's).

// A register's byte.
constexpr uint32_t kTrackX = kPgxpXValid; // the shadow's low half is valid (its value's own)
constexpr uint32_t kTrackY = kPgxpYValid; // ... the high half
constexpr uint32_t kTrackCurrent = 4;     // the shadow is current (else absent or stale: no halves)
constexpr uint32_t kTrackKnown = 8;       // the rest of the byte holds (0: unknown)
constexpr uint32_t kTrackScalar = 16;     // the scalar is current, of the register's value
constexpr uint32_t kTrackScalarValue = 32; // ... and is the value itself
constexpr uint32_t kTrackPending = 64;     // the shadow and scalar are kept in the byte
static_assert(kTrackX == 1 && kTrackY == 2);
// Register 0's byte, which no rule writes: known, no shadow, the scalar 0.
constexpr uint32_t kTrackRegister0 = kTrackKnown | kTrackScalar | kTrackScalarValue;

// The inline rules read and write the bytes and ask for CPU mode and
// whether tracking runs through their state; they hand full() to the rules
// they call out to. A TrackState asks the switches each time.
struct TrackState {
    uint8_t reg[32];

    uint32_t get(uint32_t r) const { return reg[r]; }
    void set(uint32_t r, uint32_t b) { reg[r] = static_cast<uint8_t>(b); }
    TrackState &full() { return *this; }
    static bool cpu() { return cpu_mode(); }
    static bool active() { return g_pgxp_active != 0; }
};

// A TrackState for a run of words whose calls out change neither switch
// (see run_tracked_straight): CPU mode a constant of the run's code, whether
// tracking runs read once.
template <bool Cpu>
struct TrackRun {
    TrackState &state;
    bool running = g_pgxp_active != 0;

    uint32_t get(uint32_t r) const { return state.reg[r]; }
    void set(uint32_t r, uint32_t b) { state.reg[r] = static_cast<uint8_t>(b); }
    TrackState &full() { return state; }
    static constexpr bool cpu() { return Cpu; }
    bool active() const { return running; }
};

// A loop's first state: only register 0 known, with no shadow and the
// scalar 0 (its shadow is never written).
PSX_INLINE void track_begin(TrackState &t)
{
    for (uint8_t &b : t.reg)
        b = 0;
    t.reg[0] = kTrackRegister0;
}

// The byte of register r holding v, from its shadow and scalar (0 when
// its shadow is not native).
uint8_t track_learnt(uint32_t r, uint32_t v);

// The pending registers' shadows and scalars written (gpr: the registers'
// values); none is pending after it.
void track_flush(TrackState &t, const uint32_t *gpr);
// Register r's shadow and scalar written as track_flush writes them when it
// is pending (v: its value), for a rule that reads r's shadow alone.
void track_flush_register(TrackState &t, uint32_t r, uint32_t v);

// The rules for operands the inline rules do not know: the unknown ones
// learnt from their shadows first, then the inline rule when that makes
// them known, else the full rule, with the operands (values a, b) written
// first, then the bytes of the operands (but register 0's) and the
// destination learnt.
void track_full_bitwise(TrackState &t, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                        uint32_t result, bool ori);
void track_full_add(TrackState &t, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result,
                    bool sub);
void track_full_addi(TrackState &t, uint32_t rd, uint32_t rs, uint32_t a, int32_t k, uint32_t result);
void track_full_shift(TrackState &t, uint32_t rd, uint32_t rt, uint32_t value, uint32_t amount, uint32_t kind,
                      uint32_t result);
void track_full_load(TrackState &t, uint32_t insn, uint32_t address, uint32_t value);
// A move of register src holding a (psx_pgxp_alu_move, or with addi
// ADDIU's of 0) that is unknown or whose shadow is written: as above (the
// inline rule when src, learnt, has no current shadow).
void track_full_move(TrackState &t, uint32_t rd, uint32_t src, uint32_t a, bool addi);

// Register rd's byte is state, its shadow and scalar pending.
template <typename State>
PSX_INLINE void track_set(State &t, uint32_t rd, uint32_t state)
{
    t.set(rd, static_cast<uint8_t>(state | kTrackPending));
}

// Whether a register of byte s holding v has a scalar (gpr_scalar's valid):
// its own, or a shadow with both halves valid of a 16-bit value.
PSX_INLINE bool track_has_scalar(uint32_t s, uint32_t v)
{
    constexpr uint32_t both = kTrackCurrent | kTrackX | kTrackY;
    return (s & kTrackScalar) || ((s & both) == both && (v <= 0xFFFF || v >= 0xFFFF8000u));
}
// Whether that scalar (or the value standing in for none) is v itself.
PSX_INLINE bool track_scalar_is_value(uint32_t s)
{
    return (s & (kTrackScalar | kTrackScalarValue)) != kTrackScalar;
}
// The scalar of register r of byte s holding v (gpr_scalar's value).
PSX_INLINE double track_scalar(uint32_t r, uint32_t s, uint32_t v)
{
    return track_scalar_is_value(s) ? static_cast<int32_t>(v) : gpr_scalar_shadow(r)->value;
}

// The destination's scalar bits when the rule gives it the scalar value
// (have: a scalar rule applied) of result: none without CPU mode, the value
// itself kept in the byte, or another value written now.
PSX_INLINE uint32_t track_scalar_bits(uint32_t rd, bool have, double value, uint32_t result, bool cpu)
{
    if (!have || !cpu)
        return 0;
    if (__builtin_bit_cast(uint64_t, value) == __builtin_bit_cast(uint64_t, double(static_cast<int32_t>(result))))
        return kTrackScalar | kTrackScalarValue;
    set_scalar(gpr_scalar_shadow(rd), value, result);
    return kTrackScalar;
}
// The same for the sum of two operands' scalars that are their values
// (sum: that sum, exact in 64 bits).
PSX_INLINE uint32_t track_sum_bits(uint32_t rd, bool have, int64_t sum, uint32_t result, bool cpu)
{
    if (!have || !cpu)
        return 0;
    if (sum == static_cast<int32_t>(result))
        return kTrackScalar | kTrackScalarValue;
    set_scalar(gpr_scalar_shadow(rd), static_cast<double>(sum), result);
    return kTrackScalar;
}

// Of the valid halves of byte s (an operand holding v), those whose bits
// 0-10 are the result's: halves the bitwise rule carries over.
PSX_INLINE uint32_t track_carried(uint32_t s, uint32_t v, uint32_t result)
{
    const uint32_t d = result ^ v;
    return s & (((d & 0x7FFu) == 0 ? kTrackX : 0u) | ((d & 0x7FF0000u) == 0 ? kTrackY : 0u));
}

// A move of register src (0: a constant 0) holding a into rd, or ADDIU's
// of 0 (addi: its scalar is the source's + 0): rd becomes what src is.
template <typename State>
PSX_INLINE void track_copy(State &t, uint32_t rd, uint32_t src, uint32_t a, bool addi)
{
    const uint32_t s = t.get(src);
    if (__builtin_expect(!(s & kTrackKnown), 0) || ((s & (kTrackCurrent | kTrackPending)) == kTrackCurrent)) {
        track_full_move(t.full(), rd, src, a, addi); // unknown, or a written shadow, copied as it is
        return;
    }
    // A pending shadow (its own halves) or none (plain).
    uint32_t scalar = 0;
    if (t.cpu() && track_has_scalar(s, a)) {
        const double v = track_scalar(src, s, a);
        scalar = track_scalar_is_value(s) ? kTrackScalar | kTrackScalarValue
                                          : track_scalar_bits(rd, true, addi ? v + 0.0 : v, a, true);
    }
    track_set(t, rd, kTrackKnown | kTrackCurrent | (s & (kTrackX | kTrackY)) | scalar);
}

// A move of register src (0: a constant 0) into rd (psx_pgxp_alu_move).
template <typename State>
PSX_INLINE void track_move(State &t, uint32_t rd, uint32_t src, uint32_t result)
{
    track_copy(t, rd, src, result, false);
}

// The byte the bitwise rule gives its result from known operands of bytes
// sa, sb: its own halves, valid where an operand carries its valid half or
// the half is zero (and ORI's low half where the register's is plain or 0).
PSX_INLINE uint32_t track_bitwise_byte(uint32_t sa, uint32_t sb, uint32_t a, uint32_t b, uint32_t result, bool ori)
{
    uint32_t valid = track_carried(sa, a, result) | track_carried(sb, b, result) |
                     ((result & 0xFFFF) == 0 ? kTrackX : 0u) | (result <= 0xFFFF ? kTrackY : 0u);
    if (ori && (!(sa & kTrackCurrent) || (a & 0xFFFF) == 0))
        valid |= kTrackX;
    return kTrackKnown | kTrackCurrent | valid;
}

// AND, OR, XOR, NOR of registers rs and rt, and ANDI, ORI, XORI with rt 0
// and b the immediate (psx_pgxp_alu_bitwise): the result's own halves,
// valid where an operand carries its valid half or the half is zero.
template <typename State>
PSX_INLINE void track_bitwise(State &t, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                              uint32_t result, bool ori)
{
    const uint32_t sa = t.get(rs), sb = t.get(rt);
    if (__builtin_expect(!(sa & sb & kTrackKnown), 0)) {
        track_full_bitwise(t.full(), rd, rs, rt, a, b, result, ori);
        return;
    }
    track_set(t, rd, track_bitwise_byte(sa, sb, a, b, result, ori));
}

// ANDI, ORI, XORI of register rs and the immediate b: track_bitwise with rt
// 0, whose byte carries no half.
template <typename State>
PSX_INLINE void track_bitwise_imm(State &t, uint32_t rd, uint32_t rs, uint32_t a, uint32_t b, uint32_t result,
                                  bool ori)
{
    const uint32_t sa = t.get(rs);
    if (__builtin_expect(!(sa & kTrackKnown), 0)) {
        track_full_bitwise(t.full(), rd, rs, 0, a, b, result, ori);
        return;
    }
    track_set(t, rd, track_bitwise_byte(sa, kTrackRegister0, a, b, result, ori));
}

// OR of registers (psx_pgxp_alu_or): with register 0, a move.
template <typename State>
PSX_INLINE void track_or(State &t, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                         uint32_t result)
{
    if (rs == 0 || rt == 0)
        track_move(t, rd, rt == 0 ? rs : rt, result);
    else
        track_bitwise(t, rd, rs, rt, a, b, result, false);
}

// ADDU, SUBU (ADD, SUB) of registers (psx_pgxp_alu_add): an addition of
// native operands is plain or has the result's own halves.
template <typename State>
PSX_INLINE void track_add(State &t, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                          uint32_t result, bool sub)
{
    if ((!sub && rs == 0) || rt == 0) { // a move through register 0
        track_move(t, rd, rt == 0 ? rs : rt, result);
        return;
    }
    const uint32_t sa = t.get(rs), sb = t.get(rt);
    if (__builtin_expect(!(sa & sb & kTrackKnown), 0)) {
        track_full_add(t.full(), rd, rs, rt, a, b, result, sub);
        return;
    }
    uint32_t byte = kTrackKnown | kTrackCurrent; // plain, no scalar, unless a rule below applies in CPU mode
    if (t.cpu() && result == (sub ? a - b : a + b)) {
        const uint32_t low = sub ? (a & 0xFFFF) - (b & 0xFFFF) : (a & 0xFFFF) + (b & 0xFFFF);
        if (low <= 0xFFFF && ((sa | sb) & kTrackCurrent)) // the halves add to its own
            byte |= kTrackX | kTrackY;
        if (track_has_scalar(sa, a) || track_has_scalar(sb, b)) {
            if (track_scalar_is_value(sa) && track_scalar_is_value(sb)) {
                const int64_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
                byte |= track_sum_bits(rd, true, sub ? x - y : x + y, result, true);
            } else {
                const double x = track_scalar(rs, sa, a), y = track_scalar(rt, sb, b);
                byte |= track_scalar_bits(rd, true, sub ? x - y : x + y, result, true);
            }
        }
    }
    track_set(t, rd, byte);
}

// ADDIU (ADDI) of rs and k (psx_pgxp_alu_addi): of a native operand, a copy
// (k 0), or plain or the result's own halves.
template <typename State>
PSX_INLINE void track_addi(State &t, uint32_t rd, uint32_t rs, uint32_t a, int32_t k, uint32_t result)
{
    const uint32_t s = t.get(rs);
    if (__builtin_expect(!(s & kTrackKnown), 0)) {
        track_full_addi(t.full(), rd, rs, a, k, result);
        return;
    }
    if (k == 0) {
        track_copy(t, rd, rs, a, true);
        return;
    }
    uint32_t byte = kTrackKnown | kTrackCurrent; // plain, no scalar, unless a rule below applies in CPU mode
    if (t.cpu() && result == a + static_cast<uint32_t>(k)) {
        if ((s & (kTrackX | kTrackY)) && (a & 0xFFFF) + static_cast<uint32_t>(k) <= 0xFFFF)
            byte |= kTrackX | kTrackY;
        if (track_has_scalar(s, a))
            byte |= track_scalar_is_value(s)
                        ? track_sum_bits(rd, true, int64_t{static_cast<int32_t>(a)} + k, result, true)
                        : track_scalar_bits(rd, true, track_scalar(rs, s, a) + k, result, true);
    }
    track_set(t, rd, byte);
}

// A shift of register rt holding value by amount, kind 0 left, 2 logical
// right, 3 arithmetic right (psx_pgxp_alu_shift): of a native operand,
// plain or, by 16 in CPU mode, the half moved as valid as it was and the
// zero or sign half valid, each the result's own.
template <typename State>
PSX_INLINE void track_shift(State &t, uint32_t rd, uint32_t rt, uint32_t value, uint32_t amount,
                            uint32_t kind, uint32_t result)
{
    const uint32_t s = t.get(rt);
    if (__builtin_expect(!(s & kTrackKnown) || kind == 1, 0)) {
        track_full_shift(t.full(), rd, rt, value, amount, kind, result);
        return;
    }
    const bool cpu = t.cpu(), left = kind == 0;
    uint32_t valid = 0;
    if (amount == 16 && cpu && (s & kTrackCurrent))
        valid = left ? kTrackX | (s & kTrackX ? kTrackY : 0u) : kTrackY | (s & kTrackY ? kTrackX : 0u);
    uint32_t scalar = 0;
    if (cpu && track_has_scalar(s, value)) {
        const bool fits = !left || (static_cast<int32_t>(result) >> amount) == static_cast<int32_t>(value);
        const bool have = fits && !(kind == 2 && static_cast<int32_t>(value) < 0);
        if (left && track_scalar_is_value(s)) {
            scalar = have ? kTrackScalar | kTrackScalarValue : 0u; // the value shifted, which fits
        } else {
            // Scaling by a power of two is exact (the scalars stay far from
            // the limits of a double).
            const double v = track_scalar(rt, s, value), scale = static_cast<double>(uint64_t{1} << amount);
            scalar = track_scalar_bits(rd, have, left ? v * scale : v / scale, result, cpu);
        }
    }
    track_set(t, rd, kTrackKnown | kTrackCurrent | valid | scalar);
}

// LUI (both halves valid, its own), and a result with no shadow rule (SLT
// and the like: plain).
template <typename State>
PSX_INLINE void track_lui(State &t, uint32_t rd) { track_set(t, rd, kTrackKnown | kTrackCurrent | kTrackX | kTrackY); }
template <typename State>
PSX_INLINE void track_plain(State &t, uint32_t rd) { track_set(t, rd, kTrackKnown | kTrackCurrent); }

// LB and LBU into rt (psx_pgxp_load): the value, plain.
template <typename State>
PSX_INLINE void track_load_byte(State &t, uint32_t insn, uint32_t rt, uint32_t address, uint32_t value)
{
    if (__builtin_expect(!t.active(), 0))
        track_full_load(t.full(), insn, address, value);
    else
        track_plain(t, rt);
}

// Whether a current shadow of v is exactly what a pending register's
// writing leaves: its own halves, as valid as its flags say, and nothing else.
// (Every field compared at once, without a branch: the words differ from
// what that writing leaves by no bit.)
PSX_INLINE bool track_own_shadow(const PGXPValue *m, uint32_t v)
{
    static_assert(offsetof(PGXPValue, y) == 4 && offsetof(PGXPValue, z) == 8 && offsetof(PGXPValue, flags) == 10 &&
                  offsetof(PGXPValue, native) == 12 && sizeof m->projection == 16);
    // Read as words: the halves; the depth, the flags and the native value;
    // the projection in two (one vector read made the loops spill it).
    uint64_t halves, depth_native, projection[2];
    __builtin_memcpy(&halves, &m->x, sizeof halves);
    __builtin_memcpy(&depth_native, &m->z, sizeof depth_native);
    __builtin_memcpy(&projection[0], &m->projection[0], sizeof projection[0]);
    __builtin_memcpy(&projection[1], &m->projection[2], sizeof projection[1]);
    const uint32_t flags = static_cast<uint32_t>(depth_native >> 16);
    const uint32_t x = (v << 16) & (0u - (flags & kTrackX)), y = (v & 0xFFFF0000u) & (0u - ((flags >> 1) & 1));
    const uint64_t own = x | uint64_t{y} << 32;
    const uint64_t valid = uint64_t{kTrackX | kTrackY} << 16; // the flags it may have
    const uint64_t differ = (halves ^ own) | ((depth_native | valid) ^ (valid | uint64_t{v} << 32));
    return (differ | projection[0] | projection[1]) == 0;
}

// LW into rt of value from the word whose shadow is m: the shadow,
// validated; pending when that leaves a plain shadow or the word's own
// halves.
template <typename State>
PSX_INLINE void track_load_shadowed(State &t, uint32_t rt, PGXPValue *m, uint32_t value)
{
    if (!shadow_current(m)) {
        track_plain(t, rt);
        return;
    }
    if (track_own_shadow(m, value)) { // validated as it is
        track_set(t, rt, kTrackKnown | kTrackCurrent | m->flags);
        return;
    }
    drop(gpr_scalar_shadow(rt));
    PGXPValue *d = gpr_shadow(rt);
    copy_validated(d, m, value);
    t.set(rt, native_halves(Operand{d, value}) ? kTrackKnown | kTrackCurrent | d->flags : 0);
}

// LW into rt from address (psx_pgxp_load): track_load_shadowed with the
// word's shadow.
template <typename State>
PSX_INLINE void track_load_word(State &t, uint32_t insn, uint32_t rt, uint32_t address, uint32_t value)
{
    if (__builtin_expect(!t.active() || (address & 3), 0)) {
        track_full_load(t.full(), insn, address, value);
        return;
    }
    track_load_shadowed(t, rt, word_shadow_w(address), value);
}

// The RAM words' records a loop's LW finds its word's shadow in (by its
// RAM offset): the memory shadow while tracking runs outside a checkpoint,
// else null.
PSX_INLINE PGXPValue *track_ram_records()
{
    return g_pgxp_active && g_shadow.checkpoint.depth == 0 ? g_shadow.memory : nullptr;
}

// LW into rt from the RAM word at offset (an aligned word the loop read from
// RAM directly, at address): track_load_word with the word's record found
// in records (track_ram_records) from its offset when there are any.
template <typename State>
PSX_INLINE void track_load_ram_record(State &t, uint32_t insn, uint32_t rt, uint32_t address,
                                      PGXPValue *records, uint32_t offset, uint32_t value)
{
    if (__builtin_expect(!records, 0))
        track_load_word(t, insn, rt, address, value);
    else
        track_load_shadowed(t, rt, &records[offset >> 2], value);
}

} // namespace Velmorant::PGXP
