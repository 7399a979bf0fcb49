"""The SDL terminal without a display: one line says so, and the picture is
not drawn as text on the user's terminal instead."""
import os
import subprocess
import time

import zxtest


class Window(zxtest.TempDirTest):
    def test_no_display_is_one_line_and_no_text_mode(self):
        cfg = zxtest.machine_config(self.path("m.cfg"), terminal="sdl")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", TERM="xterm")
        env.pop("DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        out, err = self.path("out"), self.path("err")
        with open(out, "wb") as o, open(err, "wb") as e:
            p = subprocess.Popen([zxtest.program("zxorv"), "-R", "-c", cfg], stdin=subprocess.DEVNULL,
                                 stdout=o, stderr=e, env=env)
        try:
            # The emulator runs on without a window; give a text-mode driver the
            # time it would take to draw.
            deadline = time.time() + 20
            while time.time() < deadline and b"cannot open" not in open(err, "rb").read():
                time.sleep(0.05)
            time.sleep(0.5)
        finally:
            p.terminate()
            p.wait(10)
        text = open(err, "rb").read() + open(out, "rb").read()
        self.assertNotIn(b"\x1b", text)
        lines = [l for l in open(err, "rb").read().decode().splitlines() if "sdl:" in l or l.startswith("***")]
        self.assertEqual(lines, ["*** sdl: cannot open a window: no display (DISPLAY is not set)"])


if __name__ == "__main__":
    zxtest.main()
