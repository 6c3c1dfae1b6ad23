// Files of the effective disc: the disc image (the derived disc, else the
// player's stock image) with the session's extents and the plan's sector
// changes laid over it, as the game will read it. ISO 9660 lookups and file
// reads through it, the replacement of a file's contents (new sectors in an
// extent, the directory record re-pointed by a derived-disc patch), the
// disc of a multi-disc set that is in the drive, and a per-thread cache of
// opened readers for runs of reads.
#pragma once

#include "mod_runtime.h"

#include "devices/disc/iso_reader.h"

#include <stdint.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace VelmorantV4 {

// Files of 1 to 360,000 sectors of 2,048 bytes.
constexpr uint32_t kMaxDiscFileBytes = 737280000;

// 2,048 bytes of user data of an effective-disc sector: an extent's, or the
// image's Mode-1 or Mode-2 Form 1 data, with the plan's changes applied
// (whether or not the CD-ROM layer has them enabled). False when it cannot
// be read, is not a data sector, or the disc changes were disabled by a
// failed guard.
bool read_effective_user_sector(PS1::ISOReader &reader, uint32_t sector, uint8_t *out);

// Looks a path up in the effective disc's ISO 9660 tree ("/" or "\"
// separators, any case, directory records' version suffixes ignored):
// its first sector, size and kind, and the directory record's user-data
// byte offset when asked for (untouched for the root).
bool find_effective_file(PS1::ISOReader &reader, const std::string &path, uint32_t &first_sector,
                         uint32_t &file_size, bool &is_directory, uint64_t *record_offset = nullptr);

// The image file reads use: the resolver's disc in a multi-disc set (the
// derived disc when it names the stock image), else the effective disc.
std::filesystem::path mounted_disc_path(const RuntimeMods &session);

// Reads open on this thread: depth of the open ModDiscReadSession scopes
// and the one reader they keep.
struct ModDiscReadSessionState {
    uint32_t depth = 0;
    std::filesystem::path path;
    std::unique_ptr<PS1::ISOReader> reader;
};

// While one lives on a thread, that thread's disc reads keep their image
// open; the last one to end closes it.
class ModDiscReadSession {
public:
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession &) = delete;
    ModDiscReadSession &operator=(const ModDiscReadSession &) = delete;
};

// A reader open on path: outside a session the caller's own (opened here),
// inside one the session's cached reader; null when it does not open.
PS1::ISOReader *mod_disc_read_reader(const std::filesystem::path &path, PS1::ISOReader &reader);

// A file of the mounted disc as whole sectors (the last zero-padded), with
// its first sector and size; max_size 0 sets no limit but the general one.
// False with "<path>: <reason>" in error.
bool mod_runtime_read_disc_file_sectors(const std::string &path, uint32_t max_size, std::vector<uint8_t> &bytes,
                                        uint32_t &first_sector, uint32_t &file_size, std::string *error);

} // namespace VelmorantV4

extern "C" {

// Replaces a file's contents while the plugin is activated: 1 with the
// first sector of the new data, else 0 and nothing changed.
int psx_mod_replace_disc_file(const char *path, const uint8_t *data, uint32_t size, uint32_t *first_sector);
// Reads a file of the mounted disc whole; a null buffer of size 0 asks for
// the size only. 1 with *file_size, else 0.
int psx_mod_read_disc_file(const char *path, uint8_t *buffer, uint32_t buffer_size, uint32_t *file_size);
// A file's first sector and size on the mounted disc.
int psx_mod_disc_file_extent(const char *path, uint32_t *first_sector, uint32_t *file_size);
// The number of the disc in the drive, 0 without a multi-disc resolver.
int psx_mod_mounted_disc(void);
}
