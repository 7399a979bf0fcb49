"""The page of the browser build (make web) in a real headless Chromium driven
by Selenium, served over HTTP from 127.0.0.1: the ROM's start-up screen read
back from the canvas, a BASIC line typed with key events, a tape made by
zmakebas and pasmo given to the file input and, converted to .csw by the
desktop program, by ?load=, a .z80 snapshot dropped on the page,
the PNG and .szx downloads (the .szx started by the desktop program), a
damaged file, the arrows as a Kempston joystick, and the sound of a BEEP
through the page's audio hook; the 128K chosen and its .szx download, and
a 128K .sna given to the 48K, which brings up the 128K to run a program that
pages its banks and plays a tone on the AY."""
import base64
import functools
import http.server
import os
import shutil
import struct
import subprocess
import sys
import threading
import time
import unittest
import zlib

import zxtest
from zxtest import program

SITE = os.environ.get("ZX_WEB_SITE", os.path.join(zxtest.ROOT, "build-web", "site"))
START_SCREEN = "1981 Nine Tiles Networks Ltd"
# The screen's corner in the page's 320 x 240 picture.
LEFT, TOP = 32, 24

try:
    import selenium  # noqa: F401
except ImportError:
    # Debian's Selenium is there for Debian's Python, which may not be the first on the PATH.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
    HAVE_SELENIUM = True
except ImportError:
    HAVE_SELENIUM = False

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
MISSING = [what for what, there in [("the site (make web)", os.path.exists(os.path.join(SITE, "zxorv-core.wasm"))),
                                     ("chromium", CHROMIUM), ("chromedriver", CHROMEDRIVER),
                                     ("python3-selenium", HAVE_SELENIUM)] if not there]

LOADER = ['10 CLEAR 32767', '20 LOAD "" CODE', '30 RANDOMIZE USR 32768']
# Prints 4321 through the ROM's number printer and returns to BASIC.
CODE = """        org 32768
        ld bc, 4321
        call 6683
        ret
"""

# Pages banks 1 and 3 in turn at C000h and checks that they are apart (green
# border, else red), then holds a tone on the AY's channel A.
PAGING = """        org 32768
        ld bc, 7ffdh
        ld a, 1
        out (c), a
        ld a, 55h
        ld (0c000h), a
        ld a, 3
        out (c), a
        ld a, 0aah
        ld (0c000h), a
        ld a, 1
        out (c), a
        ld a, (0c000h)
        cp 55h
        ld a, 2
        jr nz, show
        ld a, 4
show:   out (0feh), a
        ld hl, regs
next:   ld a, (hl)
        cp 0ffh
        jr z, hold
        ld bc, 0fffdh
        out (c), a
        inc hl
        ld a, (hl)
        ld b, 0bfh
        out (c), a
        inc hl
        jr next
hold:   jr hold
regs:   db 7, 3eh, 0, 252, 1, 0, 8, 15, 0ffh
"""


def sna_128k(code):
    """A 128K .sna with `code` at 8000h run from there, interrupts off, bank 0
    at C000h and 48 BASIC's ROM page."""
    header = bytearray(27)
    header[23:25] = struct.pack("<H", 0xBFF0)  # SP
    header[25] = 1                              # IM 1
    banks = [bytearray(16384) for _ in range(8)]
    banks[2][:len(code)] = code
    tail = b"".join(bytes(banks[b]) for b in (1, 3, 4, 6, 7))
    return bytes(header) + bytes(banks[5] + banks[2] + banks[0]) + struct.pack("<HBB", 0x8000, 0x10, 0) + tail


def z80_snapshot():
    """A version 1 .z80 of a program at 0x8000 that paints the screen's
    attributes green and the border red, then halts."""
    prog = bytes([
        0x21, 0x00, 0x58,        # ld hl, 5800h
        0x11, 0x01, 0x58,        # ld de, 5801h
        0x01, 0xFF, 0x02,        # ld bc, 2ffh
        0x36, 0x20,              # ld (hl), 20h   green paper
        0xED, 0xB0,              # ldir
        0x3E, 0x02,              # ld a, 2
        0xD3, 0xFE,              # out (feh), a   red border
        0xF3, 0x76,              # di; halt
    ])
    ram = bytearray(49152)
    ram[0x8000 - 0x4000:0x8000 - 0x4000 + len(prog)] = prog
    header = struct.pack("<BBHHHHBBBHHHHBBHHBBB", 0, 0, 0, 0, 0x8000, 0xFF00, 0x3F, 0, 0,
                         0, 0, 0, 0, 0, 0, 0x5C3A, 0, 0, 0, 1)
    assert len(header) == 30
    return header + bytes(ram)


def png_size(data):
    """(width, height) of a PNG after checking its signature and chunk CRCs."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    pos, size = 8, None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        assert zlib.crc32(kind + body) == crc, kind
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        pos += 12 + n
        if kind == b"IEND":
            break
    assert pos == len(data)
    return size


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class WebPage(zxtest.TempDirTest):
    def setUp(self):
        super().setUp()
        self.site = self.path("site")
        shutil.copytree(SITE, self.site)
        self.downloads = self.path("downloads")
        os.mkdir(self.downloads)
        handler = functools.partial(QuietHandler, directory=self.site)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        opts = webdriver.ChromeOptions()
        opts.binary_location = CHROMIUM
        for arg in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--user-data-dir=" + self.path("profile"), "--window-size=1000,900",
                    "--autoplay-policy=no-user-gesture-required"]:
            opts.add_argument(arg)
        if os.geteuid() == 0:
            opts.add_argument("--no-sandbox")
        opts.add_experimental_option("prefs", {"download.default_directory": self.downloads,
                                               "download.prompt_for_download": False})
        self.browser = webdriver.Chrome(service=Service(CHROMEDRIVER), options=opts)
        self.addCleanup(self.browser.quit)
        self.browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                                     {"behavior": "allow", "downloadPath": self.downloads})

    # --- the page ---

    def open(self, query=""):
        self.browser.get(self.url + query)
        self.wait(lambda: self.browser.execute_script("return !!(window.zxorv && zxorv.ready)"), 60,
                  "the page did not start: " + self.status())

    def wait(self, predicate, timeout=30, what="condition"):
        deadline = time.time() + timeout
        while True:
            got = predicate()
            if got:
                return got
            if time.time() > deadline:
                self.fail("timed out waiting for " + (what() if callable(what) else what))
            time.sleep(0.2)

    def status(self):
        return self.browser.find_element(By.ID, "status").text

    def picture(self):
        """The canvas read back: (width, height, RGB bytes)."""
        w, h, data = self.browser.execute_script("""
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const rgb = new Uint8Array(c.width * c.height * 3);
            for (let i = 0, o = 0; i < d.length; i += 4, o += 3) {
              rgb[o] = d[i]; rgb[o + 1] = d[i + 1]; rgb[o + 2] = d[i + 2];
            }
            let s = '';
            for (let i = 0; i < rgb.length; i += 8192) s += String.fromCharCode(...rgb.subarray(i, i + 8192));
            return [c.width, c.height, btoa(s)];""")
        return w, h, base64.b64decode(data)

    def lines(self):
        return zxtest.screen_text(self.picture(), LEFT, TOP)

    def wait_screen(self, predicate, timeout=30):
        last = []

        def check():
            last[:] = self.lines()
            return predicate(last)
        self.wait(check, timeout, lambda: "the screen; it shows:\n" + "\n".join(last))
        return last

    def key(self, k, hold=0.1):
        a = ActionChains(self.browser)
        a.key_down(k).pause(hold).key_up(k).pause(hold).perform()

    def type(self, text):
        for ch in text:
            self.key(Keys.ENTER if ch == "\n" else ch)

    def boot(self):
        self.wait_screen(lambda lines: START_SCREEN in lines[23])
        self.key(Keys.SPACE)
        self.wait_screen(lambda lines: START_SCREEN not in lines[23])

    def give_file(self, path):
        self.browser.find_element(By.ID, "file").send_keys(path)

    def downloaded(self, name, timeout=30):
        path = os.path.join(self.downloads, name)
        self.wait(lambda: os.path.exists(path) and os.path.getsize(path) > 0, timeout, "download " + name)
        with open(path, "rb") as f:
            return f.read()

    def make_tape(self):
        with open(self.path("loader.bas"), "w") as f:
            f.write("\n".join(LOADER) + "\n")
        with open(self.path("code.asm"), "w") as f:
            f.write(CODE)
        subprocess.run(["zmakebas", "-a", "10", "-n", "loader", "-o", self.path("loader.tap"),
                        self.path("loader.bas")], check=True, capture_output=True)
        subprocess.run(["pasmo", "--tap", self.path("code.asm"), self.path("code.tap")], check=True,
                       capture_output=True)
        tape = b""
        for part in ("loader.tap", "code.tap"):
            with open(self.path(part), "rb") as f:
                tape += f.read()
        return tape

    # --- the tests ---

    def test_basic_line_typed_runs_and_downloads(self):
        self.open()
        lines = self.wait_screen(lambda lines: START_SCREEN in lines[23])
        self.assertIn("\x7f", lines[23])  # the copyright sign leads the line
        self.boot()
        self.type('10 print "web";6*7\n')
        self.wait_screen(lambda lines: lines[0].lstrip().startswith("10 PRINT"))
        self.type("run\n")
        shown = self.wait_screen(lambda lines: "OK," in lines[23])
        self.assertEqual(shown[0], "web42", shown)
        # The PNG is the picture at its own size; the .szx starts in the desktop program
        # on the same screen.
        self.browser.find_element(By.ID, "screenshot").click()
        self.assertEqual(png_size(self.downloaded("zxorv.png")), (320, 240))
        self.browser.find_element(By.ID, "snapshot").click()
        szx = self.downloaded("zxorv.szx")
        self.assertEqual(szx[:4], b"ZXST")
        with open(self.path("page.szx"), "wb") as f:
            f.write(szx)
        cfg = zxtest.machine_config(self.path("m.cfg"))
        r = zxtest.run([program("zxorv"), "-q", "-c", cfg, "-x", "page.szx"],
                       stdin=b"c ffff\nc ffff\nm term.screenshot desk.ppm\nxs desk.szx\nq\n", cwd=self.dir,
                       timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(zxtest.screen_text(zxtest.read_ppm(self.path("desk.ppm"))), shown)
        # And back: the desktop's .szx (its pages deflated) after a reset of the page.
        self.browser.find_element(By.ID, "reset").click()
        self.wait_screen(lambda lines: START_SCREEN in lines[23])
        self.give_file(self.path("desk.szx"))
        self.wait_screen(lambda lines: lines == shown)

    @unittest.skipUnless(shutil.which("zmakebas") and shutil.which("pasmo"), "zmakebas and pasmo are needed")
    def test_tape_from_file_input_and_link_loads_and_runs(self):
        tape = self.make_tape()
        with open(self.path("game.tap"), "wb") as f:
            f.write(tape)
        self.open()
        self.wait_screen(lambda lines: START_SCREEN in lines[23])
        self.give_file(self.path("game.tap"))
        self.wait_screen(lambda lines: any(l.strip() == "4321" for l in lines), timeout=60)
        self.assertEqual(self.status(), "Loaded game.tap")
        # A link to a tape on the same site: the tape converted by the desktop program
        # into a .csw with its pulses deflated.
        cfg = zxtest.machine_config(self.path("m.cfg"), extra='cassette { write = "game.tap" }')
        r = zxtest.run([program("zxorv"), "-q", "-c", cfg], stdin=b"m emu.cas.commit game.csw\nq\n",
                       cwd=self.dir, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("game.csw"), "rb") as f:
            self.assertEqual(f.read()[0x21], 2)  # Z-RLE
        os.mkdir(os.path.join(self.site, "games"))
        shutil.copy(self.path("game.csw"), os.path.join(self.site, "games", "x.csw"))
        self.open("?load=games/x.csw")
        self.wait_screen(lambda lines: any(l.strip() == "4321" for l in lines), timeout=60)
        self.assertEqual(self.status(), "Loaded x.csw")

    def test_z80_snapshot_starts_and_damaged_files_are_refused(self):
        self.open()
        self.wait_screen(lambda lines: START_SCREEN in lines[23])
        # Dropped on the page.
        self.browser.execute_script("""
            const dt = new DataTransfer();
            dt.items.add(new File([Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0))], 'paint.z80'));
            document.getElementById('screen').dispatchEvent(
                new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));""",
            base64.b64encode(z80_snapshot()).decode())

        def colours():
            w, _, px = self.picture()
            at = lambda x, y: tuple(px[(y * w + x) * 3:(y * w + x) * 3 + 3])
            return at(160, 120), at(4, 4)
        # Green paper over the screen, red border.
        self.wait(lambda: colours() == ((0, 0xAA, 0), (0xAA, 0, 0)), 30, lambda: "colours %r" % (colours(),))
        # A cut snapshot and a tape of nonsense: the desktop's messages, the machine unchanged
        # and running on.
        with open(self.path("cut.z80"), "wb") as f:
            f.write(z80_snapshot()[:100])
        self.give_file(self.path("cut.z80"))
        self.wait(lambda: "error loading snapshot" in self.status(), 10, self.status)
        self.assertIn("snap: bad .z80 file", self.status())
        self.assertIn("*** error loading snapshot (cut.z80)", self.status())
        with open(self.path("junk.tzx"), "wb") as f:
            f.write(b"this is no tape at all")
        self.give_file(self.path("junk.tzx"))
        self.wait(lambda: "opening read file failed" in self.status(), 10, self.status)
        self.assertEqual(self.status(), "*** opening read file failed (junk.tzx)")
        self.assertEqual(colours(), ((0, 0xAA, 0), (0xAA, 0, 0)))
        self.browser.find_element(By.ID, "reset").click()
        self.wait_screen(lambda lines: START_SCREEN in lines[23])

    def test_arrows_as_kempston_joystick(self):
        self.open()
        self.boot()
        Select(self.browser.find_element(By.ID, "joystick")).select_by_value("3")
        self.type('10 print at 0,0;in 31: goto 10\n')
        self.wait_screen(lambda lines: lines[0].lstrip().startswith("10 PRINT"))
        self.type("run\n")
        self.wait_screen(lambda lines: lines[0] == "0")
        ActionChains(self.browser).key_down(Keys.ARROW_RIGHT).key_down(Keys.ARROW_UP).perform()
        self.wait_screen(lambda lines: lines[0] == "9")  # right 1 + up 8
        ActionChains(self.browser).key_up(Keys.ARROW_RIGHT).key_up(Keys.ARROW_UP).perform()
        self.wait_screen(lambda lines: lines[0] == "0")

    def test_beep_reaches_the_audio_graph(self):
        self.open()
        self.boot()
        self.browser.find_element(By.ID, "screen").click()  # sound starts with the first click
        self.wait(lambda: self.browser.execute_script("return zxorv.audioStats().running"), 10,
                  "the audio context to run")
        self.assertEqual(self.browser.execute_script("return zxorv.audioStats().peak"), 0)
        self.type("beep 1,0\n")
        stats = self.wait(lambda: (lambda s: s if s["peak"] > 0.05 else None)(
            self.browser.execute_script("return zxorv.audioStats()")), 30, "sound")
        self.assertGreater(stats["played"], 0)
        self.wait_screen(lambda lines: "OK," in lines[23])

    def test_128k_chosen_and_its_snapshot_download(self):
        self.open()
        Select(self.browser.find_element(By.ID, "model")).select_by_value("128K")
        self.assertEqual(self.status(), "ZX Spectrum 128K")
        self.boot()
        self.type('10 print "web";6*7\n')
        self.wait_screen(lambda lines: lines[0].lstrip().startswith("10 PRINT"))
        self.type("run\n")
        shown = self.wait_screen(lambda lines: "OK," in lines[23])
        self.assertEqual(shown[0], "web42", shown)
        self.browser.find_element(By.ID, "snapshot").click()
        szx = self.downloaded("zxorv.szx")
        self.assertEqual((szx[:4], szx[6]), (b"ZXST", 2))  # a 128K machine
        with open(self.path("page.szx"), "wb") as f:
            f.write(szx)
        r = zxtest.run([program("zxorv"), "-q", "-t", "null", "-c", os.path.join(zxtest.ROOT, "configs", "zx128.cfg"),
                        "-x", "page.szx"], stdin=b"c ffff\nc ffff\nm term.screenshot desk.ppm\nq\n",
                       cwd=self.dir, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(zxtest.screen_text(zxtest.read_ppm(self.path("desk.ppm"))), shown)
        self.browser.find_element(By.ID, "reset").click()
        self.wait_screen(lambda lines: START_SCREEN in lines[23])

    @unittest.skipUnless(shutil.which("pasmo"), "pasmo is needed")
    def test_128k_snapshot_on_the_48k_pages_and_plays_the_ay(self):
        with open(self.path("paging.asm"), "w") as f:
            f.write(PAGING)
        subprocess.run(["pasmo", self.path("paging.asm"), self.path("paging.bin")], check=True, capture_output=True)
        with open(self.path("paging.bin"), "rb") as f:
            code = f.read()
        with open(self.path("paging.sna"), "wb") as f:
            f.write(sna_128k(code))
        self.open()
        self.wait_screen(lambda lines: START_SCREEN in lines[23])
        self.browser.find_element(By.ID, "screen").click()  # sound starts with the first click
        self.wait(lambda: self.browser.execute_script("return zxorv.audioStats().running"), 10,
                  "the audio context to run")
        self.give_file(self.path("paging.sna"))
        self.wait(lambda: self.status() == "Loaded paging.sna (ZX Spectrum 128K)", 10, self.status)
        self.assertEqual(Select(self.browser.find_element(By.ID, "model")).first_selected_option.text, "128K")

        def border():
            w, _, px = self.picture()
            return tuple(px[(4 * w + 4) * 3:(4 * w + 4) * 3 + 3])
        self.wait(lambda: border() == (0, 0xAA, 0), 30, lambda: "a green border, not %r" % (border(),))
        # The tone alone, the beeper silent: a steady signal from here on.
        self.browser.execute_script("zxorv.resetAudioStats()")
        stats = self.wait(lambda: (lambda s: s if s["played"] > 8192 else None)(
            self.browser.execute_script("return zxorv.audioStats()")), 30, "sound")
        self.assertGreater(stats["peak"], 0.05)


if __name__ == "__main__":
    zxtest.main()
