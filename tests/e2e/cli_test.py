"""zxorv's command line, usage screen, version banner, configuration errors
and start-up summary, run as a user would."""
import os
import unittest

import zxtest
from zxtest import run, program

USAGE = """zxorv: Sinclair ZX Spectrum emulator

usage: zxorv [options] [file]
  -?, --help               Print usage information
  -b, --boot int           Set the boot drive [0]
  -c, --config string      Set the config file name [none]
  -d, --path string        Add a directory to the search path
  -i, --ini-prefix string  Add an ini string before the config file
  -I, --ini-append string  Add an ini string after the config file
  -l, --log string         Set the log file name [none]
  -q, --quiet              Set the log level to error [no]
  -r, --run                Start running immediately [no]
  -R, --no-monitor         Never stop running [no]
  -s, --speed int          Set the speed factor, 0 as fast as possible [1]
  -S, --symbols file       Load a symbol file (pasmo, sdcc, z88dk, sjasmplus)
  -t, --terminal string    Set the terminal device
  -v, --verbose            Set the log level to debug [no]
  -V, --version            Print version information
  -x, --snapshot string    Run a snapshot
  --run-for time           Run unpaced for a time (500f, 10s), then exit [no monitor]
  --exit-on expr:n         Exit with status n once expr is true
  --expect-text text       Exit 0 once the screen shows text, else 1
  --screenshot file        Save a screenshot at the end
"""


class CommandLine(zxtest.TempDirTest):
    def zx(self, *args, stdin=b""):
        return run([program("zxorv"), *args], stdin=stdin)

    def test_usage_screen(self):
        for opt in ("-?", "--help"):
            r = self.zx(opt)
            self.assertEqual(r.returncode, 0)
            self.assertEqual(r.stdout.decode(), USAGE)

    def test_version_banner(self):
        r = self.zx("-V")
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.decode().split("\n")
        self.assertTrue(lines[0].startswith("zxorv version "))
        self.assertEqual(lines[1], "")
        self.assertNotEqual(lines[2], "")
        self.assertEqual(lines[3:], [""])

    def test_command_line_errors(self):
        z = program("zxorv")
        cases = [
            (["foo"], f"{z}: cannot open foo (No such file or directory)\n"),
            (["--", "-v"], f"{z}: cannot open -v (No such file or directory)\n"),
            (["a.tap", "b.tap"], f"{z}: one file to run only (b.tap)\n"),
            (["-x"], f"{z}: missing option argument (-x)\n"),
            (["--snapshot"], f"{z}: missing option argument (--snapshot)\n"),
            (["--run=1"], f"{z}: unknown option (--run=1)\n"),
            (["-qz"], f"{z}: unknown option (-z)\n"),
            (["-i", "a = "], f"{z}: error parsing ini string (a = )\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.zx(*args)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.decode().endswith(message), r.stderr)

    def test_config_file_errors(self):
        bad = self.path("bad.cfg")
        with open(bad, "w") as f:
            f.write("system {\n  model = \"48K\"\n  speed = = 3\n}\n")
        r = self.zx("-c", bad)
        self.assertEqual(r.returncode, 1)
        err = r.stderr.decode()
        self.assertRegex(err, f"{bad}:3: parse error before: *= 3<nl>\n")
        self.assertTrue(err.endswith("*** loading config file failed\n"), err)

        # Neither a missing file nor a directory (which opens, then fails to read).
        for unreadable in (self.path("missing.cfg"), self.path(".")):
            r = self.zx("-c", unreadable)
            self.assertEqual(r.returncode, 1, unreadable)
            self.assertTrue(r.stderr.decode().endswith("*** loading config file failed\n"), unreadable)

        r = self.zx("-I", "x = (")
        self.assertEqual(r.returncode, 1)

    def test_garbage_never_crashes(self):
        samples = [b"\x00\x01\x02garbage", bytes(range(256)) * 4, b"a = \"unterminated",
                   b"/* open comment", b"x" * 300 + b" = 1", b"system {", b"a = 0x"]
        for i, data in enumerate(samples):
            p = self.path(f"g{i}.cfg")
            with open(p, "wb") as f:
                f.write(data)
            r = self.zx("-q", "-c", p)
            self.assertIn(r.returncode, (0, 1), data[:20])

    def test_summary_lines_and_levels(self):
        cfg = zxtest.machine_config(self.path("m.cfg"), extra='speaker { volume = 2000 }\n')
        r = self.zx("-c", cfg)
        self.assertEqual(r.returncode, 0)
        err = r.stderr.decode()
        for line in ('CONFIG:   file="%s"' % cfg, "SYSTEM:   model=48K keypad=0",
                     "RAM:      addr=0x00004000 size=49152 file=<none>",
                     "ROM:      addr=0x00000000 size=16384 file=%s" % zxtest.ROM,
                     "CPU:      Z80 clock=3500000", "VIDEO:    w=256 h=192",
                     "SPEAKER:  volume=2000 srate=44100 lowpass=0 driver=<none>"):
            self.assertIn(line + "\n", err)
        self.assertTrue(err.startswith("zxorv version "))
        self.assertEqual(r.stdout.decode(), "type 'h' for help\n-")

        quiet = self.zx("-c", cfg, "-q")
        self.assertEqual(quiet.stderr.decode(), "")
        self.assertIn("system reset", self.zx("-c", cfg, "-qv").stderr.decode())
        self.assertEqual(self.zx("-c", cfg, "-vq").stderr.decode(), "")

    def test_log_file_gets_debug_lines_whatever_q_says(self):
        cfg = zxtest.machine_config(self.path("m.cfg"))
        log = self.path("zx.log")
        r = self.zx("-q", "-l", log, "-c", cfg)
        self.assertEqual(r.returncode, 0)
        with open(log) as f:
            text = f.read()
        self.assertIn("] system reset\n", text)
        self.assertIn("CPU:      Z80 clock=3500000\n", text)

    def test_memory_sections_and_clamps(self):
        cfg = self.path("m.cfg")
        with open(cfg, "w") as f:
            f.write("system { video_w = 100 video_h = 1000 model = \"+3\" }\n"
                    "ram { sizek = 16 size = 4 address = 0x4000 base = 0 }\n"
                    "load { file = \"x\" }\n")
        r = self.zx("-c", cfg)
        err = r.stderr.decode()
        self.assertIn("*** unknown machine model (+3)\n", err)
        self.assertIn("RAM:      addr=0x00004000 size=16384 file=<none>\n", err)
        self.assertIn("VIDEO:    w=100 h=1000\n", err)
        self.assertIn("*** loading failed (x)\n", err)

    def test_directories_are_no_image_files(self):
        d = self.path("d.bin")
        os.mkdir(d)
        cfg = self.path("m.cfg")
        with open(cfg, "w") as f:
            f.write(f'rom {{ file = "{d}" }}\nram {{ file = "{d}" }}\nload {{ file = "{d}" }}\n'
                    f'load {{ file = "{d}" format = "ihex" }}\n')
        err = self.zx("-c", cfg).stderr.decode()
        for message in (f"*** loading ram failed ({d})\n", f"*** loading rom failed ({d})\n"):
            self.assertIn(message, err)
        self.assertEqual(err.count(f"*** loading failed ({d})\n"), 2, err)


if __name__ == "__main__":
    zxtest.main()
