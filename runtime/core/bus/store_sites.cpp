// The registered store sites and their answer.
#include "store_sites.h"

#include "code_tracking.h"
#include "psx_cpu.h"
#include "psx_memory.h"

#include <algorithm>

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamWindowEnd = 0x7FFFFFu;

struct StoreSites {
    uint32_t count;
    PsxStoreSite sites[PSX_STORE_SITES_MAX];
    PsxStoreAnswer answer;
};

StoreSites s_store_sites;

bool in_ram(uint32_t address)
{
    // Dropping the top three address bits makes the segments equal: 0x80079D44 and 0xA0079D44 both
    // become 0x00079D44, inside the 8 MiB window.
    return (address & kPhysMask) <= kRamWindowEnd;
}

uint32_t ram_page(uint32_t address)
{
    return (address & kPhysMask & g_psx_ram_mask) >> PSX_CODE_PAGE_SHIFT;
}

} // namespace

extern "C" {

void memory_store_sites_set(const PsxStoreSite *sites, uint32_t count, PsxStoreAnswer answer)
{
    StoreSites &s = s_store_sites;
    // A null argument gives a count of 0, so the loops below never reach a null answer and the
    // copy never reads null sites.
    s.count = sites && answer ? std::min(count, PSX_STORE_SITES_MAX) : 0;
    s.answer = s.count ? answer : nullptr;
    std::copy_n(sites, s.count, s.sites);
    for (uint32_t i = 0; i < s.count; ++i)
        if (in_ram(s.sites[i].field))
            memory_store_page_watch(ram_page(s.sites[i].field));
}

uint32_t memory_store_site_answer(uint32_t pc, uint32_t address, uint32_t value)
{
    const StoreSites &s = s_store_sites;
    for (uint32_t i = 0; i < s.count; ++i) {
        const PsxStoreSite &site = s.sites[i];
        // XOR leaves only differing bits, so the mask ignores the segment alone. The address must
        // equal the field's: a store to field + 1 keeps its own value. The first matching site
        // decides.
        if (((site.store_pc ^ pc) & kPhysMask) == 0 && ((site.field ^ address) & kPhysMask) == 0)
            return s.answer(address, value);
    }
    return value;
}

bool memory_store_site_page(uint32_t p)
{
    const StoreSites &s = s_store_sites;
    // Both sides go through the RAM mask, so mirrors of one page compare equal.
    for (uint32_t i = 0; i < s.count; ++i)
        if (in_ram(s.sites[i].field) && ram_page(s.sites[i].field) == ram_page(p))
            return true;
    return false;
}

} // extern "C"
