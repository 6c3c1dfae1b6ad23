// Instruction-cache timing model. Only the tags and valid bits are kept: the
// model decides what a fetch costs, the instructions themselves always come
// from memory.
#include "icache.h"

#include "cycle_scale.h"
#include "cycles.h"
#include "core/base/psx_env.h"

#include <cstring>

extern "C" {
uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
int32_t g_psx_icache_active = -1;
}

namespace {

constexpr uint32_t kEmptyEntry = 1;      // equals no word-aligned pc
constexpr uint32_t kInvalidBit = 2;
constexpr uint32_t kLineMask = ~0xFu;
constexpr uint32_t kUncachedFirst = 0xA0000000u; // KSEG1 and above
constexpr uint32_t kUncachedFetchCost = 4;
constexpr uint32_t kLineFillCost = 7;           // fill of a whole line
constexpr uint32_t kCcTagTest = 0x4u;           // cache control bit 2
constexpr uint32_t kCcIsolateAny = 0x7u;        // cache control bits 0-2
constexpr uint32_t kCcCodeCache = 0x800u;       // cache control bit 11

enum ShadowState : int { kShadowNone = 0, kShadowRecorded = 1, kShadowReplaying = 2 };

PsxEnvSwitch s_icache_switch = PSX_ENV_SWITCH("PSX_ICACHE", PSX_ENV_UNLESS_ZERO);

// The model's state beside its tag table (g_psx_icache_tv, which the
// interpreter and save states read): the shadow copy of lockstep replay,
// the cache as recording found it and the live cache put aside while a
// replay runs on that copy.
struct IcacheState {
    int shadow_state; // a ShadowState
    uint32_t shadow_entry[PSX_ICACHE_WORDS];
    uint32_t shadow_live[PSX_ICACHE_WORDS];
};

IcacheState s_icache;

uint32_t slot_of(uint32_t address)
{
    return (address >> 2) & (PSX_ICACHE_WORDS - 1);
}

uint32_t line_slot(uint32_t address)
{
    return slot_of(address) & ~3u;
}

// During lockstep replay the cache only moves inside a shadow replay.
bool replay_blocks()
{
    return g_ls_replay_active && s_icache.shadow_state != kShadowReplaying;
}

// Makes the four entries of address's line, valid where `valid` has bit k.
void write_line(uint32_t address, uint32_t valid)
{
    const uint32_t base = address & kLineMask;
    const uint32_t slot = line_slot(address);
    for (uint32_t k = 0; k < 4; ++k)
        g_psx_icache_tv[slot + k] = base | (k << 2) | (((valid >> k) & 1u) ? 0 : kInvalidBit);
}

// A miss ends a load's overlap: the fetch stalls the pipeline.
void end_load_overlap(CPUState *cpu)
{
    cpu->load_delay[cpu->load_delay[PSX_LD_CONSUME]] = 0;
    cpu->load_delay[PSX_LD_CONSUME] = 0;
}

uint32_t fill_from(uint32_t pc)
{
    const uint32_t w = (pc >> 2) & 3u;
    write_line(pc, 0xFu << w);
    return kLineFillCost - w;
}

void charge(uint32_t cost)
{
    if (const uint32_t scaled = psx_guest_cycle_scale_apply(cost))
        psx_advance_cycles(scaled);
}

void copy_entries(uint32_t *to, const uint32_t *from)
{
    std::memcpy(to, from, sizeof g_psx_icache_tv);
}

} // namespace

extern "C" {

void psx_icache_reset(void)
{
    g_psx_icache_active = psx_env_switch(&s_icache_switch);
    for (uint32_t &e : g_psx_icache_tv)
        e = kEmptyEntry;
}

int psx_icache_enabled(void)
{
    if (g_psx_icache_active < 0)
        g_psx_icache_active = psx_env_switch(&s_icache_switch);
    return g_psx_icache_active;
}

void psx_icache_fetch(CPUState *cpu, uint32_t pc)
{
    if (replay_blocks() || !psx_icache_enabled())
        return;
    if (g_psx_icache_tv[slot_of(pc)] == pc)
        return;
    end_load_overlap(cpu);
    charge(pc >= kUncachedFirst ? kUncachedFetchCost : fill_from(pc));
}

void psx_icache_fetch_fn(CPUState *cpu, uint32_t pc)
{
    psx_icache_fetch(cpu, pc);
}

void psx_icache_fetch_miss(CPUState *cpu, uint32_t pc)
{
    psx_icache_fetch(cpu, pc);
}

// With the tag test bit set the stored value's bytes, shifted to the
// address's byte lane, give the line's valid bits; otherwise the whole line
// is invalidated. The line's tag becomes the address's.
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value)
{
    if (replay_blocks() || !psx_icache_enabled())
        return;
    if (!(cache_control & kCcIsolateAny) || !(cache_control & kCcCodeCache))
        return;
    const uint32_t v = (cache_control & kCcTagTest) ? value << (8 * (address & 3u)) : 0;
    write_line(address, v);
}

int psx_icache_shadow_record_begin(void)
{
    if (s_icache.shadow_state != kShadowNone)
        return 0;
    copy_entries(s_icache.shadow_entry, g_psx_icache_tv);
    s_icache.shadow_state = kShadowRecorded;
    return 1;
}

int psx_icache_shadow_replay_begin(void)
{
    if (s_icache.shadow_state != kShadowRecorded)
        return 0;
    copy_entries(s_icache.shadow_live, g_psx_icache_tv);
    copy_entries(g_psx_icache_tv, s_icache.shadow_entry);
    s_icache.shadow_state = kShadowReplaying;
    return 1;
}

void psx_icache_shadow_replay_end(void)
{
    if (s_icache.shadow_state != kShadowReplaying)
        return;
    copy_entries(g_psx_icache_tv, s_icache.shadow_live);
    s_icache.shadow_state = kShadowNone;
}

void psx_icache_shadow_abort(void)
{
    if (s_icache.shadow_state == kShadowReplaying)
        copy_entries(g_psx_icache_tv, s_icache.shadow_live);
    s_icache.shadow_state = kShadowNone;
}

} // extern "C"
