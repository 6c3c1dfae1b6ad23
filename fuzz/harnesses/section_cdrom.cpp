// The CD-ROM section (11), then the drive's commands, reads and interrupts
// run on from the state it restored (no disc inserted). A stream held for
// the guest is served at the devices' services, never every few cycles.
#include "section_harness.h"

#include "devices/cdrom/cdrom.h"
#include "devices/cdrom/cdrom_diag.h"

namespace {

constexpr uint64_t kRunCycles = 200000;

uint64_t held_services()
{
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    return s.accel_consumer_waits;
}

void run()
{
    const uint64_t held = held_services();
    fuzz::run_devices(kRunCycles);
    for (uint32_t index = 0; index < 4; ++index) {
        cdrom_write(0x1F801800u, index);
        for (uint32_t reg = 0x1F801800u; reg < 0x1F801804u; ++reg)
            (void)cdrom_read(reg);
    }
    cdrom_write(0x1F801800u, 0);
    cdrom_write(0x1F801801u, 0x01u); // GetStat
    fuzz::run_devices(kRunCycles);
    FUZZ_CHECK(held_services() - held <= 2 * kRunCycles / 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::section_input("cdrom", data, size, run);
}
