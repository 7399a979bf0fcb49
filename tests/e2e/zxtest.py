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


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="zx_e2e_")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


class Xvfb:
    """A private X server; -displayfd picks a free display number."""

    def __init__(self, size="1024x768x24"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size,
                                      "-nolisten", "tcp"], pass_fds=(w,),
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


def screen_text(ppm, left=0, top=0):
    """Reads the 32 x 24 character cells of a Spectrum picture back as text,
    matching each cell against the ROM's font in both polarities ('?' for a
    cell that is no character). (left, top) is the screen's corner in the
    frame, in frame pixels."""
    w, h, px = ppm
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
