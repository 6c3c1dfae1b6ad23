// BIOS high-level emulation. Only its configuration exists so far: with no
// call served on the host, configuring leaves the dispatcher hook removed.
#include "core/bios_hle.h"

#include "psx_bios.h"

namespace {
int s_call_hle = 0;
int s_boot_skip = 0;
int s_shell_skipped = 0;
} // namespace

extern "C" {
int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t phys) = nullptr;

void psx_bios_hle_configure(int call_hle, int boot_skip)
{
    s_call_hle = call_hle && psx_bios_image.deliver_event_ret != 0;
    s_boot_skip = boot_skip && psx_bios_image.shell_entry_phys != 0;
    s_shell_skipped = 0;
    g_psx_bios_hle_hook = nullptr;
}
}
