#!/bin/sh
# Runs every benchmark binary of a build tree, then, where the browser
# version is built and Chromium is there, the workload in the browser beside
# the native build (bench/web_bench.py).
set -e
dir=${1:-build}
web=${2:-build-web}
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] && "$b"
done
if [ -f "$web/site/zxorv-core.wasm" ] && command -v chromium >/dev/null 2>&1 &&
   command -v chromedriver >/dev/null 2>&1; then
  /usr/bin/python3 bench/web_bench.py "$dir" "$web/site"
fi
