"""The OpenSE BASIC ROM in a real SDL window: the window's size for a scale
and border setting and after the scale keys, a sum typed at the BASIC prompt
with real key events and read back from a Print Screen screenshot, the speed,
reset, snapshot and joystick keys, and the ways a user ends the program."""
import time

import zxtest

SDL_TERMINAL = 'terminal { driver = "sdl" scale = 2 border = 8 }'
START_SCREEN = "1981 Nine Tiles Networks Ltd"


class SdlBasic(zxtest.TempDirTest):
    def start(self, args=("-R",)):
        cfg = zxtest.machine_config(self.path("m.cfg"), terminal="sdl")
        with open(cfg) as f:
            text = f.read().replace('terminal { driver = "sdl" }', SDL_TERMINAL)
        with open(cfg, "w") as f:
            f.write(text)
        s = zxtest.SdlSession(self.dir, cfg, args)
        self.addCleanup(s.close)
        return s

    def boot(self, s):
        s.wait_screen(lambda lines: START_SCREEN in lines[23])

    def test_sum_at_the_prompt_and_window_close(self):
        s = self.start()
        # 256 x 192 reaches the 512 x 384 minimum at factor 2, scale 2 adds one: 768 x 576,
        # plus 8 pixels of border on every side.
        self.assertEqual(s.window_size(), (784, 592))
        self.boot(s)
        s.key("space")
        s.wait_screen(lambda lines: START_SCREEN not in lines[23])
        s.type("print 12+30*2\n")
        lines = s.wait_screen(lambda lines: "OK," in lines[23])
        self.assertEqual(lines[0], "72", lines)
        self.assertIn("OK, 0:1", lines[23])
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        # The screenshots are the frame itself: 256 x 192, no border, no scaling.
        w, h, _ = zxtest.read_ppm(self.path("orv0000.ppm"))
        self.assertEqual((w, h), (256, 192))

    def test_speed_and_reset_keys(self):
        s = self.start(("-R", "-v"))
        self.boot(s)
        s.key("F4")
        s.wait_log("set speed to max\n")
        s.key("F2")
        s.wait_log("set speed to 4\n")
        s.key("Escape", "1")
        s.wait_log("set speed to 1\n")
        # The escape key followed by a digit sets the speed through a message.
        s.key("Escape", "3")
        s.wait_log("set speed to 3\n")
        s.key("Escape", "1")
        s.key("space")
        s.wait_screen(lambda lines: START_SCREEN not in lines[23])
        s.type("print 7\n")
        s.wait_screen(lambda lines: lines[0] == "7")
        # Escape then r resets the machine: the ROM starts again from its start-up screen.
        s.key("Escape", "r")
        lines = s.wait_screen(lambda lines: START_SCREEN in lines[23])
        self.assertNotIn("7", lines[0])
        self.assertEqual(s.stderr().count("system reset\n"), 2)
        s.key("F8")  # emu.stop only ends one run with -R
        s.key("space")
        s.wait_screen(lambda lines: START_SCREEN not in lines[23])
        s.key("Escape", "q")
        self.assertEqual(s.wait(), 0, s.stderr())

    def test_scale_keys_resize_the_window(self):
        s = self.start()
        self.boot(s)
        # Escape then Up/Down changes the scale; the window follows with the next frame.
        steps = [("Up", (1040, 784)), ("Down", (784, 592)), ("Down", (528, 400)),
                 ("Down", (528, 400))]
        for key, size in steps:
            s.key("Escape", key)
            deadline = time.time() + 10
            while s.window_size() != size and time.time() < deadline:
                time.sleep(0.1)
            self.assertEqual(s.window_size(), size, key)
        s.wait_screen(lambda lines: START_SCREEN in lines[23])
        # The screenshot stays the unscaled frame.
        self.assertEqual(zxtest.read_ppm(self.path("orv%04u.ppm" % (s.shots - 1)))[:2], (256, 192))

    def test_kempston_joystick(self):
        # Escape then k selects the Kempston joystick; the keypad's 6 is right, read on port 31.
        s = self.start(("-R", "-v"))
        self.boot(s)
        s.key("space")
        s.wait_screen(lambda lines: START_SCREEN not in lines[23])
        s.key("Escape", "k")
        s.wait_log("keypad kempston joystick\n")
        s.xdo("keydown", "KP_6")
        s.type("print in 31\n")
        s.xdo("keyup", "KP_6")
        lines = s.wait_screen(lambda lines: "OK," in lines[23])
        self.assertEqual(lines[0], "1")

    def test_snapshot_key(self):
        # F5 saves the machine as orv0000.snap; a new run started from it has the program.
        s = self.start()
        self.boot(s)
        s.key("space")
        s.wait_screen(lambda lines: START_SCREEN not in lines[23])
        s.type("10 print 6*7\n")
        s.wait_screen(lambda lines: lines[0].strip() == "10 PRINT 6*7")
        s.key("F5")
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        s.close()
        s = self.start(("-R", "-I", 'system.snapshot = "orv0000.snap"'))
        s.type("run\n")
        lines = s.wait_screen(lambda lines: "OK," in lines[23])
        self.assertEqual(lines[0], "42")
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())

    def test_ways_to_end(self):
        cases = [("window closed", lambda s: s.close_window()),
                 ("Pause", lambda s: s.key("Pause")),
                 ("escape, q", lambda s: s.key("Escape", "q"))]
        for name, end in cases:
            with self.subTest(name):
                s = self.start()
                self.boot(s)
                end(s)
                self.assertEqual(s.wait(), 0, s.stderr())
                s.close()


if __name__ == "__main__":
    zxtest.main()
