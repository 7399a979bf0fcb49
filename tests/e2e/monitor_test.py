"""A debugging session on the monitor's console: the OpenSE ROM boots to a
breakpoint, a small program is entered, stepped over and into, memory is
dumped, saved in every image format and loaded back, expressions and an
expression breakpoint are used, a screenshot and a snapshot are taken."""
import os
import re
import signal
import subprocess

import zxtest
from zxtest import program

# A loop of the ROM's start-up; by its 1000th pass the start-up screen is
# complete.
BOOT = ["bs 15e2 1000", "gb"]

PROGRAM = [
    "e 8000 cd 10 80 3e 05 18 fe",  # CALL 8010; LD A,5; JR $
    "e 8010 06 03 10 fe c9",        # LD B,3; DJNZ $; RET
]


class MonitorSession(zxtest.TempDirTest):
    def session(self, commands, timeout=60):
        cfg = zxtest.machine_config(self.path("m.cfg"))
        text = "".join(c + "\n" for c in commands)
        r = zxtest.run([program("zxorv"), "-q", "-c", cfg], stdin=text.encode(), timeout=timeout,
                       cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode()

    @staticmethod
    def pcs(out):
        return re.findall(r"\bPC=([0-9A-F]{4})", out)

    def test_boot_step_trace_and_breakpoints(self):
        out = self.session([*BOOT, *PROGRAM, "d 8000 18",
                            "r pc 8000", "p",          # over the CALL
                            "r pc 8000", "t",          # into the CALL
                            "bsx %b==1", "gb", "s cpu", "bl",   # expression breakpoint in the DJNZ loop
                            "v 1+2*3", "v %pc", "u 8000 3", "q"])
        self.assertTrue(out.startswith("type 'h' for help\n-"))
        self.assertIn("A  000015E2  0000  0000\n", out)
        self.assertIn("00008000  CD 10 80 3E 05 18 FE 00-00 00 00 00 00 00 00 00  ...>............\n", out)
        self.assertIn("00008010  06 03 10 FE C9 00 00 00-", out)
        pcs = self.pcs(out)
        self.assertEqual(pcs[:4], ["8000", "8003", "8000", "8010"])
        # The breakpoint stops with B = 1 inside the loop and is gone after it triggered once.
        self.assertRegex(out, r"BC=01[0-9A-F]{2} .*PC=8012")
        self.assertIn('E  "%b==1"', out)
        self.assertIn("-7\n-8012\n", out)
        self.assertIn("8000  CD 10 80    CALL    8010\n8003  3E 05       LD      A, 05\n"
                      "8005  18 FE       JR      8005\n", out)

    def test_memory_images_round_trip(self):
        commands = [*BOOT, *PROGRAM]
        formats = ["bin", "ihex", "mhex", "srec", "thex"]
        for fmt in formats:
            commands += [f"save x.{fmt} {fmt} 8000 18", "e 8000 0 0 0 0 0 0 0", "e 8010 0 0 0 0 0",
                         f"load x.{fmt} {fmt}" + (" 8000" if fmt == "bin" else ""), "d 8000 18"]
        commands.append("q")
        out = self.session(commands)
        for fmt in formats:
            self.assertTrue(os.path.getsize(self.path(f"x.{fmt}")) > 0, fmt)
        self.assertEqual(out.count("00008000  CD 10 80 3E 05 18 FE 00-"), len(formats))
        self.assertEqual(out.count("00008010  06 03 10 FE C9 00 00 00-"), len(formats))
        with open(self.path("x.ihex")) as f:
            self.assertEqual(f.read().splitlines()[-1], ":00000001FF")

    def test_screenshot_and_snapshot(self):
        out = self.session([*BOOT, "m term.screenshot shot.ppm", "xs s.snap",
                            "e 5800 0 0 0 0", "e 8000 aa bb", "xl s.snap", "d 8000 2", "s sys", "q"])
        lines = zxtest.screen_text(zxtest.read_ppm(self.path("shot.ppm")))
        self.assertIn("1981 Nine Tiles Networks Ltd", lines[23])
        self.assertIn("00008000  00 00", out)
        self.assertIn("IM=1\n", out)
        # The snapshot holds the booted machine: a fresh run that loads it shows the same screen.
        out2 = self.session(["xl s.snap", "s cpu", "c ffff", "c ffff", "m term.screenshot again.ppm", "q"])
        again = zxtest.screen_text(zxtest.read_ppm(self.path("again.ppm")))
        self.assertEqual(again, lines)
        self.assertIn(" PC=15E2 ", out2)

    def test_sigterm_ends_a_waiting_monitor(self):
        cfg = zxtest.machine_config(self.path("m.cfg"))
        p = subprocess.Popen([program("zxorv"), "-q", "-c", cfg], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        zxtest.read_until(p.stdout, b"type 'h' for help\n-")  # waiting at the prompt
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=20)
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"zxorv: sigterm\n", err)

    def test_sigint_stops_a_run_and_the_prompt_returns(self):
        cfg = zxtest.machine_config(self.path("m.cfg"))
        p = subprocess.Popen([program("zxorv"), "-q", "-c", cfg], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(b"g\n")
        p.stdin.flush()
        # The monitor has read the g and the machine runs; the lines sent after
        # the signal wait in the pipe until the prompt is back.
        zxtest.wait_consumed(p.stdin)
        zxtest.wait_running(p)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(b"s cpu\nq\n", timeout=20)
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"zxorv: sigint\n", err)
        self.assertIn(b"ICNT=", out)

    def test_sigint_ends_a_run_without_monitor(self):
        cfg = zxtest.machine_config(self.path("m.cfg"))
        p = subprocess.Popen([program("zxorv"), "-q", "-R", "-c", cfg], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        zxtest.wait_running(p)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=20)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(err, b"zxorv: sigint\n")

    def test_end_of_input_ends_the_monitor(self):
        out = self.session([])
        self.assertEqual(out, "type 'h' for help\n-")


if __name__ == "__main__":
    zxtest.main()
