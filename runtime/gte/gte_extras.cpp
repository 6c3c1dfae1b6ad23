// Projection extras: the settings and small stores through which the rest of
// the system steers RTPS/RTPT (widescreen squash, field-of-view scale, the
// far test with its statistics, sky-dome expansion and its probe, the render
// pose and view), the post-effect projection publication (the one record
// read off the main thread), the hooks to the layers above and the settings
// stores of gte_extras.h.
#include "gte_extras.h"
#include "gte_internal.h"

#include "core/base/hook_table.h"
#include "core/exec/host_hooks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <numeric>

using Velmorant::GTE::ProjHorizontal;
using Velmorant::GTE::put;

namespace {

constexpr int kDomeProbeRows = 48;
constexpr int kDomeSites = 32;

// A count of 0 marks a free row, so site 0 is a valid key.
struct DomeProbeRow {
    uint32_t site, count;
    int32_t max_depth;
};

// The settings and statistics that gte_extras_reset puts back in one assignment. A ratio whose two
// parts are equal is switched off, and the setters keep denominators positive because the
// projection divides by them. view and pose.view_offset hold the same offset, and both setters
// update the two together.
struct GteExtras {
    int32_t ws_xnum, ws_xden;
    int32_t h_scale_num, h_scale_den;
    bool netplay_warned;
    int32_t far_threshold;
    int32_t suppress;
    int32_t sz_min, sz_max;
    uint32_t sz_n, sz_far;
    int32_t dome_on, dome_num, dome_den;
    uint32_t dome_sites[kDomeSites];
    int32_t dome_site_count;
    int32_t probe_on, probe_threshold;
    DomeProbeRow probe[kDomeProbeRows];
    GteRenderPose pose;
    bool pose_rotates;
    int32_t view[3];
};

// The post-effect projection: written by the main thread, read by the
// renderer's presenting thread without blocking.
struct PostFxProjection {
    std::atomic<uint32_t> generation; // bit 0 enabled, +2 per switch change
    std::atomic<uint32_t> sequence;   // odd while a publication is written
    std::atomic<uint32_t> published_generation, h, ofx, ofy;
    uint32_t last_generation, last_h, last_ofx, last_ofy; // the writer's copy
};

// Above any 16-bit depth, so the first sample replaces it as the minimum.
constexpr int32_t kNoDepthYet = 0x7FFFFFFF;

// Ratios start at 1/1 rather than 0/0, which keeps them off and the divisions valid.
constexpr GteExtras extras_power_on()
{
    GteExtras e{};
    e.ws_xnum = e.ws_xden = 1;
    e.h_scale_num = e.h_scale_den = 1;
    e.far_threshold = 900;
    e.sz_min = kNoDepthYet;
    e.dome_num = e.dome_den = 1;
    e.probe_threshold = 4000;
    return e;
}

GteExtras s_extras = extras_power_on();
PostFxProjection s_postfx;

int answer_no() { return 0; }
void no_vertices(uint32_t) {}
void no_point(int32_t, int32_t) {}
void no_switch(int) {}

constexpr GteHostHooks kAbsent = {
    .present_native_43 = answer_no,
    .render_projective = answer_no,
    .pgxp_rederive_enable = answer_no,
    .texture_correction_set = no_switch,
    .ws_note_gte_project = no_vertices,
    .ws_note_gte_sxy = no_point,
    .overlay_shadow_diff_active = answer_no,
};

GteHostHooks s_hooks = kAbsent;

void *(*s_zeroed_alloc)(size_t) = nullptr;

// An empty dump: an empty text when there is room for one, no entries.
int empty_text(char *text, size_t size)
{
    if (text && size > 0)
        text[0] = '\0';
    return 0;
}

bool ratio_is_one(int32_t num, int32_t den) { return num == den; }

// The far test of one projection: statistics outside the replay sandbox.
bool far_test(uint16_t sz3)
{
    // Each call adds a sample to the statistics, so one projection must call this at most once.
    // The threshold itself counts as far: with 900, a depth of 900 is far and 899 is not.
    GteExtras &e = s_extras;
    if (!Velmorant::GTE::replay_sandbox_active()) {
        e.sz_min = std::min<int32_t>(e.sz_min, sz3);
        e.sz_max = std::max<int32_t>(e.sz_max, sz3);
        ++e.sz_n;
    }
    return sz3 >= e.far_threshold;
}

// Projections are keyed by call site 0, which a listed site matches when it
// is 8 bytes above address 0 (wrapping).
bool dome_site_listed(uint32_t site)
{
    // For site 0 the key wraps to 0x1FFFFFF8, so an entry with that value in the list selects the
    // dome path for projections.
    const uint32_t key = (site - 8) & 0x1FFFFFFFu;
    const GteExtras &e = s_extras;
    return std::find(e.dome_sites, e.dome_sites + e.dome_site_count, key) != e.dome_sites + e.dome_site_count;
}

// Multiplies first to keep precision, then divides towards zero: -10 at 3/4 gives -7. The ratio
// travels with the result.
ProjHorizontal ratio_applied(int64_t x64, int32_t num, int32_t den) { return {x64 * num / den, num, den}; }

// Widens far points only. far_known and far are shared with the caller, so a far test already done
// there is reused and not counted twice.
ProjHorizontal dome_step(int64_t x64, uint16_t sz3, bool native43, bool &far_known, bool &far)
{
    const GteExtras &e = s_extras;
    // The cheap refusals come before the far test, so a dome that is off adds nothing to the depth
    // statistics.
    if (!e.dome_on || ratio_is_one(e.dome_num, e.dome_den) || native43)
        return {x64, 1, 1};
    if (!far_known) {
        far = far_test(sz3);
        far_known = true;
    }
    return far ? ratio_applied(x64, e.dome_num, e.dome_den) : ProjHorizontal{x64, 1, 1};
}

void probe_sample(uint32_t site, uint16_t sz3)
{
    GteExtras &e = s_extras;
    if (!e.probe_on || sz3 < e.probe_threshold || Velmorant::GTE::replay_sandbox_active())
        return;
    DomeProbeRow *free_row = nullptr;
    // Looks for the row of this site and remembers the first free one on the way; a match replaces
    // that choice. When the table is full and the site is new, the sample is dropped.
    for (DomeProbeRow &row : e.probe) {
        if (row.count && row.site == site) {
            free_row = &row;
            break;
        }
        if (!row.count && !free_row)
            free_row = &row;
    }
    if (!free_row)
        return;
    free_row->site = site;
    ++free_row->count;
    free_row->max_depth = std::max<int32_t>(free_row->max_depth, sz3);
}

void postfx_publish(uint32_t h, int32_t ofx, int32_t ofy)
{
    PostFxProjection &p = s_postfx;
    const uint32_t generation = p.generation.load(std::memory_order_acquire);
    const uint32_t x = static_cast<uint32_t>(ofx), y = static_cast<uint32_t>(ofy);
    // Nothing is written while the switch is off or when the values and the generation equal the
    // last publication. A new generation forces a write even for unchanged values, since the
    // reader rejects records of an older one.
    if (!(generation & 1) ||
        (generation == p.last_generation && h == p.last_h && x == p.last_ofx && y == p.last_ofy))
        return;
    // Makes the sequence odd for as long as the fields are in flux, and the second increment makes
    // it even again: 4, 5, 6. A reader that meets 5, or sees 4 before and 6 after, discards what
    // it read. The fields must stay between the two increments.
    p.sequence.fetch_add(1, std::memory_order_acq_rel);
    p.h.exchange(h, std::memory_order_acq_rel);
    p.ofx.exchange(x, std::memory_order_acq_rel);
    p.ofy.exchange(y, std::memory_order_acq_rel);
    p.published_generation.exchange(generation, std::memory_order_acq_rel);
    p.sequence.fetch_add(1, std::memory_order_acq_rel);
    // Plain copies that only the writer uses for the comparison above.
    p.last_generation = generation;
    p.last_h = h;
    p.last_ofx = x;
    p.last_ofy = y;
}

void postfx_reset()
{
    PostFxProjection &p = s_postfx;
    // The generation is cleared first, which switches reading off before the fields drop to zero.
    for (std::atomic<uint32_t> *w : {&p.generation, &p.sequence, &p.published_generation, &p.h, &p.ofx, &p.ofy})
        w->store(0, std::memory_order_release);
    p.last_generation = p.last_h = p.last_ofx = p.last_ofy = 0;
}

bool rotation_is_identity(const int32_t *r)
{
    // The diagonal is at indexes 0, 4 and 8, where 4096 stands for 1.0.
    for (int i = 0; i < 9; ++i)
        if (r[i] != (i % 4 == 0 ? 4096 : 0))
            return false;
    return true;
}

} // namespace

namespace Velmorant::GTE {

uint32_t proj_effective_h(uint16_t h)
{
    GteExtras &e = s_extras;
    // A distance of 0 stays 0, whereas a non-zero one never scales down to 0 below.
    if (ratio_is_one(e.h_scale_num, e.h_scale_den) || h == 0)
        return h;
    if (g_psx_host.netplay_active()) {
        // The message appears once until gte_extras_reset clears the flag.
        if (!e.netplay_warned) {
            e.netplay_warned = true;
            std::fputs("velmorant: fov_scale ignored while netplay is active\n", stderr);
        }
        return h;
    }
    const uint64_t p = uint64_t{h} * static_cast<uint32_t>(e.h_scale_num);
    const uint64_t den = static_cast<uint32_t>(e.h_scale_den);
    // Keeps the result within 1 to 0xFFFF. A distance of 320 at 3/2 gives 480; a distance of 1 at
    // 1/2 would round to 0 and gives 1.
    return p < den ? 1 : static_cast<uint32_t>(std::min<uint64_t>(p / den, 0xFFFF));
}

// Picks one horizontal ratio for a projected point: a listed dome site gets the dome step without
// the widescreen squash; with suppression on, near points are squashed and far ones go to the dome
// step; otherwise the squash applies, or the dome step if there is none. A native 4:3 presentation
// turns both ratios off.
ProjHorizontal proj_horizontal(int64_t x64, uint16_t sz3)
{
    GteExtras &e = s_extras;
    constexpr uint32_t kSite = 0;
    const bool native43 = s_hooks.present_native_43() != 0;
    const bool widescreen = !ratio_is_one(e.ws_xnum, e.ws_xden) && !native43;
    bool far_known = false, far = false;
    ProjHorizontal h{};
    if (dome_site_listed(kSite)) {
        h = dome_step(x64, sz3, native43, far_known, far);
    } else if (widescreen && e.suppress) {
        far = far_test(sz3);
        far_known = true;
        if (far && !replay_sandbox_active())
            ++e.sz_far;
        // far_known is already set here, so the dome step does not sample the depth again.
        h = far ? dome_step(x64, sz3, native43, far_known, far) : ratio_applied(x64, e.ws_xnum, e.ws_xden);
    } else if (widescreen) {
        h = ratio_applied(x64, e.ws_xnum, e.ws_xden);
    } else {
        h = dome_step(x64, sz3, native43, far_known, far);
    }
    probe_sample(kSite, sz3);
    return h;
}

void proj_publish(uint16_t h, int32_t ofx, int32_t ofy)
{
    if (!replay_sandbox_active())
        postfx_publish(h, ofx, ofy);
}

void proj_note_command(uint32_t vertices)
{
    if (!replay_sandbox_active())
        s_hooks.ws_note_gte_project(vertices);
}

void proj_note_sxy(int32_t sx, int32_t sy) { s_hooks.ws_note_gte_sxy(sx, sy); }

const GteRenderPose &proj_render_pose() { return s_extras.pose; }

bool proj_pose_rotates() { return s_extras.pose_rotates; }

bool proj_render_projective() { return s_hooks.render_projective() != 0; }

int proj_pgxp_rederive() { return s_hooks.pgxp_rederive_enable(); }
bool proj_overlay_shadow_diff_active() { return s_hooks.overlay_shadow_diff_active() != 0; }
void proj_texture_correction_set(int on) { s_hooks.texture_correction_set(on); }

// A replacement allocator has to return zeroed memory itself, as calloc does. Allocation may fail,
// so callers must expect null.
void *gte_zeroed_alloc(size_t bytes) { return s_zeroed_alloc ? s_zeroed_alloc(bytes) : std::calloc(1, bytes); }

} // namespace Velmorant::GTE

extern "C" {

void gte_extras_reset(void)
{
    // Installed hooks and the test allocator are kept; settings, statistics, probe rows, pose and
    // view go back to their starting values.
    s_extras = extras_power_on();
    postfx_reset();
    gte_precision_reset();
}

void gte_host_hooks_install(const GteHostHooks *hooks)
{
    psx_hook_table_install(s_hooks, kAbsent, hooks);
}

void gte_test_set_zeroed_alloc(void *(*alloc)(size_t bytes)) { s_zeroed_alloc = alloc; }

// ---- Widescreen ratio ----
int gte_set_display_aspect(int num, int den)
{
    if (num <= 0 || den <= 0) {
        s_extras.ws_xnum = s_extras.ws_xden = 1;
        // An invalid aspect switches the squash off. The result is still 1 if only the denominator
        // was bad, and 0 if the numerator was.
        return num > 0;
    }
    // The squash is 4:3 divided by the requested aspect. 16:9 gives 36/48, reduced to 3/4, and the
    // return value is 4; 4:3 itself reduces to 1/1, which means off.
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

// ---- Field of view ----
int gte_set_fov_scale(int num, int den)
{
    // One bad part resets both, so a zero denominator is never stored.
    const bool off = num <= 0 || den <= 0;
    s_extras.h_scale_num = off ? 1 : num;
    s_extras.h_scale_den = off ? 1 : den;
    return 1;
}

// ---- Far geometry ----
int gte_ws_set_suppress(int on)
{
    s_extras.suppress = on != 0;
    return s_extras.suppress;
}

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
    // Without samples the minimum is reported as 0 instead of the internal start value.
    put(sz_min, e.sz_n ? e.sz_min : 0);
    put(sz_max, e.sz_max);
    put(sz_n, e.sz_n);
    put(sz_far, e.sz_far);
    // Reading starts a new measuring period, so two readers would take samples from each other.
    e.sz_min = kNoDepthYet;
    e.sz_max = 0;
    e.sz_n = e.sz_far = 0;
}

// ---- Sky dome ----
int gte_ws_set_dome_expand(int on, int num, int den)
{
    GteExtras &e = s_extras;
    e.dome_on = on != 0;
    // Only aspects wider than 4:3 expand the dome. 16:9 passes as 36 < 48 and stores 48/36, the
    // unreduced inverse of the squash; others store 1/1, which dome_step treats as off.
    const bool wider = num > 0 && den > 0 && 4 * int64_t{den} < 3 * int64_t{num};
    e.dome_num = wider ? 3 * num : 1;
    e.dome_den = wider ? 4 * den : 1;
    return e.dome_num;
}

void gte_ws_configure_dome_sites(const uint32_t *sites, int n)
{
    GteExtras &e = s_extras;
    // Entries beyond the table size are dropped, and a null list or a negative count empties it.
    e.dome_site_count = sites ? std::clamp(n, 0, kDomeSites) : 0;
    // Stored without segment bits, because dome_site_listed compares keys masked in the same way.
    for (int i = 0; i < e.dome_site_count; ++i)
        e.dome_sites[i] = sites[i] & 0x1FFFFFFFu;
}

void gte_dome_probe(int on, int threshold)
{
    GteExtras &e = s_extras;
    e.probe_on = on != 0;
    // A threshold of 0 or less keeps the previous one.
    if (threshold > 0)
        e.probe_threshold = threshold;
    // Switching on starts with empty rows; switching off keeps them so they can still be dumped.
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
        // Each output array is optional. n advances only for used rows, so the output has no gaps.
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

// ---- Render pose and view ----
void gte_render_pose_get(GteRenderPose *out) { put(out, s_extras.pose); }

void gte_render_pose_set(const GteRenderPose *pose)
{
    GteExtras &e = s_extras;
    // Null gives an all-zero pose, whose size of 0 also makes pose_rotates false.
    e.pose = pose ? *pose : GteRenderPose{};
    // Worked out once here; it must be refreshed wherever the rotation is replaced.
    e.pose_rotates = e.pose.size != 0 && !rotation_is_identity(e.pose.rotation);
    std::memcpy(e.view, e.pose.view_offset, sizeof e.view);
}

void gte_render_view_get(int32_t *view)
{
    if (view)
        std::memcpy(view, s_extras.view, sizeof s_extras.view);
}

void gte_render_view_set(const int32_t *view)
{
    GteExtras &e = s_extras;
    const int32_t zero[3] = {};
    std::memcpy(e.view, view ? view : zero, sizeof e.view);
    // Only the offset inside the pose changes, so its rotation and pose_rotates stay valid.
    std::memcpy(e.pose.view_offset, e.view, sizeof e.view);
}

// ---- Post-effect projection ----
uint32_t gte_postfx_projection_enable(int on)
{
    std::atomic<uint32_t> &word = s_postfx.generation;
    const uint32_t old = word.load(std::memory_order_acquire);
    // Setting the current state again keeps the generation, so a published record stays valid.
    if ((old & 1) == static_cast<uint32_t>(on != 0))
        return old;
    // Adding 2 changes the generation without touching bit 0: switching on turns 0 into 3, off
    // gives 4, on again 7. The caller receives the word from before the change.
    return word.exchange(((old & ~1u) | (on != 0)) + 2, std::memory_order_acq_rel);
}

int gte_postfx_projection_read(GtePostFxProjection *out)
{
    const PostFxProjection &p = s_postfx;
    if (!out)
        return 0;
    const uint32_t generation = p.generation.load(std::memory_order_acquire);
    if (!(generation & 1))
        return 0;
    // Gives up after three attempts instead of waiting for the writer, so the presenting thread
    // never blocks. An odd sequence uses up an attempt too.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t before = p.sequence.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        const uint32_t published = p.published_generation.load(std::memory_order_acquire);
        const GtePostFxProjection v{p.h.load(std::memory_order_acquire),
                                    static_cast<int32_t>(p.ofx.load(std::memory_order_acquire)),
                                    static_cast<int32_t>(p.ofy.load(std::memory_order_acquire))};
        const uint32_t after = p.sequence.load(std::memory_order_acquire);
        // Accepts the values only if they were published under the current generation, no
        // publication overlapped the reads and the switch has not moved since. This rejects a
        // projection left over from before the switch was last turned on; out is untouched on
        // failure.
        if (published == generation && before == after &&
            p.generation.load(std::memory_order_acquire) == generation) {
            *out = v;
            return 1;
        }
    }
    return 0;
}

// ---- Trace rings ----
int gte_rtp_ring_dump_json(char *text, size_t size, int, int, int, int, int) { return empty_text(text, size); }
// The ring dumps report no entries and their totals stay at 0, whatever filters are passed.
int gte_intpl_ring_dump_json(char *text, size_t size, int, int, int, int) { return empty_text(text, size); }
int gte_fstat_dump_json(char *text, size_t size, int) { return empty_text(text, size); }
int gte_latch_dump_json(char *text, size_t size, int) { return empty_text(text, size); }
uint64_t gte_rtp_ring_total(void) { return 0; }
uint64_t gte_intpl_ring_total(void) { return 0; }
uint64_t gte_latch_total(void) { return 0; }

} // extern "C"
