// Plain disc interface for the CD-ROM drive.
#include "iso_interface.h"

#include "iso_reader.h"

#include <new>

namespace {

// Set and read on the main thread only, like every call here.
const IsoModLayer *s_mod_layer = nullptr;

// The opaque handle is the ISOReader pointer itself under another type, so this cast and the one
// in iso_open must stay a matching pair.
PS1::ISOReader *reader_of(IsoDisc *disc)
{
    return reinterpret_cast<PS1::ISOReader *>(disc);
}

// Zero stands for "no extent area", whether the table, its entry or the extent is absent. Callers
// test for that before using the value as an LBA.
uint32_t extent_start()
{
    const IsoModLayer *m = s_mod_layer;
    return m && m->disc_extent_start ? m->disc_extent_start() : 0;
}

uint32_t extended_count(uint32_t base)
{
    const IsoModLayer *m = s_mod_layer;
    return m && m->disc_sector_count ? m->disc_sector_count(base) : base;
}

uint32_t cdda_tracks()
{
    const IsoModLayer *m = s_mod_layer;
    return m && m->cdda_track_count ? m->cdda_track_count() : 0;
}

uint32_t cdda_start(uint32_t track)
{
    const IsoModLayer *m = s_mod_layer;
    return m && m->cdda_track_start ? m->cdda_track_start(track) : 0;
}

// One sector through the extent area, the image and the patches. The disc
// read timing probe is not built here: there is no timing ring to feed.
int read_through(IsoDisc *disc, int32_t lba, uint8_t *out, uint32_t length, bool raw)
{
    // The buffer must hold a whole sector of the requested kind. A larger one is accepted, but
    // patches are given only the bytes that make up the sector.
    const uint32_t need = raw ? PS1::kSectorRawBytes : PS1::kSectorUserBytes;
    if (!disc || !out || length < need || lba < 0)
        return 0;
    const IsoModLayer *m = s_mod_layer;
    // The extent area is asked first and only a result of exactly 1 counts as served; anything
    // else falls through to the image.
    bool served = m && m->read_disc_extent && m->read_disc_extent(lba, raw, out, length) == 1;
    if (!served) {
        PS1::ISOReader *r = reader_of(disc);
        served = raw ? r->ReadRawSector(uint32_t(lba), out) : r->ReadSector(uint32_t(lba), out);
    }
    if (!served)
        return 0;
    // Patches come last, so they apply to extent sectors as well as image sectors, and never to a
    // buffer whose read failed.
    if (m && m->patch_disc_sector)
        m->patch_disc_sector(lba, raw, out, need);
    return 1;
}

} // namespace

extern "C" {

// Only the pointer is kept and every call looks it up again, so a new table takes effect at once
// on discs that are already open.
void iso_set_mod_layer(const IsoModLayer *layer)
{
    s_mod_layer = layer;
}

// The caller owns the handle and must give it back to iso_close. A null path, failed allocation of
// the reader or an image that doesn't open all give null.
IsoDisc *iso_open(const char *path)
{
    if (!path)
        return nullptr;
    auto *reader = new (std::nothrow) PS1::ISOReader();
    if (!reader)
        return nullptr;
    if (!reader->Open(path)) {
        delete reader;
        return nullptr;
    }
    return reinterpret_cast<IsoDisc *>(reader);
}

void iso_close(IsoDisc *disc)
{
    if (!disc)
        return;
    PS1::ISOReader *r = reader_of(disc);
    r->Close();
    delete r;
}

int iso_read_sector(IsoDisc *disc, int32_t lba, uint8_t *out, uint32_t length)
{
    return read_through(disc, lba, out, length, false);
}

int iso_read_raw_sector(IsoDisc *disc, int32_t lba, uint8_t *out, uint32_t length)
{
    return read_through(disc, lba, out, length, true);
}

int iso_read_subq(IsoDisc *disc, uint32_t lba, uint8_t *out, uint32_t length, int32_t *valid)
{
    if (!disc || !out || !valid || length < PS1::kSubQBytes)
        return 0;
    PS1::ISOReader *r = reader_of(disc);
    const uint32_t e = extent_start();
    // The extent area runs from e up to, but not including, extended_count(e). Outside it the
    // image's reader supplies the record.
    if (e == 0 || lba < e || lba >= extended_count(e)) {
        bool ok = false;
        if (!r->ReadSubChannelQ(lba, out, &ok))
            return 0;
        *valid = ok ? 1 : 0;
        return 1;
    }
    // The extent area poses as one data track after the image's last. With e at 300000, LBA 300010
    // gets relative frame 10 and absolute frame 300160, as absolute time starts 150 frames before
    // LBA 0.
    PS1::build_subq_record(out, r->TrackCount() + 1, false, lba - e, lba + 150);
    *valid = 1;
    return 1;
}

uint32_t iso_sector_count(IsoDisc *disc)
{
    return disc ? extended_count(reader_of(disc)->GetSectorCount()) : 0;
}

// A mounted extent area adds one track: a one-track image then reports 2. A null disc still
// reports 1.
uint32_t iso_track_count(IsoDisc *disc)
{
    if (!disc)
        return 1;
    return reader_of(disc)->TrackCount() + (extent_start() ? 1 : 0);
}

uint32_t iso_track_start_lba(IsoDisc *disc, uint32_t track)
{
    if (!disc)
        return 0;
    PS1::ISOReader *r = reader_of(disc);
    const uint32_t e = extent_start();
    return e && track == r->TrackCount() + 1 ? e : r->TrackStartLBA(track);
}

// The extent track has no pregap, so its pregap LBA equals its start.
uint32_t iso_track_pregap_lba(IsoDisc *disc, uint32_t track)
{
    if (!disc)
        return 0;
    PS1::ISOReader *r = reader_of(disc);
    const uint32_t e = extent_start();
    return e && track == r->TrackCount() + 1 ? e : r->TrackPregapLBA(track);
}

// The extent track needs no case here: the reader doesn't know its number and answers false, which
// makes it data.
int iso_track_is_audio(IsoDisc *disc, uint32_t track)
{
    return disc && reader_of(disc)->TrackIsAudio(track) ? 1 : 0;
}

uint32_t iso_cdda_track_count(IsoDisc *disc)
{
    const uint32_t m = disc ? cdda_tracks() : 0;
    return m ? m : iso_track_count(disc);
}

uint32_t iso_cdda_track_start_lba(IsoDisc *disc, uint32_t track)
{
    if (disc && cdda_tracks())
        return cdda_start(track);
    return iso_track_start_lba(disc, track);
}

// The replacement layout has no pregaps.
uint32_t iso_cdda_track_pregap_lba(IsoDisc *disc, uint32_t track)
{
    if (disc && cdda_tracks())
        return cdda_start(track);
    return iso_track_pregap_lba(disc, track);
}

// With m = 5, tracks 2 to 5 are audio, while track 1 and numbers above 5 are not.
int iso_cdda_track_is_audio(IsoDisc *disc, uint32_t track)
{
    const uint32_t m = disc ? cdda_tracks() : 0;
    if (m)
        return track >= 2 && track <= m ? 1 : 0;
    return iso_track_is_audio(disc, track);
}

// Track 0 asks the replacement layout for its lead-out, which serves as the sector count.
uint32_t iso_cdda_sector_count(IsoDisc *disc)
{
    if (disc && cdda_tracks())
        return cdda_start(0);
    return iso_sector_count(disc);
}

int iso_read_cdda_sector(IsoDisc *disc, int32_t lba, uint8_t *out, uint32_t length)
{
    if (!disc || !out || length < PS1::kSectorRawBytes)
        return 0;
    const IsoModLayer *m = s_mod_layer;
    // Without a replacement layout the read takes the ordinary raw path, extent area and patches
    // included.
    if (!cdda_tracks() || !m || !m->read_cdda_sector)
        return iso_read_raw_sector(disc, lba, out, length);
    // Starting at -1 makes a redirect that sets no source LBA fail, where 0 would read the disc's
    // first sector.
    int32_t source = -1;
    const int how = m->read_cdda_sector(lba, out, length, &source);
    if (how == 1)
        return 1;
    // A redirected read goes straight to the image, past the extent area and the sector patches.
    if (how == 2 && source >= 0)
        return reader_of(disc)->ReadRawSector(uint32_t(source), out) ? 1 : 0;
    return 0;
}

} // extern "C"
