// Disc extents and added CD audio tracks.
#include "mod_disc_extents.h"

#include "devices/disc/cd_sector.h"
#include "devices/disc/iso_reader.h"

#include <cstring>

namespace VelmorantV4 {

namespace {

constexpr uint32_t kFirstAudioSector = 150;
constexpr uint32_t kRawBytes = PS1::kSectorRawBytes;
constexpr uint32_t kUserBytes = PS1::kSectorUserBytes;

// The calling plugin's loaded resource of that name, or null.
const ModResolution::Resource *current_resource(const RuntimeMods &m, const char *name)
{
    // Without a valid plan, an initialized runtime and a current plugin there is nothing to look
    // up.
    if (!name || !*name || !m.plan.ok || !m.initialized || !m.current_plugin)
        return nullptr;
    const ModResolution::Plugin &p = *m.current_plugin;
    for (const ModResolution::Resource &r : m.plan.resources)
        if (r.package_id == p.package_id && r.feature_id == p.feature_id && r.resource_id == name && r.bytes)
            return &r;
    return nullptr;
}

// The resource's bytes from offset when it holds `need` of them there.
const uint8_t *resource_span(const RuntimeMods &m, const char *name, uint64_t offset, uint64_t need)
{
    const ModResolution::Resource *r = current_resource(m, name);
    if (!r)
        return nullptr;
    const uint64_t size = r->bytes->size();
    // Comparing with what is left after offset avoids an overflowing sum: in 4,672 bytes, offset
    // 2,336 leaves room for exactly one 2,336-byte sector, and a need of 2,337 is refused.
    if (offset > size || need > size - offset)
        return nullptr;
    return r->bytes->data() + offset;
}

// A Mode-2 sector stores its 4-byte subheader twice in a row; both copies must be equal in each
// sector, or the data is not laid out as 2,336-byte sectors.
bool subheaders_agree(const uint8_t *data, uint32_t sectors)
{
    for (uint32_t i = 0; i < sectors; ++i) {
        const uint8_t *s = data + uint64_t(i) * kExtentSectorBytes;
        if (std::memcmp(s, s + 4, 4) != 0)
            return false;
    }
    return true;
}

// The disc sectors of stock audio track t, reused whole: false when the
// image cannot be opened, has no such track or it is not audio.
bool stock_track_run(const RuntimeMods &m, uint32_t t, uint32_t &first, uint32_t &count)
{
    const std::filesystem::path &image = mod_disc_base_image(m);
    PS1::ISOReader reader;
    // Track numbers start at 1, so 0 is refused before the reader is asked about the track.
    if (t == 0 || image.empty() || !reader.Open(image) || reader.TrackCount() < t || !reader.TrackIsAudio(t))
        return false;
    first = reader.TrackStartLBA(t);
    // The run stops where the next track's pregap begins, or at the disc's end for the last track.
    // A track starting at 1000 before a pregap at 1500 gives 500 sectors.
    const uint32_t end = t == reader.TrackCount() ? reader.GetSectorCount() : reader.TrackPregapLBA(t + 1);
    if (end <= first)
        return false;
    count = end - first;
    return true;
}

// Appends one track record of psx_mod_append_cdda_tracks.
bool append_spec(RuntimeMods &m, const PSXModCddaTrackSpec &spec, uint32_t &start, uint32_t &size)
{
    // A resource track must name its length and no stock track; the other form must leave offset
    // and count at 0, so a mixed record is refused.
    if (spec.resource) {
        if (spec.stock_track != 0 || spec.sector_count == 0)
            return false;
        // The product is taken in 64 bits, because a large sector_count times 2,352 would wrap in
        // 32. The track keeps a pointer to these bytes, not a copy, so the resource must stay
        // loaded while the track is in use.
        const uint8_t *data = resource_span(m, spec.resource, spec.offset, uint64_t(spec.sector_count) * kRawBytes);
        if (!data || !append_audio_track(spec.sector_count, 0, data, &start))
            return false;
        size = spec.sector_count;
        return true;
    }
    // A null data pointer marks a track read from the image, beginning at sector first.
    uint32_t first = 0, count = 0;
    if (spec.offset != 0 || spec.sector_count != 0 || !stock_track_run(m, spec.stock_track, first, count) ||
        !append_audio_track(count, first, nullptr, &start))
        return false;
    size = count;
    return true;
}

// The session when its disc changes answer the drive, else null.
const RuntimeMods *enabled_session()
{
    // Goes through the pointer and accepts null, so the drive's queries get neutral answers when
    // there is no session.
    const RuntimeMods *m = g_runtime_mods_made;
    return m && m->disc_patches_enabled ? m : nullptr;
}

const RuntimeMods *session_with_extents()
{
    const RuntimeMods *m = enabled_session();
    return m && !m->disc_extents.empty() && m->extent_start_sector != 0 ? m : nullptr;
}

const RuntimeMods *session_with_tracks()
{
    const RuntimeMods *m = enabled_session();
    return m && !m->audio_tracks.empty() ? m : nullptr;
}

// Tracks lie back to back in the order they were added, so the end of the last one is also the
// next start. The list must not be empty.
uint32_t tracks_end(const RuntimeMods &m)
{
    const RuntimeMods::AudioTrack &last = m.audio_tracks.back();
    return last.start_sector + last.sector_count;
}

} // namespace

const std::filesystem::path &mod_disc_base_image(const RuntimeMods &m)
{
    return m.effective_disc_path.empty() ? m.measured_disc_path : m.effective_disc_path;
}

const RuntimeMods::DiscExtent *find_disc_extent(const RuntimeMods &m, uint32_t sector)
{
    for (const RuntimeMods::DiscExtent &e : m.disc_extents)
        if (sector >= e.first_sector && sector - e.first_sector < e.sector_count)
            return &e;
    return nullptr;
}

uint32_t next_extent_start(const RuntimeMods &m, uint32_t *disc_sectors)
{
    // Once an extent exists the image is not opened again: the disc's own sector count was
    // recorded with the first one.
    if (!m.disc_extents.empty()) {
        const RuntimeMods::DiscExtent &last = m.disc_extents.back();
        if (disc_sectors)
            *disc_sectors = m.extent_start_sector;
        return last.first_sector + last.sector_count;
    }
    const std::filesystem::path &image = mod_disc_base_image(m);
    PS1::ISOReader reader;
    if (image.empty() || !reader.Open(image) || reader.TrackCount() > kMaxAddedAudioTracks)
        return 0;
    if (disc_sectors)
        *disc_sectors = reader.GetSectorCount();
    return reader.GetSectorCount();
}

int append_audio_track(uint32_t sector_count, uint32_t source_sector, const uint8_t *data, uint32_t *start)
{
    if (start)
        *start = 0;
    RuntimeMods &m = state();
    // Refused outside activation, which keeps the track layout fixed once plugins have been
    // activated.
    if (!start || sector_count == 0 || !m.activating || m.audio_tracks.size() >= kMaxAddedAudioTracks)
        return 0;
    const uint32_t first = m.audio_tracks.empty() ? kFirstAudioSector : tracks_end(m);
    // The count is tested first so that the subtraction cannot wrap. For a first track at 150 the
    // longest count is 449849 - 150 = 449699.
    if (sector_count > kAudioSectorLimit || first > kAudioSectorLimit - sector_count)
        return 0;
    m.audio_tracks.push_back({first, sector_count, source_sector, data});
    *start = first;
    return 1;
}

} // namespace VelmorantV4

using namespace VelmorantV4;

extern "C" {

int psx_mod_current_resource_bytes(const char *name, const uint8_t **data, uint64_t *size)
{
    // Both outputs are cleared before any test, so a failed call leaves no stale pointer or size
    // behind.
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    if (!data || !size)
        return 0;
    const ModResolution::Resource *r = current_resource(state(), name);
    if (!r)
        return 0;
    *data = r->bytes->data();
    *size = r->bytes->size();
    return 1;
}

int psx_mod_append_disc_extent(const char *name, uint64_t offset, uint32_t sector_count, uint32_t *first_sector)
{
    if (first_sector)
        *first_sector = 0;
    // Exceptions must not cross the C interface into the plugin, so an allocation failure becomes
    // a plain 0.
    try {
        RuntimeMods &m = state();
        if (!first_sector || sector_count == 0 || !m.activating)
            return 0;
        const uint8_t *data = resource_span(m, name, offset, uint64_t(sector_count) * kExtentSectorBytes);
        if (!data)
            return 0;
        uint32_t disc_sectors = 0;
        const uint32_t start = next_extent_start(m, &disc_sectors);
        // A start of 0 means that the image gave no usable end. The subheader scan walks all the
        // data and therefore comes last.
        if (start == 0 || sector_count > kExtentSectorLimit || start > kExtentSectorLimit - sector_count ||
            !subheaders_agree(data, sector_count))
            return 0;
        // If this throws, nothing has changed yet, since extent_start_sector is set after it. The
        // extent points into the resource's bytes.
        m.disc_extents.push_back({start, sector_count, data});
        m.extent_start_sector = disc_sectors;
        *first_sector = start;
        return 1;
    } catch (...) {
        return 0;
    }
}

int psx_mod_append_cdda_tracks(const PSXModCddaTrackSpec *specs, uint32_t count, uint32_t *starts, uint32_t *sizes)
{
    // The count is bounded and the arrays are checked before clearing, because the clearing writes
    // count entries to both.
    if (count < 1 || count > kMaxAddedAudioTracks || !starts || !sizes)
        return 0;
    std::memset(starts, 0, sizeof(uint32_t) * count);
    std::memset(sizes, 0, sizeof(uint32_t) * count);
    RuntimeMods &m = state();
    if (!specs || !m.activating || m.audio_tracks.size() + count > kMaxAddedAudioTracks)
        return 0;
    // The size to fall back to: when the third of four records fails, the two tracks already added
    // are cut off again.
    const size_t before = m.audio_tracks.size();
    bool ok = true;
    try {
        for (uint32_t i = 0; i < count && ok; ++i)
            ok = append_spec(m, specs[i], starts[i], sizes[i]);
    } catch (...) {
        ok = false;
    }
    if (ok)
        return 1;
    m.audio_tracks.resize(before);
    // Records that succeeded before the failing one have already filled their entries, so both
    // arrays are cleared again.
    std::memset(starts, 0, sizeof(uint32_t) * count);
    std::memset(sizes, 0, sizeof(uint32_t) * count);
    return 0;
}

uint32_t mod_runtime_disc_extent_start(void)
{
    const RuntimeMods *m = enabled_session();
    return m && !m->disc_extents.empty() ? m->extent_start_sector : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t sectors)
{
    const RuntimeMods *m = session_with_extents();
    if (!m)
        return sectors;
    const RuntimeMods::DiscExtent &last = m->disc_extents.back();
    const uint32_t end = last.first_sector + last.sector_count;
    // The larger value wins: with the last extent ending at 300010, a count of 300000 becomes
    // 300010 and a larger count stays as it is.
    return end > sectors ? end : sectors;
}

int mod_runtime_read_disc_extent(int32_t sector, int raw, uint8_t *buffer, uint32_t length)
{
    // The required length depends on the form asked for, and negative sectors are refused before
    // the casts to unsigned below.
    if (!buffer || length < (raw ? kRawBytes : kUserBytes) || sector < 0)
        return 0;
    const RuntimeMods *m = session_with_extents();
    const RuntimeMods::DiscExtent *e = m ? find_disc_extent(*m, uint32_t(sector)) : nullptr;
    if (!e)
        return 0;
    const uint8_t *stored = e->data + uint64_t(uint32_t(sector) - e->first_sector) * kExtentSectorBytes;
    if (!raw) {
        // The user data follows the 8 subheader bytes; the checksum and parity bytes after it are
        // left out.
        std::memcpy(buffer, stored + kExtentSubheaderBytes, kUserBytes);
        return 1;
    }
    // Rebuilds what the stored form leaves out: 12 sync bytes, then address and mode in bytes 12
    // to 15. The 2,336 stored bytes fill the rest, 16 + 2,336 = 2,352. The address counts from the
    // start of the lead-in gap, hence the added frames.
    std::memcpy(buffer, PS1::kCdSync, sizeof PS1::kCdSync);
    PS1::cd_put_msf(buffer + 12, uint32_t(sector) + PS1::kCdFramesBeforeLba0);
    buffer[15] = 2;
    std::memcpy(buffer + 16, stored, kExtentSectorBytes);
    return 1;
}

uint32_t mod_runtime_cdda_track_count(void)
{
    const RuntimeMods *m = session_with_tracks();
    return m ? uint32_t(m->audio_tracks.size() + 1) : 0;
}

uint32_t mod_runtime_cdda_track_start(uint32_t track)
{
    const RuntimeMods *m = session_with_tracks();
    if (!m)
        return 0;
    if (track == 0)
        return tracks_end(*m);
    // Testing for 2 first keeps the subtraction from wrapping. Track 2 is list entry 0, and track
    // 1, the data track, falls through to 0.
    if (track >= 2 && track - 2 < m->audio_tracks.size())
        return m->audio_tracks[track - 2].start_sector;
    return 0;
}

int mod_runtime_read_cdda_sector(int32_t sector, uint8_t *buffer, uint32_t length, int32_t *source_sector)
{
    const RuntimeMods *m = session_with_tracks();
    if (!buffer || !source_sector || length < kRawBytes || !m || sector < 0)
        return 0;
    for (const RuntimeMods::AudioTrack &t : m->audio_tracks) {
        const uint32_t s = uint32_t(sector);
        if (s < t.start_sector || s - t.start_sector >= t.sector_count)
            continue;
        // Resource bytes are copied here and *source_sector is left alone. Otherwise the caller
        // must read the image itself: sector 200 of a track starting at 150 with source 5000 maps
        // to 5050.
        if (t.data) {
            std::memcpy(buffer, t.data + uint64_t(s - t.start_sector) * kRawBytes, kRawBytes);
            return 1;
        }
        *source_sector = int32_t(s - t.start_sector + t.source_sector);
        return 2;
    }
    return 0;
}
}
