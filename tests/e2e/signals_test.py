"""Signals as a user sends them: an interrupt ends a long monitor command
and the prompt comes back; a terminate or a hang-up ends the program and
writes back the recorded tape, also in the middle of a long command; a
script that reads itself is stopped."""
import os
import select
import signal
import subprocess
import time

import zxtest
from zxtest import program


class Monitor:
    """zxorv with the monitor on pipes. Keeps only the tail of what it
    prints, so that a command printing gigabytes can run."""

    KEEP = 1 << 20

    def __init__(self, cfg, cwd):
        self.p = subprocess.Popen([program("zxorv"), "-q", "-c", cfg], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
        self.fd_out, self.fd_err = self.p.stdout.fileno(), self.p.stderr.fileno()
        self.out = {self.fd_out: b"", self.fd_err: b""}
        self.wait_for(b"type 'h' for help\n-")

    def pump(self, timeout=0.1):
        ready, _, _ = select.select(list(self.out), [], [], timeout)
        for fd in ready:
            self.out[fd] = (self.out[fd] + os.read(fd, 1 << 16))[-self.KEEP:]

    def wait_for(self, text, stream="out", timeout=30):
        fd = self.fd_out if stream == "out" else self.fd_err
        end = time.monotonic() + timeout
        while text not in self.out[fd]:
            if time.monotonic() > end or self.p.poll() is not None and not select.select([fd], [], [], 0)[0]:
                raise AssertionError(f"{text!r} not seen; {self.out!r}"[-3000:])
            self.pump()

    def send(self, line):
        self.p.stdin.write(line.encode() + b"\n")
        self.p.stdin.flush()

    def clear(self):
        for fd in self.out:
            self.out[fd] = b""

    def busy(self):
        """Waits until the command just sent has used CPU time of its own."""
        start = zxtest.cpu_seconds(self.p.pid)
        end = time.monotonic() + 30
        while zxtest.cpu_seconds(self.p.pid) < start + 0.2:
            self.assertAlive(end)
            self.pump(0.02)

    def assertAlive(self, end):
        if time.monotonic() > end or self.p.poll() is not None:
            raise AssertionError("the command never ran")

    def finish(self, timeout=30):
        end = time.monotonic() + timeout
        while self.p.poll() is None and time.monotonic() < end:
            self.pump()
        self.p.wait(timeout=5)
        for _ in range(3):
            self.pump(0)
        for f in (self.p.stdin, self.p.stdout, self.p.stderr):
            try:
                f.close()
            except BrokenPipeError:
                pass
        return self.p.returncode

    @property
    def stdout(self):
        return self.out[self.fd_out]

    @property
    def stderr(self):
        return self.out[self.fd_err]


LONG = [
    "d 0 ffffffff",
    "f 0 ffffffff 1 2 3",
    "y 0 1 ffffffff",
    'save "big.bin" bin 0 ffffffff',
    'save "big.hex" ihex 0 ffffffff',
]


class Signals(zxtest.TempDirTest):
    def start(self, tape=None):
        extra = f'cassette {{ write = "{tape}" }}' if tape else ""
        return Monitor(zxtest.machine_config(self.path("m.cfg"), extra=extra), self.dir)

    def test_interrupt_ends_a_long_command(self):
        m = self.start()
        for cmd in LONG:
            with self.subTest(cmd=cmd):
                m.send(cmd)
                m.busy()
                m.clear()
                m.p.send_signal(signal.SIGINT)
                m.wait_for(b"*** interrupted\n-")
                m.send("v 1234")
                m.wait_for(b"1234")
        m.send("q")
        self.assertEqual(m.finish(), 0, m.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["m.cfg"])  # no partial image, no temporary file

    def test_terminate_and_hangup_write_back_the_tape(self):
        for sig, line, cmd in [(signal.SIGTERM, b"zxorv: sigterm\n", "d 0 ffffffff"),
                               (signal.SIGTERM, b"zxorv: sigterm\n", 'save "big.bin" bin 0 ffffffff'),
                               (signal.SIGHUP, b"zxorv: sighup\n", "f 0 ffffffff 1 2 3"),
                               (signal.SIGHUP, b"zxorv: sighup\n", None)]:
            with self.subTest(sig=sig, cmd=cmd):
                tape = self.path("rec.wvl")
                if os.path.exists(tape):
                    os.remove(tape)
                m = self.start(tape)
                m.send("m emu.cas.space 2")
                m.wait_for(b"[002.0]")
                if cmd:
                    m.send(cmd)
                    m.busy()
                m.p.send_signal(sig)
                m.finish()
                self.assertIn(line, m.stderr)
                self.assertIn(f"CASSETTE writing back {tape}\n".encode(), m.stdout)
                self.assertTrue(os.path.getsize(tape) > 0)
                self.assertFalse(os.path.exists(self.path("big.bin")))

    def test_a_script_that_reads_itself_is_stopped(self):
        with open(self.path("loop.txt"), "w") as f:
            f.write('v 7\n< "loop.txt"\n')
        m = self.start()
        m.send('< "loop.txt"')
        m.wait_for(b"error setting redirection (more than 16 files in a row)\n-")
        m.send("q")
        self.assertEqual(m.finish(), 0, m.stderr)
        self.assertEqual(m.stdout.count(b'redirecting from "loop.txt"\n'), 17)


if __name__ == "__main__":
    zxtest.main()
