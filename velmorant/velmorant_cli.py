#!/usr/bin/env python3
"""Velmorant's code generator: translates a PlayStation program's MIPS code
into C for the runtime, and answers the code-generation host's toolchain and
rebuild requests.

Commands:
  generate          translate the boot executable of a disc (or a PS-X EXE
                    given directly) into game units and the game dispatch unit,
                    and a BIOS image into the BIOS unit
  ensure-toolchain  report whether the build tools are in place
  rebuild           build the program with cmake

Exit codes: 0 success, 1 failure, 2 bad usage, 3 disc refused or unreadable.
With --json-progress every report is one JSON object per line on standard
output, with the members "event" (phase, log, error or result), "message"
and "phase", and "pct" for phases.
"""

import argparse
import os
import shutil
import subprocess
import sys

# The generator runs inside the project folder: leave no byte-code there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from codegen import generate  # noqa: E402
from codegen import shard  # noqa: E402
from codegen.errors import EXIT_FAILURE, EXIT_OK, EXIT_USAGE, GenerateError  # noqa: E402
from codegen.progress import Reporter  # noqa: E402


class Parser(argparse.ArgumentParser):
    """Reports usage errors as a JSON error line too when progress is JSON."""

    def error(self, message):
        self.print_usage(sys.stderr)
        text = f"{self.prog}: error: {message}"
        if "--json-progress" in sys.argv[1:]:
            Reporter(True).error(text)
        else:
            sys.stderr.write(text + "\n")
        sys.exit(EXIT_USAGE)


def build_parser():
    parser = Parser(
        prog="velmorant_cli.py",
        description="Translate a PlayStation program's MIPS code into C for the Velmorant "
                    "runtime, and build it.",
        epilog="Exit codes: 0 success, 1 failure, 2 bad usage, 3 disc refused or unreadable.")
    sub = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    gen = sub.add_parser(
        "generate", help="translate a program into game units and the game dispatch unit",
        description="Translate the boot executable of a disc image (.iso, .bin or .cue), or a "
                    "PS-X EXE given with --exe, into C: game units holding one function per "
                    "routine and the game dispatch unit <stem>_dispatch.c; with --bios, also (or "
                    "only) a 512 KiB BIOS image into the BIOS unit "
                    "velmorant/generated/OpenBIOS_full.c and OpenBIOS_dispatch.c.")
    gen.add_argument("--project-root", metavar="DIR",
                     help="project folder; relative paths resolve against it (default: the "
                          "current folder)")
    gen.add_argument("--config", metavar="TOML",
                     help="game configuration ([game] and [vidazeiler] tables)")
    gen.add_argument("--disc", metavar="IMAGE",
                     help="disc image whose SYSTEM.CNF BOOT executable is translated")
    gen.add_argument("--bios", metavar="ROM",
                     help="512 KiB BIOS image to translate into the BIOS unit "
                          "velmorant/generated/<name>_full.c and <name>_dispatch.c under the "
                          "output root; alone, without a program, only the BIOS is translated")
    gen.add_argument("--bios-elf", metavar="ELF",
                     help="ELF of the BIOS: its function symbols name the routines (default: the "
                          "image's name with .elf, when present; an empty name or none: "
                          "recursive descent from the reset vector and the copy map's entry "
                          "points)")
    gen.add_argument("--bios-copymap", metavar="MAP",
                     help="the BIOS's copy map: key = value lines saying where the kernel and the "
                          "shell are carried and copied (default: the image's name with .copymap)")
    gen.add_argument("--bios-out-root", metavar="DIR",
                     help="output root of the BIOS unit (default: the project folder)")
    gen.add_argument("--bios-stem", metavar="NAME",
                     help="name prefix of the BIOS unit's files and symbols (default OpenBIOS)")
    gen.add_argument("--bios-id", metavar="ID",
                     help="image_id of the BIOS descriptor (default: the name prefix in capitals)")
    gen.add_argument("--bios-units", type=int, metavar="N",
                     help="number of files the BIOS routines are split into (default: by size)")
    gen.add_argument("--gen-marker", metavar="NAME",
                     help="file name of the game dispatch unit (default <stem>_dispatch.c)")
    gen.add_argument("--json-progress", action="store_true",
                     help="report progress as one JSON object per line on standard output")
    gen.add_argument("--exe", metavar="PSEXE",
                     help="translate this PS-X EXE instead of a disc's boot executable")
    gen.add_argument("--elf", metavar="ELF",
                     help="ELF of the program: its function symbols drive function discovery "
                          "(without it: recursive descent from the entry point)")
    gen.add_argument("--out-dir", metavar="DIR",
                     help="output folder (default: [vidazeiler] out_dir, else generated/)")
    gen.add_argument("--out-stem", metavar="STEM",
                     help="name stem of the output files (default: [vidazeiler] out_stem, else "
                          "the executable's name)")
    gen.add_argument("--units", type=int, metavar="N",
                     help="number of game units to write (default: by size)")
    gen.add_argument("--precise-slice-gate", action="store_true",
                     help="let every block offer itself to the runtime's precise-slice gate "
                          "(needs psx_slice_block_impl in the runtime)")

    sh = sub.add_parser(
        "shard", help="translate an overlay image into a native shard's C and its .ranges manifest",
        description="Translate overlay code (raw bytes at a load address, or a PS-X EXE's text) "
                    "into the C of a native overlay shard, one func_XXXXXXXX per entry, and the "
                    ".ranges manifest with each entry's RAM ranges and CRC-32.")
    sh.add_argument("--image", required=True, metavar="FILE", help="the overlay image")
    sh.add_argument("--psexe", action="store_true", help="the image is a PS-X EXE: its text and load address")
    sh.add_argument("--load-address", metavar="HEX", default="80100000",
                    help="guest address of the image's first byte (raw images)")
    sh.add_argument("--entry", action="append", metavar="HEX",
                    help="a function entry (repeatable)")
    sh.add_argument("--elf", metavar="ELF", help="ELF of the image, for --entry-symbol")
    sh.add_argument("--entry-symbol", action="append", metavar="NAME",
                    help="a function entry named by its ELF symbol (repeatable)")
    sh.add_argument("--config", metavar="GAME_TOML",
                    help="the title's game.toml: its site tables are compiled into the shard")
    sh.add_argument("--out-c", required=True, metavar="FILE")
    sh.add_argument("--out-ranges", required=True, metavar="FILE")

    tc = sub.add_parser(
        "ensure-toolchain", help="check that the build tools are in place",
        description="Check for the build tools. No portable toolchain pack is used on this "
                    "platform: the system's cmake and compilers build the program.")
    tc.add_argument("--project-root", metavar="DIR")
    tc.add_argument("--json-progress", action="store_true")

    rb = sub.add_parser(
        "rebuild", help="build the program with cmake",
        description="Configure the build folder when it has no CMake cache yet, then run "
                    "cmake --build for the target.")
    rb.add_argument("--project-root", metavar="DIR")
    rb.add_argument("--config", metavar="TOML")
    rb.add_argument("--build-dir", metavar="DIR")
    rb.add_argument("--target", metavar="TARGET")
    rb.add_argument("--exe-basename", metavar="NAME")
    rb.add_argument("--no-pgo", action="store_true")
    rb.add_argument("--prune-after", metavar="WHAT")
    rb.add_argument("--disc", metavar="IMAGE")
    rb.add_argument("--force-pgo", action="store_true")
    rb.add_argument("--pgo-video", action="store_true")
    rb.add_argument("--json-progress", action="store_true")
    return parser


def ensure_toolchain(args, report):
    report.phase("toolchain", "Checking the build tools", 0.1)
    cmake = shutil.which("cmake")
    if cmake is None:
        raise GenerateError("cmake was not found on PATH; install it (Debian: apt-get install "
                            "cmake ninja-build build-essential)")
    report.phase("toolchain", "No portable toolchain is needed on this platform; "
                              f"using {cmake}", 1.0)
    report.result("Toolchain ready", toolchain_bin="")


def rebuild(args, report):
    if args.force_pgo or args.pgo_video:
        raise GenerateError("profile-guided builds are not available on this platform; "
                            "rebuild with --no-pgo")
    cmake = shutil.which("cmake")
    if cmake is None:
        raise GenerateError("cmake was not found on PATH")
    root = os.path.abspath(args.project_root or os.getcwd())
    build_dir = os.path.abspath(os.path.join(root, args.build_dir or "build"))
    steps = []
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        configure = [cmake, "-S", root, "-B", build_dir]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        steps.append(("configure", "Configuring " + build_dir, configure))
    build = [cmake, "--build", build_dir]
    if args.target:
        build += ["--target", args.target]
    steps.append(("build", "Building " + (args.target or "everything"), build))
    for k, (phase, message, command) in enumerate(steps):
        report.phase(phase, message, (k + 0.5) / len(steps))
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, errors="replace")
        for line in proc.stdout:
            line = line.rstrip("\n")
            if line:
                report.log(line)
        if proc.wait() != 0:
            raise GenerateError(f"{' '.join(command[:2])} failed (exit {proc.returncode})")
    if args.prune_after:
        report.log(f"--prune-after {args.prune_after}: nothing is pruned; the build folder "
                   "keeps its intermediates for the next incremental build")
    report.phase("done", "Build complete", 1.0)


def main(argv=None):
    args = build_parser().parse_args(argv)
    report = Reporter(getattr(args, "json_progress", False))
    try:
        if args.command == "generate":
            generate.run(args, report)
        elif args.command == "shard":
            shard.run(args)
        elif args.command == "ensure-toolchain":
            ensure_toolchain(args, report)
        else:
            rebuild(args, report)
    except GenerateError as err:
        report.error(str(err))
        return err.exit_code
    except KeyboardInterrupt:
        report.error("interrupted")
        return EXIT_FAILURE
    except Exception as err:  # a defect of the generator: one clear line, no traceback
        report.error(f"internal error: {type(err).__name__}: {err}")
        return EXIT_FAILURE
    return EXIT_OK


if __name__ == "__main__":
    sys.exit(main())
