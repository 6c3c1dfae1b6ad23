// The SIO section (13), then bytes exchanged with the pad and card from the
// protocol state it restored.
#include "section_harness.h"

#include "devices/sio/sio.h"

namespace {

void run()
{
    for (uint32_t i = 0; i < 12; ++i) {
        sio_write(0x1F801040u, i < 2 ? 0x81u - i * 0x39u : i); // card, then pad address and bytes
        fuzz::run_devices(2000);
        (void)sio_read(0x1F801040u);
        (void)sio_read(0x1F801044u);
    }
    fuzz::run_devices(20000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::section_input("sio", data, size, run);
}
