"""Writes a game.toml for the benchmark's program that names widescreen
sites in both CRC kernels, so that the translated benchmark measures the
CRC with sites against the plain translation.

Each kernel loads the polynomial's upper half (LUI 0xEDB8) and sets the CRC
to all ones (ADDIU rt, zero, -1) before its loops: the LUIs are screen-X
sites and the ADDIUs bias sites, and automatic screen-width culling is on.
Outside a configured widescreen layer the runtime answers at each site what
the plain instruction gives, so every result stays the native one.

    bench_sites.py --exe translated_bench.exe --out sites.toml
"""

import argparse
import os
import struct
import sys

LUI_POLY = (0xFFE0FFFF, 0x3C00EDB8)  # lui rt, 0xEDB8 (mask, value)
ALL_ONES = (0xFFE0FFFF, 0x2400FFFF)  # addiu rt, zero, -1
JR_RA = 0x03E00008


def text_words(path):
    """(address, word) of every word of a PS-X EXE's image."""
    with open(path, "rb") as f:
        exe = f.read()
    if exe[:8] != b"PS-X EXE":
        raise SystemExit(f"{path}: not a PS-X EXE")
    load, size = struct.unpack_from("<II", exe, 0x18)
    body = exe[0x800:0x800 + size]
    return [(load + 4 * k, struct.unpack_from("<I", body, 4 * k)[0]) for k in range(len(body) // 4)]


def matches(word, pattern):
    mask, value = pattern
    return word & mask == value


def sites(words):
    """The LUI sites, and the first ADDIU site after each before its
    function returns."""
    luis, ones = [], []
    for i, (address, word) in enumerate(words):
        if not matches(word, LUI_POLY):
            continue
        luis.append(address)
        for a, w in words[i + 1:]:
            if w == JR_RA:
                break
            if matches(w, ALL_ONES):
                ones.append(a)
                break
    return luis, ones


def toml_list(addresses):
    return "[" + ", ".join(f'"0x{a:08X}"' for a in addresses) + "]"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    luis, ones = sites(text_words(args.exe))
    if len(luis) != 2 or len(ones) != 2:
        raise SystemExit(f"{args.exe}: expected both CRC kernels' set-up, found LUIs {luis} and ADDIUs {ones}")
    seeds = os.path.join(os.path.dirname(os.path.abspath(args.out)), "seeds.txt")
    with open(seeds, "w") as f:
        f.write("")
    with open(args.out, "w") as f:
        f.write(f"[game]\nname = \"Translated benchmark with sites\"\nexe = '{os.path.abspath(args.exe)}'\n\n"
                f"[vidazeiler]\nseeds = '{seeds}'\n\n"
                f"[widescreen.cull]\nauto_screen_x = true\nscreen_x_sites = {toml_list(luis)}\n"
                f"bias_sites = {toml_list(ones)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
