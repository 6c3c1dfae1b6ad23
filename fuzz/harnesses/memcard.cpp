// A memory card file bound to port 1: loaded, summarised, read frame by
// frame and through the debug view at every offset's end, exported.
#include "fuzz_support.h"

#include "devices/sio/memcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "card1.mcd");
    const std::string path = file.string();
    fuzz::Quiet quiet;
    const memcard_binding binding = {path.c_str(), 1, "", 0};
    memcard_init_slots(fuzz::scratch().c_str(), &binding);
    memcard_summary summary{};
    (void)memcard_summary_path(path.c_str(), &summary);
    uint8_t frame[MEMCARD_FRAME_BYTES];
    for (uint32_t sector = 0; sector < 1030; sector += 7)
        (void)memcard_read_sector(0, sector, frame);
    std::vector<uint8_t> buffer(MEMCARD_IMAGE_BYTES);
    for (uint32_t offset : {0u, 127u, 128u, 8191u, MEMCARD_IMAGE_BYTES - 4, MEMCARD_IMAGE_BYTES})
        (void)memcard_debug_read_buffer(0, offset, MEMCARD_IMAGE_BYTES, buffer.data());
    (void)memcard_export_raw(0, buffer.data());
    memcard_init_slots(nullptr, nullptr);
    return 0;
}
