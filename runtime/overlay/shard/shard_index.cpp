// The loader's two lookup structures over guest RAM: the lazy manifest
// index (every cached manifest entry by entry-address hash, by library and
// by the 4 KiB pages its ranges touch) and the candidates' range index (per
// page, with a lookup cache keyed by address and candidate generation).
#include "shard_internal.h"

#include <bitset>
#include <cstring>

namespace shard {

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;

// Each 4 KiB page the ranges touch, once; pages past the last count as it.
template <typename F> void for_each_page(const uint32_t *starts, const uint32_t *lengths, int count, F f)
{
    std::bitset<kPages> seen;
    for (int i = 0; i < count; ++i) {
        const uint32_t first = (starts[i] & kPhys) >> 12;
        const uint32_t last = ((starts[i] & kPhys) + lengths[i] - 1) >> 12;
        for (uint32_t p = first; p <= last; ++p) {
            const uint32_t page = p < kPages ? p : kPages - 1;
            if (!seen[page]) {
                seen[page] = true;
                f(page);
            }
            if (p >= kPages)
                break;
        }
    }
}

// Appends a link to the page's tail; false when cap links exist.
bool page_append(PageIndex &pages, Link *links, int cap, uint32_t page, int32_t item)
{
    if (pages.n >= cap) {
        pages.overflow = 1;
        return false;
    }
    links[pages.n] = {item, 0};
    const int32_t link = ++pages.n;
    if (pages.tail[page])
        links[pages.tail[page] - 1].next = link;
    else
        pages.head[page] = link;
    pages.tail[page] = link;
    return true;
}

} // namespace

uint32_t entry_bucket(uint32_t phys)
{
    return (phys * 31153u) & 0xFFFFu;
}

void lazy_index_clear()
{
    State &s = state();
    s.lazy_n = 0;
    s.lazy_overflow = 0;
    std::memset(s.lazy_entry_head, 0, sizeof s.lazy_entry_head);
    std::memset(s.lazy_entry_tail, 0, sizeof s.lazy_entry_tail);
    std::memset(s.lazy_library_head, 0, sizeof s.lazy_library_head);
    std::memset(&s.lazy_pages, 0, sizeof s.lazy_pages);
    std::memset(s.exact_bits, 0, sizeof s.exact_bits);
}

bool lazy_index_add(int row, const PsxOverlayManifestEntry &e)
{
    State &s = state();
    if (s.lazy_n >= kLazyCap) {
        s.lazy_overflow = 1;
        return false;
    }
    const int32_t id = s.lazy_n++;
    LazyRow &l = s.lazy[id];
    l.row = row;
    l.e = e;
    l.gen = 0;
    l.state = 255;
    l.next_library = s.lazy_library_head[row];
    s.lazy_library_head[row] = id + 1;
    const uint32_t bucket = entry_bucket(e.entry & kPhys);
    l.next_entry = s.lazy_entry_head[bucket];
    s.lazy_entry_head[bucket] = id + 1;
    if (!s.lazy_entry_tail[bucket])
        s.lazy_entry_tail[bucket] = id + 1;
    bool room = true;
    for_each_page(e.starts, e.lengths, e.count, [&](uint32_t page) {
        room = room && page_append(s.lazy_pages, s.lazy_links, kLazyLinkCap, page, id);
    });
    if (!room)
        s.lazy_overflow = 1;
    return room;
}

void range_index_add(int id)
{
    State &s = state();
    const Candidate &c = s.cand[id];
    if (!s.range_pages.overflow)
        for_each_page(c.starts, c.lengths, c.count,
                      [&](uint32_t page) { page_append(s.range_pages, s.range_links, kRangeLinkCap, page, id); });
    if (++s.cand_gen == 0)
        s.cand_gen = 1;
}

int overlay_find_by_range(uint32_t segment, uint32_t phys)
{
    State &s = state();
    if (!s.active || phys >= 0x800000u)
        return -1;
    const uint32_t key = segment | phys;
    auto &slot = s.range_cache[(key * 14769u) & (kRangeCacheSlots - 1)];
    if (slot.gen == s.cand_gen && slot.key == key && slot.result >= 0 &&
        range_candidate_matches(slot.result, segment, phys))
        return slot.result;
    int best = -1;
    auto consider = [&](int id) {
        if (range_candidate_matches(id, segment, phys) &&
            (best < 0 || s.cand[id].tier > s.cand[best].tier || (s.cand[id].tier == s.cand[best].tier && id > best)))
            best = id;
    };
    if (s.range_pages.overflow)
        for (int id = 0; id < s.cand_n; ++id)
            consider(id);
    else
        page_items(s.range_pages, s.range_links, phys, consider);
    slot = {key, s.cand_gen, best};
    return best;
}

} // namespace shard
