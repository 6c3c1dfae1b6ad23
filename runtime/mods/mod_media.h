// Donor media: content a mod package may not ship but the player owns (a
// file, an N64 cartridge image, another PS1 disc), loaded from the file the
// player chose, normalised, checked against the manifest's exact size and
// SHA-256 and handed on as one shared immutable buffer; and ISO9660 file
// lookup and reads inside a buffer of raw Mode-2 sectors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace VelmorantV4 {

using ModMediaBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Largest declared size of a "psx-mode2" donor, and of every other format.
constexpr int64_t kModMode2MediaLimit = 1051200000;
constexpr int64_t kModMediaLimit = 536870912;
// Largest N64 cartridge image.
constexpr int64_t kModN64RomLimit = 67108864;
// Bytes kept of each raw sector of a "psx-mode2" donor: the subheader,
// the data of either form and the error-detection trailer (bytes 16 to
// 2,351).
constexpr uint32_t kModMode2SectorBytes = 2336;

// Loads the donor at path as format ("file", "n64-rom", "psx-disc",
// "psx-mode2"), which must hold exactly size bytes with the SHA-256 given
// as 64 lower-case hex digits. out is emptied first and set only on
// success; on failure *error (when given) tells why. Never throws.
bool load_mod_media(const std::filesystem::path &path, const std::string &format, int64_t size,
                    const std::string &sha256, ModMediaBytes &out, std::string *error = nullptr);

// An ISO9660 tree inside a "psx-mode2" buffer, which it does not own:
// sector n is bytes 2,336 * n to 2,336 * n + 2,335, its subheader the
// first 8 (byte 2 the submode, bit 5 Form 2), its user data from byte 8.
// Nothing named in the buffer is trusted: no lookup or read reaches
// outside it.
class ModMode2Disc {
public:
    ModMode2Disc(const uint8_t *data, uint64_t size) : data_(data), size_(size) {}

    // First sector and byte size of the file at path ('/' and '\' both
    // separate; names match without regard to case). Both are zeroed first.
    bool find(const std::string &path, uint32_t &start, uint32_t &size) const;
    // The file's bytes; empty unless the whole file was read.
    bool read(const std::string &path, std::vector<uint8_t> &bytes) const;

private:
    struct Entry {
        uint32_t start = 0;
        uint32_t size = 0;
        bool directory = false;
    };
    uint64_t sectors() const { return size_ / kModMode2SectorBytes; }
    const uint8_t *sector(uint64_t index) const { return data_ + index * kModMode2SectorBytes; }
    bool usable() const;
    bool inside(uint32_t start, uint32_t size) const;
    bool lookup(const Entry &directory, const std::string &name, Entry &found) const;

    const uint8_t *data_;
    uint64_t size_;
};

} // namespace VelmorantV4
