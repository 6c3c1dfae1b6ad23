// Disc sector patching.
#include "mod_disc_patch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>

namespace VelmorantV4 {

namespace {

// Turns the plan's disc writes and overlays into four per-sector maps, then uses them to change
// each sector buffer as it is read. A raw sector gets a pass in raw disc bytes and, if it holds
// Mode-2 Form 1 data, a second pass over its user data; a user-data buffer gets only the second.
// Within a pass the guards come before the writes and the writes before the overlays, so later
// layers win. The maps hold positions into the plan, so build_disc_index has to run again whenever
// the plan changes. One failed guard sets a flag in the shared session that stops all later
// patching.
constexpr uint64_t kUserBytes = 2048;
constexpr uint64_t kRawBytes = 2352;
constexpr uint64_t kLastSector = UINT32_MAX;
// 2,072 is the 24 bytes of sync, header and subheader plus 2,048 of user data.
constexpr uint32_t kForm1Length = 2072; // through the user data of a Mode-2 Form 1 sector
constexpr uint32_t kUserDataStart = 24;

using Index = std::map<uint32_t, std::vector<uint64_t>>;

void list_sectors(Index &index, uint64_t first, uint64_t last, uint64_t position)
{
    // The counter is 64-bit so that the loop can pass kLastSector and end; a 32-bit one would wrap
    // to 0 there. Sectors beyond the 32-bit range are dropped.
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
        // Copied into locals because neither pointer has to be 4-byte aligned.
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
    // The overflow test comes before at + size is formed, so the last comparison and the sums
    // below cannot wrap.
    if (size == 0 || at >= end || at > UINT64_MAX - size || at + size <= start)
        return;
    // A user overlay of 100 bytes at 2000 reaches sector 1 (window 2048 to 4096) with from 2048
    // and to 2100: 52 bytes, taken from data + 48, land at buffer + 0.
    const uint64_t from = at > start ? at : start;
    const uint64_t to = at + size < end ? at + size : end;
    copy_bytes(buffer + (from - start), data + (from - at), to - from);
}

// The guard lies wholly in the window.
bool inside(const RuntimeMods::SectorMap::Piece &g, uint64_t start, uint32_t length)
{
    // Written with subtractions that the earlier tests keep from wrapping. For user sector 3
    // (start 6144), a 4-byte guard at 8188 gives 2044 <= 2044 and is inside; at 8190 it gives 2046
    // and is not.
    return g.at >= start && g.size <= length && g.at - start <= length - g.size;
}

// One run over one buffer in a single byte space, raw or user. It borrows the buffer and both
// maps, so it must not outlive the call it is built for.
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

// False when a guard failed (reported; every disc change is off from now).
bool apply_writes(RuntimeMods &m, const Pass &p)
{
    RuntimeMods::SectorMap::Pieces w;
    if (!p.writes.pieces(p.sector, w))
        return true;
    // All guards are compared before the first store, so no write of this pass can upset another's
    // guard. In the user pass they do see the derived-disc patches and, for a raw sector, the raw
    // changes already made.
    for (const RuntimeMods::SectorMap::Piece *g = w.first; g != w.stores; ++g) {
        if (!inside(*g, p.start, p.length))
            continue;
        const size_t at = static_cast<size_t>(g->at - p.start);
        if (!same_bytes(p.buffer + at, g->data(w.pool), g->size)) {
            // The offset printed is relative to this pass's window, so in the user pass it counts
            // from the start of the user data even when the sector was read raw.
            std::fprintf(stderr,
                         "velmorant: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                         "overlay disabled)\n",
                         m.plan.fingerprint.c_str(), p.sector, at);
            // Nothing in this file clears the flag again, and patch_sector returns at once while
            // it is set.
            m.disc_overlay_disabled = true;
            return false;
        }
    }
    for (const RuntimeMods::SectorMap::Piece *s = w.stores; s != w.end; ++s)
        copy_clipped(p.buffer, p.length, p.start, s->at, s->data(w.pool), s->size);
    return true;
}

void run_pass(RuntimeMods &m, const Pass &p)
{
    // Replaced file contents go in first, so that the plan's guards and writes act on the new
    // data.
    if (p.target == ModPatchTarget::disc_user)
        apply_derived_patches(m, p);
    if (!apply_writes(m, p))
        return;
    if (const std::vector<uint64_t> *overlays = p.overlays.find(p.sector))
        for (const uint64_t i : *overlays) {
            // Overlays are read from the plan itself, not from a copy in the map as writes are.
            const ModResolution::Overlay &o = m.plan.overlays[i];
            copy_clipped(p.buffer, p.length, p.start, o.offset, o.payload.data(), o.payload.size());
        }
}

bool mode2_form1(const uint8_t *buffer, uint32_t length)
{
    // The length test must come first, as it covers the reads of byte 15 (the mode) and byte 18
    // (the submode, whose 0x20 bit marks Form 2).
    return length >= kForm1Length && buffer[15] == 2 && (buffer[18] & 0x20) == 0;
}

} // namespace

void RuntimeMods::SectorMap::assign(const std::map<uint32_t, std::vector<uint64_t>> &entries)
{
    clear();
    sectors_.reserve(entries.size());
    positions_.reserve(entries.size());
    // The source map iterates in ascending sector order, which leaves sectors_ sorted as the
    // binary search in slot() needs.
    for (const auto &[sector, positions] : entries) {
        sectors_.push_back(sector);
        positions_.push_back(positions);
    }
}

void RuntimeMods::SectorMap::assign(const std::map<uint32_t, std::vector<uint64_t>> &entries,
                                    const std::vector<ModResolution::Write> &writes)
{
    assign(entries);
    const auto piece = [this](uint64_t at, const std::vector<uint8_t> &bytes) {
        Piece p{at, static_cast<uint32_t>(bytes.size()), 0};
        // Bytes that fit are kept in the piece's own field; longer runs go to pool_, and the field
        // holds their offset. An offset stays valid when pool_ grows, where a pointer would not.
        if (p.size <= sizeof p.bytes) {
            std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t *>(&p.bytes));
        } else {
            p.bytes = static_cast<uint32_t>(pool_.size());
            pool_.insert(pool_.end(), bytes.begin(), bytes.end());
        }
        pieces_.push_back(p);
    };
    // The pieces of sector k lie together, guards first: guards_[k] to stores_[k], then stores up
    // to guards_[k + 1]. Two sectors with one fieldless write each give guards_ 0, 2, 4 and
    // stores_ 1, 3.
    for (const std::vector<uint64_t> &positions : positions_) {
        guards_.push_back(static_cast<uint32_t>(pieces_.size()));
        for (const uint64_t i : positions)
            piece(writes[i].address, writes[i].expected);
        stores_.push_back(static_cast<uint32_t>(pieces_.size()));
        for (const uint64_t i : positions) {
            const ModResolution::Write &w = writes[i];
            // A write that has fields stores only those; its own bytes are used only when there
            // are none.
            if (w.fields.empty())
                piece(w.address, w.bytes);
            for (const ModResolution::Write::Field &f : w.fields)
                if (f.offset <= UINT64_MAX - w.address)
                    piece(w.address + f.offset, f.bytes);
        }
    }
    // The extra end entry lets pieces() read guards_[k + 1] for the last sector too.
    guards_.push_back(static_cast<uint32_t>(pieces_.size()));
}

void RuntimeMods::SectorMap::clear()
{
    sectors_.clear();
    positions_.clear();
    guards_.clear();
    stores_.clear();
    pieces_.clear();
    pool_.clear();
}

size_t RuntimeMods::SectorMap::slot(uint32_t sector) const
{
    const auto at = std::lower_bound(sectors_.begin(), sectors_.end(), sector);
    // A sector that is not listed gives sectors_.size(), which callers must test before indexing.
    return at != sectors_.end() && *at == sector ? size_t(at - sectors_.begin()) : sectors_.size();
}

const std::vector<uint64_t> *RuntimeMods::SectorMap::find(uint32_t sector) const
{
    const size_t k = slot(sector);
    return k < sectors_.size() ? &positions_[k] : nullptr;
}

bool RuntimeMods::SectorMap::pieces(uint32_t sector, Pieces &out) const
{
    // Maps assigned without writes, such as the overlay ones, have no pieces.
    if (stores_.empty())
        return false;
    const size_t k = slot(sector);
    if (k >= sectors_.size())
        return false;
    const Piece *p = pieces_.data();
    out = {p + guards_[k], p + stores_[k], p + guards_[k + 1], pool_.data()};
    return true;
}

void build_disc_index(RuntimeMods &m)
{
    std::array<Index, 4> built;
    // Positions are added in plan order, so where two writes touch the same byte the later one
    // wins.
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
        // The empty test has to come first, since size() - 1 would wrap for an empty payload. The
        // second test drops overlays whose last byte has no 64-bit offset.
        if (o.payload.empty() || o.offset > UINT64_MAX - (o.payload.size() - 1))
            continue;
        Index &index = built[raw ? RuntimeMods::raw_overlays : RuntimeMods::user_overlays];
        // The end is the last byte, not one past it: 2,048 user bytes at offset 0 list sector 0
        // alone.
        list_sectors(index, o.offset / size, (o.offset + o.payload.size() - 1) / size, i);
    }
    for (const size_t k : {RuntimeMods::raw_writes, RuntimeMods::user_writes})
        m.sector_indexes[k].assign(built[k], m.plan.writes);
    for (const size_t k : {RuntimeMods::raw_overlays, RuntimeMods::user_overlays})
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
        // The window start is sector times length, so length must be the full sector size of the
        // space: sector 16 starts at 37632 raw and 32768 in user data.
        run_pass(m, {sector, buffer, length, uint64_t(sector) * length, ModPatchTarget::disc_raw,
                     ix[RuntimeMods::raw_writes], ix[RuntimeMods::raw_overlays]});
        // The form is judged after the raw changes, and the flag is read again because a guard may
        // just have failed in that pass.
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
    // Works whether or not disc_patches_enabled is set; only the C entry point below tests that
    // flag.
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
    // The pointer is null until a session has been made, and sectors then pass through unchanged.
    VelmorantV4::RuntimeMods *m = VelmorantV4::g_runtime_mods_made;
    if (m && m->disc_patches_enabled && sector >= 0)
        VelmorantV4::patch_sector(*m, static_cast<uint32_t>(sector), raw, buffer, length);
}
}
