"""The monitor as a Z80 programmer's debugger and zxorv as a test runner:
programs built with pasmo and sdcc in the test, their symbol files,
watchpoints of every kind, long counts, and the exit statuses of
unattended runs."""
import os
import re
import shutil
import subprocess
import unittest

import zxtest
from zxtest import program

NULL_CFG = os.path.join(zxtest.ROOT, "configs", "zx48-null.cfg")

# Prints PASS through the ROM, then loops at `pass`.
PASS_ASM = """        org 8000h
start:  ld a,2
        call 1601h
        ld hl,msg
next:   ld a,(hl)
        or a
        jr z,done
        rst 10h
        inc hl
        jr next
done:   call helper
pass:   jr pass
fail:   jr fail
helper: ld b,3
wait:   djnz wait
        ret
msg:    db "PASS",0
        end start
"""

# Counts in memory and on the ports, for watchpoints.
WATCH_ASM = """        org 8000h
start:  ld hl,count
        ld b,0
again:  inc (hl)
        ld a,(hl)
        out (0feh),a
        in a,(0feh)
        djnz again
done:   jr done
count:  db 0
"""

Z88DK_MAP = """_main                           = $8000 ; addr, public, , main_c, code_compiler, main.c:5
_counter                        = $9000 ; addr, public, , main_c, bss_compiler, main.c:1
"""

SJASMPLUS_SYM = """main: EQU 0x00008000
main.loop: EQU 0x00008003
"""


@unittest.skipUnless(shutil.which("pasmo"), "pasmo is not installed")
class Debugger(zxtest.TempDirTest):
    def setUp(self):
        super().setUp()
        self.env = {"SDL_AUDIODRIVER": "dummy"}

    def assemble(self, name, source, *args):
        with open(self.path(name + ".asm"), "w") as f:
            f.write(source)
        subprocess.run(["pasmo", *args, name + ".asm", name + (".tap" if args else ".bin"), name + ".sym"],
                       cwd=self.dir, check=True, capture_output=True)

    def zx(self, *args, stdin=b"", timeout=60):
        return zxtest.run([program("zxorv"), "-q", *args], stdin=stdin, timeout=timeout, env=self.env,
                          cwd=self.dir)

    def monitor(self, commands, *args):
        r = self.zx("-c", NULL_CFG, *args, stdin="".join(c + "\n" for c in commands).encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode()

    # ---- unattended runs ------------------------------------------------

    def test_exit_statuses_of_unattended_runs(self):
        self.assemble("pass", PASS_ASM, "--tapbas")
        shutil.copy(self.path("pass.tap"), self.path("game.bin"))  # the name tells nothing
        with open(self.path("bad.tap"), "wb") as f:
            f.write(b"\x05\x00not a tape at all")
        cases = [
            # (arguments, status, text expected on stdout or stderr)
            (["pass.tap", "--run-for", "30s", "--expect-text", "PASS"], 0, None),
            (["game.bin", "--run-for", "1500f", "--expect-text", "PASS"], 0, None),
            (["pass.tap", "--run-for", "20s", "--expect-text", "FAIL"], 1, 'zxorv: "FAIL" not shown; the screen:\n'),
            (["-S", "pass.sym", "pass.tap", "--run-for", "30s", "--exit-on", "pc==fail:1",
              "--exit-on", "pc==pass:0"], 0, None),
            (["-S", "pass.sym", "pass.tap", "--run-for", "30s", "--exit-on", "pc==helper:7",
              "--exit-on", "pc==pass:0"], 7, None),
            (["pass.tap", "--run-for", "2s"], 0, None),  # time out, nothing expected
            (["-S", "pass.sym", "pass.tap", "--run-for", "2s", "--exit-on", "pc==pass:0"], 0, None),
            (["-R", "bad.tap"], 1, "*** opening read file failed (bad.tap): "),
            (["bad.tap", "--run-for", "1s"], 1, "*** opening read file failed (bad.tap): "),
            (["pass.tap", "--run-for", "1x"], 1, "zxorv: bad run time (1x)"),
            (["pass.tap", "--exit-on", "pc==:1"], 1, "bad expression at column 5 in --exit-on (pc==:1)"),
            (["pass.tap", "--exit-on", "pc"], 1, "--exit-on needs EXPR:STATUS"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                r = zxtest.run([program("zxorv"), "-t", "null", *args], env=self.env, cwd=self.dir, timeout=120)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                if text:
                    self.assertIn(text, (r.stdout + r.stderr).decode())
        # A failed expectation prints the screen as read through the ROM's font.
        r = zxtest.run([program("zxorv"), "-t", "null", "pass.tap", "--run-for", "20s", "--expect-text",
                        "FAIL"], env=self.env, cwd=self.dir)
        self.assertRegex(r.stdout.decode(), r"(?m)^PASS")

    def test_screenshot_and_snapshot_operand(self):
        self.assemble("pass", PASS_ASM, "--tapbas")
        self.monitor(["c 20s", "xs s.dat", "q"], "pass.tap")
        r = zxtest.run([program("zxorv"), "-q", "-t", "null", "s.dat", "--run-for", "10f", "--expect-text", "PASS",
                        "--screenshot", "end.ppm"], env=self.env, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        w, h, px = zxtest.read_ppm(self.path("end.ppm"))
        self.assertEqual((w, h), (320, 256))
        self.assertIn("PASS", zxtest.screen_text((w, h, px)))

    def test_quit_and_exit_message_statuses(self):
        for commands, status in [(["q 3"], 3), (["m emu.exit 4"], 4), (["q"], 0), (["v 1", "q 0x10"], 16)]:
            r = self.zx("-c", NULL_CFG, stdin="".join(c + "\n" for c in commands).encode())
            self.assertEqual(r.returncode, status, commands)

    def test_manual_ci_example(self):
        with open(os.path.join(zxtest.ROOT, "man", "zxorv.1")) as f:
            page = f.read()
        block = page[page.index(".Bd -literal", page.index("A CI job")):]
        block = block[block.index("\n") + 1:block.index("\n.Ed")].replace("\\e", "\\")
        bindir = os.path.dirname(program("zxorv"))
        env = dict(self.env, PATH=bindir + os.pathsep + os.environ["PATH"])
        for source, status in [(PASS_ASM, 0), (PASS_ASM.replace('"PASS"', '"PAST"').replace("call helper", "call helper\n        jr fail"), 1)]:
            with open(self.path("test.asm"), "w") as f:
                f.write(source)
            r = zxtest.run(["sh", "-ec", block], cwd=self.dir, env=env, timeout=120)
            self.assertEqual(r.returncode, status, r.stdout + r.stderr)
            if status:
                self.assertIn(b'"PASS" not shown; the screen:\n', r.stdout)

    # ---- counts ---------------------------------------------------------

    def test_counts_above_16_bits(self):
        out = self.monitor(["e 8000 23 18 fd", "r pc 8000", "r hl 0", "t 10004", "v %hl",
                            "r hl 0", "p 0x20000", "v %hl",
                            "s video", "c 50f", "s video", "c 2s", "s video", "q"])
        self.assertIn("\n-8002\n", out)
        self.assertIn("\n-0\n", out)  # 0x10000 steps over INC HL wrap it around
        frames = [int(f) for f in re.findall(r"FRAME=(\d+)\+", out)]
        self.assertEqual([frames[1] - frames[0], frames[2] - frames[1]], [50, 100])

    # ---- watchpoints ----------------------------------------------------

    def test_watchpoints_of_every_kind(self):
        self.assemble("w", WATCH_ASM)
        base = ["sym w.sym", "load w.bin 8000", "r pc start"]
        out = self.monitor(base + [
            "ww count", "g", "v [count]", "wc",
            "ww count ignore 2 do \"v [count]; continue\"", "ww count if \"[count]==8.\"", "g", "wc",
            "wo fe ff if \"%a==0x13\"", "g", "wc",
            "wi fe 1 ignore 1", "g", "wc",
            "wr count", "wl", "g", "wc",
            "q"])
        # A write stops after the instruction that wrote, naming the watchpoint, address and value.
        self.assertIn("W 0 write 800F = 01 at PC=8006\n", out)
        self.assertRegex(out, r"PC=8006 .*\n.*\n8006  7E          LD      A, \(HL\)\n-1\n")
        # Ignored twice, then its commands run and continue, until the other one's condition holds.
        self.assertIn("-W 0 write 800F = 04 at PC=8006\n4\nW 0 write 800F = 05", out)
        self.assertIn("W 0 write 800F = 08 at PC=8006\nW 1 write 800F = 08 at PC=8006\n8\n-Z80", out)
        self.assertIn("W 0 out 13FE = 13 at PC=8009\n", out)
        self.assertIn("W 0 in 14FE = BF at PC=800B\n", out)  # the first read ignored
        self.assertIn("   0  W  read   800F-800F\n", out)
        self.assertIn("W 0 read 800F = 14 at PC=8006\n", out)
        out = self.monitor(base + ["wt 100", "g", "wc", "wf 10.", "g", "s video", "q"])
        self.assertRegex(out, r"W 0 tstate 1[0-9A-F]{2} at PC=")
        self.assertIn("W 0 frame A at PC=800D\n", out)
        self.assertIn("FRAME=10+", out)
        errors = self.monitor(["ww", "wt 20000", "ww 8000 if \"1 +\"", "wq", "wc 5 x"])
        for message in ["*** expecting address []", "*** T-state beyond the frame []",
                        "*** bad expression at column 4 []", "*** w: unknown command [q]",
                        "*** syntax error [x]"]:
            self.assertIn(message, errors)

    def test_finish_returns_from_the_call(self):
        self.assemble("pass", PASS_ASM)
        out = self.monitor(["sym pass.sym", "load pass.bin 8000", "r sp f000", "r pc done", "t", "finish", "q"])
        self.assertIn("helper:\n8017  06 03", out)  # inside the call after t
        self.assertRegex(out, r"SP=F000 PC=8013 .*\n.*\npass:\n8013  18 FE")

    # ---- symbols --------------------------------------------------------

    def test_symbols_from_pasmo(self):
        self.assemble("pass", PASS_ASM)
        out = self.monitor(["load pass.bin 8000", "u 8000 4", "v next, $helper, wait", "bs pass", "r sp f000",
                            "r pc done", "gb", "s", "q"], "-S", "pass.sym")
        self.assertIn("start:\n8000  3E 02       LD      A, 02\n", out)
        self.assertIn("next:\n8008  7E          LD      A, (HL)\n", out)
        self.assertIn("\n-8019\n", out)
        self.assertIn("A  00008013  0001  0000  pass\n", out)
        self.assertIn("done:\n8010  CD 17 80    CALL    helper\n", out)
        self.assertIn("pass:\n8013  18 FE       JR      pass\n", out)

    @unittest.skipUnless(shutil.which("sdcc"), "sdcc is not installed")
    def test_symbols_from_sdcc(self):
        with open(self.path("hello.c"), "w") as f:
            f.write("volatile unsigned char counter;\nvoid tick(void) { counter++; }\n"
                    "int main(void) { for (;;) tick(); }\n")
        subprocess.run(["sdcc", "-mz80", "--code-loc", "0x8000", "--data-loc", "0x9000", "--no-std-crt0",
                        "hello.c"], cwd=self.dir, check=True, capture_output=True)
        for sym in ("hello.map", "hello.noi"):
            with self.subTest(sym=sym):
                out = self.monitor(["sym " + sym, "load hello.ihx", "r pc _main", "ww _counter",
                                    "u _main 2", "g", "v [_counter]", "q"])
                self.assertRegex(out, r"symbols: \d+ from " + sym)
                self.assertIn("_main:\n8008", out)
                self.assertRegex(out, r"CALL    _tick\n")
                self.assertIn("W 0 write 9000 = 01 at PC=", out)

    def test_symbols_from_z88dk_and_sjasmplus(self):
        for name, text, symbols in [("z.map", Z88DK_MAP, {"_main": "8000", "_counter": "9000"}),
                                    ("s.sym", SJASMPLUS_SYM, {"main": "8000", "main.loop": "8003"})]:
            with open(self.path(name), "w") as f:
                f.write(text)
            out = self.monitor(["sym " + name, *("v $" + s for s in symbols if "." not in s),
                                "e 8000 c3 03 80", "u 8000 1", "q"])
            self.assertIn("symbols: 2 from %s\n" % name, out)
            for s, v in symbols.items():
                if "." not in s:
                    self.assertIn("\n-%s\n" % v, out)
            first = next(iter(symbols))
            self.assertIn("%s:\n8000  C3 03 80" % first, out)


if __name__ == "__main__":
    zxtest.main()
