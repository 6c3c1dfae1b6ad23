// BIOS acceptance: matching a file against the registered backends.
#include "bios_acceptance.h"

#include "core/bios/bios_module.h"
#include "core/bus/psx_memory.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/disc/cue_sheet.h"
#include "devices/disc/disc_identity.h"

#include <fstream>
#include <vector>

// Decides whether a file is a BIOS image this build can run, and words the refusals and the
// accepted list for the player. bios_file_problem judges kind, size and signs of a disc image,
// while bios_backend_for_file reads the whole file and looks up its length and CRC-32 in the
// registry. Passing the first does not mean that a backend exists. s_bios_exe_dir must be set
// before bios_accepted_images runs, or the images that could be built are left out.
std::string s_bios_exe_dir;

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// CRC-32 of the first `length` bytes of the stream, read in chunks so
// that a huge file picked by mistake costs no huge buffer; false when the
// stream ends early.
bool crc_of_stream(std::ifstream &in, uint64_t length, uint32_t *crc)
{
    std::vector<char> chunk(kReadChunk);
    // CRC-32 starts with all bits set and is inverted at the end; the register carries over from
    // chunk to chunk. A 512 KiB image takes eight reads of 64 KiB.
    uint32_t reg = 0xFFFFFFFFu;
    for (uint64_t left = length; left > 0;) {
        const size_t want = left < chunk.size() ? size_t(left) : chunk.size();
        in.read(chunk.data(), std::streamsize(want));
        // A file that shrank after its length was taken gives a short read and must not be matched
        // on partial data.
        if (size_t(in.gcount()) != want)
            return false;
        reg = crc32_update(reg, chunk.data(), want);
        left -= want;
    }
    *crc = ~reg;
    return true;
}

const PsxBiosBackend *registered_backend_for(uint64_t length, uint32_t crc)
{
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosImage *image = psx_bios_registry[i]->image;
        if (image && image->size == length && image->crc32 == crc)
            return psx_bios_registry[i];
    }
    return nullptr;
}

void append_entry(std::string &line, const char *name, uint32_t size, const char *note)
{
    if (!line.empty())
        line += ", ";
    // The note carries the unit: 524288 bytes with " KB" reads (512 KB).
    line += std::string(name ? name : "") + " (" + std::to_string(size / 1024) + note + ")";
}

// Disc images by their name alone; a ".bin" may be either, so its content
// decides.
bool named_like_disc_image(const std::filesystem::path &file)
{
    for (const char *ext : {".cue", ".chd", ".iso", ".img", ".car", ".ccd", ".mds"})
        if (VelmorantV4::path_has_extension_ci(file, ext))
            return true;
    return false;
}

} // namespace

std::string bios_file_problem(const std::string &named, const std::filesystem::path &file)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status))
        return named + " does not exist";
    if (fs::is_directory(status))
        return named + " is a folder, not a BIOS image";
    if (!fs::is_regular_file(status))
        return named + " is not a regular file (a device or a pipe), so it is no BIOS image";
    // This comes before the size test, so the player is pointed to --disc instead of reading about
    // a wrong length.
    if (named_like_disc_image(file) || VelmorantV4::file_looks_like_disc_image(file))
        return named + " is a disc image; use --disc " + named;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size == 0)
        return named + " is empty";
    if (size != PSX_BIOS_BYTES)
        return named + " is " + std::to_string(size) + " bytes long; a BIOS image is exactly " +
               std::to_string(PSX_BIOS_BYTES) + " bytes (512 KiB)";
    return {};
}

const PsxBiosBackend *bios_backend_for_file(const std::filesystem::path &file, uint32_t *crc_out,
                                            uint64_t *length_out)
{
    // A folder opens as a stream on this platform but is no image; its
    // "length" is meaningless.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // tellg gives -1 on failure, which counts as length 0.
    const uint64_t length = end > 0 ? uint64_t(end) : 0;
    // Set before the returns below, so a caller can report the length even when no backend is
    // found.
    if (length_out)
        *length_out = length;
    if (length == 0)
        return nullptr;
    in.seekg(0);
    uint32_t crc = 0;
    if (!crc_of_stream(in, length, &crc))
        return nullptr;
    // Until here the caller's value is untouched, so callers should initialise it.
    if (crc_out)
        *crc_out = crc;
    return registered_backend_for(length, crc);
}

std::string bios_accepted_images_text(bool modules_buildable)
{
    std::string line;
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosImage *image = psx_bios_registry[i]->image;
        if (image && !image->bundled)
            append_entry(line, image->image_id, image->size, " KB");
    }
    // A model whose name is already in the line is skipped, so a compiled-in image is not offered
    // again as one to be built.
    if (modules_buildable)
        for (const PsxKnownBiosImage &known : psx_known_bios_images)
            if (line.find(known.model) == std::string::npos)
                append_entry(line, known.model, known.size, " KB, built on first use");
    // The line stays empty when only bundled images are registered and no known image is added.
    return line.empty() ? "(this build ships its own BIOS)" : line;
}

std::string bios_accepted_images()
{
    const bool modules = !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()) != 0;
    return bios_accepted_images_text(modules);
}
