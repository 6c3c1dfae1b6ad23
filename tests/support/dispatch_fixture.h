// The memory bus booted with the test BIOS image, its backend active, the
// kernel window copied from ROM into RAM as the BIOS would, and a clock at 0.
#pragma once

#include "bus_fixture.h"

#include "core/exec/dispatch.h"
#include "core/time/cycles.h"

extern "C" {
extern const PsxBiosBackend TestBIOS_psx_bios_backend;
extern const PsxBiosUnit TestBIOS_unit;
}

namespace test_support {

class DispatchTest : public BusTest {
protected:
    static constexpr uint32_t kStack = 0x801FFF00;

    void SetUp() override;
    void TearDown() override;

    // The kernel window [0x500, 0x800) as the BIOS copies it from ROM.
    static void copy_kernel_from_rom();

    // Unknown dispatch targets end the call instead of the process while on.
    static void survive_unknown_targets(bool on);
};

} // namespace test_support
