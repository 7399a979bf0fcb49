"""BEEP typed at the OpenSE BASIC prompt and measured in what the speaker
produced: the WAV copy of the sound output, and the SDL audio driver's
stream as SDL's disk-writer audio driver records it."""
import statistics
import time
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


def tones(times, max_gap):
    """Runs of crossings with neighbours at most max_gap apart."""
    runs, start = [], 0
    for i in range(1, len(times) + 1):
        if i == len(times) or times[i] - times[i - 1] > max_gap:
            runs.append(times[start:i])
            start = i
    return runs


def wav_samples(path):
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, RATE)
        return w.readframes(w.getnframes())


def raw_samples(path):
    with open(path, "rb") as f:
        return f.read()


class Beep(zxtest.TempDirTest):
    def play(self, speaker, env=None, heard=None):
        cfg = zxtest.machine_config(self.path("m.cfg"), terminal="sdl", extra=speaker)
        s = zxtest.SdlSession(self.dir, cfg, env=env)
        self.addCleanup(s.close)
        s.wait_screen(lambda lines: "1981 Nine Tiles Networks Ltd" in lines[23])
        s.key("space")
        s.wait_screen(lambda lines: "1981" not in lines[23])
        for args, _, _ in BEEPS:
            s.type("beep %s\n" % args)
            s.wait_screen(lambda lines: "OK," in lines[23])
            s.key("space")  # back to the editor
        if heard:  # queued sound reaches the audio device after the ROM is done
            deadline = time.time() + 30
            while not heard() and time.time() < deadline:
                time.sleep(0.1)
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        s.close()

    def test_pitch_and_length(self):
        # The SDL disk writer takes a block a little slower than real time, so the driver's
        # queue never runs dry. It may still pause between the beeps, writing silence; the
        # length of a tone is exact only in the WAV copy.
        outputs = [("wav copy", 'speaker { driver = "wav:wav=beep.wav" }', None,
                    "beep.wav", wav_samples, True),
                   ("sdl audio", 'speaker { driver = "sdl" }',
                    {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "beep.raw",
                     "SDL_DISKAUDIODELAY": "24"}, "beep.raw", raw_samples, False)]
        def found_in(path, read):
            try:
                data = read(path)
            except (OSError, EOFError, wave.Error):
                return [], 0
            samples = [int.from_bytes(data[i:i + 2], "little", signed=True)
                       for i in range(0, len(data) - 1, 2)]
            return tones(crossings(samples), max_gap=0.1 * RATE), len(samples)

        def all_heard(path, read):
            # Every beep, and after the last one more than the gap that ends a tone.
            found, n = found_in(path, read)
            return len(found) >= len(BEEPS) and n - found[-1][-1] > 0.1 * RATE

        for name, speaker, env, out, read, exact in outputs:
            with self.subTest(name):
                path = self.path(out)
                self.play(speaker, env, None if exact else lambda: all_heard(path, read))
                found, _ = found_in(path, read)
                self.assertEqual(len(found), len(BEEPS))
                for (args, pitch, length), tone in zip(BEEPS, found):
                    half = statistics.median(b - a for a, b in zip(tone, tone[1:]))
                    self.assertAlmostEqual(RATE / (2 * half), pitch, delta=pitch * 0.01, msg=args)
                    # Every cycle crosses zero twice.
                    self.assertAlmostEqual(len(tone) / 2, pitch * length,
                                           delta=pitch * length * 0.02, msg=args)
                    if exact:
                        self.assertAlmostEqual((tone[-1] - tone[0]) / RATE, length,
                                               delta=length * 0.02, msg=args)


if __name__ == "__main__":
    zxtest.main()
