"""Tapes whose few bytes stand for a long signal (a loop over a tone, a
repeated text tape, a compressed square wave of one run) load and play in
little memory: the emulator's peak resident memory stays under 64 MB."""
import resource
import struct
import zlib

import zxtest
from zxtest import program

LIMIT_KB = 64 * 1024


def tzx_tone_loop():
    # 500 passes over a pure tone of 65535 pulses: 19 bytes.
    return (b"ZXTape!\x1a\x01\x14" + b"\x24" + struct.pack("<H", 500) + b"\x12" + struct.pack("<HH", 2168, 65535)
            + b"\x25")


def tzx_pilots():
    # Turbo blocks with the longest pilot tones, in a loop.
    block = b"\x11" + struct.pack("<HHHHHHBH", 2168, 667, 735, 855, 1710, 65535, 8, 0) + (2).to_bytes(3, "little")
    block += b"\xff\xff"
    return b"ZXTape!\x1a\x01\x14" + b"\x24" + struct.pack("<H", 400) + block + b"\x25"


def text_repeats():
    return b"WVL 0\nREP 500 { REP 65535 { +100 -100 } }\n"


def csw_zrle():
    raw = bytes([16]) * (32 << 20)
    return (b"Compressed Square Wave\x1a" + bytes([2, 0]) + struct.pack("<II", 44100, len(raw)) + bytes([2, 0, 0])
            + bytes(16) + zlib.compress(raw, 9))


class TapeMemory(zxtest.TempDirTest):
    def test_small_files_of_long_signals_take_little_memory(self):
        cfg = zxtest.machine_config(self.path("m.cfg"))
        for name, make in (("loop.tzx", tzx_tone_loop), ("pilots.tzx", tzx_pilots), ("rep.txt", text_repeats),
                           ("one-run.csw", csw_zrle)):
            with self.subTest(name=name):
                data = make()
                self.assertLessEqual(len(data), 1 << 20)
                with open(self.path(name), "wb") as f:
                    f.write(data)
                # Loaded, and positioned far into it.
                r = zxtest.run([program("zxorv"), "-q", "-c", cfg, "-I", f'cassette {{ read = "{name}" }}'],
                               stdin=b"m emu.cas.load 100000\nq\n", cwd=self.dir, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(b"failed", r.stderr)
                self.assertNotIn(b"[000.0] [000.0]", r.stdout)
                # The largest of the runs so far, each smaller than the last bound.
                self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, LIMIT_KB)


if __name__ == "__main__":
    zxtest.main()
