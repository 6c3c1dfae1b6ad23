// The aspect cone's configuration, per-object visibility table and
// decision.
#include "ws_aspect_cone.h"
#include "ws_internal.h"
#include "ws_predicates.h"

#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Overrides the game's own cosine test at configured guest compare sites, so that objects in the
// revealed side columns are not rejected. A site lookup by PC leads to the decision, which runs
// the cone test with up to three widths, consults the object's remembered visibility and, where
// the site asks for it, a guest queue's fill level. Sites, objects, counters and queue marks share
// g_ws.cone, which configuration replaces as a whole. Without a margin the game's own result
// passes through unchanged.
constexpr int kProbes = 8;
// An entry last seen in frame 1000 is live through frame 1120, and its slot may be taken from
// frame 1121. The unsigned difference stays correct when the frame counter wraps.
constexpr uint32_t kExpiryFrames = 120;

uint32_t now()
{
    return static_cast<uint32_t>(s_frame_count);
}

uint32_t ram_byte(uint32_t addr)
{
    const uint8_t *ram = memory_get_ram_ptr();
    const uint32_t size = memory_get_ram_bytes();
    // The mask size - 1 folds mirrored addresses into RAM, which relies on a power-of-two size.
    // Without RAM every read gives 0.
    return ram && size ? ram[(addr & kWsPhysicalMask) & (size - 1)] : 0;
}

uint32_t ram_u16(uint32_t addr)
{
    // Little-endian, built from single bytes, so an odd address works and the second byte wraps
    // separately at the end of RAM.
    return ram_byte(addr) | ram_byte(addr + 1) << 8;
}

int32_t ram_s16(uint32_t addr)
{
    return static_cast<int16_t>(static_cast<uint16_t>(ram_u16(addr)));
}

uint32_t at_or(const uint32_t *values, int i, uint32_t fallback)
{
    return values ? values[i] : fallback;
}

void count(WsConeSite &site, WsConeCounter c)
{
    // Both counters move together, but debug tools read the site's and the global one separately.
    ++site.counters[c];
    ++g_ws.cone.counters[c];
}

void clear_objects()
{
    std::fill(std::begin(g_ws.cone.objects), std::end(g_ws.cone.objects), WsConeObject{});
}

WsConeSite *find_site(uint32_t pc)
{
    // Segment aliases of one PC find the same site. Of duplicate sites, the first one answers.
    const uint32_t at = pc & kWsPhysicalMask;
    WsCone &c = g_ws.cone;
    for (int i = 0; i < c.site_count; ++i)
        if (c.sites[i].pc == at)
            return &c.sites[i];
    return nullptr;
}

bool live(const WsConeObject &o, uint32_t frame)
{
    return o.object != 0 && frame - o.last_frame <= kExpiryFrames;
}

// The object's entry: reused when present among the eight slots from its
// home, else the first free slot, else the least recently seen.
WsConeObject &object_entry(uint32_t site_pc, uint32_t object)
{
    WsConeObject *table = g_ws.cone.objects;
    // Dropping the two low bits spreads word-aligned addresses better. The mask needs a
    // power-of-two table size.
    const uint32_t home = ((object / 4) * 433u ^ (site_pc / 4) * 119u) & (kWsConeObjects - 1);
    const uint32_t frame = now();
    WsConeObject *free_slot = nullptr, *oldest = nullptr;
    // All eight slots are searched before a new entry is made, because a match may sit behind a
    // free slot.
    for (int i = 0; i < kProbes; ++i) {
        WsConeObject &o = table[(home + static_cast<uint32_t>(i)) & (kWsConeObjects - 1)];
        // A match is accepted whatever its age, so an expired entry that nobody has overwritten
        // still carries its old visibility.
        if (o.site_pc == site_pc && o.object == object) {
            o.last_frame = frame;
            return o;
        }
        if (!free_slot && !live(o, frame))
            free_slot = &o;
        if (!oldest || o.last_frame < oldest->last_frame)
            oldest = &o;
    }
    WsConeObject &o = free_slot ? *free_slot : *oldest;
    // A new entry starts as not visible, so hysteresis cannot keep an object that was never kept
    // before.
    o = WsConeObject{site_pc, object, frame, 0};
    return o;
}

// The queue an object of this type goes to has no room left above its
// reserve.
bool queue_full(uint32_t object)
{
    const WsCone &c = g_ws.cone;
    const uint32_t type = ram_byte(object + static_cast<uint32_t>(c.object_type_offset));
    // The type selects a bit in a 32-bit mask; a larger type belongs to no queue and counts as
    // having room.
    if (type > 31)
        return false;
    for (int q = 0; q < 3; ++q) {
        if ((c.queue_type_masks[q] & (1u << type)) == 0)
            continue;
        if (c.queue_capacities[q] == 0 || c.queue_count_addrs[q] == 0)
            return false;
        // With capacity 64 and reserve 8 the limit is 56: a count of 55 has room, 56 is full. A
        // reserve above the capacity gives limit 0, always full, instead of an unsigned wrap.
        const uint32_t limit = c.queue_capacities[q] < c.queue_reserve ? 0 : c.queue_capacities[q] - c.queue_reserve;
        return ram_u16(c.queue_count_addrs[q]) >= limit;
    }
    return false;
}

void note_queue_fills()
{
    WsCone &c = g_ws.cone;
    for (int q = 0; q < 3; ++q)
        if (c.queue_count_addrs[q] != 0)
            c.queue_highwater[q] = std::max(c.queue_highwater[q], ram_u16(c.queue_count_addrs[q]));
}

int reject(WsConeSite &site, WsConeObject &o, WsConeCounter why)
{
    o.visible = 0;
    count(site, why);
    return 1;
}

int keep(WsConeSite &site, WsConeObject &o, WsConeCounter why)
{
    o.visible = 1;
    count(site, why);
    return 0;
}

int decide(WsConeSite &site, int vanilla, uint32_t object, int32_t x, int32_t z, int32_t y, int32_t margin)
{
    WsCone &c = g_ws.cone;
    WsConeObject &o = object_entry(site.pc, object);
    // An object the game keeps is never rejected here. Marking it visible lets hysteresis hold it
    // when the game's narrower test later fails.
    if (vanilla == 0)
        return keep(site, o, WS_CONE_VANILLA_KEEP);
    const int32_t guard = ws_margin_320_of(g_ws.cull_guard_pixels);
    // With margin 53 and guard 16, both in 320-pixel units, the inner cone uses 37. A guard as
    // large as the margin leaves 0, the unwidened cone.
    const int32_t inner = guard < margin ? margin - guard : 0;
    const int32_t fx = ram_s16(c.forward_addr + static_cast<uint32_t>(c.forward_offsets[0]));
    const int32_t fz = ram_s16(c.forward_addr + static_cast<uint32_t>(c.forward_offsets[1]));
    const int32_t fy = ram_s16(c.forward_addr + static_cast<uint32_t>(c.forward_offsets[2]));
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site.threshold, inner))
        return keep(site, o, WS_CONE_VISIBLE_KEEP);
    const bool wide = psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site.threshold, margin);
    if (!wide) {
        // With margin 53 and hysteresis 8 the band ends at 61. An object between the two stays
        // only if its last decision kept it, which stops flicker at the edge.
        const int32_t band = margin + ws_margin_320_of(c.hysteresis_pixels);
        if (!o.visible || !psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site.threshold, band))
            return reject(site, o, WS_CONE_OUTSIDE_REJECT);
    }
    // Only objects outside the inner cone get this far, so a full queue drops the outermost
    // additions first. Object 0 has no type byte to read and is rejected.
    if (site.queue_guard && (object == 0 || queue_full(object)))
        return reject(site, o, WS_CONE_QUEUE_REJECT);
    return keep(site, o, wide ? WS_CONE_GUARD_KEEP : WS_CONE_HYSTERESIS_KEEP);
}

} // namespace

extern "C" {

void gpu_ws_set_aspect_cone(const uint32_t *pcs, const uint32_t *expected, const int32_t *thresholds,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                            const uint32_t *y_regs, const uint32_t *queue_guards, int n, uint32_t forward_addr,
                            const int32_t *forward_offsets, int32_t object_type_offset, int32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t *queue_count_addrs,
                            const uint32_t *queue_capacities, const uint32_t *queue_type_masks)
{
    WsCone &c = g_ws.cone;
    std::fill(std::begin(c.sites), std::end(c.sites), WsConeSite{});
    c.site_count = pcs ? std::clamp(n, 0, kWsSiteCap) : 0;
    for (int i = 0; i < c.site_count; ++i) {
        WsConeSite &s = c.sites[i];
        s.pc = pcs[i] & kWsPhysicalMask;
        s.word = at_or(expected, i, 0);
        s.threshold = thresholds ? thresholds[i] : 0;
        s.object_reg = static_cast<uint8_t>(at_or(object_regs, i, 0) & 31);
        s.x_reg = static_cast<uint8_t>(at_or(x_regs, i, 0) & 31);
        s.z_reg = static_cast<uint8_t>(at_or(z_regs, i, 0) & 31);
        s.y_reg = static_cast<uint8_t>(at_or(y_regs, i, 0) & 31);
        s.queue_guard = at_or(queue_guards, i, 1) != 0 ? 1 : 0;
    }
    c.forward_addr = forward_addr;
    for (int k = 0; k < 3; ++k) {
        c.forward_offsets[k] = forward_offsets ? forward_offsets[k] : 2 * k;
        c.queue_count_addrs[k] = at_or(queue_count_addrs, k, 0);
        c.queue_capacities[k] = at_or(queue_capacities, k, 0);
        c.queue_type_masks[k] = at_or(queue_type_masks, k, 0);
        c.queue_highwater[k] = 0;
    }
    c.object_type_offset = object_type_offset;
    c.hysteresis_pixels = hysteresis_pixels;
    c.queue_reserve = queue_reserve;
    // Remembered visibility belongs to the old sites and thresholds and must not feed the new
    // hysteresis.
    clear_objects();
    c.wide_latched = 0;
    std::fill(std::begin(c.counters), std::end(c.counters), 0);
    ws_interp_sites_changed();
}

int psx_ws_aspect_cone_site(const uint32_t *regs, uint32_t pc, uint32_t word, int vanilla, int *out)
{
    const WsConeSite *s = find_site(pc);
    // A word of 0 skips the instruction check; otherwise it must equal the configured word, so
    // code loaded over the same address is left alone.
    if (!s || !regs || (word != 0 && s->word != word))
        return 0;
    // A null out only asks whether pc is a site: no decision is made and no counter moves.
    if (out) {
        // The coordinates are signed halfwords, so a register holding 0x0000FFF0 gives -16.
        const auto low16 = [regs](uint8_t r) { return static_cast<int32_t>(static_cast<int16_t>(regs[r] & 0xFFFFu)); };
        *out = psx_ws_aspect_cone_result(pc, vanilla, regs[s->object_reg], low16(s->x_reg), low16(s->z_reg),
                                         low16(s->y_reg));
    }
    return 1;
}

int psx_ws_aspect_cone_result(uint32_t pc, int vanilla, uint32_t object, int32_t x, int32_t z, int32_t y)
{
    WsConeSite *site = find_site(pc);
    if (!site)
        return vanilla;
    count(*site, WS_CONE_CALLS);
    WsCone &c = g_ws.cone;
    const int32_t margin = psx_ws_x_margin_320();
    if (margin < 1) {
        count(*site, WS_CONE_IDENTITY_43);
        // The latch limits the clearing to the first call after a wide period; old visibility must
        // not return when the margin does.
        if (c.wide_latched) {
            clear_objects();
            c.wide_latched = 0;
        }
        return vanilla;
    }
    c.wide_latched = 1;
    note_queue_fills();
    return decide(*site, vanilla, object, x, z, y, margin);
}

int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy, int32_t cos_q10,
                                int32_t margin)
{
    // A cosine of 0 would divide by zero below, and 1024 would give a cone with no width.
    if (cos_q10 < 1 || cos_q10 > 1023 || margin < 0)
        return 0;
    const double l = std::hypot(double(fx), double(fz));
    // A forward vector pointing straight up or down has no horizontal direction to measure
    // sideways offsets against.
    if (l < 1.0)
        return 0;
    // Depth along the forward vector, where 4096 stands for 1.0. Objects level with or behind the
    // camera fail.
    const double d = (double(x) * fx + double(z) * fz + double(y) * fy) / 4096.0;
    if (!(d > 0.0))
        return 0;
    const double cosine = cos_q10 / 1024.0;
    // Depth times the tangent of the half angle: for threshold 724 the tangent is about 1, so at
    // depth 1000 the half-width is about 1000.
    const double t = d * std::sqrt((1.0 - cosine * cosine) / (cosine * cosine));
    // The offset along the camera's up axis; for a level camera of length 4096 it is simply -y. It
    // is tested without the margin, since only the width grows.
    const double v = (double(fy) * fz * z + double(fx) * fy * x - l * l * y) / (4096.0 * l);
    if (std::fabs(v) > t)
        return 0;
    const double h = std::fabs((double(x) * fz - double(z) * fx) / l);
    // Margin 53 scales the half-width by 213 / 160, so 1000 becomes about 1331.
    return h <= t * (margin + 160.0) / 160.0;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, GpuWsAspectConeSiteDebug *out)
{
    const WsConeSite *s = find_site(pc);
    if (!s || !out)
        return 0;
    *out = GpuWsAspectConeSiteDebug{};
    out->address = (pc & kWsPhysicalMask) | 0x80000000u;
    std::copy(std::begin(s->counters), std::end(s->counters), out->counters);
    return 1;
}

void gpu_ws_aspect_cone_stats(uint64_t counters[8], uint32_t highwater[3])
{
    if (counters)
        std::copy(std::begin(g_ws.cone.counters), std::end(g_ws.cone.counters), counters);
    if (highwater)
        std::copy(std::begin(g_ws.cone.queue_highwater), std::end(g_ws.cone.queue_highwater), highwater);
}
}
