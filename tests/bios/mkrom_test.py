"""The ROM image builder (bios/tools/mkrom.py) with stand-ins for objcopy
and nm: the image and the copy map are replaced whole, through files of
their own beside them, and a run that fails leaves the last good pair."""

import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE_DIR = (os.environ.get("VELMORANT_SOURCE_DIR")
              or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
MKROM = os.path.join(SOURCE_DIR, "bios", "tools", "mkrom.py")
IMAGE_SIZE = 0x80000

SYMBOLS = {
    "__kernel_rom": 0xBFC10000, "__kernel_ram": 0x500, "__kernel_end": 0x3000,
    "__shell_rom": 0xBFC20000, "__shell_ram": 0x80030000, "__shell_size": 0x1000,
    "deliver_event_ret": 0x1234, "exception_handler": 0xC80, "longjmp": 0x1400,
    "boot_handover": 0xBFC00400,
}


class MkRomTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velmorant_mkrom_test_")
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)
        self.image = os.path.join(self.out, "rom.bin")
        self.copy_map = os.path.join(self.out, "rom.copymap")
        # The stand-ins read what to produce from files beside them.
        self.flat = os.path.join(self.tmp, "flat.bin")
        self.nm_text = os.path.join(self.tmp, "nm.txt")
        self.objcopy = self.tool("objcopy", f"""
            import shutil, sys
            shutil.copy({self.flat!r}, sys.argv[-1])
        """)
        self.nm = self.tool("nm", f"""
            import sys
            sys.stdout.write(open({self.nm_text!r}).read())
        """)
        self.set_flat(b"\x11" * 0x100)
        self.set_symbols(SYMBOLS)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def tool(self, name, body):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(f"#!{sys.executable}\n" + textwrap.dedent(body))
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path

    def set_flat(self, data):
        with open(self.flat, "wb") as f:
            f.write(data)

    def set_symbols(self, table):
        with open(self.nm_text, "w") as f:
            for name, value in table.items():
                # nm prints MIPS addresses sign-extended to 64 bits.
                extended = value | (0xFFFFFFFF00000000 if value & 0x80000000 else 0)
                f.write(f"{extended:016x} T {name}\n")

    def mkrom(self):
        return subprocess.run([sys.executable, "-B", MKROM, self.objcopy, self.nm, "elf",
                               self.image, self.copy_map], capture_output=True, text=True, timeout=300)

    def outputs(self):
        with open(self.image, "rb") as f, open(self.copy_map, "rb") as g:
            return f.read(), g.read()

    def digests(self):
        """The outputs' digests, quick to compare and to show."""
        return tuple(hashlib.sha256(data).hexdigest() for data in self.outputs())

    def test_writes_the_padded_image_and_the_copy_map(self):
        result = self.mkrom()
        self.assertEqual(result.returncode, 0, result.stderr)
        image, copy_map = self.outputs()
        self.assertEqual(image, b"\x11" * 0x100 + bytes(IMAGE_SIZE - 0x100))
        self.assertIn(b"kbless_rom_off = 0x00010000\n", copy_map)
        self.assertIn(b"shell_entry_phys = 0x00030000\n", copy_map)
        self.assertEqual(sorted(os.listdir(self.out)), ["rom.bin", "rom.copymap"], "no file left behind")

    def test_a_new_image_replaces_the_old_one_whole(self):
        self.assertEqual(self.mkrom().returncode, 0)
        with open(self.image, "rb") as reader:
            self.set_flat(b"\x22" * 0x200)
            self.assertEqual(self.mkrom().returncode, 0)
            # A reader of the old image keeps seeing the old bytes.
            self.assertTrue(reader.read(0x100) == b"\x11" * 0x100)
        self.assertTrue(self.outputs()[0][:0x200] == b"\x22" * 0x200)

    def test_a_failed_run_leaves_the_last_good_outputs(self):
        self.assertEqual(self.mkrom().returncode, 0)
        good = self.digests()
        missing = dict(SYMBOLS)
        del missing["longjmp"]
        cases = [
            ("too large", lambda: self.set_flat(b"\x33" * (IMAGE_SIZE + 4)), "more than"),
            ("a symbol missing", lambda: self.set_symbols(missing), "missing symbols longjmp"),
        ]
        for name, change, message in cases:
            with self.subTest(name):
                self.set_flat(b"\x44" * 0x100)
                self.set_symbols(SYMBOLS)
                change()
                result = self.mkrom()
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.digests(), good)
                self.assertEqual(sorted(os.listdir(self.out)), ["rom.bin", "rom.copymap"])


if __name__ == "__main__":
    unittest.main()
