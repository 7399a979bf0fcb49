"""Spectrum tape files as a user gets them: a BASIC loader made by zmakebas and
a code block made by pasmo, loaded through the ROM from .tap, .tzx and .csw
files, with the instant load of standard blocks and without it; a program
saved from BASIC onto a .tap tape compared with zmakebas's file."""
import os
import shutil
import subprocess
import time
import unittest

import zxtest

# The loader runs the code, which returns 4321 to PRINT USR.
LOADER = ['10 LOAD "" CODE', "20 PRINT USR 32768"]
CODE = "org 32768\nld bc,4321\nret\n"
HAVE_TOOLS = shutil.which("zmakebas") and shutil.which("pasmo")


def tzx_block_10(data, pause=1000):
    return bytes([0x10]) + pause.to_bytes(2, "little") + len(data).to_bytes(2, "little") + data


def tap_blocks(tap):
    out, i = [], 0
    while i < len(tap):
        n = int.from_bytes(tap[i:i + 2], "little")
        out.append(tap[i + 2:i + 2 + n])
        i += 2 + n
    return out


def bits_of(data):
    for b in data:
        for k in range(8):
            yield (b >> (7 - k)) & 1


def hand_made_tzx(tap):
    """The tape's header as a turbo block with a pure tone and pulse-sequence
    sync in front of a pure data block, the program as a standard block, and
    the code as a direct recording at 79 T-states a sample."""
    header, prog, code_header, code = tap_blocks(tap)
    out = bytearray(b"ZXTape!\x1a\x01\x14")
    out += bytes([0x30, 9]) + b"hand made"
    # Turbo: standard timings written out, 8063 pilot pulses.
    out += bytes([0x11]) + b"".join(v.to_bytes(2, "little") for v in (2168, 667, 735, 855, 1710, 8063))
    out += bytes([8]) + (1000).to_bytes(2, "little") + len(header).to_bytes(3, "little") + header
    # Pure tone, sync as a pulse sequence, pure data.
    out += bytes([0x12]) + (2168).to_bytes(2, "little") + (3223).to_bytes(2, "little")
    out += bytes([0x13, 2]) + (667).to_bytes(2, "little") + (735).to_bytes(2, "little")
    out += bytes([0x14]) + (855).to_bytes(2, "little") + (1710).to_bytes(2, "little") + bytes([8])
    out += (1000).to_bytes(2, "little") + len(prog).to_bytes(3, "little") + prog
    # Direct recording: pilot, sync and data as samples of alternating level.
    tps = 79
    halves = [2168] * 3223 + [667, 735]
    for bit in bits_of(code):
        halves += [1710, 1710] if bit else [855, 855]
    samples, level, carry = [], 0, 0
    for h in halves:
        level ^= 1
        n, carry = divmod(h + carry, tps)
        samples += [level] * n
    samples += [level ^ 1] * (3500000 // 1000 // tps * 5)  # the closing edge and 5 ms
    packed = bytearray()
    for i in range(0, len(samples), 8):
        chunk = samples[i:i + 8]
        packed.append(sum(b << (7 - k) for k, b in enumerate(chunk)))
    used = len(samples) % 8 or 8
    out += tzx_block_10(code_header)
    out += bytes([0x15]) + tps.to_bytes(2, "little") + (1000).to_bytes(2, "little") + bytes([used])
    out += len(packed).to_bytes(3, "little") + packed
    return bytes(out)


@unittest.skipUnless(HAVE_TOOLS, "zmakebas and pasmo are needed")
class SpectrumTape(zxtest.TempDirTest):
    def setUp(self):
        super().setUp()
        with open(self.path("loader.bas"), "w") as f:
            f.write("\n".join(LOADER) + "\n")
        with open(self.path("code.asm"), "w") as f:
            f.write(CODE)
        subprocess.run(["zmakebas", "-a", "10", "-n", "loader", "-o", self.path("loader.tap"),
                        self.path("loader.bas")], check=True, capture_output=True)
        subprocess.run(["pasmo", "--tap", self.path("code.asm"), self.path("code.tap")], check=True,
                       capture_output=True)
        with open(self.path("game.tap"), "wb") as f:
            for part in ("loader.tap", "code.tap"):
                with open(self.path(part), "rb") as g:
                    f.write(g.read())

    def session(self, cassette, system=""):
        cfg = zxtest.machine_config(self.path("m.cfg"), terminal="sdl", extra="cassette { %s }\n%s" % (cassette, system))
        s = zxtest.SdlSession(self.dir, cfg, ("-r",), monitor=True)
        self.addCleanup(s.close)
        return s

    def autoload(self, tape, extra="", system=""):
        """Starts a machine that loads the tape by itself; the seconds it took
        until the code has run."""
        t0 = time.time()
        s = self.session('read = "%s" autoload = 1 %s' % (tape, extra), system)
        s.wait_screen(lambda lines: any(l.strip() == "4321" for l in lines), timeout=120)
        took = time.time() - t0
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        self.assertNotIn("***", s.stderr())
        self.assertIn('CASSETTE autoload: typed LOAD ""\n', s.stdout())
        print("%s %s: loaded and ran in %.1f s" % (tape, extra or "(defaults)", took))
        return s

    def test_tap_loads_with_and_without_fastload(self):
        # With the tape never played, only the instant load can bring the blocks in.
        s = self.session('read = "game.tap"')
        s.wait_screen(lambda lines: "1981 Nine Tiles Networks Ltd" in lines[23])
        s.key("space")
        s.wait_screen(lambda lines: "1981" not in lines[23])
        s.type('load ""\n')
        s.wait_screen(lambda lines: any(l.strip() == "4321" for l in lines), timeout=60)
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        self.assertNotIn("LOAD\n", s.stdout())
        # Without it the ROM reads the signal, unpaced while the tape plays.
        s = self.autoload("game.tap", "fastload = 0")
        self.assertIn("CASSETTE turbo: full speed while the tape plays\n", s.stdout())
        self.assertIn("CASSETTE turbo: back to the configured speed\n", s.stdout())

    def test_tape_loads_unpaced(self):
        # The tape moves with the machine's own time, however fast it runs.
        for extra in ("", "fastload = 0", "fastload = 0 turbo = 0"):
            with self.subTest(extra):
                self.autoload("game.tap", extra, system="system.speed = 0")

    def test_converted_and_hand_made_tapes_load(self):
        # Our own writer converts the tape: the deck saves its write image by name.
        s = self.session('write = "game.tap"')
        s.monitor("m emu.cas.commit game.tzx", "m emu.cas.commit game.csw", "g")
        s.key("F8")
        s.wait_log("CASSETTE writing game.csw", stream="out")
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        with open(self.path("game.tap"), "rb") as f:
            tap = f.read()
        with open(self.path("hand.tzx"), "wb") as f:
            f.write(hand_made_tzx(tap))
        for tape in ("game.tzx", "game.csw", "hand.tzx"):
            with self.subTest(tape):
                s = self.autoload(tape, "fastload = 0")
        self.assertIn("TAPE:     text: hand made\n", s.stderr() + s.stdout())
        self.autoload("hand.tzx")

    def test_saved_program_matches_zmakebas(self):
        listing = ['10 PRINT "HI"', "20 GOTO 10"]
        with open(self.path("hi.bas"), "w") as f:
            f.write("\n".join(listing) + "\n")
        subprocess.run(["zmakebas", "-n", "hi", "-o", self.path("ref.tap"), self.path("hi.bas")], check=True,
                       capture_output=True)
        s = self.session('write = "saved.tap"')
        s.wait_screen(lambda lines: "1981 Nine Tiles Networks Ltd" in lines[23])
        s.key("space")
        s.wait_screen(lambda lines: "1981" not in lines[23])
        for line in ['10 print "HI"', "20 goto 10"]:
            s.type(line + "\n")
        s.type('save "hi"\n')
        s.wait_screen(lambda lines: "press a key" in lines[23])
        s.key("F10", "space")
        s.wait_screen(lambda lines: "OK," in lines[23], timeout=60)
        s.key("F12")
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        with open(self.path("saved.tap"), "rb") as f:
            saved = f.read()
        with open(self.path("ref.tap"), "rb") as f:
            ref = f.read()
        self.assertEqual(saved, ref)
        # And it loads back.
        s = self.session('read = "saved.tap" autoload = 1')
        s.wait_screen(lambda lines: "Basic: hi" in lines, timeout=60)


if __name__ == "__main__":
    zxtest.main()
