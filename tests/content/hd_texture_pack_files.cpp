/*
 * Makes pack files on disk and opens packs through the C interface. OpenPack does not throw for a
 * refused folder: pack_ is left null, error_ keeps the message, and the destructor's destroy call
 * accepts the null.
 */
#include "hd_texture_pack_files.h"

#include "core/base/png_writer.h"
#include "scratch_files.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace hd_pack_files {

std::string key_name(uint32_t texture_hash, uint32_t palette_hash)
{
    // The longest name is 21 characters with its terminator behind it, well within the buffer.
    char name[40];
    if (palette_hash == HD_TEXTURE_ANY_PALETTE)
        std::snprintf(name, sizeof name, "%08x-index.png", texture_hash);
    else
        std::snprintf(name, sizeof name, "%08x-%08x.png", texture_hash, palette_hash);
    return name;
}

void write_png(const fs::path &file, unsigned width, unsigned height, uint8_t shade)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = shade;
        }
    fs::create_directories(file.parent_path());
    FILE *out = std::fopen(file.string().c_str(), "wb");
    const bool written = out && png_write_rgb(out, rgb.data(), width, height);
    // The file is closed before the throw below, so a failed write leaks no handle.
    if (out)
        std::fclose(out);
    if (!written)
        throw std::runtime_error("cannot write " + file.string());
}

void write_empty(const fs::path &file)
{
    test_files::write_bytes(file, {});
}

OpenPack::OpenPack(const fs::path &root)
{
    char error[256] = "";
    hd_texture_pack_create(root.string().c_str(), &pack_, error, sizeof error);
    error_ = error;
}

OpenPack::~OpenPack()
{
    hd_texture_pack_destroy(pack_);
}

} // namespace hd_pack_files
