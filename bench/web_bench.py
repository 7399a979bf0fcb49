"""The game-like workload (bench/asm/workload.asm) in the browser build and
the native build side by side: the page's benchmark mode (?bench=) run
unpaced in headless Chromium, then bench_machine's headless, unpaced case,
alternating, each reported as emulated seconds per wall second.

usage: web_bench.py BUILD_DIR [WEB_SITE] [ROUNDS]"""
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

SECONDS = 3


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def web_run(site, workload, tmp):
    root = os.path.join(tmp, "site")
    if not os.path.exists(root):
        shutil.copytree(site, root)
        shutil.copy(workload, os.path.join(root, "workload.bin"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(QuietHandler, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    opts = webdriver.ChromeOptions()
    opts.binary_location = shutil.which("chromium")
    for arg in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + os.path.join(tmp, "profile")]:
        opts.add_argument(arg)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=opts)
    try:
        browser.set_script_timeout(60)
        browser.get("http://127.0.0.1:%d/?bench=workload.bin&seconds=%d" % (server.server_address[1], SECONDS))
        return browser.execute_async_script("""
            const done = arguments[0];
            (function poll() {
              if (window.zxorv && zxorv.bench !== null) done(zxorv.bench);
              else setTimeout(poll, 100);
            })();""")
    finally:
        browser.quit()
        server.shutdown()
        server.server_close()


def native_run(bench):
    out = subprocess.run([bench, "--benchmark_filter=BM_workload/every_frame:0/beep:0/wav:0$",
                          "--benchmark_min_time=%d" % SECONDS, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"][0]["x_realtime"]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    site = sys.argv[2] if len(sys.argv) > 2 else "build-web/site"
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    bench = os.path.join(build, "bench", "bench_machine")
    workload = os.path.join(build, "bench", "workload.bin")
    for need in (bench, workload, os.path.join(site, "zxorv-core.wasm")):
        if not os.path.exists(need):
            sys.exit("web_bench: %s is missing (make build web)" % need)
    web, native = [], []
    with tempfile.TemporaryDirectory(prefix="zx_webbench_") as tmp:
        for _ in range(rounds):
            web.append(web_run(site, workload, tmp))
            native.append(native_run(bench))
    w, n = max(web), max(native)
    print("workload, unpaced: browser %.1f x real time, native %.1f x real time, browser/native %.0f%%"
          % (w, n, 100 * w / n))
    print("  browser runs: %s" % " ".join("%.1f" % x for x in web))
    print("  native runs:  %s" % " ".join("%.1f" % x for x in native))


if __name__ == "__main__":
    main()
