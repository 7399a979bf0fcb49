"""Files written by the emulator as a user meets them: a tape recording that
cannot be written back (its directory removed, the disk full) is reported
with the reason and fails the run, and stays in memory so that another try
after repairing the cause succeeds; the WAV copy of the sound of a killed
run is a playable file under its own name."""
import os
import select
import shutil
import signal
import subprocess
import time
import wave

import zxtest
from zxtest import program


class Session:
    """zxorv with the monitor on a pipe; waits for what it prints."""

    def __init__(self, cfg, cwd):
        self.p = subprocess.Popen([program("zxorv"), "-q", "-c", cfg], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
        self.fd_out, self.fd_err = self.p.stdout.fileno(), self.p.stderr.fileno()
        self.out = {self.fd_out: b"", self.fd_err: b""}

    def _pump(self, timeout):
        ready, _, _ = select.select(list(self.out), [], [], timeout)
        for fd in ready:
            self.out[fd] += os.read(fd, 65536)

    def wait_for(self, text, stream="out", timeout=30):
        fd = self.fd_out if stream == "out" else self.fd_err
        end = time.monotonic() + timeout
        while text not in self.out[fd]:
            if time.monotonic() > end:
                raise AssertionError(f"{text!r} not seen; stdout {self.stdout!r} stderr {self.stderr!r}")
            self._pump(0.2)

    def send(self, line):
        self.p.stdin.write(line.encode() + b"\n")
        self.p.stdin.flush()

    def finish(self, timeout=30):
        self.p.stdin.close()
        end = time.monotonic() + timeout
        while self.p.poll() is None and time.monotonic() < end:
            self._pump(0.2)
        self.p.wait(timeout=5)
        for _ in range(3):
            self._pump(0)
        self.p.stdout.close()
        self.p.stderr.close()
        return self.p.returncode

    @property
    def stdout(self):
        return self.out[self.fd_out]

    @property
    def stderr(self):
        return self.out[self.fd_err]


def fill(directory):
    fd = os.open(os.path.join(directory, "fill"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while os.write(fd, b"f" * 4096) > 0:
            pass
    except OSError:
        pass
    os.close(fd)


class WriteBack(zxtest.TempDirTest):
    def tearDown(self):
        subprocess.run(["umount", "-l", self.path("mnt")], stderr=subprocess.DEVNULL)
        super().tearDown()

    def cases(self):
        sub = self.path("sub")
        rows = [("directory removed", sub, lambda: shutil.rmtree(sub), lambda: os.mkdir(sub),
                 "No such file or directory")]
        mnt = self.path("mnt")
        os.mkdir(mnt)
        mounted = os.geteuid() == 0 and subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt], stderr=subprocess.DEVNULL).returncode == 0
        if mounted:
            rows.append(("disk full", mnt, lambda: fill(mnt), lambda: os.remove(os.path.join(mnt, "fill")),
                         "No space left on device"))
        else:
            print("skipped: full disk (needs root to mount a tmpfs)")
        return rows

    def test_failed_write_back(self):
        for what, directory, breakit, repair, reason in self.cases():
            for retry in (False, True):
                with self.subTest(what=what, retry=retry):
                    os.makedirs(directory, exist_ok=True)
                    tape = os.path.join(directory, "rec.wvl")
                    if os.path.exists(tape):
                        os.remove(tape)
                    cfg = zxtest.machine_config(self.path("m.cfg"), extra=f'cassette {{ write = "{tape}" }}')
                    s = Session(cfg, self.dir)
                    s.send("m emu.cas.space 2")
                    s.wait_for(b"[002.0]")
                    breakit()
                    failed = f"*** writing back failed ({tape}): {reason}\n".encode()
                    s.send("m emu.cas.commit")
                    s.wait_for(failed, stream="err")
                    if retry:
                        repair()
                        s.send("m emu.cas.commit")
                        s.send("q")
                        self.assertEqual(s.finish(), 0, s.stderr)
                        self.assertEqual(s.stderr.count(failed), 1)
                        with open(tape, "rb") as f:
                            self.assertTrue(len(f.read()) > 0)
                    else:
                        s.send("q")
                        self.assertEqual(s.finish(), 1, s.stderr)
                        # Once for the commit, once more at shut-down.
                        self.assertEqual(s.stderr.count(failed), 2, s.stderr)
                        self.assertEqual(s.stdout.count(f"CASSETTE writing back {tape}\n".encode()), 2)
                    if not retry:
                        repair()


    def record(self, tape, seconds):
        cfg = zxtest.machine_config(self.path("m.cfg"), extra=f'cassette {{ write = "{tape}" }}')
        s = Session(cfg, self.dir)
        s.send(f"m emu.cas.space {seconds}")
        s.wait_for(b"CASSETTE [---] [000.0] [")
        return s

    def test_no_room_beside_the_tape_keeps_it(self):
        """A directory that takes no new file (here: no inode left) cannot
        hold a complete copy beside the tape: the write-back refuses and
        the old tape stays as it was."""
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a tmpfs")
        mnt = self.path("mnt")
        for ext in ("wav", "pcm", "wvl"):
            with self.subTest(ext=ext):
                old = self.path("old." + ext)
                s = self.record(old, 1)
                s.send("q")
                self.assertEqual(s.finish(), 0, s.stderr)
                os.makedirs(mnt, exist_ok=True)
                self.assertEqual(subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,nr_inodes=2", "tmpfs",
                                                 mnt]).returncode, 0)
                try:
                    tape = os.path.join(mnt, "rec." + ext)
                    shutil.copy(old, tape)
                    with open(tape, "rb") as f:
                        before = f.read()
                    s = self.record(tape, 2)
                    s.send("q")
                    self.assertEqual(s.finish(), 1, s.stderr)
                    self.assertIn(f"*** writing back failed ({tape}): cannot write a new copy beside it "
                                  "(No space left on device); the file is kept\n".encode(), s.stderr)
                    with open(tape, "rb") as f:
                        self.assertEqual(f.read(), before)
                    self.assertEqual(os.listdir(mnt), ["rec." + ext])
                finally:
                    subprocess.run(["umount", "-l", mnt])

    def test_killed_write_back_leaves_old_or_new(self):
        """SIGKILL while a long recording is written back: the tape is the
        old one or the whole new one, never a partial file."""
        tape = self.path("rec.wav")
        s = self.record(tape, 1)
        s.send("q")
        self.assertEqual(s.finish(), 0, s.stderr)
        with open(tape, "rb") as f:
            old = f.read()
        s = self.record(tape, 600)
        s.send("q")
        s.wait_for(f"CASSETTE writing back {tape}\n".encode())
        s.p.kill()
        s.finish()
        with open(tape, "rb") as f:
            now = f.read()
        if now != old:
            self.assertEqual(len(now), 8 + int.from_bytes(now[4:8], "little"))
            with wave.open(tape) as w:
                self.assertAlmostEqual(w.getnframes() / w.getframerate(), 601, delta=1)


class TwoRuns(zxtest.TempDirTest):
    def test_two_runs_on_one_tape(self):
        """The second run is told the tape is in use; the first to write
        back wins, the other refuses and keeps its recording, which a
        commit under another name then saves."""
        tape = self.path("rec.wvl")
        cfg = zxtest.machine_config(self.path("m.cfg"), extra=f'cassette {{ write = "{tape}" }}')
        first = Session(cfg, self.dir)
        first.send("m emu.cas.space 1")
        first.send("q")
        self.assertEqual(first.finish(), 0, first.stderr)
        a = Session(cfg, self.dir)
        a.send("m emu.cas.space 5")
        a.wait_for(b"[006.0]")
        b = Session(cfg, self.dir)
        b.wait_for(f"*** tape file in use by another run ({tape})\n".encode(), stream="err")
        b.send("m emu.cas.space 7")
        b.wait_for(b"[008.0]")
        a.send("q")
        self.assertEqual(a.finish(), 0, a.stderr)
        b.send("m emu.cas.commit")
        b.wait_for(f"*** writing back failed ({tape}): the file changed since it was read".encode(), stream="err")
        b.send("m emu.cas.commit other.wvl")
        b.send("q")
        self.assertEqual(b.finish(), 1, b.stderr)
        for name, seconds in (("rec.wvl", 6), ("other.wvl", 8)):
            c = Session(zxtest.machine_config(self.path("c.cfg"), extra=f'cassette {{ write = "{name}" }}'), self.dir)
            c.send("m emu.cas.state")
            c.wait_for(b"[%05.1f]" % seconds)
            c.send("q")
            self.assertEqual(c.finish(), 0, c.stderr)


class ConfigNames(zxtest.TempDirTest):
    def test_wav_copy_keeps_a_file_that_is_not_a_wav(self):
        victim = self.path("victim.txt")
        with open(victim, "w") as f:
            f.write("dear diary\n")
        sub = self.path("sub")
        os.mkdir(sub)
        cfg = zxtest.machine_config(self.path("m.cfg"), extra='speaker { driver = "null:wav=../victim.txt" }')
        r = zxtest.run([program("zxorv"), "-q", "-c", cfg], stdin=b"q\n", cwd=sub)
        self.assertIn(b"snd: can't open WAV file (../victim.txt): an existing file that is not a WAV file is kept\n",
                      r.stderr)
        with open(victim) as f:
            self.assertEqual(f.read(), "dear diary\n")

    def test_local_configuration_hiding_an_installed_one_is_told(self):
        installed = os.path.join(zxtest.ROOT, "configs", "zx48.cfg")
        shutil.copy(zxtest.machine_config(self.path("m.cfg")), self.path("zx48.cfg"))
        r = zxtest.run([program("zxorv"), "-q", "-c", "zx48"], stdin=b"q\n", cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"*** using zx48.cfg from the current directory, not the installed {installed}\n".encode(),
                      r.stderr)
        r = zxtest.run([program("zxorv"), "-q", "-c", "m"], stdin=b"q\n", cwd=self.dir)
        self.assertNotIn(b"current directory", r.stderr)


class WavCopy(zxtest.TempDirTest):
    def tearDown(self):
        subprocess.run(["umount", "-l", self.path("mnt")], stderr=subprocess.DEVNULL)
        super().tearDown()

    def test_full_disk_fails_the_run(self):
        """A WAV copy cut by a full disk is reported once and the run ends
        with status 1, on the 48K and through the 128K's mixer."""
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a tmpfs")
        mnt = self.path("mnt")
        os.mkdir(mnt)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("mounting a tmpfs is not allowed here")
        rom = zxtest.ROM
        models = {"48K": f'rom {{ file = "{rom}" address = 0 size = 16K }}\nram {{ address = 0x4000 size = 48K }}',
                  "128K": f'rom {{ file = "{rom}" page = 0 }}\nrom {{ file = "{rom}" page = 1 }}'}
        for model, memory in models.items():
            with self.subTest(model=model):
                copy = os.path.join(mnt, "copy.wav")
                with open(self.path("m.cfg"), "w") as f:
                    f.write(f'system {{ model = "{model}" }}\n{memory}\nterminal {{ driver = "null" }}\n'
                            f'speaker {{ driver = "null:wav={copy}" }}\n')
                # Three seconds of a square wave: more than the disk holds.
                r = zxtest.run([program("zxorv"), "-q", "-c", self.path("m.cfg")],
                               stdin=b"e 8000 f3 3e 10 d3 fe 06 40 10 fe ee 10 18 f6\nr pc 8000\nc 3s\nq\n",
                               cwd=self.dir, timeout=120)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.count(b"snd: error writing WAV file (" + copy.encode() +
                                                b"): No space left on device\n"), 1, r.stderr)
                os.remove(copy)

    def test_killed_run_leaves_a_playable_copy(self):
        # A link to the copy's name: the link stays, the file behind it grows.
        os.symlink("copy.wav", self.path("out.wav"))
        cfg = zxtest.machine_config(self.path("m.cfg"), extra='speaker { driver = "wav:wav=out.wav" }')
        p = subprocess.Popen([program("zxorv"), "-q", "-c", cfg], cwd=self.dir,
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # A square wave on the speaker for ever: DI; LD A,10h; OUT (FEh),A;
        # LD B,40h; DJNZ $; XOR 10h; JR back to the OUT.
        p.stdin.write(b"e 8000 f3 3e 10 d3 fe 06 40 10 fe ee 10 18 f6\nr pc 8000\ng\n")
        p.stdin.flush()
        target = self.path("copy.wav")
        try:
            # Wait until the header has caught up with two seconds of sound.
            end = time.monotonic() + 60
            frames = 0
            while frames < 2 * 44100 // 2 and time.monotonic() < end and p.poll() is None:
                time.sleep(0.2)
                try:
                    with wave.open(target, "rb") as w:
                        frames = w.getnframes()
                except (OSError, EOFError, wave.Error):
                    frames = 0
        finally:
            p.send_signal(signal.SIGKILL)
            p.wait(timeout=20)
            p.stdin.close()
            p.stderr.close()
        self.assertTrue(os.path.islink(self.path("out.wav")))
        self.assertEqual(sorted(os.listdir(self.dir)), ["copy.wav", "m.cfg", "out.wav"])
        with wave.open(target, "rb") as w:
            n = w.getnframes()
            self.assertGreater(n, 0)
            self.assertEqual(w.getsampwidth(), 2)
            self.assertEqual(len(w.readframes(n)), n * 2 * w.getnchannels())


if __name__ == "__main__":
    zxtest.main()
