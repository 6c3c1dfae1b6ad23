// The disc as the emulated CD-ROM drive sees it: one disc image behind an
// opaque handle, with the mod layer's disc changes (a virtual data extent
// after the image, a replacement CD-audio layout, sector patches) laid over
// it. A null handle is an absent disc. Main thread only.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IsoDisc IsoDisc;

// What the mod runtime offers the disc. Any entry may be null, as may the
// whole table: that part of the disc is then not changed.
typedef struct IsoModLayer {
    // LBA where the virtual extent area begins; 0 when none is mounted.
    uint32_t (*disc_extent_start)(void);
    // The base count extended to the end of the extent area.
    uint32_t (*disc_sector_count)(uint32_t base_count);
    // 1 when the LBA lies in a mounted extent and the sector was written.
    int (*read_disc_extent)(int32_t lba, int raw, uint8_t *out, uint32_t length);
    // Applies byte patches to a sector just read (raw: 2,352 bytes, else 2,048).
    void (*patch_disc_sector)(int32_t lba, int raw, uint8_t *sector, uint32_t length);
    // Tracks of the replacement audio layout (track 1 is data); 0 for none.
    uint32_t (*cdda_track_count)(void);
    // Start of replacement track n (n >= 2); for 0, the layout's lead-out.
    uint32_t (*cdda_track_start)(uint32_t track);
    // 1: 2,352 bytes written; 2: read the image's raw sector at *source_lba.
    int (*read_cdda_sector)(int32_t lba, uint8_t *out, uint32_t length, int32_t *source_lba);
} IsoModLayer;

// Installs the mod layer (null removes it). The table must outlive its use.
void iso_set_mod_layer(const IsoModLayer *layer);

IsoDisc *iso_open(const char *path);
void iso_close(IsoDisc *disc);

// 1 when the sector was written, else 0.
int iso_read_sector(IsoDisc *disc, int32_t lba, uint8_t *out, uint32_t length);
int iso_read_raw_sector(IsoDisc *disc, int32_t lba, uint8_t *out, uint32_t length);
int iso_read_subq(IsoDisc *disc, uint32_t lba, uint8_t *out, uint32_t length, int32_t *valid);

// The data disc with its extent area.
uint32_t iso_sector_count(IsoDisc *disc);
uint32_t iso_track_count(IsoDisc *disc);
uint32_t iso_track_start_lba(IsoDisc *disc, uint32_t track);
uint32_t iso_track_pregap_lba(IsoDisc *disc, uint32_t track);
int iso_track_is_audio(IsoDisc *disc, uint32_t track);

// The table of contents and CD audio: the mods' replacement layout when
// there is one, else the data disc.
uint32_t iso_cdda_track_count(IsoDisc *disc);
uint32_t iso_cdda_track_start_lba(IsoDisc *disc, uint32_t track);
uint32_t iso_cdda_track_pregap_lba(IsoDisc *disc, uint32_t track);
int iso_cdda_track_is_audio(IsoDisc *disc, uint32_t track);
uint32_t iso_cdda_sector_count(IsoDisc *disc);
int iso_read_cdda_sector(IsoDisc *disc, int32_t lba, uint8_t *out, uint32_t length);

#ifdef __cplusplus
}
#endif
