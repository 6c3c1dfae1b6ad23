// HD movie frame matching: the shown movie frame is reduced to a grey
// thumbnail at the movie's placement and compared with the pack's
// thumbnails; the match is followed cheaply while it holds, the HD frame of
// the elapsed time within the source frame is chosen, the following frames
// are queued for decoding, and a stable copy of the HD frame is answered.
#include "fmv_hd_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// Vertical placements tried while searching, in reference rows.
constexpr int kDys[7] = {0, -8, +8, -16, +16, -4, +4};
constexpr uint32_t kFollowThreshold = 14, kSearchThreshold = 9;
// A first placement this far off tries no other; one this close needs none.
constexpr uint32_t kHopeless = 27, kCloseEnough = 4;
constexpr int kFollowBack = 3, kFollowAhead = 16;
constexpr int kPrefetch = 28;
constexpr double kGuestHz = 33868800.0;
constexpr int kMaxSourceSide = 16384;

// The source as the matcher reads it: pixels, the matched width l, height.
struct Source {
    const uint32_t *pixels;
    int stride, width, height;
};

// Where a movie's picture lies in the source.
struct Placement {
    int x0, y0, w, h;
};

// The movie's picture in the source with vertical offset dy (reference
// rows); false when it leaves the source.
bool place(const FmvHdMovie &m, const Source &src, int dy, Placement &p)
{
    const int64_t l = src.width, height = src.height;
    const int64_t bw = m.ref_w ? m.ref_w : l, bh = m.ref_h ? m.ref_h : height;
    int64_t g = int64_t(m.content_w) * l / bw;
    if (!(g > 0 && g < l))
        g = l;
    int64_t e = int64_t(m.content_h) * height / bh;
    if (!(e > 0 && e < height))
        e = height;
    int64_t x0 = m.content_left >= 0 ? int64_t(m.content_left) * l / bw : (l - g) / 2;
    if (x0 + g > l)
        x0 = l - g;
    // Centred from the stored content height; 0 stands for the whole height.
    const int64_t stored_h = m.content_h ? m.content_h : bh;
    const int64_t t = m.content_top >= 0 ? m.content_top : (bh - stored_h) / 2;
    const int64_t y0 = (t + dy) * height / bh;
    if (y0 < 0 || y0 + e > height)
        return false;
    p = {int(x0), int(y0), int(g), int(e)};
    return true;
}

// The source's grey thumbnail of tw x th cells over a placement: each cell
// the integer mean luma of its pixels, 0 when it covers none.
void source_thumbnail(const Source &src, const Placement &p, uint32_t tw, uint32_t th, uint8_t *out)
{
    uint32_t col_cell[kMaxSourceSide];
    uint64_t sums[64], counts[64];
    for (uint32_t i = 0; i < tw; ++i)
        for (int64_t x = p.x0 + int64_t(p.w) * i / tw; x < p.x0 + int64_t(p.w) * (i + 1) / tw; ++x)
            col_cell[x - p.x0] = i;
    for (uint32_t k = 0; k < th; ++k) {
        std::memset(sums, 0, sizeof sums);
        std::memset(counts, 0, sizeof counts);
        const int64_t y_begin = p.y0 + int64_t(p.h) * k / th, y_end = p.y0 + int64_t(p.h) * (k + 1) / th;
        for (int64_t y = y_begin; y < y_end; ++y) {
            const uint32_t *row = src.pixels + size_t(y) * size_t(src.stride) + p.x0;
            for (int x = 0; x < p.w; ++x) {
                const uint32_t c = row[x];
                sums[col_cell[x]] += (29u * (c & 0xFF) + 150u * (c >> 8 & 0xFF) + 77u * (c >> 16 & 0xFF)) >> 8;
            }
        }
        for (uint32_t i = 0; i < tw; ++i) {
            const uint64_t cols = uint64_t(p.w) * (i + 1) / tw - uint64_t(p.w) * i / tw;
            counts[i] = cols * uint64_t(y_end - y_begin);
            out[k * tw + i] = counts[i] ? uint8_t(sums[i] / counts[i]) : 0;
        }
    }
}

} // namespace

void fmv_hd_thumbnail(const uint32_t *pixels, int stride, int x0, int y0, int w, int h, uint32_t tw, uint32_t th,
                      uint8_t *out)
{
    source_thumbnail(Source{pixels, stride, x0 + w, y0 + h}, Placement{x0, y0, w, h}, tw, th, out);
}

namespace {

// The thumbnails of this lookup, kept by placement and size: movies of one
// geometry share them.
struct ThumbCache {
    struct Entry {
        Placement p;
        uint32_t tw, th;
        uint8_t cells[64 * 64];
    };
    Entry entries[kFmvHdMaxMovies * 7];
    int count = 0;

    const uint8_t *get(const Source &src, const Placement &p, uint32_t tw, uint32_t th)
    {
        for (int i = 0; i < count; ++i) {
            const Entry &e = entries[i];
            if (e.tw == tw && e.th == th && std::memcmp(&e.p, &p, sizeof p) == 0)
                return e.cells;
        }
        Entry &e = entries[count < int(std::size(entries)) ? count++ : count - 1];
        e.p = p;
        e.tw = tw;
        e.th = th;
        source_thumbnail(src, p, tw, th, e.cells);
        return e.cells;
    }
};

// Sum of absolute differences, given up at limit (the result is then at
// least limit).
uint32_t sad(const uint8_t *a, const uint8_t *b, uint32_t n, uint32_t tw, uint64_t limit)
{
    uint64_t sum = 0;
    for (uint32_t at = 0; at < n; at += tw) {
        uint32_t row = 0;
        for (uint32_t i = 0; i < tw; ++i)
            row += uint32_t(std::abs(int(a[at + i]) - int(b[at + i])));
        sum += row;
        if (sum >= limit)
            break;
    }
    return uint32_t(sum);
}

// A version-3 entry is shown only from its first sector until the next
// entry's.
bool entry_delivered(const FmvHdMovie &m, uint32_t e, int32_t delivered)
{
    if (!m.v3)
        return true;
    if (int64_t(delivered) < int64_t(m.sectors[e]))
        return false;
    return e + 1 == m.entries || int64_t(delivered) < int64_t(m.sectors[e + 1]);
}

struct MovieBest {
    uint32_t dist = UINT32_MAX;
    int entry = -1;
    int dy = 0;
};

// The closest entry of [first, last] of a movie over up to candidates
// vertical placements.
MovieBest match_movie(const FmvHdMovie &m, const Source &src, const FmvHdTimeline &tl, int first, int last,
                      int candidates, ThumbCache &cache)
{
    MovieBest best;
    const uint32_t cells = m.thumb_w * m.thumb_h;
    for (int j = 0; j < candidates; ++j) {
        if ((j == 1 && best.dist > kHopeless) || (j >= 1 && best.dist <= kCloseEnough))
            break;
        const int dy = kDys[j] + m.dy;
        Placement p;
        if (!place(m, src, dy, p))
            continue;
        const uint8_t *thumb = cache.get(src, p, m.thumb_w, m.thumb_h);
        for (int e = first; e <= last; ++e) {
            if (!entry_delivered(m, uint32_t(e), tl.delivered_lba))
                continue;
            const uint64_t limit = best.dist == UINT32_MAX ? UINT64_MAX : uint64_t(best.dist) * cells;
            const uint32_t d = sad(m.thumbs.get() + size_t(e) * cells, thumb, cells, m.thumb_w, limit) / cells;
            if (d < best.dist)
                best = {d, e, dy};
        }
    }
    return best;
}

struct Accepted {
    int movie = -1, entry = -1;
    uint32_t dist = UINT32_MAX;
};

// One pass over the movies: follow (the current movie near its entry, one
// placement) or search (every movie, every entry, seven placements).
Accepted match_pass(const Source &src, const FmvHdTimeline &tl, bool follow, ThumbCache &cache)
{
    FmvHdState &s = g_fmv_hd;
    Accepted accepted;
    for (int mi = follow ? s.cur_movie : 0; mi < (follow ? s.cur_movie + 1 : s.nmovies); ++mi) {
        FmvHdMovie &m = s.movies[mi];
        if (m.v3 && (tl.stream_lba < m.first_lba || tl.stream_lba > m.last_lba))
            continue;
        if (m.thumb_w * m.thumb_h > 4096)
            continue;
        const int last_entry = int(m.entries) - 1;
        const int first = follow ? std::max(s.cur_src - kFollowBack, 0) : 0;
        const int last = follow ? std::min(s.cur_src + kFollowAhead, last_entry) : last_entry;
        const MovieBest best = match_movie(m, src, tl, first, last, follow ? 1 : 7, cache);
        if (best.dist < s.dbg_best) {
            s.dbg_best = best.dist;
            s.dbg_frame = best.entry;
        }
        const uint32_t threshold = follow ? kFollowThreshold : kSearchThreshold;
        if (best.dist <= threshold && best.dist < accepted.dist) {
            accepted = {mi, best.entry, best.dist};
            m.dy = best.dy;
        }
    }
    return accepted;
}

void reset_tracking()
{
    FmvHdState &s = g_fmv_hd;
    s.cur_movie = s.cur_src = s.shown_movie = s.shown_frame = -1;
    s.cur_since = 0;
}

// Stores the timeline; true when it brings a new source frame. A jump in
// the playback drops the match.
bool note_timeline(const FmvHdTimeline &tl)
{
    FmvHdState &s = g_fmv_hd;
    const FmvHdTimeline &last = s.last_timeline;
    const bool fresh = !s.have_timeline || tl.decode_serial != last.decode_serial;
    if (s.have_timeline && (tl.epoch != last.epoch || tl.stream_generation != last.stream_generation ||
                            tl.guest_cycle < last.guest_cycle || tl.guest_frame < last.guest_frame))
        reset_tracking();
    s.have_timeline = true;
    s.last_timeline = tl;
    return fresh;
}

// The HD frame within entry e for the guest time since it was matched.
int sub_frame(const FmvHdMovie &m, int e, uint64_t guest_cycle)
{
    const uint32_t f = m.frames_per_entry;
    int n = 0;
    if (f >= 2 && m.rate_num != 0) {
        const double seconds = double(guest_cycle - g_fmv_hd.cur_since) / kGuestHz;
        const double w = double(m.rate_num) * seconds / double(m.rate_den) * double(f);
        n = w >= double(f) ? int(f) - 1 : w > 0 ? int(w) : 0;
    }
    return int(int64_t(e) * f + n);
}

// The ready frame at target or up to 2 x F frames before it; null for none.
FmvHdSlot *ready_frame(int movie, int target, uint32_t f)
{
    for (int64_t frame = target, steps = 0; frame >= 0 && steps <= 2 * int64_t(f); --frame, ++steps) {
        FmvHdSlot *slot = fmv_hd_slot_for(movie, int(frame), false);
        if (slot && slot->state == kSlotReady)
            return slot;
    }
    return nullptr;
}

// Answers the ready slot through the stable copy; false when the copy
// cannot grow. Under the mutex.
bool answer(const FmvHdSlot &slot, FmvHdFrame *out)
{
    FmvHdState &s = g_fmv_hd;
    if (slot.movie != s.shown_movie || slot.frame != s.shown_frame) {
        const uint64_t bytes = uint64_t(slot.width) * uint64_t(slot.height) * 4;
        if (s.shown_cap < bytes) {
            std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[bytes]);
            if (!grown)
                return false;
            s.shown = std::move(grown);
            s.shown_cap = bytes;
        }
        std::memcpy(s.shown.get(), slot.pixels.data(), bytes);
        s.shown_w = slot.width;
        s.shown_h = slot.height;
        s.shown_movie = slot.movie;
        s.shown_frame = slot.frame;
        ++s.shown_serial;
    }
    *out = FmvHdFrame{s.shown.get(), s.shown_w, s.shown_h, s.shown_serial};
    return true;
}

// Queues the target frame and those after it, then answers the nearest
// ready one.
int show(int movie, int target, FmvHdFrame *out)
{
    FmvHdState &s = g_fmv_hd;
    const FmvHdMovie &m = s.movies[movie];
    const int64_t last_frame = int64_t(m.entries) * m.frames_per_entry - 1;
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int64_t frame = target; frame < int64_t(target) + kPrefetch && frame <= last_frame; ++frame)
        fmv_hd_slot_for(movie, int(frame), true);
    const FmvHdSlot *slot = ready_frame(movie, target, m.frames_per_entry);
    if (!slot || !answer(*slot, out))
        return 0;
    ++s.hd_frames;
    return 1;
}

} // namespace

extern "C" int gpu_fmv_hd_lookup(const uint32_t *pixels, int width, int height, int active_width,
                                 const FmvHdTimeline *timeline, FmvHdFrame *out)
{
    FmvHdState &s = g_fmv_hd;
    if (!s.init)
        fmv_hd_open();
    if (!out || !timeline || !pixels || width < 1 || width > kMaxSourceSide || height < 1 ||
        height > kMaxSourceSide || !s.enabled)
        return 0;
    const bool fresh = note_timeline(*timeline);
    ++s.queries;
    s.dbg_src_w = width;
    s.dbg_src_h = height;
    s.dbg_best = UINT32_MAX;
    const int matched_w = active_width >= 1 && active_width < width ? active_width : width;
    const Source src = {pixels, width, matched_w, height};
    static ThumbCache cache; // one lookup at a time (the presenting thread)
    cache.count = 0;
    Accepted a;
    if (s.cur_movie >= 0 && s.cur_src >= 0)
        a = match_pass(src, *timeline, true, cache);
    if (a.movie < 0)
        a = match_pass(src, *timeline, false, cache);
    if (a.movie < 0) {
        ++s.misses;
        reset_tracking();
        return 0;
    }
    if (a.movie != s.cur_movie || a.entry != s.cur_src || fresh) {
        s.cur_movie = a.movie;
        s.cur_src = a.entry;
        s.cur_since = timeline->guest_cycle;
        s.shown_movie = s.shown_frame = -1;
    }
    return show(a.movie, sub_frame(s.movies[a.movie], a.entry, timeline->guest_cycle), out);
}

extern "C" void gpu_fmv_hd_reset_tracking(void)
{
    reset_tracking();
}

extern "C" void gpu_fmv_hd_stats(uint64_t *hd_frames, uint64_t *queries, uint64_t *misses)
{
    const FmvHdState &s = g_fmv_hd;
    if (hd_frames)
        *hd_frames = s.hd_frames;
    if (queries)
        *queries = s.queries;
    if (misses)
        *misses = s.misses;
}

extern "C" int gpu_fmv_hd_debug_json(char *buf, size_t size)
{
    const FmvHdState &s = g_fmv_hd;
    const FmvHdTimeline &t = s.last_timeline;
    const int dy = s.cur_movie >= 0 ? s.movies[s.cur_movie].dy : 0;
    return std::snprintf(
        buf, buf ? size : 0,
        "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%llu,\"hd_frames\":%llu,\"misses\":%llu,"
        "\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,"
        "\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,\"stream_lba\":%d,\"delivered_lba\":%d,"
        "\"decode_serial\":%u",
        s.init ? 1 : 0, s.enabled ? 1 : 0, s.nmovies, static_cast<unsigned long long>(s.queries),
        static_cast<unsigned long long>(s.hd_frames), static_cast<unsigned long long>(s.misses), s.dbg_src_w,
        s.dbg_src_h, s.dbg_best, s.dbg_frame, s.cur_src, dy, static_cast<unsigned long long>(t.guest_cycle),
        static_cast<unsigned long long>(t.epoch), static_cast<unsigned long long>(t.stream_generation), t.stream_lba,
        t.delivered_lba, t.decode_serial);
}
