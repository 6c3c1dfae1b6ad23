"""scripts/run: the program runs in the build folder, so the files a run
leaves in its working folder land there and not where the script was
started; arguments naming files there reach it as absolute paths (run by
CTest, see scripts.cmake).

The program is a stand-in that notes its working folder and arguments and
leaves a report as a run does, in a build folder of the test's own."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMMON = os.path.join(ROOT, "scripts", "common.sh")

STAND_IN = """#!/bin/sh
pwd > seen.txt
for a in "$@"; do printf '%s\\n' "$a" >> seen.txt; done
echo '{}' > psx_last_run_report.json
"""


class TheRunScript(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.build = os.path.join(self.tmp.name, "build")
        self.here = os.path.join(self.tmp.name, "here")
        os.makedirs(self.build)
        os.makedirs(os.path.join(self.here, "discs"))
        for name in ("game.cue", "My Game.cue", os.path.join("discs", "x.bin"), "software"):
            with open(os.path.join(self.here, name), "w", encoding="utf-8"):
                pass
        program = os.path.join(self.build, "velmorant")
        with open(program, "w", encoding="utf-8") as f:
            f.write(STAND_IN)
        os.chmod(program, 0o755)

    def tearDown(self):
        self.tmp.cleanup()

    def run_program(self, *args):
        """The stand-in's working folder and arguments, run from 'here'."""
        env = dict(os.environ, VELMORANT_BUILD_DIR=self.build)
        subprocess.run(["bash", "-c", 'source "$0" && velmorant_run_program "$@"', COMMON, *args],
                       cwd=self.here, env=env, check=True, timeout=60)
        with open(os.path.join(self.build, "seen.txt"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        return lines[0], lines[1:]

    def test_the_run_works_in_the_build_folder(self):
        folder, _ = self.run_program("--headless")
        self.assertEqual(folder, self.build)
        self.assertTrue(os.path.exists(os.path.join(self.build, "psx_last_run_report.json")))
        self.assertEqual(sorted(os.listdir(self.here)), ["My Game.cue", "discs", "game.cue", "software"])

    def test_arguments_naming_files_here_become_absolute(self):
        here = self.here
        cases = [
            ("a bare word", ["game.cue"], [f"{here}/game.cue"]),
            ("a path option's value", ["--disc", "discs/x.bin"], ["--disc", f"{here}/discs/x.bin"]),
            ("a path with a space, unquoted", ["--disc", "My", "Game.cue"], ["--disc", f"{here}/My", "Game.cue"]),
            ("a path with a space, quoted", ["--disc", "My Game.cue"], ["--disc", f"{here}/My Game.cue"]),
            ("an absolute path", ["--bios", "/dev/null"], ["--bios", "/dev/null"]),
            ("a missing file", ["--disc", "gone.cue"], ["--disc", "gone.cue"]),
            ("a value that is never a path", ["--renderer", "software"], ["--renderer", "software"]),
            ("options", ["--headless", "--no-launcher"], ["--headless", "--no-launcher"]),
        ]
        for what, args, expected in cases:
            with self.subTest(what):
                _, seen = self.run_program(*args)
                self.assertEqual(seen, expected)


if __name__ == "__main__":
    unittest.main()
