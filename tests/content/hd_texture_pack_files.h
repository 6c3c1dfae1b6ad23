// Numeric-PNG packs made for the tests: PNG files of a given size (the
// pixel at (x, y) has red x, green y and blue `shade`, each modulo 256), empty
// files that only carry a name, and packs opened and destroyed by scope.
#pragma once
#include "content/hd_texture_pack.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace hd_pack_files {

namespace fs = std::filesystem;

// "<texture>-<palette>.png" with eight lower-case digits a side, "index"
// for the any-palette half.
std::string key_name(uint32_t texture_hash, uint32_t palette_hash);
void write_png(const fs::path &file, unsigned width, unsigned height, uint8_t shade = 0);
void write_empty(const fs::path &file);

// The pack of a folder; null (with the message) when it does not open.
class OpenPack {
public:
    explicit OpenPack(const fs::path &root);
    ~OpenPack();
    OpenPack(const OpenPack &) = delete;
    OpenPack &operator=(const OpenPack &) = delete;
    HdTexturePack *get() const { return pack_; }
    const std::string &error() const { return error_; }

private:
    HdTexturePack *pack_ = nullptr;
    std::string error_;
};

} // namespace hd_pack_files
