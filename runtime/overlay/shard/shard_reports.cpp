// The shard loader's diagnostics: its reload counters and table sizes, and
// JSON views of its candidates and lazy manifest rows against live RAM.
#include "shard_internal.h"
#include "shard_loader.h"

#include "overlay/overlay_text.h"

#include <cstring>
#include <initializer_list>

namespace {

// Turns the loader's counters, candidates and lazy rows into numbers and JSON text, reading the
// state without changing it. Each dump appends to an OverlayTextOut over the caller's buffer and
// hashes the listed ranges again through live_crc, so "match" tells how RAM stands at the moment
// of the dump. A list stops early once the room kept for one more item is gone, so its closing
// text still fits. While g_shard is null the lists come out empty and the loader's own counters
// read 0.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// Each list's room for one more item: its longest item (every number at
// its widest) with the separator, the closing text and the terminator, so
// that an item is never cut.
constexpr int32_t kCandidateRoom = 206;
constexpr int32_t kCandidateAtRoom = 262;
constexpr int32_t kLazyRoom = 320;

const shard::Counters &counters()
{
    // A static zero set lets callers hold a reference before the loader state exists.
    static const shard::Counters zero{};
    return shard::g_shard ? shard::g_shard->n : zero;
}

// The CRC of the ranges as RAM holds them now (0 when one lies outside RAM)
// and whether it equals crc.
struct LiveCrc {
    uint32_t live;
    int match;
};

LiveCrc live_crc(const uint32_t *starts, const uint32_t *lengths, int count, uint32_t crc)
{
    const uint32_t live = shard_ranges_crc(starts, lengths, count);
    // A live CRC of 0 stands for a range outside RAM, so it never counts as a match, even against
    // a stored CRC of 0.
    return {live, live != 0 && live == crc};
}

const char *file_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool lazy_contains(const PsxOverlayManifestEntry &e, uint32_t phys)
{
    // The entry address counts as contained even when none of the ranges covers it.
    if ((e.entry & kPhysMask) == phys)
        return true;
    for (int k = 0; k < e.count; ++k) {
        const uint32_t start = e.starts[k] & kPhysMask;
        // The first test keeps the unsigned subtraction from wrapping, and no end address is
        // formed that could overflow. With start 0x10000 and length 0x20, 0x1001F is inside and
        // 0x10020 is not.
        if (phys >= start && phys - start < e.lengths[k])
            return true;
    }
    return false;
}

void add_candidate_fields(OverlayTextOut &out, const shard::Candidate &c)
{
    const LiveCrc now = live_crc(c.starts, c.lengths, c.count, c.crc);
    // "val_gen" is the sum stored in the candidate, while "gen" is summed afresh from its ranges,
    // so the two can be compared.
    out.add("\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,"
            "\"gen\":%u,\"dll\":%d,\"diff_passes\":%u",
            c.state, c.count, c.crc, now.live, now.match, c.val_gen, shard::pagegen_sum(c.starts, c.lengths, c.count),
            c.owner, c.diff_passes);
}

} // namespace

extern "C" {

void overlay_loader_get_reload_debug(int *valid, uint32_t *selfmod, uint32_t *candidates, uint32_t *shards,
                                     uint32_t *last_crc, uint32_t *rehashes, uint32_t *rehash_misses,
                                     uint32_t *last_crc2)
{
    const shard::State *s = shard::g_shard;
    const shard::Counters &n = counters();
    if (valid)
        *valid = static_cast<int>(n.valid_count);
    overlay_loader_get_selfmod(selfmod, nullptr, nullptr, nullptr);
    if (candidates)
        *candidates = s ? static_cast<uint32_t>(s->cand_n) : 0;
    if (shards)
        *shards = s ? static_cast<uint32_t>(s->ndlls) : 0;
    // Both outputs receive the same counter.
    for (uint32_t *out : {last_crc, last_crc2})
        if (out)
            *out = n.last_crc;
    if (rehashes)
        *rehashes = n.rehashes;
    if (rehash_misses)
        *rehash_misses = n.rehash_miss;
}

int overlay_loader_dump_candidates(char *buf, int size)
{
    OverlayTextOut out{buf, size, 0};
    out.add("[");
    const shard::State *s = shard::g_shard;
    // An item is begun only with more than 206 bytes left; the remaining candidates are dropped
    // without a mark in the text.
    for (int i = 0, written = 0; s && i < s->cand_n && out.left() > kCandidateRoom; ++i, ++written) {
        out.add("%s{\"addr\":\"0x%08X\",", written ? "," : "", s->cand[i].address);
        add_candidate_fields(out, s->cand[i]);
        out.add("}");
    }
    out.add("]");
    return out.len;
}

int overlay_loader_dump_candidates_at(uint32_t pc, char *buf, int size)
{
    OverlayTextOut out{buf, size, 0};
    out.add("[");
    const uint32_t phys = pc & kPhysMask;
    bool first = true;
    // Walks only the chain of candidates filed under this physical address, so 0x80012340 and
    // 0x00012340 give the same list. A negative id ends it.
    for (int id = shard::g_shard ? shard::cand_head(phys) : -1; id >= 0 && out.left() > kCandidateAtRoom;
         id = shard::g_shard->cand[id].next) {
        const shard::Candidate &c = shard::g_shard->cand[id];
        out.add("%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",", first ? "" : ",", id, c.address, c.segment);
        add_candidate_fields(out, c);
        out.add(",\"device_touch\":%d}", c.device_touch ? 1 : 0);
        first = false;
    }
    out.add("]");
    return out.len;
}

int overlay_loader_dump_lazy_at(uint32_t pc, char *buf, int size)
{
    OverlayTextOut out{buf, size, 0};
    const shard::State *s = shard::g_shard;
    const uint32_t phys = pc & kPhysMask;
    uint32_t region = 0;
    // The region stands ahead of the list in the text, so the first row with this entry is looked
    // up beforehand; it stays 0 when there is none.
    for (int i = 0; s && i < s->lazy_n; ++i)
        if ((s->lazy[i].e.entry & kPhysMask) == phys) {
            region = s->rows[s->lazy[i].row].region;
            break;
        }
    out.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", region);
    bool first = true;
    for (int i = 0; s && i < s->lazy_n && out.left() > kLazyRoom; ++i) {
        const shard::LazyRow &l = s->lazy[i];
        if ((l.e.entry & kPhysMask) != phys)
            continue;
        const shard::CacheRow &r = s->rows[l.row];
        const LiveCrc now = live_crc(l.e.starts, l.e.lengths, l.e.count, l.e.crc);
        // "li" and "ci" are indexes into the lazy rows and the cache rows. "funcs", "indexed" and
        // "loaded" describe the whole library, the CRC fields this one function.
        out.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,"
                "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
                first ? "" : ",", i, l.row, r.region, l.e.entry, file_name(r.path), r.entries, r.indexed,
                shard::path_is_loaded(r.path) ? 1 : 0, l.e.crc, now.live, now.match, lazy_contains(l.e, phys) ? 1 : 0);
        first = false;
    }
    out.add("]}");
    return out.len;
}
}
