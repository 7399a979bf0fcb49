"""BEEP typed at the OpenSE BASIC prompt, heard through the speaker's WAV
copy: the pitch and length of each tone measured in the file."""
import statistics
import wave

import zxtest

RATE = 44100
# BEEP arguments, pitch in Hz, length in seconds.
BEEPS = [("1,0", 261.63, 1.0),     # middle C
         (".5,12", 523.25, 0.5)]   # an octave higher, half as long


def crossings(samples):
    """Sample positions (interpolated) where the signal changes sign."""
    out = []
    for i in range(1, len(samples)):
        a, b = samples[i - 1], samples[i]
        if (a < 0) != (b < 0) and a != b:
            out.append(i - 1 + a / (a - b))
    return out


def tones(times, max_gap, min_length):
    """Runs of crossings with neighbours at most max_gap apart that last at
    least min_length: the key clicks are short bursts, the tones long runs."""
    runs, start = [], 0
    for i in range(1, len(times) + 1):
        if i == len(times) or times[i] - times[i - 1] > max_gap:
            if times[i - 1] - times[start] >= min_length:
                runs.append(times[start:i])
            start = i
    return runs


class Beep(zxtest.TempDirTest):
    def test_pitch_and_length(self):
        cfg = zxtest.machine_config(self.path("m.cfg"), terminal="sdl",
                                    extra='speaker { driver = "wav:wav=beep.wav" }')
        s = zxtest.SdlSession(self.dir, cfg)
        self.addCleanup(s.close)
        s.wait_screen(lambda lines: "1981 Nine Tiles Networks Ltd" in lines[23])
        s.key("space")
        s.wait_screen(lambda lines: "1981" not in lines[23])
        for args, _, _ in BEEPS:
            s.type("beep %s\n" % args)
            s.wait_screen(lambda lines: "OK," in lines[23])
            s.key("space")  # back to the editor
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())

        with wave.open(self.path("beep.wav")) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (1, 2, RATE))
            data = w.readframes(w.getnframes())
        samples = [int.from_bytes(data[i:i + 2], "little", signed=True)
                   for i in range(0, len(data), 2)]
        found = tones(crossings(samples), max_gap=0.02 * RATE, min_length=0.2 * RATE)
        self.assertEqual(len(found), len(BEEPS))
        for (args, pitch, length), tone in zip(BEEPS, found):
            with self.subTest(args):
                half = statistics.median(b - a for a, b in zip(tone, tone[1:]))
                self.assertAlmostEqual(RATE / (2 * half), pitch, delta=pitch * 0.01)
                self.assertAlmostEqual((tone[-1] - tone[0]) / RATE, length, delta=length * 0.02)
                # Every cycle crosses zero twice.
                self.assertAlmostEqual(len(tone) / 2, pitch * length, delta=pitch * length * 0.02)


if __name__ == "__main__":
    zxtest.main()
