// Precision geometry's switches, statistics, rings and debug view. The
// shadows themselves are pgxp_shadow.cpp's, the hooks filling them
// pgxp_gte.cpp's and pgxp_cpu.cpp's.
#include "pgxp.h"
#include "pgxp_internal.h"
#include "gte_internal.h"

#include <cstdlib>

using Velmorant::GTE::put;
using Velmorant::PGXP::g_settings;
using Velmorant::PGXP::PgxpSettings;

namespace {

// Each *_seq counts every record ever written and keeps rising past the ring's capacity; a record
// sits at seq % capacity, so the newest is at (seq - 1) % capacity.
struct PgxpTrace {
    PgxpStats stats;
    PgxpMissRecord miss[kPgxpMissRingCapacity];
    uint64_t miss_seq;
    PgxpStoreRecord *store; // kPgxpStoreRingCapacity, from the first enable
    uint64_t store_seq;
    PgxpTriRecord *tri; // kPgxpTriRingCapacity, from the first triangle
    uint64_t tri_seq;
    // Borrowed pointers, read again at each traced store, so their targets must outlive the
    // tracing.
    const uint32_t *pc_word, *frame_word;
};

// Switches not named here start at 0, meaning off.
constexpr PgxpSettings settings_power_on()
{
    PgxpSettings s{};
    s.position_fallback = 1;
    s.tolerance = 0.5f;
    return s;
}

PgxpTrace s_trace{};

// Order-table addresses remembered for the renderers: untagged, by tag
// ("CODE", "GLOW", "BOX_") and a sibling's.
struct OtHints {
    // 0 means that no address has been noted yet.
    uint32_t untagged, code, glow, box, sibling;
};
OtHints s_ot{};

// Packs four characters with the first in the low byte, as a little-endian load would read them:
// "CODE" becomes 0x45444F43. The array size of 5 includes the terminator, so a tag of another
// length does not compile.
constexpr uint32_t tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// The mask drops bits 2 to 14, so word-aligned addresses from 0x800F0000 to 0x800F7FFC pass.
// 0x800F0002 fails because bit 1 survives the mask.
bool in_ot_window(uint32_t address) { return (address & ~0x7FFCu) == 0x800F0000u; }

uint32_t word_or_zero(const uint32_t *word) { return word ? *word : 0; }

} // namespace

namespace Velmorant::PGXP {

PgxpSettings g_settings = settings_power_on();

PgxpStats &stats() { return s_trace.stats; }

// A null record is logged with native value 0 and flags 0. The oldest miss is overwritten once the
// ring is full.
void note_word_miss(uint32_t address, uint32_t word, const PGXPValue *record, uint8_t reason)
{
    const uint64_t seq = s_trace.miss_seq++;
    PgxpMissRecord &m = s_trace.miss[seq % kPgxpMissRingCapacity];
    m = PgxpMissRecord{seq, address, word, record ? record->native : 0u,
                       static_cast<uint8_t>(record ? record->flags : 0), static_cast<uint8_t>(pgxp_value_current(record)),
                       reason};
}

void note_store(uint32_t address, uint32_t value, uint8_t opcode, uint8_t reg, const PGXPValue *src,
                const PGXPValue *dst)
{
    // Stores are neither logged nor counted until store_ring_allocate has succeeded.
    if (!s_trace.store)
        return;
    const uint64_t seq = s_trace.store_seq++;
    // Flags and positions are copied only from shadows that are current; a stale one is logged as
    // zeros, so old coordinates do not look like valid data.
    const bool live = pgxp_value_current(src);
    const bool result = pgxp_value_current(dst);
    s_trace.store[seq % kPgxpStoreRingCapacity] = PgxpStoreRecord{
        seq, word_or_zero(s_trace.frame_word), word_or_zero(s_trace.pc_word), address, value, opcode, reg,
        static_cast<uint8_t>(live), static_cast<uint16_t>(live ? src->flags : 0),
        static_cast<uint16_t>(result ? dst->flags : 0), result ? dst->x : 0, result ? dst->y : 0};
}

// Safe to repeat: an existing ring and its records are kept, and a failed allocation is tried
// again on the next call.
bool store_ring_allocate()
{
    if (!s_trace.store)
        s_trace.store = static_cast<PgxpStoreRecord *>(
            Velmorant::GTE::gte_zeroed_alloc(kPgxpStoreRingCapacity * sizeof(PgxpStoreRecord)));
    return s_trace.store != nullptr;
}

} // namespace Velmorant::PGXP

extern "C" {

// ---- Switches ----
void pgxp_settings_reset(void)
{
    g_settings = settings_power_on();
    // Both rings must be freed before the trace is cleared, which would lose their pointers. Ring
    // pointers handed out earlier dangle from here on, and the trace sources have to be set again.
    std::free(s_trace.store);
    std::free(s_trace.tri);
    s_trace = PgxpTrace{};
    s_ot = OtHints{};
    psx_pgxp_session_reset();
    pgxp_shadow_reset();
}

void pgxp_set_projection_tracking(int on)
{
    // Compares truth values, so going from 1 to 2 is no change and does not throw away the
    // shadows. A real change invalidates them all.
    if ((on != 0) == (g_settings.projection_tracking != 0))
        return;
    g_settings.projection_tracking = on != 0;
    pgxp_invalidate_all();
}
int pgxp_projection_tracking(void) { return g_settings.projection_tracking; }
void pgxp_set_trace_sources(const uint32_t *pc_word, const uint32_t *frame_word)
{
    s_trace.pc_word = pc_word;
    s_trace.frame_word = frame_word;
}

void pgxp_set_cpu_mode(int on) { g_settings.cpu_mode = on != 0; }
int pgxp_cpu_mode(void) { return g_settings.cpu_mode; }
void pgxp_set_position_fallback(int on) { g_settings.position_fallback = on != 0; }
int pgxp_position_fallback(void) { return g_settings.position_fallback; }
void pgxp_set_preserve_projection(int on) { g_settings.preserve_projection = on != 0; }
int pgxp_preserve_projection(void) { return g_settings.preserve_projection; }
void pgxp_set_culling(int on) { g_settings.culling = on != 0; }
int pgxp_culling(void) { return g_settings.culling; }
void pgxp_set_tolerance(float tolerance) { g_settings.tolerance = tolerance; }
float pgxp_tolerance(void) { return g_settings.tolerance; }

// ---- Statistics and rings ----
void pgxp_get_stats(PgxpStats *out)
{
    put(out, s_trace.stats);
}

void pgxp_note_triangle(int precise_vertices)
{
    PgxpStats &st = s_trace.stats;
    // Three or more precise vertices count as precise, one or two as mixed, none as native.
    ++(precise_vertices >= 3 ? st.tri_precise : precise_vertices > 0 ? st.tri_mixed : st.tri_native);
}

void pgxp_note_triangle_detail(const PgxpTriRecord *record)
{
    if (!record)
        return;
    // The ring is allocated on the first triangle. If that fails the record is dropped uncounted
    // and the next triangle tries again.
    if (!s_trace.tri)
        s_trace.tri = static_cast<PgxpTriRecord *>(
            Velmorant::GTE::gte_zeroed_alloc(kPgxpTriRingCapacity * sizeof(PgxpTriRecord)));
    if (!s_trace.tri)
        return;
    const uint64_t seq = s_trace.tri_seq++;
    PgxpTriRecord &r = s_trace.tri[seq % kPgxpTriRingCapacity];
    r = *record;
    // These two assignments follow the copy because they replace whatever the caller left in the
    // fields. pass tells whether a PGXP checkpoint was open.
    r.seq = seq;
    r.pass = pgxp_checkpoint_depth() > 0;
}

void pgxp_note_rect_bypass(int all_precise)
{
    ++(all_precise ? s_trace.stats.rect_bypass : s_trace.stats.rect_partial);
}

void pgxp_note_nclip(int disagreed, int culled)
{
    // The comparisons turn any non-zero argument into exactly 1, so each call adds at most one to
    // either counter.
    s_trace.stats.nclip_disagree += disagreed != 0;
    s_trace.stats.nclip_corrected += culled != 0;
}

// The capacity is reported even before the first triangle, while the ring is still null, so
// readers must check the pointer.
uint64_t pgxp_tri_ring(const PgxpTriRecord **ring, uint32_t *capacity)
{
    put(ring, static_cast<const PgxpTriRecord *>(s_trace.tri));
    put(capacity, kPgxpTriRingCapacity);
    return s_trace.tri_seq;
}

// Here the capacity is 0 as long as there is no ring.
uint64_t pgxp_store_ring(const PgxpStoreRecord **ring, uint32_t *capacity)
{
    put(ring, static_cast<const PgxpStoreRecord *>(s_trace.store));
    put(capacity, s_trace.store ? kPgxpStoreRingCapacity : 0u);
    return s_trace.store_seq;
}

uint64_t pgxp_word_miss_ring(const PgxpMissRecord **ring, uint32_t *capacity)
{
    put(ring, static_cast<const PgxpMissRecord *>(s_trace.miss));
    put(capacity, kPgxpMissRingCapacity);
    return s_trace.miss_seq;
}

// ---- Shadow ----
int pgxp_debug_shadow(int space, uint32_t key, int32_t *live, uint32_t *value, uint32_t *flags, int32_t *x16,
                      int32_t *y16, uint16_t *z)
{
    // Space 0 takes a memory address, 1 a CPU register and 2 a GTE data register as key. Another
    // space, or a key without a shadow, returns 0 and leaves the outputs as they were.
    const PGXPValue *v = space == 0 ? pgxp_ptr(key) : space == 1 ? pgxp_gpr_shadow(key)
                                                  : space == 2 ? pgxp_gte_data_shadow(key) : nullptr;
    if (!v)
        return 0;
    put(live, pgxp_value_current(v));
    put(value, v->native);
    put(flags, uint32_t{v->flags});
    put(x16, v->x);
    put(y16, v->y);
    put(z, v->z);
    return 1;
}

// ---- Test hooks ----
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t native, int32_t x, int32_t y, uint16_t z, int current)
{
    // GTE data registers 12 to 15 are SXY0, SXY1, SXY2 and SXYP, so a larger index is ignored.
    PGXPValue *v = index < 4 ? pgxp_gte_data_shadow(12 + index) : nullptr;
    if (!v)
        return;
    // Comes before the overwrite, which carries over the generation found on the shadow after this
    // call, or stores 0 when current is 0.
    pgxp_value_write_plain(v, native);
    *v = PGXPValue{x, y, z, static_cast<uint16_t>(z ? 7 : 3), native, current ? v->generation : 0u, {}};
}

void pgxp_test_get_gte_sxy(uint32_t index, uint32_t *native, int32_t *x, int32_t *y, uint16_t *z, int *valid)
{
    const PGXPValue *v = index < 4 ? pgxp_gte_data_shadow(12 + index) : nullptr;
    const PGXPValue none{};
    const PGXPValue &r = v ? *v : none;
    put(native, r.native);
    put(x, r.x);
    put(y, r.y);
    put(z, r.z);
    // One valid axis is enough, and the shadow must also be current. An index above 3 reads as all
    // zeros.
    put(valid, static_cast<int>(v && pgxp_value_current(v) && (v->flags & (kPgxpXValid | kPgxpYValid))));
}

// ---- Order-table hints ----
uint32_t psx_kx_note_wood_batch_ot(uint32_t address)
{
    if (in_ot_window(address))
        s_ot.untagged = address;
    // The window's base is returned whether or not the address was noted: 0x800F1234 gives
    // 0x800F0000.
    return address & ~0x7FFCu;
}

uint32_t psx_kx_note_wood_batch_ot_tagged(uint32_t address, uint32_t t)
{
    // This call also updates the untagged hint, so an address with an unknown tag is still
    // remembered there.
    const uint32_t masked = psx_kx_note_wood_batch_ot(address);
    if (!in_ot_window(address))
        return masked;
    if (t == tag("CODE"))
        s_ot.code = address;
    else if (t == tag("GLOW"))
        s_ot.glow = address;
    else if (t == tag("BOX_"))
        s_ot.box = address;
    return masked;
}

// Fixed priority, not recency: a CODE address wins over a GLOW or BOX_ one noted later, and the
// untagged hint serves only when no tagged one exists.
uint32_t psx_kx_wood_batch_ot(void)
{
    return s_ot.code ? s_ot.code : s_ot.glow ? s_ot.glow : s_ot.box ? s_ot.box : s_ot.untagged;
}

// Kept apart from the wood batch hints, so noting a sibling does not change what
// psx_kx_wood_batch_ot returns.
uint32_t psx_kx_note_sibling_ot_hint(uint32_t address)
{
    if (in_ot_window(address))
        s_ot.sibling = address;
    return address & ~0x7FFCu;
}

uint32_t psx_kx_sibling_ot_hint(void) { return s_ot.sibling; }
}
