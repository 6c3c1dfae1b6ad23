// Commands that read the renderer-side diagnostic rings and counters: the
// OpenGL renderer's VRAM coherence journal and present ring, the
// presenter's present ring, the GPU timeline, the frame-cost aggregates and
// the batch-break sites. Read only. A ring dump lists the newest events,
// oldest first, as arrays of plain values in fixed positions, skipping
// events the ring no longer holds; its text is sized for the count asked
// for, so a small count can list fewer events.
#include "debug_handlers_internal.h"
#include "debug_reply.h"
#include "device_dump.h"
#include "frame_perf_reply.h"

#include "present/gpu_timeline.h"
#include "present/present_paths.h"
#include "render/gl_backend.h"
#include "render/gl_present.h"
#include "render/gl_vram.h"

#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <cstdio>

namespace {

using u64 = unsigned long long;

constexpr int kBatchSiteSlots = 128;
constexpr size_t kBatchSitesBytes = 8192;
// Last position at which another site may start. An entry takes at most 35 characters, so one
// starting at 8127 ends by 8162, and the second list's opening and the closing brackets still fit
// in 8192.
constexpr size_t kBatchSitesLimit = 8127;
constexpr int kTimelineEventLimit = 4096;
// 4096 events at 80 bytes plus 256 for the header and the end.
constexpr size_t kTimelineBytes = 327936;
// Stops 129 bytes before the end of the buffer, which leaves room for one more event and for the
// closing text with the truncated flag.
constexpr size_t kTimelineTextLimit = 327807;

const char *name_of(uint32_t code, const char *const *names, uint32_t count)
{
    // A code beyond the table gives a question mark, so an event of an unknown kind still makes a
    // readable row.
    return code < count ? names[code] : "?";
}

const char *coh_kind_name(uint32_t kind)
{
    // Indexed by the event's kind, so the order must follow the numbering the journal uses. Real
    // kinds start at 1: flush is 1 and diff is 11.
    static const char *const kNames[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                         "pack", "ensure", "present", "upload",   "peek", "diff"};
    return name_of(kind, kNames, sizeof kNames / sizeof kNames[0]);
}

const char *gl_present_path_name(uint32_t path)
{
    static const char *const kNames[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    return name_of(path, kNames, sizeof kNames / sizeof kNames[0]);
}

const char *present_path_name(uint32_t path)
{
    // Numbered differently from the OpenGL paths above: blank is 0 here and 3 there, wide is 2
    // here and 1 there. The two tables cannot be merged.
    static const char *const kNames[] = {"blank", "native43", "wide", "canonical"};
    return name_of(path, kNames, sizeof kNames / sizeof kNames[0]);
}

// One ring dump: the header, then each held event while the text stays
// below limit bytes, then "]}"; "alloc failed" without its buffer.
template <typename Event, typename Get, typename Emit>
void dump_ring(int id, const char *head, uint64_t total, int32_t n, size_t bytes, size_t limit, Get get, Emit emit)
{
    // The header must end inside an open events array, because the closing text written at the end
    // closes that array and the object around it. The limit must leave room below bytes for one
    // full event and this closing text.
    DumpText t;
    if (!dump_text_init(&t, bytes)) {
        send_error(id, "alloc failed");
        return;
    }
    dump_put(&t, "%s", head);
    bool first = true;
    // Comparing before subtracting keeps the unsigned difference from wrapping. A total of 1000
    // with n at 200 starts at event 800; a total of 50 starts at 0.
    for (uint64_t s = total > static_cast<uint64_t>(n) ? total - n : 0; s < total; ++s) {
        Event e{};
        // The get call fails for an event that is no longer held. Since the text does not shrink,
        // reaching the limit skips the rest of the loop's events, so it is the newest ones that
        // drop out.
        if (!get(s, &e) || t.pos >= limit)
            continue;
        // An emit that returns false has written nothing. The first flag then stays set, so the
        // next written event gets no leading comma.
        if (!emit(&t, s, e, first ? "" : ","))
            continue;
        first = false;
    }
    dump_put(&t, "]}");
    dump_text_send(&t);
}

// Microseconds per unit: 1000 x ms / count, 0 when count is not above 0.
double ratio_us(double ms, double count)
{
    // For example, 2.5 ms over 500 primitives is 5 microseconds each. The comparison is also false
    // for a count that is not a number, so that case gives 0 too.
    return count > 0 ? 1000.0 * ms / count : 0.0;
}

double per_prim_us(const GlPerfAggregate &a)
{
    return ratio_us(a.scene_gpu_ms_avg, a.prims_avg);
}

// The "from" and "to" frames of a timeline request: to defaults to the
// newest event's frame, from to to - 7; a negative from is 0.
void timeline_window(const char *line, uint64_t total, int32_t *from, int32_t *to)
{
    GpuTimelineEvent newest{};
    // The total is tested first because total - 1 would wrap on an empty ring. With the newest
    // event in frame 100 the default window is 93 to 100, eight frames; with no event it is frame
    // 0 alone.
    const bool any = total > 0 && gpu_timeline_get(total - 1, &newest);
    *to = json_get_int(line, "to", any ? static_cast<int32_t>(newest.frame) : 0);
    *from = std::max(json_get_int(line, "from", *to - 7), 0);
}

} // namespace

void handle_gl_coh_ring(int id, const char *line)
{
    const int32_t n = clamped_count(line, "n", 200, 1, 8192);
    // The frame filter works within the newest n events and does not search further back, so a
    // request with frame_min can list fewer than n.
    const int32_t frame_min = json_get_int(line, "frame_min", -1);
    const uint64_t total = gl_renderer_coh_total();
    char head[96];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, u64(total));
    // Budgets 64 bytes per event. For n = 200 the buffer is 12864 bytes and the last event may
    // start just below 12736, which leaves 128 bytes for it and the closing text.
    dump_ring<gl_coh_event>(
        id, head, total, n, static_cast<size_t>(n) * 64 + 64, static_cast<size_t>(n) * 64 - 64,
        gl_renderer_coh_get, [frame_min](DumpText *t, uint64_t s, const gl_coh_event &e, const char *sep) {
            // The sign test comes first because the cast would turn the default of -1 into a huge
            // frame number and filter out nearly everything.
            if (frame_min >= 0 && e.frame < static_cast<uint32_t>(frame_min))
                return false;
            // The casts print the coordinates as signed 16-bit values: a stored 0xFFF0 shows as
            // -16.
            dump_put(t, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", sep, u64(s), e.frame, coh_kind_name(e.kind),
                     static_cast<int16_t>(e.x0), static_cast<int16_t>(e.y0), static_cast<int16_t>(e.x1),
                     static_cast<int16_t>(e.y1));
            return true;
        });
}

void handle_gl_present_ring(int id, const char *line)
{
    const int32_t n = clamped_count(line, "n", 300, 1, 4096);
    const uint64_t total = gl_renderer_pres_total();
    char head[128];
    // now_ms is SDL's millisecond count at the time of the reply. The header takes at most 87
    // characters, so it fits its buffer even with the widest numbers.
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id,
                  u64(total), static_cast<unsigned>(SDL_GetTicks()));
    dump_ring<GlPresRecord>(
        id, head, total, n, static_cast<size_t>(n) * 112 + 96, static_cast<size_t>(n) * 112 - 64,
        gl_renderer_pres_get, [](DumpText *t, uint64_t s, const GlPresRecord &r, const char *sep) {
            // Clients read the values by position, so the order and the nesting are part of the
            // reply format. The last group holds three internal colour values followed by the
            // probed flag.
            dump_put(t, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", sep, u64(s),
                     r.frame, gl_present_path_name(r.path), r.ticks, r.src_x, r.src_y, r.src_w, r.src_h, r.vx, r.vy,
                     r.vw, r.vh, r.probe_rgb[0], r.probe_rgb[1], r.probe_rgb[2], r.gl_error, r.internal_rgb[0],
                     r.internal_rgb[1], r.internal_rgb[2], r.internal_probed);
            return true;
        });
}

void handle_present_ring(int id, const char *line)
{
    const int32_t n = clamped_count(line, "n", 300, 1, 4096);
    const uint64_t total = present_ring_total();
    char head[96];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, u64(total));
    dump_ring<PresentRingEntry>(
        id, head, total, n, static_cast<size_t>(n) * 128 + 96, static_cast<size_t>(n) * 128 - 32, present_ring_get,
        [](DumpText *t, uint64_t s, const PresentRingEntry &e, const char *sep) {
            // frames_since_tag is the one signed number in the row and can show as negative; it is
            // widened to long to match its format.
            dump_put(t, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", sep, u64(s), e.frame,
                     present_path_name(e.kind), e.present_width, e.width, e.rows, e.ws_game_mode, e.native43,
                     e.fallback, static_cast<long>(e.frames_since_tag), e.wide_offset, e.gte_verts, e.ovh_prims,
                     e.backdrop);
            return true;
        });
}

void handle_gpu_timeline(int id, const char *line)
{
    // Does not use dump_ring, which picks events by count. Here the whole held ring is walked and
    // events are picked by frame.
    const uint64_t total = gpu_timeline_total();
    int32_t from = 0, to = 0;
    timeline_window(line, total, &from, &to);
    // Reached when the request gives a from above its to, or a negative to, since from is raised
    // to 0.
    if (to < from) {
        send_error(id, "to < from");
        return;
    }
    DumpText t;
    if (!dump_text_init(&t, kTimelineBytes)) {
        send_error(id, "alloc failed");
        return;
    }
    const uint64_t oldest = ring_oldest(total, kGpuTimelineCapacity);
    GpuTimelineEvent first{}, last{};
    // These two events supply the frame range of the header, which covers the held ring and not
    // the requested window. With an empty ring total - 1 wraps, so the header tests total and
    // prints 0 for both frames.
    gpu_timeline_get(oldest, &first);
    gpu_timeline_get(total - 1, &last);
    dump_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, u64(total),
             total ? first.frame : 0, total ? last.frame : 0);
    int listed = 0;
    // The walk ends at the newest event, at 4096 listed events or when the text passes its limit,
    // whichever comes first.
    for (uint64_t s = oldest; s < total && listed < kTimelineEventLimit && t.pos <= kTimelineTextLimit; ++s) {
        GpuTimelineEvent e{};
        // Both ends of the window are included. The frame is cast to signed so that it compares
        // with from and to as plain integers.
        if (!gpu_timeline_get(s, &e) || static_cast<int32_t>(e.frame) < from || static_cast<int32_t>(e.frame) > to)
            continue;
        dump_put(&t, "%s[%llu,%llu,%u,\"%s\",%u,%u]", listed ? "," : "", u64(s), u64(e.cycle), e.frame,
                 gpu_timeline_kind_name(e.kind), e.a, e.b);
        ++listed;
    }
    dump_put(&t, "],\"truncated\":%s}", listed == kTimelineEventLimit ? "true" : "false");
    dump_text_send(&t);
}

std::string frame_perf_reply(int id, const FramePerfFigures &f)
{
    const GlPerfAggregate &a = f.all, &w = f.wide, &n = f.narrow;
    // The wide frames' scene time without the mirror passes. Averages of 5.0 and 1.5 ms give 3.5;
    // should the mirror average be the larger one, the result is 0 and not a negative time.
    const double canon = std::max(0.0, w.scene_gpu_ms_avg - w.mirror_gpu_ms_avg);
    char text[4096];
    const uint64_t *b = f.batch_diag;
    // The arguments must stay in the order of the format string: the common figures, nine batch
    // counters, then the groups for all, wide and 4:3 frames. The text depends on f and id alone,
    // with no call into the renderer.
    std::snprintf(
        text, sizeof text,
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,"
        "\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],"
        "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
        "\"prims_avg\":%.0f},"
        "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
        "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
        "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
        "\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
        id, f.samples, static_cast<int>(w.n), static_cast<int>(n.n), f.tex_frac, f.ws_ablate, u64(b[0]), u64(b[1]),
        u64(b[2]), u64(b[3]), u64(b[4]), u64(b[5]), u64(b[6]), u64(b[7]), u64(b[8]), a.total_ms_avg, a.total_ms_max,
        a.emu_cpu_ms_avg, a.present_wall_ms_avg, a.scene_gpu_ms_avg, a.scene_gpu_ms_max, a.present_gpu_ms_avg,
        a.present_gpu_ms_max, a.prims_avg, static_cast<int>(w.n), w.total_ms_avg, w.emu_cpu_ms_avg,
        w.scene_gpu_ms_avg, w.scene_gpu_ms_max, w.present_gpu_ms_avg, w.prims_avg, per_prim_us(w),
        w.mirror_gpu_ms_avg, w.mirror_gpu_ms_max, canon, w.mirror_passes_avg,
        ratio_us(w.mirror_gpu_ms_avg, w.mirror_passes_avg), w.cpu_flush_ms_avg, w.cpu_wide_ms_avg, w.batches_avg,
        w.wide_sets_avg, w.fbo_creates_avg, static_cast<int>(n.n), n.total_ms_avg, n.emu_cpu_ms_avg,
        n.scene_gpu_ms_avg, n.scene_gpu_ms_max, n.present_gpu_ms_avg, n.prims_avg, per_prim_us(n),
        n.cpu_flush_ms_avg, n.batches_avg);
    return text;
}

void handle_frame_perf(int id, const char *)
{
    FramePerfFigures f{};
    // The first argument selects the frames: -1 for all, 1 for wide, 0 for 4:3. The sample count
    // of the first call decides whether there is a reply, so a group without frames still appears,
    // with n at 0.
    f.samples = gl_renderer_perf_aggregate(-1, &f.all);
    gl_renderer_perf_aggregate(1, &f.wide);
    gl_renderer_perf_aggregate(0, &f.narrow);
    if (f.samples <= 0) {
        send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
        return;
    }
    gl_renderer_perf_prim_split(&f.tex_frac);
    f.ws_ablate = gl_renderer_get_ws_ablate();
    gl_renderer_batch_diag(f.batch_diag);
    debug_server_send_line(frame_perf_reply(id, f).c_str());
}

void handle_batch_sites(int id, const char *)
{
    DumpText t;
    if (!dump_text_init(&t, kBatchSitesBytes)) {
        send_error(id, "alloc failed");
        return;
    }
    dump_put(&t, "{\"id\":%d,\"ok\":true,", id);
    // Table 0 is listed as tex and table 1 as flat, each with room for 128 sites.
    for (int table = 0; table < 2; ++table) {
        uint32_t sites[kBatchSiteSlots];
        uint64_t counts[kBatchSiteSlots];
        const int n = gl_renderer_batch_sites(table, sites, counts, kBatchSiteSlots);
        // One comma between the opening members and the first list keeps
        // the reply one JSON object.
        dump_put(&t, table == 0 ? "\"tex\":[" : ",\"flat\":[");
        // Past the text limit the loop keeps counting but writes nothing more, so the list still
        // closes properly. The separator depends on written entries and not on i.
        for (int i = 0, written = 0; i < n; ++i)
            if (t.pos <= kBatchSitesLimit)
                dump_put(&t, "%s[%d,%llu]", written++ ? "," : "", static_cast<int32_t>(sites[i]), u64(counts[i]));
        dump_put(&t, "]");
    }
    dump_put(&t, "}");
    dump_text_send(&t);
}
