// The CD-ROM section (11), then the drive's commands, reads and interrupts
// run on from the state it restored (no disc inserted).
#include "section_harness.h"

#include "devices/cdrom/cdrom.h"

namespace {

void run()
{
    fuzz::run_devices(200000);
    for (uint32_t index = 0; index < 4; ++index) {
        cdrom_write(0x1F801800u, index);
        for (uint32_t reg = 0x1F801800u; reg < 0x1F801804u; ++reg)
            (void)cdrom_read(reg);
    }
    cdrom_write(0x1F801800u, 0);
    cdrom_write(0x1F801801u, 0x01u); // GetStat
    fuzz::run_devices(200000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::section_input("cdrom", data, size, run);
}
