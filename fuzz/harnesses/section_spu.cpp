// The SPU section (9), then 32 output frames mixed from the voices, noise,
// reverb and capture it restored.
#include "section_harness.h"

#include "core/time/cycles.h"
#include "devices/spu/spu.h"

namespace {

void run()
{
    spu_write(0x1F801DAAu, 0xC0FFu); // SPUCNT: on, unmuted, reverb and noise enabled
    fuzz::run_devices(768 * 32);
    spu_catch_up();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::section_input("spu", data, size, run);
}
