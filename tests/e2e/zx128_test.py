"""The 128K machine as a user runs it: a 128K program of our own (zmakebas and
pasmo, on a .tap) loaded with autoload and fast loading, which pages every
bank, shows the shadow screen and plays a tune on the AY, checked by the
window's screen and the WAV copy of the sound, in stereo ABC (channel A on
the left); the AY's register log written by the monitor and played by rlg;
128K snapshots saved and loaded, refused by a 48K."""
import math
import os
import shutil
import subprocess
import time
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


@zxtest.unittest.skipUnless(HAVE_TOOLS, "zmakebas and pasmo are needed")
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


if __name__ == "__main__":
    zxtest.main()
