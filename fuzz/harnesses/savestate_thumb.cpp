// A save slot's thumbnail (".thumb") as the save-state menu reads it:
// savestate_read_thumb. Taken only when the file is a header of the right
// magic and size and then exactly the pixels, which it gives as they are.
#include "fuzz_support.h"

#include "savestate/savestate.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool configured = [] {
        const fs::path root = fuzz::scratch() / "states";
        fs::create_directories(root);
        savestate_set_title(nullptr, nullptr, 0, 0);
        savestate_configure(root.c_str(), 0x12345678u, 0x80010000u, "fuzz", 0);
        return savestate_ensure_dir(nullptr, 0) != 0;
    }();
    FUZZ_CHECK(configured);
    fuzz::Quiet quiet;
    char path[1024];
    FUZZ_CHECK(savestate_slot_file(0, "thumb", path, sizeof path));
    fuzz::write_input(data, size, "thumb");
    std::error_code ec;
    fs::copy_file(fuzz::scratch() / "thumb", path, fs::copy_options::overwrite_existing, ec);
    constexpr size_t kPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
    std::vector<uint32_t> pixels(kPixels, 0xDEADBEEFu);
    const int taken = savestate_read_thumb(0, pixels.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
    const size_t header = sizeof(savestate_thumb_header);
    if (!taken) {
        for (uint32_t p : pixels)
            FUZZ_CHECK(p == 0xDEADBEEFu);
        return 0;
    }
    FUZZ_CHECK(size == header + 4 * kPixels);
    savestate_thumb_header h;
    std::memcpy(&h, data, sizeof h);
    FUZZ_CHECK(h.magic == SAVESTATE_THUMB_MAGIC && h.width == SAVESTATE_THUMB_W && h.height == SAVESTATE_THUMB_H);
    FUZZ_CHECK(std::memcmp(pixels.data(), data + header, 4 * kPixels) == 0);
    return 0;
}
