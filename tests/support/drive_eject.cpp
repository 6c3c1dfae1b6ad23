/*
 * Clears the disc pointer after closing it, so cdrom_init never meets a closed image.
 */
#include "drive_eject.h"

#include "devices/cdrom/cdrom_internal.h"

namespace test_support {

void eject_cdrom()
{
    if (g_cdrom.disc)
        iso_close(g_cdrom.disc);
    g_cdrom.disc = nullptr;
    cdrom_init(nullptr);
}

} // namespace test_support
