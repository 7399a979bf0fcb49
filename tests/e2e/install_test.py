"""make install into a staging directory from a fresh build tree: exactly the
programs, configurations and manual pages land under the prefix, the
installed zxorv finds its configurations by name from an empty directory and
boots, and make uninstall takes away everything it put there; after two
installs, each uninstall removes only its own."""
import os
import subprocess

import zxtest
from zxtest import program, ROOT

PROGRAMS = ["zxorv", "rlg", "tapemake", "unwave", "mkwave", "diskthaw"]
PREFIX = "/usr/local"
START_SCREEN = "1981 Nine Tiles Networks Ltd"
# A loop of the ROM's start-up; by its 1000th pass the start-up screen is complete.
BOOT = "bs 15e2 1000\ngb\nm term.screenshot shot.ppm\nq\n"


def files_under(top):
    found = set()
    for d, _, names in os.walk(top):
        for n in names:
            found.add(os.path.relpath(os.path.join(d, n), top))
    return found


class Install(zxtest.TempDirTest):
    def make(self, target, destdir="stage", status=0, prefix=PREFIX):
        r = subprocess.run(["make", "-C", ROOT, target, "BUILD=" + self.path("build"),
                            "DESTDIR=" + (destdir and self.path(destdir)), "PREFIX=" + prefix,
                            "JOBS=2"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1200)
        self.assertEqual(r.returncode != 0, status != 0, r.stdout.decode()[-4000:])
        return r.stdout.decode()

    def boot(self, zxorv, config, cwd, *args):
        r = zxtest.run([zxorv, "-c", config, *args], stdin=BOOT.encode(), cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stderr)
        shot = zxtest.read_ppm(os.path.join(cwd, "shot.ppm"))
        # A configuration that shows the border has the screen in the middle.
        lines = zxtest.screen_text(shot, (shot[0] - 256) // 2, (shot[1] - 192) // 2)
        self.assertIn(START_SCREEN, lines[23])
        return r.stderr.decode()

    def test_install_boot_and_uninstall(self):
        self.make("install")
        prefix = self.path("stage") + PREFIX
        configs = sorted(n for n in os.listdir(os.path.join(ROOT, "configs")) if n.endswith(".cfg"))
        expected = {"bin/" + p for p in PROGRAMS}
        expected |= {"share/man/man1/%s.1" % p for p in PROGRAMS}
        expected |= {"share/zxorv/configs/" + c for c in configs}
        self.assertEqual(files_under(self.path("stage")), {PREFIX[1:] + "/" + f for f in expected})
        for p in PROGRAMS:
            self.assertTrue(os.access(os.path.join(prefix, "bin", p), os.X_OK), p)
        for c in configs:
            with open(os.path.join(ROOT, "configs", c), "rb") as a, \
                    open(os.path.join(prefix, "share/zxorv/configs", c), "rb") as b:
                self.assertEqual(a.read(), b.read(), c)

        # From an empty directory, by name with and without .cfg; the headless
        # configuration, and the window configuration on the null terminal.
        zxorv = os.path.join(prefix, "bin", "zxorv")
        installed = os.path.join(prefix, "share/zxorv/configs")
        for config, args in (("zx48-null", ()), ("zx48-null.cfg", ()), ("zx48", ("-t", "null"))):
            empty = self.path("empty-" + config)
            os.mkdir(empty)
            err = self.boot(zxorv, config, empty, *args)
            name = config if config.endswith(".cfg") else config + ".cfg"
            self.assertIn('CONFIG:   file="%s/%s"\n' % (installed, name), err)
            self.assertIn("ROM:      addr=0x00000000 size=16384 file=%s\n" % zxtest.ROM, err)
            self.assertEqual(sorted(os.listdir(empty)), ["shot.ppm"])

        # A file of that name in the current directory comes first.
        here = self.path("here")
        os.mkdir(here)
        zxtest.machine_config(os.path.join(here, "zx48-null.cfg"), model="16K")
        err = self.boot(zxorv, "zx48-null", here)
        self.assertIn('CONFIG:   file="zx48-null.cfg"\n', err)
        self.assertIn("SYSTEM:   model=16K", err)

        r = zxtest.run([zxorv, "-c", "no-such-machine"], cwd=here)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"*** loading config file failed\n", r.stderr)

        # A second install elsewhere: each uninstall removes only what an
        # install with its PREFIX and DESTDIR put there.
        other = self.path("other")
        self.make("install", "", prefix=other)
        self.assertEqual(files_under(other), expected)
        out = self.make("uninstall", "", prefix=other)
        self.assertEqual(files_under(other), set())
        self.assertEqual(len(files_under(self.path("stage"))), len(expected))
        out = self.make("uninstall", "", prefix=other)
        self.assertIn("uninstall: nothing of an install under %s\n" % other, out)
        out = self.make("uninstall", "elsewhere")
        self.assertIn("uninstall: nothing of an install under %s%s\n" % (self.path("elsewhere"), PREFIX), out)
        self.assertEqual(len(files_under(self.path("stage"))), len(expected))

        self.make("uninstall")
        self.assertEqual(files_under(self.path("stage")), set())
        self.assertFalse(os.path.exists(os.path.join(prefix, "share/zxorv")))
        # Directories shared with other packages stay.
        self.assertTrue(os.path.isdir(os.path.join(prefix, "bin")))

    def test_build_tree_program_finds_the_checkout_configurations(self):
        err = self.boot(program("zxorv"), "zx48-null", self.dir)
        self.assertIn('CONFIG:   file="%s/configs/zx48-null.cfg"\n' % os.path.realpath(ROOT), err)


if __name__ == "__main__":
    zxtest.main()
