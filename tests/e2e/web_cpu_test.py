"""The CPU's dispatch in the browser build: every opcode of every table
gives the same registers, cycles, memory writes and port traffic under
Node.js as in the native build (the same probe program built twice)."""
import os
import shutil
import subprocess

import zxtest

WEB_BUILD = os.environ.get("ZX_WEB_BUILD", os.path.join(zxtest.ROOT, "build-web"))
PROBE = os.path.join(WEB_BUILD, "dispatch_probe.js")
NODE = shutil.which("node") or shutil.which("nodejs")


class WebDispatch(zxtest.TempDirTest):
    def test_every_opcode_as_in_the_native_build(self):
        if not NODE or not os.path.exists(PROBE) or "dispatch_probe" not in zxtest.PROGRAMS:
            self.skipTest("needs the browser build (make web), Node.js and the native probe")
        native = subprocess.run([zxtest.program("dispatch_probe")], stdout=subprocess.PIPE, check=True,
                                timeout=120).stdout.decode().splitlines()
        env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
        web = subprocess.run([NODE, PROBE], stdout=subprocess.PIPE, check=True, timeout=120,
                             env=env).stdout.decode().splitlines()
        self.assertEqual(len(native), 8 * 256)
        differ = [f"{n}  (browser: {w.split()[-1]})" for n, w in zip(native, web) if n != w]
        self.assertEqual(len(web), len(native))
        self.assertEqual(differ, [], "cases that differ, native hash first")


if __name__ == "__main__":
    zxtest.main()
