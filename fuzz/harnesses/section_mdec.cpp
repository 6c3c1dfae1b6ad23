// The MDEC section (15), then the decode it restored fed on and its output
// read out.
#include "section_harness.h"

#include "devices/mdec/mdec.h"

namespace {

void run()
{
    for (uint32_t i = 0; i < 64; ++i)
        mdec_write(0x1F801820u, 0xFE00FE00u ^ i);
    for (uint32_t i = 0; i < 128; ++i)
        (void)mdec_read(0x1F801820u);
    (void)mdec_read(0x1F801824u);
    fuzz::run_devices(10000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::section_input("mdec", data, size, run);
}
