#!/usr/bin/env python3
"""The SDL terminal in a real window on a private X server.

Checks the window size for a scale and a border setting, the scaled picture,
a key typed with xdotool reaching the key callback with its character, Print Screen writing a
screenshot, Ctrl+backquote stopping, and Pause asking to exit.
"""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

PROBE = os.path.abspath(sys.argv[1])


def start_xvfb():
    # An explicit display number away from the usual ones: where Xvfb cannot
    # take lock files, servers started at the same time would all pick :0.
    base = 100 + os.getpid() % 800
    for n in range(base, base + 40):
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        r, w = os.pipe()
        xvfb = subprocess.Popen(
            # -noreset: no restart, refusing connections, when the last client goes.
            ["Xvfb", ":%d" % n, "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if number:
            return xvfb, ":" + number
        xvfb.kill()
        xvfb.wait()
    raise RuntimeError("Xvfb did not start")


class Probe:
    def __init__(self, env, cwd, *args):
        self.proc = subprocess.Popen([PROBE, *map(str, args)], env=env, cwd=cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect(self, pattern, timeout=30):
        deadline = time.time() + timeout
        seen = []
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            seen.append(line)
            m = re.fullmatch(pattern, line)
            if m:
                return m
        if self.proc.poll() is not None:
            seen.append("exit %d: %s" % (self.proc.returncode, self.proc.stderr.read()))
        raise AssertionError("no line matching %r; got %r" % (pattern, seen))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def xwin_size(env):
    out = subprocess.run(["xwininfo", "-name", "orv"], env=env, capture_output=True, text=True).stdout
    w = re.search(r"Width: (\d+)", out)
    h = re.search(r"Height: (\d+)", out)
    return (int(w.group(1)), int(h.group(1))) if w and h else None


def xdo(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True, capture_output=True)


def pattern(x, y):
    return ((x * 3) & 255, (y * 5) & 255, (x + y) & 255)


def main():
    xvfb, display = start_xvfb()
    tmp = tempfile.mkdtemp(prefix="sdl_term_")
    # The X library's own allocations at exit are not this program's leaks.
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    env.pop("SDL_VIDEODRIVER", None)
    failures = []
    try:
        # (scale, border, frame) -> window size
        cases = [(1, 0, (320, 240), (640, 480)),
                 (1, 16, (320, 240), (672, 512)),
                 (2, 0, (256, 192), (768, 576)),
                 (1, 0, (640, 200), (640, 400))]
        for scale, border, (fw, fh), size in cases:
            p = Probe(env, tmp, scale, border, fw, fh)
            try:
                m = p.expect(r"window (\d+) (\d+)")
                got = (int(m.group(1)), int(m.group(2)))
                for x, y in ((10, 5), (fw - 1, fh - 1)):
                    px = p.expect(r"pixel \d+ \d+ (\d+) (\d+) (\d+)")
                    if tuple(map(int, px.groups())) != pattern(x, y):
                        failures.append("scale %d border %d: pixel (%d,%d) %s" % (scale, border, x, y, px.groups()))
                p.expect("ready")
                seen = None
                for _ in range(50):
                    seen = xwin_size(env)
                    if seen:
                        break
                    time.sleep(0.1)
                if got != size or seen != size:
                    failures.append("scale %d border %d: mode %s window %s, want %s"
                                    % (scale, border, got, seen, size))
            finally:
                p.stop()

        p = Probe(env, tmp, 1, 0)
        try:
            p.expect("ready")
            wid = subprocess.run(["xdotool", "search", "--sync", "--name", "^orv$"], env=env,
                                 capture_output=True, text=True, timeout=10).stdout.split()[0]
            xdo(env, "mousemove", "--window", wid, "20", "20")
            xdo(env, "windowfocus", "--sync", wid)
            xdo(env, "key", "--window", wid, "a")
            # A press that types a character carries it: code 46 plus 'a' << 8.
            p.expect("key 4 %d" % (46 | ord("a") << 8))
            p.expect("key 2 46")
            xdo(env, "key", "--window", wid, "grave")
            p.expect("key 4 %d" % (17 | ord("`") << 8))
            xdo(env, "key", "--window", wid, "Print")
            # The screenshot is complete once it has its full size.
            head = b"P6\n320 240\n255\n"
            deadline = time.time() + 10
            shot = os.path.join(tmp, "orv0000.ppm")
            while time.time() < deadline and not (
                    os.path.exists(shot) and os.path.getsize(shot) >= len(head) + 320 * 240 * 3):
                time.sleep(0.1)
            with open(shot, "rb") as f:
                data = f.read()
            if not data.startswith(head) or len(data) != len(head) + 320 * 240 * 3:
                failures.append("screenshot header or size wrong: %r" % data[:20])
            else:
                off = len(head) + (5 * 320 + 10) * 3
                if tuple(data[off:off + 3]) != pattern(10, 5):
                    failures.append("screenshot pixel wrong")
            xdo(env, "key", "--window", wid, "ctrl+grave")
            p.expect("msg emu.stop 1")
            xdo(env, "key", "--window", wid, "Pause")
            p.expect("msg emu.exit 1")
            p.proc.wait(timeout=10)
        finally:
            p.stop()
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
