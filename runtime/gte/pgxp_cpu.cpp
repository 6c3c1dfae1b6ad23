// PGXP through guest CPU instructions: the interpreter hands each load,
// store, COP2 transfer, ALU and multiply/divide result here, and the
// register and memory shadows follow the values so a projected screen word
// keeps its sub-pixel halves and depth wherever the guest moves it. In CPU
// mode whole-register doubles (scalars) follow moves, additions, shifts,
// products and quotients of precise values. Every hook returns at once
// unless tracking is active; register 0's shadow is never written.
#include "pgxp.h"
#include "pgxp_internal.h"

#include <cmath>
#include <cstring>
#include <utility>

using namespace Velmorant::PGXP;

namespace {

constexpr uint32_t kHi = 32, kLo = 33;
constexpr uint16_t kBoth = kPgxpXValid | kPgxpYValid;

uint32_t op_of(uint32_t insn) { return insn >> 26; }
uint32_t rs_of(uint32_t insn) { return (insn >> 21) & 31; }
uint32_t rt_of(uint32_t insn) { return (insn >> 16) & 31; }
uint32_t rd_of(uint32_t insn) { return (insn >> 11) & 31; }
uint32_t funct_of(uint32_t insn) { return insn & 63; }
// Sign-extends the chosen half so that it compares with a 16.16 value's integer part: for
// 0x0005FFFE, h 0 gives -2 and h 1 gives 5.
int32_t half_of(uint32_t word, int h) { return static_cast<int16_t>(h ? word >> 16 : word & 0xFFFF); }
// A 16.16 sum wrapped to 32 bits as the guest's registers wrap it (in 64
// bits first: a signed 32-bit overflow would be undefined).
int32_t fixed_sum(int64_t a, int64_t b) { return static_cast<int32_t>(a + b); }

PGXPValue *reg(uint32_t r) { return gpr_shadow(r); }
PGXPScalar *scal(uint32_t r) { return gpr_scalar_shadow(r); }

// Accepts a 32-bit word that is just a 16-bit value widened either way: 0x0000FFFF and 0xFFFF8000
// pass, 0x00018000 does not. CTC2 asks this before it lets a scalar through.
bool sign_or_zero_extended16(uint32_t v) { return v <= 0xFFFF || v >= 0xFFFF8000u; }

uint16_t valid_bit(int h) { return h ? kPgxpYValid : kPgxpXValid; }
uint16_t near_bit(int h) { return h ? kPgxpYNear : kPgxpXNear; }
int32_t &half_ref(PGXPValue *v, int h) { return h ? v->y : v->x; }

// Half h of a current shadow is valid, not unclamped and agrees with its
// native half.
bool half_usable(const PGXPValue *v, int h)
{
    // Takes a null shadow but does not look at the generation, so callers pass the result of
    // current() or a copy of it. The half is compared with the shadow's own native word, not with
    // the value the register holds now.
    if (!v || !(v->flags & valid_bit(h)) || (v->flags & kPgxpUnclampedDepth))
        return false;
    const uint32_t native_half = h ? v->native >> 16 : v->native & 0xFFFF;
    return half_consistent(h ? v->y : v->x, half_of(v->native, h), v->flags & near_bit(h), native_half);
}

void write_plain(uint32_t r, uint32_t v)
{
    if (r != 0)
        shadow_write_plain(reg(r), v);
}

bool full_word_access(uint32_t op, uint32_t address)
{
    // True when the access covers the whole aligned word. On the little-endian guest, LWR and SWR
    // do so at byte offset 0, LWL and SWL at byte offset 3; at other offsets they touch part of
    // the word.
    return ((op == 0x23 || op == 0x26 || op == 0x2B || op == 0x2E) && (address & 3) == 0) ||
           ((op == 0x22 || op == 0x2A) && (address & 3) == 3);
}

// ---- Loads ----
void load_half(uint32_t rt, uint32_t address, uint32_t value)
{
    PGXPValue *d = reg(rt);
    // The upper half of an LH or LHU result is the sign or zero extension, so it is known exactly
    // and marked valid at once. Loading 0xFFFE with LH gives 0xFFFFFFFE and y = 0xFFFF0000, which
    // is -1.0 in 16.16.
    shadow_write_plain(d, value);
    d->y = static_cast<int32_t>(value & 0xFFFF0000u);
    d->flags = kPgxpYValid;
    const int h = (address >> 1) & 1;
    const PGXPValue *m = current(word_shadow_w(address));
    // The low half becomes precise when the addressed memory half still has the native bits just
    // loaded. At an address ending in 2 the word's y and its near bit move to the register's x.
    // Depth stays behind, since it belongs to the whole word.
    if (m && !(m->flags & kPgxpUnclampedDepth) && (m->flags & valid_bit(h)) &&
        static_cast<uint16_t>(half_of(m->native, h)) == (value & 0xFFFF)) {
        d->x = h ? m->y : m->x;
        d->flags = kBoth | (m->flags & near_bit(h) ? kPgxpXNear : 0);
    }
}

// ---- Stores ----
bool sign_extended16(uint32_t v) { return v <= 0x7FFF || v >= 0xFFFF8000u; }

// The register's own scalar shadow when current (any native).
const PGXPScalar *live_scalar(uint32_t r)
{
    // Comparing the scalar with its own native leaves the generation as the deciding test. The
    // caller must then match the native with the value, or the half, being stored.
    const PGXPScalar *s = r ? scal(r) : nullptr;
    return s && scalar_current(s, static_cast<uint32_t>(s->native)) ? s : nullptr;
}

void store_word(PGXPValue *m, uint32_t rt, uint32_t value)
{
    // The register's halves are copied first and stand unless CPU mode has a current scalar for
    // exactly this value. The scalar then replaces them, but just for a value that is a
    // sign-extended 16-bit number, because a shadow half has no room for a larger integer part.
    copy_validated(m, rt ? reg(rt) : nullptr, value);
    const PGXPScalar *s = cpu_mode() ? live_scalar(rt) : nullptr;
    if (!s || static_cast<uint32_t>(s->native) != value || !sign_extended16(value))
        return;
    shadow_write_plain(m, value);
    // A scalar of 100.25 stored as 100 gives x = 6569984 (100.25 x 65536). Its floor equals the
    // native value, so no near bit is set; a scalar of 99.75 stored as 100 has floor 99 and sets
    // it. Rewriting the record also gives up any depth or projection copied above.
    m->x = static_cast<int32_t>(std::floor(s->value * 65536.0));
    m->y = static_cast<int32_t>(value & 0xFFFF0000u);
    m->flags = kBoth | (std::floor(s->value) != static_cast<int32_t>(value) ? kPgxpXNear : 0);
}

// Flags a half loses when it is overwritten.
uint16_t half_loss(int h)
{
    // Depth, projection and the unclamped mark describe both halves together, so overwriting
    // either half loses them. The other half keeps its own valid and near bits.
    return h ? kPgxpYValid | kPgxpZValid | kPgxpProjectionValid | kPgxpYNear | kPgxpUnclampedDepth
             : kPgxpXValid | kPgxpZValid | kPgxpProjectionValid | kPgxpXNear | kPgxpUnclampedDepth;
}

void store_half(PGXPValue *m, uint32_t rt, uint32_t address, uint32_t value)
{
    const int h = (address >> 1) & 1;
    const uint32_t half = value & 0xFFFF;
    // Without a current record there is nothing to merge into, so a plain one is started with zero
    // in the other half's native bits and neither half valid.
    if (!shadow_current(m))
        shadow_write_plain(m, half << (16 * h));
    // Merges the stored half into the native word so that the untouched half can still match
    // later: 0x00110022 with 0x0033 stored in the high half becomes 0x00330022.
    m->native = h ? (m->native & 0xFFFF) | (half << 16) : (m->native & 0xFFFF0000u) | half;
    m->flags &= ~half_loss(h);
    m->z = 0;
    const PGXPScalar *s = cpu_mode() ? live_scalar(rt) : nullptr;
    const double native_half = static_cast<int16_t>(half);
    // The open window from -1 to 2 keeps the scalar's floor within one unit of the native half,
    // which is what the near bit may express. With native 10, a scalar of 10.75 is taken as exact,
    // 11.5 is taken with the near bit, and 12 is refused.
    if (s && (static_cast<uint32_t>(s->native) & 0xFFFF) == half && s->value - native_half > -1 &&
        s->value - native_half < 2) {
        half_ref(m, h) = static_cast<int32_t>(std::floor(s->value * 65536.0));
        m->flags |= valid_bit(h) | (std::floor(s->value) != native_half ? near_bit(h) : 0);
        return;
    }
    // Without a fitting scalar the register's low half is the source, because SH stores the low 16
    // bits whichever memory half it addresses. Its X near bit therefore turns into the near bit of
    // half h.
    const PGXPValue *r = rt ? current(reg(rt)) : nullptr;
    if (r && (r->flags & kPgxpXValid) && !(r->flags & kPgxpUnclampedDepth) && (r->native & 0xFFFF) == half) {
        half_ref(m, h) = r->x;
        m->flags |= valid_bit(h) | (r->flags & kPgxpXNear ? near_bit(h) : 0);
    }
}

void store_byte(PGXPValue *m, uint32_t address, uint32_t value)
{
    if (!shadow_current(m))
        return;
    const uint32_t shift = (address & 3) * 8;
    // The native word follows the byte even though the half it lies in loses its precision;
    // otherwise the other half would sit in a record that no longer matches memory. At offset 1
    // the shift is 8, bits 8 to 15 change, and the low half is the one lost.
    m->native = (m->native & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
    m->flags &= ~half_loss(shift >= 16);
    m->z = 0;
}

// ---- ALU ----
// Half h of the result carried from an operand: 1 with the value and its
// fraction bit, or 0.
bool carry_field(const Operand &o, uint32_t result, int h, int32_t *out, bool *near)
{
    // Only the low 11 bits must agree, so an operation that changes the bits above a screen
    // coordinate keeps its fraction. The precise value then moves by the native difference: a half
    // of 5 with x = 5.25 whose result is 0x0805 (2053) becomes 2053.25.
    const int32_t rh = half_of(result, h), oh = half_of(o.value, h);
    if (((rh ^ oh) & 0x7FF) != 0 || !o.shadow || !half_usable(o.shadow, h))
        return false;
    *out = fixed_sum(h ? o.shadow->y : o.shadow->x, int64_t{rh - oh} * 65536);
    *near = o.shadow->flags & near_bit(h);
    return true;
}

// Whether an operand has a shadow with a valid half (most have none).
bool may_carry(const Operand &o) { return o.shadow && (o.shadow->flags & kBoth); }

PSX_INLINE bool bitwise_native(PGXPValue *d, Operand a, Operand b, uint32_t result, bool ori)
{
    // Fails before it writes anything to d, so a caller can go on to the full rule with both
    // operand shadows intact even when d is one of them.
    if (!native_halves(a) || !native_halves(b))
        return false;
    bitwise_of_native(d, a, b, result, ori);
    return true;
}

} // namespace

namespace Velmorant::PGXP {

bool alu_bitwise_native(PGXPValue *d, Operand a, Operand b, uint32_t result, bool ori)
{
    return bitwise_native(d, a, b, result, ori);
}

void alu_bitwise_full(PGXPValue *d, Operand a, Operand b, uint32_t result, bool ori)
{
    // A destination that is also a source: its shadow as it was before the
    // instruction is that operand's.
    PGXPValue source;
    if (a.shadow == d || b.shadow == d) {
        source = *d;
        for (Operand *o : {&a, &b})
            if (o->shadow == d)
                o->shadow = &source;
    }
    // The loop below tries the first operand first for each half. Putting the operand with depth
    // there gives both halves the best chance of coming from it, which is what the depth rule
    // further down requires.
    if (b.shadow && (b.shadow->flags & kPgxpZValid) && !(a.shadow && (a.shadow->flags & kPgxpZValid)))
        std::swap(a, b);
    const Operand ops[2] = {a, b};
    const bool a_low_zero = !a.shadow || (a.shadow->native & 0xFFFF) == 0;
    const bool carry = may_carry(a) || may_carry(b);
    shadow_write_plain(d, result);
    int from[2] = {-1, -1};
    for (int h = 0; h < 2 && carry; ++h) {
        for (int i = 0; i < 2 && from[h] < 0; ++i) {
            bool near = false;
            if (carry_field(ops[i], result, h, &half_ref(d, h), &near)) {
                from[h] = i;
                d->flags |= valid_bit(h) | (near ? near_bit(h) : 0);
            }
        }
    }
    // A half no operand could supply is still known exactly when the result makes it zero. Masking
    // with 0xFFFF0000, for example, gives a valid x of 0, and a result up to 0xFFFF gives a valid
    // y of 0.
    if (from[0] < 0 && (result & 0xFFFF) == 0) {
        d->x = 0;
        d->flags |= kPgxpXValid;
    }
    if (from[1] < 0 && result <= 0xFFFF) {
        d->y = 0;
        d->flags |= kPgxpYValid;
    }
    // Depth survives when one operand supplied both halves and the other has no depth of its own.
    // Halves from two sources, or two competing depths, leave no single depth that fits the
    // result.
    if (from[0] >= 0 && from[0] == from[1]) {
        const PGXPValue *src = ops[from[0]].shadow, *other = ops[1 - from[0]].shadow;
        if ((src->flags & kPgxpZValid) && !(other && (other->flags & kPgxpZValid))) {
            d->z = src->z;
            d->flags |= kPgxpZValid;
        }
    }
    // Covers a constant built by LUI and then ORI: over a zero low half the immediate is the low
    // half itself. LUI 0x0012 followed by ORI 0x0034 gives x = 0x00340000, valid without any
    // precise source.
    if (ori && a_low_zero && !(d->flags & kPgxpXValid)) {
        d->x = static_cast<int32_t>((result & 0xFFFF) << 16);
        d->flags |= kPgxpXValid;
    }
}

} // namespace Velmorant::PGXP

namespace {

// A half of an addition's operand as 16.16: precise when usable.
int32_t add_half(const PGXPValue *v, uint32_t native, int h, uint16_t *near)
{
    // The shadow must match the operand's actual value as well as itself. Otherwise the native
    // half stands in as a whole number, 7 becoming 458752, so a precise operand can be added to a
    // plain one.
    if (half_usable(v, h) && v->native == native) {
        *near |= v->flags & near_bit(h);
        return h ? v->y : v->x;
    }
    return half_of(native, h) * 65536;
}

// ADDU/SUBU of two registers (CPU mode): the halves add when the low
// halves neither carry nor borrow.
void alu_add(PGXPValue *d, uint32_t rs, uint32_t a, uint32_t rt, uint32_t b, uint32_t result, bool sub)
{
    // One unsigned test catches both carry and borrow. Low halves 0xFFFF + 1 give 0x10000, and 0 -
    // 1 wraps to 0xFFFFFFFF; both exceed 0xFFFF. Past that point the low half would alter the high
    // one, and adding the halves separately would no longer match the result.
    const uint32_t low = sub ? (a & 0xFFFF) - (b & 0xFFFF) : (a & 0xFFFF) + (b & 0xFFFF);
    const PGXPValue *va = current(reg(rs)), *vb = current(reg(rt));
    if (!cpu_mode() || result != (sub ? a - b : a + b) || low > 0xFFFF || (!va && !vb)) {
        shadow_write_plain(d, result);
        return;
    }
    if (native_halves(Operand{va, a}) && native_halves(Operand{vb, b})) { // the halves add to the result's own
        write_own_halves(d, result, kBoth);
        return;
    }
    uint16_t near = 0;
    const int32_t ax = add_half(va, a, 0, &near), ay = add_half(va, a, 1, &near);
    const int32_t bx = add_half(vb, b, 0, &near), by = add_half(vb, b, 1, &near);
    // Kept by value because d may be the shadow of rs or rt, and writing the plain record would
    // wipe the flags and depth still needed below. The four halves above are read early for the
    // same reason.
    const PGXPValue keep_a = va ? *va : PGXPValue{}, keep_b = vb ? *vb : PGXPValue{};
    shadow_write_plain(d, result);
    d->x = fixed_sum(ax, sub ? -int64_t{bx} : bx);
    d->y = fixed_sum(ay, sub ? -int64_t{by} : by);
    d->flags = kBoth | near;
    const uint16_t full = kBoth | kPgxpZValid;
    const bool za = (keep_a.flags & full) == full, zb = (keep_b.flags & full) == full;
    // A vertex plus an offset keeps the vertex's depth: if just one operand has both halves and a
    // depth, say 500, the result gets 500. With two depths neither is chosen.
    if (za != zb) {
        d->z = za ? keep_a.z : keep_b.z;
        d->flags |= kPgxpZValid;
    }
}

void alu_addi(PGXPValue *d, uint32_t rs, uint32_t a, int32_t k, uint32_t result)
{
    const PGXPValue *v = current(reg(rs));
    if (v && (v->flags & kBoth) && native_halves(Operand{v, a}) && cpu_mode() &&
        result == a + static_cast<uint32_t>(k) && (a & 0xFFFF) + static_cast<uint32_t>(k) <= 0xFFFF) {
        write_own_halves(d, result, kBoth); // a valid half of its own is usable: the rule's result, its own halves
        return;
    }
    // One usable half is enough here; the other is filled from the native value.
    const bool ux = half_usable(v, 0), uy = half_usable(v, 1);
    // The range test also works for a negative constant through wraparound. A low half of 0x10
    // with k = -1 sums to 0x0F and passes; a low half of 0 sums to 0xFFFFFFFF and is refused,
    // since the borrow would reach the high half. With no carry or borrow the high half passes
    // through unchanged.
    if (!cpu_mode() || !v || (!ux && !uy) || result != a + static_cast<uint32_t>(k) ||
        (a & 0xFFFF) + static_cast<uint32_t>(k) > 0xFFFF) {
        shadow_write_plain(d, result);
        return;
    }
    const PGXPValue src = *v;
    shadow_write_plain(d, result);
    d->x = fixed_sum(ux ? src.x : half_of(a, 0) * 65536, int64_t{k} * 65536);
    d->y = uy ? src.y : half_of(a, 1) * 65536;
    d->flags = kBoth | (ux ? src.flags & kPgxpXNear : 0) | (uy ? src.flags & kPgxpYNear : 0);
    if (ux && uy && (src.flags & kPgxpZValid)) {
        d->z = src.z;
        d->flags |= kPgxpZValid;
    }
}

void alu_shift16(PGXPValue *d, uint32_t rt, uint32_t result, bool left)
{
    const PGXPValue *v = current(reg(rt));
    if (!cpu_mode() || !v) {
        shadow_write_plain(d, result);
        return;
    }
    // Copied because rd may be rt. A shift by 16 moves one half into the other's place: a high
    // half of 5.5 shifted right becomes x = 5.5, and its Y near bit becomes the X near bit.
    const PGXPValue src = *v;
    const int from = left ? 0 : 1;
    const bool usable = half_usable(&src, from);
    shadow_write_plain(d, result);
    // The vacated half is exact in both directions: zero after a left shift, and after a right
    // shift the zero or sign fill read from the result. The flags are built anew, so depth and
    // projection do not follow a lone half.
    if (left) {
        d->x = 0;
        d->flags = kPgxpXValid;
        if (usable) {
            d->y = src.x;
            d->flags |= kPgxpYValid | (src.flags & kPgxpXNear ? kPgxpYNear : 0);
        }
        return;
    }
    d->y = half_of(result, 1) * 65536;
    d->flags = kPgxpYValid;
    if (usable) {
        d->x = src.y;
        d->flags |= kPgxpXValid | (src.flags & kPgxpYNear ? kPgxpXNear : 0);
    }
}

// The destination of an ALU instruction (0: none).
uint32_t alu_destination(uint32_t insn)
{
    // Immediate instructions name their destination in the rt field. MTHI and MTLO map to 32 and
    // 33, so the caller's test for register 0 does not discard them.
    if (op_of(insn) != 0)
        return rt_of(insn);
    const uint32_t f = funct_of(insn);
    if (f == 0x11)
        return kHi;
    if (f == 0x13)
        return kLo;
    return rd_of(insn);
}

} // namespace

extern "C" {

void psx_pgxp_load(CPUState *, uint32_t insn, uint32_t address, uint32_t value)
{
    if (!g_pgxp_active)
        return;
    const uint32_t rt = rt_of(insn), op = op_of(insn);
    if (rt == 0)
        return;
    // Memory shadows hold halves but no whole-register double, so a loaded register cannot keep
    // the scalar of its earlier contents.
    drop(scal(rt));
    if (full_word_access(op, address))
        copy_validated(reg(rt), word_shadow_w(address & ~3u), value);
    else if (op == 0x21 || op == 0x25)
        load_half(rt, address, value);
    else
        write_plain(rt, value);
}

void psx_pgxp_store(CPUState *, uint32_t insn, uint32_t address, uint32_t value)
{
    if (!g_pgxp_active)
        return;
    const uint32_t op = op_of(insn), rt = rt_of(insn);
    PGXPValue *m = word_shadow_w(address & ~3u);
    if (!m)
        return;
    // SWL and SWR that cover part of a word reach the last branch, which makes the record stale
    // instead of merging the bytes.
    if (full_word_access(op, address))
        store_word(m, rt, value);
    else if (op == 0x29)
        store_half(m, rt, address, value);
    else if (op == 0x28)
        store_byte(m, address, value);
    else
        m->generation = 0;
    // Noted after the rules above so that the record sees the memory shadow as this store left it.
    if (op == 0x29 || (op == 0x2B && (address & 3) == 0))
        note_store(address, value, static_cast<uint8_t>(op), static_cast<uint8_t>(rt), rt ? reg(rt) : nullptr, m);
}

void psx_pgxp_cop2(CPUState *, uint32_t insn, uint32_t value, uint32_t address)
{
    if (!g_pgxp_active)
        return;
    const uint32_t op = op_of(insn), rt = rt_of(insn), rd = rd_of(insn);
    // 0xFF lies outside the five-bit rs field, so LWC2 and SWC2 cannot match one of the
    // register-move forms tested first.
    const uint32_t form = op == 0x12 ? rs_of(insn) : 0xFF;
    const bool cpu = cpu_mode();
    if (form == 0 || form == 2) { // MFC2, CFC2
        if (rt == 0)
            return;
        const bool data = form == 0;
        // Control registers take part in tracking just in CPU mode; otherwise reading one gives
        // the register a plain shadow.
        if (!data && !cpu) {
            write_plain(rt, value);
            drop(scal(rt));
            return;
        }
        copy_validated(reg(rt), data ? pgxp_gte_data_shadow(rd) : pgxp_gte_ctrl_shadow(rd), value);
        const PGXPScalar *s = data ? pgxp_gte_data_scalar(rd) : pgxp_gte_ctrl_scalar(rd);
        if (cpu && scalar_current(s, value))
            set_scalar(scal(rt), s->value, value);
        else
            drop(scal(rt));
        return;
    }
    if (form == 4 || form == 6) { // MTC2, CTC2
        const bool data = form == 4;
        PGXPValue *dst = data ? pgxp_gte_data_shadow(rd) : pgxp_gte_ctrl_shadow(rd);
        PGXPScalar *ds = data ? pgxp_gte_data_scalar(rd) : pgxp_gte_ctrl_scalar(rd);
        copy_validated(dst, data || cpu ? (rt ? reg(rt) : nullptr) : nullptr, value);
        bool have = false;
        // MTC2 passes on a scalar that matches the value moved. CTC2 does so for control registers
        // 8 to 11 alone, and then just for a word that is a widened 16-bit number.
        const bool copy_scalar = cpu && (!data || (rd >= 8 && rd <= 11)) && rt && scalar_current(scal(rt), value);
        if (copy_scalar && (!data || sign_or_zero_extended16(value)))
            have = true;
        if (have)
            set_scalar(ds, scal(rt)->value, value);
        else
            drop(ds);
        // SXY2 (14) and SXYP (15) read as the same screen point, so a shadow written through one
        // is copied to the other. Otherwise a later MFC2 or SWC2 of the other would find an older
        // shadow.
        if (data && rd == 14)
            *pgxp_gte_data_shadow(15) = *dst;
        if (data && rd == 15)
            *pgxp_gte_data_shadow(14) = *dst;
        return;
    }
    if (op == 0x32) { // LWC2
        PGXPValue *dst = pgxp_gte_data_shadow(rt);
        copy_validated(dst, word_shadow_w(address & ~3u), value);
        drop(pgxp_gte_data_scalar(rt));
        if (rt == 14)
            *pgxp_gte_data_shadow(15) = *dst;
        if (rt == 15)
            *pgxp_gte_data_shadow(14) = *dst;
        return;
    }
    if (op == 0x3A) { // SWC2
        PGXPValue *m = word_shadow_w(address & ~3u);
        if (!m)
            return;
        PGXPValue *src = pgxp_gte_data_shadow(rt);
        copy_validated(m, src, value);
        // 58 is the SWC2 opcode 0x3A in decimal, which tells these ring entries from those of SH
        // and SW.
        note_store(address, value, 58, static_cast<uint8_t>(rt), src, m);
    }
}

void psx_pgxp_alu_move(uint32_t rd, uint32_t src, uint32_t result) { move_rule(rd, src, result); }

void psx_pgxp_alu_add(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result, int sub)
{
    // ADD is a move when either source is register 0, SUB just when rt is: with rs 0 it negates,
    // so it must take the full rule.
    if ((!sub && rs == 0) || rt == 0) { // a move through register 0
        psx_pgxp_alu_move(rd, rt == 0 ? rs : rt, result);
        return;
    }
    bool hs = false, ht = false;
    const double sa = gpr_scalar(rs, a, &hs), sb = gpr_scalar(rt, b, &ht);
    alu_add(reg(rd), rs, a, rt, b, result, sub);
    // One precise operand is enough for a precise sum, but the result must equal the wrapped sum
    // or difference of a and b, or the scalar is not kept.
    const bool have = (hs || ht) && result == (sub ? a - b : a + b);
    finish_scalar(rd, have, sub ? sa - sb : sa + sb, result, cpu_mode());
}

void psx_pgxp_alu_bitwise(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result, int ori)
{
    const Operand oa{rs ? current(reg(rs)) : nullptr, a}, ob{rt ? current(reg(rt)) : nullptr, b};
    if (!bitwise_native(reg(rd), oa, ob, result, ori))
        alu_bitwise_full(reg(rd), oa, ob, result, ori);
    drop(scal(rd));
}

void psx_pgxp_alu_or(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result)
{
    if (rs == 0 || rt == 0)
        psx_pgxp_alu_move(rd, rt == 0 ? rs : rt, result);
    else
        psx_pgxp_alu_bitwise(rd, rs, rt, a, b, result, 0);
}

void psx_pgxp_alu_addi(uint32_t rd, uint32_t rs, uint32_t a, int32_t k, uint32_t result)
{
    bool have = false;
    const double s = gpr_scalar(rs, a, &have);
    // Adding 0 is a common register move. The general rule would rebuild the flags without the
    // projection, and outside CPU mode would leave just a plain shadow, so the whole shadow is
    // copied instead.
    if (k == 0)
        copy_validated(reg(rd), rs ? reg(rs) : nullptr, result);
    else
        alu_addi(reg(rd), rs, a, k, result);
    have = have && result == a + static_cast<uint32_t>(k);
    finish_scalar(rd, have, s + k, result, cpu_mode());
}

void psx_pgxp_alu_shift(uint32_t rd, uint32_t rt, uint32_t value, uint32_t amount, uint32_t kind, uint32_t result)
{
    const bool cpu = cpu_mode(), left = kind == 0;
    bool have = false;
    const double s = cpu ? gpr_scalar(rt, value, &have) : 0; // before rd, which may be rt, is written
    if (amount == 16 && kind != 1)
        alu_shift16(reg(rd), rt, result, left);
    else
        shadow_write_plain(reg(rd), result);
    finish_shift_scalar(rd, have, s, value, amount, kind, result, cpu);
}

void psx_pgxp_alu_lui(uint32_t rd, uint32_t result) { lui_rule(rd, result); }

void psx_pgxp_alu_plain(uint32_t rd, uint32_t result) { plain_rule(rd, result); }

void psx_pgxp_alu(CPUState *, uint32_t insn, uint32_t result, uint32_t a, uint32_t b)
{
    if (!g_pgxp_active)
        return;
    const uint32_t rd = alu_destination(insn);
    if (rd == 0)
        return;
    const uint32_t op = op_of(insn), f = funct_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    const bool cpu = cpu_mode();
    if (op == 0 && f >= 0x20 && f <= 0x23) {
        psx_pgxp_alu_add(rd, rs, rt, a, b, result, f >= 0x22);
    } else if (op == 0 && f == 0x25) {
        // Tested before the 0x24 to 0x27 range, which includes OR and would otherwise bypass the
        // move rule for register 0.
        psx_pgxp_alu_or(rd, rs, rt, a, b, result);
    } else if (op == 0 && f >= 0x24 && f <= 0x27) { // AND, XOR, NOR
        psx_pgxp_alu_bitwise(rd, rs, rt, a, b, result, 0);
    } else if (op >= 0x0C && op <= 0x0E) { // ANDI, ORI, XORI
        // rt is passed as 0 because b is the immediate here; the field itself names the
        // destination, whose old shadow is not an operand.
        psx_pgxp_alu_bitwise(rd, rs, 0, a, b, result, op == 0x0D);
    } else if (op == 0x0F) {
        psx_pgxp_alu_lui(rd, result);
    } else if (op == 0x08 || op == 0x09) {
        psx_pgxp_alu_addi(rd, rs, a, static_cast<int16_t>(insn & 0xFFFF), result);
    } else if (op == 0 && f <= 0x07 && f != 0x01 && f != 0x05) { // shifts
        // Variable shifts have the amount in rs and the value in rt, and five bits of the amount
        // count: 48 & 31 is 16 and so moves a half. The low two function bits give the kind for
        // both forms: 4, 6 and 7 become 0, 2 and 3.
        const bool variable = f >= 0x04;
        psx_pgxp_alu_shift(rd, rt, variable ? b : a, variable ? a & 31 : (insn >> 6) & 31, f & 3, result);
    } else if (op == 0 && (f == 0x10 || f == 0x12)) { // MFHI, MFLO
        const uint32_t src = f == 0x10 ? kHi : kLo;
        copy_validated(reg(rd), cpu ? reg(src) : nullptr, result);
        const bool have = scalar_current(scal(src), result);
        finish_scalar(rd, have, have ? scal(src)->value : 0, result, cpu);
    } else if (op == 0 && (f == 0x11 || f == 0x13)) { // MTHI, MTLO
        copy_validated(reg(rd), cpu && rs ? reg(rs) : nullptr, result);
        bool have = false;
        const double value = gpr_scalar(rs, a, &have);
        finish_scalar(rd, have, value, result, cpu);
    } else {
        psx_pgxp_alu_plain(rd, result);
    }
}

void psx_pgxp_muldiv(CPUState *, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b)
{
    if (!g_pgxp_active)
        return;
    // HI and LO are made plain and lose their scalars before any test, so each early return leaves
    // no precision from an earlier operation. LO alone may regain a scalar below.
    shadow_write_plain(reg(kHi), hi);
    shadow_write_plain(reg(kLo), lo);
    drop(scal(kHi));
    drop(scal(kLo));
    const uint32_t f = funct_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    const bool is_unsigned = f == 0x19 || f == 0x1B;
    // The products and quotients below read their operands as signed, so an unsigned operation
    // with a top bit set is left out: 0xFFFFFFFF would count as -1.
    if (!cpu_mode() || (is_unsigned && (static_cast<int32_t>(a) < 0 || static_cast<int32_t>(b) < 0)))
        return;
    bool hs = false, ht = false;
    const double sa = gpr_scalar(rs, a, &hs), sb = gpr_scalar(rt, b, &ht);
    if (!hs && !ht)
        return;
    if (f == 0x18 || f == 0x19) {
        // The exact product must fit a signed 32-bit LO. 70000 x 70000 is 4900000000 and does not,
        // so LO stays without a scalar. For division, 7 by 2 leaves 3 in LO and 3.5 in its scalar.
        const int64_t product = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
        if (product == int64_t{static_cast<int32_t>(lo)})
            set_scalar(scal(kLo), sa * sb, lo);
    } else if (b != 0 && sb != 0 && !(a == 0x80000000u && b == 0xFFFFFFFFu)) {
        set_scalar(scal(kLo), sa / sb, lo);
    }
}
}

namespace {

// Register r's pending shadow and scalar written, r holding v.
PSX_INLINE void write_pending(TrackState &t, uint32_t r, uint32_t v)
{
    // Three scalar cases: no scalar bit drops it; both bits set it to the signed register value,
    // -2.0 for 0xFFFFFFFE; the scalar bit without the value bit leaves the stored double alone,
    // since v could not reproduce its fraction.
    const uint32_t s = t.reg[r];
    write_own_halves(reg(r), v, static_cast<uint16_t>(s & (kTrackX | kTrackY)));
    if (!(s & kTrackScalar))
        drop(scal(r));
    else if (s & kTrackScalarValue)
        set_scalar(scal(r), static_cast<int32_t>(v), v);
}

// Register r (holding v) written when pending; not pending after.
PSX_INLINE void write_if_pending(TrackState &t, uint32_t r, uint32_t v)
{
    if (t.reg[r] & kTrackPending) {
        write_pending(t, r, v);
        t.reg[r] &= ~kTrackPending;
    }
}

// Before a full rule: its operands rs and rt (values a, b) written when
// pending. (The destination's byte is learnt after the rule, which writes
// its shadow whole and writes or drops its scalar.)
void before_full(TrackState &t, uint32_t rs, uint32_t a, uint32_t rt = 0, uint32_t b = 0)
{
    write_if_pending(t, rs, a);
    write_if_pending(t, rt, b);
}

// After a full rule: the bytes of the operands (but register 0's) and the
// destination learnt; an operand that is the destination holds the result.
void learn_after(TrackState &t, uint32_t rd, uint32_t result, uint32_t rs, uint32_t a, uint32_t rt = 0,
                 uint32_t b = 0)
{
    if (rs && rs != rd)
        t.reg[rs] = track_learnt(rs, a);
    if (rt && rt != rd)
        t.reg[rt] = track_learnt(rt, b);
    t.reg[rd] = track_learnt(rd, result);
}

// Before a rule for operands the inline rules do not know: the unknown ones
// among rs and rt (values a, b) learnt from their shadows; whether both are
// known then (their shadows native), so that the inline rule applies.
PSX_INLINE bool learn_operands(TrackState &t, uint32_t rs, uint32_t a, uint32_t rt = 0, uint32_t b = 0)
{
    // A byte that is still 0 after learning means a shadow with precise halves. The return value
    // is then false and the caller takes the full rule.
    if (!(t.reg[rs] & kTrackKnown))
        t.reg[rs] = track_learnt(rs, a);
    if (!(t.reg[rt] & kTrackKnown))
        t.reg[rt] = track_learnt(rt, b);
    return t.reg[rs] & t.reg[rt] & kTrackKnown;
}

} // namespace

namespace Velmorant::PGXP {

uint8_t track_learnt(uint32_t r, uint32_t v)
{
    const PGXPValue *s = reg(r);
    uint32_t b = kTrackKnown;
    // A stale shadow counts as known, for it holds nothing precise. A current one whose halves are
    // not native returns 0, the unknown state.
    if (shadow_current(s)) {
        if (!native_halves(Operand{s, v}))
            return 0;
        b |= kTrackCurrent | s->flags;
    }
    const PGXPScalar *sc = scal(r);
    if (scalar_current(sc, v)) {
        // Compares bits rather than numbers so that -0.0 does not pass for 0: rebuilding the
        // scalar from the integer would lose its sign.
        const bool value = __builtin_bit_cast(uint64_t, sc->value) ==
                           __builtin_bit_cast(uint64_t, double(static_cast<int32_t>(v)));
        b |= kTrackScalar | (value ? kTrackScalarValue : 0);
    }
    return static_cast<uint8_t>(b);
}

void track_flush(TrackState &t, const uint32_t *gpr)
{
    // Eight bytes at a time: most segments end with few registers pending.
    for (uint32_t first = 0; first < 32; first += 8) {
        uint64_t bytes;
        std::memcpy(&bytes, t.reg + first, sizeof bytes);
        // The multiplication repeats the pending bit in all eight bytes. The lowest set bit's
        // position divided by 8 is the register's place in the group: a mark in byte 2 lies at
        // bits 16 to 23 and gives first + 2. This relies on a little-endian host.
        for (uint64_t marks = bytes & (0x0101010101010101ull * kTrackPending); marks; marks &= marks - 1) {
            const uint32_t r = first + static_cast<uint32_t>(__builtin_ctzll(marks) >> 3);
            write_pending(t, r, gpr[r]);
            t.reg[r] &= ~kTrackPending;
        }
    }
}

void track_flush_register(TrackState &t, uint32_t r, uint32_t v)
{
    write_if_pending(t, r, v);
}

void track_full_bitwise(TrackState &t, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                        uint32_t result, bool ori)
{
    if (learn_operands(t, rs, a, rt, b)) {
        track_bitwise(t, rd, rs, rt, a, b, result, ori);
        return;
    }
    // The full rule reads the shadow arrays, not the tracking bytes, so pending operands must be
    // written first. Learning comes last because the rule has by then replaced the destination's
    // shadow. The add, addi, move and shift versions keep the same order.
    before_full(t, rs, a, rt, b);
    psx_pgxp_alu_bitwise(rd, rs, rt, a, b, result, ori);
    learn_after(t, rd, result, rs, a, rt, b);
}

void track_full_add(TrackState &t, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result,
                    bool sub)
{
    if (learn_operands(t, rs, a, rt, b)) {
        track_add(t, rd, rs, rt, a, b, result, sub);
        return;
    }
    before_full(t, rs, a, rt, b);
    psx_pgxp_alu_add(rd, rs, rt, a, b, result, sub);
    learn_after(t, rd, result, rs, a, rt, b);
}

void track_full_addi(TrackState &t, uint32_t rd, uint32_t rs, uint32_t a, int32_t k, uint32_t result)
{
    if (learn_operands(t, rs, a)) {
        track_addi(t, rd, rs, a, k, result);
        return;
    }
    before_full(t, rs, a);
    psx_pgxp_alu_addi(rd, rs, a, k, result);
    learn_after(t, rd, result, rs, a);
}

void track_full_move(TrackState &t, uint32_t rd, uint32_t src, uint32_t a, bool addi)
{
    // Known native halves are not enough for a move: a current shadow may have to be copied as a
    // record, so just a source without one takes the short way.
    if (learn_operands(t, src, a) && !(t.reg[src] & kTrackCurrent)) { // no written shadow to copy
        track_copy(t, rd, src, a, addi);
        return;
    }
    before_full(t, src, a);
    if (addi)
        psx_pgxp_alu_addi(rd, src, a, 0, a);
    else
        move_rule(rd, src, a);
    learn_after(t, rd, a, src, a);
}

void track_full_shift(TrackState &t, uint32_t rd, uint32_t rt, uint32_t value, uint32_t amount, uint32_t kind,
                      uint32_t result)
{
    // Kind 1 goes straight to the full rule, which does not move halves for it even at an amount
    // of 16.
    if (kind != 1 && learn_operands(t, rt, value)) {
        track_shift(t, rd, rt, value, amount, kind, result);
        return;
    }
    before_full(t, rt, value);
    psx_pgxp_alu_shift(rd, rt, value, amount, kind, result);
    learn_after(t, rd, result, rt, value);
}

void track_full_load(TrackState &t, uint32_t insn, uint32_t address, uint32_t value)
{
    const uint32_t rt = rt_of(insn);
    // The load hook reads no general register's shadow, so no operand needs flushing, and it
    // ignores the CPU pointer, so null will do. Learning afterwards replaces whatever was pending
    // for the overwritten destination.
    psx_pgxp_load(nullptr, insn, address, value);
    t.reg[rt] = track_learnt(rt, value);
}

} // namespace Velmorant::PGXP
