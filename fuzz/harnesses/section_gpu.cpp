// The GPU section (7), then a frame of commands and vblanks from the state
// it restored: the port continues a transfer or command it left open.
#include "section_harness.h"

#include "gpu/gpu_ports.h"

namespace {

void run()
{
    for (uint32_t i = 0; i < 64; ++i)
        gpu_write_gp0(0x01000000u + i * 0x00010101u);
    for (uint32_t i = 0; i < 16; ++i)
        (void)gpu_read_gpuread();
    (void)gpu_read_gpustat();
    fuzz::run_devices(40000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::section_input("gpu", data, size, run);
}
