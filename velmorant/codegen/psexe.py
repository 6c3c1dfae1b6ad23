"""PS-X EXE program images: a 2,048-byte header and a memory image."""

import struct

from .errors import GenerateError

HEADER_SIZE = 0x800
MAGIC = b"PS-X EXE"
# Main RAM as each segment maps it (8 MiB, the largest the console has).
RAM_WINDOW = 0x800000


def kseg0(address):
    """The KSEG0 form of a RAM address given in KUSEG, KSEG0 or KSEG1."""
    return (address & 0x1FFFFFFF) | 0x80000000


class ExeImage:
    """The program image as the loader places it in RAM."""

    def __init__(self, data, name):
        if len(data) < HEADER_SIZE or data[:8] != MAGIC:
            raise GenerateError(f"{name}: not a PS-X EXE (no 'PS-X EXE' header)")
        (self.entry, self.gp, load, size) = struct.unpack_from("<IIII", data, 0x10)
        self.stack = struct.unpack_from("<I", data, 0x30)[0]
        self.stack_header = struct.unpack_from("<I", data, 0x38)[0]
        if load & 3:
            raise GenerateError(f"{name}: load address 0x{load:08X} is not word-aligned")
        if load >> 29 not in (0, 4, 5) or load & 0x1F800000:
            raise GenerateError(f"{name}: load address 0x{load:08X} is not in main RAM")
        if (load & (RAM_WINDOW - 1)) + size > RAM_WINDOW:
            raise GenerateError(
                f"{name}: the image (0x{size:X} bytes at 0x{load:08X}) runs past the end of RAM")
        if size == 0 or HEADER_SIZE + size > len(data):
            raise GenerateError(
                f"{name}: image size 0x{size:X} does not match the file "
                f"({len(data) - HEADER_SIZE} bytes after the header)")
        self.name = name
        self.load = kseg0(load)
        self.payload = bytes(data[HEADER_SIZE:HEADER_SIZE + size])
        self.text_size = size

    def end(self):
        return self.load + len(self.payload)

    def word(self, address):
        """The little-endian word at a KSEG0 address, None outside the image."""
        offset = kseg0(address) - self.load
        if address & 3 or offset < 0 or offset + 4 > len(self.payload):
            return None
        return struct.unpack_from("<I", self.payload, offset)[0]

    def patch_word(self, address, value):
        offset = kseg0(address) - self.load
        data = bytearray(self.payload)
        struct.pack_into("<I", data, offset, value)
        self.payload = bytes(data)
