"""The in-window menu as a player meets it, in a real window with real key
events read back from screenshots: F1 shows it with the window's keys, a
tape inserted from its file list loads, the tape browser lists the blocks
of a .tzx and a .tap tape and the block chosen is the one that loads, the
machine stands still while the menu is open and resumes where it was; the
model page switches the machine to the 128K and back from reset; and F8
with no monitor input keeps the machine running and says so."""
import os
import shutil
import signal
import subprocess
import time
import unittest

import zxtest

HAVE_TOOLS = shutil.which("zmakebas")
START_SCREEN = "1981 Nine Tiles Networks Ltd"


def basic_tap(cwd, name, text):
    """A tape of one BASIC program, made by zmakebas, that prints text and runs from line 10."""
    src = os.path.join(cwd, name + ".bas")
    with open(src, "w") as f:
        f.write('10 PRINT "%s"\n' % text)
    out = os.path.join(cwd, name + ".tmp")
    subprocess.run(["zmakebas", "-a", "10", "-n", name, "-o", out, src], check=True, capture_output=True)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    os.remove(src)
    return data


def tap_blocks(tap):
    out, i = [], 0
    while i < len(tap):
        n = int.from_bytes(tap[i:i + 2], "little")
        out.append(tap[i + 2:i + 2 + n])
        i += 2 + n
    return out


def tzx_of(tap):
    """The tape's blocks as standard TZX blocks, after an archive-info title."""
    out = bytearray(b"ZXTape!\x1a\x01\x14")
    title = b"Two programs"
    info = bytes([1, 0, len(title)]) + title
    out += bytes([0x32]) + len(info).to_bytes(2, "little") + info
    for b in tap_blocks(tap):
        out += bytes([0x10]) + (1000).to_bytes(2, "little") + len(b).to_bytes(2, "little") + b
    return bytes(out)


def row(lines, i):
    """Line i of the menu's box (column 0 is the dimmed picture beside it)."""
    return lines[i][1:].strip()


def menu_title(lines):
    return row(lines, 1)


@unittest.skipUnless(HAVE_TOOLS, "zmakebas is needed")
class Menu(zxtest.TempDirTest):
    def session(self, cassette="", args=("-R",), monitor=False):
        cfg = zxtest.machine_config(self.path("m.cfg"), terminal="sdl",
                                    extra="cassette { fastload = 1 %s }" % cassette)
        s = zxtest.SdlSession(self.dir, cfg, args, monitor=monitor)
        self.addCleanup(s.close)
        s.wait_screen(lambda lines: START_SCREEN in lines[23])
        s.key("space")
        s.wait_screen(lambda lines: START_SCREEN not in lines[23])
        return s

    def page(self, s, title):
        return s.wait_screen(lambda lines: menu_title(lines).startswith(title))

    def caption(self, s, predicate, timeout=30):
        deadline = time.time() + timeout
        while True:
            r = subprocess.run(["xdotool", "getwindowname", str(s.window)], env=s.env, capture_output=True,
                               text=True, timeout=20)
            name = r.stdout.strip()
            if predicate(name):
                return name
            if time.time() > deadline:
                raise AssertionError("caption never matched: %r" % name)
            time.sleep(0.1)

    def closed(self, s):
        s.wait_screen(lambda lines: not menu_title(lines).startswith(
            ("orv menu", "Tape", "Blocks", "Insert", "Model")))

    def test_f1_shows_the_keys_and_a_tape_from_the_file_list_loads(self):
        with open(self.path("prog.tap"), "wb") as f:
            f.write(basic_tap(self.dir, "prog", "MENU OK"))
        s = self.session()
        # F9 without a tape says so.
        s.key("F9")
        s.wait_log("CASSETTE no tape to play", stream="out")
        self.caption(s, lambda name: name == "orv - no tape to play")
        s.key("F1")
        lines = self.page(s, "orv menu")
        self.assertIn("Keys of the window", lines[2])
        self.assertIn("Tape: none", lines[3])
        s.key("Return")
        lines = self.page(s, "Keys of the window")
        self.assertIn("F1        this menu", "\n".join(lines))
        self.assertIn("F9 F10    play, record tape", "\n".join(lines))
        s.key("Escape")
        self.page(s, "orv menu")
        s.key("Down", "Return")
        self.page(s, "Tape: none")
        s.key("Return")
        lines = self.page(s, "Insert a tape")
        self.assertEqual(row(lines, 2), "prog.tap")
        s.key("Return")
        self.page(s, "Tape: prog.tap")
        s.key("Escape", "Escape")
        self.closed(s)
        s.type('load ""\n')
        s.wait_screen(lambda lines: "MENU OK" in lines, timeout=60)
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        self.assertNotIn("***", s.stderr())

    def test_the_mouse_points_and_clicks(self):
        s = self.session()
        s.key("F1")
        self.page(s, "orv menu")
        # 256 x 192 shown twice its size: the cell (col, row) is at (16 col, 16 row).
        s.xdo("mousemove", "--window", str(s.window), "80", "56", "click", "1")
        self.page(s, "Tape: none")
        s.xdo("click", "3")
        lines = self.page(s, "orv menu")
        self.assertIn("Tape: none", lines[3])
        s.xdo("mousemove", "--window", str(s.window), "80", "40", "click", "1")
        self.page(s, "Keys of the window")
        s.key("F1")
        self.closed(s)
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())

    def test_browser_lists_the_blocks_and_the_chosen_one_loads(self):
        tap = basic_tap(self.dir, "first", "FIRST") + basic_tap(self.dir, "second", "SECOND")
        with open(self.path("two.tap"), "wb") as f:
            f.write(tap)
        with open(self.path("two.tzx"), "wb") as f:
            f.write(tzx_of(tap))
        s = self.session('read = "two.tzx"')
        s.key("F1")
        self.page(s, "orv menu")
        s.key("Down", "Return")
        self.page(s, "Tape: two.tzx")
        s.key("Down", "Down", "Down", "Down", "Down", "Return")
        lines = self.page(s, "Blocks")
        self.assertEqual([row(lines, 2), row(lines, 4)], ["> 1 Program: first", "3 Program: second"])
        self.assertIn("2 Data, ", lines[3])
        s.key("Down", "Down", "Return")
        s.wait_screen(lambda lines: row(lines, 4) == "> 3 Program: second")
        s.key("Escape", "Escape", "Escape")
        self.closed(s)
        s.type('load ""\n')
        lines = s.wait_screen(lambda lines: "SECOND" in lines, timeout=60)
        self.assertNotIn("FIRST", lines)

        # The same tape as .tap, inserted from the file list, lists the same.
        s.key("F1")
        self.page(s, "orv menu")
        s.key("Down", "Return", "Return")
        lines = self.page(s, "Insert a tape")
        self.assertEqual([row(lines, 2), row(lines, 3)], ["two.tap", "two.tzx"])
        s.key("Return")
        self.page(s, "Tape: two.tap")
        s.key("Down", "Down", "Down", "Down", "Down", "Return")
        lines = self.page(s, "Blocks")
        self.assertEqual(row(lines, 4), "3 Program: second")
        s.key("Escape", "Escape", "Escape")
        self.closed(s)
        # While the tape plays, the caption counts.
        s.key("F9")
        name = self.caption(s, lambda name: name.startswith("Tape "))
        self.assertRegex(name, r"^Tape 0:\d\d / 0:\d\d block [1-4] of 4$")
        s.key("F12")
        self.caption(s, lambda name: name == "orv")
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())

    def test_the_model_page_switches_the_machine_from_reset(self):
        # Bank 1 paged in at 0xC000 on the 128K shows what bank 0 does not;
        # the 48K has no paging port and sees its own RAM both times. The
        # stack goes below the paged slot first.
        paging = 'clear 32767: poke 49152,7: out 32765,1: let a=peek 49152: out 32765,0: print a;"/";peek 49152\n'
        s = self.session()
        for model, index, expect in (("128K", 2, "0/7"), ("48K", 1, "7/7")):
            s.key("F1")
            lines = self.page(s, "orv menu")
            self.assertTrue(row(lines, 7).startswith("Model: "), lines)
            s.key(*["Down"] * 5, "Return")
            lines = self.page(s, "Model")
            names = [row(lines, 2 + i) for i in range(4)]
            self.assertEqual([n.lstrip(">") for n in names], ["16K", "48K", "128K", "+2"])
            current = [n for n in names if n.startswith(">")]
            self.assertEqual(len(current), 1)
            # The current model is chosen first; step to the one wanted.
            at = names.index(current[0])
            s.key(*(["Down"] * (index - at) if index > at else ["Up"] * (at - index)), "Return")
            # A power cycle: the start screen again, then BASIC.
            s.wait_screen(lambda lines: START_SCREEN in lines[23])
            s.key("space")
            s.wait_screen(lambda lines: START_SCREEN not in lines[23])
            s.type(paging)
            lines = s.wait_screen(lambda lines: "/7" in lines[0], timeout=30)
            self.assertEqual(lines[0], expect, model)
        s.key("F1")
        lines = self.page(s, "orv menu")
        self.assertEqual(row(lines, 7), "Model: 48K")
        s.key("Escape")
        self.closed(s)
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())
        self.assertNotIn("***", s.stderr())

    def state_at_monitor(self, s):
        """Stops the machine with SIGINT (the menu takes the keys) and
        returns what the monitor prints for the CPU and the frame counter."""
        before = len(s.stdout())
        dumps = s.stdout().count("00005C70")
        s.monitor("s", "d 5c78 3", "g")
        s.proc.send_signal(signal.SIGINT)
        deadline = time.time() + 30
        # The dump, then the prompt for g: the monitor has run the lines.
        while s.stdout().count("00005C70") <= dumps or not s.stdout().endswith("\n-"):
            if time.time() > deadline:
                raise AssertionError("the monitor never took the lines:\n" + s.stdout()[-2000:])
            time.sleep(0.05)
        return s.stdout()[before:].strip("\n-")

    def test_the_machine_stands_still_while_the_menu_is_open(self):
        s = self.session(args=("-r",), monitor=True)
        s.key("F1")
        self.page(s, "orv menu")
        first = self.state_at_monitor(s)
        time.sleep(0.5)
        second = self.state_at_monitor(s)
        self.assertIn("PC=", first.upper())
        self.assertEqual(first, second)
        # Closed, it runs on from there: the frame counter moves again.
        self.page(s, "orv menu")
        s.key("F1")
        self.closed(s)
        third = self.state_at_monitor(s)
        self.assertNotEqual(third, second)
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())

    def test_f8_without_monitor_input_runs_on(self):
        s = self.session(args=("-r",))
        s.key("F8")
        s.wait_log("the monitor has no input (standard input is at its end): the machine runs on\n",
                   stream="out")
        self.caption(s, lambda name: name == "orv - the monitor has no input: running on", timeout=5)
        s.type("print 5\n")
        s.wait_screen(lambda lines: lines[0] == "5")
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())


if __name__ == "__main__":
    zxtest.main()
