// Segment-miss ledger: a ring of the latest misses and a table of distinct
// addresses with their counts, both in the unit's statistics.
#include "segment_miss.h"

#include "overlay_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// The table is open-addressed: probing starts at the word address and steps by one, and the mask
// wraps only because kSegmentMissUnique is a power of two. Address 0 marks a free slot, so it
// can't be a key. When the table is full, a new address is dropped from it, while known ones still
// count.
void count_unique(uint32_t address, uint32_t home, uint32_t kind)
{
    OverlayStats &s = g_overlay_stats;
    const uint32_t h = address >> 2;
    for (uint32_t i = 0; i < kSegmentMissUnique; ++i) {
        OverlayUniqueMiss &u = s.segment_unique[(h + i) & (kSegmentMissUnique - 1)];
        // Only the count changes on a repeat; home and kind stay those of the first miss at this
        // address.
        if (u.address == address) {
            ++u.count;
            return;
        }
        if (!u.address) {
            u = OverlayUniqueMiss{address, home, kind, 1};
            ++s.segment_unique_count;
            return;
        }
    }
}

} // namespace

extern "C" {

// The record's seq is the ring's total before the append, so numbering starts at 0. A pc of 0 goes
// into the ring alone, because 0 means a free slot in the table.
void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, int kind)
{
    const uint32_t k = static_cast<uint32_t>(kind);
    auto &ring = g_overlay_stats.segment_misses;
    ring.append(PsxSegmentMiss{ring.total, pc, home, ra, sp, frame, k});
    if (pc)
        count_unique(pc, home, k);
}

void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame)
{
    psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
}

// The aliases are tried in the order KUSEG, KSEG0, KSEG1. For 0x80012340 they are 0x00012340,
// 0x80012340 and 0xA0012340; the second is the address itself and is passed over.
uint32_t psx_segment_miss_home(uint32_t address, PsxEntryPredicate is_entry)
{
    if (!is_entry)
        return 0;
    const uint32_t p = address & 0x1FFFFFFFu;
    const uint32_t aliases[3] = {address >= 0x20000000u ? p : address, p + 0x80000000u, p + 0xA0000000u};
    for (uint32_t alias : aliases)
        if (alias != address && is_entry(alias))
            return alias;
    return 0;
}

uint32_t psx_segment_miss_note(uint32_t address, PsxEntryPredicate is_entry, uint32_t ra, uint32_t sp,
                               uint32_t frame)
{
    if (!is_entry || is_entry(address))
        return 0;
    const uint32_t home = psx_segment_miss_home(address, is_entry);
    if (home)
        psx_segment_miss_record_kind(address, home, ra, sp, frame, 0);
    return home;
}

uint64_t psx_segment_miss_total(void)
{
    return g_overlay_stats.segment_misses.total;
}

uint32_t psx_segment_miss_unique(void)
{
    return g_overlay_stats.segment_unique_count;
}

// The ring slot the index falls on, whatever it holds now: a newer miss
// once the index was overwritten, zeros before anything was written there.
void psx_segment_miss_get(PsxSegmentMiss *out, uint32_t index)
{
    if (out)
        *out = g_overlay_stats.segment_misses.records[index % kSegmentMissRing];
}

const char *psx_segment_miss_kind_name(int kind)
{
    return kind == 1 ? "bios" : "game";
}

// The static scratch copy leaves the hash table's probe order intact, but two calls must not run
// at once. The result is the smaller of n and the number of distinct addresses, and any output
// array may be null.
uint32_t psx_segment_miss_summary(uint32_t *addresses, uint32_t *homes, uint64_t *counts, uint32_t *kinds,
                                  uint32_t n)
{
    static OverlayUniqueMiss sorted[kSegmentMissUnique];
    uint32_t m = 0;
    for (const OverlayUniqueMiss &u : g_overlay_stats.segment_unique)
        if (u.address)
            sorted[m++] = u;
    std::sort(sorted, sorted + m, [](const OverlayUniqueMiss &a, const OverlayUniqueMiss &b) {
        return a.count != b.count ? a.count > b.count : a.address < b.address;
    });
    const uint32_t k = std::min(n, m);
    for (uint32_t i = 0; i < k; ++i) {
        if (addresses)
            addresses[i] = sorted[i].address;
        if (homes)
            homes[i] = sorted[i].home;
        if (counts)
            counts[i] = sorted[i].count;
        if (kinds)
            kinds[i] = sorted[i].kind;
    }
    return k;
}

// Zeroed addresses are what count_unique takes for free slots, so the table and its count have to
// be cleared together.
void psx_segment_miss_reset(void)
{
    OverlayStats &s = g_overlay_stats;
    s.segment_misses.clear();
    std::memset(s.segment_unique, 0, sizeof s.segment_unique);
    s.segment_unique_count = 0;
}
}
