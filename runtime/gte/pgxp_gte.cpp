// PGXP on the GTE side and the precise vertex lookup of the GPU side: the
// screen FIFO's shadows follow projections and register writes, commands
// drop the scalars they overwrite, and a packet word read by the GPU finds
// its unrounded position in its memory shadow (or the correction cache),
// checked against the native coordinates before use. Main thread only.
#include "pgxp.h"
#include "pgxp_internal.h"
#include "gte_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Velmorant::PGXP;
using Velmorant::GTE::put;

namespace {

// Data register numbers of the GTE. The screen FIFO is 12 to 14, oldest to newest, and 15 is the
// extra register that pushes when written.
constexpr uint32_t kSxy0 = 12, kSxy2 = 14, kSxyp = 15;
constexpr uint32_t kIr0 = 8, kMac0 = 24, kMac1 = 25;

PGXPValue *screen(uint32_t index) { return pgxp_gte_data_shadow(kSxy0 + index); }

// Register 15 shows the newest entry, so whatever changes entry 2 calls this afterwards; otherwise
// the shadow of 15 would keep the previous vertex.
void mirror_sxyp() { *screen(3) = *screen(2); }

// Oldest first: copying 2 into 1 before 1 into 0 would lose the middle entry. Entry 2 keeps its
// old contents until the caller overwrites it.
void shift_fifo()
{
    *screen(0) = *screen(1);
    *screen(1) = *screen(2);
}

int32_t low_half(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
int32_t high_half(uint32_t word) { return static_cast<int16_t>(word >> 16); }

// One half of the tolerance test: e in screen units.
bool beyond_tolerance(int32_t d, bool near, float t)
{
    const float e = static_cast<float>(d) / 65536.0f;
    if (!near)
        return std::fabs(e) > t;
    // With the near bit the precise value may sit up to one whole unit above the native one for
    // free: e = 0.5 counts as 0 and e = 1.25 as 0.25. Below the native value there is no
    // allowance.
    if (e < 0)
        return -e > t;
    return (e > 1 ? e - 1 : 0) > t;
}

// 0 accept, 1 integer mismatch, 2 beyond tolerance.
int accept(int32_t x, int32_t y, int sx, int sy, uint32_t word, uint16_t flags)
{
    // A position marked as having unclamped depth may differ from the native integer, so that test
    // is skipped while projections are preserved. The tolerance test below still applies.
    const bool skip = (flags & kPgxpUnclampedDepth) && pgxp_preserve_projection();
    if (!skip && (!half_consistent(x, sx, flags & kPgxpXNear, word & 0xFFFF) ||
                  !half_consistent(y, sy, flags & kPgxpYNear, word >> 16)))
        return 1;
    // A negative or NaN tolerance switches the distance test off, leaving the integer test as the
    // only one.
    const float t = pgxp_tolerance();
    if (t < 0 || std::isnan(t))
        return 0;
    const int64_t dx = int64_t{x} - int64_t{sx} * 65536, dy = int64_t{y} - int64_t{sy} * 65536;
    if (beyond_tolerance(static_cast<int32_t>(dx), flags & kPgxpXNear, t) ||
        beyond_tolerance(static_cast<int32_t>(dy), flags & kPgxpYNear, t))
        return 2;
    return 0;
}

// Moves a precise half whose native coordinate wrapped past 11 bits.
int32_t wrap_adjust(int32_t precise, int s, uint32_t half)
{
    const int32_t full = static_cast<int16_t>(half);
    // Sign-extends the low 11 bits. For half 0x0805, full is 2053 and eleven is 5; if the GPU drew
    // at 5, a precise 2053.5 moves down 2048 units to 5.5 and keeps its fraction.
    const int32_t eleven = static_cast<int32_t>((half & 0x7FF) ^ 0x400) - 0x400;
    // Top bits all clear or all set mean the half lies in -2048 to 2047, and such values are left
    // alone even when eleven differs from full.
    const uint32_t top = (half >> 11) & 0x1F;
    if (s == eleven && s != full && top != 0 && top != 0x1F)
        return precise + (s - full) * 65536;
    return precise;
}

// Positions are 16.16 and z is 0 when no depth is known. A value-initialised Lookup means that
// nothing was found.
struct Lookup {
    int32_t x, y;
    uint16_t z, flags;
    int result; // 2 shadow, 1 cache, 0 none
};

// Steps 1-4 of the vertex lookup; counts when `count`.
Lookup find_vertex(uint32_t address, uint32_t word, bool count)
{
    PgxpStats &st = stats();
    Lookup l{};
    // Address 0xFFFFFFFF stands for a word with no known memory source; only the correction cache
    // can then answer.
    const PGXPValue *record = address != 0xFFFFFFFFu && pgxp_enabled() ? current(pgxp_ptr(address)) : nullptr;
    const uint16_t both = kPgxpXValid | kPgxpYValid;
    // The stored native word must equal the one the GPU read, otherwise memory changed after the
    // shadow was written and the position belongs to other data.
    if (record && (record->flags & both) == both && record->native == word) {
        l = Lookup{record->x, record->y, static_cast<uint16_t>(record->flags & kPgxpZValid ? record->z : 0),
                   record->flags, 2};
        return l;
    }
    // Reached only when the shadow was unusable. A different word or a single valid half counts as
    // a mismatch; a matching shadow with neither half valid passes uncounted.
    if (record && (record->native != word || (record->flags & both))) {
        if (count)
            ++st.value_mismatch; // a partial shadow
        if (!pgxp_position_fallback())
            return l;
    }
    if (pgxp_position_fallback()) {
        int32_t x = 0, y = 0;
        const int hit = count ? gte_geometry_correction_lookup(word, &x, &y)
                              : gte_geometry_correction_lookup_probe(word, &x, &y);
        // Cache hits carry no depth and no flags, so accept() gives them neither the near
        // allowance nor the unclamped-depth exemption.
        if (hit)
            l = Lookup{x, y, 0, 0, 1};
    }
    return l;
}

// Steps 5-6: 0 accept, else the rejection.
int vertex_verdict(Lookup &l, uint32_t word, int sx, int sy)
{
    // The wrap correction must precede accept(), which compares against the wrapped sx and sy. It
    // changes l in place, so the caller outputs the corrected position.
    l.x = wrap_adjust(l.x, sx, word & 0xFFFF);
    l.y = wrap_adjust(l.y, sy, word >> 16);
    return accept(l.x, l.y, sx, sy, word, l.flags);
}

// A shadow's projection record, for the getters.
bool projection_of(PGXPValue *shadow, uint32_t word, float record[4])
{
    const uint16_t need = kPgxpXValid | kPgxpYValid | kPgxpProjectionValid;
    const PGXPValue *v = pgxp_enabled() && pgxp_projection_tracking() ? current(shadow) : nullptr;
    if (!v || v->native != word || (v->flags & need) != need)
        return false;
    // A null record is allowed and turns the call into a plain test for a projection.
    if (record)
        std::memcpy(record, v->projection, sizeof v->projection);
    return true;
}

// ---- MVMVA in CPU mode ----
// The command's inputs as doubles (translation x 4096), precise where a
// shadow or scalar knew them.
struct MvmvaInputs {
    // Scaling the translation by 4096 lets it be added directly to the matrix by vector products,
    // as in the native sum.
    double matrix[9], vector[3], translation[3];
};

// A 16.16 half of a current shadow standing for the native element e: its
// integer part is e, or, with the fraction bit, it lies within (-1, 2) of e.
bool precise_half(const PGXPValue *v, int h, int32_t e, double *out)
{
    const uint16_t valid = h ? kPgxpYValid : kPgxpXValid, near = h ? kPgxpYNear : kPgxpXNear;
    if (!pgxp_value_current(v) || !(v->flags & valid))
        return false;
    const int32_t p = h ? v->y : v->x;
    const double d = p / 65536.0 - e;
    // For e = 5, a precise 6.5 gives d = 1.5 and passes only with the near bit; without it the
    // integer part 6 is refused. The shift rounds down, so -0.5 belongs to -1.
    if (v->flags & near ? !(d > -1 && d < 2) : (p >> 16) != e)
        return false;
    *out = p / 65536.0;
    return true;
}

// Matrix element e (0-8) of matrix mx (rotation, light, colour): packed
// two to a control register from 0, 8 or 16.
bool matrix_element(uint32_t mx, int e, int32_t native, double *out)
{
    // For example mx = 1 and e = 5 select control register 10, high half.
    return precise_half(pgxp_gte_ctrl_shadow(8 * mx + static_cast<uint32_t>(e) / 2), e & 1, native, out);
}

// Vector element i of V0-V2 (data registers 2v, 2v + 1) or of IR1-IR3.
bool vector_element(uint32_t v, int i, int32_t native, double *out)
{
    // Elements 0 and 1 are the two halves of register 2v; element 2 is the low half of register 2v
    // + 1.
    if (v < 3)
        return precise_half(pgxp_gte_data_shadow(2 * v + (i == 2)), i == 2 ? 0 : i, native, out);
    bool valid = false;
    const uint32_t r = kIr0 + 1 + static_cast<uint32_t>(i);
    *out = register_scalar(pgxp_gte_data_scalar(r), pgxp_gte_data_shadow(r), static_cast<uint32_t>(native), &valid);
    return valid;
}

// TR (control 5-7) or BK (13-15), x 4096.
bool translation_element(uint32_t cv, int i, int64_t native, double *out)
{
    // Other selections have no precise source, so the caller keeps the native translation.
    if (cv > 1)
        return false;
    const uint32_t r = (cv ? 13u : 5u) + static_cast<uint32_t>(i);
    // The record holds the translation times 4096 while the register holds it unscaled, so the
    // native value is shifted down for the comparison and the result scaled up again.
    bool valid = false;
    *out = 4096.0 * register_scalar(pgxp_gte_ctrl_scalar(r), pgxp_gte_ctrl_shadow(r),
                                    static_cast<uint32_t>(native >> 12), &valid);
    return valid;
}

// The inputs, native where nothing precise is known; whether any was precise.
bool mvmva_inputs(const PgxpMvmvaRecord &r, MvmvaInputs *in)
{
    bool any = false;
    for (int e = 0; e < 9; ++e) {
        const bool p = matrix_element(r.mx, e, r.matrix[e], &in->matrix[e]);
        // The helpers may leave the output unset or write an unconfirmed value, so the native
        // element replaces it whenever they return false.
        in->matrix[e] = p ? in->matrix[e] : r.matrix[e];
        any |= p;
    }
    for (int i = 0; i < 3; ++i) {
        const bool pv = vector_element(r.v, i, r.vector[i], &in->vector[i]);
        in->vector[i] = pv ? in->vector[i] : r.vector[i];
        const bool pt = translation_element(r.cv, i, r.translation[i], &in->translation[i]);
        in->translation[i] = pt ? in->translation[i] : static_cast<double>(r.translation[i]);
        any |= pv || pt;
    }
    return any;
}

// Row n's MAC and IR scalars, when the row did not overflow and its native
// sum gives the MAC the command left; IR only when not saturated.
void mvmva_row_scalars(const PgxpMvmvaRecord &r, const MvmvaInputs &in, uint32_t n)
{
    // The flag bits descend by row: row 0 uses 30 and 27 for overflow and 24 for saturation, row 2
    // uses 28, 25 and 22.
    const uint32_t overflow = (1u << (30 - n)) | (1u << (27 - n)), saturated = 1u << (24 - n);
    int64_t sum = r.translation[n];
    double precise = in.translation[n];
    for (uint32_t j = 0; j < 3; ++j) {
        sum += int64_t{r.matrix[3 * n + j]} * r.vector[j];
        precise += in.matrix[3 * n + j] * in.vector[j];
    }
    // If the recorded native inputs do not reproduce the MAC, the precise sum cannot be trusted to
    // describe it either, and the row stays without scalars.
    if ((r.flag & overflow) || static_cast<int32_t>(sum >> r.shift) != r.mac[n])
        return;
    const double value = r.shift == 12 ? precise / 4096.0 : precise;
    set_scalar(pgxp_gte_data_scalar(kMac1 + n), value, static_cast<uint32_t>(r.mac[n]));
    if (!(r.flag & saturated) && r.ir[n] == r.mac[n])
        set_scalar(pgxp_gte_data_scalar(kIr0 + 1 + n), value, static_cast<uint32_t>(r.ir[n]));
}

} // namespace

extern "C" {

// ---- GTE side ----
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t sz3, uint32_t sxy2)
{
    if (!g_pgxp_active)
        return;
    ++stats().produced;
    // The shift comes first because entry 2 is overwritten next.
    shift_fifo();
    PGXPValue *v = screen(2);
    pgxp_value_write_plain(v, sxy2);
    v->x = x;
    v->y = y;
    v->z = static_cast<uint16_t>(sz3);
    // The flags are assigned whole, which clears any projection or unclamped bits.
    // pgxp_gte_mark_unclamped and pgxp_gte_set_projection therefore have to follow the push they
    // describe.
    v->flags = kPgxpXValid | kPgxpYValid | (sz3 ? kPgxpZValid : 0);
    mirror_sxyp();
}

void pgxp_gte_mark_unclamped(uint32_t depth)
{
    if (!g_pgxp_active)
        return;
    PGXPValue *v = screen(2);
    v->flags |= kPgxpUnclampedDepth;
    // The depth shares storage with the projection record, so a later pgxp_gte_set_projection
    // replaces it.
    v->projection[2] = static_cast<float>(depth);
    mirror_sxyp();
}

void pgxp_gte_set_projection(const float record[4])
{
    if (!g_pgxp_active || !pgxp_projection_tracking() || !record)
        return;
    PGXPValue *v = screen(2);
    std::memcpy(v->projection, record, sizeof v->projection);
    v->flags |= kPgxpProjectionValid;
    mirror_sxyp();
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value)
{
    if (!g_pgxp_active || reg < kSxy0 || reg > kSxyp)
        return;
    // Writing register 15 pushes onto the FIFO, while writing 12 to 14 replaces that entry in
    // place.
    if (reg == kSxyp) {
        shift_fifo();
        pgxp_value_write_plain(screen(2), value);
    } else {
        pgxp_value_write_plain(pgxp_gte_data_shadow(reg), value);
    }
    if (reg >= kSxy2)
        mirror_sxyp();
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg)
{
    if (!g_pgxp_active)
        return;
    // The whole shadow is copied, native word and flags included, so a later lookup of the same
    // word at this address can match. Without a current shadow the memory record is left as it
    // was.
    PGXPValue *v = current(pgxp_gte_data_shadow(reg));
    if (!v)
        return;
    if (PGXPValue *record = pgxp_ptr_w(address)) {
        *record = *v;
        ++stats().swc2_stores;
    }
}

int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t old_word, uint32_t new_word)
{
    // The words may differ only in the top five bits of each half; a change in the low 11 bits
    // would be a different coordinate.
    if (!g_pgxp_active || (address & 3) || reg < kSxy0 || reg > kSxyp || ((old_word ^ new_word) & 0x07FF07FFu))
        return 0;
    const PGXPValue *v = current(pgxp_gte_data_shadow(reg));
    const uint16_t need = kPgxpXValid | kPgxpYValid | kPgxpZValid;
    if (!v || v->native != old_word || v->z == 0 || (v->flags & need) != need)
        return 0;
    // The precise position moves by the same whole units as the native one: a low half going from
    // 5 to 0x0805 adds 2048 units and keeps the fraction.
    const int64_t x = v->x + int64_t{low_half(new_word) - low_half(old_word)} * 65536;
    const int64_t y = v->y + int64_t{high_half(new_word) - high_half(old_word)} * 65536;
    if (x != static_cast<int32_t>(x) || y != static_cast<int32_t>(y))
        return 0;
    PGXPValue *record = pgxp_ptr_w(address);
    if (!record)
        return 0;
    *record = *v;
    record->x = static_cast<int32_t>(x);
    record->y = static_cast<int32_t>(y);
    // Memory now holds new_word, and lookups compare against native, so the copied old word has to
    // be replaced.
    record->native = new_word;
    return 1;
}

int pgxp_get_gte_sxy(uint32_t index, int32_t *x, int32_t *y)
{
    const PGXPValue *v = index < 4 ? current(screen(index)) : nullptr;
    const uint16_t both = kPgxpXValid | kPgxpYValid;
    if (!v || (v->flags & both) != both)
        return 0;
    put(x, v->x);
    put(y, v->y);
    return 1;
}

int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t word, int check, int32_t *x, int32_t *y)
{
    // The index is tested before the shadow is read. Without check, the range test in
    // pgxp_get_gte_sxy does that job.
    if (check && (index >= 4 || screen(index)->native != word))
        return 0;
    return pgxp_get_gte_sxy(index, x, y);
}

void pgxp_gte_op_end(uint32_t funct)
{
    if (!g_pgxp_active)
        return;
    drop(pgxp_gte_data_scalar(kMac0));
    // NCLIP, AVSZ3 and AVSZ4 leave IR and MAC1-3 alone. MVMVA does write them, but pgxp_gte_mvmva
    // has already dropped the old scalars and may have set new ones that must survive.
    if (funct == 0x06 || funct == 0x12 || funct == 0x2D || funct == 0x2E)
        return;
    for (uint32_t r = 0; r < 4; ++r) {
        drop(pgxp_gte_data_scalar(kIr0 + r));
        if (r < 3)
            drop(pgxp_gte_data_scalar(kMac1 + r));
    }
}

int pgxp_get_gte_projection(uint32_t index, uint32_t word, float record[4])
{
    return index < 4 && projection_of(screen(index), word, record);
}

int pgxp_load_projection(uint32_t address, uint32_t word, float record[4])
{
    return projection_of(pgxp_ptr(address), word, record);
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t word)
{
    if (!g_pgxp_active || !pgxp_preserve_projection())
        return 0.0f;
    const PGXPValue *v = current(pgxp_ptr(address));
    const uint16_t need = kPgxpZValid | kPgxpUnclampedDepth;
    return v && v->native == word && (v->flags & need) == need ? v->projection[2] : 0.0f;
}

int pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int shift, int32_t ir1, int32_t ir2, uint32_t sz3,
                         uint32_t hs, int32_t ofx, int32_t ofy, int32_t num, int32_t den, int32_t *x, int32_t *y)
{
    if (shift != 12 || den <= 0 || s3 <= 4095)
        return 0;
    // Exact means neither IR was clamped and the depth fits 16 bits, since 0x10000000 >> 12 is
    // 0x10000.
    const bool exact = (s1 >> 12) == ir1 && (s2 >> 12) == ir2 && s3 < 0x10000000;
    if (exact && sz3 != static_cast<uint32_t>(s3 >> 12))
        return 0;
    if (!exact) {
        const auto in_mac = [](int64_t v) { return v >= Velmorant::GTE::kMacMin && v <= Velmorant::GTE::kMacMax; };
        const auto ir_clamp = [](int64_t v) { return std::clamp<int64_t>(v >> 12, -0x8000, 0x7FFF); };
        // For clamped inputs the registers must be just what clamping these sums gives, for
        // example 40000 becoming 0x7FFF in IR1. Otherwise the sums belong to another vertex.
        if (!in_mac(s1) || !in_mac(s2) || !in_mac(s3) || !pgxp_preserve_projection() || ir1 != ir_clamp(s1) ||
            ir2 != ir_clamp(s2) || sz3 != static_cast<uint32_t>(std::clamp<int64_t>(s3 >> 12, 0, 0xFFFF)))
            return 0;
    }
    // The GTE's divide overflow condition, taken on the unclamped depth: at depth 100, hs = 199
    // passes and 200 is refused.
    if (hs >= 2 * static_cast<uint64_t>(s3 >> 12))
        return 0;
    // The 4096 scale of s1 and s3 cancels, leaving 16.16. With s1 = 40960, s3 = 409600 and hs =
    // 100, v is 16 and the product 655360, which is 10.0.
    const double v = hs * 65536.0 / static_cast<double>(s3);
    const auto screen = [](double p) {
        // Limits the result to about 4096 units either way, so the cast to 32 bits stays in range.
        p = std::max(p, -268435456.0);
        return p > 268435455.0 ? 0x0FFFFFFF : static_cast<int32_t>(std::floor(p));
    };
    put(x, screen(static_cast<double>(s1) * v * num / den + ofx));
    put(y, screen(static_cast<double>(s2) * v + ofy));
    return exact ? 1 : 2;
}

int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t word)
{
    const bool ok = half_consistent(x, low_half(word), false, word & 0xFFFF) &&
                    half_consistent(y, high_half(word), false, word >> 16);
    ++(ok ? stats().ppp_produced : stats().ppp_window_fallback);
    return ok;
}

int pgxp_gte_nclip_precise(const uint32_t words[3], int64_t *out)
{
    if (!g_pgxp_active || !words)
        return 0;
    int64_t px[3], py[3];
    // All three entries must match their words and pass accept(); one failure returns 0 with out
    // untouched, so precise and native corners are never mixed.
    for (uint32_t i = 0; i < 3; ++i) {
        const PGXPValue *v = current(screen(i));
        if (!v || (v->flags & (kPgxpXValid | kPgxpYValid)) != (kPgxpXValid | kPgxpYValid) || v->native != words[i] ||
            accept(v->x, v->y, low_half(words[i]), high_half(words[i]), words[i], v->flags) != 0)
            return 0;
        px[i] = v->x;
        py[i] = v->y;
    }
    ++stats().nclip_precise;
    // The product of two 16.16 differences is in units of 2^-32: corners (0,0), (1,0), (0,1) give
    // 2^32. The sign gives the winding.
    put(out, (py[2] - py[0]) * (px[1] - px[0]) + (px[0] - px[2]) * (py[1] - py[0]));
    return 1;
}

void pgxp_gte_mvmva(const PgxpMvmvaRecord *record)
{
    if (!g_pgxp_active || !record)
        return;
    MvmvaInputs in{};
    // The inputs are gathered before the loop because the vector may be IR1-IR3, whose shadows and
    // scalars the loop overwrites.
    const bool precise = pgxp_cpu_mode() && record->mx != 3 && record->cv != 2 && mvmva_inputs(*record, &in);
    for (uint32_t n = 0; n < 3; ++n) {
        pgxp_value_write_plain(pgxp_gte_data_shadow(kIr0 + 1 + n), static_cast<uint32_t>(record->ir[n]));
        pgxp_value_write_plain(pgxp_gte_data_shadow(kMac1 + n), static_cast<uint32_t>(record->mac[n]));
        drop(pgxp_gte_data_scalar(kIr0 + 1 + n));
        drop(pgxp_gte_data_scalar(kMac1 + n));
        // Must follow the drops above, which would otherwise discard the new scalars.
        if (precise)
            mvmva_row_scalars(*record, in, n);
    }
}

// ---- GPU side ----
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int32_t *x, int32_t *y,
                            uint16_t *depth)
{
    PgxpStats &st = stats();
    ++st.lookups;
    Lookup l = find_vertex(address, word, true);
    // Starting at 1 makes a failed lookup report depth 0 below.
    int verdict = 1;
    if (l.result) {
        verdict = vertex_verdict(l, word, sx, sy);
        if (verdict == 0) {
            ++(l.result == 2 ? st.dataflow_hit : st.fallback_hit);
            st.w_valid += l.z != 0;
            put(x, l.x);
            put(y, l.y);
            put(depth, l.z);
            return l.result;
        }
        ++(verdict == 1 ? st.trunc_reject : st.tolerance_reject);
        st.depth_only += verdict == 2 && l.z != 0;
    }
    ++st.native;
    put(x, sx * 65536);
    put(y, sy * 65536);
    // A position refused only for distance still hands over its depth with the native coordinates;
    // after an integer mismatch the depth is discarded too.
    put(depth, static_cast<uint16_t>(verdict == 2 ? l.z : 0));
    return 0;
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int sx, int sy)
{
    Lookup l = find_vertex(address, word, false);
    if (!l.result || vertex_verdict(l, word, sx, sy) != 0)
        return 0;
    return l.result;
}

int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *depth)
{
    if (!pgxp_enabled())
        return 0;
    PgxpStats &st = stats();
    ++st.word_lookups;
    PGXPValue *record = pgxp_ptr(address);
    const uint16_t both = kPgxpXValid | kPgxpYValid;
    uint8_t reason = 0;
    // The order matters: the word and flags are read only once the record is known to be current.
    if (!current(record))
        reason = 1;
    else if (record->native != word)
        reason = 2;
    else if ((record->flags & both) != both)
        reason = 3;
    if (reason == 0) {
        const uint16_t z = record->flags & kPgxpZValid ? record->z : 0;
        put(x, record->x);
        put(y, record->y);
        put(depth, z);
        // A position without depth still fills the outputs but returns 0 and counts as a miss, so
        // callers need the return value to tell the cases apart.
        if (z) {
            ++st.word_hit;
            return 1;
        }
        reason = 4;
    }
    ++(reason == 1 ? st.word_untracked : reason == 2 ? st.word_mismatch : reason == 3 ? st.word_partial : st.word_no_z);
    note_word_miss(address, word, record, reason);
    return 0;
}
}
