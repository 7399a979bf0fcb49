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
