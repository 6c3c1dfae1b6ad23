"""The overlay compile toolkit (velmorant/compile_overlays.py): capture
files as the runtime writes them become shard libraries and manifests in
the title's tag folder, each announced on its own line, with one result
line at the end; shards already there are skipped, failures counted and
cleaned up. Run from the source tree and, when CTest names it, from the
toolkit the build staged (VELMORANT_OVERLAY_TOOLCHAIN), as the runtime
runs it: its interpreter, script and generator launcher. The libraries are
loaded and asked for their ABI; the tcc tier runs when tcc is installed
(VELMORANT_TCC)."""

import base64
import ctypes
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mips_words import A0, JR_RA, NOP, SOURCE_DIR, V0, i_type  # noqa: E402
from codegen import shard  # noqa: E402
from codegen.config_hash import config_hash_file  # noqa: E402
from velmorant_test_env import CC, CHILD_LIMIT, tool  # noqa: E402
import compile_overlays  # noqa: E402

SCRIPT = os.path.join(SOURCE_DIR, "velmorant", "compile_overlays.py")
CLI = os.path.join(SOURCE_DIR, "velmorant", "velmorant_cli.py")
TOOLCHAIN = os.environ.get("VELMORANT_OVERLAY_TOOLCHAIN", "")
TCC = tool("VELMORANT_TCC", "tcc")
GAME_ID = "TEST_000.01"
HASH, GENERATION = 0x12345678, 7  # any values: the header names them
RESULT = re.compile(r"^PSX_SHARD_RESULT ok=(\d+) failed=(\d+) skipped=(\d+) elapsed_ms=\d+$")


def addiu(rt, rs, imm):
    return i_type(0x09, rs=rs, rt=rt, imm=imm)


def page(words):
    """One 4 KiB page of RAM starting with the words, zeros after."""
    data = struct.pack(f"<{len(words)}I", *words)
    return data + bytes(4096 - len(data))


def window(load, data, entries, guard=4):
    hexes = [f"0x{e:08X}" for e in entries]
    return {"schema": "velmorant overlay capture v3", "load_addr": f"0x{load:08X}", "size": len(data) + guard,
            "guard_bytes": guard, "bytes_b64": base64.b64encode(data + bytes(guard)).decode(),
            "executed_pcs": hexes, "dispatch_entry_pcs": hexes,
            "dispatch_entry_segments": {"kuseg": [], "kseg0": hexes, "kseg1": []},
            "function_entry_pcs": [], "seeds": hexes}


# Two routines in two overlay windows, and a window without entries.
PLUS_ONE = page([addiu(V0, A0, 1), JR_RA, NOP])
PLUS_TWO = page([addiu(V0, A0, 2), JR_RA, NOP, addiu(V0, A0, 3), JR_RA, NOP])


def runtime_identity():
    """(generation, identity hash) as the runtime's sources define them."""
    with open(os.path.join(SOURCE_DIR, "runtime", "overlay", "shard", "shard_loader.cpp")) as f:
        generation = int(re.search(r"kCodegenGeneration = (\d+);", f.read()).group(1))
    with open(os.path.join(SOURCE_DIR, "runtime", "core", "bios", "bios_module.h")) as f:
        identity = int(re.search(r"PSX_BIOS_MODULE_CODEGEN_HASH (0x[0-9A-Fa-f]+)u", f.read()).group(1), 16)
    return generation, identity


class CompileOverlaysTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velmorant_overlays_")
        self.captures = self.path("caps", "overlay_captures.json")
        os.makedirs(self.captures + ".d")
        self.write_json(self.captures, [window(0x80100000, PLUS_ONE, [0x80100000]),
                                        window(0x80200000, page([NOP]), [])])
        self.write_json(os.path.join(self.captures + ".d", "00000000000000AB.json"),
                        [window(0x80100000, PLUS_ONE, [0x80100000]),
                         window(0x80180000, PLUS_TWO, [0x80180000, 0x8018000C])])
        with open(os.path.join(self.captures + ".d", "00000000000000CD.json"), "w") as f:
            f.write("[ not json")
        self.toml = self.path("game.toml")
        with open(self.toml, "w") as f:
            f.write(f'[game]\nname = "Test"\nid = "{GAME_ID}"\n[runtime]\noverlay_cache = true\n'
                    '[[vidazeiler.patch]]\nid = "p"\naddress = "0x80010000"\nexpected = "0x00000000"\n'
                    'replacement = "0x00000000"\n')
        self.include = self.path("include")
        shutil.copytree(os.path.join(SOURCE_DIR, "runtime", "include"), self.include)
        with open(os.path.join(self.include, "overlay_codegen_hash.h"), "w") as f:
            f.write(f"#define PSX_OVERLAY_CODEGEN_HASH 0x{HASH:08X}u\n"
                    f"#define PSX_OVERLAY_CODEGEN_GENERATION {GENERATION}\n")
        self.out = self.path("cache")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    @staticmethod
    def write_json(path, doc):
        with open(path, "w") as f:
            json.dump(doc, f)

    def tag(self, tier="gcc", arch=None, identity=(GENERATION, HASH)):
        return os.path.join(self.out, GAME_ID, tier, arch or compile_overlays.arch_tag(),
                            f"cg{identity[0]}_{identity[1]:08x}_gc{config_hash_file(self.toml):08x}_f0")

    def compile(self, *extra, command=None, env=None, expect=0):
        command = command or [sys.executable, "-B", SCRIPT, "--vidazeiler", CLI,
                              "--runtime-include", self.include]
        done = subprocess.run(command + ["--captures", self.captures, "--game-toml", self.toml,
                                         "--out-dir", self.out, *extra],
                              capture_output=True, text=True, env=env, cwd=self.tmp,
                              timeout=CHILD_LIMIT)
        self.assertEqual(done.returncode, expect, done.stdout + done.stderr)
        lines = done.stdout.splitlines()
        result = RESULT.match(lines[-1]) if lines else None
        self.assertTrue(result, done.stdout)
        published = [line[len("PSX_SHARD_PUBLISHED "):] for line in lines
                     if line.startswith("PSX_SHARD_PUBLISHED ")]
        return tuple(int(n) for n in result.groups()), published, done.stdout

    def expected_shards(self, tag):
        """{library path: manifest} of the two windows' shards."""
        out = {}
        for load, data, entries in ((0x80100000, PLUS_ONE + bytes(4), [0x80100000]),
                                    (0x80180000, PLUS_TWO + bytes(4), [0x80180000, 0x8018000C])):
            _, ranges = shard.generate(data, load, entries)
            identity = zlib.crc32(ranges.encode())
            out[os.path.join(tag, f"{load & 0x1FFFFFFF:08X}_{identity:08X}.so")] = ranges
        return out

    def check_published(self, published, tag):
        shards = self.expected_shards(tag)
        self.assertEqual(sorted(published), sorted(shards))
        self.assertEqual(sorted(os.listdir(tag)), sorted(
            [os.path.basename(p) for p in shards] + [os.path.basename(p)[:-3] + ".ranges" for p in shards]),
            "nothing else is left in the tag folder")
        for library, ranges in shards.items():
            with open(library[:-3] + ".ranges") as f:
                self.assertEqual(f.read(), ranges)
            mode = os.stat(library).st_mode
            self.assertFalse(mode & (stat.S_IWGRP | stat.S_IWOTH), library)
            lib = ctypes.CDLL(library)
            self.assertEqual(lib.overlay_abi(), shard.OVERLAY_ABI)
            for entry in re.findall(r"^F ([0-9A-F]{8})", ranges, re.M):
                self.assertTrue(hasattr(lib, f"func_{entry}"), entry)
        folder = tag
        while folder != self.tmp:
            self.assertFalse(os.stat(folder).st_mode & (stat.S_IWGRP | stat.S_IWOTH), folder)
            folder = os.path.dirname(folder)

    def test_every_window_with_entries_becomes_a_published_shard_once(self):
        counts, published, out = self.compile("--compiler", "gcc", "--gcc", CC)
        self.assertEqual(counts, (2, 0, 0))
        self.check_published(published, self.tag())
        self.assertIn("skipping unreadable snapshot", out)

        counts, published, _ = self.compile("--compiler", "gcc", "--gcc", CC)
        self.assertEqual((counts, published), ((0, 0, 2), []), "shards already in the cache are skipped")

    def test_the_environment_names_the_captures_cache_and_architecture(self):
        env = dict(os.environ, PSX_OVERLAY_CAPTURES=self.captures, PSX_OVERLAY_CACHE_DIR=self.out,
                   PSX_OVERLAY_ARCH_ABI="test-arch", PSX_OVERLAY_FLAVOR="0")
        done = subprocess.run([sys.executable, "-B", SCRIPT, "--vidazeiler", CLI, "--runtime-include",
                               self.include, "--game-toml", self.toml], capture_output=True, text=True, env=env,
                              timeout=CHILD_LIMIT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(os.path.isdir(self.tag(arch="test-arch")), done.stdout)

    def test_the_titles_site_tables_are_compiled_into_its_shards(self):
        """A site game.toml names is generated into the shard of the window
        that holds it (the shard asks the table for the margin there), in
        the tag folder of the tables' hash; the other window's shard is as
        without the tables. The compiler here keeps the generated C as the
        library, so that it can be read."""
        keep_c = self.path("keep_c")
        with open(keep_c, "w") as f:
            f.write('#!/bin/sh\nwhile [ $# -gt 1 ]; do [ "$1" = -o ] && out=$2; shift; done\ncp "$1" "$out"\n')
        os.chmod(keep_c, 0o755)

        def shards():
            counts, published, _ = self.compile("--compiler", "gcc", "--gcc", keep_c)
            self.assertEqual(counts, (2, 0, 0))
            texts = {}
            for library in published:
                with open(library) as f:
                    texts[os.path.basename(library)[:8]] = f.read()
            return texts

        plain = shards()
        with open(self.toml, "a") as f:
            f.write('[widescreen.cull]\nbias_sites = ["0x80100000"]\n')
        sited = shards()
        self.assertEqual(sorted(sited), ["00100000", "00180000"])
        self.assertNotIn("cb->ws_x_margin()", plain["00100000"])
        self.assertRegex(sited["00100000"], r"80100000: addiu v0,a0,1 \*/\s+\{\s+const int64_t m = cb->ws_x_margin\(\);")
        self.assertEqual(sited["00180000"], plain["00180000"])

    @unittest.skipUnless(TCC, "tcc is not installed")
    def test_the_tcc_tier_builds_loadable_shards_in_its_own_folder(self):
        counts, published, _ = self.compile("--compiler", "tcc", "--tcc", TCC)
        self.assertEqual(counts, (2, 0, 0))
        self.check_published(published, self.tag("tcc"))

    def test_a_failing_compiler_counts_failures_and_leaves_nothing(self):
        counts, published, out = self.compile("--compiler", "gcc", "--gcc", "/bin/false", expect=1)
        self.assertEqual((counts, published), ((0, 2, 0), []))
        self.assertEqual(os.listdir(self.tag()), [])
        self.assertIn("the compiler exited 1", out)

    def test_a_run_that_cannot_start_still_ends_with_its_result_line(self):
        counts, _, out = self.compile("--compiler", "tcc", expect=1)
        self.assertEqual(counts, (0, 0, 0))
        self.assertIn("the tcc tier needs --tcc", out)
        os.remove(os.path.join(self.include, "overlay_codegen_hash.h"))
        counts, _, out = self.compile(expect=1)
        self.assertEqual(counts, (0, 0, 0))
        self.assertIn("overlay_codegen_hash.h", out)

    @unittest.skipUnless(TOOLCHAIN, "the staged toolkit is not named")
    def test_the_staged_toolkit_runs_as_the_runtime_composes_it(self):
        identity = runtime_identity()
        self.assertEqual(compile_overlays.codegen_identity(os.path.join(TOOLCHAIN, "include")), identity,
                         "the staged header names the runtime's own identity")
        with open(os.path.join(TOOLCHAIN, "compiler.txt")) as f:
            compiler = f.readline().rstrip("\n")
        self.assertTrue(os.access(compiler, os.X_OK), compiler)
        self.include = os.path.join(TOOLCHAIN, "include")
        command = [os.path.join(TOOLCHAIN, "python", "bin", "python3"),
                   os.path.join(TOOLCHAIN, "compile_overlays.py"),
                   "--vidazeiler", os.path.join(TOOLCHAIN, "velmorant-game"),
                   "--runtime-include", self.include, "--project-root", TOOLCHAIN]
        counts, published, _ = self.compile("--compiler", "gcc", "--gcc", compiler, command=command)
        self.assertEqual(counts, (2, 0, 0))
        self.check_published(published, self.tag(identity=identity))
        self.assertEqual(os.path.exists(os.path.join(TOOLCHAIN, "tcc", "tcc")), bool(TCC))
        if TCC:
            counts, published, _ = self.compile("--compiler", "tcc", "--tcc",
                                                os.path.join(TOOLCHAIN, "tcc", "tcc"), command=command)
            self.assertEqual(counts, (2, 0, 0))
            self.check_published(published, self.tag("tcc", identity=identity))


if __name__ == "__main__":
    unittest.main()
