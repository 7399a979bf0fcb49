"""A BASIC program saved by the OpenSE ROM onto recorded tape images and
loaded back into a fresh machine, for each tape file form the deck writes
(chosen by the file name's extension). The tapes are changed between saves
and between loads through the monitor's message command."""
import wave

import zxtest

PROGRAM = ['10 print "HI"', '20 goto 10']
LISTING = ['10 PRINT "HI"', '20 GOTO 10']
# Extension, the name the program is saved under on that tape, the file's first bytes.
FORMATS = [("wvl", "w", b"WVL "), ("txt", "t", b"WVL 0\n"), ("wav", "a", b"RIFF")]


def resample_to_8bit(src, dst, rate):
    """Writes the 16-bit WAV src as an 8-bit recording at another sample rate,
    the way a tape might have been digitised elsewhere."""
    with wave.open(src) as w:
        src_rate = w.getframerate()
        data = w.readframes(w.getnframes())
    samples = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data), 2)]
    out = bytearray()
    for n in range(len(samples) * rate // src_rate):
        pos = n * src_rate / rate
        i = int(pos)
        a = samples[i]
        b = samples[min(i + 1, len(samples) - 1)]
        v = a + (b - a) * (pos - i)
        out.append(max(0, min(255, 128 + int(v) // 256)))
    with wave.open(dst, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        w.writeframes(bytes(out))


def listed(title):
    """Whether the screen shows the program loaded under that name, listed."""
    def check(lines):
        head = "Basic: " + title
        if head not in lines:
            return False
        i = lines.index(head)
        return [l.strip() for l in lines[i + 1:i + 3]] == LISTING
    return check


class TapeBasic(zxtest.TempDirTest):
    def start(self, cassette):
        cfg = zxtest.machine_config(self.path("m.cfg"), terminal="sdl",
                                    extra="cassette { %s }" % cassette)
        s = zxtest.SdlSession(self.dir, cfg, ("-r",), monitor=True)
        self.addCleanup(s.close)
        s.wait_screen(lambda lines: "1981 Nine Tiles Networks Ltd" in lines[23])
        s.key("space")
        s.wait_screen(lambda lines: "1981" not in lines[23])
        return s

    @staticmethod
    def change_tape(s, message):
        # F8 stops the machine at the monitor, which takes the message and runs on.
        s.at_monitor("m " + message)

    @staticmethod
    def ok(s):
        return s.wait_screen(lambda lines: "OK," in lines[23])

    def test_save_and_load(self):
        s = self.start('write = "prog.wvl"')
        for line in PROGRAM:
            s.type(line + "\n")
        for i, (ext, title, _) in enumerate(FORMATS):
            if i:
                self.change_tape(s, "emu.cas.write prog." + ext)
            s.type('save "%s"\n' % title)
            s.wait_screen(lambda lines: "press a key" in lines[23])
            # Record, press the key the ROM asks for, then run as fast as possible. The key
            # goes first: held through a fast machine it would reach the ROM's BREAK check.
            s.key("F10", "space", "F4")
            self.ok(s)
            s.key("F12", "Escape", "1")
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        # The first two are written back when the tape is changed, the last at shut-down.
        for ext, _, magic in FORMATS:
            self.assertIn("CASSETTE writing back prog.%s\n" % ext, s.stdout())
            with open(self.path("prog." + ext), "rb") as f:
                self.assertEqual(f.read(len(magic)), magic, ext)
        # With only a write file, the deck also tries it as the tape to play.
        self.assertNotIn("***", s.stderr().replace("*** opening read file failed (prog.wvl): No such file or directory\n", ""))

        # The WAV tape once more as an 8-bit recording at 22050 Hz.
        resample_to_8bit(self.path("prog.wav"), self.path("prog8.wav"), 22050)
        tapes = [("prog." + ext, title) for ext, title, _ in FORMATS] + [("prog8.wav", "a")]
        s = self.start('read = "prog.wvl"')
        for i, (name, title) in enumerate(tapes):
            with self.subTest(name):
                if i:
                    self.change_tape(s, "emu.cas.read " + name)
                s.type('load ""\n')
                s.key("F9", "F4")  # play, as fast as possible
                self.ok(s)
                s.key("F12", "Escape", "1")
                s.type("list\n")
                s.wait_screen(listed(title))
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        self.assertNotIn("***", s.stderr())


if __name__ == "__main__":
    zxtest.main()
