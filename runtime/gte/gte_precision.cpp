// Precise geometry that outlives single instructions: the geometry-correction
// cache (the unrounded position of the last projection at each native screen
// position), the frame-generation source grid, and what keeps them consistent
// when guest code runs more than once: the geometry generation, speculative
// regions, the replay sandbox and nestable precision checkpoints. Main thread
// only.
#include "gte_extras.h"
#include "gte_internal.h"
#include "pgxp.h"

#include "core/time/video_timing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace Velmorant::GTE;

namespace {

// The side covers the signed range -1024 to 1023, so one table has 2048 * 2048 = 4194304 slots and
// its checkpoint bitmap takes 524288 bytes.
constexpr uint32_t kScreenSide = 2048;
constexpr uint32_t kCacheEntries = kScreenSide * kScreenSide;
constexpr size_t kCacheBitmapBytes = kCacheEntries / 8;
constexpr size_t kCacheLogFirstCapacity = 16384;
// A power of two, so sequence % kFgRingRecords keeps stepping evenly when the 32-bit sequence
// wraps.
constexpr uint32_t kFgRingRecords = 131072;
constexpr uint32_t kFgStaleFrames = 4;

// An entry counts only while its generation equals s_precision.generation. Zeroed memory carries
// generation 0, which is never current, so a fresh cache reads as empty.
struct CacheEntry {
    int32_t x, y; // 16.16 screen position
    uint32_t generation;
    uint32_t ambiguous;
};
static_assert(sizeof(CacheEntry) == 16);

struct CacheLogRecord {
    uint64_t entry_address;
    CacheEntry previous;
};
static_assert(sizeof(CacheLogRecord) == 24);

// The cell holds ring sequences rather than pointers, with 0 for none. A record may be overwritten
// while a cell still names it, so every use goes through live_record.
struct FgCell {
    uint32_t newest, second;
    uint32_t stamp; // bit 0 ambiguous, bits 1-31 frame + 1
};
static_assert(sizeof(FgCell) == 12);
static_assert(sizeof(GteFgSource) == 28);

// Undo state for the outermost checkpoint; inner levels only change depth. The bitmap has one bit
// per cache entry already logged, and lossy records that some write could not be logged, so the
// old geometry cannot be restored in full.
struct GeometryCheckpoint {
    int depth;
    uint8_t *bitmap;
    CacheLogRecord *log;
    size_t count, capacity;
    uint32_t generation;
    CacheEntry *cache;
    uint32_t speculative_depth;
    bool postponed;
    bool lossy;
};

struct GtePrecision {
    CacheEntry *cache; // kCacheEntries, allocated zeroed on the first enable
    bool enabled;
    bool failure_reported;
    uint32_t lookups, hits, unrecoverable, ambiguous;
    uint32_t generation;
    uint32_t speculative_depth;
    // Set by precision_timeline_invalidate inside a speculative region and consumed when the
    // outermost region ends.
    bool postponed; // a timeline invalidation waits for the region's end
    bool sandbox;
    GeometryCheckpoint checkpoint;
    FgCell *fg_grid;
    GteFgSource *fg_ring;
    uint32_t fg_sequence;
};

// The generation starts at 1 so that zeroed entries, which carry 0, do not match it.
constexpr GtePrecision precision_power_on()
{
    GtePrecision p{};
    p.generation = 1;
    return p;
}

GtePrecision s_precision = precision_power_on();

bool on_screen(int32_t v) { return v >= -1024 && v <= 1023; }

// Both coordinates must have passed on_screen, or the index leaves the table. (-1024, -1024) gives
// 0, (0, 0) gives 1024 * 2048 + 1024 = 2098176 and (1023, 1023) gives 4194303, the last slot.
uint32_t screen_index(int32_t sx, int32_t sy)
{
    return static_cast<uint32_t>(sy + 1024) * kScreenSide + static_cast<uint32_t>(sx + 1024);
}

// One step of the geometry generation; a wrap clears the cache.
void advance_generation()
{
    GtePrecision &p = s_precision;
    // Bumping the number makes every cached entry stale at once, without touching the 64 MiB
    // table. Only after a wrap could old entries match again, hence the clear below.
    if (++p.generation != 0)
        return;
    if (p.cache)
        std::memset(p.cache, 0, kCacheEntries * sizeof(CacheEntry));
    p.generation = 1;
}

void forget_geometry()
{
    nclip_clear_facts();
    advance_generation();
}

// An open checkpoint keeps each entry's contents from before its first write.
void checkpoint_note(CacheEntry *entry)
{
    GeometryCheckpoint &c = s_precision.checkpoint;
    if (c.depth == 0)
        return;
    // The cache may have been allocated after the checkpoint began, or the bitmap allocation may
    // have failed. Neither case can be logged, so rollback is told to drop the geometry instead.
    if (!c.bitmap || c.cache != s_precision.cache) {
        c.lossy = true;
        return;
    }
    const size_t index = static_cast<size_t>(entry - s_precision.cache);
    const uint8_t bit = static_cast<uint8_t>(1u << (index & 7));
    if (c.bitmap[index >> 3] & bit)
        return;
    if (c.count == c.capacity && !grow_log(c.log, c.capacity, kCacheLogFirstCapacity)) {
        c.lossy = true;
        return;
    }
    // The bit set after this line keeps later writes to the same entry out of the log, so the log
    // holds the state from the checkpoint's start. Entry 10 uses byte 1, mask 4.
    c.log[c.count++] = CacheLogRecord{reinterpret_cast<uintptr_t>(entry), *entry};
    c.bitmap[index >> 3] |= bit;
}

void checkpoint_write_back()
{
    GtePrecision &p = s_precision;
    GeometryCheckpoint &c = p.checkpoint;
    if (c.cache != p.cache) {
        // The entries logged point into a block that is gone.
        if (c.bitmap)
            std::memset(c.bitmap, 0, kCacheBitmapBytes);
        c.count = 0;
        return;
    }
    // Bits are cleared one by one along with the entries, which leaves the bitmap all zero for the
    // next checkpoint at a cost that follows the number of writes, not the table size.
    for (size_t i = c.count; i-- > 0;) {
        CacheEntry *entry = reinterpret_cast<CacheEntry *>(static_cast<uintptr_t>(c.log[i].entry_address));
        *entry = c.log[i].previous;
        const size_t index = static_cast<size_t>(entry - p.cache);
        c.bitmap[index >> 3] &= static_cast<uint8_t>(~(1u << (index & 7)));
    }
    c.count = 0;
}

// The block is kept when correction is switched off, so its address stays stable until
// gte_precision_reset. A failed allocation is retried on the next enable but reported only once.
bool allocate_cache()
{
    GtePrecision &p = s_precision;
    if (p.cache)
        return true;
    const size_t bytes = kCacheEntries * sizeof(CacheEntry);
    p.cache = static_cast<CacheEntry *>(gte_zeroed_alloc(bytes));
    if (!p.cache && !p.failure_reported) {
        p.failure_reported = true;
        std::fprintf(stderr, "velmorant: geometry correction needs %zu bytes for its cache; left off\n", bytes);
    }
    return p.cache != nullptr;
}

// 32-bit FNV-1a over the site and the vector's three halves, each as a
// little-endian word; never 0.
uint32_t source_key(uint32_t site, const int16_t *vector)
{
    // The uint16_t casts stop sign extension: a component of -1 is hashed as 0x0000FFFF, not
    // 0xFFFFFFFF.
    const uint32_t words[4] = {site, static_cast<uint16_t>(vector[0]), static_cast<uint16_t>(vector[1]),
                               static_cast<uint16_t>(vector[2])};
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) {
            h ^= (w >> (8 * b)) & 0xFFu;
            h *= 0x01000193u;
        }
    return h ? h : 1;
}

int32_t camera(const GTEState *s, int n, const int16_t *v)
{
    const int16_t *row = s->rt + 3 * n;
    const int64_t sum = int64_t{s->tr[n]} * 4096 + int64_t{row[0]} * v[0] + int64_t{row[1]} * v[1] +
                        int64_t{row[2]} * v[2];
    return static_cast<int32_t>(sum >> 12);
}

// Returns null once the slot has been reused. Sequences 1 and 131073 share slot 1, and the
// sequence stored in the record tells which of them is there. The ring must be allocated.
const GteFgSource *live_record(uint32_t sequence)
{
    const GteFgSource &r = s_precision.fg_ring[sequence % kFgRingRecords];
    return sequence && r.sequence == sequence ? &r : nullptr;
}

// Two projections count as one point when each camera axis differs by at most 2 units: 100 and 102
// match, 100 and 103 do not.
bool same_source(const GteFgSource &a, const GteFgSource &b)
{
    auto near = [](int32_t u, int32_t v) { return u - v <= 2 && v - u <= 2; };
    return near(a.camera_x, b.camera_x) && near(a.camera_y, b.camera_y) && near(a.camera_z, b.camera_z);
}

// Frame 0 gives 1, which keeps it apart from a zeroed cell. The value is cut to 31 bits because
// the cell stores it above the ambiguity bit.
uint32_t frame_stamp() { return static_cast<uint32_t>(s_frame_count + 1) & 0x7FFFFFFFu; }

// Grid and ring live and die together, so elsewhere a non-null fg_grid is enough to prove that the
// ring exists.
void fg_free()
{
    GtePrecision &p = s_precision;
    std::free(p.fg_grid);
    std::free(p.fg_ring);
    p.fg_grid = nullptr;
    p.fg_ring = nullptr;
    p.fg_sequence = 0;
}

void place_in_cell(FgCell &cell, const GteFgSource &record)
{
    const uint32_t f = frame_stamp();
    // The first record of a new frame replaces whatever the cell held. For frame 9, f is 10 and
    // the stamp becomes 20, with the ambiguity bit clear.
    if ((cell.stamp >> 1) != f) {
        cell = FgCell{record.sequence, 0, f * 2};
        return;
    }
    // On equal keys the newer record wins, so a cell re-projected more often
    // than the ring holds keeps a record that is still in it.
    if (const GteFgSource *newest = live_record(cell.newest); newest && same_source(*newest, record)) {
        // Among matching sources the lowest key is kept, so the choice does not depend on drawing
        // order; newest may therefore name an older record.
        if (record.key <= newest->key)
            cell.newest = record.sequence;
        return;
    }
    if (!cell.second) {
        cell.second = record.sequence;
        return;
    }
    // A third distinct source, or a second one already overwritten in the ring, makes the cell
    // ambiguous for the rest of the frame.
    const GteFgSource *second = live_record(cell.second);
    if (!second || !same_source(*second, record))
        cell.stamp |= 1;
    else if (record.key <= second->key)
        cell.second = record.sequence;
}

} // namespace

namespace Velmorant::GTE {

bool replay_sandbox_active() { return s_precision.sandbox; }

bool speculation_active() { return s_precision.speculative_depth != 0; }

uint32_t geometry_generation() { return s_precision.generation; }

// The PGXP shadows are dropped at once, but the geometry generation must not move inside a
// speculative region, so that half waits for gte_precision_speculative_end.
void precision_timeline_invalidate()
{
    pgxp_invalidate_all();
    if (speculation_active()) {
        s_precision.postponed = true;
        return;
    }
    forget_geometry();
}

void geometry_correction_record(int32_t sx, int32_t sy, int64_t x, int64_t y)
{
    GtePrecision &p = s_precision;
    if (!p.enabled || !p.cache || p.sandbox || speculation_active() || !pgxp_position_fallback())
        return;
    // The limits themselves are refused too: screen_saturate clamps to -1024 and 1023, so a
    // coordinate there may stand for a point far outside.
    if (sx <= -1024 || sx >= 1023 || sy <= -1024 || sy >= 1023)
        return;
    CacheEntry *entry = &p.cache[screen_index(sx, sy)];
    // Has to come before the writes below, or the checkpoint would log the new contents.
    checkpoint_note(entry);
    const int32_t x32 = static_cast<int32_t>(x), y32 = static_cast<int32_t>(y);
    // The first position in a generation is stored and stays. A different one at the same pixel,
    // say x = 100.25 (6569984) and then 100.75 (6602752), only marks the entry ambiguous until the
    // generation changes; an identical one alters nothing.
    if (entry->generation != p.generation)
        *entry = CacheEntry{x32, y32, p.generation, 0};
    else if (entry->x != x32 || entry->y != y32)
        entry->ambiguous = 1;
}

// Reads the rotation and translation as they stand, so it must run before the guest loads another
// matrix.
void fgsrc_note(const GTEState *state, uint32_t word, uint32_t site, const int16_t *vector)
{
    GtePrecision &p = s_precision;
    const int32_t sx = lo16(word), sy = hi16(word);
    if (!p.fg_grid || !on_screen(sx) || !on_screen(sy))
        return;
    // Sequence 0 means no record, so the counter skips it on a wrap.
    if (++p.fg_sequence == 0)
        p.fg_sequence = 1;
    GteFgSource &record = p.fg_ring[p.fg_sequence % kFgRingRecords];
    record = GteFgSource{p.fg_sequence,        source_key(site, vector), site,
                         camera(state, 0, vector), camera(state, 1, vector), camera(state, 2, vector),
                         proj_effective_h(state->h)};
    place_in_cell(p.fg_grid[screen_index(sx, sy)], record);
}

// Runs after the projection has filled the SXY FIFO. RTPT (0x30) leaves its three results in
// sxy[0] to sxy[2] in vector order, while a single projection leaves V0's result in sxy[2].
void proj_note_sources(const GTEState *s, uint32_t funct, uint32_t site)
{
    if (!s_precision.fg_grid || s_precision.sandbox)
        return;
    if (funct == 0x30) {
        for (int i = 0; i < 3; ++i)
            fgsrc_note(s, s->sxy[i], site, s->v[i]);
    } else {
        fgsrc_note(s, s->sxy[2], site, s->v[0]);
    }
}

} // namespace Velmorant::GTE

namespace {

int correction_lookup(uint32_t word, int32_t *x, int32_t *y, bool counted)
{
    GtePrecision &p = s_precision;
    const int32_t sx = lo16(word), sy = hi16(word);
    if (speculation_active() || !p.enabled || !p.cache || !on_screen(sx) || !on_screen(sy))
        return 0;
    const CacheEntry &entry = p.cache[screen_index(sx, sy)];
    // Staleness is tested before ambiguity, because the ambiguous mark of an older generation
    // means nothing now. Requests turned away above are not counted, so lookups equals the sum of
    // the three counters.
    uint32_t *counter = entry.generation != p.generation ? &p.unrecoverable : entry.ambiguous ? &p.ambiguous : &p.hits;
    if (counted) {
        ++p.lookups;
        ++*counter;
    }
    if (counter != &p.hits)
        return 0;
    put(x, entry.x);
    put(y, entry.y);
    return 1;
}

} // namespace

extern "C" {

// ---- Geometry correction ----
int gte_geometry_correction_set(int on)
{
    GtePrecision &p = s_precision;
    // Switching off skips the allocation and keeps an existing cache. The generation step below
    // stops positions recorded before the switch from being served afterwards.
    p.enabled = on != 0 && allocate_cache();
    p.lookups = p.hits = p.unrecoverable = p.ambiguous = 0;
    advance_generation();
    return proj_pgxp_rederive();
}

int gte_geometry_correction_enabled(void) { return s_precision.enabled; }

uint32_t gte_geometry_correction_hits(void) { return s_precision.hits; }

void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *unrecorded, uint32_t *ambiguous)
{
    const GtePrecision &p = s_precision;
    put(lookups, p.lookups);
    put(hits, p.hits);
    put(unrecorded, p.unrecoverable);
    put(ambiguous, p.ambiguous);
}

int gte_geometry_correction_lookup(uint32_t word, int32_t *x, int32_t *y)
{
    return correction_lookup(word, x, y, true);
}

// Same answer as the counted lookup, but leaves the statistics alone.
int gte_geometry_correction_lookup_probe(uint32_t word, int32_t *x, int32_t *y)
{
    return correction_lookup(word, x, y, false);
}

// ---- Frame-generation sources ----
void gte_fg_source_set(int on)
{
    GtePrecision &p = s_precision;
    if (!on) {
        fg_free();
        return;
    }
    // Enabling twice keeps the records already gathered.
    if (p.fg_grid)
        return;
    p.fg_grid = static_cast<FgCell *>(gte_zeroed_alloc(kCacheEntries * sizeof(FgCell)));
    p.fg_ring = static_cast<GteFgSource *>(gte_zeroed_alloc(kFgRingRecords * sizeof(GteFgSource)));
    if (!p.fg_grid || !p.fg_ring) {
        fg_free();
        std::fputs("velmorant: frame-generation sources cannot be allocated; left off\n", stderr);
    }
}

int gte_fg_source_enabled(void) { return s_precision.fg_grid != nullptr; }

// The caller must provide room for two records. Returns how many were written, 0 to 2; 0 also
// covers a stale or ambiguous cell and records the ring has since overwritten.
int gte_fg_source_lookup(uint32_t word, GteFgSource *out)
{
    const GtePrecision &p = s_precision;
    const int32_t sx = lo16(word), sy = hi16(word);
    if (!p.fg_grid || !out || !on_screen(sx) || !on_screen(sy))
        return 0;
    const FgCell &cell = p.fg_grid[screen_index(sx, sy)];
    // The subtraction is masked to 31 bits to survive a wrap of the stamp. A cell stamped in frame
    // 9 is still served in frame 13 (age 4) and refused in frame 14 (age 5).
    const uint32_t age = (frame_stamp() - (cell.stamp >> 1)) & 0x7FFFFFFFu;
    if (!cell.newest || (cell.stamp & 1) || age > kFgStaleFrames)
        return 0;
    int n = 0;
    for (uint32_t sequence : {cell.newest, cell.second})
        if (const GteFgSource *r = live_record(sequence))
            out[n++] = *r;
    return n;
}

// ---- Timeline, speculation and the replay sandbox ----
void gte_precision_timeline_invalidate(void) { precision_timeline_invalidate(); }

void gte_precision_speculative_begin(void)
{
    GtePrecision &p = s_precision;
    if (p.speculative_depth++ == 0)
        p.postponed = false;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void)
{
    GtePrecision &p = s_precision;
    // A surplus end is ignored before it reaches pgxp_suppress_end, which keeps the two nesting
    // counts paired.
    if (p.speculative_depth == 0)
        return;
    pgxp_suppress_end();
    if (--p.speculative_depth == 0 && p.postponed) {
        forget_geometry();
        p.postponed = false;
    }
}

// The sandbox does not nest. Only the caller that got 1 may end it; ending after a 0 would close
// the outer caller's sandbox.
int gte_replay_side_effects_begin(void)
{
    if (s_precision.sandbox)
        return 0;
    s_precision.sandbox = true;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void)
{
    if (!s_precision.sandbox)
        return;
    pgxp_suppress_end();
    s_precision.sandbox = false;
}

int gte_replay_side_effects_active(void) { return s_precision.sandbox; }

uint32_t gte_geometry_generation(void) { return s_precision.generation; }

// ---- Checkpoints ----
int gte_precision_checkpoint_begin(void)
{
    GtePrecision &p = s_precision;
    GeometryCheckpoint &c = p.checkpoint;
    // PGXP is told of every level, while the geometry state below is captured for the outermost
    // one only. The result is the depth before the call, so 0 marks the outermost.
    pgxp_checkpoint_begin();
    const int before = c.depth++;
    if (before > 0)
        return before;
    if (p.cache && !c.bitmap)
        c.bitmap = static_cast<uint8_t *>(gte_zeroed_alloc(kCacheBitmapBytes));
    c.count = 0;
    c.generation = p.generation;
    c.cache = p.cache;
    c.speculative_depth = p.speculative_depth;
    c.postponed = p.postponed;
    return before;
}

int gte_precision_checkpoint_rollback(void)
{
    GtePrecision &p = s_precision;
    GeometryCheckpoint &c = p.checkpoint;
    if (c.depth > 0 && --c.depth == 0) {
        checkpoint_write_back();
        p.speculative_depth = c.speculative_depth;
        p.postponed = c.postponed;
        // Going back to the saved generation, say from 7 to 5, revives the entries valid at the
        // start; those written since have just been restored. A lower current generation means a
        // wrap cleared the cache, and then, as after a lossy log, the geometry is forgotten
        // instead.
        if (!c.lossy && c.cache == p.cache && p.generation >= c.generation) {
            p.generation = c.generation;
        } else {
            c.lossy = false;
            forget_geometry();
        }
    }
    pgxp_checkpoint_rollback();
    return c.depth;
}

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *depth)
{
    return speculation_active() ? 0 : pgxp_load_precise_word(address, word, x, y, depth);
}

void gte_precision_invalidate_word(uint32_t) {}

// ---- Reset ----
void gte_precision_reset(void)
{
    GtePrecision &p = s_precision;
    std::free(p.cache);
    std::free(p.checkpoint.bitmap);
    std::free(p.checkpoint.log);
    fg_free();
    p = precision_power_on();
}

} // extern "C"
