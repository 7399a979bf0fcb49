"""Typing in the SDL window with real key events: the "pc" keyboard (the
characters printed on the host's keys, the arrow keys as cursor keys), the
"spectrum" keyboard (keys by position), and keys held the way a game reads
them through the ports."""
import zxtest

START_SCREEN = "1981 Nine Tiles Networks Ltd"

# Host keys (xdotool names, US layout) that type each character on the host.
PC_KEYS = {" ": "space", "\n": "Return", "!": "shift+1", "@": "shift+2", "#": "shift+3",
           "$": "shift+4", "%": "shift+5", "^": "shift+6", "&": "shift+7", "*": "shift+8",
           "(": "shift+9", ")": "shift+0", "_": "shift+minus", "+": "shift+equal",
           ":": "shift+semicolon", '"': "shift+apostrophe", "<": "shift+comma",
           ">": "shift+period", "?": "shift+slash", "-": "minus", "=": "equal", ";": "semicolon",
           "'": "apostrophe", ",": "comma", ".": "period", "/": "slash"}

SYMBOLS = "!@#$%^&*()_+-=:;<>?/',."


def pc_key(ch):
    return PC_KEYS.get(ch, "shift+" + ch.lower() if ch.isupper() else ch)


def pc_type(s, text):
    s.type(text, pc_key)


def edit_line(lines):
    """The line being edited at the bottom of the screen (two rows), the
    cursor cell dropped."""
    return (lines[22].ljust(32) + lines[23]).strip().rstrip("?")


class Keyboard(zxtest.TempDirTest):
    def start(self, keyboard=None):
        extra = f'terminal.keyboard = "{keyboard}"' if keyboard else ""
        cfg = zxtest.machine_config(self.path("m.cfg"), terminal="sdl", extra=extra)
        s = zxtest.SdlSession(self.dir, cfg)
        self.addCleanup(s.close)
        s.wait_screen(lambda lines: START_SCREEN in lines[23])
        s.key("space")
        s.wait_screen(lambda lines: START_SCREEN not in lines[23])
        return s

    def test_pc_keyboard_types_what_the_keys_show(self):
        s = self.start()  # "pc" is the default
        typed = '10 print "Hi' + SYMBOLS + '": print (1+2*3'
        pc_type(s, typed)
        lines = s.wait_screen(lambda lines: edit_line(lines).endswith("*3"))
        self.assertEqual(edit_line(lines), typed, lines)
        # Two cursor steps left, then insert the missing bracket. The editor
        # redraws the line for each step: each key waits until it has.
        for _ in range(2):
            before = zxtest.screen_text(s.screenshot())
            s.key("Left")
            s.settle(before)
        pc_type(s, ")")
        s.key("Return")
        # The beam may show a frame with only part of what was printed in it:
        # each wait is for the whole expected screen.
        want = '10 PRINT "Hi' + SYMBOLS + '": PRINT (1+2)*3'
        s.wait_screen(lambda lines: (lines[0].ljust(32) + lines[1]).strip() == want)
        pc_type(s, "run\n")
        s.wait_screen(lambda lines: "OK," in lines[23] and lines[:2] == ["Hi" + SYMBOLS, "9"])

    def test_fast_typing_keeps_every_character(self):
        """Pairs typed as fast as xdotool goes, each pair one Spectrum key
        twice: 9 then ')' (SYMBOL SHIFT + 9), a letter twice, z then ':'
        (SYMBOL SHIFT + Z), p then a quote (SYMBOL SHIFT + P). The ROM takes
        a key pressed again soon after its release for one still held; the
        "pc" keyboard holds the second press back until the ROM has let the
        key go."""
        s = self.start()
        line = '10 print "'
        pc_type(s, line)
        s.wait_screen(lambda lines: edit_line(lines) == line)
        for pair, keys in (("9)", ("9", "shift+0")), ("ll", ("l", "l")),
                           ("z:", ("z", "shift+semicolon")), ('p"', ("p", "shift+apostrophe"))):
            s.xdo("key", "--delay", "20", *keys)
            line += pair
            lines = s.wait_screen(lambda lines, want=line: len(edit_line(lines)) >= len(want))
            self.assertEqual(edit_line(lines), line, lines)

    def test_spectrum_keyboard_maps_keys_by_position(self):
        s = self.start("spectrum")
        # Ctrl is SYMBOL SHIFT, Ctrl+P types a quote; the Left arrow is the
        # cursor joystick's 5; Shift+Quote is CAPS SHIFT + SYMBOL SHIFT + 7,
        # extended mode and then 7, which leaves no character.
        s.type("print ")
        s.key("ctrl+p", "shift+h", "ctrl+p", "semicolon", "1")
        s.key("Left")
        lines = s.wait_screen(lambda lines: edit_line(lines).endswith("15"))
        self.assertEqual(edit_line(lines), 'print "H";15', lines)
        s.key("Return")
        s.wait_screen(lambda lines: "OK," in lines[23] and lines[0] == "H15")

    def test_held_keys_read_through_the_ports(self):
        s = self.start()
        # Half-rows CAPS SHIFT..V, A..G, P..Y, SPACE..B and 1..5 read again and
        # again, then the pass number modulo 10: one digit is never half drawn
        # as another, and the readings before it on the line are of that pass.
        pc_type(s, "5 let n=0\n")
        pc_type(s, '10 print at 0,0;in 65278;" ";in 65022;" ";in 57342;" ";in 32766;" ";'
                   'in 63486;" ";n;" ": let n=(n+1)*(n<9): goto 10\n')
        s.wait_screen(lambda lines: lines[1].strip().startswith("10"))
        pc_type(s, "run\n")
        names = ("CAPS", "A", "P", "SYM", "1")
        bits = (1, 1, 1, 2, 1)

        def reading(lines):
            vals = lines[0].split()
            if len(vals) != 6 or not all(v.isdigit() for v in vals) or len(vals[5]) != 1:
                return None
            return [int(v) for v in vals]

        base = s.wait_screen(lambda lines: reading(lines) is not None)
        base = reading(base)[:5]

        def pass_number():
            while True:
                r = reading(zxtest.screen_text(s.screenshot()))
                if r is not None:
                    return r[5]

        def wait(want):
            """Waits for a reading taken wholly after the last key event."""
            first = pass_number()
            s.wait_screen(lambda lines: reading(lines) is not None and
                          (reading(lines)[5] - first) % 10 >= 2 and
                          {n for n, b, v, bit in zip(names, base, reading(lines), bits) if (b ^ v) & bit} == want)

        cases = [
            # (host keys pressed in order, released in order, Spectrum keys down after each step)
            ("a", ["a"], ["a"], [{"A"}], [set()]),
            ("A, Shift up first", ["shift", "a"], ["shift", "a"],
             [{"CAPS"}, {"CAPS", "A"}], [{"CAPS", "A"}, set()]),
            ("A, key up first", ["shift", "a"], ["a", "shift"],
             [{"CAPS"}, {"CAPS", "A"}], [{"CAPS"}, set()]),
            # A quote is SYMBOL SHIFT + P; the host's Shift is not passed on.
            ('", Shift up first', ["shift", "apostrophe"], ["shift", "apostrophe"],
             [{"CAPS"}, {"SYM", "P"}], [{"SYM", "P"}, set()]),
            ('", key up first', ["shift", "apostrophe"], ["apostrophe", "shift"],
             [{"CAPS"}, {"SYM", "P"}], [{"CAPS"}, set()]),
            ("!", ["shift", "1"], ["1", "shift"], [{"CAPS"}, {"SYM", "1"}], [{"CAPS"}, set()]),
            # Right Shift is CAPS SHIFT for the ROM's combinations: CAPS SHIFT + 1 is EDIT.
            ("right Shift", ["Shift_R", "1"], ["1", "Shift_R"],
             [{"CAPS"}, {"CAPS", "1"}], [{"CAPS"}, set()]),
            # Left Ctrl is SYMBOL SHIFT and the key keeps its place.
            ("left Ctrl", ["Control_L", "p"], ["Control_L", "p"],
             [{"SYM"}, {"SYM", "P"}], [{"P"}, set()]),
        ]
        for name, downs, ups, after_down, after_up in cases:
            with self.subTest(name):
                for key, want in zip(downs, after_down):
                    s.xdo("keydown", key)
                    wait(want)
                for key, want in zip(ups, after_up):
                    s.xdo("keyup", key)
                    wait(want)


if __name__ == "__main__":
    zxtest.main()
