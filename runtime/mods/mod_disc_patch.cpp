// Disc sector patching.
#include "mod_disc_patch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

namespace VelmorantV4 {

namespace {

constexpr uint64_t kUserBytes = 2048;
constexpr uint64_t kRawBytes = 2352;
constexpr uint64_t kLastSector = UINT32_MAX;
constexpr uint32_t kForm1Length = 2072; // through the user data of a Mode-2 Form 1 sector
constexpr uint32_t kUserDataStart = 24;

using Index = std::map<uint32_t, std::vector<uint64_t>>;

void list_sectors(Index &index, uint64_t first, uint64_t last, uint64_t position)
{
    for (uint64_t sector = first; sector <= last && sector <= kLastSector; ++sector)
        index[static_cast<uint32_t>(sector)].push_back(position);
}

// Most disc writes patch one 32-bit word: that size is copied and compared
// in place rather than through a library call each.
void copy_bytes(uint8_t *to, const uint8_t *from, uint64_t n)
{
    if (n == 4)
        std::memcpy(to, from, 4);
    else
        std::memcpy(to, from, n);
}

bool same_bytes(const uint8_t *a, const uint8_t *b, uint64_t n)
{
    if (n == 4) {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y;
    }
    return std::memcmp(a, b, n) == 0;
}

// Copies the part of data placed at `at` (in the pass's byte space) that
// lies in the window [start, start + length) to its place in the buffer.
void copy_clipped(uint8_t *buffer, uint32_t length, uint64_t start, uint64_t at, const uint8_t *data, uint64_t size)
{
    const uint64_t end = start + length;
    if (size == 0 || at >= end || at > UINT64_MAX - size || at + size <= start)
        return;
    const uint64_t from = at > start ? at : start;
    const uint64_t to = at + size < end ? at + size : end;
    copy_bytes(buffer + (from - start), data + (from - at), to - from);
}

// The write lies wholly in the window.
bool inside(const ModResolution::Write &w, uint64_t start, uint32_t length)
{
    return w.address >= start && w.expected.size() <= length && w.address - start <= length - w.expected.size();
}

struct Pass {
    uint32_t sector;
    uint8_t *buffer;
    uint32_t length;
    uint64_t start; // the window in the pass's byte space
    ModPatchTarget target;
    const RuntimeMods::SectorMap &writes;
    const RuntimeMods::SectorMap &overlays;
};

void apply_derived_patches(const RuntimeMods &m, const Pass &p)
{
    for (const RuntimeMods::DerivedDiscPatch &patch : m.derived_disc_patches)
        copy_clipped(p.buffer, p.length, p.start, patch.offset, patch.bytes.data(), patch.bytes.size());
}

// The sector's writes and their expected bytes are fetched together, so
// that their cache misses overlap instead of following one another.
void prefetch_writes(const RuntimeMods &m, const std::vector<uint64_t> &positions)
{
    for (const uint64_t i : positions)
        __builtin_prefetch(&m.plan.writes[i]);
    for (const uint64_t i : positions)
        __builtin_prefetch(m.plan.writes[i].expected.data());
}

// False when a guard failed (reported; every disc change is off from now).
bool apply_writes(RuntimeMods &m, const Pass &p, const std::vector<uint64_t> &positions)
{
    prefetch_writes(m, positions);
    for (const uint64_t i : positions) {
        const ModResolution::Write &w = m.plan.writes[i];
        if (w.target != p.target || !inside(w, p.start, p.length))
            continue;
        const size_t at = static_cast<size_t>(w.address - p.start);
        if (!same_bytes(p.buffer + at, w.expected.data(), w.expected.size())) {
            std::fprintf(stderr,
                         "velmorant: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                         "overlay disabled)\n",
                         m.plan.fingerprint.c_str(), p.sector, at);
            m.disc_overlay_disabled = true;
            return false;
        }
    }
    for (const uint64_t i : positions) {
        const ModResolution::Write &w = m.plan.writes[i];
        if (w.target != p.target)
            continue;
        if (w.fields.empty())
            copy_clipped(p.buffer, p.length, p.start, w.address, w.bytes.data(), w.bytes.size());
        for (const ModResolution::Write::Field &f : w.fields)
            if (f.offset <= UINT64_MAX - w.address)
                copy_clipped(p.buffer, p.length, p.start, w.address + f.offset, f.bytes.data(), f.bytes.size());
    }
    return true;
}

void run_pass(RuntimeMods &m, const Pass &p)
{
    if (p.target == ModPatchTarget::disc_user)
        apply_derived_patches(m, p);
    if (const std::vector<uint64_t> *writes = p.writes.find(p.sector))
        if (!apply_writes(m, p, *writes))
            return;
    if (const std::vector<uint64_t> *overlays = p.overlays.find(p.sector))
        for (const uint64_t i : *overlays) {
            const ModResolution::Overlay &o = m.plan.overlays[i];
            copy_clipped(p.buffer, p.length, p.start, o.offset, o.payload.data(), o.payload.size());
        }
}

bool mode2_form1(const uint8_t *buffer, uint32_t length)
{
    return length >= kForm1Length && buffer[15] == 2 && (buffer[18] & 0x20) == 0;
}

} // namespace

void RuntimeMods::SectorMap::assign(const std::map<uint32_t, std::vector<uint64_t>> &entries)
{
    clear();
    sectors_.reserve(entries.size());
    positions_.reserve(entries.size());
    for (const auto &[sector, positions] : entries) {
        sectors_.push_back(sector);
        positions_.push_back(positions);
    }
}

void RuntimeMods::SectorMap::clear()
{
    sectors_.clear();
    positions_.clear();
}

const std::vector<uint64_t> *RuntimeMods::SectorMap::find(uint32_t sector) const
{
    if (sectors_.empty())
        return nullptr;
    const auto at = std::lower_bound(sectors_.begin(), sectors_.end(), sector);
    return at != sectors_.end() && *at == sector ? &positions_[size_t(at - sectors_.begin())] : nullptr;
}

void build_disc_index(RuntimeMods &m)
{
    std::array<Index, 4> built;
    for (size_t i = 0; i < m.plan.writes.size(); ++i) {
        const ModResolution::Write &w = m.plan.writes[i];
        if (w.target == ModPatchTarget::disc_user)
            list_sectors(built[RuntimeMods::user_writes], w.address / kUserBytes, w.address / kUserBytes, i);
        else if (w.target == ModPatchTarget::disc_raw)
            list_sectors(built[RuntimeMods::raw_writes], w.address / kRawBytes, w.address / kRawBytes, i);
    }
    for (size_t i = 0; i < m.plan.overlays.size(); ++i) {
        const ModResolution::Overlay &o = m.plan.overlays[i];
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? kRawBytes : kUserBytes;
        if (o.payload.empty() || o.offset > UINT64_MAX - (o.payload.size() - 1))
            continue;
        Index &index = built[raw ? RuntimeMods::raw_overlays : RuntimeMods::user_overlays];
        list_sectors(index, o.offset / size, (o.offset + o.payload.size() - 1) / size, i);
    }
    for (size_t k = 0; k < built.size(); ++k)
        m.sector_indexes[k].assign(built[k]);
}

namespace {

// Applies the committed plan's changes to one sector buffer of the session.
void patch_sector(RuntimeMods &m, uint32_t sector, int raw, uint8_t *buffer, uint32_t length)
{
    if (!m.initialized || length == 0 || !buffer || m.disc_overlay_disabled)
        return;
    const auto &ix = m.sector_indexes;
    if (raw) {
        run_pass(m, {sector, buffer, length, uint64_t(sector) * length, ModPatchTarget::disc_raw,
                     ix[RuntimeMods::raw_writes], ix[RuntimeMods::raw_overlays]});
        if (!mode2_form1(buffer, length) || m.disc_overlay_disabled)
            return;
        buffer += kUserDataStart;
        length = kUserBytes;
    }
    run_pass(m, {sector, buffer, length, uint64_t(sector) * length, ModPatchTarget::disc_user,
                 ix[RuntimeMods::user_writes], ix[RuntimeMods::user_overlays]});
}

} // namespace

void patch_committed_disc_sector(uint32_t sector, int raw, uint8_t *buffer, uint32_t length)
{
    patch_sector(state(), sector, raw, buffer, length);
}

} // namespace VelmorantV4

extern "C" {

void mod_runtime_enable_disc_patches(void)
{
    VelmorantV4::state().disc_patches_enabled = true;
}

void mod_runtime_patch_disc_sector(int32_t sector, int raw, uint8_t *buffer, uint32_t length)
{
    VelmorantV4::RuntimeMods *m = VelmorantV4::g_runtime_mods_made;
    if (m && m->disc_patches_enabled && sector >= 0)
        VelmorantV4::patch_sector(*m, static_cast<uint32_t>(sector), raw, buffer, length);
}
}
