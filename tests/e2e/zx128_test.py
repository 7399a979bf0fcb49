"""The 128K machine as a user runs it: a 128K program of our own (zmakebas and
pasmo, on a .tap) loaded with autoload and fast loading, which pages every
bank, shows the shadow screen and plays a tune on the AY, checked by the
window's screen and the WAV copy of the sound, in stereo ABC (channel A on
the left), and loaded from the signal at the 128K's clock; the AY's register
log written by the monitor and played by rlg; bank addresses and the status;
128K snapshots saved and loaded, refused by a 48K; an AY on a 48K."""
import math
import os
import shutil
import subprocess
import time
import unittest
import wave

import zxtest

ROM = zxtest.ROM
HAVE_TOOLS = shutil.which("zmakebas") and shutil.which("pasmo")
HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 44100
# The held note: 1773450 / (16 x 252) Hz.
HELD = 1773450 / (16 * 252)


def config_128(path, extra=""):
    with open(path, "w") as f:
        f.write(f"""system {{ model = "128K" }}
rom {{ file = "{ROM}" page = 0 }}
rom {{ file = "{ROM}" page = 1 }}
terminal {{ driver = "sdl" }}
{extra}
""")
    return path


def frequency(samples):
    """Mean frequency from the rising crossings of the signal's mean."""
    mean = sum(samples) / len(samples)
    rises = [i for i in range(1, len(samples)) if samples[i - 1] < mean <= samples[i]]
    if len(rises) < 3:
        return 0.0
    return RATE * (len(rises) - 1) / (rises[-1] - rises[0])


def rms(samples):
    mean = sum(samples) / len(samples)
    return math.sqrt(sum((s - mean) ** 2 for s in samples) / len(samples))


@unittest.skipUnless(HAVE_TOOLS, "zmakebas and pasmo are needed")
class Zx128(zxtest.TempDirTest):
    def make_tape(self):
        with open(self.path("loader.bas"), "w") as f:
            f.write('10 CLEAR 32767: LOAD "" CODE: PRINT USR 32768\n')
        subprocess.run(["zmakebas", "-a", "10", "-n", "demo", "-o", self.path("loader.tap"),
                        self.path("loader.bas")], check=True, capture_output=True)
        subprocess.run(["pasmo", "--tap", os.path.join(HERE, "zx128_demo.asm"), self.path("code.tap")],
                       check=True, capture_output=True)
        with open(self.path("demo.tap"), "wb") as f:
            for part in ("loader.tap", "code.tap"):
                with open(self.path(part), "rb") as g:
                    f.write(g.read())

    def test_tape_plays_at_the_128k_clock(self):
        # Without the instant load the ROM reads the signal: the tape's
        # 3.5 MHz timings scaled to the 128K's clock.
        self.make_tape()
        cfg = config_128(self.path("m.cfg"), 'cassette { read = "demo.tap" autoload = 1 fastload = 0 }\n')
        s = zxtest.SdlSession(self.dir, cfg)
        self.addCleanup(s.close)
        s.wait_screen(lambda lines: lines[0].startswith("BANKS 8"), timeout=240)
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        self.assertNotIn("***", s.stderr())
        self.assertIn("CASSETTE turbo: full speed while the tape plays\n", s.stdout())

    def test_program_pages_every_bank_shows_the_shadow_screen_and_plays(self):
        self.make_tape()
        cfg = config_128(self.path("m.cfg"), 'cassette { read = "demo.tap" autoload = 1 }\n'
                         'speaker { driver = "wav:wav=out.wav" }\nay { stereo = "abc" }\n')
        s = zxtest.SdlSession(self.dir, cfg)
        self.addCleanup(s.close)
        s.wait_screen(lambda lines: lines[0].startswith("BANKS 8"), timeout=120)
        # The tune takes 2.5 s, then its last note is held: wait for 4 s more
        # of sound in the copy (the header catches up every second).
        start = os.path.getsize(self.path("out.wav"))
        deadline = time.time() + 60
        while os.path.getsize(self.path("out.wav")) < start + 5 * RATE * 4 and time.time() < deadline:
            time.sleep(0.2)
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        self.assertNotIn("***", s.stderr())
        self.assertIn('CASSETTE autoload: typed LOAD ""\n', s.stdout())
        with wave.open(self.path("out.wav")) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 2, RATE))
            data = w.readframes(w.getnframes())
        frames = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data) - 1, 2)]
        left, right = frames[0::2], frames[1::2]
        tail = left[-RATE // 2:]
        self.assertAlmostEqual(frequency(tail), HELD, delta=HELD * 0.01)
        # Channel A plays: on the left only in ABC.
        self.assertGreater(rms(tail), 1000)
        self.assertLess(rms(right[-RATE // 2:]), 50)



class Zx128Monitor(zxtest.TempDirTest):
    def session(self, cfg, commands, *args):
        text = "".join(c + "\n" for c in commands)
        r = zxtest.run([zxtest.program("zxorv"), "-q", *args, "-c", cfg], stdin=text.encode(), cwd=self.dir)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def config(self, model="128K", extra='terminal { driver = "null" }\n'):
        path = self.path(model.replace("+", "plus") + ".cfg")
        with open(path, "w") as f:
            f.write(f'system {{ model = "{model}" }}\nrom {{ file = "{ROM}" page = 0 }}\n'
                    f'rom {{ file = "{ROM}" page = 1 }}\n{extra}')
        return path

    def test_banks_status_ay_log_and_snapshots(self):
        cfg = self.config()
        # Bank 3 written by its bank address, then seen at C000h once paged in;
        # the AY's writes logged, bank 4 at C000h, then saved in every format.
        rc, out, err = self.session(cfg, [
            "e 3:c000 12 34", "o 7ffd 3", "d c000 2", "d 3:c000 2",
            "m emu.ay.record tune.rlg", "o fffd 0", "o bffd fe", "o fffd 7", "o bffd 3e",
            "o fffd 8", "o bffd f", "c ffff", "c ffff", "o fffd 8", "o bffd 0", "m emu.ay.record",
            "o 7ffd 14", "s sys",
            "xs m.z80", "xs m.sna", "xs m.szx", "xs m.snap", "q"])
        self.assertEqual(rc, 0, err)
        self.assertIn("0000C000  12 34", out)
        self.assertIn("3:C000  12 34", out)
        self.assertIn("7FFD = 14\n", out)
        self.assertIn("MAP=[0000:ROM 1  4000:5  8000:2  C000:4]  SCREEN=5\n", out)
        self.assertIn("AY REG=08 [FE 00 00 00 00 00 00 3E 00", out)
        # The log plays: a tone of 2000000 / (16 x 254) = 492 Hz in rlg's model.
        r = zxtest.run([zxtest.program("rlg"), "-p", "-w", "tune.wav", "tune.rlg"], cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        with wave.open(self.path("tune.wav")) as w:
            rate = w.getframerate()
            data = w.readframes(w.getnframes())
        samples = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data) - 1, 2)]
        loud = samples[:int(rate * 0.019)]
        self.assertAlmostEqual(frequency(loud) * rate / RATE, 2000000 / (16 * 254), delta=5)
        for ext in ("z80", "sna", "szx", "snap"):
            with self.subTest(ext):
                rc, out, err = self.session(cfg, ["d c000 2", "s sys", "q"], "-x", "m." + ext)
                self.assertEqual(rc, 0, err)
                self.assertIn("7FFD = 14\n", out)
                # Bank 4 at C000h: bank 3's bytes are not there.
                self.assertNotIn("0000C000  12 34", out)
                rc, out, err = self.session(cfg, ["o 7ffd 3", "d c000 2", "q"], "-x", "m." + ext)
                self.assertIn("0000C000  12 34", out)
        # A 48K refuses them; the +2 takes them and saves as a +2.
        cfg48 = zxtest.machine_config(self.path("48.cfg"))
        rc, out, err = self.session(cfg48, ["q"], "-R", "-x", "m.z80")
        self.assertEqual(rc, 1)
        self.assertIn("snap: this is a 128K snapshot; only 16K and 48K ones load\n", err)
        rc, out, err = self.session(self.config("+2"), ["xs p2.z80", "q"], "-x", "m.szx")
        self.assertEqual(rc, 0, err)
        rc, out, err = self.session(cfg48, ["q"], "-R", "-x", "p2.z80")
        self.assertIn("snap: this is a +2 snapshot; only 16K and 48K ones load\n", err)

    def test_ay_on_a_48k(self):
        cfg = zxtest.machine_config(self.path("48ay.cfg"), extra="ay { enabled = 1 }")
        rc, out, err = self.session(cfg, ["o fffd 8", "o bffd ff", "i fffd", "o fffd 10", "i fffd", "s sys", "q"])
        self.assertEqual(rc, 0, err)
        # R8 keeps five bits; with no register selected the bus floats.
        self.assertIn("FFFD: 1F\n", out)
        self.assertIn("FFFD: FF\n", out)
        self.assertIn("AY REG=10 [00 00 00 00 00 00 00 00 1F", out)
        self.assertNotIn("7FFD", out)

    def test_missing_rom_page(self):
        path = self.path("one.cfg")
        with open(path, "w") as f:
            f.write(f'system {{ model = "128K" }}\nrom {{ file = "{ROM}" page = 0 }}\n')
        rc, out, err = self.session(path, ["q"])
        self.assertEqual(rc, 1)
        self.assertIn('*** the 128K needs ROM page 1 (rom { file = "..." page = 1 }): 48 BASIC\n', err)


if __name__ == "__main__":
    zxtest.main()
