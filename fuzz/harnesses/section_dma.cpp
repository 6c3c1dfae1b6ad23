// The DMA section (12), then the controller's transfers and completions run
// on from the state it restored.
#include "section_harness.h"

#include "devices/dma/dma.h"

namespace {

void run()
{
    fuzz::run_devices(20000);
    for (uint32_t reg = 0x1F801080u; reg < 0x1F801100u; reg += 4)
        (void)dma_read(reg);
    dma_write(0x1F8010F0u, 0x0FFFFFFFu); // every channel on
    fuzz::run_devices(20000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::section_input("dma", data, size, run);
}
