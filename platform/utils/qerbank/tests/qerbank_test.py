"""qerbank against a plain file at the FPGA's resource path.

Runs in a private mount namespace with a tmpfs over /sys/devices (see
CMakeLists.txt), so the fixed path can be made, replaced and removed; the
file's bytes show where each access landed.  Checks that print (or must
print nothing) run the module in a child interpreter to see its C-level
output.
"""
import os
import shutil
import struct
import subprocess
import sys
import unittest

RESOURCE = "/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0/resource0"
LENGTH = 0x80000

MODULE_DOC = (
    "1. hw_init():\n   return value: True/False\n"
    "2. hw_release():\n   return value: True/False\n"
    "3. hw_io(offset,[data])\n   return value:\n"
    "     In reading operation: data which is read from FPGA\n"
    "     In writing operation: None\n")


def child(code):
    """Runs code in a fresh interpreter with qerbank importable."""
    return subprocess.run([sys.executable, "-c", "import qerbank\n" + code],
                          capture_output=True, text=True, timeout=30)


def make_resource(kind="file"):
    os.makedirs(os.path.dirname(RESOURCE), exist_ok=True)
    remove_resource()
    if kind == "fifo":
        os.mkfifo(RESOURCE)
    else:
        with open(RESOURCE, "wb") as f:
            f.truncate(LENGTH)


def remove_resource():
    if os.path.lexists(RESOURCE):
        os.unlink(RESOURCE)


def word_at(offset):
    with open(RESOURCE, "rb") as f:
        f.seek(offset)
        return struct.unpack("<I", f.read(4))[0]


def mappings():
    """Lines of this process's memory map that map the resource."""
    with open("/proc/self/maps") as f:
        return [line for line in f if RESOURCE in line]


def put_word(offset, value):
    with open(RESOURCE, "r+b") as f:
        f.seek(offset)
        f.write(struct.pack("<I", value))


class Sandbox(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Only ever inside the private tmpfs: refuse to touch a real device.
        with open("/proc/self/mountinfo") as f:
            ok = any(line.split()[4] == "/sys/devices" and " - tmpfs " in line for line in f)
        if not ok:
            raise unittest.SkipTest("needs a private tmpfs over /sys/devices")

    def tearDown(self):
        shutil.rmtree("/sys/devices/pci0000:00", ignore_errors=True)


class Definition(unittest.TestCase):
    def test_documentation_texts(self):
        import qerbank
        self.assertEqual(MODULE_DOC, qerbank.__doc__)
        self.assertEqual("Initialize resources for accessing FPGA", qerbank.hw_init.__doc__)
        self.assertEqual("Release resources for accessing FPGA", qerbank.hw_release.__doc__)
        self.assertEqual("Access FPGA", qerbank.hw_io.__doc__)
        self.assertEqual(["hw_init", "hw_io", "hw_release"],
                         sorted(n for n in dir(qerbank) if not n.startswith("__")))

    def test_built_for_this_interpreter(self):
        import qerbank
        self.assertTrue(qerbank.__file__.endswith("qerbank.cpython-311-x86_64-linux-gnu.so"))


class WithoutDevice(Sandbox):
    def test_nothing_mapped(self):
        r = child("print(qerbank.hw_release(), qerbank.hw_init(), qerbank.hw_release())\n"
                  "try:\n    qerbank.hw_io(0)\nexcept RuntimeError:\n    print('RuntimeError')\n")
        self.assertEqual("False False False\nRuntimeError\n", r.stdout, r.stderr)
        self.assertEqual("", r.stderr)

    def test_failed_mapping_reports_and_recovers(self):
        # A FIFO opens read-write but cannot be mapped.
        make_resource("fifo")
        r = child("import os\n"
                  "print(qerbank.hw_init(), qerbank.hw_release(), flush=True)\n"
                  "try:\n    qerbank.hw_io(0)\nexcept RuntimeError:\n    print('RuntimeError')\n"
                  f"os.unlink({RESOURCE!r})\n"
                  f"open({RESOURCE!r}, 'wb').truncate({LENGTH})\n"
                  "print(qerbank.hw_init(), qerbank.hw_io(0), qerbank.hw_release())\n"
                  "print(len(os.listdir('/proc/self/fd')))\n")
        lines = r.stdout.splitlines()
        self.assertEqual(["False False", "RuntimeError", "True 0 True"], lines[:3], r.stderr)
        self.assertEqual("map_failed: No such device\n19 No such device\\n", r.stderr)
        # The FIFO's descriptor was closed on the second hw_init: only the
        # standard three and the listing's own remain.
        self.assertEqual("4", lines[3])


class Registers(Sandbox):
    def setUp(self):
        import qerbank
        self.q = qerbank
        make_resource()
        self.assertIs(True, qerbank.hw_init())
        self.addCleanup(qerbank.hw_release)

    def test_reads_and_writes_little_endian_words(self):
        put_word(0x100, 0x010000ED)
        put_word(LENGTH - 4, 0xCAFEF00D)
        self.assertEqual(0x010000ED, self.q.hw_io(0x100))
        self.assertEqual(0xCAFEF00D, self.q.hw_io(LENGTH - 4))
        self.assertIsNone(self.q.hw_io(0x104, 0x12345678))
        self.assertEqual(0x12345678, word_at(0x104))
        self.assertEqual(0, word_at(0x100 + 8))
        self.assertEqual(0x010000ED, word_at(0x100))

    def test_data_argument(self):
        cases = [
            # data, what the register holds afterwards
            (0x1FFFFFFFF, 0xA5A5A5A5),  # the missing-data mark: a read
            (0x2_8765_4321, 0x87654321),  # low 32 bits
            (0xFFFFFFFF, 0xFFFFFFFF),
            (0, 0),
            # negative data: its low 32 bits, as "k" takes it
            (-1, 0xFFFFFFFF),
            (-2, 0xFFFFFFFE),
            (-(1 << 32) + 0x1234, 0x1234),
            (1 << 64 | 7, 7),
        ]
        for data, held in cases:
            with self.subTest(data=hex(data)):
                put_word(4, 0xA5A5A5A5)
                result = self.q.hw_io(4, data)
                if data == 0x1FFFFFFFF:
                    self.assertEqual(0xA5A5A5A5, result)
                else:
                    self.assertIsNone(result)
                self.assertEqual(held, word_at(4))

    def test_bad_offsets_access_nothing(self):
        put_word(0, 0x11111111)
        put_word(4, 0x22222222)
        for offset in (2, 1, LENGTH, LENGTH - 2, LENGTH + 4, 0xFFFFFFFC):
            with self.subTest(offset=hex(offset)):
                with self.assertRaises(ValueError):
                    self.q.hw_io(offset, 0)
                with self.assertRaises(ValueError):
                    self.q.hw_io(offset)
        self.assertEqual((0x11111111, 0x22222222), (word_at(0), word_at(4)))

    def test_argument_errors(self):
        put_word(4, 0x22222222)
        cases = [
            ((), TypeError),
            ((4, 1, 2), TypeError),
            (("4",), TypeError),
            ((4.0,), TypeError),
            ((4, "1"), TypeError),
            ((4, 1.5), TypeError),
            ((-4,), OverflowError),
            ((1 << 32 | 4,), OverflowError),  # never cut to register 4
        ]
        for args, error in cases:
            with self.subTest(args=args):
                with self.assertRaises(error):
                    self.q.hw_io(*args)
        self.assertEqual(0x22222222, word_at(4))
        with self.assertRaises(TypeError):
            self.q.hw_init(1)
        with self.assertRaises(TypeError):
            self.q.hw_release(1)

    def test_init_and_release_pairing(self):
        q = self.q
        self.assertIs(True, q.hw_init())  # already mapped: no second mapping
        self.assertEqual(1, len(mappings()), mappings())
        self.assertIs(True, q.hw_release())
        self.assertIs(False, q.hw_release())
        self.assertEqual([], mappings())
        with self.assertRaises(RuntimeError):
            q.hw_io(0)
        self.assertIs(True, q.hw_init())
        self.assertEqual(0, q.hw_io(0))


if __name__ == "__main__":
    unittest.main()
