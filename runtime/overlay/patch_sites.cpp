// Patch-site tables: both kept sorted by physical address, so a lookup is a
// binary search that runs only while its live flag is set.
#include "patch_sites.h"

#include "psx_cpu.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

constexpr int kMaxClampSites = 256;
constexpr int kMaxImmediateSites = 4096;
constexpr uint32_t kSelectorSlots = 64;
// Selectors run from 0 to this value, so selector n reads values[n - 1] at index 14 at most,
// inside the 16-entry array.
constexpr uint32_t kMaxValues = 15;
// Drops the top three address bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and match
// the same record.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// Only the first clamp_count and immediate_count entries are valid, and each range must stay
// sorted by physical address for first_at. The exported live flags are derived from this state, so
// a change to a count or a selector must be followed by the matching update.
struct PatchSiteTables {
    PSXDrawDistanceClampSite clamps[kMaxClampSites];
    int clamp_count;
    PSXModImmediateSite immediates[kMaxImmediateSites];
    int immediate_count;
    uint8_t selector[kSelectorSlots]; // 0, or the 1-based value to use
    bool online;                      // selectors may not be set this session
    bool rejected_online;             // one was refused for that reason
    bool activating;                  // plugin activation: selectors may be set
};

PatchSiteTables s_tables;

int kept_count(int count, int cap, const char *table)
{
    if (count > cap)
        std::fprintf(stderr, "velmorant: %s lists %d sites; keeping the first %d\n", table, count, cap);
    return std::min(count, cap);
}

bool any_selector(void)
{
    return std::any_of(std::begin(s_tables.selector), std::end(s_tables.selector), [](uint8_t s) { return s != 0; });
}

// With no selector left the live condition cannot hold, so the flag is set to 0 directly instead
// of being recomputed.
void clear_selectors(void)
{
    std::fill(std::begin(s_tables.selector), std::end(s_tables.selector), 0);
    g_psx_mod_immediate_live = 0;
}

void update_clamp_live(void)
{
    g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_tables.clamp_count > 0;
}

void update_immediate_live(void)
{
    g_psx_mod_immediate_live = s_tables.immediate_count > 0 && any_selector();
}

// The first record whose address is not below the physical pc.
template <class Site> const Site *first_at(const Site *sites, int count, uint32_t pc)
{
    // The result is sites + count when every address is lower or the table is empty, so callers
    // compare it with the end before reading it.
    const uint32_t phys = pc & kPhysMask;
    return std::lower_bound(sites, sites + count, phys,
                            [](const Site &s, uint32_t address) { return s.address < address; });
}

} // namespace

extern "C" {
int32_t g_psx_draw_distance_clamp = 0;
int32_t g_psx_draw_distance_clamp_live = 0;
int32_t g_psx_mod_immediate_live = 0;

// ---- Draw-distance clamps ----

int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite *sites, int count)
{
    // Null or an empty list gives 0 and still runs the rest, which empties the table and lowers
    // the live flag.
    const int n = sites && count > 0 ? kept_count(count, kMaxClampSites, "[[draw_distance.clamp]]") : 0;
    for (int i = 0; i < n; ++i) {
        PSXDrawDistanceClampSite s = sites[i];
        // Masking has to come before the sort, because the lookup compares physical addresses.
        s.address &= kPhysMask;
        s.reg &= 31;
        s_tables.clamps[i] = s;
    }
    std::sort(s_tables.clamps, s_tables.clamps + n,
              [](const PSXDrawDistanceClampSite &a, const PSXDrawDistanceClampSite &b) { return a.address < b.address; });
    s_tables.clamp_count = n;
    update_clamp_live();
    return n;
}

int psx_draw_distance_clamp_site_count(void)
{
    return s_tables.clamp_count;
}

const PSXDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t word)
{
    const PSXDrawDistanceClampSite *end = s_tables.clamps + s_tables.clamp_count;
    const PSXDrawDistanceClampSite *s = first_at(s_tables.clamps, s_tables.clamp_count, pc);
    // The word must match too, so different code loaded at the same address is not clamped.
    return s != end && s->address == (pc & kPhysMask) && s->expected == word ? s : nullptr;
}

void psx_mod_set_draw_distance_clamp(int on)
{
    g_psx_draw_distance_clamp = on != 0;
    update_clamp_live();
}

int psx_mod_draw_distance_clamp_enabled(void)
{
    return g_psx_draw_distance_clamp;
}

// ---- Mod immediates ----

int psx_mod_immediate_set_sites(const PSXModImmediateSite *sites, int count)
{
    const int considered = sites && count > 0 ? kept_count(count, kMaxImmediateSites, "[[mod_immediate.sites]]") : 0;
    int n = 0;
    for (int i = 0; i < considered; ++i) {
        const PSXModImmediateSite &s = sites[i];
        // These bounds let the patch routine index the selector and value arrays unchecked.
        // Skipped records still use up the cap: of 5,000 records with 10 bad ones among the first
        // 4,096, 4,086 are installed.
        if (s.group >= kSelectorSlots || s.value_count < 1 || s.value_count > kMaxValues)
            continue;
        s_tables.immediates[n] = s;
        s_tables.immediates[n++].address &= kPhysMask;
    }
    std::sort(s_tables.immediates, s_tables.immediates + n, [](const PSXModImmediateSite &a, const PSXModImmediateSite &b) {
        return a.address != b.address ? a.address < b.address : a.expected < b.expected;
    });
    s_tables.immediate_count = n;
    update_immediate_live();
    return n;
}

int psx_mod_immediate_site_count(void)
{
    return s_tables.immediate_count;
}

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word)
{
    const uint32_t phys = pc & kPhysMask;
    const PSXModImmediateSite *end = s_tables.immediates + s_tables.immediate_count;
    const PSXModImmediateSite *s = first_at(s_tables.immediates, s_tables.immediate_count, pc);
    // Several records may share an address, one per game version of the
    // instruction: the one expecting this word applies.
    for (; s != end && s->address == phys; ++s) {
        if (s->expected != word)
            continue;
        const uint32_t n = s_tables.selector[s->group];
        // Sites sharing a slot may hold different numbers of values, so a selector beyond this
        // site's count leaves the word alone. With word 0x24020010, selector 2 and values[1] =
        // 0x0040, the result is 0x24020040; with selector 3 and two values it stays 0x24020010.
        return n != 0 && n <= s->value_count ? (word & 0xFFFF0000u) | s->values[n - 1] : word;
    }
    return word;
}

uint32_t psx_mod_immediate_select(uint32_t slot)
{
    return slot < kSelectorSlots ? s_tables.selector[slot] : 0;
}

uint32_t psx_mod_immediate_selector(uint32_t slot)
{
    return psx_mod_immediate_select(slot);
}

int psx_mod_set_immediate_selector(uint32_t slot, uint32_t selector)
{
    if (slot >= kSelectorSlots || selector > kMaxValues || !s_tables.activating)
        return 0;
    // Selector 0 is accepted online because it only restores the instruction's own immediate. A
    // refusal leaves the slot's earlier value in place.
    if (selector != 0 && s_tables.online) {
        s_tables.rejected_online = true;
        return 0;
    }
    s_tables.selector[slot] = static_cast<uint8_t>(selector);
    update_immediate_live();
    // A 0 here does not undo the store: without sites the selector waits, and installing sites
    // later recomputes the live flag.
    return s_tables.immediate_count > 0;
}

// The installed sites survive; only selectors and session state go.
void psx_mod_immediate_reset(void)
{
    clear_selectors();
    s_tables.online = s_tables.rejected_online = s_tables.activating = false;
}

// The activation flag is left as it was, so selectors can be set only between the begin and end
// activation calls.
void psx_mod_immediate_begin_session(int32_t online)
{
    clear_selectors();
    s_tables.rejected_online = false;
    s_tables.online = online != 0;
}

void psx_mod_immediate_begin_activation(void)
{
    s_tables.activating = true;
}

void psx_mod_immediate_end_activation(void)
{
    s_tables.activating = false;
}

int psx_mod_immediate_session_valid(void)
{
    return !s_tables.rejected_online;
}

// ---- Translated code at the sites ----
uint32_t psx_site_clamp(uint32_t pc, uint32_t word, uint32_t reg, uint32_t v)
{
    if (!g_psx_draw_distance_clamp_live)
        return v;
    const PSXDrawDistanceClampSite *site = psx_draw_distance_clamp_find(pc, word);
    // The comparison is signed: with a maximum of 100, 300 is capped to 100, while 0xFFFFFFFF
    // counts as -1 and passes unchanged.
    if (!site || site->reg != reg || static_cast<int32_t>(v) <= site->max)
        return v;
    return static_cast<uint32_t>(site->max);
}

uint32_t psx_site_immediate(uint32_t pc, uint32_t word)
{
    return g_psx_mod_immediate_live ? psx_mod_immediate_patch(pc, word) : word;
}
}
