// The texture-replacement session's residency blob ("PHDR") as a save
// state's "hdres" file hands it back. A refused blob leaves the tracking
// the restage rebuilt, byte for byte; an accepted one is bound to the open
// pack and the VRAM, saves again as exactly the input, and replacements go
// on over it.
#include "fuzz_support.h"

#include "content/hd_texture_pack.h"
#include "content/hd_textures.h"

#include <cstdlib>

namespace {

using fuzz::Bytes;

Bytes saved()
{
    uint8_t *blob = nullptr;
    uint64_t size = 0;
    FUZZ_CHECK(gpu_hd_textures_residency_save(&blob, &size) == 1);
    FUZZ_CHECK(size >= 16 && blob != nullptr);
    Bytes bytes(blob, blob + size);
    std::free(blob);
    return bytes;
}

uint32_t u32_at(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    std::vector<uint16_t> &vram = fuzz::hd_residency_session();
    // What a load does first: tracking rebuilt from the uploads remembered.
    fuzz::hd_residency_upload_both();
    gpu_hd_textures_restage();
    const Bytes before = saved();

    const int loaded = gpu_hd_textures_residency_load(data, size);
    FUZZ_CHECK(loaded == 0 || loaded == 1);
    if (!loaded) {
        FUZZ_CHECK(saved() == before);
    } else {
        FUZZ_CHECK(size >= 16 && u32_at(data) == 0x52444850 && u32_at(data + 4) == 2);
        FUZZ_CHECK(u32_at(data + 8) == hd_texture_crc32_words_le(vram.data(), vram.size()));
        FUZZ_CHECK(saved() == Bytes(data, data + size));
    }

    // Draws, writes and uploads over the loaded or kept tracking.
    GpuHdTextureImage image{};
    const GpuHdUvRect rect{0, 0, 15, 15};
    const int got = gpu_hd_textures_acquire_draw(2 << 7 | 1, 0, 0, &rect, 0, 0, &image);
    FUZZ_CHECK(got == 0 || got == 1);
    gpu_hd_textures_release_image(&image);
    char listed[2048];
    gpu_hd_textures_debug_uploads_at(70, 5, listed, sizeof listed);
    gpu_hd_textures_invalidate(60, 0, 8, 8);
    gpu_hd_textures_reset_tracking();
    return 0;
}
