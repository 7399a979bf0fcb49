"""The manual pages: each passes mandoc's lint without a warning and renders
with man; the options each lists are the options of its program's usage
screen; and the examples do what the pages say."""
import os
import re
import shutil
import subprocess
import unittest

import zxtest
from zxtest import program, ROOT

MAN = os.path.join(ROOT, "man")
# The argument that prints each program's usage screen.
HELP = {"zxorv": "-?", "rlg": "-?", "tapemake": "--help", "unwave": "--help",
        "mkwave": "--help", "diskthaw": "--help"}


def source(name):
    with open(os.path.join(MAN, name + ".1")) as f:
        return f.read()


def section(text, title):
    """The source lines of one .Sh section."""
    lines = text.splitlines()
    start = lines.index(".Sh " + title) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith(".Sh ")), len(lines))
    return lines[start:end]


def unescape(text):
    return text.replace("\\e", "\\").replace("\\-", "-").replace("\\&", "")


def man_options(name):
    """(short, long, argument) of every item of the page's OPTIONS list:
    .It Fl c , Fl \\-config Ar string, or .It Fl \\-run\\-for Ar time for a
    long name alone"""
    opts = []
    for line in section(source(name), "OPTIONS"):
        m = re.fullmatch(r"\.It Fl (\S+) , Fl (\S+)(?: Ar (.+))?", line)
        long_only = re.fullmatch(r"\.It Fl (\\-\S+)(?: Ar (.+))?", line)
        if m:
            opts.append((unescape(m[1]), "-" + unescape(m[2]), m[3] or ""))
        elif long_only:
            opts.append(("", "-" + unescape(long_only[1]), long_only[2] or ""))
        else:
            assert not line.startswith(".It Fl"), line
    return sorted(opts)


def usage_options(name):
    r = zxtest.run([program(name), HELP[name]])
    assert r.returncode == 0, r.stderr
    opts = []
    for line in r.stdout.decode().splitlines():
        m = re.match(r"  -(\S), (--\S+)(?: (\S.*?))?(?:  +\S.*)?$", line)
        long_only = re.match(r"  (--\S+)(?: (\S.*?))?(?:  +\S.*)?$", line)
        if m:
            opts.append((m[1], m[2], m[3] or ""))
        elif long_only:
            opts.append(("", long_only[1], long_only[2] or ""))
    return sorted(opts)


def examples(name):
    """The literal blocks of the page's EXAMPLES section, unescaped."""
    blocks, block = [], None
    for line in section(source(name), "EXAMPLES"):
        if line.startswith(".Bd -literal"):
            block = []
        elif line == ".Ed":
            blocks.append("\n".join(block) + "\n")
            block = None
        elif block is not None:
            block.append(unescape(line))
    return blocks


class ManPages(zxtest.TempDirTest):
    def test_lint_and_render(self):
        for name in HELP:
            page = os.path.join(MAN, name + ".1")
            r = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", page],
                               capture_output=True, text=True)
            self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""), name)
            r = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                               env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("%s(1)" % name.upper(), r.stdout)
            for title in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
                self.assertIn("\n" + title + "\n", r.stdout, (name, title))

    def test_options_match_the_usage_screens(self):
        for name in HELP:
            self.assertEqual(man_options(name), usage_options(name), name)
        # The comparison sees real tables.
        self.assertEqual(len(man_options("zxorv")), 20)
        self.assertIn(("f", "--file", "filename tapename type"), man_options("tapemake"))
        self.assertEqual(man_options("diskthaw"), [])

    def test_monitor_help_and_message_help_match_the_page(self):
        r = zxtest.run([program("zxorv"), "-q", "-c", "zx48-null"], stdin=b"h\nm emu.stop\nhm\nq\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        # What h prints up to the prompt of the next command, then hm's list.
        h_text, hm_text = out.split("\n-", 1)[1].split("\n-", 1)[0], out.split("\n-")[-2]
        macros = {"Op", "Oo", "Oc", "Ar", "Cm", "Ns", "Pq", "Ic", "Li", "|", "...", ","}

        def page_commands():
            cmds = {}
            for line in section(source("zxorv"), "MONITOR"):
                m = re.match(r"\.It Ic (\S+)(.*)", line)
                if m:
                    # "N Ns Cm f" is typeset as one word, Nf.
                    words, glue = [], False
                    for w in unescape(m[2]).split():
                        if w == "Ns":
                            glue = True
                        elif w not in macros:
                            if glue and words:
                                words[-1] += w
                            else:
                                words.append(w)
                            glue = False
                    cmds[unescape(m[1])] = set(words)
            return cmds

        def help_commands():
            cmds = {}
            for line in h_text.splitlines():
                # Name, arguments, and the help text after two blanks or more.
                m = re.fullmatch(r"(\S+)\s+(.*?)\s{2,}(\S.*)", line)
                self.assertTrue(m, line)
                cmds[m[1]] = set(re.findall(r"[A-Za-z_]+", m[2]))
            return cmds

        self.assertEqual(help_commands(), page_commands())
        page_messages = set()
        for line in section(source("zxorv"), "MESSAGES"):
            if line.startswith(".It Li "):
                page_messages |= set(re.findall(r"(?:emu|term)\.[a-z.]*[a-z]", line))
        help_messages = {l.split()[0] for l in hm_text.lstrip("-").splitlines() if l.strip()}
        self.assertEqual(help_messages, page_messages)
        self.assertIn("emu.cpu.speed", help_messages)

    def test_monitor_script_example(self):
        blocks = examples("zxorv")
        script = next(b for b in blocks if "<<'EOF'" in b)
        expected = blocks[blocks.index(script) + 1]
        bindir = os.path.dirname(program("zxorv"))
        r = zxtest.run(["sh", "-c", script], cwd=self.dir,
                       env={"PATH": bindir + os.pathsep + os.environ["PATH"]})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("\n-" + expected, r.stdout.decode())

    def test_tool_examples(self):
        # diskthaw's example reads disk.td0: an advanced-compression image whose
        # compressed part is empty, so it thaws to its own rewritten header.
        header = bytearray(b"td\x00\x00\x15\x00\x00\x00\x00\x00")
        with open(self.path("disk.td0"), "wb") as f:
            f.write(bytes(header) + b"\x00\x00")
        bindir = self.path("bin")
        os.mkdir(bindir)
        for name in HELP:
            os.symlink(program(name), os.path.join(bindir, name))
        env = {"PATH": bindir + os.pathsep + os.environ["PATH"]}
        for name in ("rlg", "tapemake", "unwave", "mkwave", "diskthaw"):
            for block in examples(name):
                r = zxtest.run(["sh", "-ec", block], cwd=self.dir, env=env)
                self.assertEqual(r.returncode, 0, (name, block, r.stderr))
        for made in ("tone.rlg", "tone.wav", "hello.cas", "hello.pcm", "hello.txt"):
            self.assertGreater(os.path.getsize(self.path(made)), 0, made)
        with open(self.path("plain.td0"), "rb") as f:
            self.assertEqual(f.read()[:2], b"TD")

    @unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "no X server")
    def test_boot_basic_example(self):
        block = examples("zxorv")[0].split()
        self.assertEqual(block[:2], ["zxorv", "-c"])
        # The configuration is found by name from an empty directory.
        s = zxtest.SdlSession(self.dir, block[2], tuple(block[3:]))
        self.addCleanup(s.close)
        s.wait_screen(lambda lines: "1981 Nine Tiles Networks Ltd" in lines[23])
        s.close_window()
        self.assertEqual(s.wait(), 0, s.stderr())


if __name__ == "__main__":
    zxtest.main()
