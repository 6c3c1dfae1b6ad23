// The numeric-PNG pack's tracking state as a save state or a pack reload
// hands it back. Check and load agree on every input; a refused blob leaves
// the pack's tracking as it was, byte for byte as saved; a loaded one saves
// as exactly the input, and tracking and matching go on over it.
#include "fuzz_support.h"

#include "content/hd_texture_pack.h"

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

HdTexturePack *pack()
{
    static HdTexturePack *pack = [] {
        const std::filesystem::path root = fuzz::scratch() / "hd_blob_pack";
        std::filesystem::create_directories(root);
        std::ofstream(root / "1-2.png").put('\0');
        HdTexturePack *made = nullptr;
        hd_texture_pack_create(root.c_str(), &made, nullptr, 0);
        return made;
    }();
    return pack;
}

Bytes saved(HdTexturePack *p)
{
    uint8_t *data = nullptr;
    uint64_t size = 0;
    FUZZ_CHECK(hd_texture_pack_tracking_state_save(p, &data, &size) == 1);
    Bytes bytes(data, data + size);
    std::free(data);
    return bytes;
}

// Tracks an upload; it is recorded unless the serial counter is spent.
void track(HdTexturePack *p, int32_t x, int32_t y, uint32_t w, uint32_t h, bool counter_spent = false)
{
    const std::vector<uint16_t> words(size_t(w) * h, uint16_t(x + y));
    FUZZ_CHECK(hd_texture_pack_track_upload(p, x, y, w, h, words.data(), words.size(), nullptr) == !counter_spent);
}

// The 24-byte state of no uploads with the counter at 1, which every input
// starts from: the counter survives a reset, and an input may spend it.
void restart(HdTexturePack *p)
{
    static const uint8_t kFresh[24] = {'H', 'D', 'T', '1', 1, 0, 0, 0, 1};
    FUZZ_CHECK(hd_texture_pack_tracking_state_load(p, kFresh, sizeof kFresh) == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HdTexturePack *p = pack();
    FUZZ_CHECK(p != nullptr);
    restart(p);
    track(p, 1000, 500, 64, 32);
    track(p, 16, 16, 32, 32);
    hd_texture_pack_invalidate(p, 20, 20, 4, 4);
    const Bytes before = saved(p);

    const int checked = hd_texture_pack_tracking_state_check(data, size);
    const int loaded = hd_texture_pack_tracking_state_load(p, data, size);
    FUZZ_CHECK(checked == loaded);
    FUZZ_CHECK(loaded == 0 || loaded == 1);
    if (!loaded) {
        FUZZ_CHECK(saved(p) == before);
        return 0;
    }
    FUZZ_CHECK(saved(p) == Bytes(data, data + size));
    FUZZ_CHECK(hd_texture_pack_tracking_upload_count(p) == (uint64_t(data[16]) | uint64_t(data[17]) << 8));

    // Uploads of a loaded state may overlap one another: writes, a new
    // upload and draws over them still work.
    static std::vector<uint16_t> vram(1024 * 512, 0);
    HdTextureMatch match{};
    const int matched = hd_texture_pack_match_draw(p, 8, 0, 0, 0, 255, 0, 255, vram.data(), vram.size(), &match);
    FUZZ_CHECK(matched >= 0 && matched <= 2);
    char listed[4096];
    hd_texture_pack_debug_uploads_at(p, 520, 10, listed, sizeof listed);
    hd_texture_pack_invalidate(p, 500, 0, 100, 300);
    uint64_t next_serial = 0;
    for (int i = 0; i < 8; ++i)
        next_serial |= uint64_t(data[8 + i]) << (8 * i);
    track(p, 1020, 0, 8, 8, next_serial == UINT64_MAX);
    return 0;
}
