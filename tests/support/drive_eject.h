// The CD-ROM drive without a disc. A mount that fails keeps the image the
// drive has, so tests that need an empty drive take the image out here.
#pragma once

namespace test_support {

// Closes the mounted image and resets the drive with no disc.
void eject_cdrom();

} // namespace test_support
