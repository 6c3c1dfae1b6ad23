"""The generator on inputs nobody here wrote: a hand-written program that
comes without its ELF on a disc with SYSTEM.CNF, cue sheets with hostile
FILE names and INDEX lines, random and truncated PS-X EXE headers and random
text words, and a generation replaced as a whole even when writing fails
midway. Run by CTest with the built program and its disc in the environment
(see translated.cmake)."""

import contextlib
import io
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from velmorant_test_env import CC, CHILD_LIMIT, CLI, SOURCE_DIR, GeneratorTestCase, read_tree  # noqa: E402

sys.path.insert(0, os.path.dirname(CLI))
sys.dont_write_bytecode = True
import velmorant_cli  # noqa: E402
from codegen import generate  # noqa: E402

MIXED_EXE = os.environ.get("VELMORANT_MIXEDTEXT_EXE", "")
MIXED_BIN = os.environ.get("VELMORANT_MIXEDTEXT_BIN", "")
MIXED_CUE = os.environ.get("VELMORANT_MIXEDTEXT_CUE", "")
INCLUDES = [os.path.join(SOURCE_DIR, "runtime", "include")]
EXIT_DISC = 3


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.startswith("{")]


def run_inline(*args):
    """(exit code, stdout, stderr) of the command line run in this process."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            code = velmorant_cli.main(list(args))
        except SystemExit as stop:
            code = stop.code
    return code, out.getvalue(), err.getvalue()


def exe_file(payload, load=0x80010000, entry=0x80010000, size=None):
    header = bytearray(0x800)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, 0, load, len(payload) if size is None else size)
    struct.pack_into("<I", header, 0x30, 0x801FFFF0)
    return bytes(header) + bytes(payload)


class InputTestCase(GeneratorTestCase):
    TMP_PREFIX = "velmorant_inputs_test_"

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path

    def compile_all(self, folder):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".c"):
                cmd = [CC, "-std=c11", "-O0", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
                       os.path.join(folder, name), "-I", folder] + [f"-I{i}" for i in INCLUDES]
                result = subprocess.run(cmd, capture_output=True, text=True, timeout=CHILD_LIMIT)
                self.assertEqual(result.returncode, 0, f"{name}:\n{result.stderr}")

    def expect_clear_failure(self, code, out, err, expected_code):
        """One error report, the exit code, and no traceback."""
        self.assertEqual(code, expected_code, out + err)
        errors = [o for o in json_lines(out) if o["event"] == "error"]
        self.assertEqual(len(errors), 1, out)
        self.assertNotIn("Traceback", out + err)
        self.assertNotIn("internal error", out + err)
        return errors[0]["message"]


@unittest.skipUnless(os.path.isfile(MIXED_EXE) and os.path.isfile(MIXED_BIN), "the built disc is needed")
class HandWrittenProgramOnADisc(InputTestCase):
    """The program of demo/tests/mixedtext packed with its SYSTEM.CNF, and
    no ELF anywhere: generated as the code-generation host asks for it."""

    def setUp(self):
        super().setUp()
        for source in (MIXED_BIN, MIXED_CUE):
            shutil.copy(source, self.path(os.path.basename(source)))
        self.write("seeds.txt", "# none\n")
        self.write("game.toml", '[game]\nname = "Mixed"\nexe = "MIXED.EXE"\n\n'
                   '[vidazeiler]\nseeds = "seeds.txt"\nout_dir = "gen"\nout_stem = "mixed"\n')

    def test_translates_from_the_disc_and_sums_up(self):
        code, out, err = run_inline("generate", "--project-root", self.tmp, "--config", "game.toml",
                                    "--disc", os.path.basename(MIXED_CUE),
                                    "--gen-marker", "mixed_dispatch.c", "--json-progress")
        self.assertEqual(code, 0, out + err)
        (summary,) = [o for o in json_lines(out) if "summary" in o]
        details = summary["summary"]
        self.assertEqual(details["ended_early"],
                         [{"address": "0x80010040", "reason": "unknown instruction 0xFFFFFFFF"}])
        self.assertEqual(details["translated_words"] + details["data_words"], details["text_words"])
        self.assertGreater(details["data_words"], 0)
        files = read_tree(self.path("gen"))
        self.assertEqual(sorted(files), ["mixed_dispatch.c", "mixed_game.h", "mixed_game_00.c"])
        self.compile_all(self.path("gen"))

        # The same as from the program alone.
        exe = shutil.copy(MIXED_EXE, self.path("MIXED.EXE"))
        code, out, err = run_inline("generate", "--exe", exe, "--out-dir", self.path("direct"),
                                    "--out-stem", "mixed", "--gen-marker", "mixed_dispatch.c")
        self.assertEqual(code, 0, out + err)
        direct = read_tree(self.path("direct"))
        for name in ("mixed_game.h", "mixed_game_00.c"):
            self.assertEqual(files[name], direct[name], name)


@unittest.skipUnless(os.path.isfile(MIXED_BIN), "the built disc is needed")
class CueSheets(InputTestCase):
    """The data track's FILE name follows the runtime's rule; a name or an
    INDEX that cannot be followed is a disc error (exit 3), never a
    traceback."""

    def setUp(self):
        super().setUp()
        os.makedirs(self.path("disc", "sub"))
        os.makedirs(self.path("outside"))
        for where in (("disc", "track.bin"), ("disc", "sub", "inner.bin"), ("outside", "track.bin")):
            shutil.copy(MIXED_BIN, self.path(*where))

    def generate_from(self, cue_text):
        with open(self.path("disc", "game.cue"), "wb") as f:
            f.write(cue_text.encode("utf-8", "surrogateescape"))
        return run_inline("generate", "--disc", self.path("disc", "game.cue"), "--out-dir",
                          self.path("o"), "--json-progress")

    @staticmethod
    def sheet(name, index="00:00:00"):
        return f'FILE "{name}" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 {index}\n'

    def test_names_inside_the_sheets_folder_are_followed(self):
        for name in ("track.bin", "TRACK.BIN", "sub\\inner.bin", "sub/../track.bin", "./sub/INNER.bin"):
            with self.subTest(name):
                code, out, err = self.generate_from(self.sheet(name))
                self.assertEqual(code, 0, out + err)

    def test_names_that_leave_the_folder_or_hold_a_nul_are_refused(self):
        names = [self.path("outside", "track.bin"), "../outside/track.bin", "..\\outside\\track.bin",
                 "sub/../../outside/track.bin", "C:\\outside\\track.bin", "track.bin\0.txt"]
        for name in names:
            with self.subTest(repr(name)):
                message = self.expect_clear_failure(*self.generate_from(self.sheet(name)), EXIT_DISC)
                self.assertIn("such names are not followed", message)
        # Unquoted too.
        message = self.expect_clear_failure(
            *self.generate_from("FILE ../outside/track.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"),
            EXIT_DISC)
        self.assertIn("not followed", message)

    def test_an_index_beyond_any_disc_is_refused(self):
        cases = [("9999999999999999:00:00", "lies beyond any disc"),
                 ("477218:35:23", "lies beyond any disc"),       # 2^31 frames
                 ("9" * 5000 + ":00:00", "lies beyond any disc"),  # more digits than int() takes
                 ("0" * 5000 + "1:00:00", "past the end of the image"),
                 ("477218:35:22", "past the end of the image"),
                 ("70:00:00", "past the end of the image")]
        for index, expected in cases:
            with self.subTest(index if len(index) < 30 else f"{index[:12]}... ({len(index)} characters)"):
                message = self.expect_clear_failure(*self.generate_from(self.sheet("track.bin", index)),
                                                    EXIT_DISC)
                self.assertIn(expected, message)


class RandomPrograms(InputTestCase):
    """Random and truncated headers and random text words: every run ends
    with one clear error report and its exit code, or with a translation
    that compiles."""

    CASES = 400

    @staticmethod
    def random_text(rng, words):
        """Random words, half of them in the shape of plain instructions, so
        that descent gets somewhere before it meets one that is none."""
        out = []
        for _ in range(words):
            if rng.random() < 0.5:
                out.append(rng.getrandbits(32))
            else:
                op = rng.choice([0x00, 0x04, 0x05, 0x09, 0x0D, 0x0F, 0x23, 0x2B, 0x02, 0x03])
                word = (op << 26) | rng.getrandbits(26)
                if op == 0x00:
                    word = (word & ~0x3F) | rng.choice([0x00, 0x08, 0x09, 0x21, 0x25, 0x2A])
                if op in (0x02, 0x03):   # jumps into the text
                    word = (op << 26) | ((0x80010000 + 4 * rng.randrange(words)) >> 2 & 0x03FFFFFF)
                out.append(word)
        return b"".join(struct.pack("<I", w) for w in out)

    def random_exe(self, rng, k):
        text = self.random_text(rng, rng.choice([1, 2, 16, 64, 256, 2048]))
        exe = bytearray(exe_file(text, entry=0x80010000 + 4 * rng.randrange(len(text) // 4)))
        kind = k % 4
        if kind == 1:    # a random header field
            offset = rng.choice([0x10, 0x18, 0x1C])
            struct.pack_into("<I", exe, offset, rng.getrandbits(32))
        elif kind == 2:  # truncated anywhere
            exe = exe[:rng.randrange(len(exe) + 1)]
        elif kind == 3:  # random header bytes, magic kept or not
            for _ in range(rng.randrange(1, 6)):
                exe[rng.randrange(0x40)] = rng.getrandbits(8)
        return bytes(exe)

    def test_every_run_ends_clearly(self):
        rng = random.Random(0x5EED)
        translated = []
        for k in range(self.CASES):
            exe = self.write(f"r{k}.exe", self.random_exe(rng, k))
            out_dir = self.path(f"o{k}")
            with self.subTest(case=k):
                code, out, err = run_inline("generate", "--exe", exe, "--out-dir", out_dir,
                                            "--out-stem", "r", "--json-progress")
                self.assertNotIn("Traceback", out + err)
                if code == 0:
                    self.assertEqual([o for o in json_lines(out) if o["event"] == "error"], [])
                    self.assertIn("r_dispatch.c", os.listdir(out_dir))
                    translated.append(out_dir)
                else:
                    self.expect_clear_failure(code, out, err, 1)
                    self.assertFalse(os.path.exists(out_dir), "nothing is written on failure")
        self.assertGreater(len(translated), self.CASES // 8, "some random programs translate")
        for out_dir in translated[:6]:
            self.compile_all(out_dir)

    def test_the_command_line_itself_prints_no_traceback(self):
        """The real process, on an empty file and on a header that claims
        more bytes than there are, in both output forms."""
        empty = self.write("empty.exe", b"")
        short = self.write("short.exe", exe_file(b"\0" * 16, size=0x1000))
        for exe in (empty, short):
            for form in ([], ["--json-progress"]):
                result = subprocess.run([sys.executable, "-B", CLI, "generate", "--exe", exe,
                                         "--out-dir", self.path("o"), *form],
                                        capture_output=True, text=True, timeout=CHILD_LIMIT)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertNotIn("Traceback", result.stdout + result.stderr)
                self.assertIn("PS-X EXE" if exe == empty else "does not match the file",
                              result.stdout + result.stderr)

    def test_an_image_outside_main_ram_is_refused(self):
        for load, size in ((0x1F800000, 0x100), (0xBFC00000, 0x100), (0xC0010000, 0x100),
                           (0x807FFF00, 0x200)):
            with self.subTest(f"0x{load:08X}+0x{size:X}"):
                exe = self.write("far.exe", exe_file(b"\0" * size, load=load, entry=load))
                message = self.expect_clear_failure(
                    *run_inline("generate", "--exe", exe, "--out-dir", self.path("o"), "--json-progress"), 1)
                self.assertRegex(message, "not in main RAM|runs past the end of RAM")


class Configurations(InputTestCase):
    """A game.toml or seed list the generator cannot follow is one clear
    error, never a traceback."""

    def test_unusable_configurations(self):
        self.write("p.exe", exe_file(struct.pack("<II", 0x03E00008, 0)))
        good = '[game]\nname = "p"\nexe = "p.exe"\n[vidazeiler]\nseeds = "seeds.txt"\n'
        cases = [
            ("not UTF-8", good.encode() + b"# \xff\xfe\n", "", "is not UTF-8 text"),
            ("out_dir not a string", good + "out_dir = 5\n", "", "out_dir must be a string"),
            ("patch not an array", good + "patch = 3\n", "", "must be an array of tables"),
            ("a seed list that is not text", good, b"0x80010000\n\xff\n", "is not UTF-8 text"),
            ("a seed that is no number", good, "main\n", "expected hex string"),
            ("a number of more digits than Python converts", good + "x = " + "9" * 5000 + "\n", "",
             "unusable value"),
            ("a huge hexadecimal number where text belongs", good.replace(
                '[game]\n', '[game]\nload_address = 0x' + "F" * 5000 + '\n'), "",
             "expected hex string, got int"),
        ]
        for name, toml, seeds, expected in cases:
            with self.subTest(name):
                self.write("game.toml", toml)
                self.write("seeds.txt", seeds)
                message = self.expect_clear_failure(
                    *run_inline("generate", "--project-root", self.tmp, "--config", "game.toml",
                                "--out-dir", self.path("o"), "--json-progress"), 1)
                self.assertIn(expected, message)


class WholeGeneration(InputTestCase):
    """A generation replaces the old one as a whole: the dispatch unit is
    the marker that says a generation is complete."""

    MARKER = "g_dispatch.c"

    def old_generation(self):
        out = self.path("gen")
        os.makedirs(out)
        for name in ("g_game.h", "g_game_00.c", "g_game_01.c", "g_game_02.c", self.MARKER, "notes.txt"):
            with open(os.path.join(out, name), "w") as f:
                f.write(f"old {name}\n")
        return out

    NEW = {"g_game.h": ["new header"], "g_game_00.c": ["new unit 0"], "g_game_01.c": ["new unit 1"],
           MARKER: ["new marker"]}

    def write_new(self, out):
        generate._write_files(out, self.NEW, self.MARKER, "g_game_*.c")

    def test_the_new_set_replaces_the_old_and_stale_units_go(self):
        out = self.old_generation()
        self.write_new(out)
        files = read_tree(out)
        self.assertEqual(sorted(files), sorted(list(self.NEW) + ["notes.txt"]))
        for name, lines in self.NEW.items():
            self.assertEqual(files[name].decode(), "\n".join(lines) + "\n")

    def test_a_failure_while_writing_leaves_the_old_generation(self):
        real_stage = generate._stage
        for fail_at in range(len(self.NEW)):
            with self.subTest(fail_at=fail_at):
                shutil.rmtree(self.path("gen"), ignore_errors=True)
                out = self.old_generation()
                before = read_tree(out)
                calls = []

                def stage(directory, lines):
                    calls.append(1)
                    if len(calls) > fail_at:
                        raise OSError(28, "No space left on device")
                    return real_stage(directory, lines)

                with mock.patch.object(generate, "_stage", stage):
                    with self.assertRaises(generate.GenerateError):
                        self.write_new(out)
                self.assertEqual(read_tree(out), before)

    def test_a_failure_while_switching_leaves_no_marker_and_no_temporary_file(self):
        real_replace = os.replace
        for fail_at in range(len(self.NEW)):
            with self.subTest(fail_at=fail_at):
                shutil.rmtree(self.path("gen"), ignore_errors=True)
                out = self.old_generation()
                calls = []

                def replace(src, dst):
                    calls.append(1)
                    if len(calls) > fail_at:
                        raise OSError(5, "Input/output error")
                    return real_replace(src, dst)

                with mock.patch.object(generate.os, "replace", replace):
                    with self.assertRaises(generate.GenerateError):
                        self.write_new(out)
                names = os.listdir(out)
                self.assertNotIn(self.MARKER, names)
                self.assertEqual([n for n in names if n.startswith(".velmorant-")], [])

    def test_the_command_line_switches_a_generation_with_fewer_units(self):
        exe = self.write("p.exe", exe_file(b"".join(struct.pack("<I", w) for w in
                                                    [0x03E00008, 0x24020007] * 64)))
        for units in ("3", "1"):
            code, out, err = run_inline("generate", "--exe", exe, "--out-dir", self.path("gen"),
                                        "--out-stem", "g", "--units", units)
            self.assertEqual(code, 0, out + err)
        self.assertEqual(sorted(os.listdir(self.path("gen"))), ["g_dispatch.c", "g_game.h", "g_game_00.c"])


if __name__ == "__main__":
    unittest.main()
