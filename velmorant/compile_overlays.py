#!/usr/bin/env python3
"""Compiles captured overlay code into native shards for the runtime.

Reads the capture file (overlay_captures.json, as the runtime writes it)
and every snapshot of its ".d" store, takes each distinct window that has
dispatched entry points, turns it into the C of a shard with the
generator's shard mode, compiles that with the chosen compiler and
publishes the library and its ".ranges" manifest in the shard cache's tag
folder of this title, each file replaced whole.

Lines on standard output that the runtime reads:
  PSX_SHARD_PUBLISHED <path>    one per new shard library, once it is in place
  PSX_SHARD_RESULT ok=N failed=N skipped=N elapsed_ms=N
                                the last line: shards compiled, failed, and
                                skipped because they were in the cache already
Every other line is a log line. Exit code 0 when no shard failed, 1 when
one did or the run could not start, 2 for bad usage.

Options and environment: --captures (else PSX_OVERLAY_CAPTURES), --out-dir,
the cache folder (else PSX_OVERLAY_CACHE_DIR), --game-toml (its site tables
are compiled into the shards, its [game] id names the title's folder, its
code-generation configuration hash the tag folder), --vidazeiler (the generator's launcher, or velmorant_cli.py),
--runtime-include (the translated-code contract headers and
overlay_codegen_hash.h), --compiler gcc|tcc with --gcc or --tcc naming the
compiler (gcc: else gcc, cc or clang from PATH). PSX_OVERLAY_ARCH_ABI and
PSX_OVERLAY_FLAVOR name the architecture and flavour of the tag folder.
--project-root names the toolchain folder and --cps the translated units'
call scheme; shard code is the same for both, so neither changes a shard.
Temporary files go to the system's temporary folder (TMPDIR).
"""

import argparse
import base64
import binascii
import glob
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
_HERE = os.path.dirname(os.path.abspath(__file__))
# Beside the generator in the source tree; in the staged toolchain the
# generator's package lies in velmorant/ beside this script.
for _folder in (_HERE, os.path.join(_HERE, "velmorant")):
    if os.path.isdir(os.path.join(_folder, "codegen")):
        sys.path.insert(0, _folder)
        break

from codegen.config import read_document  # noqa: E402
from codegen.config_hash import config_hash  # noqa: E402
from codegen.errors import GenerateError  # noqa: E402

SCHEMA = "velmorant overlay capture v3"
RAM_BYTES = 0x800000
KSEG0 = 0x80000000
HASH_HEADER = "overlay_codegen_hash.h"
_DEFINE = re.compile(r"^\s*#\s*define\s+(PSX_OVERLAY_CODEGEN_\w+)\s+(\w+?)u?\s*$", re.M)


class Failure(Exception):
    """A failure that ends the run before any shard."""


def log(text):
    print(f"compile_overlays: {text}", flush=True)


def arch_tag():
    machine = platform.machine().lower()
    return {"x86_64": "linux-x64", "amd64": "linux-x64", "aarch64": "linux-arm64"}.get(machine, "linux")


def codegen_identity(include_folder):
    """(generation, identity hash) from the toolchain's hash header."""
    path = os.path.join(include_folder, HASH_HEADER)
    try:
        with open(path, encoding="utf-8") as f:
            values = {name: int(value, 0) for name, value in _DEFINE.findall(f.read())}
    except (OSError, ValueError) as err:
        raise Failure(f"cannot read {path}: {err}") from None
    try:
        return values["PSX_OVERLAY_CODEGEN_GENERATION"], values["PSX_OVERLAY_CODEGEN_HASH"]
    except KeyError as err:
        raise Failure(f"{path} does not define {err.args[0]}") from None


def title_of(game_toml):
    """(game id, configuration hash) of the title."""
    try:
        doc = read_document(game_toml)
        game = doc.get("game", doc.get("program"))
        game_id = game.get("id", "") if isinstance(game, dict) else ""
        return (game_id if isinstance(game_id, str) else ""), config_hash(doc)
    except GenerateError as err:
        raise Failure(str(err)) from None


def snapshot_files(captures):
    files = [captures] if os.path.isfile(captures) else []
    return files + sorted(glob.glob(os.path.join(glob.escape(captures + ".d"), "*.json")))


def _address(text):
    return int(text, 16) if isinstance(text, str) else None


def read_windows(files):
    """Distinct windows {(load address, bytes): entry set} of every snapshot."""
    windows = {}
    for path in files:
        try:
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
            for w in doc:
                if w.get("schema") != SCHEMA:
                    continue
                load = _address(w["load_addr"])
                data = base64.b64decode(w["bytes_b64"], validate=True)
                guard = int(w.get("guard_bytes", 0))
                code_end = load + len(data) - guard
                entries = windows.setdefault((load, data), set())
                for pc in w.get("dispatch_entry_pcs", []):
                    a = _address(pc)
                    if a is not None and load <= a < code_end and not a & 3:
                        entries.add(a)
        except (OSError, ValueError, KeyError, TypeError, AttributeError, binascii.Error) as err:
            log(f"skipping unreadable snapshot {path}: {err}")
    return {k: v for k, v in windows.items() if v and KSEG0 <= k[0] < KSEG0 + RAM_BYTES}


def make_private_folders(path):
    """Creates the missing folders of path, each for its owner alone."""
    missing = []
    while path and not os.path.isdir(path):
        missing.append(path)
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    for folder in reversed(missing):
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            pass


def generator_command(vidazeiler):
    if vidazeiler.endswith(".py"):
        return [sys.executable, vidazeiler]
    return [vidazeiler]


def compiler_command(args):
    if args.compiler == "tcc":
        if not args.tcc:
            raise Failure("the tcc tier needs --tcc")
        return [args.tcc, "-shared", "-w"]
    compiler = args.gcc or next((shutil.which(n) for n in ("gcc", "cc", "clang") if shutil.which(n)), None)
    if not compiler:
        raise Failure("no gcc, cc or clang on PATH and no --gcc")
    return [compiler, "-shared", "-fPIC", "-O2", "-fvisibility=hidden", "-w"]


def run_tool(command, what):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace", check=False)
    if done.returncode != 0:
        raise Failure(f"{what} exited {done.returncode}: {done.stdout.strip()[-2000:]}")


def replace_file(source, target):
    """Moves source over target in one step, its bytes on disk first."""
    fd = os.open(source, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
    os.chmod(source, 0o644)
    os.replace(source, target)


class Job:
    def __init__(self, args, tag_folder, scratch):
        self.args = args
        self.tag = tag_folder
        self.scratch = scratch
        self.generator = generator_command(args.vidazeiler)
        self.compiler = compiler_command(args)
        self.ok = self.failed = self.skipped = 0

    def shard(self, load, data, entries):
        """Generates, compiles and publishes the shard of one window."""
        stem = os.path.join(self.scratch, f"{load:08X}")
        with open(stem + ".bin", "wb") as f:
            f.write(data)
        command = self.generator + ["shard", "--image", stem + ".bin", "--load-address", f"{load:08X}",
                                    "--out-c", stem + ".c", "--out-ranges", stem + ".ranges"]
        for entry in sorted(entries):
            command += ["--entry", f"{entry:08X}"]
        if self.args.game_toml:
            # The title's site tables are compiled in, as its hash names them.
            command += ["--config", self.args.game_toml]
        run_tool(command, "the generator")
        with open(stem + ".ranges", "rb") as f:
            identity = binascii.crc32(f.read())
        final = os.path.join(self.tag, f"{load & 0x1FFFFFFF:08X}_{identity:08X}")
        if os.path.isfile(final + ".so") and os.path.isfile(final + ".ranges"):
            self.skipped += 1
            return
        private = os.path.join(self.tag, f".tmp-{os.getpid()}-{os.path.basename(final)}")
        run_tool(self.compiler + ["-I", self.args.runtime_include, "-o", private + ".so", stem + ".c"],
                 "the compiler")
        shutil.copyfile(stem + ".ranges", private + ".ranges")
        # The manifest first: a library is only looked at beside one.
        replace_file(private + ".ranges", final + ".ranges")
        replace_file(private + ".so", final + ".so")
        self.ok += 1
        print(f"PSX_SHARD_PUBLISHED {os.path.abspath(final + '.so')}", flush=True)

    def run(self, windows):
        for (load, data), entries in sorted(windows.items(), key=lambda item: item[0][0]):
            try:
                self.shard(load, data, entries)
            except (Failure, OSError) as err:
                self.failed += 1
                log(f"window {load:08X}: {err}")
            finally:
                for leftover in glob.glob(os.path.join(glob.escape(self.tag), f".tmp-{os.getpid()}-*")):
                    os.remove(leftover)


def parse_args(argv):
    p = argparse.ArgumentParser(prog="compile_overlays.py", description=__doc__.split("\n\n")[0])
    p.add_argument("--captures", default=os.environ.get("PSX_OVERLAY_CAPTURES"))
    p.add_argument("--game-toml", default="game.toml")
    p.add_argument("--vidazeiler", default=os.path.join(_HERE, "velmorant_cli.py"))
    p.add_argument("--runtime-include", required=True)
    p.add_argument("--project-root")
    p.add_argument("--out-dir", default=os.environ.get("PSX_OVERLAY_CACHE_DIR"))
    p.add_argument("--cps", action="store_true")
    p.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    p.add_argument("--gcc")
    p.add_argument("--tcc")
    args = p.parse_args(argv)
    if not args.captures or not args.out_dir:
        p.error("--captures and --out-dir (or PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR) are needed")
    return args


def main(argv=None):
    args = parse_args(argv)
    started = time.monotonic()
    ok = failed = skipped = 0
    try:
        generation, identity = codegen_identity(args.runtime_include)
        game_id, cfg_hash = title_of(args.game_toml)
        arch = os.environ.get("PSX_OVERLAY_ARCH_ABI") or arch_tag()
        flavor = int(os.environ.get("PSX_OVERLAY_FLAVOR") or 0)
        tag = os.path.join(args.out_dir, game_id, args.compiler, arch,
                           f"cg{generation}_{identity:08x}_gc{cfg_hash:08x}_f{flavor}")
        windows = read_windows(snapshot_files(args.captures))
        log(f"{len(windows)} window(s) with entries; shards go to {tag}")
        make_private_folders(tag)
        with tempfile.TemporaryDirectory(prefix="compile_overlays-") as scratch:
            job = Job(args, tag, scratch)
            job.run(windows)
        ok, failed, skipped = job.ok, job.failed, job.skipped
        code = 0 if failed == 0 else 1
    except (Failure, OSError, ValueError) as err:
        log(f"error: {err}")
        code = 1
    elapsed = int((time.monotonic() - started) * 1000)
    print(f"PSX_SHARD_RESULT ok={ok} failed={failed} skipped={skipped} elapsed_ms={elapsed}", flush=True)
    return code


if __name__ == "__main__":
    sys.exit(main())
