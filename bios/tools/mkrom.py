#!/usr/bin/env python3
"""Makes the open BIOS's ROM image and its copy map from the linked ELF.

usage: mkrom.py OBJCOPY NM ELF ROM_IMAGE COPY_MAP

The ROM image is the ELF's loadable sections at their load addresses less
0xBFC00000, zero-filled up to exactly 512 KiB.

The copy map says where the ROM carries the kernel and the shell, where the
boot code copies them, and the addresses a translator of the image needs.
One `key = value` line each, values in hexadecimal. Keys:
  image_size         size of the ROM image in bytes
  kbless_rom_off     ROM offset of the kernel window's image
  kbless_ram_lo      start of the kernel window in RAM (physical)
  kbless_ram_hi      end of the kernel window in RAM (exclusive)
  kernel_size        bytes copied into the kernel window (its whole size)
  kernel_used        bytes of the window the kernel occupies
  shell_rom_off      ROM offset of the shell's image
  shell_ram          address the shell is copied to and entered at
  shell_entry_phys   physical address of the shell's entry
  shell_size         bytes copied for the shell
  shell_window_lo    shell window in RAM (physical), start
  shell_window_hi    shell window in RAM (physical), end (exclusive)
  deliver_event_ret  return address of DeliverEvent's event-handler call
  exception_handler  the kernel's exception handler
  longjmp            the routine that reloads a jump buffer and returns
                     through the reloaded ra (A0:14, also the custom
                     exception exit)
  handover_pc        the hand-over point at the end of the boot
  handover_block     physical address of the hand-over block
  tty_port           physical address of the console output byte port
"""

import os
import subprocess
import sys
import tempfile

IMAGE_SIZE = 0x80000
ROM_BASE = 0xBFC00000
KERNEL_RAM_LO = 0x500
KERNEL_RAM_HI = 0x4BA0
SHELL_WINDOW = (0x30000, 0x43D44)
HANDOVER_BLOCK = 0x160
TTY_PORT = 0x1F802023


def symbols(nm, elf):
    out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            # nm prints MIPS addresses sign-extended to 64 bits.
            table[parts[2]] = int(parts[0], 16) & 0xFFFFFFFF
    return table


def temporary_beside(path):
    """A new, empty file with a name of its own in the folder of `path`."""
    fd, temp = tempfile.mkstemp(prefix=os.path.basename(path) + ".", suffix=".tmp",
                                dir=os.path.dirname(os.path.abspath(path)))
    os.close(fd)
    return temp


def replace_file(path, data):
    """Replaces `path` whole: written beside it under a name of its own,
    flushed, then renamed over it. Readers see the old file or the new one."""
    temp = temporary_beside(path)
    try:
        with open(temp, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def image_bytes(objcopy, elf, image):
    """The ELF's loadable sections as a flat image padded to IMAGE_SIZE, or
    None (after saying why) when they do not fit."""
    flat = temporary_beside(image)
    try:
        subprocess.run([objcopy, "-O", "binary", "--gap-fill", "0", elf, flat], check=True)
        with open(flat, "rb") as f:
            data = f.read()
    finally:
        os.unlink(flat)
    if len(data) > IMAGE_SIZE:
        sys.stderr.write(f"{image}: {len(data)} bytes, more than {IMAGE_SIZE}\n")
        return None
    return data + bytes(IMAGE_SIZE - len(data))


def copy_map_text(sym):
    entries = [
        ("image_size", IMAGE_SIZE),
        ("kbless_rom_off", sym["__kernel_rom"] - ROM_BASE),
        ("kbless_ram_lo", KERNEL_RAM_LO),
        ("kbless_ram_hi", KERNEL_RAM_HI),
        ("kernel_size", KERNEL_RAM_HI - KERNEL_RAM_LO),
        ("kernel_used", sym["__kernel_end"] - KERNEL_RAM_LO),
        ("shell_rom_off", sym["__shell_rom"] - ROM_BASE),
        ("shell_ram", sym["__shell_ram"]),
        ("shell_entry_phys", sym["__shell_ram"] & 0x1FFFFFFF),
        ("shell_size", sym["__shell_size"]),
        ("shell_window_lo", SHELL_WINDOW[0]),
        ("shell_window_hi", SHELL_WINDOW[1]),
        ("deliver_event_ret", sym["deliver_event_ret"]),
        ("exception_handler", sym["exception_handler"]),
        ("longjmp", sym["longjmp"]),
        ("handover_pc", sym["boot_handover"]),
        ("handover_block", HANDOVER_BLOCK),
        ("tty_port", TTY_PORT),
    ]
    lines = ["# Open BIOS copy map: ROM offsets, RAM addresses and entry points."]
    lines += [f"{key} = 0x{value:08X}" for key, value in entries]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    objcopy, nm, elf, image, output = argv[1:]

    # Everything is made before anything is written: a failed run leaves
    # the image and the copy map of the last good one.
    data = image_bytes(objcopy, elf, image)
    if data is None:
        return 1
    sym = symbols(nm, elf)
    missing = [name for name in ("__kernel_rom", "__kernel_ram", "__kernel_end",
                                 "__shell_rom", "__shell_ram", "__shell_size",
                                 "deliver_event_ret", "exception_handler", "longjmp",
                                 "boot_handover") if name not in sym]
    if missing:
        sys.stderr.write(f"{elf}: missing symbols {', '.join(missing)}\n")
        return 1
    if sym["__kernel_ram"] != KERNEL_RAM_LO:
        sys.stderr.write(f"{elf}: kernel linked at {sym['__kernel_ram']:#x}\n")
        return 1

    replace_file(image, data)
    replace_file(output, copy_map_text(sym).encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
