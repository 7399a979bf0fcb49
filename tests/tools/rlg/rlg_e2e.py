"""rlg run as a user runs it: command line, files, messages, exit status,
and played logs measured in the WAV files they produce."""
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

RLG = None


def rlg(*args, stdin=b"", env=None, cwd=None, timeout=60):
    e = dict(os.environ)
    e.setdefault("SDL_AUDIODRIVER", "dummy")
    if env:
        e.update(env)
    # Invoked as "rlg": messages start with the name as invoked.
    return subprocess.run(["rlg", *args], executable=RLG, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=e, cwd=cwd, timeout=timeout)


def read_wav(path):
    with wave.open(path) as w:
        n = w.getnframes()
        assert w.getnchannels() == 1 and w.getsampwidth() == 2
        return w.getframerate(), list(struct.unpack("<%dh" % n, w.readframes(n)))


def rising(samples, mid):
    return [i for i in range(1, len(samples)) if samples[i - 1] < mid <= samples[i]]


class Rlg(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="rlg_e2e_")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return self.path(name)

    def encode(self, text, name="t.rlg"):
        src = self.write(name + ".txt", text)
        r = rlg("-e", src, self.path(name))
        self.assertEqual(r.returncode, 0, r.stderr)
        return self.path(name)

    def play_wav(self, text, *extra):
        log = self.encode(text)
        out = self.path("out.wav")
        r = rlg(*extra, "-w", out, log)
        self.assertEqual(r.returncode, 0, r.stderr)
        return read_wav(out)

    def test_usage_version_and_command_line_errors(self):
        r = rlg()
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.startswith(
            b"rlg: encode and decode ORV RLG files\n\nusage: rlg [options] [input [output]]\n"
            b"  -?, --help "), r.stdout)
        self.assertIn(b"  -w, --wav file         Save to a WAV file\n", r.stdout)
        r = rlg("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"Set the sound driver [oss]", r.stdout)
        r = rlg("-V")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, rb"^rlg version \S+\n\nCopyright .*\n$")
        cases = [
            (["a", "b", "c"], b"rlg: too many files (c)\n"),
            (["-i", "a", "b", "c"], b"rlg: too many files (c)\n"),
            (["-p"], b"rlg: can't open rlg file ()\n"),
            (["-p", self.path("none.rlg")], b"rlg: can't open rlg file (%s)\n" % self.path("none.rlg").encode()),
            (["-e", self.path("none.txt")], b"rlg: can't open input file (%s)\n" % self.path("none.txt").encode()),
            (["-x"], b"rlg: unknown option (-x)\n"),
            (["--bogus"], b"rlg: unknown option (--bogus)\n"),
            (["-t"], b"rlg: missing option argument (-t)\n"),
            (["-r", "fast", "x"], b"rlg: bad number (fast)\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                r = rlg(*args)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, err)
        src = self.write("ok.txt", "RLG 0 END\n")
        r = rlg("-e", src, os.path.join(self.dir, "no", "dir", "x.rlg"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"rlg: can't open output file (", r.stderr)

    def test_encode_decode_files_and_streams(self):
        text = "RLG 0\nREG 7 38\nDEL 20000\nREG 8 0F\nEND\n"
        log = self.encode(text)
        with open(log, "rb") as f:
            self.assertEqual(f.read(), b"RLG\x1a\0\0\0\0" + bytes([0x07, 0x38, 0x20, 0x04, 0x1E, 0x20, 0x08, 0x0F, 0xFF, 0xFF]))
        # Streams: encode from stdin to stdout, decode back, encode again.
        r = rlg("-e", stdin=text.encode())
        self.assertEqual(r.returncode, 0)
        with open(log, "rb") as f:
            self.assertEqual(r.stdout, f.read())
        d = rlg(log)  # decode is the default mode
        self.assertEqual(d.returncode, 0)
        self.assertIn(b"DEL 20000\n", d.stdout)
        again = rlg("--encode", stdin=d.stdout)
        self.assertEqual(again.stdout, r.stdout)
        r = rlg("-d", "-i", log, "-o", self.path("t.txt"))
        self.assertEqual(r.returncode, 0)
        with open(self.path("t.txt"), "rb") as f:
            self.assertEqual(f.read(), d.stdout)
        r = rlg("-t", "30000", log)
        self.assertNotIn(b"DEL", r.stdout)

    def test_malformed_and_truncated_logs(self):
        cases = [
            # (mode args, input, exit status, stderr)
            (["-e"], b"RLX 0 END", 1, b"rlg: bad magic (RLX)\n"),
            (["-e"], b"RLG 2 END", 1, b"rlg: unknown version (2)\n"),
            (["-e"], b"RLG 0 REG 1 2 WAIT 5 END", 1, b"rlg: bad keyword (WAIT)\n"),
            (["-e"], b"RLG 0 REG 1 2", 1, b""),
            (["-d"], b"RLG\x1a\0\0", 1, b""),
            (["-d"], b"XLG\x1a\0\0\0\0", 1, b"rlg: not a rlg file\n"),
            (["-d"], b"RLG\x1a\0\0\0\x07", 1, b"rlg: unknown rlg version (7)\n"),
            (["-d"], b"RLG\x1a\0\0\0\0\x00\x01\x10", 0, b"rlg: premature end of file\n"),
            (["-d"], b"RLG\x1a\0\0\0\0\x82\x09ab", 1, b"rlg: premature end of file\n"),
        ]
        for args, data, rc, err in cases:
            with self.subTest(args=args, data=data):
                src = self.write("in", data)
                r = rlg(*args, src)
                self.assertEqual(r.returncode, rc)
                self.assertEqual(r.stderr, err)
        play = [
            (b"XLG\x1a\0\0\0\0", 1, b"rlg: not an rlg file\n"),
            (b"RLG\x1a\0\0\0\x01", 1, b"rlg: unknown rlg version (1)\n"),
            (b"RLG\x1a", 1, b""),
            (b"RLG\x1a\0\0\0\0\x08\x0f\x10", 0, b"rlg: premature end of file\n"),
        ]
        for data, rc, err in play:
            with self.subTest(play=data):
                r = rlg("-s", "null", "-p", self.write("in", data))
                self.assertEqual(r.returncode, rc)
                self.assertEqual(r.stderr, err)

    def test_failed_runs_keep_the_existing_output(self):
        cases = [("-e", "RLG 0 REG 1 2 OOPS\n"),             # bad keyword
                 ("-w", b"RLG\x1a\0\0\0\1"),               # version 1
                 ("-w", "RLG 0"),                           # not a binary log
                 ("-w", b"RLG\x1a\0\0\0\0\x81\x09ab")]     # text note cut short
        for opt, data in cases:
            with self.subTest(data=data):
                out = self.write("keep.out", b"precious")
                src = self.write("bad.in", data)
                r = rlg(opt, *((out, src) if opt == "-w" else (src, out)))
                self.assertEqual(r.returncode, 1)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"precious")
                self.assertEqual(sorted(os.listdir(self.dir)), ["bad.in", "keep.out"])

    def test_tone_frequency_and_length(self):
        rate, s = self.play_wav("RLG 0\nREG 0 FE REG 1 0 REG 7 3E REG 8 F\nDEL 2000000\nREG 8 0\nEND\n")
        self.assertEqual(rate, 48000)
        self.assertEqual(sorted(set(s[:96000])), [0, 0x21A9])
        x = rising(s[:96000], 0x1000)
        freq = (len(x) - 1) * rate / (x[-1] - x[0])
        self.assertAlmostEqual(freq, 250000 / 508, delta=0.5)
        # Two seconds of tone, then 0.25 s after the end record.
        self.assertAlmostEqual(len(s) / rate, 2.25, delta=0.02)

    def test_envelope_shapes(self):
        # Shape 8: falling saw, period 16 -> 32 x 16 ticks = 488.3 Hz.
        rate, s = self.play_wav("RLG 0\nREG 7 3F REG 8 10 REG B 10 REG C 0 REG D 8\nDEL 1000000\nREG 8 10\nEND\n", "-r", "250000")
        body = s[1000:240000]
        jumps = [i for i in range(1, len(body)) if body[i] > body[i - 1]]
        gaps = {b - a for a, b in zip(jumps, jumps[1:])}
        self.assertEqual(gaps, {512})
        self.assertAlmostEqual(rate / 512, 488.28, delta=0.01)
        self.assertTrue(all(body[i] <= body[i - 1] for i in range(jumps[0] + 1, jumps[1])))
        # Shape 0: one fall, then silence at the centre.
        rate, s = self.play_wav("RLG 0\nREG 7 3F REG 8 10 REG B 0 REG C 1 REG D 0\nDEL 1000000\nREG 8 10\nEND\n")
        fall = 32 * 256 * 4 / 1e6 * rate  # samples in one segment
        self.assertEqual(s[0], 34469 >> 2)
        self.assertTrue(all(b <= a for a, b in zip(s, s[1:])))
        end = next(i for i, v in enumerate(s) if v == 0)
        self.assertAlmostEqual(end, fall * 31 / 32, delta=rate * 0.002)
        # Shape 14: triangle, both halves.
        rate, s = self.play_wav("RLG 0\nREG 7 3F REG 8 10 REG B 8 REG D E\nDEL 100000\nREG 8 10\nEND\n", "-r", "250000")
        ups = sum(1 for a, b in zip(s, s[1:]) if b > a)
        downs = sum(1 for a, b in zip(s, s[1:]) if b < a)
        self.assertGreater(ups, 50)
        self.assertAlmostEqual(ups / downs, 1.0, delta=0.1)

    def test_silence_ends_synthesis(self):
        # A delay only counts when a write follows it (R0 does not re-arm).
        rate, s = self.play_wav("RLG 0\nDEL 100000000\nDEL 100000000\nREG 0 1\nEND\n")
        self.assertAlmostEqual(len(s), 2 * rate, delta=2)
        self.assertEqual(set(s), {0})

    def test_filters_and_rate(self):
        text = "RLG 0\nREG 7 3F REG 8 F\nDEL 1000000\nREG 8 F\nEND\n"
        rate, plain = self.play_wav(text, "-r", "22050")
        self.assertEqual(rate, 22050)
        self.assertEqual(set(plain[:20000]), {34469 >> 2})
        _, hp = self.play_wav(text, "-h")
        self.assertGreater(hp[1], 5000)
        self.assertLess(abs(hp[30000]), 3)
        _, lp = self.play_wav("RLG 0\nREG 0 8 REG 7 3E REG 8 F\nDEL 500000\nREG 8 F\nEND\n", "-l", "0x100")
        tail = lp[10000:20000]
        self.assertLess(max(tail) - min(tail), 300)

    def test_wav_option_overrides_mode_and_driver(self):
        log = self.encode("RLG 0 REG 8 1 DEL 1000 END")
        for args in (["-e", "-w"], ["-s", "bogus", "-w"], ["-d", "-w"]):
            with self.subTest(args=args):
                out = self.path("o.wav")
                r = rlg(*args, out, log)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertGreater(os.path.getsize(out), 44)
        out = self.path("a:b.wav")
        r = rlg("-w", out, log)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(out))

    def test_drivers_and_text_notes(self):
        log = self.encode("RLG 0\nTXT 3 title line\nREG 8 F\nDEL 300000\nREG 8 F\nEND\n")
        r = rlg("-s", "bogus:x=1", "-p", log)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"rlg: bad sound driver (bogus:x=1)\n")
        r = rlg("-s", "null", "-p", log)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"TXT 3: title line\n")
        # The default driver plays through the host's audio output, in real
        # time (here SDL's dummy device).
        t0 = time.monotonic()
        r = rlg("-p", log)
        took = time.monotonic() - t0
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(took, 0.4)
        self.assertLess(took, 10)
        r = rlg("-s", "sdl:wav=%s" % self.path("copy.wav"), "-p", log)
        self.assertEqual(r.returncode, 0, r.stderr)
        rate, s = read_wav(self.path("copy.wav"))
        self.assertAlmostEqual(len(s) / rate, 0.55, delta=0.02)

    def test_garbage_never_crashes(self):
        rnd = random.Random(1234)
        header = b"RLG\x1a\0\0\0\0"
        for i in range(60):
            body = bytes(rnd.randrange(256) for _ in range(rnd.randrange(40)))
            data = header + body if i % 3 else body
            src = self.write("g", data)
            for args in (["-d"], ["-s", "null", "-p"], ["-e"]):
                r = rlg(*args, src, timeout=120)
                self.assertIn(r.returncode, (0, 1), (args, data, r.stderr))


if __name__ == "__main__":
    RLG = sys.argv.pop(1)
    unittest.main()
