// NCLIP memory: the facts of the last two NCLIPs that the widescreen layer's
// culling hooks query afterwards, and per-site / per-function statistics.
//
// With geometry correction on, the winding of the vertices' precise
// positions may turn a native winding of the wrong sign (precise culling).
// The widescreen layer's precise NCLIP is off, so no NCLIP has a valid
// precise sign and every query answers from the native value.
#include "gte_extras.h"
#include "gte_internal.h"
#include "pgxp.h"
#include "core/time/video_timing.h"

#include <algorithm>

using namespace Velmorant::GTE;

namespace {

struct NclipFacts {
    int32_t native;
    int32_t precise_sign; // -1, 0, 1
    bool precise_valid;
    bool horizontal_saturation;
    uint32_t generation; // geometry generation of the precise sign
    bool zero_safe;      // last NCLIP only
};

// The module's own state beside the register file: the NCLIP memory and the
// exact-NCLIP switch.
struct GteModuleState {
    NclipFacts last;
    NclipFacts previous;
    bool nclip_exact_enabled;
};

// No NCLIP yet; exact NCLIP signs on.
constexpr GteModuleState gte_power_on_state()
{
    GteModuleState s{};
    s.nclip_exact_enabled = true;
    return s;
}

GteModuleState s_gte = gte_power_on_state();

// Outside conditions of the precise answers; fixed until their owners exist.
bool replay_or_speculation() { return replay_sandbox_active() || speculation_active(); }
uint32_t current_generation() { return geometry_generation(); }
bool precise_nclip_enabled() { return false; }
bool overlay_shadow_compare_active() { return proj_overlay_shadow_diff_active(); }

int sign_of(int64_t v) { return (v > 0) - (v < 0); }

// Open addressing from a multiplicative hash; 0 marks a free slot.
template <typename Record, uint32_t Record::*Key>
Record *stat_slot(Record (&table)[kNclipStatSlots], uint32_t key, uint32_t &dropped)
{
    const uint32_t start = (key * 0x9E3779B1u) >> 24;
    for (uint32_t i = 0; i < kNclipStatSlots; ++i) {
        Record &r = table[(start + i) % kNclipStatSlots];
        if (r.*Key == key)
            return &r;
        if (r.*Key == 0) {
            r.*Key = key;
            return &r;
        }
    }
    ++dropped;
    return nullptr;
}

// Site 0 would read as a free slot, so it is not recorded.
GteNclipSiteStat *site_slot(uint32_t site)
{
    if (site == 0 || replay_or_speculation())
        return nullptr;
    GteStats &stats = g_gte_stats;
    GteNclipSiteStat *slot =
        stat_slot<GteNclipSiteStat, &GteNclipSiteStat::site>(stats.nclip_sites, site, stats.nclip_sites_dropped);
    if (slot) {
        ++slot->calls;
        slot->last_frame = static_cast<uint32_t>(s_frame_count);
    }
    return slot;
}

bool wide_sign_of(const NclipFacts &f, int32_t mac0, int *sign)
{
    if (!f.precise_valid || !f.horizontal_saturation || f.native != mac0 || f.generation != current_generation() ||
        replay_or_speculation())
        return false;
    if (sign)
        *sign = f.precise_sign;
    return true;
}

template <typename Record, uint32_t Record::*Key>
uint32_t copy_used(const Record (&table)[kNclipStatSlots], Record *out, uint32_t capacity)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < kNclipStatSlots && out && count < capacity; ++i)
        if (table[i].*Key != 0)
            out[count++] = table[i];
    return count;
}

} // namespace

namespace Velmorant::GTE {

void nclip_clear_zero_safe() { s_gte.last.zero_safe = false; }

void nclip_clear_facts()
{
    s_gte.last.precise_valid = false;
    s_gte.last.zero_safe = false;
    s_gte.previous.precise_valid = false;
}

int32_t nclip_precise_cull(const uint32_t words[3], int32_t m)
{
    int64_t p = 0;
    if (!gte_geometry_correction_enabled() || replay_or_speculation() || overlay_shadow_compare_active() ||
        !pgxp_gte_nclip_precise(words, &p) || p == 0 || sign_of(p) == sign_of(m))
        return m;
    const bool culling = pgxp_culling() != 0;
    pgxp_note_nclip(1, culling);
    if (!culling)
        return m;
    // p is in units of 2^-32 of MAC0: its rounded magnitude, at least 1.
    const uint64_t magnitude = (static_cast<uint64_t>(p < 0 ? -p : p) + (uint64_t{1} << 31)) >> 32;
    const int32_t size = static_cast<int32_t>(std::min<uint64_t>(std::max<uint64_t>(1, magnitude), 0x7FFFFFFF));
    return p < 0 ? -size : size;
}

void nclip_remember(int32_t native)
{
    NclipFacts &last = s_gte.last;
    s_gte.previous = last;
    s_gte.previous.precise_valid = last.precise_valid && !replay_or_speculation();
    last.native = native;
    last.precise_valid = false;
    last.horizontal_saturation = false;
    last.zero_safe = false;
}

} // namespace Velmorant::GTE

extern "C" {

void gte_nclip_exact_set_enabled(int enabled) { s_gte.nclip_exact_enabled = enabled != 0; }

int gte_nclip_exact_enabled(void) { return s_gte.nclip_exact_enabled; }

int gte_nclip_exact_sign(int32_t native_value, uint32_t site)
{
    const NclipFacts &last = s_gte.last;
    const int native_sign = sign_of(native_value);
    const bool precise = s_gte.nclip_exact_enabled && last.precise_valid && native_value == last.native;
    const int answer = precise ? last.precise_sign : native_sign;
    if (GteNclipSiteStat *slot = site_slot(site)) {
        if (!precise)
            ++slot->fallbacks;
        else if (answer != native_sign)
            ++slot->overrides;
    }
    return answer;
}

int gte_nclip_native_wide_sign(int32_t mac0, int *sign) { return wide_sign_of(s_gte.last, mac0, sign); }

int gte_nclip_native_wide_previous_sign(int32_t mac0, int *sign) { return wide_sign_of(s_gte.previous, mac0, sign); }

int gte_nclip_zero_positive(int native_nonzero, uint32_t site)
{
    const NclipFacts &last = s_gte.last;
    const bool held = last.native == 0 && s_gte.nclip_exact_enabled && precise_nclip_enabled() && last.precise_valid &&
                      last.zero_safe && last.generation == current_generation() && !replay_or_speculation() &&
                      !overlay_shadow_compare_active();
    const bool positive = held && last.precise_sign > 0;
    if (GteNclipSiteStat *slot = site_slot(site)) {
        if (!held)
            ++slot->fallbacks;
        else if (positive)
            ++slot->overrides;
    }
    return native_nonzero == 0 && positive;
}

void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements)
{
    const GteStats &stats = g_gte_stats;
    if (hits)
        *hits = stats.precise_hits;
    if (fallbacks)
        *fallbacks = stats.precise_fallbacks;
    if (disagreements)
        *disagreements = stats.precise_disagreements;
}

uint32_t gte_nclip_func_stats(GteNclipFuncStat *out, uint32_t capacity)
{
    return copy_used<GteNclipFuncStat, &GteNclipFuncStat::key>(g_gte_stats.nclip_funcs, out, capacity);
}

uint32_t gte_nclip_site_stats(GteNclipSiteStat *out, uint32_t capacity)
{
    return copy_used<GteNclipSiteStat, &GteNclipSiteStat::site>(g_gte_stats.nclip_sites, out, capacity);
}

void gte_nclip_stats_reset(void)
{
    GteStats &stats = g_gte_stats;
    for (uint32_t i = 0; i < kNclipStatSlots; ++i) {
        stats.nclip_sites[i] = GteNclipSiteStat{};
        stats.nclip_funcs[i] = GteNclipFuncStat{};
    }
    stats.nclip_sites_dropped = 0;
    stats.nclip_funcs_dropped = 0;
}

} // extern "C"
