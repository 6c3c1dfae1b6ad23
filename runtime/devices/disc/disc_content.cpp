// Disc content digests and the required-content check.
#include "disc_content.h"

#include "cue_sheet.h"
#include "disc_identity.h"
#include "disc_path.h"
#include "iso_reader.h"

#include "devices/checksum/psx_checksum.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Measures a disc image and decides whether it is one that a title requires. The path is first
// resolved; a CHD is then hashed sector by sector as decoded, and other images through their data
// file. The check compares the table-of-contents fingerprint first and the content digest second,
// and an empty list switches its test off. Helpers report a failure through refuse(), which fills
// the optional error text and returns false.
constexpr const char *kErrLayoutUnsupported =
    "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.";
constexpr const char *kErrLayoutUnverifiable =
    "Cannot verify the required original disc layout. Select the original supported disc image.";
// The digest of the refused disc is appended, so the player can see what was measured.
constexpr const char *kErrImageUnsupported =
    "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: ";
constexpr const char *kErrImageUnverifiable = "Cannot verify the required original disc. ";
constexpr const char *kSelectOriginal = "Select the original supported disc image.";

bool listed(const std::vector<std::string> &list, const std::string &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Sets the caller's error text, when the caller asked for one; false.
bool refuse(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

// Finishes the context, so nothing more may be added to it afterwards. The text buffer holds 64
// digits and the closing NUL.
std::string hex_of(PsxSha256Ctx &ctx)
{
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

// Hashing decoded sectors makes the digest independent of how the CHD was compressed. The digest
// is set only after the last sector, so a read failure leaves no partial value.
bool chd_content_sha256(const fs::path &image, std::string &digest, std::string *error)
{
    PS1::ISOReader reader;
    if (!reader.Open(image))
        return refuse(error, "cannot decode image fingerprint: " + image.string());
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t raw[PS1::kSectorRawBytes];
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count; ++lba) {
        if (!reader.ReadRawSector(lba, raw))
            return refuse(error, "cannot finish decoding image fingerprint: " + image.string());
        psx_sha256_update(&ctx, raw, sizeof(raw));
    }
    digest = hex_of(ctx);
    return true;
}

bool file_content_sha256(const fs::path &data_file, std::string &digest, std::string *error)
{
    uint8_t bytes[32];
    const int result = psx_sha256_file(data_file, bytes);
    // Result 1 and the other nonzero results all fail; they differ only in the message.
    if (result == 1)
        return refuse(error, "cannot fingerprint image: " + data_file.string());
    if (result != 0)
        return refuse(error, "cannot finish fingerprinting image: " + data_file.string());
    char hex[65];
    psx_sha256_hex(bytes, hex);
    digest = hex;
    return true;
}

// The TOC fingerprint of the disc when it opens and carries an ISO 9660
// primary volume descriptor in sector 16; empty otherwise.
std::string readable_layout_fingerprint(const fs::path &disc)
{
    if (disc.empty())
        return {};
    PS1::ISOReader reader;
    if (!reader.Open(VelmorantV4::resolve_disc_path(disc).mount))
        return {};
    uint8_t pvd[PS1::kSectorUserBytes];
    // Opening alone is not enough: a disc whose sector 16 cannot be read or holds no descriptor
    // also gives an empty text, which the caller reports as unverifiable.
    if (!reader.ReadSector(16, pvd) || !PS1::ISOReader::IsPrimaryVolumeDescriptor(pvd))
        return {};
    return VelmorantV4::disc_toc_fingerprint(reader);
}

} // namespace

namespace VelmorantV4 {

// The list is built on the first call and shared by the whole process; callers get a reference and
// may change it. required_disc_content_matches does not read it by itself: its lists are passed
// in.
std::vector<std::string> &required_disc_sha256()
{
    static std::vector<std::string> hashes;
    return hashes;
}

std::vector<std::string> &required_disc_fps()
{
    static std::vector<std::string> fingerprints;
    return fingerprints;
}

bool disc_content_sha256(const fs::path &disc, std::string &digest, std::string *error)
{
    // Cleared first, so a failure cannot leave the digest of an earlier disc.
    digest.clear();
    if (disc.empty())
        return true;
    const DiscPathResolution res = resolve_disc_path(disc);
    if (path_has_extension_ci(res.mount, ".chd"))
        return chd_content_sha256(res.mount, digest, error);
    return file_content_sha256(res.data_file, digest, error);
}

bool required_disc_content_matches(const fs::path &disc, const std::vector<std::string> &sha256_list,
                                   std::string *error, const std::vector<std::string> &fingerprint_list)
{
    // With nothing required even an empty path passes.
    if (sha256_list.empty() && fingerprint_list.empty())
        return true;
    // The layout goes first because it needs only the table of contents and one sector, while the
    // digest reads the whole data.
    if (!fingerprint_list.empty()) {
        const std::string layout = readable_layout_fingerprint(disc);
        if (layout.empty())
            return refuse(error, kErrLayoutUnverifiable);
        if (!listed(fingerprint_list, layout))
            return refuse(error, kErrLayoutUnsupported);
        if (sha256_list.empty())
            return true;
    }
    std::string digest, hash_error;
    // The empty path needs its own test, since disc_content_sha256 reports success for it. No hash
    // error is set in that case, so the general advice to select the original is shown.
    if (disc.empty() || !disc_content_sha256(disc, digest, &hash_error))
        return refuse(error, kErrImageUnverifiable + (hash_error.empty() ? std::string(kSelectOriginal) : hash_error));
    // The compare is exact, so a listed digest in upper case would not match a lower-case one.
    if (listed(sha256_list, digest))
        return true;
    return refuse(error, kErrImageUnsupported + digest);
}

} // namespace VelmorantV4
