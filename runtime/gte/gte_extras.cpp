// Projection extras that RTPS/RTPT and the dispatcher consult (field-of-view
// scale, widescreen and dome ratios, the widescreen layer's projection notes,
// frame-generation sources), all at their neutral settings for now, and the
// settings stores of gte_extras.h.
#include "gte_extras.h"
#include "gte_internal.h"

#include <numeric>

namespace Velmorant::GTE {

uint32_t proj_effective_h(uint16_t h) { return h; }

int64_t proj_horizontal(int64_t x64, uint16_t) { return x64; }

void proj_note_command(uint32_t) {}

void proj_note_sxy(int32_t, int32_t) {}

void proj_note_sources(const GTEState *, uint32_t, uint32_t) {}

void precision_timeline_invalidate() {}

} // namespace Velmorant::GTE

namespace {

constexpr int kDomeProbeRows = 48;

struct DomeProbeRow {
    uint32_t site, count;
    int32_t max_depth;
};

struct GteExtras {
    int32_t ws_xnum, ws_xden;
    int32_t far_threshold;
    int32_t sz_min, sz_max;
    uint32_t sz_n, sz_far;
    int32_t dome_on, dome_num, dome_den;
    int32_t probe_on, probe_threshold;
    DomeProbeRow probe[kDomeProbeRows];
    int32_t geometry_correction;
    uint32_t gc_lookups, gc_hits, gc_unrecorded, gc_ambiguous;
};

constexpr int32_t kNoDepthYet = 0x7FFFFFFF;

constexpr GteExtras extras_power_on()
{
    GteExtras e{};
    e.ws_xnum = e.ws_xden = 1;
    e.far_threshold = 900;
    e.sz_min = kNoDepthYet;
    e.dome_num = e.dome_den = 1;
    e.probe_threshold = 4000;
    return e;
}

GteExtras s_extras = extras_power_on();

template <class T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

// An empty dump: an empty text when there is room for one, no entries.
int empty_text(char *text, size_t size)
{
    if (text && size > 0)
        text[0] = '\0';
    return 0;
}

} // namespace

extern "C" {

void gte_extras_reset(void)
{
    s_extras = extras_power_on();
}

// ---- Widescreen ratio ----
int gte_set_display_aspect(int num, int den)
{
    if (num <= 0 || den <= 0) {
        s_extras.ws_xnum = s_extras.ws_xden = 1;
        return num > 0;
    }
    const int64_t a = 4 * int64_t{den}, b = 3 * int64_t{num};
    const int64_t g = std::gcd(a, b);
    s_extras.ws_xnum = static_cast<int32_t>(a / g);
    s_extras.ws_xden = static_cast<int32_t>(b / g);
    return s_extras.ws_xden;
}

void gte_get_display_squash(int32_t *xnum, int32_t *xden)
{
    put(xnum, s_extras.ws_xnum);
    put(xden, s_extras.ws_xden);
}

// ---- Far geometry ----
void gte_ws_set_far_threshold(int32_t depth)
{
    s_extras.far_threshold = depth;
}

uint32_t gte_ws_get_far_threshold(void)
{
    return static_cast<uint32_t>(s_extras.far_threshold);
}

void gte_ws_get_sz_stats(int32_t *sz_min, int32_t *sz_max, uint32_t *sz_n, uint32_t *sz_far)
{
    GteExtras &e = s_extras;
    put(sz_min, e.sz_n ? e.sz_min : 0);
    put(sz_max, e.sz_max);
    put(sz_n, e.sz_n);
    put(sz_far, e.sz_far);
    e.sz_min = kNoDepthYet;
    e.sz_max = 0;
    e.sz_n = e.sz_far = 0;
}

// ---- Sky dome ----
int gte_ws_set_dome_expand(int on, int num, int den)
{
    GteExtras &e = s_extras;
    e.dome_on = on != 0;
    const bool wider = num > 0 && den > 0 && 4 * int64_t{den} < 3 * int64_t{num};
    e.dome_num = wider ? 3 * num : 1;
    e.dome_den = wider ? 4 * den : 1;
    return e.dome_num;
}

void gte_dome_probe(int on, int threshold)
{
    GteExtras &e = s_extras;
    e.probe_on = on != 0;
    if (threshold > 0)
        e.probe_threshold = threshold;
    if (e.probe_on)
        for (DomeProbeRow &row : e.probe)
            row = DomeProbeRow{};
}

int gte_dome_probe_dump(uint32_t *sites, uint32_t *counts, int32_t *max_depths, int max)
{
    int n = 0;
    for (const DomeProbeRow &row : s_extras.probe) {
        if (n >= max)
            break;
        if (row.count == 0)
            continue;
        if (sites)
            sites[n] = row.site;
        if (counts)
            counts[n] = row.count;
        if (max_depths)
            max_depths[n] = row.max_depth;
        ++n;
    }
    return n;
}

// ---- Geometry correction ----
int gte_geometry_correction_set(int on)
{
    GteExtras &e = s_extras;
    e.geometry_correction = on != 0;
    e.gc_lookups = e.gc_hits = e.gc_unrecorded = e.gc_ambiguous = 0;
    return e.geometry_correction;
}

int gte_geometry_correction_enabled(void)
{
    return s_extras.geometry_correction;
}

void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *unrecorded, uint32_t *ambiguous)
{
    put(lookups, s_extras.gc_lookups);
    put(hits, s_extras.gc_hits);
    put(unrecorded, s_extras.gc_unrecorded);
    put(ambiguous, s_extras.gc_ambiguous);
}

// ---- Trace rings ----
int gte_rtp_ring_dump_json(char *text, size_t size, int, int, int, int, int) { return empty_text(text, size); }
int gte_intpl_ring_dump_json(char *text, size_t size, int, int, int, int) { return empty_text(text, size); }
int gte_fstat_dump_json(char *text, size_t size, int) { return empty_text(text, size); }
int gte_latch_dump_json(char *text, size_t size, int) { return empty_text(text, size); }
uint64_t gte_rtp_ring_total(void) { return 0; }
uint64_t gte_intpl_ring_total(void) { return 0; }
uint64_t gte_latch_total(void) { return 0; }

} // extern "C"
