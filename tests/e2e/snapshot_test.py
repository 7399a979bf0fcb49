"""Snapshots in every format saved from the monitor and started with -x, bad
snapshot files at start-up and in the monitor, and PNG screenshots."""
import os

import zxtest
from zxtest import program

# A loop of the ROM's start-up; by its 1000th pass the start-up screen is
# complete.
BOOT = ["bs 15e2 1000", "gb"]
FORMATS = ["z80", "sna", "szx", "snap"]


class Snapshots(zxtest.TempDirTest):
    def zx(self, *args, commands=()):
        cfg = zxtest.machine_config(self.path("m.cfg"))
        text = "".join(c + "\n" for c in commands)
        return zxtest.run([program("zxorv"), "-q", "-c", cfg, *args], stdin=text.encode(),
                          cwd=self.dir, timeout=30)

    def test_saved_snapshots_start_with_x(self):
        saves = [f"xs boot.{fmt}" for fmt in FORMATS]
        r = self.zx(commands=[*BOOT, "e 8000 de ad be ef", "r a 5a", "m term.screenshot boot.ppm",
                              *saves, "q"])
        self.assertEqual(r.returncode, 0, r.stderr)
        booted = zxtest.screen_text(zxtest.read_ppm(self.path("boot.ppm")))
        self.assertIn("1981 Nine Tiles Networks Ltd", booted[23])
        self.assertEqual(os.path.getsize(self.path("boot.sna")), 49179)
        with open(self.path("boot.szx"), "rb") as f:
            self.assertEqual(f.read(4), b"ZXST")
        for fmt in FORMATS:
            with self.subTest(fmt=fmt):
                # No snapshot key in the configuration: -x alone names the file.
                r = self.zx("-x", f"boot.{fmt}",
                            commands=["d 8000 4", "s cpu", "c ffff", "c ffff",
                                      f"m term.screenshot {fmt}.ppm", "q"])
                self.assertEqual(r.returncode, 0, r.stderr)
                out = r.stdout.decode()
                self.assertIn("00008000  DE AD BE EF", out)
                self.assertIn("A=5A ", out)
                self.assertIn(" PC=15E2 ", out)
                shot = zxtest.screen_text(zxtest.read_ppm(self.path(f"{fmt}.ppm")))
                self.assertEqual(shot, booted)

    def test_bad_snapshots_end_a_run_without_monitor(self):
        r = self.zx(commands=["xs good.z80", "xs good.szx", "xs good.snap", "q"])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("good.z80"), "rb") as f:
            z80 = f.read()
        with open(self.path("cut.z80"), "wb") as f:
            f.write(z80[:len(z80) // 2])
        with open(self.path("good.snap"), "rb") as f:
            native = bytearray(f.read())
        native[40] ^= 1  # a register byte: the chunk's CRC fails
        with open(self.path("crc.snap"), "wb") as f:
            f.write(native)
        with open(self.path("short.sna"), "wb") as f:
            f.write(bytes(1000))
        # A 128K machine's: registers and its eight RAM banks, uncompressed.
        def block(name, data):
            return name + len(data).to_bytes(4, "little") + data
        szx = b"ZXST\x01\x04\x02\x00" + block(b"Z80R", bytes(37))
        szx += b"".join(block(b"RAMP", bytes([0, 0, page]) + bytes(16384)) for page in range(8))
        with open(self.path("big.szx"), "wb") as f:
            f.write(szx)
        cases = [
            (["-x", "missing.z80"], "*** cannot open snapshot 'missing.z80' (No such file or directory)\n"),
            (["-x", "cut.z80"], "snap: bad .z80 file (truncated page)\n*** error loading snapshot (cut.z80)\n"),
            (["-x", "crc.snap"], "snap: crc error\n*** error loading snapshot (crc.snap)\n"),
            (["-x", "short.sna"], "snap: bad .sna file (1000 bytes, a 48K one has 49179)\n"
                                  "*** error loading snapshot (short.sna)\n"),
            (["-x", "big.szx"], "snap: this is a 128K snapshot; only 16K and 48K ones load\n"
                                "*** error loading snapshot (big.szx)\n"),
            (["-I", 'system.snapshot = "cut.z80"'], "*** error loading snapshot (cut.z80)\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                r = self.zx("-R", *args)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.decode().endswith(err), r.stderr)
        # A configured snapshot that is not there is skipped without a word.
        r = self.zx("-I", 'system.snapshot = "none.z80"', commands=["q"])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr.decode(), "")

    def test_a_bad_snapshot_in_the_monitor_changes_nothing(self):
        with open(self.path("cut.szx"), "wb") as f:
            f.write(b"ZXST\x01\x04\x01\x00Z80R\x25\x00\x00\x00")
        r = self.zx(commands=["e 8000 12 34", "r pc 8000", "xl cut.szx", "d 8000 2", "s cpu", "q"])
        self.assertEqual(r.returncode, 0)
        self.assertIn("load error (cut.szx)\n", r.stdout.decode())
        self.assertIn("00008000  12 34", r.stdout.decode())
        self.assertIn(" PC=8000 ", r.stdout.decode())
        self.assertIn("snap: bad .szx file (truncated block)\n", r.stderr.decode())

    def test_png_screenshots(self):
        r = self.zx("-I", 'terminal.screenshot_format = "png"',
                    commands=[*BOOT, "m term.screenshot named.png", "m term.screenshot", "q"])
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in ("named.png", "orv0000.png"):
            with open(self.path(name), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", name)
        self.assertFalse(os.path.exists(self.path("orv0000.ppm")))


if __name__ == "__main__":
    zxtest.main()
