// The CD audio queue of the SPU (section 21), then output mixed from it.
#include "section_harness.h"

#include "devices/spu/spu.h"

namespace {

void run()
{
    spu_write(0x1F801DAAu, 0xC001u); // SPUCNT: on, unmuted, CD audio enabled
    spu_write(0x1F801DB0u, 0x3FFFu); // CD volume left and right
    spu_write(0x1F801DB2u, 0x3FFFu);
    fuzz::run_devices(768 * 32);
    spu_catch_up();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::section_input("cd_audio", data, size, run);
}
