// Matching a textured draw to the replacements of a pack of the second
// texture-pack format: replacements keyed by a tracked upload under the
// draw and those keyed by a fixed rectangle of its texture page become
// parts in the draw's page texels. Answers are cached per query, and the
// work per draw is bounded by candidate, page and hashing budgets.
#include "duck_texture_pack_internal.h"

#include <algorithm>

namespace {

// Answers a textured draw with an ordered list of the replacement parts that cover it. A query is
// checked and turned into a rectangle of VRAM words, and the match cache is tried first. On a
// miss, upload matches and then page matches are gathered as raw parts, which are deduplicated,
// judged and sorted before the answer is cached. Both gathering steps share one Matching record,
// whose counters and overflow flag end the work early; an overflow becomes the result -1 and is
// cached like other answers. The caches and scratch vectors belong to the pack and are used here
// without a lock, so calls on one pack must not overlap.
constexpr uint64_t kVramWords = 1024 * 512;
constexpr uint32_t kCandidateBudget = 4096, kPageBudget = 4096;
constexpr uint64_t kHashByteBudget = 4u << 20;
constexpr size_t kRawPartLimit = 256, kPartLimit = 64, kMatchCacheLimit = 256;
constexpr const char *kBudgetNote = "page candidate geometry/hash budget exceeded";

// Texels per VRAM word of a colour mode, as a shift.
uint32_t texel_shift(uint8_t mode)
{
    // Modes 0, 1 and 2 give 2, 1 and 0, so u 37 in mode 0 lies in word 37 >> 2 = 9. A larger mode
    // would wrap; query_rect refuses those before it calls this.
    return 2 - mode;
}

// The state of one query after a cache miss. The draw is in VRAM words while the parts are in page
// texels, so code that mixes them must go through texels. Once overflow is set the parts gathered
// so far are worthless: settle ignores them.
struct Matching {
    DuckTexturePack &pack;
    const HdTextureDrawQuery &query;
    DuckRect draw;
    int32_t texels; // per VRAM word
    uint32_t candidates = 0, pages = 0;
    uint64_t hash_bytes = 0;
    bool overflow = false;
    std::vector<DuckTextureMatch> &parts; // the raw parts, in storage the pack keeps
};

bool count_candidate(Matching &m)
{
    // The count runs on from uploads to pages, so both share one budget: candidate 4096 still
    // passes and 4097 sets the flag.
    if (++m.candidates > kCandidateBudget)
        m.overflow = true;
    return !m.overflow;
}

// The hash of the palette a key names, taken from the draw's CLUT origin;
// false when the key's range or the CLUT position cannot name one.
bool palette_hash(const Matching &m, const DuckTextureKey &key, uint64_t &hash)
{
    const HdTextureDrawQuery &q = m.query;
    // A valid C16 key holds a palette hash of 0, so this answer lets add_part compare hashes
    // without a case of its own.
    if (q.depth == DUCK_TEXTURE_C16) {
        hash = 0;
        return true;
    }
    const uint32_t entries = q.depth == DUCK_TEXTURE_P4 ? 16 : 256;
    const uint32_t first = key.first_palette_index, last = key.last_palette_index;
    if (first > last || last >= entries || q.clut_x > 1023 || q.clut_x % 16 || q.clut_y > 511)
        return false;
    uint32_t length = last - first + 1;
    // A full palette is cut at VRAM's right edge instead of refused: 256 entries at clut_x 896
    // hash 128 words. A partial range that would cross the edge is refused, as with clut_x 1008
    // and last 20.
    if (first == 0 && last == entries - 1)
        length = std::min<uint32_t>(entries, 1024 - q.clut_x);
    else if (q.clut_x + last > 1023)
        return false;
    hash = duck_texture_hash_words_le(q.vram + size_t{q.clut_y} * 1024 + q.clut_x, length);
    return true;
}

// Adds the part of entry index that the bounding VRAM rectangle and the
// replacement's region share with the draw.
void add_part(Matching &m, uint32_t index, int32_t origin_u, int32_t origin_v, const DuckRect &bound)
{
    // Tested before the palette and the clipping, so with 256 parts stored the next call overflows
    // even if its entry would have been dropped.
    if (m.parts.size() >= kRawPartLimit) {
        m.overflow = true;
        return;
    }
    const DuckTextureEntry &entry = m.pack.entries[index];
    const DuckTextureKey &key = entry.key;
    uint64_t palette = 0;
    if (!palette_hash(m, key, palette) || palette != key.palette_hash)
        return;
    const HdTextureDrawQuery &q = m.query;
    const int32_t t = m.texels, page_x = q.page_x, page_y = q.page_y;
    // Everything is brought to page texels and intersected as half-open ranges. With 4 texels per
    // word, page_x 320 and a bound of 16 words at 330 give 40..104; an origin of 48 with width 32
    // narrows that to 48..80, and a draw of u 0..63 to 48..64. The signed casts matter because an
    // upload may start left of the page.
    const int32_t u = std::max({(int32_t(bound.x) - page_x) * t, origin_u, int32_t(q.u_min)});
    const int32_t u_end = std::min({(int32_t(bound.x + bound.w) - page_x) * t, origin_u + key.rect_width, q.u_max + 1});
    const int32_t v = std::max({int32_t(bound.y) - page_y, origin_v, int32_t(q.v_min)});
    const int32_t v_end = std::min({int32_t(bound.y + bound.h) - page_y, origin_v + key.rect_height, q.v_max + 1});
    if (u >= u_end || v >= v_end)
        return;
    // The id is the index plus one, which leaves 0 for no entry; settle subtracts the one again.
    // The path points into the entry's own string, so a part is good for as long as that entry
    // stays in place.
    m.parts.push_back({key, uint64_t{index} + 1, entry.path.c_str(), origin_u, origin_v, key.rect_width,
                       key.rect_height, u, v, uint16_t(u_end - u), uint16_t(v_end - v)});
}

void match_uploads(Matching &m)
{
    const DuckHashIndex &index = m.pack.upload_index[m.query.depth];
    // match_pages fills the same scratch vector, so neither search may run inside the other's
    // loop.
    std::vector<uint32_t> &meeting = m.pack.match_scratch;
    duck_uploads_meeting(m.pack, m.draw, meeting);
    for (const uint32_t position : meeting) {
        const DuckUpload &upload = m.pack.uploads[position];
        DuckSource &source = *upload.source;
        // Set before the lookup, so a source without a replacement is marked too.
        source.sampled = 1;
        const auto found = index.find(source.hash);
        if (found == index.end())
            continue;
        for (const uint32_t e : found->second) {
            if (!count_candidate(m))
                return;
            const DuckTextureKey &key = m.pack.entries[e].key;
            // The hash covers words and not their arrangement, so the upload's shape has to agree
            // as well.
            if (key.width != source.rect.w || key.height != source.rect.h)
                continue;
            // Key positions are in texels and source positions in words: x 32 with 4 texels per
            // word is 8 words to the right. The divisions are exact because a valid key's x and
            // rectangle width are multiples of the texels per word.
            const DuckRect region{source.rect.x + key.x / m.texels, source.rect.y + key.y,
                                  uint32_t(key.rect_width / m.texels), key.rect_height};
            if (!duck_rects_meet(region, m.draw))
                continue;
            // The source's rectangle places the replacement, while the upload's rectangle bounds
            // what may be drawn from it. The origin can be negative when the source begins left of
            // or above the page.
            add_part(m, e, (int32_t(source.rect.x) - m.query.page_x) * m.texels + key.x,
                     int32_t(source.rect.y) - m.query.page_y + key.y, upload.rect);
            if (m.overflow)
                return;
        }
    }
}

// The page rectangle's hash from the cache, or computed and cached; false
// when a budget is exceeded.
bool page_rect_hash(Matching &m, const DuckRect &r, uint64_t &hash)
{
    auto &cache = m.pack.rect_hashes;
    // The VRAM pointer goes into the lookup with the rectangle, since the same rectangle of
    // another image has its own hash.
    const DuckRectHash *cached = cache.find(DuckRectHashTraits::key(DuckRectHash{r, 0, m.query.vram}));
    if (!cached)
        m.hash_bytes += uint64_t{r.w} * r.h * 2;
    // A cached hash costs a page but no bytes. The test comes before the hashing, so the work that
    // breaks the budget is not done: 128 uncached rectangles of 64 x 256 words, 32,768 bytes each,
    // just fit.
    if (++m.pages > kPageBudget || m.hash_bytes > kHashByteBudget) {
        m.overflow = true;
        return false;
    }
    if (cached) {
        hash = cached->hash;
        return true;
    }
    hash = duck_texture_hash_rect(m.query.vram, m.query.vram_words, r.x, r.y, r.w, r.h);
    const uint64_t limit = m.pack.hash_cache_entries;
    // A limit of 0 turns the cache off; without this test the loop would try to pop from an empty
    // cache.
    if (limit) {
        while (cache.size() >= limit)
            cache.pop_front();
        cache.push_back({r, hash, m.query.vram});
    }
    return true;
}

// Works by rectangle instead of by entry: replacements of one page rectangle share a group, so its
// words are hashed once and the hash then selects the entries. The budgets go on from where
// match_uploads left them.
void match_pages(Matching &m)
{
    const HdTextureDrawQuery &q = m.query;
    const DuckPageGroupIndex &index = m.pack.page_group_index[q.depth];
    std::vector<uint32_t> &near = m.pack.match_scratch;
    // The index holds rectangles relative to the page, so the draw is moved there first. The
    // groups found are retested below in VRAM words.
    duck_page_groups_near(index, DuckRect{m.draw.x - q.page_x, m.draw.y - q.page_y, m.draw.w, m.draw.h}, near);
    for (const uint32_t ordinal : near) {
        const DuckIndexedGroup &indexed = index.groups[ordinal];
        const DuckRect &words = indexed.words;
        const DuckRect r{q.page_x + words.x, q.page_y + words.y, words.w, words.h};
        if (!duck_rects_meet(r, m.draw))
            continue;
        uint64_t hash = 0;
        if (!page_rect_hash(m, r, hash))
            return;
        const std::vector<uint32_t> *listed = duck_page_group_entries(indexed, hash);
        if (!listed)
            continue;
        for (const uint32_t e : *listed) {
            if (!count_candidate(m))
                return;
            add_part(m, e, indexed.group->x, indexed.group->y, r);
            if (m.overflow)
                return;
        }
    }
}

// Compares the picture and its placement but leaves out the marker, id and path, so files that
// differ just in those count as one part.
bool same_part(const DuckTextureMatch &a, const DuckTextureMatch &b)
{
    const DuckTextureKey &x = a.key, &y = b.key;
    return x.kind == y.kind && x.format == y.format && x.texture_hash == y.texture_hash &&
           x.palette_hash == y.palette_hash && x.first_palette_index == y.first_palette_index &&
           x.last_palette_index == y.last_palette_index && a.origin_u == b.origin_u && a.origin_v == b.origin_v &&
           a.width == b.width && a.height == b.height && a.clip_x == b.clip_x && a.clip_y == b.clip_y &&
           a.clip_w == b.clip_w && a.clip_h == b.clip_h;
}

// Keeps in kept (empty at the call) the first of equal parts, preferring
// the file whose semi-transparency marker agrees with the draw's.
void merge_duplicates(const std::vector<DuckTextureMatch> &raw, uint32_t draw_flag, std::vector<DuckTextureMatch> &kept)
{
    // With draw_flag 1 and equal parts marked 0, 1, 1, the second replaces the first in its slot
    // and the third is dropped.
    for (const DuckTextureMatch &part : raw) {
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto &k) { return same_part(k, part); });
        if (same == kept.end())
            kept.push_back(part);
        else if (part.key.st_marker == draw_flag && same->key.st_marker != draw_flag)
            *same = part;
    }
}

// Pages sort before uploads and larger areas before smaller ones, so the more specific part comes
// later in the list. The id and the clip position break ties, which keeps the order independent of
// how the parts were found.
bool paints_before(const DuckTextureMatch &a, const DuckTextureMatch &b)
{
    if (a.key.kind != b.key.kind)
        return a.key.kind == DUCK_TEXTURE_PAGE;
    const uint32_t area_a = uint32_t{a.width} * a.height, area_b = uint32_t{b.width} * b.height;
    if (area_a != area_b)
        return area_a > area_b;
    if (a.id != b.id)
        return a.id < b.id;
    if (a.clip_y != b.clip_y)
        return a.clip_y < b.clip_y;
    return a.clip_x < b.clip_x;
}

int32_t settle(DuckTexturePack &pack, Matching &m, uint32_t draw_flag, std::vector<DuckTextureMatch> &parts)
{
    if (m.overflow) {
        // Many different queries can run over budget, so the note is given once per pack.
        if (!pack.budget_note_given)
            note(pack, kBudgetNote);
        pack.budget_note_given = true;
        return -1;
    }
    merge_duplicates(m.parts, draw_flag, parts);
    int32_t result = 1;
    // The result is 0 for no parts, -1 for more than 64, 2 when a part's entry is ambiguous, and 1
    // for a usable list. Just the last keeps its parts.
    if (parts.empty())
        result = 0;
    else if (parts.size() > kPartLimit)
        result = -1;
    else if (std::any_of(parts.begin(), parts.end(), [&](const auto &p) { return pack.entries[p.id - 1].ambiguous; }))
        result = 2;
    if (result != 1)
        parts.clear();
    std::sort(parts.begin(), parts.end(), paints_before);
    return result;
}

int copy_out(const DuckMatchCache &answer, DuckTextureMatch *out, uint64_t capacity, uint64_t *out_count)
{
    // A short buffer fails as a whole: nothing is copied and the count stays at the caller's 0. A
    // null out with capacity 0 therefore works for empty answers.
    if (answer.parts.size() > capacity)
        return -1;
    std::copy(answer.parts.begin(), answer.parts.end(), out);
    *out_count = answer.parts.size();
    return answer.result;
}

// Returns a reference into the cache, which a later miss may evict, so it must be read before the
// next query.
const DuckMatchCache &answer(DuckTexturePack &pack, const HdTextureDrawQuery &query, const DuckRect &draw,
                             uint32_t draw_flag)
{
    if (const DuckMatchCache *cached = pack.match_cache.find(DuckMatchCacheTraits::key(query, draw_flag)))
        return *cached;
    pack.match_raw_parts.clear();
    Matching m{pack, query, draw, int32_t(1) << texel_shift(query.depth), 0, 0, 0, false, pack.match_raw_parts};
    match_uploads(m);
    if (!m.overflow)
        match_pages(m);
    DuckMatchCache fresh{query, draw_flag, 0, {}};
    fresh.result = settle(pack, m, draw_flag, fresh.parts);
    // Room is made before the new answer goes in, so the reference returned below cannot be the
    // one evicted.
    while (pack.match_cache.size() >= kMatchCacheLimit)
        pack.match_cache.pop_front();
    return pack.match_cache.push_back(std::move(fresh));
}

} // namespace

bool query_rect(const HdTextureDrawQuery *q, DuckRect &rect)
{
    if (!q || !q->vram || q->vram_words < kVramWords || q->depth > 2 || q->u_min > q->u_max || q->v_min > q->v_max)
        return false;
    if (q->page_x % 64 || q->page_x >= 1024 || (q->page_y != 0 && q->page_y != 256))
        return false;
    // A page spans 64, 128 or 256 words by depth, so a page of depth 2 fits at page_x 768 but not
    // at 832.
    if (q->page_x + (64u << q->depth) > 1024)
        return false;
    const uint32_t s = texel_shift(q->depth);
    // Rounds outwards to whole words: at depth 0, u 5..10 touches words 1 and 2, giving a width of
    // 2.
    rect = {q->page_x + (uint32_t{q->u_min} >> s), q->page_y + uint32_t{q->v_min},
            (uint32_t{q->u_max} >> s) - (uint32_t{q->u_min} >> s) + 1, uint32_t{q->v_max} - q->v_min + 1};
    return rect.x + rect.w <= 1024 && rect.y + rect.h <= 512;
}

extern "C" {

int duck_texture_pack_match_parts(DuckTexturePack *pack, const HdTextureDrawQuery *query, int draw_flag,
                                  DuckTextureMatch *out, uint64_t capacity, uint64_t *out_count)
{
    if (!out_count)
        return -1;
    *out_count = 0;
    if (!pack || !query || (!out && capacity))
        return -1;
    DuckRect draw{};
    // A query that describes no valid draw counts as no match, not as an error.
    if (!query_rect(query, draw))
        return 0;
    try {
        // Any non-zero flag becomes 1, so that it compares equal to a key's marker and shares one
        // cached answer.
        return copy_out(answer(*pack, *query, draw, draw_flag ? 1 : 0), out, capacity, out_count);
    } catch (...) {
        *out_count = 0;
        return -1;
    }
}

int duck_texture_pack_match_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int draw_flag,
                                 DuckTextureMatch *out)
{
    if (!out)
        return -1;
    *out = DuckTextureMatch{};
    if (!pack || !query)
        return -1;
    // As large as the longest list settle lets through, so the capacity check in copy_out cannot
    // fail here.
    DuckTextureMatch parts[kPartLimit];
    uint64_t count = 0;
    const int result = duck_texture_pack_match_parts(pack, query, draw_flag, parts, kPartLimit, &count);
    if (result != 1)
        return result;
    const DuckTextureMatch *whole = nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        const DuckTextureMatch &p = parts[i];
        // The draw's limits are inclusive and the clip's end is exclusive: a clip at 0 of width 64
        // covers u_max 63 but not 64.
        if (p.clip_x > query->u_min || p.clip_y > query->v_min || p.clip_x + p.clip_w <= query->u_max ||
            p.clip_y + p.clip_h <= query->v_max)
            continue;
        // Two parts that each cover the draw leave no single answer, so out stays blank.
        if (whole)
            return 2;
        whole = &p;
    }
    if (!whole)
        return 0;
    *out = *whole;
    return 1;
}

int duck_texture_pack_match(DuckTexturePack *pack, const HdTextureDrawQuery *query, DuckTextureMatch *out)
{
    return duck_texture_pack_match_draw(pack, query, 0, out);
}
}
