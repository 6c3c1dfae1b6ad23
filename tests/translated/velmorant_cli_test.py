"""The generator's command line: generate from an EXE, a disc image (.iso,
.bin/.cue) or a project's game.toml, byte-identical output, the JSON progress
lines, exit codes, error messages, and C that compiles cleanly for every kind
of instruction. Run by CTest with the paths of the built test program in the
environment (see translated.cmake)."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from guest_symbols import code_symbols  # noqa: E402
from velmorant_test_env import (  # noqa: E402
    A0, A1, CC, CHILD_LIMIT, CLI, JR_RA, NOP, RA, SOURCE_DIR, SP, T9, V0, V1, ZERO, GeneratorTestCase, cli,
    i_type, j_type, r_type, read_tree, run_all, tool)

TEST_EXE = os.environ.get("VELMORANT_TEST_EXE", "")
TEST_ELF = os.environ.get("VELMORANT_TEST_ELF", "")
GENISOIMAGE = tool("VELMORANT_GENISOIMAGE", "genisoimage")
CMAKE = tool("VELMORANT_CMAKE", "cmake")
INCLUDES = [os.path.join(SOURCE_DIR, "runtime", "include")]


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.startswith("{")]


# ---- Building inputs ----

def branch(op, rs, rt, at, target):
    return i_type(op, rs, rt, (target - at - 4) >> 2)


def make_exe(words_at, load=0x80010000, entry=0x80010000, size=0x800):
    """A PS-X EXE whose image holds the given {address: word} map."""
    image = bytearray(size)
    for address, word in words_at.items():
        struct.pack_into("<I", image, address - load, word)
    header = bytearray(0x800)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, 0, load, size)
    struct.pack_into("<I", header, 0x30, 0x801FFFF0)
    return bytes(header) + bytes(image)


def program(base, words):
    return {base + 4 * k: w for k, w in enumerate(words)}


def iso_to_raw(iso_path, bin_path, cue_path):
    """Wraps 2,048-byte sectors into 2,352-byte MODE2 Form 1 sectors."""
    with open(iso_path, "rb") as f:
        data = f.read()
    out = bytearray()
    bcd = lambda v: (v // 10) << 4 | v % 10  # noqa: E731
    for lba in range(len(data) // 2048):
        frames = lba + 150
        out += b"\x00" + b"\xff" * 10 + b"\x00"
        out += bytes([bcd(frames // 4500), bcd(frames // 75 % 60), bcd(frames % 75), 2])
        out += b"\x00\x00\x08\x00\x00\x00\x08\x00"
        out += data[lba * 2048:(lba + 1) * 2048]
        out += bytes(280)
    with open(bin_path, "wb") as f:
        f.write(out)
    with open(cue_path, "w") as f:
        f.write(f'FILE "{os.path.basename(bin_path)}" BINARY\n'
                "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n")


class CliTestCase(GeneratorTestCase):
    TMP_PREFIX = "velmorant_cli_test_"

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.path(name), mode) as f:
            f.write(data)
        return self.path(name)

    def compile_all(self, folder):
        names = [name for name in sorted(os.listdir(folder)) if name.endswith(".c")]
        includes = [arg for inc in INCLUDES for arg in ("-I", inc)]
        results = run_all([[CC, "-std=c11", "-O1", "-Wall", "-Wextra", "-Werror", "-c",
                            os.path.join(folder, name), "-o", os.devnull, "-I", folder, *includes]
                           for name in names])
        for name, result in zip(names, results):
            self.assertEqual(result.returncode, 0, f"{name}:\n{result.stderr}")

    def make_iso(self, files, name="disc.iso"):
        if not GENISOIMAGE:
            self.skipTest("genisoimage is not installed")
        root = self.path(name + ".root")
        os.makedirs(root)
        for fname, data in files.items():
            with open(os.path.join(root, fname), "wb") as f:
                f.write(data)
        iso = self.path(name)
        subprocess.run([GENISOIMAGE, "-quiet", "-o", iso, "-V", "VELMORANT", root], check=True, timeout=CHILD_LIMIT)
        return iso


@unittest.skipUnless(os.path.isfile(TEST_EXE), "the built test program is needed")
class GenerateFromImages(CliTestCase):
    def test_output_is_byte_identical_across_runs(self):
        for out in ("a", "b"):
            self.generate("--exe", TEST_EXE, "--elf", TEST_ELF, "--out-dir", self.path(out),
                          "--out-stem", "t", "--units", "3")
        first, second = read_tree(self.path("a")), read_tree(self.path("b"))
        self.assertEqual(sorted(first), ["t_dispatch.c", "t_game.h", "t_game_00.c", "t_game_01.c",
                                         "t_game_02.c"])
        self.assertEqual(first, second)

    def test_json_progress_is_one_compact_object_per_line(self):
        result = self.generate("--exe", TEST_EXE, "--elf", TEST_ELF, "--out-dir", self.path("o"),
                               "--json-progress")
        lines = result.stdout.splitlines()
        self.assertTrue(lines)
        for line in lines:
            self.assertTrue(line.startswith("{"), line)
            obj = json.loads(line)
            self.assertIn(obj["event"], ("phase", "log"))
            self.assertIsInstance(obj["message"], str)
            self.assertIsInstance(obj["phase"], str)
            if obj["event"] == "phase":
                self.assertIn('"event":"phase"', line)
                self.assertTrue(0 <= obj["pct"] <= 1)
        last = json.loads(lines[-1])
        self.assertEqual((last["phase"], last["pct"]), ("done", 1))

    def test_iso_bin_and_cue_boot_the_same_program(self):
        with open(TEST_EXE, "rb") as f:
            exe = f.read()
        cnf = b"BOOT = cdrom:\\SLUS_999.99;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"
        iso = self.make_iso({"SYSTEM.CNF": cnf, "SLUS_999.99": exe})
        direct = self.write("SLUS_999.99", exe)
        iso_to_raw(iso, self.path("disc.bin"), self.path("disc.cue"))
        outputs = []
        for k, source in enumerate([("--exe", direct), ("--disc", iso),
                                    ("--disc", self.path("disc.cue")),
                                    ("--disc", self.path("disc.bin"))]):
            self.generate(*source, "--elf", TEST_ELF, "--out-dir", self.path(f"o{k}"),
                          "--out-stem", "g")
            outputs.append(read_tree(self.path(f"o{k}")))
        for other in outputs[1:]:
            self.assertEqual(outputs[0], other)

    def test_descent_without_symbols_follows_jump_tables(self):
        result = self.generate("--exe", TEST_EXE, "--out-dir", self.path("o"), "--out-stem", "d",
                               "--units", "2")
        self.assertIn("recursive descent", result.stderr)
        with open(TEST_ELF, "rb") as f:
            symbols = code_symbols(f.read())
        text = "".join(v.decode() for v in read_tree(self.path("o")).values())
        for name in ("main", "classify", "rebased", "prog_switch", "fib", "hanoi", "__udivdi3"):
            self.assertIn(f"void func_{symbols[name]:08X}(CPUState *cpu)\n{{", text, name)
        # main's, classify's, rebased's and the state machine's tables, and
        # tail_lui's jump through the one address its LUI/ADDIU pair makes.
        self.assertEqual(text.count("switch (target)"), 5)
        self.compile_all(self.path("o"))

    def test_symbols_make_a_second_entry_an_alias(self):
        self.generate("--exe", TEST_EXE, "--elf", TEST_ELF, "--out-dir", self.path("o"),
                      "--out-stem", "s")
        with open(TEST_ELF, "rb") as f:
            symbols = code_symbols(f.read())
        header = read_tree(self.path("o"))["s_game.h"].decode()
        first, second = symbols["alias_routine"], symbols["alias_second"]
        self.assertIn(f"void psx_alias_body_{first:08X}(CPUState *cpu, uint32_t entry);", header)
        self.assertIn(f"void func_{second:08X}(CPUState *cpu);", header)
        dispatch = read_tree(self.path("o"))["s_dispatch.c"].decode()
        self.assertRegex(dispatch, rf"\{{0x{second:08X}u, 0u, \d+u, 1u, func_{second:08X}\}}")
        self.compile_all(self.path("o"))


# Every site table of game.toml that the generator reads, present and empty.
EMPTY_SITE_TABLES = """
[widescreen]
sprite_tag_funcs = []
signed_x_bound = []
[widescreen.cull]
bias_sites = []
bias_lower_sites = []
range_sites = []
screen_x_sites = []
slti_sites = []
slti_lower_sites = []
bltz_sites = []
bgez_sites = []
negsub_sites = []
vxrange_sites = []
depth_sites = []
plane_nx_sites = []
xclip_load_sites = []
branch_keep_sites = []
clip_edge_x_load_sites = []
packed_x = []
masked_reject = []
keep = []
sxy = []
scale = []
angle = []
[widescreen.cull.aspect_cone]
sites = []
[widescreen.bg2d]
ring_cols = 32
[widescreen.backdrop]
x_sites = []
[netplay]
local_viewport_width_sites = []
[draw_distance]
clamp = []
[mod_immediate]
sites = []
"""


@unittest.skipUnless(os.path.isfile(TEST_EXE), "the built test program is needed")
class SiteTables(CliTestCase):
    """The instructions game.toml's site tables name call the runtime;
    every other instruction is generated as without the tables."""

    def config(self, tables):
        self.write("seeds.txt", "")
        return self.write("game.toml", f"""
[game]
name = "t"
exe = "{TEST_EXE}"

[vidazeiler]
seeds = "seeds.txt"
{tables}""")

    def generate_with(self, out, *config):
        self.generate("--project-root", self.tmp, *config, "--exe", TEST_EXE, "--elf", TEST_ELF,
                      "--out-dir", self.path(out), "--out-stem", "t", "--units", "3")
        return read_tree(self.path(out))

    def first_words(self, *tests):
        """The address of the first text word each test accepts."""
        with open(TEST_EXE, "rb") as f:
            exe = f.read()
        load, size = struct.unpack_from("<II", exe, 0x18)
        words = [(load + 4 * k, struct.unpack_from("<I", exe, 0x800 + 4 * k)[0]) for k in range(size // 4)]
        return [next(a for a, w in words if test(w)) for test in tests]

    def test_empty_tables_leave_every_unit_as_without_them(self):
        plain = self.generate_with("plain")
        self.assertEqual(self.generate_with("empty", "--config", self.config(EMPTY_SITE_TABLES)), plain)
        # Sites outside the program's text touch nothing either.
        far = self.config('[widescreen.cull]\nslti_sites = ["0x80700000"]\nbltz_sites = ["0x80700004"]\n'
                          '[widescreen.bg2d]\ncount_site = "0x80700008"\n')
        self.assertEqual(self.generate_with("far", "--config", far), plain)

    def test_each_named_instruction_calls_the_runtime_and_nothing_else_does(self):
        slti, bne, addiu, lw, ori = self.first_words(
            lambda w: w >> 26 == 10, lambda w: w >> 26 == 5,
            lambda w: w >> 26 == 9 and (w >> 21) & 31 not in (0, 29) and (w >> 16) & 31,
            lambda w: w >> 26 == 35 and (w >> 16) & 31, lambda w: w >> 26 == 13 and (w >> 16) & 31)
        with open(TEST_EXE, "rb") as f:
            exe = f.read()
        load = struct.unpack_from("<I", exe, 0x18)[0]
        word = lambda a: struct.unpack_from("<I", exe, 0x800 + a - load)[0]  # noqa: E731
        tables = f"""
[widescreen.cull]
slti_sites = ["0x{slti:08X}"]
branch_keep_sites = ["0x{bne:08X}"]
[widescreen.bg2d]
count_site = "0x{lw:08X}"
[[draw_distance.clamp]]
address = "0x{addiu:08X}"
expected = "0x{word(addiu):08X}"
reg = {(word(addiu) >> 21) & 31}
max = 100
[[mod_immediate.sites]]
address = "0x{ori:08X}"
expected = "0x{word(ori):08X}"
group = 3
values = [7, 9]
"""
        files = self.generate_with("sites", "--config", self.config(tables))
        text = "".join(v.decode() for v in files.values())
        calls = {name: set(re.findall(rf"\b{name}\((?:cpu, )?0x([0-9A-F]{{8}})u", text))
                 for name in ("psx_ws_site_alu", "psx_ws_site_branch", "psx_ws_site_result", "psx_site_clamp",
                              "psx_site_immediate")}
        self.assertEqual(calls, {"psx_ws_site_alu": {f"{slti:08X}"}, "psx_ws_site_branch": {f"{bne:08X}"},
                                 "psx_ws_site_result": {f"{lw:08X}"}, "psx_site_clamp": {f"{addiu:08X}"},
                                 "psx_site_immediate": {f"{ori:08X}"}})
        self.compile_all(self.path("sites"))


class AutomaticCullSites(CliTestCase):
    """With automatic culling on, the compares with a screen-width
    immediate and the BLTZ such a compare follows ask the runtime, which
    decides from the code around them as the interpreter does."""

    def test_width_compares_and_their_bltz_ask_the_runtime(self):
        base = 0x80010000
        words = program(base, [
            i_type(0x0A, A0, V0, 320),                  # slti v0,a0,320: a candidate
            i_type(0x0A, A0, V1, 100),                  # slti v1,a0,100: another bound
            i_type(0x01, A1, 0, 2),                     # bltz a1,+2, its delay slot a width compare
            i_type(0x0B, A0, V0, 321),                  # sltiu v0,a0,321
            JR_RA,
            NOP,
        ])
        self.write("MAIN.EXE", make_exe(words))
        self.write("seeds.txt", "")
        found = {}
        for auto in ("true", "false"):
            self.write("game.toml", f"""
[game]
name = "auto"
exe = "MAIN.EXE"
[vidazeiler]
seeds = "seeds.txt"
[widescreen.cull]
auto_screen_x = {auto}
""")
            self.generate("--project-root", self.tmp, "--config", "game.toml", "--out-dir", self.path(auto),
                          "--out-stem", "a")
            text = "".join(v.decode() for v in read_tree(self.path(auto)).values())
            found[auto] = set(re.findall(r"psx_ws_site_\w+\((?:cpu, )?0x([0-9A-F]{8})u", text))
            self.compile_all(self.path(auto))
        self.assertEqual(found, {"true": {f"{base:08X}", f"{base + 8:08X}", f"{base + 12:08X}"}, "false": set()})


@unittest.skipUnless(os.path.isfile(TEST_EXE), "the built test program is needed")
class DiscoveryModes(CliTestCase):
    def config(self, discovery):
        self.write("seeds.txt", "")
        return self.write("game.toml", f"""
[game]
name = "modes"
exe = "{TEST_EXE}"

[vidazeiler]
seeds = "seeds.txt"
discovery = "{discovery}"
""")

    def test_reachable_leaves_out_functions_only_data_points_to(self):
        with open(TEST_ELF, "rb") as f:
            symbols = code_symbols(f.read())
        for mode, expected in (("whole-image", True), ("reachable", False)):
            self.generate("--project-root", self.tmp, "--config", self.config(mode), "--elf", TEST_ELF,
                          "--out-dir", self.path(mode), "--out-stem", "m")
            header = read_tree(self.path(mode))["m_game.h"].decode()
            # add3 is reached only through a table of function pointers in data.
            self.assertEqual(f"void func_{symbols['add3']:08X}(" in header, expected, mode)
            self.assertIn(f"void func_{symbols['main']:08X}(", header)

    def test_a_bad_discovery_value_fails(self):
        result = self.generate("--project-root", self.tmp, "--config", self.config("Reachable"),
                               expect=1)
        self.assertIn("'whole-image' or 'reachable'", result.stderr)


class ProjectCase(CliTestCase):
    """A project folder with a program for a disc, its seed list and the
    host's flow: --project-root, --config, --disc, --gen-marker."""

    def setUp(self):
        super().setUp()
        # Two routines: main calls helper; helper is also listed in the seeds.
        base = 0x80010000
        words = program(base, [
            i_type(0x09, SP, SP, -8),                 # addiu sp,sp,-8
            i_type(0x2B, SP, RA, 4),                  # sw ra,4(sp)
            j_type(0x03, base + 0x40),                # jal helper
            NOP,
            i_type(0x23, SP, RA, 4),                  # lw ra,4(sp)
            NOP,
            JR_RA,
            i_type(0x09, SP, SP, 8),                  # addiu sp,sp,8
        ])
        words.update(program(base + 0x40, [JR_RA, i_type(0x09, ZERO, V0, 7)]))
        words.update(program(base + 0x80, [JR_RA, i_type(0x09, ZERO, V0, 9)]))
        self.exe = make_exe(words)
        self.write("seeds.txt", "# extra entries\n0x80010080\n")
        self.cnf = b"BOOT=cdrom:\\GAME\\MAIN.EXE;1\n"

    def toml(self, extra=""):
        return self.write("game.toml", f"""
[game]
name = "Test \\"Game\\""
exe = "MAIN.EXE"

[vidazeiler]
seeds = "seeds.txt"
out_dir = "gen"
out_stem = "testgame"
{extra}
""")

    def disc(self, exe=None, cnf=None, exe_name="MAIN.EXE"):
        if not GENISOIMAGE:
            self.skipTest("genisoimage is not installed")
        root = self.path("disc.root")
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(os.path.join(root, "GAME"))
        with open(os.path.join(root, "SYSTEM.CNF"), "wb") as f:
            f.write(self.cnf if cnf is None else cnf)
        with open(os.path.join(root, "GAME", exe_name), "wb") as f:
            f.write(self.exe if exe is None else exe)
        iso = self.path("disc.iso")
        if os.path.exists(iso):
            os.unlink(iso)
        subprocess.run([GENISOIMAGE, "-quiet", "-o", iso, root], check=True, timeout=CHILD_LIMIT)
        return iso

    def host_generate(self, disc, expect=0):
        return self.generate("--project-root", self.tmp, "--config", "game.toml", "--disc", disc,
                             "--gen-marker", "testgame_dispatch.c", "--json-progress", expect=expect)


class GenerateFromAProject(ProjectCase):
    def test_generates_into_the_configured_folder(self):
        self.toml()
        self.host_generate(self.disc())
        files = read_tree(self.path("gen"))
        self.assertEqual(sorted(files), ["testgame_dispatch.c", "testgame_game.h", "testgame_game_00.c"])
        dispatch = files["testgame_dispatch.c"].decode()
        self.assertIn('"Test \\"Game\\""', dispatch)
        self.assertIn('"generated/title_dispatch.c"', dispatch)
        self.assertIn('"VELMORANT_PROJECT_ROOT"', dispatch)
        header = files["testgame_game.h"].decode()
        for address in ("80010000", "80010040", "80010080"):
            self.assertIn(f"void func_{address}(CPUState *cpu);", header)
        self.compile_all(self.path("gen"))

    def test_the_listed_sprite_builders_tag_their_packets(self):
        self.toml("""
[widescreen]
sprite_anchor_addr = "0x801F0100"
sprite_tag_funcs = ["0x00010080"]
""")
        self.host_generate(self.disc())
        files = read_tree(self.path("gen"))
        unit = files["testgame_game_00.c"].decode()
        self.assertEqual(unit.count("psx_ws_sprite_tag(cpu);"), 1)
        self.assertIn("void psx_ws_sprite_tag(CPUState *cpu);", files["testgame_game.h"].decode())
        self.compile_all(self.path("gen"))

    def test_a_patch_replaces_the_expected_word(self):
        self.toml("""
[[vidazeiler.patch]]
id = "seven-to-eight"
address = "0x80010044"
expected = "0x24020007"
replacement = "0x24020008"
""")
        self.host_generate(self.disc())
        unit = read_tree(self.path("gen"))["testgame_game_00.c"].decode()
        # addiu v0,zero,8 in place of addiu v0,zero,7.
        self.assertIn("r2 = 0x00000008u;", unit)
        self.assertNotIn("r2 = 0x00000007u;", unit)

    def test_a_patch_that_does_not_match_fails(self):
        self.toml("""
[[vidazeiler.patch]]
id = "wrong"
address = "0x80010044"
expected = "0x12345678"
replacement = "0x00000000"
""")
        result = self.host_generate(self.disc(), expect=1)
        error = [o for o in json_lines(result.stdout) if o["event"] == "error"]
        self.assertTrue(error and "'wrong'" in error[0]["message"], result.stdout)

    def test_a_disc_that_boots_another_program_is_refused(self):
        self.toml()
        other = self.disc(cnf=b"BOOT = cdrom:\\GAME\\OTHER.EXE;1\n", exe_name="OTHER.EXE")
        result = self.host_generate(other, expect=3)
        self.assertIn("boots OTHER.EXE", result.stdout)
        missing = self.disc(cnf=b"BOOT = cdrom:\\GAME\\GONE.EXE;1\n")
        result = self.host_generate(missing, expect=3)
        self.assertIn("not on the disc", result.stdout)

    def test_unreadable_discs_exit_with_3(self):
        self.toml()
        garbage = self.write("garbage.iso", b"\x5a" * 40000)
        no_exe = self.disc(exe=b"not an executable" * 200)
        cases = [self.path("missing.iso"), garbage, no_exe, self.write("bad.cue", "TRACK 01 AUDIO\n")]
        for disc in cases:
            result = self.host_generate(disc, expect=3)
            errors = [o for o in json_lines(result.stdout) if o["event"] == "error"]
            self.assertEqual(len(errors), 1, result.stdout)
            self.assertTrue(errors[0]["message"])


class ANewTitle(ProjectCase):
    """A project without its game.toml: the generator writes one from the
    disc (never over one that exists) and generates with it."""

    def disc_named(self, volume, serial="SLUS_123.45", cnf=None, header_area=b"North America area"):
        if not GENISOIMAGE:
            self.skipTest("genisoimage is not installed")
        root = self.path("new.root")
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        exe = bytearray(self.exe)
        exe[0x4C:0x4C + 60] = (b"Sony Computer Entertainment Inc. for " + header_area).ljust(60, b"\0")
        if cnf is not False:
            with open(os.path.join(root, "SYSTEM.CNF"), "wb") as f:
                f.write(cnf or f"BOOT = cdrom:\\{serial};1\n".encode())
            with open(os.path.join(root, serial), "wb") as f:
                f.write(bytes(exe))
        iso = self.path(f"{volume or 'blank'}.iso")
        # A blank volume name is none.
        subprocess.run([GENISOIMAGE, "-quiet", "-o", iso, "-V", volume or " ", root], check=True, timeout=CHILD_LIMIT)
        return iso

    def new_generate(self, disc, expect=0):
        return self.generate("--project-root", self.tmp, "--config", "game.toml", "--disc", disc,
                             "--gen-marker", "title_dispatch.c", "--json-progress", expect=expect)

    def test_the_disc_fills_the_new_game_toml_and_generation_uses_it(self):
        disc = self.disc_named("SPACE_QUEST")
        os.unlink(self.path("seeds.txt"))
        result = self.new_generate(disc)
        import tomllib
        with open(self.path("game.toml"), "rb") as f:
            doc = tomllib.load(f)
        game = doc["game"]
        self.assertEqual(game["name"], "SPACE_QUEST")
        self.assertEqual(game["id"], "SLUS_123.45")
        self.assertEqual(game["region"], "NTSC-U")
        self.assertEqual(game["exe"], "SLUS_123.45")
        self.assertEqual((game["load_address"], game["entry_pc"], game["text_size"]),
                         ("0x80010000", "0x80010000", "0x00000800"))
        self.assertEqual(game["discs"], [disc])
        self.assertEqual(doc["runtime"]["window_title"], "SPACE_QUEST")
        self.assertTrue(os.path.isfile(self.path("seeds.txt")))
        written = [o for o in json_lines(result.stdout) if o["event"] == "result"]
        self.assertEqual(len(written), 1, result.stdout)
        self.assertEqual(written[0]["config"], self.path("game.toml"))
        self.assertEqual(written[0]["missing"], [])
        self.assertIn(self.path("game.toml"), written[0]["message"])
        self.assertIn("title_dispatch.c", read_tree(self.path("generated")))

    def test_what_the_disc_does_not_say_is_named(self):
        result = self.new_generate(self.disc_named("", serial="GAME.EXE", header_area=b"somewhere"))
        (written,) = [o for o in json_lines(result.stdout) if o["event"] == "result"]
        self.assertEqual([m.split(" ")[0] for m in written["missing"]], ["name", "region"])
        import tomllib
        with open(self.path("game.toml"), "rb") as f:
            game = tomllib.load(f)["game"]
        self.assertEqual(game["name"], "GAME.EXE")
        self.assertNotIn("region", game)

    def test_an_existing_game_toml_is_kept(self):
        self.toml()
        with open(self.path("game.toml"), "rb") as f:
            before = f.read()
        self.host_generate(self.disc())
        with open(self.path("game.toml"), "rb") as f:
            self.assertEqual(f.read(), before)

    def test_a_disc_naming_no_program_changes_nothing_in_the_project(self):
        disc = self.disc_named("EMPTY", cnf=False)
        before = sorted(os.listdir(self.tmp))
        result = self.new_generate(disc, expect=3)
        (error,) = [o for o in json_lines(result.stdout) if o["event"] == "error"]
        self.assertIn(disc, error["message"])
        self.assertIn("neither SYSTEM.CNF nor PSX.EXE", error["message"])
        self.assertEqual(sorted(os.listdir(self.tmp)), before)

    def test_every_missing_field_is_named_at_once(self):
        self.write("game.toml", '[game]\nid = "X"\n')
        result = self.generate("--project-root", self.tmp, "--config", "game.toml", expect=1)
        self.assertIn("missing [game] 'name', [game] 'exe' (or 'rom') and the [vidazeiler] block with its "
                      "'seeds' field", result.stderr)


class MixedCodeAndData(CliTestCase):
    """A word that is no instruction ends its path, not the run; the
    summary says how much was translated and where paths ended."""

    WORDS = (0x44000000, 0x00000034, 0x42000001, 0x41000000, 0x52444441)

    def exe_with(self, word):
        return self.write("mixed.exe", make_exe(program(0x80010000, [
            i_type(0x09, ZERO, V0, 1), word, JR_RA, NOP])))

    def test_the_summary_is_one_json_report(self):
        for word in self.WORDS:
            with self.subTest(f"0x{word:08X}"):
                out = self.path(f"o{word:08X}")
                result = self.generate("--exe", self.exe_with(word), "--out-dir", out, "--out-stem", "m",
                                       "--json-progress")
                summaries = [o for o in json_lines(result.stdout) if "summary" in o]
                self.assertEqual(len(summaries), 1, result.stdout)
                summary = summaries[0]
                self.assertEqual(summary["event"], "log")
                self.assertEqual(summary["summary"]["text_words"], 0x800 // 4)
                self.assertEqual(summary["summary"]["translated_words"], 1)
                self.assertEqual(summary["summary"]["data_words"], 0x800 // 4 - 1)
                (ended,) = summary["summary"]["ended_early"]
                self.assertEqual(ended["address"], "0x80010004")
                self.assertTrue(ended["reason"].endswith(f"instruction 0x{word:08X}"), ended)
                self.assertIn("1 path ended early", summary["message"])
                # The block before the word exits to the runtime there.
                unit = read_tree(out)["m_game_00.c"].decode()
                self.assertIn("PSX_LEAVE(0x80010004u, ", unit)
        self.compile_all(out)

    def test_the_plain_output_holds_the_same_summary(self):
        result = self.generate("--exe", self.exe_with(0x52444441), "--out-dir", self.path("o"))
        self.assertIn("velmorant: translated 1 of 512 text words (0.2%), 511 left as data; "
                      "1 path ended early\nvelmorant:   0x80010004: unknown instruction 0x52444441\n",
                      result.stderr)

    def test_strict_changes_nothing(self):
        """A routine that begins with a word that is no instruction is left
        to the runtime whatever `strict` says; the key is still checked."""
        base = 0x80010000
        words = program(base, [j_type(0x03, base + 0x40), NOP, JR_RA, NOP])
        words.update(program(base + 0x40, [0x44000000, JR_RA, NOP]))
        self.write("p.exe", make_exe(words))
        self.write("seeds.txt", "")
        outputs = []
        for k, strict in enumerate(("", "strict = false\n", "strict = true\n")):
            self.write("game.toml", '[game]\nname = "p"\nexe = "p.exe"\n'
                       f'[vidazeiler]\nseeds = "seeds.txt"\n{strict}')
            result = self.generate("--project-root", self.tmp, "--config", "game.toml",
                                   "--out-dir", self.path(f"o{k}"), "--out-stem", "p")
            self.assertIn("0x80010040: unknown instruction 0x44000000", result.stderr)
            outputs.append(read_tree(self.path(f"o{k}")))
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])
        text = "".join(v.decode() for v in outputs[0].values())
        self.assertIn("psx_unknown_dispatch(cpu, 0x80010040u, 0x00010040u);", text)
        self.assertIn("void func_80010000(CPUState *cpu)\n{", text)
        self.compile_all(self.path("o0"))
        self.write("game.toml", '[game]\nname = "p"\nexe = "p.exe"\n'
                   '[vidazeiler]\nseeds = "seeds.txt"\nstrict = "no"\n')
        result = self.generate("--project-root", self.tmp, "--config", "game.toml", expect=1)
        self.assertIn("strict must be a boolean", result.stderr)

    def test_seeds_reach_code_and_seeds_outside_the_text_are_left_out(self):
        base = 0x80010000
        words = program(base, [JR_RA, NOP])
        words.update(program(base + 0x40, [JR_RA, i_type(0x09, ZERO, V0, 3)]))
        self.write("p.exe", make_exe(words))
        self.write("seeds.txt", "0x80010040\n0x80400000  # another program's\n")
        self.write("game.toml", '[game]\nname = "p"\nexe = "p.exe"\n[vidazeiler]\nseeds = "seeds.txt"\n')
        result = self.generate("--project-root", self.tmp, "--config", "game.toml",
                               "--out-dir", self.path("o"), "--out-stem", "p")
        self.assertIn("seed 0x80400000 lies outside the program text 0x80010000..0x80010800: left out",
                      result.stderr)
        self.assertIn("void func_80010040(CPUState *cpu);", read_tree(self.path("o"))["p_game.h"].decode())

    def test_an_entry_point_that_is_no_instruction_is_a_clear_error(self):
        result = self.generate("--exe", self.write("data.exe", make_exe(program(0x80010000, [0x52444441]))),
                               "--out-dir", self.path("o"), "--json-progress", expect=1)
        error = json_lines(result.stdout)[-1]
        self.assertEqual(error["event"], "error")
        self.assertIn("no code found to translate (0x80010000: unknown instruction 0x52444441)",
                      error["message"])
        self.assertFalse(os.path.exists(self.path("o")), "nothing is written on failure")


class Errors(CliTestCase):
    def test_bad_usage_exits_with_2(self):
        exe = self.write("ok.exe", make_exe(program(0x80010000, [JR_RA, NOP])))
        for args in (["frobnicate"], ["generate", "--units"], ["generate", "--exe", exe, "--units", "0"],
                     ["generate", "--exe", exe, "--units", "1000000000"],
                     ["generate"], []):
            result = cli(*args, "--json-progress") if args else cli()
            self.assertEqual(result.returncode, 2, f"{args}: {result.stdout}{result.stderr}")
            self.assertTrue(result.stderr or result.stdout)

    def test_a_missing_program_fails_with_a_message(self):
        result = self.generate("--exe", self.path("nothing.exe"), expect=1)
        self.assertIn("not found", result.stderr)


class EveryInstructionKind(CliTestCase):
    """A synthetic program using every kind of instruction the generator
    translates; its C must compile without a warning."""

    def build(self):
        base = 0x80010000
        leaf2, leaf3, leaf4 = base + 0x100, base + 0x200, base + 0x300
        main = [
            i_type(0x09, SP, SP, -8), i_type(0x2B, SP, RA, 4),
            i_type(0x0F, 0, T9, leaf2 >> 16), i_type(0x09, T9, T9, leaf2 & 0xFFFF),
            r_type(0x09, rs=T9, rd=RA), NOP,                       # jalr t9 (a constant target)
            j_type(0x03, leaf3), NOP,                              # jal
            branch(0x01, ZERO, 0x10, base + 0x20, leaf4), NOP,     # bltzal zero (never taken)
            branch(0x01, ZERO, 0x11, base + 0x28, leaf4), NOP,     # bgezal zero (always taken)
            j_type(0x03, 0x80000500), NOP,                         # jal outside the text: a stub
            i_type(0x23, SP, RA, 4), NOP, JR_RA, i_type(0x09, SP, SP, 8),
        ]
        cop2 = [
            (0x12 << 26) | (0x04 << 21) | (A0 << 16) | (0 << 11),  # mtc2 a0,$0
            (0x12 << 26) | (0x06 << 21) | (A1 << 16) | (31 << 11), # ctc2 a1,$31
            (0x12 << 26) | (1 << 25) | 0x0180001,                  # rtps
            (0x12 << 26) | (0x00 << 21) | (V0 << 16) | (7 << 11),  # mfc2 v0,$7
            (0x12 << 26) | (0x02 << 21) | (V1 << 16) | (31 << 11), # cfc2 v1,$31
            (0x12 << 26) | (0x00 << 21) | (ZERO << 16) | (1 << 11),  # mfc2 zero,$1
            i_type(0x32, A0, 2, 0), i_type(0x3A, A0, 3, 4),        # lwc2, swc2
            JR_RA, NOP,
        ]
        misc = [
            (0x10 << 26) | (0x00 << 21) | (V0 << 16) | (12 << 11),  # mfc0 v0,$12
            (0x10 << 26) | (0x04 << 21) | (V0 << 16) | (14 << 11),  # mtc0 v0,$14
            (0x10 << 26) | (1 << 25) | 0x10,                        # rfe
            (0x10 << 26) | (0x00 << 21) | (ZERO << 16) | (8 << 11),  # mfc0 zero,$8
            r_type(0x0C) | (0x10 << 6),                             # syscall
            r_type(0x1A, rs=A0, rt=A1), r_type(0x1B, rs=A0, rt=A1),
            r_type(0x18, rs=A0, rt=A1), r_type(0x19, rs=A0, rt=A1),
            r_type(0x10, rd=V0), r_type(0x12, rd=ZERO), r_type(0x11, rs=A0), r_type(0x13, rs=A1),
            i_type(0x0B, A0, V0, 0), r_type(0x2B, rs=A0, rt=ZERO, rd=V0),  # sltiu v0,a0,0; sltu v0,a0,zero
            i_type(0x0A, A0, V1, -3), r_type(0x2A, rs=A0, rt=A1, rd=V1),
            r_type(0x07, rs=A1, rt=A0, rd=V0), r_type(0x06, rs=A1, rt=A0, rd=V0),
            r_type(0x04, rs=A1, rt=A0, rd=V0), r_type(0x03, rt=A0, rd=V0, sa=31),
            r_type(0x20, rs=A0, rt=A1, rd=V0), r_type(0x22, rs=A0, rt=A1, rd=V0),
            r_type(0x27, rs=A0, rt=ZERO, rd=V0), i_type(0x08, A0, V0, -1),
            i_type(0x22, A0, ZERO, 1), i_type(0x26, A0, V1, 2),     # lwl zero, lwr v1
            i_type(0x2A, A0, A1, 3), i_type(0x2E, A0, ZERO, 0),     # swl a1, swr zero
            i_type(0x20, A0, ZERO, 0), i_type(0x21, A0, V0, -2),    # lb zero, lh v0
            i_type(0x24, A0, V0, 0), i_type(0x25, A0, V0, 2),       # lbu, lhu
            i_type(0x28, A0, A1, 0), i_type(0x29, A0, ZERO, 2),     # sb a1, sh zero
            i_type(0x0E, A0, V0, 0xFFFF), i_type(0x0C, A0, V0, 0),
            JR_RA, NOP,
        ]
        trap = [
            branch(0x04, A0, ZERO, leaf4, leaf4 + 12), NOP,
            r_type(0x0D) | (7 << 6),                                # break 7
            JR_RA, NOP,
        ]
        words = program(base, main)
        words.update(program(leaf2, cop2))
        words.update(program(leaf3, misc))
        words.update(program(leaf4, trap))
        return self.write("kinds.exe", make_exe(words, size=0x800))

    def test_compiles_cleanly(self):
        exe = self.build()
        self.generate("--exe", exe, "--out-dir", self.path("o"), "--out-stem", "k")
        files = read_tree(self.path("o"))
        text = "".join(v.decode() for v in files.values())
        for fragment in ("gte_execute(cpu, 0x4A180001u);", "gte_precision_store_word(",
                         "psx_gte_read(cpu, 2u);", "(void)psx_syscall(cpu, 0x10u);",
                         "psx_break(cpu, 0x7u, 0x80010308u);", "psx_rfe_mark_escape();",
                         "cpu->load_delay[PSX_LD_PENDING] = 2u;", "const uint32_t latency = 37u;",
                         "psx_unknown_dispatch(cpu, 0x80000500u, 0x00000500u);",
                         "void func_80010100(CPUState *cpu)", "psx_lwl(cpu, r4 + 0x1u, 0u, 0u, 0x10u)"):
            self.assertIn(fragment, text)
        self.compile_all(self.path("o"))

    def test_compiles_cleanly_with_the_precise_slice_gate(self):
        exe = self.build()
        self.generate("--exe", exe, "--out-dir", self.path("o"), "--out-stem", "k",
                      "--precise-slice-gate")
        text = read_tree(self.path("o"))["k_game_00.c"].decode()
        self.assertIn("const int left = psx_slice_block_impl(cpu, 0x80010000u, ", text)
        self.compile_all(self.path("o"))


class Toolchain(CliTestCase):
    def test_ensure_toolchain_reports_a_result(self):
        result = cli("ensure-toolchain", "--project-root", self.tmp, "--json-progress")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        objs = json_lines(result.stdout)
        results = [o for o in objs if o["event"] == "result"]
        self.assertEqual(len(results), 1)
        self.assertIn("toolchain_bin", results[0])
        self.assertTrue(all({"event", "message", "phase"} <= set(o) for o in objs))

    def test_rebuild_refuses_profile_guided_builds(self):
        result = cli("rebuild", "--project-root", self.tmp, "--config", "game.toml", "--build-dir", "b",
                     "--target", "x", "--exe-basename", "x", "--disc", "d.iso", "--force-pgo",
                     "--pgo-video", "--json-progress")
        self.assertEqual(result.returncode, 1)
        self.assertIn("--no-pgo", json_lines(result.stdout)[-1]["message"])

    @unittest.skipUnless(CMAKE, "cmake is needed")
    def test_rebuild_configures_and_builds(self):
        self.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\nproject(tiny NONE)\n"
                   "add_custom_target(marker ALL COMMAND ${CMAKE_COMMAND} -E touch built.txt)\n")
        env = dict(os.environ, PATH=os.path.dirname(CMAKE) + os.pathsep + os.environ.get("PATH", ""))
        result = subprocess.run([sys.executable, "-B", CLI, "rebuild", "--project-root", self.tmp,
                                 "--config", "game.toml", "--build-dir", "b", "--target", "marker",
                                 "--exe-basename", "tiny", "--no-pgo", "--prune-after",
                                 "build-intermediates", "--json-progress"],
                                capture_output=True, text=True, env=env, timeout=CHILD_LIMIT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(os.path.exists(self.path("b", "built.txt")))
        self.assertEqual(json_lines(result.stdout)[-1]["phase"], "done")


if __name__ == "__main__":
    unittest.main()
