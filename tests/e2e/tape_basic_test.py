"""A BASIC program saved by the OpenSE ROM onto a recorded tape image and
loaded back into a fresh machine, for each tape file format the deck writes
(chosen by the file name's extension)."""
import time

import zxtest

PROGRAM = ['10 print "HI"', '20 goto 10']
LISTING = ['10 PRINT "HI"', '20 GOTO 10']
# The first bytes of each tape file form.
MAGIC = {"wvl": b"WVL ", "txt": b"WVL 0\n", "wav": b"RIFF"}


class TapeBasic(zxtest.TempDirTest):
    def start(self, cassette):
        cfg = zxtest.machine_config(self.path("m.cfg"), terminal="sdl",
                                    extra="cassette { %s }" % cassette)
        s = zxtest.SdlSession(self.dir, cfg)
        self.addCleanup(s.close)
        s.wait_screen(lambda lines: "1981 Nine Tiles Networks Ltd" in lines[23])
        s.key("space")
        s.wait_screen(lambda lines: "1981" not in lines[23])
        return s

    def ok(self, s, timeout=30):
        return s.wait_screen(lambda lines: "OK," in lines[23], timeout=timeout)

    def save(self, name):
        s = self.start('write = "%s"' % name)
        for line in PROGRAM:
            s.type(line + "\n")
            time.sleep(0.3)
        s.type('save "x"\n')
        s.wait_screen(lambda lines: "press a key" in lines[23])
        # Record, press the key the ROM asks for, then run as fast as possible. The key goes
        # first: held through a fast machine it would reach the ROM's BREAK check.
        s.key("F10", "space", "F4")
        self.ok(s)
        s.key("F12", "F1")
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        self.assertIn("CASSETTE writing back %s\n" % name, s.stdout())
        self.assertNotIn("***", s.stderr().replace("*** opening read file failed (%s)\n" % name, ""))

    def load(self, name):
        s = self.start('read = "%s"' % name)
        s.type('load ""\n')
        time.sleep(0.5)
        s.key("F9", "F4")  # play, as fast as possible
        self.ok(s)
        s.key("F12", "F1")
        s.type("list\n")
        lines = s.wait_screen(lambda lines: LISTING == [l.strip() for l in lines[2:4]])
        self.assertEqual(lines[1], "Basic: x")
        s.key("Escape", "q")
        self.assertEqual(s.wait(), 0, s.stderr())
        self.assertNotIn("***", s.stderr())
        return lines

    def test_save_and_load(self):
        for ext in ("wvl", "txt", "wav"):
            with self.subTest(ext):
                name = "prog." + ext
                self.save(name)
                with open(self.path(name), "rb") as f:
                    self.assertEqual(f.read(len(MAGIC[ext])), MAGIC[ext])
                self.load(name)


if __name__ == "__main__":
    zxtest.main()
