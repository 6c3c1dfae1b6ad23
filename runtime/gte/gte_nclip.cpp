// NCLIP memory: the facts of the last two NCLIPs that the widescreen layer's
// culling hooks query afterwards, and per-site / per-function statistics.
//
// A precise winding from unrounded vertices is not available yet (precision
// geometry and the widescreen layer's precise NCLIP are off), so no NCLIP has
// a valid precise sign and every query answers from the native value.
#include "gte_internal.h"
#include "core/time/video_timing.h"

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

constexpr uint32_t kStatSlots = 256;

NclipFacts s_last{};
NclipFacts s_previous{};
bool s_nclip_exact_enabled = true;
uint64_t s_precise_hits = 0;
uint64_t s_precise_fallbacks = 0;
uint64_t s_precise_disagreements = 0;
GteNclipSiteStat s_site_stats[kStatSlots];
GteNclipFuncStat s_func_stats[kStatSlots]; // filled by the precise comparison
uint32_t s_site_dropped = 0;
uint32_t s_func_dropped = 0;

// Outside conditions of the precise answers; fixed until their owners exist.
bool replay_or_speculation() { return false; }
uint32_t current_generation() { return 0; }
bool precise_nclip_enabled() { return false; }
bool overlay_shadow_compare_active() { return false; }

int sign_of(int64_t v) { return (v > 0) - (v < 0); }

// Open addressing from a multiplicative hash; 0 marks a free slot.
template <typename Record, uint32_t Record::*Key>
Record *stat_slot(Record (&table)[kStatSlots], uint32_t key, uint32_t &dropped)
{
    const uint32_t start = (key * 0x9E3779B1u) >> 24;
    for (uint32_t i = 0; i < kStatSlots; ++i) {
        Record &r = table[(start + i) % kStatSlots];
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
    GteNclipSiteStat *slot = stat_slot<GteNclipSiteStat, &GteNclipSiteStat::site>(s_site_stats, site, s_site_dropped);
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
uint32_t copy_used(const Record (&table)[kStatSlots], Record *out, uint32_t capacity)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < kStatSlots && out && count < capacity; ++i)
        if (table[i].*Key != 0)
            out[count++] = table[i];
    return count;
}

} // namespace

namespace Velmorant::GTE {

void nclip_clear_zero_safe() { s_last.zero_safe = false; }

void nclip_remember(int32_t native)
{
    s_previous = s_last;
    s_previous.precise_valid = s_last.precise_valid && !replay_or_speculation();
    s_last.native = native;
    s_last.precise_valid = false;
    s_last.horizontal_saturation = false;
    s_last.zero_safe = false;
}

} // namespace Velmorant::GTE

extern "C" {

void gte_nclip_exact_set_enabled(int enabled) { s_nclip_exact_enabled = enabled != 0; }

int gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled; }

int gte_nclip_exact_sign(int32_t native_value, uint32_t site)
{
    const int native_sign = sign_of(native_value);
    const bool precise = s_nclip_exact_enabled && s_last.precise_valid && native_value == s_last.native;
    const int answer = precise ? s_last.precise_sign : native_sign;
    if (GteNclipSiteStat *slot = site_slot(site)) {
        if (!precise)
            ++slot->fallbacks;
        else if (answer != native_sign)
            ++slot->overrides;
    }
    return answer;
}

int gte_nclip_native_wide_sign(int32_t mac0, int *sign) { return wide_sign_of(s_last, mac0, sign); }

int gte_nclip_native_wide_previous_sign(int32_t mac0, int *sign) { return wide_sign_of(s_previous, mac0, sign); }

int gte_nclip_zero_positive(int native_nonzero, uint32_t site)
{
    const bool held = s_last.native == 0 && s_nclip_exact_enabled && precise_nclip_enabled() &&
                      s_last.precise_valid && s_last.zero_safe && s_last.generation == current_generation() &&
                      !replay_or_speculation() && !overlay_shadow_compare_active();
    const bool positive = held && s_last.precise_sign > 0;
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
    if (hits)
        *hits = s_precise_hits;
    if (fallbacks)
        *fallbacks = s_precise_fallbacks;
    if (disagreements)
        *disagreements = s_precise_disagreements;
}

uint32_t gte_nclip_func_stats(GteNclipFuncStat *out, uint32_t capacity)
{
    return copy_used<GteNclipFuncStat, &GteNclipFuncStat::key>(s_func_stats, out, capacity);
}

uint32_t gte_nclip_site_stats(GteNclipSiteStat *out, uint32_t capacity)
{
    return copy_used<GteNclipSiteStat, &GteNclipSiteStat::site>(s_site_stats, out, capacity);
}

void gte_nclip_stats_reset(void)
{
    for (uint32_t i = 0; i < kStatSlots; ++i) {
        s_site_stats[i] = GteNclipSiteStat{};
        s_func_stats[i] = GteNclipFuncStat{};
    }
    s_site_dropped = 0;
    s_func_dropped = 0;
}

} // extern "C"
