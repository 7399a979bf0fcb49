"""Helpers shared by the end-to-end tests: running the built programs,
temporary directories, a private X server."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

ROM = "/usr/share/spectrum-roms/opense.rom"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAMS = {}  # name -> path, from the command line: name=path


def parse_args():
    rest = [sys.argv[0]]
    for a in sys.argv[1:]:
        if "=" in a and not a.startswith("-"):
            k, v = a.split("=", 1)
            PROGRAMS[k] = v
        else:
            rest.append(a)
    sys.argv = rest


def program(name):
    return PROGRAMS[name]


def machine_config(path, *, model="48K", terminal="null", extra=""):
    """Writes a configuration file for a machine with the OpenSE ROM."""
    ram = "48K" if model == "48K" else "16K"
    with open(path, "w") as f:
        f.write(f"""system {{ model = "{model}" }}
rom {{ file = "{ROM}" address = 0 size = 16K }}
ram {{ address = 0x4000 size = {ram} }}
terminal {{ driver = "{terminal}" }}
{extra}
""")
    return path


def run(args, *, stdin=b"", timeout=60, env=None, cwd=None):
    e = dict(os.environ)
    e.setdefault("SDL_AUDIODRIVER", "dummy")
    if env:
        e.update(env)
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout, env=e, cwd=cwd)


def read_until(stream, text, timeout=30):
    """Reads a child's output pipe until it holds text (bytes); returns what
    was read. For waiting on a state the program reports, such as its prompt."""
    import select
    fd = stream.fileno()
    data = b""
    deadline = time.time() + timeout
    while text not in data:
        left = deadline - time.time()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("%r never came; got %r" % (text, data[-2000:]))
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError("output ended before %r; got %r" % (text, data[-2000:]))
        data += chunk
    return data


def cpu_seconds(pid):
    """CPU time (user and system) the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_running(proc, cpu=0.05, timeout=60):
    """Waits until the process has used `cpu` seconds of CPU time: it is past
    its start-up and busy running the machine (a waiting monitor uses none)."""
    deadline = time.time() + timeout
    while cpu_seconds(proc.pid) < cpu:
        if time.time() > deadline or proc.poll() is not None:
            raise AssertionError("the program never ran")
        time.sleep(0.02)


def wait_consumed(stream, timeout=30):
    """Waits until the child has read everything written to its input pipe."""
    import fcntl
    import struct
    import termios
    deadline = time.time() + timeout
    while struct.unpack("i", fcntl.ioctl(stream.fileno(), termios.FIONREAD, b"\0" * 4))[0]:
        if time.time() > deadline:
            raise AssertionError("the input was never read")
        time.sleep(0.02)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="zx_e2e_")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


class Xvfb:
    """A private X server; -displayfd picks a free display number, -noreset keeps
    it from restarting (and refusing connections) whenever its last client leaves."""

    def __init__(self, size="1024x768x24"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size,
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        data = b""
        deadline = time.time() + 20
        while not data.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            data += chunk
        os.close(r)
        self.display = ":" + data.decode().strip()

    def env(self):
        return {"DISPLAY": self.display}

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def main():
    parse_args()
    unittest.main(verbosity=2)


def read_png(path):
    """Returns (width, height, rgb bytes) of an 8-bit RGB PNG file, as
    read_ppm does (the screenshots the program writes)."""
    import struct
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride, out, prev = zlib.decompress(idat), w * 3, bytearray(), bytearray(w * 3)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return w, h, bytes(out)


def read_ppm(path):
    """Returns (width, height, rgb bytes) of a binary PPM file."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b"P6", fields
    w, h = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    assert len(pixels) == w * h * 3, (len(pixels), w, h)
    return w, h, pixels


def _font():
    with open(ROM, "rb") as f:
        rom = f.read()
    glyphs = {}
    for code in range(32, 128):
        rows = tuple(rom[0x3D00 + (code - 32) * 8: 0x3D00 + (code - 31) * 8])
        glyphs.setdefault(rows, chr(code))
    return glyphs


def screen_text(ppm, left=None, top=None):
    """Reads the 32 x 24 character cells of a Spectrum picture back as text,
    matching each cell against the ROM's font in both polarities ('?' for a
    cell that is no character). (left, top) is the screen's corner in the
    frame, in frame pixels; by default the screen is in the middle of the
    border around it."""
    w, h, px = ppm
    left = (w - 256) // 2 if left is None else left
    top = (h - 192) // 2 if top is None else top
    glyphs = _font()
    lines = []
    for row in range(24):
        line = ""
        for col in range(32):
            cell = []
            for y in range(8):
                o = ((top + row * 8 + y) * w + left + col * 8) * 3
                cell.append([px[o + x * 3: o + x * 3 + 3] for x in range(8)])
            colours = {}
            for r in cell:
                for c in r:
                    colours[c] = colours.get(c, 0) + 1
            ch = "?"
            for paper in colours:
                rows = tuple(sum((128 >> x) for x in range(8) if r[x] != paper) for r in cell)
                if rows in glyphs:
                    ch = glyphs[rows]
                    break
            line += ch
        lines.append(line.rstrip())
    return lines


def close_window(display, window):
    """Asks an X window to close the way a window manager does, with a
    WM_DELETE_WINDOW client message (destroying the window would not tell the
    program)."""
    import ctypes
    import ctypes.util
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    d = x.XOpenDisplay(display.encode())
    if not d:
        raise RuntimeError("cannot open display " + display)
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = window
    ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, window, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


# Host keys (xdotool names) that type a character into the Spectrum's editor
# through the default key tables: Ctrl is SYMBOL SHIFT, Shift is CAPS SHIFT.
SPECTRUM_KEYS = {" ": "space", "\n": "Return", '"': "ctrl+p", "+": "KP_Add", "*": "KP_Multiply",
                 ",": "comma", ".": "period", "/": "slash", "-": "minus", "=": "equal",
                 ";": "semicolon", "'": "apostrophe", "<": "ctrl+r", ">": "ctrl+t",
                 "$": "ctrl+4", "(": "ctrl+8", ")": "ctrl+9", ":": "ctrl+z"}


class SdlSession:
    """zxorv with the SDL terminal in a window on a private X server, driven
    by real key events (xdotool) and read back through Print Screen
    screenshots. The program runs in `cwd`; its standard output and error go
    to files there. With `monitor` set, its standard input is a pipe that
    monitor() writes command lines to."""

    def __init__(self, cwd, config, args=("-R",), hold=0.08, gap=0.08, env=None, monitor=False):
        self.cwd = cwd
        self.hold, self.gap = hold, gap
        self.shots = 0
        # Whether the machine is known to run at speed 1, so that typed keys
        # are held for real time (held through a fast machine, the ROM would
        # repeat them).
        self.paced = False
        self._last_key, self._last_up = None, 0.0
        self.xvfb = Xvfb()
        self.env = dict(os.environ)
        self.env.update(self.xvfb.env())
        self.env.setdefault("SDL_AUDIODRIVER", "dummy")
        if env:
            self.env.update(env)
        # In a sanitizer build, allocations that the X library keeps to the end are not ours.
        supp = os.path.join(cwd, "lsan.supp")
        with open(supp, "w") as f:
            f.write("leak:libX11.so\n")
        self.env.setdefault("LSAN_OPTIONS", "suppressions=" + supp)
        self.out_path = os.path.join(cwd, "zxorv.out")
        self.err_path = os.path.join(cwd, "zxorv.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([program("zxorv"), *args, "-c", config], cwd=cwd,
                                         env=self.env,
                                         stdin=subprocess.PIPE if monitor else subprocess.DEVNULL,
                                         stdout=out, stderr=err)
        try:
            # Found by the program's process id, not by its title, so that the
            # search does not depend on when the caption is set.
            r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(self.proc.pid)],
                               env=self.env, capture_output=True, text=True, timeout=30)
            self.window = int(r.stdout.split()[0])
            self.xdo("windowfocus", "--sync", str(self.window))
        except Exception:
            self.kill()
            raise AssertionError("no window:\n" + self.stderr())

    def monitor(self, *lines):
        """Sends command lines to the monitor; it reads them when it next has control."""
        self.paced = False  # the lines may change the speed
        self.proc.stdin.write("".join(line + "\n" for line in lines).encode())
        self.proc.stdin.flush()

    def prompts(self):
        """How many monitor prompts standard output holds so far."""
        return sum(1 for line in self.stdout().split("\n") if line.startswith("-"))

    def at_monitor(self, *lines, timeout=30):
        """Stops the machine (F8), has the monitor run the lines and then g, and
        returns once the machine runs again at speed 1: the monitor has printed
        its prompt for g, and a screenshot taken after that has come back."""
        before = self.prompts()
        self.monitor(*lines, "g")
        self.key("F8")
        deadline = time.time() + timeout
        while self.prompts() < before + len(lines) + 1:
            if time.time() > deadline or self.proc.poll() is not None:
                raise AssertionError("the monitor never took the lines:\n" + self.stdout()[-2000:])
            time.sleep(0.05)
        self.pace()

    def pace(self):
        """Sets speed 1 (ESC 1) and waits until the machine has taken it: a
        screenshot requested after the key comes back only once the key was
        handled."""
        self.key("Escape", "1")
        self.screenshot()
        self.paced = True

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True,
                       timeout=20)

    def key(self, *names, hold=None):
        """Presses and releases each key (or combination such as ctrl+p) in turn,
        holding it long enough for the ROM's keyboard scan to see it."""
        for name in names:
            if name in ("F2", "F3", "F4", "Escape"):  # may change the speed
                self.paced = False
            # The same key again is released for longer first: the ROM takes a
            # key pressed again soon after its release for one still held (the
            # "pc" keyboard holds such a press back itself; "spectrum" does not).
            if name == self._last_key:
                time.sleep(max(0.0, self._last_up + 3 * self.gap - time.time()))
            self.xdo("keydown", name, "sleep", str(hold or self.hold), "keyup", name)
            self._last_key, self._last_up = name, time.time()
            time.sleep(self.gap)

    def type(self, text, key_for=None):
        """Types text into the Spectrum editor, a newline as Return, at real-time
        speed: the machine is set to speed 1 first unless it is known to run so.
        key_for(ch) names the host key for a character (default: the Spectrum
        keyboard's). After each Return it waits until the ROM has taken the line."""
        if not self.paced:
            self.pace()
        for ch in text:
            if ch == "\n":
                before = screen_text(self.screenshot())
                self.key("Return")
                self.settle(before)
            elif key_for:
                self.key(key_for(ch))
            elif ch.isupper():
                self.key("shift+" + ch.lower())
            else:
                self.key(SPECTRUM_KEYS.get(ch, ch))

    def settle(self, before, timeout=5):
        """Waits until the screen has changed from `before` (the lines of an
        earlier screenshot) and then reads the same twice: the ROM has taken a
        line and waits for keys again, so a key typed now is not lost while it
        is busy. Gives up quietly after timeout (a program left running keeps
        changing the screen)."""
        deadline = time.time() + timeout
        last, changed = before, False
        while time.time() < deadline:
            now = screen_text(self.screenshot())
            if changed and now == last:
                return
            changed = changed or now != before
            last = now

    def screenshot(self, timeout=10):
        """Presses Print Screen and returns the picture (read_ppm) it wrote."""
        names = [os.path.join(self.cwd, "orv%04u.%s" % (self.shots, ext)) for ext in ("ppm", "png")]
        self.shots += 1
        for name in names:
            if os.path.exists(name):  # left by an earlier run in the same directory
                os.remove(name)
        self.xdo("key", "Print")
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if os.path.exists(names[1]):
                    return read_png(names[1])
                return read_ppm(names[0])
            except (OSError, AssertionError, IndexError, ValueError):
                time.sleep(0.05)
            if self.proc.poll() is not None:
                break
        raise AssertionError("no screenshot %s:\n%s" % (name, self.stderr()))

    def wait_screen(self, predicate, timeout=30, interval=0.3):
        """Takes screenshots until predicate(lines of screen_text) holds; returns the lines."""
        deadline = time.time() + timeout
        lines = []
        while True:
            lines = screen_text(self.screenshot())
            if predicate(lines):
                return lines
            if time.time() > deadline:
                raise AssertionError("screen never matched:\n" + "\n".join(lines))
            time.sleep(interval)

    def wait_log(self, text, timeout=20, stream="err"):
        """Waits until the program's standard error (or output) holds text."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in (self.stderr() if stream == "err" else self.stdout()):
                return
            time.sleep(0.05)
        raise AssertionError("%r never logged:\n%s" % (text, self.stderr()[-3000:]))

    def window_size(self):
        out = subprocess.run(["xwininfo", "-id", str(self.window)], env=self.env,
                             capture_output=True, text=True).stdout
        w = int(out.split("Width:")[1].split()[0])
        h = int(out.split("Height:")[1].split()[0])
        return w, h

    def close_window(self):
        close_window(self.xvfb.display, self.window)

    def wait(self, timeout=30):
        """Waits for the program to end; returns its exit status."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("zxorv did not end:\n" + self.stderr()[-3000:])

    def stdout(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def kill(self):
        if self.proc.stdin:
            self.proc.stdin.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.xvfb.close()

    def close(self):
        """Ends the program if it still runs and the X server."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
        self.kill()
