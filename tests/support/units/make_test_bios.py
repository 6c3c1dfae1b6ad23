#!/usr/bin/env python3
"""Writes the test BIOS image (512 KiB of patterned bytes) and the C source of
its image descriptor, with the size, CRC-32, word sum and SHA-256 computed
from the bytes written."""
import hashlib
import struct
import sys
import zlib

SIZE = 0x80000
KERNEL_RAM_LO = 0x500
KERNEL_RAM_HI = 0x800
KERNEL_ROM_OFF = 0x10000
SHELL_ENTRY_PHYS = 0x30000


def image_bytes():
    data = bytearray(SIZE)
    for k in range(SIZE):
        data[k] = ((k * 13 + 5) ^ (k >> 8)) & 0xFF
    return bytes(data)


def descriptor_source(data):
    crc = zlib.crc32(data) & 0xFFFFFFFF
    wordsum = sum(struct.unpack("<%dI" % (SIZE // 4), data)) & 0xFFFFFFFF
    sha = hashlib.sha256(data).hexdigest()
    return f"""/* Descriptor of the test BIOS image; generated with the image. */
#include "psx_bios.h"

const PsxBiosImage TestBIOS_image = {{
    0x{KERNEL_RAM_LO:X}u, /* kbless_ram_lo */
    0x{KERNEL_RAM_HI:X}u, /* kbless_ram_hi */
    0x{KERNEL_ROM_OFF:X}u, /* kbless_rom_off */
    0x{SHELL_ENTRY_PHYS:X}u, /* shell_entry_phys */
    0u, /* deliver_event_ret */
    0x{SIZE:X}u, /* size */
    0x{crc:08X}u, /* crc32 */
    0x{wordsum:08X}u, /* image_wordsum */
    "{sha}",
    "TESTBIOS",
    1u, /* bundled */
}};
"""


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_test_bios.py <image.bin> <descriptor.c>")
    data = image_bytes()
    with open(sys.argv[1], "wb") as f:
        f.write(data)
    with open(sys.argv[2], "w") as f:
        f.write(descriptor_source(data))


if __name__ == "__main__":
    main()
