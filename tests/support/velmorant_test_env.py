"""What the Python tests of the generator share: where the source tree and
the generator's command line are, the tools the build found, MIPS
instruction words, and a test case that works in a scratch folder.

CTest passes VELMORANT_SOURCE_DIR and the tools' paths in the environment;
without them the source tree is the one this file is in."""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = (os.environ.get("VELMORANT_SOURCE_DIR")
              or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
CLI = os.path.join(SOURCE_DIR, "velmorant", "velmorant_cli.py")


def tool(variable, name):
    """A tool the build found (CMake writes NAME-NOTFOUND when it did not),
    else the one on PATH."""
    value = os.environ.get(variable, "")
    return value if value and not value.endswith("-NOTFOUND") else shutil.which(name)


CC = tool("VELMORANT_CC", "cc") or "cc"

# How long a test waits for a program it runs, in seconds: subprocess kills
# a child still running then and raises TimeoutExpired, which names it.
CHILD_LIMIT = 300


def compile_jobs():
    """How many compilers a test may run at once: VELMORANT_COMPILE_JOBS, which
    CTest sets to the processors it counts the test as using, else 4 (or
    fewer on a smaller machine)."""
    value = os.environ.get("VELMORANT_COMPILE_JOBS", "")
    return int(value) if value.isdigit() and int(value) > 0 else max(1, min(4, os.cpu_count() or 1))


def run_all(commands):
    """Runs the commands, compile_jobs() at a time; their CompletedProcess
    results (output captured as text), in order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=compile_jobs()) as pool:
        return list(pool.map(lambda cmd: subprocess.run(cmd, capture_output=True, text=True, timeout=CHILD_LIMIT),
                             commands))


def cli(*args):
    return subprocess.run([sys.executable, "-B", CLI, *args], capture_output=True, text=True, timeout=CHILD_LIMIT)


def read_tree(folder):
    """{name: bytes} of every file in folder."""
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


# ---- Instruction words ----

ZERO, V0, V1, A0, A1, T0, T1, T9, SP, RA = 0, 2, 3, 4, 5, 8, 9, 25, 29, 31


def r_type(funct, rs=0, rt=0, rd=0, sa=0):
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct


def i_type(op, rs, rt, imm):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


def j_type(op, target):
    return (op << 26) | ((target >> 2) & 0x03FFFFFF)


NOP = 0
JR_RA = r_type(0x08, rs=RA)


class GeneratorTestCase(unittest.TestCase):
    """A scratch folder for each test, named with TMP_PREFIX."""

    TMP_PREFIX = "velmorant_test_"

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix=self.TMP_PREFIX)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def generate(self, *args, expect=0):
        result = cli("generate", *args)
        self.assertEqual(result.returncode, expect, result.stdout + result.stderr)
        return result
