"""The include rule: the runtime follows it, and the checker catches what it
must (run by CTest, see layers.cmake)."""

import os
import shutil
import tempfile
import unittest

from include_rules import HERE, read_rules, violations

ROOT = os.path.dirname(os.path.dirname(HERE))
RULES = os.path.join(HERE, "allowed_includes.txt")


def write(root, rel, text=""):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class TheRuntime(unittest.TestCase):
    def test_follows_the_rules(self):
        self.assertEqual(violations(ROOT, read_rules(RULES)), [])

    def test_every_unit_has_a_place_in_the_layers(self):
        rules = read_rules(RULES)
        runtime = os.path.join(ROOT, "runtime")
        units = set()
        for folder, _dirs, files in os.walk(runtime):
            if any(f.endswith((".h", ".c", ".cpp")) for f in files):
                units.add(os.path.relpath(folder, runtime))
        units.discard("include")
        self.assertEqual(sorted(units - set(rules)), [])

    def added_include_violations(self, victim_rel, include):
        """The rule's findings on a copy of the tree with one include added."""
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copytree(os.path.join(ROOT, "runtime"), os.path.join(tmp, "runtime"))
            shutil.copytree(os.path.join(ROOT, "launcher"), os.path.join(tmp, "launcher"))
            victim = os.path.join(tmp, "runtime", victim_rel)
            with open(victim, encoding="utf-8") as f:
                text = f.read()
            with open(victim, "w", encoding="utf-8") as f:
                f.write(f'#include "{include}"\n' + text)
            return violations(tmp, read_rules(RULES))

    def test_a_forbidden_include_added_to_it_is_caught(self):
        found = self.added_include_violations("core/time/cycles.cpp", "devices/cdrom/cdrom.h")
        self.assertEqual(len(found), 1, found)
        self.assertIn("runtime/core/time/cycles.cpp:1: core/time includes \"devices/cdrom/cdrom.h\"", found[0])
        self.assertIn("may not include devices/cdrom", found[0])

    def test_a_lower_host_unit_reaching_into_startup_is_caught(self):
        cases = [
            ("host/common/host_settings.cpp", "host/common", "host/startup/startup.h"),
            ("host/session/present_handoff.cpp", "host/session", "host/startup/startup.h"),
            ("host/video/live_video.cpp", "host/video", "host/session/rewind_frontend.h"),
            ("host/options/host_overrides.cpp", "host/options", "host/startup/startup.h"),
            ("host/title/mod_presentation.cpp", "host/title", "host/session/host_pause.h"),
        ]
        for victim, unit, include in cases:
            with self.subTest(victim=victim, include=include):
                found = self.added_include_violations(victim, include)
                self.assertEqual(len(found), 1, found)
                owner = os.path.dirname(include)
                self.assertIn(f"runtime/{victim}:1: {unit} includes \"{include}\"", found[0])
                self.assertIn(f"may not include {owner}", found[0])


class TheChecker(unittest.TestCase):
    """A small tree: low/ below high/, high/sub/ below high/, mid/ on its own."""

    RULES = "low:\nhigh: low launcher\nhigh/sub: high\nmid: low/*\nwide: high/* launcher/*\n"

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        for rel in ("include/psx_contract.h", "low/low.h", "low/low_internal.h", "low/deep/deep.h",
                    "high/high.h", "high/sub/sub.h", "mid/mid.h", "wide/wide.h"):
            write(self.tmp, "runtime/" + rel)
        write(self.tmp, "launcher/launched.h")
        write(self.tmp, "launcher/part/parted.h")
        with open(os.path.join(self.tmp, "rules.txt"), "w", encoding="utf-8") as f:
            f.write(self.RULES)

    def check(self, unit, include):
        probe = f"runtime/{unit}/probe.cpp"
        write(self.tmp, probe, f'#include "{include}"\n')
        try:
            return violations(self.tmp, read_rules(os.path.join(self.tmp, "rules.txt")))
        finally:
            os.remove(os.path.join(self.tmp, probe))

    def test_allowed_includes_pass(self):
        cases = [
            ("high", "high.h"),             # its own header, by bare name
            ("high", "high/high.h"),        # its own header, by path
            ("high", "psx_contract.h"),     # the translated-code contract
            ("high", "low/low.h"),          # a listed unit
            ("mid", "low/deep/deep.h"),     # below a listed x/*
            ("low", "low_internal.h"),      # its own internal header
            ("wide", "high/sub/sub.h"),     # below a listed x/*
            ("high", "launched.h"),         # the launcher library's public header
            ("wide", "parted.h"),           # a launcher part's header, by bare name
        ]
        for unit, include in cases:
            with self.subTest(unit=unit, include=include):
                self.assertEqual(self.check(unit, include), [])

    def test_forbidden_includes_are_reported(self):
        cases = [
            ("low", "high/high.h", "may not include high"),                 # upward
            ("high", "high/sub/sub.h", "may not include high/sub"),         # a unit below it, unlisted
            ("high", "low/deep/deep.h", "may not include low/deep"),        # x without /* is x alone
            ("high", "low/low_internal.h", "a header internal to low"),     # even from a listed unit
            ("high", "low/missing.h", "no header of the runtime"),          # unresolved
            ("low", "launched.h", "may not include launcher"),              # the launcher, unlisted
            ("high", "parted.h", "may not include launcher/part"),          # a launcher part, unlisted
            ("unlisted", "low/low.h", "unlisted has no line in the rules"),  # a folder outside the layers
        ]
        for unit, include, reason in cases:
            with self.subTest(unit=unit, include=include):
                found = self.check(unit, include)
                self.assertEqual(len(found), 1, found)
                self.assertIn(reason, found[0])

    def test_a_bad_rules_line_is_refused(self):
        path = os.path.join(self.tmp, "bad.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("low\n")
        with self.assertRaisesRegex(ValueError, "bad.txt:1"):
            read_rules(path)


if __name__ == "__main__":
    unittest.main()
