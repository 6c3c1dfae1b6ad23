// ZIP archives as the toolchain pack installer reads them: zip_open, every
// entry read (zip_read_entry), and zip_extract_all into a folder of its own.
// An entry read whole is as long as recorded; extraction writes nothing
// beside its folder, and only under names zip_entry_name_is_safe passes.
#include "fuzz_support.h"

#include "archive/zip_reader.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Entries larger than this are not read: a few kilobytes of deflated input
// can stand for gigabytes.
constexpr uint64_t kLargestRead = 16u << 20;

void read_entries(const psx::ZipArchive &archive)
{
    for (const psx::ZipEntry &entry : archive.entries) {
        if (entry.size > kLargestRead || psx::zip_entry_is_folder(entry))
            continue;
        uint64_t total = 0;
        const bool whole = psx::zip_read_entry(archive, entry, [&](const uint8_t *, size_t count) {
            total += count;
            return total <= kLargestRead;
        });
        FUZZ_CHECK(!whole || total == entry.size);
    }
}

// Every path extraction made lies inside dest; the folder around it holds
// only dest.
void check_extraction(const fs::path &around, const fs::path &dest)
{
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(around, ec))
        FUZZ_CHECK(e.path() == dest);
    for (auto it = fs::recursive_directory_iterator(dest, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        FUZZ_CHECK(!it->is_symlink(ec));
        const std::string relative = fs::relative(it->path(), dest, ec).generic_string();
        FUZZ_CHECK(psx::zip_entry_name_is_safe(relative));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fs::path zip = fuzz::write_input(data, size, "pack.zip");
    fuzz::Quiet quiet;
    bool small = true;
    {
        psx::ZipArchive archive;
        if (!psx::zip_open(zip, archive))
            return 0;
        read_entries(archive);
        for (const psx::ZipEntry &entry : archive.entries)
            small = small && entry.size <= kLargestRead;
        small = small && archive.entries.size() <= 4096;
    }
    if (!small)
        return 0;
    const fs::path around = fuzz::scratch() / "extract";
    const fs::path dest = around / "dest";
    std::error_code ec;
    fs::remove_all(around, ec);
    fs::create_directories(dest, ec);
    (void)psx::zip_extract_all(zip, dest);
    check_extraction(around, dest);
    fs::remove_all(around, ec);
    return 0;
}
